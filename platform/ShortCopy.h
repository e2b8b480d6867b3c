// The copy of a short text, which most cells are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies n bytes, 4 to 32 of them, from `from` to `to` as two loads and two stores:
// the first and the last 16 bytes (8 below 16 bytes, 4 below 8), which overlap
// unless n is 32 (or 16, or 8). A call to memcpy for each cell branches on its
// size, and mispredicts when the sizes change from cell to cell, as they do along
// a row; most names are 17 to 32 bytes.
inline void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 16) {
        uint64_t words[4];
        std::memcpy(&words[0], from, 16);
        std::memcpy(&words[2], from + n - 16, 16);
        std::memcpy(to, &words[0], 16);
        std::memcpy(to + n - 16, &words[2], 16);
    } else if (n >= 8) {
        uint64_t words[2];
        std::memcpy(&words[0], from, 8);
        std::memcpy(&words[1], from + n - 8, 8);
        std::memcpy(to, &words[0], 8);
        std::memcpy(to + n - 8, &words[1], 8);
    } else {
        uint32_t halves[2];
        std::memcpy(&halves[0], from, 4);
        std::memcpy(&halves[1], from + n - 4, 4);
        std::memcpy(to, &halves[0], 4);
        std::memcpy(to + n - 4, &halves[1], 4);
    }
}
