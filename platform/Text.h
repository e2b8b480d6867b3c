// Text helpers of the platform: the sort comparison and the ANSI code page. Every
// text of the pages is UTF-8 in a std::string.
#pragma once

#include <string>
#include <string_view>

// The hexadecimal digits, uppercase, by value: every hexadecimal text of the pages,
// the lists' text forms and the paths is written from this one table.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Writes the byte's two digits at out.
constexpr void PutHexByte(char* out, unsigned char byte) {
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 0xF];
}

// A byte as CompareText sees it: ASCII lowercase letters raised, nothing else touched.
constexpr char FoldByte(char byte) {
    return byte >= 'a' && byte <= 'z' ? char(byte - ('a' - 'A')) : byte;
}

// Compares two UTF-8 texts byte by byte after mapping only the ASCII letters "a" to
// "z" to "A" to "Z"; the first differing pair decides (first minus second, the bytes
// taken unsigned), and a text that is a prefix of the other sorts first.
//
// This is the order of the texts' UTF-16 units, which the lists of the old framework
// compared: UTF-8 orders by code point, and so does UTF-16 within the Basic
// Multilingual Plane. Every text the fillers make lies there: code page 936 decodes
// into it (its highest character is U+FFE5, see the decoder's test), and so do the
// cut mark U+2026 and the replacement character U+FFFD. The fold touches ASCII only,
// whose bytes never occur inside a longer UTF-8 sequence.
int CompareText(std::string_view first, std::string_view second);

// True when every byte is below 0x80.
bool IsAscii(std::string_view bytes);

// Bytes from the file turned into display text through the system's ANSI code
// page. There is no such code page here; ours is code page 936 (GBK), decoded
// straight to UTF-8. ASCII comes out unchanged, a byte sequence that is not GBK
// becomes U+FFFD, and nothing is read past the bytes given.
std::string DecodeAnsi(std::string_view bytes);
// The same, written into text, reusing the room it has: a filler that reads many
// names decodes each short one into the same string instead of a new one per name.
void DecodeAnsi(std::string_view bytes, std::string& text);
