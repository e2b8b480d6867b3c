// Text helpers of the platform: the sort comparison and the ANSI code page.
#pragma once

#include <QString>
#include <QStringView>
#include <string_view>

// Compares two texts unit by unit after mapping only the ASCII letters "a" to "z"
// to "A" to "Z"; the first differing pair decides (first minus second), and a
// text that is a prefix of the other sorts first.
int CompareText(QStringView first, QStringView second);

// A unit as CompareText sees it: ASCII lowercase letters raised, nothing else touched.
constexpr char16_t FoldUnit(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? char16_t(unit - (u'a' - u'A')) : unit;
}

// True when every byte is below 0x80.
bool IsAscii(std::string_view bytes);

// Bytes from the file turned into display text through the system's ANSI code
// page. There is no such code page here; ours is code page 936 (GBK). ASCII comes
// out unchanged, a byte sequence that is not GBK becomes U+FFFD, and nothing is
// read past the bytes given.
QString DecodeAnsi(std::string_view bytes);
// The same, written into text, reusing the room it has: a filler that reads many
// names decodes each short one into the same string instead of a new one per name.
void DecodeAnsi(std::string_view bytes, QString& text);
