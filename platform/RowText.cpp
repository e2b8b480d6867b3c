/*
 * Turns one row of a list into a single line of UTF-8 text. AppendRowText joins the cells with
 * tabs, and AppendEscapedCell writes each of them, narrowing plain ASCII directly and passing what
 * needs no escape to AppendCharacter, which joins surrogate pairs before AppendUtf8 encodes them.
 * The Append functions add to the end of out and keep what it already holds.
 */
#include "RowText.h"

namespace {

// Control characters: C0, DEL and C1. All of them fit the two digits of \xNN.
constexpr bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Printable ASCII other than the backslash: written as it is.
constexpr bool IsPlain(char16_t unit) {
    return unit >= 0x20 && unit < 0x7F && unit != u'\\';
}

} // namespace

// The code is encoded as given, with no test for surrogates or values above U+10FFFF. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

bool AppendCharacter(std::string& out, QStringView text, qsizetype& i) {
    const char16_t unit = text[i].unicode();
    // The size is tested before the next unit is read, so a high surrogate at the end of text
    // counts as a lone one.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        AppendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
        ++i;
        return true;
    }
    if (QChar::isSurrogate(unit))
        return false;
    AppendUtf8(out, unit);
    return true;
}

void AppendEscapedCell(std::string& out, QStringView cell) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const qsizetype size = cell.size();
    // Most cells are values and ASCII names with nothing to escape: their units are
    // narrowed into room made once, until the first that is not plain.
    const size_t at = out.size();
    out.resize(at + size_t(size));
    qsizetype plain = 0;
    for (char* to = out.data() + at; plain < size && IsPlain(cell[plain].unicode()); ++plain)
        to[plain] = char(cell[plain].unicode());
    // Drops the room not used: for a, b, tab, c four bytes were added and two stay, and the loop
    // below goes on from the tab.
    out.resize(at + size_t(plain));
    for (qsizetype i = plain; i < size; ++i) {
        const char16_t unit = cell[i].unicode();
        if (IsPlain(unit)) {
            out.push_back(char(unit));
        } else if (unit == u'\t') {
            out += "\\t";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit == u'\\') {
            out += "\\\\";
        } else if (IsControl(unit)) {
            // Tab, newline and carriage return are controls too, but the branches above have
            // already taken them.
            out += "\\x";
            out.push_back(kHex[unit >> 4]);
            out.push_back(kHex[unit & 0xF]);
        } else if (!AppendCharacter(out, cell, i)) {
            AppendUtf8(out, U'\uFFFD');
        }
    }
}

void AppendRowText(std::string& out, const ReportList& list, size_t row) {
    const size_t cells = list.CellCount(row);
    for (size_t column = 0; column < cells; ++column) {
        // An empty cell still gets its tab, so the cells a, empty, b give two tabs in a row.
        if (column > 0)
            out.push_back('\t');
        AppendEscapedCell(out, list.View(row, int(column)));
    }
}

QString RowAsText(const ReportList& list, size_t row) {
    std::string line;
    AppendRowText(line, list, row);
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}
