/*
 * Tells well-formed UTF-8 from other bytes and turns bytes into printable text, escaped or in
 * base64. Utf8SequenceLength makes the decision for both IsUtf8 and AppendEscapedPath, which walk
 * a view by dropping each sequence from its front. The appending functions add to what the
 * caller's string already holds, and nothing is kept between calls.
 */
#include "PathText.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void AppendHexEscape(std::string& out, unsigned char byte) {
    char escape[kHexEscapeBytes];
    out.append(escape, PutHexEscape(escape, byte));
}

} // namespace

size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return 1;
    // The lead byte gives the length and the range the second byte must lie in:
    // the narrow ranges after E0, ED, F0 and F4 shut out overlong forms, the
    // surrogates and code points past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out: they could only begin overlong forms of code points below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must precede the read of bytes[1], which a lone lead byte does not have.
    if (bytes.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < low || second > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(bytes[i])))
            return 0;
    }
    return length;
}

bool IsUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

void AppendEscapedPath(std::string& out, std::string_view path) {
    while (!path.empty()) {
        // Doubling keeps a name that spells out \x0A (printed \\x0A) apart from one holding the
        // byte 0A (printed \x0A).
        if (path[0] == '\\') {
            out += "\\\\";
            path.remove_prefix(1);
            continue;
        }
        const size_t length = Utf8SequenceLength(path);
        // A malformed byte is taken alone and decoding resumes at the next one: E2 82 41 gives
        // \xE2\x82A.
        const std::string_view character = path.substr(0, length == 0 ? 1 : length);
        if (length == 0 || IsControl(character)) {
            for (const char byte : character)
                AppendHexEscape(out, static_cast<unsigned char>(byte));
        } else {
            out.append(character);
        }
        path.remove_prefix(character.size());
    }
}

std::string EscapedPath(std::string_view path) {
    std::string out;
    AppendEscapedPath(out, path);
    return out;
}

void AppendBase64(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        // Missing bytes count as zero, and count bytes yield count + 1 digits: the single byte 4D
        // makes the group 4D0000, sextets 19 and 16, hence "TQ==".
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        // Three bytes make four digits; a short last group is padded with '='.
        for (size_t i = 0; i < 4; ++i)
            out.push_back(i <= count ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
}
