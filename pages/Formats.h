// The value texts: every number the pages show goes through one of these.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ReportList.h"

// A number's text, made on the stack: a filler writes hundreds of thousands of them
// into its lists, and none of them needs the heap on the way.
class ValueText {
public:
    // "0x", then at least minDigits (1 to 8) uppercase hexadecimal digits; a 32-bit value has at most 8.
    ValueText(uint32_t value, int minDigits) {
        // All eight digits go to the end of the buffer; "0x" then takes the place of
        // the leading zeros that are not shown.
        const uint64_t digits = HexDigits(value);
        std::memcpy(text_ + 2, &digits, 8);
        const int shown = std::max(int(std::bit_width(value | 1) + 3) / 4, std::clamp(minDigits, 1, 8));
        start_ = uint8_t(8 - shown);
        text_[start_] = '0';
        text_[start_ + 1] = 'x';
    }
    // The empty text: a value that is not there.
    ValueText() = default;

    QLatin1StringView View() const { return QLatin1StringView(text_ + start_, 10 - start_); }
    QString toString() const { return QString(View()); }
    operator CellText() const { return CellText::Plain(View()); }
    operator QString() const { return toString(); }

private:
    // The eight hexadecimal digits of value, most significant first, as the bytes of
    // a word in memory order: each nibble is spread to a byte of its own, and each
    // byte then becomes '0' to '9' or 'A' to 'F' at once.
    static uint64_t HexDigits(uint32_t value) {
        uint64_t x = value;
        x = ((x & 0xFFFF0000) << 16) | (x & 0xFFFF);
        x = ((x & 0x0000FF000000FF00) << 8) | (x & 0x000000FF000000FF);
        x = ((x & 0x00F000F000F000F0) << 4) | (x & 0x000F000F000F000F);
        // Now byte k (from the lowest) holds nibble k; the lowest nibble must come last.
        const uint64_t letters = ((x + 0x0606060606060606) >> 4) & 0x0101010101010101;
        x += 0x3030303030303030 + letters * ('A' - '9' - 1);
        if constexpr (std::endian::native == std::endian::little)
            x = __builtin_bswap64(x);
        return x;
    }

    char text_[10] = {};
    uint8_t start_ = 10;  // where the text starts in the buffer; it ends at the buffer's end
};

// A name's text: the file's own bytes when they are ASCII, which the ANSI code page
// maps to the same characters, and the decoded text otherwise; a long name decoded
// once for many rows is UTF-8, which a list keeps as it is. It refers to the bytes
// it was made from, so it is used while they are there.
class NameCell {
public:
    explicit NameCell(std::string_view bytes);
    // A long name, decoded from fileBytes bytes of the file.
    NameCell(QByteArray longUtf8, uint64_t fileBytes)
        : utf8_(std::move(longUtf8)), fileBytes_(fileBytes), form_(Form::LongUtf8) {}

    // The bytes of the file a long name was decoded from; 0 for any other name.
    uint64_t FileBytes() const { return fileBytes_; }

    QString toString() const;
    operator CellText() const;
    operator QString() const { return toString(); }

private:
    enum class Form : uint8_t { Ascii, PlainAscii, Decoded, LongUtf8 };
    std::string_view ascii_;
    QString decoded_;
    QByteArray utf8_;
    uint64_t fileBytes_ = 0;
    Form form_ = Form::Ascii;
};

// "0x%.8x": "0x", then the value in hexadecimal with uppercase digits, at least 8 of them.
// 16-bit and 8-bit fields are widened without sign first.
inline ValueText Hex8(uint32_t value) {
    return {value, 8};
}
// "0x%.4x": the same with at least 4 digits (the import hint).
inline ValueText Hex4(uint32_t value) {
    return {value, 4};
}
// "0x%.8p": a 32-bit value shown exactly as Hex8 shows it.
inline ValueText Pointer8(uint32_t value) {
    return {value, 8};
}
// "%s": a name from the file through the ANSI code page, with nothing added.
NameCell NameText(std::string_view bytes);
// "0x%.8x<%s>": the value as Hex8 shows it, then the text in angle brackets.
QString Hex8WithText(uint32_t value, const QString& text);
