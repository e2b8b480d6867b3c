#include "DumpOutput.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

namespace {

// Records are written whole in one call when they are larger; smaller pieces (a
// message's line, a short record) are gathered up to this.
constexpr size_t kBuffer = size_t(64) << 10;

} // namespace

FdOutput::FdOutput(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBuffer)) {}

FdOutput::~FdOutput() {
    Drain();
}

bool FdOutput::WriteAll(const char* bytes, size_t count) {
    while (count > 0 && error_ == 0) {
        const ssize_t wrote = write(fd_, bytes, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that wrote nothing is an error too: nothing would ever end it.
            error_ = wrote < 0 ? errno : EIO;
            break;
        }
        bytes += wrote;
        count -= size_t(wrote);
    }
    return error_ == 0;
}

bool FdOutput::Drain() {
    const size_t used = used_;
    used_ = 0;
    return WriteAll(buffer_.get(), used);
}

int FdOutput::overflow(int byte) {
    if (byte == traits_type::eof())
        return sync() == 0 ? traits_type::not_eof(byte) : traits_type::eof();
    if (error_ != 0 || (used_ == kBuffer && !Drain()))
        return traits_type::eof();
    buffer_[used_++] = char(byte);
    return byte;
}

std::streamsize FdOutput::xsputn(const char* bytes, std::streamsize count) {
    const auto size = size_t(count);
    if (error_ != 0)
        return 0;
    if (size <= kBuffer - used_) {
        std::memcpy(buffer_.get() + used_, bytes, size);
        used_ += size;
        return count;
    }
    if (!Drain())
        return 0;
    if (size < kBuffer) {
        std::memcpy(buffer_.get(), bytes, size);
        used_ = size;
        return count;
    }
    return WriteAll(bytes, size) ? count : 0;
}

int FdOutput::sync() {
    return Drain() ? 0 : -1;
}

int FdOutput::CopyFrom(int from, uint64_t offset, uint64_t count) {
    if (!Drain())
        return -1;
    auto at = off_t(offset);
    while (count > 0) {
        const ssize_t sent = sendfile(fd_, from, &at, count);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent > 0) {
            count -= uint64_t(sent);
            continue;
        }
        // A file or an output that sendfile cannot join (one opened to append, or
        // an old kernel's) takes plain reads and writes; any other error is the
        // output's, since the file is ours and was just written.
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            break;
        if (sent == 0)
            return EIO;
        error_ = errno;
        return -1;
    }
    while (count > 0) {
        const ssize_t got = pread(from, buffer_.get(), std::min<uint64_t>(count, kBuffer), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (!WriteAll(buffer_.get(), size_t(got)))
            return -1;
        at += got;
        count -= uint64_t(got);
    }
    return 0;
}

std::string OutputErrorText(const std::ostream& out) {
    const auto* output = dynamic_cast<const FdOutput*>(out.rdbuf());
    return output != nullptr && output->Error() != 0 ? std::strerror(output->Error()) : std::string();
}
