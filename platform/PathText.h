// File names as the system gives them: bytes, not text. Shown or printed, a name
// keeps every byte visible and distinct, so two names never read the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Text.h"

// U+FFFD, what a byte that is no part of a character becomes, in UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the front of bytes (1 to 4), or 0
// when the first byte does not start one: a stray continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF, or a sequence cut short.
size_t Utf8SequenceLength(std::string_view bytes);

// True when bytes are well-formed UTF-8 from end to end.
bool IsUtf8(std::string_view bytes);

// True when character, the bytes of one well-formed UTF-8 sequence, is a control
// character: C0 (U+0000 to U+001F), DEL, or a C1 control (U+0080 to U+009F, the
// bytes C2 80 to C2 9F). A path and a cell alike show each byte of one as "\xNN".
constexpr bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

// "\xNN", NN the byte's two digits, written at out; returns its end. In a path and
// in a cell alike it stands for one byte.
constexpr size_t kHexEscapeBytes = 4;
constexpr char* PutHexEscape(char* out, unsigned char byte) {
    out[0] = '\\';
    out[1] = 'x';
    PutHexByte(out + 2, byte);
    return out + kHexEscapeBytes;
}

// Appends a file name to out byte by byte, so that every name prints on one line
// and two names never print alike: a backslash becomes "\\"; a byte that is not
// part of well-formed UTF-8, and each byte of a control character (C0, DEL and the
// C1 controls U+0080 to U+009F, so U+0085 is "\xC2\x85"), becomes "\xNN"; the
// rest is copied as it is.
void AppendEscapedPath(std::string& out, std::string_view path);
std::string EscapedPath(std::string_view path);

// The bytes in base64 (RFC 4648, with padding).
void AppendBase64(std::string& out, std::string_view bytes);
