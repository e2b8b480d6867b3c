// Writes a PE32 DLL with a given number of named exports, made by the tests'
// image builder: vorlin-dump-bench-image COUNT PATH.
// Names are "ExportedFunction_NNNNNN", sorted as real name tables are; the name-
// ordinal table can address 65,536 functions, so beyond that names share them.
// With --imports DLLS PER_DLL PATH it writes the import benchmark's EXE of the
// page benchmarks instead (bench/pages): DLLS DLLs of PER_DLL entries each.
// With --hostile DIR it writes every hostile image of tests/support at full size
// into DIR, one file each; with --shared-thunks SIZE DESCRIPTORS PATH, the image
// of SIZE bytes whose DESCRIPTORS import descriptors share one thunk table (a
// small file with a huge dump).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchImages.h"
#include "HostileImages.h"
#include "ImageBuilder.h"

namespace {

bool Write(const std::vector<uint8_t>& bytes, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

bool Write(const BuiltImage& image, const char* path) {
    return Write(image.bytes, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--imports") == 0) {
        ImageBuilder b;
        bench::AddImports(b, uint32_t(std::strtoul(argv[2], nullptr, 10)),
                          uint32_t(std::strtoul(argv[3], nullptr, 10)));
        return Write(b.Build(), argv[4]) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hostile") == 0) {
        for (const hostile::Image& image : hostile::All(hostile::Scale::Full))
            if (!Write(image.bytes, std::string(argv[2]) + "/" + image.name + ".exe"))
                return 1;
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--shared-thunks") == 0) {
        const auto size = uint32_t(std::strtoul(argv[2], nullptr, 10));
        const auto descriptors = uint32_t(std::strtoul(argv[3], nullptr, 10));
        return Write(hostile::SharedThunkTable(size, descriptors), argv[4]) ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s COUNT PATH\n       %s --imports DLLS PER_DLL PATH\n       %s --hostile DIR\n"
                     "       %s --shared-thunks SIZE DESCRIPTORS PATH\n",
                     argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    ImageBuilder b;
    b.characteristics = 0x2102; // a DLL
    b.withExports = true;
    b.exports.dllName = "bench.dll";
    const unsigned long functions = count < 65536 ? count : 65536;
    for (unsigned long i = 0; i < functions; ++i)
        b.exports.functions.push_back(uint32_t(0x1000 + 16 * i));
    char name[40];
    for (unsigned long i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "ExportedFunction_%06lu", i);
        b.exports.names.push_back({name, uint16_t((i * 7919u) % functions)});
    }
    b.imports.push_back(
        {"KERNEL32.dll", {ImportThunk::ByName("GetTickCount", 0x1F2), ImportThunk::ByName("Sleep", 0x4A0)}});
    BuiltImage image = b.Build();
    // The export directory's Size covers its tables and names, as a linker writes
    // it; readers that check sizes (objdump) refuse tables outside that range.
    // The table section is the second; its VirtualSize ends the tables.
    const uint32_t tablesEnd = image.tablesRva + image.Peek<uint32_t>(image.sectionTableOffset + 40 + 8);
    image.Poke<uint32_t>(image.optionalOffset + 96 + 4, tablesEnd - image.exportRva);
    return Write(image, argv[2]) ? 0 : 1;
}
