// Where the output of a record that is not yet due waits when it does not fit the
// budget: an unlinked temporary file in $TMPDIR (or /tmp), written as the record
// forms and copied to the output at its turn. Unlinked from the start, so that a
// run ended in any way leaves no file behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

// The folder the files are made in, usable until its first fault: then every
// record of the run waits in memory, and the fault is named once.
class SpillPlace {
public:
    explicit SpillPlace(std::string folder) : folder_(std::move(folder)) {}

    // $TMPDIR when it is set and not empty, else /tmp.
    static std::string FolderOfEnvironment();

    bool Usable() const { return !failed_.load(std::memory_order_relaxed); }
    const std::string& Folder() const { return folder_; }

    // Notes a fault (an errno) of a file made or written there: the first one makes
    // the place unusable and gives TakeMessage its line.
    void Fail(int error);

    // "vorlin-dump: FOLDER: REASON\n" of the first fault, once; then empty.
    std::string TakeMessage();

private:
    const std::string folder_;
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string message_;
};

// One record's waiting output, appended in pieces and read back in the same order.
class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Appends bytes, making the file in place first; false, with the place told of
    // the fault, when it cannot be made or written. A piece that fails counts as
    // not written at all: what the file holds past Size() is never read.
    bool Append(SpillPlace& place, std::string_view bytes);
    uint64_t Size() const { return size_; }

    // Copies count bytes from offset to out: through sendfile when out writes
    // through an FdOutput, else by reads and out.write. False when out failed, or,
    // with readError set, when the file could not be read back.
    bool CopyTo(std::ostream& out, uint64_t offset, uint64_t count, int& readError) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Makes an unlinked file in folder for reading and writing; -1 with errno set when
// it cannot.
int MakeUnlinkedFile(const std::string& folder);
