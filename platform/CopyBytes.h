// Copying the few bytes of a cell: most cells are 4 to 32 bytes long, and a call
// into the C library costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies size bytes from from to to, which do not overlap. Up to 32 bytes are
// moved as words, the last ones overlapping those before them.
inline void CopyBytes(void* to, const void* from, size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    const auto move = [&](size_t at, auto word) {
        std::memcpy(&word, in + at, sizeof word);
        std::memcpy(out + at, &word, sizeof word);
    };
    if (size >= 8 && size <= 16) {
        move(0, uint64_t());
        move(size - 8, uint64_t());
    } else if (size > 16 && size <= 32) {
        move(0, uint64_t());
        move(8, uint64_t());
        move(size - 16, uint64_t());
        move(size - 8, uint64_t());
    } else if (size >= 4 && size < 8) {
        move(0, uint32_t());
        move(size - 4, uint32_t());
    } else if (size < 4) {
        for (size_t i = 0; i < size; ++i)
            out[i] = in[i];
    } else {
        std::memcpy(out, in, size);
    }
}
