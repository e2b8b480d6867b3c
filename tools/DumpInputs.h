// The paths a run dumps, in order: those named on the command line, then those
// of the list, each folder among them walked when asked to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DumpOptions.h"
#include "qorMap.h"

// Why a folder named without -r is not dumped.
extern const char kFolderReason[];

// A folder being walked, open as a descriptor: its files and folders are opened
// relative to it, so that no path the system is given is longer than one name.
// Shared by the inputs met in it, which may be dumped after the walk has left it.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A stream's bytes kept in an unlinked temporary file, so that a stream of any
// length holds no memory: open as a descriptor, closed with the last input that
// shares it.
class StreamFile {
public:
    StreamFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~StreamFile();
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    int Fd() const { return fd_; }
    uint64_t Size() const { return size_; }

private:
    int fd_;
    uint64_t size_;
};

struct DumpInput {
    std::string path;    // as printed: the whole path, however deep
    std::string problem; // when not empty, the path is refused with it, unread
    // Met below a folder, or named under --skip-non-pe: passed over unless it begins with "MZ".
    bool passOverNonPe = false;
    // For a file met in a walk: the folder it is opened in, and its name there.
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
    // Met in a walk and no file to read (a symbolic link, FIFO, device or socket):
    // its st_mode type, named under --verbose. 0 for every other input.
    mode_t passedOver = 0;
    // A stream, "-" or a FIFO named: read to its end in input order, or up to its
    // first two bytes when they are not "MZ". Its bytes, in file (or, where no
    // temporary file can be made, in bytes), or why they could not be read.
    bool stream = false;
    std::shared_ptr<const StreamFile> file;
    std::string bytes;
    FileFault streamFault;
};

// Reads a file descriptor's bytes as entries that each end with one byte, through a
// buffer of its own; every read error is kept, never taken as the end.
class EntryReader {
public:
    EntryReader(int fd, char end);
    // The next entry, without its end byte (the last one may have none); false at
    // the end of the stream or when a read failed, with Error() set.
    bool Next(std::string& entry);
    int Error() const { return error_; }
    // True when the next entry is not yet buffered and a read may block.
    bool MayWait() const;

private:
    int fd_;
    char end_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_at_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

class DumpInputs {
public:
    // list is the descriptor --files-from reads, or -1 without a list; standardInput
    // is what the operand "-" reads. The list's descriptor becomes the inputs' own,
    // closed with them, unless it is standardInput.
    DumpInputs(const DumpOptions& options, int list, int standardInput);
    ~DumpInputs();
    DumpInputs(const DumpInputs&) = delete;
    DumpInputs& operator=(const DumpInputs&) = delete;

    // The next input; false once every input was given, or when the list could not
    // be read to its end (Problem() then says why).
    bool Next(DumpInput& input);
    // True when the next input comes from the list and its next read may block.
    bool MayWait() const;
    // "LIST: cannot read the list: REASON" once a read of the list failed, else empty.
    const std::string& Problem() const { return problem_; }

private:
    struct Entry {
        std::string name;
        unsigned char type; // a dirent d_type
    };
    struct Folder {
        std::string path;
        std::shared_ptr<const OpenFolder> open;
        std::vector<Entry> entries; // sorted by name, byte by byte
        size_t next = 0;
    };

    // The next path named; operand is true for one given as an argument.
    bool NextNamed(std::string& path, bool& operand);
    // A named path: true with input set when it is an input of its own (a file, or
    // a refusal), false when it became a folder to walk.
    bool Named(const std::string& path, bool operand, DumpInput& input);
    // name, relative to the folder at (or AT_FDCWD), printed as path.
    bool EnterFolder(int at, const std::string& name, const std::string& path, DumpInput& input);
    bool NextWalked(DumpInput& input);

    const DumpOptions& options_;
    int list_;
    int standardInput_;
    std::unique_ptr<EntryReader> listReader_;
    size_t nextPath_ = 0;
    std::vector<Folder> walk_; // the folders being walked, innermost last
    std::string problem_;
};

// Reads a stream from fd into input: its bytes to the end, or its first two when
// they are not "MZ", or the fault of a read that failed. A stream that begins with
// "MZ" goes to an unlinked file in folder; where none can be made or written, it
// is read into memory up to bound bytes, and refused past them (ENOMEM).
void ReadStream(int fd, DumpInput& input, const std::string& folder, uint64_t bound);

// Opens the list --files-from names: standardInput for "-". -1, with the reason in
// problem, when it cannot be opened.
int OpenList(const DumpOptions& options, int standardInput, std::string& problem);
