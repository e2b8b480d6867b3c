#include "Formats.h"

#include <array>
#include <cstring>

#include "Text.h"

namespace {

// Writes "0x", then the value's hexadecimal digits, uppercase, at least minDigits of
// them, into text.
void SetHex(std::string& text, uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int digits = 8;
    while (digits > minDigits && (value >> (4 * (digits - 1))) == 0)
        --digits;
    text.resize(2 + size_t(digits));
    char* out = text.data();
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < digits; ++i)
        out[2 + i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
}

std::string Hex(uint32_t value, int minDigits) {
    std::string text;
    SetHex(text, value, minDigits);
    return text;
}

} // namespace

std::string Hex8(uint32_t value) {
    return Hex(value, 8);
}

namespace {

// The two uppercase digits of each byte value, for SetHex8 and SetHex4.
constexpr std::array<std::array<char, 2>, 256> kByteDigits = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> digits{};
    for (size_t byte = 0; byte < digits.size(); ++byte)
        digits[byte] = {kDigits[byte >> 4], kDigits[byte & 0xF]};
    return digits;
}();

// "0x" and the digits of the value's low bytes, all of them, written into text in
// place: the fillers' loops write one or two of these a row, two digits a byte,
// without SetHex's search for the first digit.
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

std::string Hex4(uint32_t value) {
    return Hex(value, 4);
}

void SetHex4(std::string& text, uint16_t value) {
    SetHexBytes(text, value, 2);
}

std::string Pointer8(uint32_t value) {
    return Hex(value, 8);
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
