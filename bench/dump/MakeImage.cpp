// Writes a PE32 DLL with a given number of named exports, made by the tests'
// image builder: vorlin-dump-bench-image COUNT PATH.
// Names are "ExportedFunction_NNNNNN", sorted as real name tables are; the name-
// ordinal table can address 65,536 functions, so beyond that names share them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ImageBuilder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT PATH\n", argv[0]);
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
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(image.bytes.data(), 1, image.bytes.size(), file) != image.bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
