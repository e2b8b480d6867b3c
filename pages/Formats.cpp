#include "Formats.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "Text.h"

namespace {

// The two digits of each byte value, from the one table of digits: the fillers'
// loops write one or two values a row, and a byte's digits taken at once, two a
// load, keep that write small enough to stay in the loop.
constexpr std::array<std::array<char, 2>, 256> kByteDigits = [] {
    std::array<std::array<char, 2>, 256> digits{};
    for (size_t byte = 0; byte < digits.size(); ++byte)
        PutHexByte(digits[byte].data(), static_cast<unsigned char>(byte));
    return digits;
}();

// "0x" and the digits of the value's low bytes, all of them, written into text in
// place: the fillers' loops write one or two of these a row into the same strings.
void SetHexBytes(std::string& text, uint64_t value, size_t bytes) {
    if (text.size() != 2 + 2 * bytes)
        text.resize(2 + 2 * bytes);
    char* out = text.data();
    out[0] = '0';
    out[1] = 'x';
    for (size_t i = 0; i < bytes; ++i)
        std::memcpy(out + 2 + 2 * i, kByteDigits[(value >> (8 * (bytes - 1 - i))) & 0xFF].data(), 2);
}

} // namespace

std::string Hex8(uint32_t value) {
    std::string text;
    SetHex8(text, value);
    return text;
}

void SetHex8(std::string& text, uint32_t value) {
    SetHexBytes(text, value, 4);
}

void SetHex16(std::string& text, uint64_t value) {
    SetHexBytes(text, value, 8);
}

std::string Hex16(uint64_t value) {
    std::string text;
    SetHex16(text, value);
    return text;
}

void SetHex4(std::string& text, uint16_t value) {
    SetHexBytes(text, value, 2);
}

std::string Pointer8(uint32_t value) {
    return Hex8(value);
}

std::string NameText(std::string_view bytes) {
    return DecodeAnsi(bytes);
}

std::string Hex8WithText(uint32_t value, std::string_view text) {
    std::string out = Hex8(value);
    out.push_back('<');
    out.append(text);
    out.push_back('>');
    return out;
}
