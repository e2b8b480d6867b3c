// The floor of the comparison: a bare program that maps a PE32 file, walks its
// export name table and prints each name on its own line, and does nothing else.
// Every read is bounded, as any honest reader's must be; no Qt, no pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t* base = nullptr;
uint64_t length = 0;

bool Read32(uint64_t at, uint32_t& value) {
    if (at > length || length - at < 4)
        return false;
    std::memcpy(&value, base + at, 4);
    return true;
}

bool Read16(uint64_t at, uint16_t& value) {
    if (at > length || length - at < 2)
        return false;
    std::memcpy(&value, base + at, 2);
    return true;
}

// The file offset of rva through the section table, or false.
bool Offset(uint64_t sections, uint16_t count, uint32_t rva, uint64_t& offset) {
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t size = 0, address = 0, raw = 0;
        const uint64_t at = sections + 40ull * i;
        if (!Read32(at + 8, size) || !Read32(at + 12, address) || !Read32(at + 20, raw))
            return false;
        if (rva >= address && rva - address < size) {
            offset = uint64_t(raw) + (rva - address);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0)
        return 1;
    length = uint64_t(st.st_size);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return 1;
    base = static_cast<const uint8_t*>(mapped);

    uint32_t lfanew = 0, exportRva = 0, count = 0, namesRva = 0;
    uint16_t sectionCount = 0;
    uint32_t rvaCount = 0;
    if (!Read32(0x3C, lfanew) || !Read16(lfanew + 6, sectionCount) || !Read32(lfanew + 24 + 92, rvaCount))
        return 1;
    const uint64_t sections = uint64_t(lfanew) + 24 + 96 + 8ull * rvaCount;
    uint64_t directory = 0, names = 0;
    if (!Read32(lfanew + 24 + 96, exportRva) || !Offset(sections, sectionCount, exportRva, directory) ||
        !Read32(directory + 24, count) || !Read32(directory + 32, namesRva) ||
        !Offset(sections, sectionCount, namesRva, names))
        return 1;

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameRva = 0;
        uint64_t name = 0;
        if (!Read32(names + 4ull * i, nameRva) || !Offset(sections, sectionCount, nameRva, name) || name >= length)
            break;
        const auto* begin = reinterpret_cast<const char*>(base + name);
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, length - name));
        std::fwrite(begin, 1, nul ? size_t(nul - begin) : size_t(length - name), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
