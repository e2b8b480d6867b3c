// The temporary files of records that wait: made unlinked (O_TMPFILE, or a name
// unlinked at once where the file system has no O_TMPFILE), written with plain
// writes, copied out with sendfile where the output allows it.
#include "DumpSpill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "DumpOutput.h"
#include "PathText.h"

// Keeps the output of waiting records on disk. A file is opened by its first Append, later ones
// extend it, and CopyTo sends any range of it to the output by explicit offset, so no file
// position is shared. Open and write failures go to the SpillPlace, which keeps the first as a
// message until TakeMessage hands it over.
std::string SpillPlace::FolderOfEnvironment() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

void SpillPlace::Fail(int error) {
    // Only the first failure gets past the exchange, so jobs that fail together leave one message.
    if (failed_.exchange(true))
        return;
    std::lock_guard lock(mutex_);
    message_ = "vorlin-dump: " + EscapedPath(folder_) +
               ": cannot hold the records that wait for their turn: " + std::strerror(error) +
               "; they wait in memory\n";
}

std::string SpillPlace::TakeMessage() {
    if (Usable())
        return {};
    std::lock_guard lock(mutex_);
    std::string message;
    message.swap(message_);
    return message;
}

int MakeUnlinkedFile(const std::string& folder) {
    // O_EXCL: the file can never be given a name.
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
    // Only errors that can mean O_TMPFILE is unsupported lead to the named file; others, such as a
    // missing folder, return -1 with errno set.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "/vorlin-dump-XXXXXX";
    // mkostemp replaces the X's in place, so name is then the path to unlink.
    const int named = mkostemp(name.data(), O_CLOEXEC);
    if (named < 0)
        return -1;
    if (unlink(name.c_str()) != 0) {
        // close may change errno, which Append reports.
        const int error = errno;
        close(named);
        errno = error;
        return -1;
    }
    return named;
}

SpillFile::~SpillFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool SpillFile::Append(SpillPlace& place, std::string_view bytes) {
    if (fd_ < 0) {
        fd_ = MakeUnlinkedFile(place.Folder());
        if (fd_ < 0) {
            place.Fail(errno);
            return false;
        }
    }
    uint64_t at = size_;
    while (!bytes.empty()) {
        const ssize_t wrote = pwrite(fd_, bytes.data(), bytes.size(), off_t(at));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            place.Fail(wrote < 0 ? errno : EIO);
            return false;
        }
        at += uint64_t(wrote);
        bytes.remove_prefix(size_t(wrote));
    }
    // Moved only once all bytes are written: if 30 of 50 bytes go out at size 100, it stays 100
    // and a later append overwrites them.
    size_ = at;
    return true;
}

bool SpillFile::CopyTo(std::ostream& out, uint64_t offset, uint64_t count, int& readError) const {
    if (auto* output = dynamic_cast<FdOutput*>(out.rdbuf())) {
        out.flush();
        if (!out)
            return false;
        const int result = output->CopyFrom(fd_, offset, count);
        if (result > 0)
            readError = result;
        // CopyFrom bypasses the stream, so a failed write is marked on it here; a failed read
        // leaves the stream good and sets readError.
        if (result < 0)
            out.setstate(std::ios::badbit);
        return result == 0;
    }
    std::vector<char> buffer(size_t(64) << 10);
    while (count > 0) {
        const ssize_t got = pread(fd_, buffer.data(), std::min<uint64_t>(count, buffer.size()), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            readError = got < 0 ? errno : EIO;
            return false;
        }
        out.write(buffer.data(), got);
        if (!out)
            return false;
        offset += uint64_t(got);
        count -= uint64_t(got);
    }
    return true;
}
