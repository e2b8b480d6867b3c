// Standard output as vorlin-dump writes it: a stream buffer over a file descriptor
// that keeps the system's error of the first write that failed, so that the run
// can say why its output was lost.
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

class FdOutput : public std::streambuf {
public:
    explicit FdOutput(int fd);
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;
    ~FdOutput() override;

    // The errno of the write that failed, or 0. After it nothing more is written.
    int Error() const { return error_; }

    // Writes what is buffered, then count bytes of the file open as from, from
    // offset on: by sendfile where the two allow it, else by reads and writes. 0
    // when all went out; -1 when a write failed (Error() says why); an errno when
    // from could not be read.
    int CopyFrom(int from, uint64_t offset, uint64_t count);

protected:
    int overflow(int byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    bool WriteAll(const char* bytes, size_t count);
    bool Drain();

    int fd_;
    int error_ = 0;
    // Never zero-filled: only the bytes gathered in it are read. A fresh buffer of
    // zeros was a tenth of the instructions of dumping a small file.
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

// Why out could not be written: the system's text when out writes through an
// FdOutput that saw the failure, empty otherwise.
std::string OutputErrorText(const std::ostream& out);
