// The value texts: every number the pages show goes through one of these.
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <string_view>

#include "ReportList.h"

// A number's text, made on the stack: a filler writes hundreds of thousands of them
// into its lists, and none of them needs the heap on the way.
class ValueText {
public:
    // "0x", then at least minDigits uppercase hexadecimal digits (a 32-bit value has at most 8).
    ValueText(uint32_t value, int minDigits);
    // The empty text: a value that is not there.
    ValueText() = default;

    QLatin1StringView View() const { return QLatin1StringView(text_, size_); }
    QString toString() const { return QString(View()); }
    operator CellText() const { return View(); }
    operator QString() const { return toString(); }

private:
    char text_[10] = {};
    qsizetype size_ = 0;
};

// A name's text: the file's own bytes when they are ASCII, which the ANSI code page
// maps to the same characters, and the decoded text otherwise. It refers to the
// bytes it was made from, so it is used while they are there.
class NameCell {
public:
    explicit NameCell(std::string_view bytes);
    explicit NameCell(QString decoded) : decoded_(std::move(decoded)), isDecoded_(true) {}

    QString toString() const;
    operator CellText() const;
    operator QString() const { return toString(); }

private:
    std::string_view ascii_;
    QString decoded_;
    bool isDecoded_ = false;
};

// "0x%.8x": "0x", then the value in hexadecimal with uppercase digits, at least 8 of them.
// 16-bit and 8-bit fields are widened without sign first.
ValueText Hex8(uint32_t value);
// "0x%.4x": the same with at least 4 digits (the import hint).
ValueText Hex4(uint32_t value);
// "0x%.8p": a 32-bit value shown exactly as Hex8 shows it.
ValueText Pointer8(uint32_t value);
// "%s": a name from the file through the ANSI code page, with nothing added.
NameCell NameText(std::string_view bytes);
// "0x%.8x<%s>": the value as Hex8 shows it, then the text in angle brackets.
QString Hex8WithText(uint32_t value, const QString& text);
