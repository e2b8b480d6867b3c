// The floor of a dump's output: writes a file's bytes, read into memory first, to
// standard output, as a dump writes its text, and nothing else.
//
//   vorlin-dump-bench-floor FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = size_t(status.st_size);
    const auto bytes = std::make_unique_for_overwrite<char[]>(size);
    for (size_t got = 0; got < size;) {
        const ssize_t n = read(fd, bytes.get() + got, size - got);
        if (n <= 0) {
            std::perror(argv[1]);
            return 1;
        }
        got += size_t(n);
    }
    for (size_t put = 0; put < size;) {
        const ssize_t n = write(STDOUT_FILENO, bytes.get() + put, size - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::perror("write");
            return 1;
        }
        put += size_t(n);
    }
    return 0;
}
