#include "DumpInputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "DumpBudget.h"
#include "DumpSpill.h"
#include "PathText.h"

const char kFolderReason[] = "is a folder; give -r to dump the files below it";

namespace {

// What a list is read in at a time; an entry longer than this grows the buffer.
constexpr size_t kListBuffer = size_t(64) << 10;
// What a stream is read in at a time.
constexpr size_t kStreamChunk = size_t(64) << 10;

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string SystemMessage(int error) {
    return std::strerror(error);
}

DumpInput PathInput(const std::string& path, const std::string& problem = {}) {
    DumpInput input;
    input.path = path;
    input.problem = problem;
    return input;
}

} // namespace

OpenFolder::~OpenFolder() {
    close(fd_);
}

EntryReader::EntryReader(int fd, char end) : fd_(fd), end_(end), buffer_(kListBuffer) {}

bool EntryReader::Next(std::string& entry) {
    for (;;) {
        const char* start = buffer_.data() + begin_;
        if (const auto* found = static_cast<const char*>(std::memchr(start, end_, end_at_ - begin_))) {
            entry.assign(start, size_t(found - start));
            begin_ = size_t(found - buffer_.data()) + 1;
            return true;
        }
        // The last entry may lack its end byte; one cut off by a failed read is no entry.
        if (ended_ && begin_ < end_at_) {
            entry.assign(start, end_at_ - begin_);
            begin_ = end_at_;
            return true;
        }
        if (ended_ || error_ != 0)
            return false;
        if (begin_ > 0) {
            std::memmove(buffer_.data(), start, end_at_ - begin_);
            end_at_ -= begin_;
            begin_ = 0;
        }
        if (end_at_ == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        const ssize_t got = read(fd_, buffer_.data() + end_at_, buffer_.size() - end_at_);
        if (got < 0 && errno != EINTR)
            error_ = errno;
        else if (got == 0)
            ended_ = true;
        else if (got > 0)
            end_at_ += size_t(got);
    }
}

bool EntryReader::MayWait() const {
    if (ended_ || error_ != 0 || std::memchr(buffer_.data() + begin_, end_, end_at_ - begin_) != nullptr)
        return false;
    // A file or a folder is always ready; a pipe or a terminal is when it holds bytes
    // or its writer has gone.
    pollfd poller{fd_, POLLIN, 0};
    return poll(&poller, 1, 0) == 0;
}

StreamFile::~StreamFile() {
    close(fd_);
}

namespace {

// Reads from fd, retrying EINTR: the count, 0 at the end, or -1 with errno set.
ssize_t ReadSome(int fd, char* into, size_t count) {
    for (;;) {
        const ssize_t got = read(fd, into, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t wrote = write(fd, bytes, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes += wrote;
        count -= size_t(wrote);
    }
    return true;
}

// The rest of a stream that begins with "MZ" into an unlinked file, after the bytes
// read so far; false, with every byte read in memory, when no file takes them all;
// true with the fault set when the stream's read failed.
bool StreamToFile(int fd, DumpInput& input, const std::string& folder) {
    const int file = MakeUnlinkedFile(folder);
    if (file < 0)
        return false;
    if (!WriteAll(file, input.bytes.data(), input.bytes.size())) {
        close(file);
        return false;
    }
    uint64_t size = input.bytes.size();
    std::vector<char> chunk(kStreamChunk);
    for (;;) {
        const ssize_t got = ReadSome(fd, chunk.data(), chunk.size());
        if (got < 0) {
            input.streamFault = {FileFault::Kind::ReadFailed, errno, 0};
            close(file);
            std::string().swap(input.bytes);
            return true;
        }
        if (got == 0)
            break;
        if (!WriteAll(file, chunk.data(), size_t(got))) {
            // What the file holds goes back to memory, where the rest is read.
            input.bytes.resize(size);
            const ssize_t back = pread(file, input.bytes.data(), size, 0);
            close(file);
            if (back < 0 || uint64_t(back) != size) {
                input.streamFault = {FileFault::Kind::ReadFailed, back < 0 ? errno : EIO, 0};
                std::string().swap(input.bytes);
                return true;
            }
            input.bytes.append(chunk.data(), size_t(got));
            return false;
        }
        size += uint64_t(got);
    }
    input.file = std::make_shared<const StreamFile>(file, size);
    std::string().swap(input.bytes);
    return true;
}

} // namespace

void ReadStream(int fd, DumpInput& input, const std::string& folder, uint64_t bound) {
    input.stream = true;
    std::string& bytes = input.bytes;
    bool triedFile = false;
    try {
        // Only the first two bytes of a stream that is no PE image are read: the rest
        // may be endless.
        while (bytes.size() < 2 || bytes.compare(0, 2, "MZ") == 0) {
            // Once: where no file takes the stream, the rest is read into memory.
            if (bytes.size() >= 2 && !triedFile) {
                triedFile = true;
                if (StreamToFile(fd, input, folder))
                    return;
            }
            if (bytes.size() > bound) {
                input.streamFault = {FileFault::Kind::ReadFailed, ENOMEM, 0};
                std::string().swap(bytes);
                return;
            }
            const size_t at = bytes.size();
            bytes.resize(at + kStreamChunk);
            const ssize_t got = ReadSome(fd, bytes.data() + at, kStreamChunk);
            const int error = got < 0 ? errno : 0;
            bytes.resize(at + size_t(std::max<ssize_t>(got, 0)));
            if (got == 0)
                return;
            if (got < 0) {
                input.streamFault = {FileFault::Kind::ReadFailed, error, 0};
                bytes.clear();
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        input.streamFault = {FileFault::Kind::ReadFailed, ENOMEM, 0};
        std::string().swap(bytes);
    }
}

DumpInputs::DumpInputs(const DumpOptions& options, int list, int standardInput)
    : options_(options), list_(list), standardInput_(standardInput) {
    if (options.hasList)
        listReader_ = std::make_unique<EntryReader>(list, options.nullSeparated ? '\0' : '\n');
}

DumpInputs::~DumpInputs() {
    if (list_ >= 0 && list_ != standardInput_)
        close(list_);
}

bool DumpInputs::NextNamed(std::string& path, bool& operand) {
    operand = nextPath_ < options_.paths.size();
    if (operand) {
        path = options_.paths[nextPath_++];
        return true;
    }
    if (listReader_ == nullptr)
        return false;
    // An empty line names no file: a list written by hand may end with one.
    while (listReader_->Next(path)) {
        if (!path.empty())
            return true;
    }
    if (listReader_->Error() != 0 && problem_.empty())
        problem_ = EscapedPath(options_.list) + ": cannot read the list: " + SystemMessage(listReader_->Error());
    return false;
}

bool DumpInputs::EnterFolder(int at, const std::string& name, const std::string& path, DumpInput& input) {
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        input = PathInput(path, "cannot read the folder: " + SystemMessage(errno));
        return true;
    }
    auto open = std::make_shared<const OpenFolder>(fd);
    // fdopendir takes the descriptor it is given, and closedir closes it: it gets a copy.
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        input = PathInput(path, "cannot read the folder: " + SystemMessage(errno));
        if (listing >= 0)
            close(listing);
        return true;
    }
    Folder folder{path, std::move(open), {}, 0};
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.entries.push_back({entry->d_name, entry->d_type});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        input = PathInput(path, "cannot read the folder: " + SystemMessage(error));
        return true;
    }
    // Byte order: std::string compares its chars as unsigned bytes.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    walk_.push_back(std::move(folder));
    return false;
}

bool DumpInputs::Named(const std::string& path, bool operand, DumpInput& input) {
    if (operand && path == "-") {
        input = PathInput(path);
        ReadStream(standardInput_, input, SpillPlace::FolderOfEnvironment(), BudgetOfRun(options_));
        input.passOverNonPe = options_.skipNonPe;
        return true;
    }
    // A path named by the user is followed when it is a symbolic link.
    struct stat status = {};
    const bool known = stat(path.c_str(), &status) == 0;
    if (known && S_ISFIFO(status.st_mode)) {
        // A FIFO named (a shell's <(...), /dev/stdin on a pipe) is a stream, as "-" is.
        input = PathInput(path);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            input.stream = true;
            input.streamFault = {FileFault::Kind::CannotOpen, errno, 0};
            return true;
        }
        ReadStream(fd, input, SpillPlace::FolderOfEnvironment(), BudgetOfRun(options_));
        close(fd);
        input.passOverNonPe = options_.skipNonPe;
        return true;
    }
    if (!known || !S_ISDIR(status.st_mode)) {
        input = PathInput(path);
        input.passOverNonPe = options_.skipNonPe;
        return true;
    }
    if (!options_.recursive) {
        input = PathInput(path, kFolderReason);
        return true;
    }
    return EnterFolder(AT_FDCWD, path, path, input);
}

bool DumpInputs::NextWalked(DumpInput& input) {
    while (!walk_.empty()) {
        Folder& folder = walk_.back();
        if (folder.next == folder.entries.size()) {
            walk_.pop_back();
            continue;
        }
        const Entry& entry = folder.entries[folder.next++];
        const std::string path = Join(folder.path, entry.name);
        const std::shared_ptr<const OpenFolder> open = folder.open;
        const std::string name = entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat status = {};
            // A file that vanished since the folder was read is taken as a file: its record says so.
            type = DT_REG;
            if (fstatat(open->Fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                type = static_cast<unsigned char>(IFTODT(status.st_mode));
        }
        // Below a named folder only folders and regular files count; a symbolic
        // link is not followed, so that no walk can loop.
        if (type == DT_REG) {
            input = PathInput(path);
            input.passOverNonPe = true;
            input.folder = open;
            input.name = name;
            return true;
        }
        if (type == DT_DIR) {
            if (EnterFolder(open->Fd(), name, path, input))
                return true;
            continue;
        }
        if (options_.form.verbose) {
            input = PathInput(path);
            input.passOverNonPe = true;
            input.passedOver = DTTOIF(type);
            return true;
        }
    }
    return false;
}

bool DumpInputs::Next(DumpInput& input) {
    for (;;) {
        if (NextWalked(input))
            return true;
        std::string path;
        bool operand = false;
        if (!NextNamed(path, operand))
            return false;
        if (Named(path, operand, input))
            return true;
    }
}

bool DumpInputs::MayWait() const {
    return walk_.empty() && nextPath_ == options_.paths.size() && listReader_ != nullptr && listReader_->MayWait();
}

int OpenList(const DumpOptions& options, int standardInput, std::string& problem) {
    if (!options.hasList)
        return -1;
    if (options.list == "-")
        return standardInput;
    const int fd = open(options.list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        problem = EscapedPath(options.list) + ": cannot read the list: " + SystemMessage(errno);
    return fd;
}
