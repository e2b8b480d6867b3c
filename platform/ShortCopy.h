// The copy of a short text, which most cells are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies n bytes, 4 to 16 of them, from `from` to `to` as two loads and two stores:
// the first and the last eight bytes (four below 8 bytes), which overlap unless n is
// 16 (or 8). A call to memcpy for each cell branches on its size, and mispredicts
// when the sizes change from cell to cell, as they do along a row.
inline void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 8) {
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
