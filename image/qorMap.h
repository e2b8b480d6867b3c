// The read-only file view: a whole regular file mapped into memory, and its release.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ImageView.h"

// Why a file gave no view: the same kinds, and the same system error, whether it
// was to be read or mapped.
struct FileFault {
    enum class Kind {
        None,
        CannotOpen, // error: open's errno (no such file, permission denied, ...)
        Folder,
        NotRegular, // a FIFO, device or socket; type holds its st_mode
        Empty,
        ReadFailed, // error: read's errno
        CannotMap,  // error: mmap's errno
    };
    Kind kind = Kind::None;
    int error = 0;
    mode_t type = 0;
};

// A new view of the whole file at path, or null: no regular file there, it cannot
// be opened for reading, it is empty, or it cannot be mapped. Opening never blocks.
// Another process may change the file while it is mapped; if it shrinks the file,
// the part that vanished reads as zero bytes instead of faulting. A page of the
// file that cannot be read (an I/O error) reads as zero bytes too, and the error
// is kept: see ReadErrorOf. With fault, a null view says there why. The view keeps
// a descriptor of the file until it is released.
ImageView* MapFileView(const std::string& path, FileFault* fault = nullptr);

// The first read error met in a mapped view, where the file still reached (an
// errno: EIO), or 0: every byte read so far is the file's, or a zero where the
// file had shrunk. 0 for a view of bytes read into memory.
int ReadErrorOf(const ImageView* view);

// The file of a view made by MapFileView read again in layout, from the same
// mapping: a new view takes the mapping over, with the read error met so far, and
// view is deleted. Null, with view left as it was, when no new view can be made.
ImageView* ReadFileViewAs(ImageView* view, ImageLayout layout);

// How the file of a mapped view differs from the one mapped: Shrank when it is
// smaller now, Changed when its size or modification time is not what it was.
// None for a view of bytes read into memory.
enum class FileChange { None, Shrank, Changed };
FileChange ChangeUnder(const ImageView* view);

// Releases a view made by MapFileView: false for null, true otherwise, even when
// the system reports a failure while unmapping.
bool UnmapFileView(ImageView* view);

// The bytes of one regular file, opened once: a file of up to kReadWhole bytes is
// read into a buffer (the thread keeps the last one freed for its next file, so
// that a run over many files allocates few), a larger one is
// mapped as MapFileView maps it. Reading many small files on many threads this way
// spares the TLB flush on every core that each unmapping costs.
// A read file that shrinks while it is read gives the bytes it held when the read
// ended; a mapped one reads the vanished part as zeros. EINTR is retried; any other
// read error is a fault, never a shortened view. In a mapped one, a page that
// cannot be read reads as zeros and the error is kept (ReadErrorOf(View())); a
// fault there is told from the file's end by reading its byte with readAt.
class FileContents {
public:
    static constexpr off_t kReadWhole = off_t(1) << 20;
    // How a read is made; a test puts a faulty one in its place.
    using ReadAt = ssize_t (*)(int fd, void* buffer, size_t count, off_t offset);

    // With prefix, a file that does not begin with those bytes (up to 8) is passed
    // over after its first bytes: no view, no fault, PassedOver() true.
    explicit FileContents(const std::string& path, std::string_view prefix = {}, ReadAt readAt = pread)
        : FileContents(AT_FDCWD, path, prefix, readAt) {}
    // The file name in the folder open as the descriptor folder: however deep the
    // folder lies, no path longer than one name reaches the system.
    FileContents(int folder, const std::string& name, std::string_view prefix = {}, ReadAt readAt = pread);
    ~FileContents();
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    // Null, with Fault() saying why, when the file gave no bytes.
    const ImageView* View() const { return mapped_ != nullptr ? mapped_ : read_ ? &*read_ : nullptr; }
    const FileFault& Fault() const { return fault_; }
    bool PassedOver() const { return passedOver_; }

private:
    void Read(int fd, size_t size, ReadAt readAt);

    // Storage a file is read into, never zero-filled first: the read writes every
    // byte the view shows.
    struct ReadBuffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
    };
    static thread_local ReadBuffer spareBuffer_;

    ReadBuffer buffer_;
    ImageView* mapped_ = nullptr;
    std::optional<ImageView> read_;
    FileFault fault_;
    bool passedOver_ = false;
};
