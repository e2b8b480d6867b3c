// The images of the page benchmarks, made by the tests' image builder; the dump's
// comparison with its peers writes the same ones to files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ImageBuilder.h"

namespace bench {

inline std::string Name(const char* prefix, uint32_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%06u", prefix, n);
    return text;
}

inline void AddExports(ImageBuilder& b, uint32_t count) {
    b.withExports = true;
    b.exports.dllName = "bench.dll";
    b.exports.functions.reserve(count);
    b.exports.names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        b.exports.functions.push_back(0x1000 + 16 * i);
        // Real name tables are sorted; the ordinals then run in another order.
        b.exports.names.push_back({Name("ExportedFunction_", i), uint16_t((i * 7919u) % 65536u % count)});
    }
}

inline void AddImports(ImageBuilder& b, uint32_t dlls, uint32_t perDll) {
    for (uint32_t d = 0; d < dlls; ++d) {
        ImportDll dll;
        dll.name = Name("library", d) + ".dll";
        dll.thunks.reserve(perDll);
        for (uint32_t i = 0; i < perDll; ++i) {
            // One in sixteen by ordinal, as in real import tables with a few of those.
            if (i % 16 == 15)
                dll.thunks.push_back(ImportThunk::ByOrdinal(i));
            else
                dll.thunks.push_back(ImportThunk::ByName(Name("ImportedFunction", i), uint16_t(i)));
        }
        b.imports.push_back(std::move(dll));
    }
}

} // namespace bench
