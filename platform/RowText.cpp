#include "RowText.h"

#include "CopyBytes.h"

#include <cstdint>
#include <cstring>

namespace {

// Control characters: C0, DEL and C1. All of them fit the two digits of \xNN.
constexpr bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Writes one character as UTF-8 at to; returns the end of what it wrote.
char* PutUtf8(char* to, char32_t code) {
    if (code < 0x80) {
        *to++ = char(code);
    } else if (code < 0x800) {
        *to++ = char(0xC0 | (code >> 6));
        *to++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *to++ = char(0xE0 | (code >> 12));
        *to++ = char(0x80 | ((code >> 6) & 0x3F));
        *to++ = char(0x80 | (code & 0x3F));
    } else {
        *to++ = char(0xF0 | (code >> 18));
        *to++ = char(0x80 | ((code >> 12) & 0x3F));
        *to++ = char(0x80 | ((code >> 6) & 0x3F));
        *to++ = char(0x80 | (code & 0x3F));
    }
    return to;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
    char bytes[4];
    out.append(bytes, size_t(PutUtf8(bytes, code) - bytes));
}

namespace {

// True when the unit is written as itself: printable ASCII other than the backslash.
template <class Unit>
constexpr bool IsPlain(Unit unit) {
    return unit >= 0x20 && unit < 0x7F && unit != '\\';
}

// Writes unit, which is not plain, escaped or as UTF-8; a surrogate pair takes the unit after it too.
template <class Unit>
char* PutSpecial(char* to, const Unit* units, qsizetype size, qsizetype& i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char16_t unit = units[i];
    const char escape = unit == u'\t' ? 't' : unit == u'\n' ? 'n' : unit == u'\r' ? 'r' : unit == u'\\' ? '\\' : 0;
    if (escape != 0) {
        *to++ = '\\';
        *to++ = escape;
    } else if (IsControl(unit)) {
        *to++ = '\\';
        *to++ = 'x';
        *to++ = kHex[unit >> 4];
        *to++ = kHex[unit & 0xF];
    } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
        to = PutUtf8(to, QChar::surrogateToUcs4(unit, char16_t(units[i + 1])));
        ++i;
    } else if (QChar::isSurrogate(unit)) {
        to = PutUtf8(to, U'\uFFFD');
    } else {
        to = PutUtf8(to, unit);
    }
    return to;
}

// True when none of the eight bytes of word needs an escape or more than one byte
// of UTF-8: none is below 0x20, none is 0x7F or above, none is a backslash.
constexpr bool PlainWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = kOnes * 0x80;
    // A byte of 0x7F or above shows its high bit in the byte or in the byte plus one
    // (a carry out of 0xFF only touches a word that is not plain anyway).
    const uint64_t above = (word | (word + kOnes)) & kHigh;
    const uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
    const uint64_t backslashes = word ^ (kOnes * '\\');
    return (above | below | ((backslashes - kOnes) & ~backslashes & kHigh)) == 0;
}

// How many units from the start are plain.
template <class Unit>
qsizetype PlainPrefix(const Unit* units, qsizetype size) {
    qsizetype plain = 0;
    if constexpr (sizeof(Unit) == 1) {
        for (uint64_t word; size - plain >= 8; plain += 8) {
            std::memcpy(&word, units + plain, 8);
            if (!PlainWord(word))
                break;
        }
    }
    while (plain < size && IsPlain(units[plain]))
        ++plain;
    return plain;
}

// True when every byte is written as itself; eight at a time, the last eight
// overlapping the ones before them.
bool PlainBytes(const uchar* bytes, qsizetype size) {
    if (size < 8) {
        for (qsizetype i = 0; i < size; ++i) {
            if (!IsPlain(bytes[i]))
                return false;
        }
        return true;
    }
    uint64_t word;
    for (qsizetype at = 0; at + 8 <= size; at += 8) {
        std::memcpy(&word, bytes + at, 8);
        if (!PlainWord(word))
            return false;
    }
    std::memcpy(&word, bytes + size - 8, 8);
    return PlainWord(word);
}


template <class Unit>
void AppendEscapedUnits(std::string& out, const Unit* units, qsizetype size) {
    // Most cells are plain ASCII: they are copied as they are.
    const qsizetype plain = PlainPrefix(units, size);
    const size_t at = out.size();
    if (plain == size) {
        if constexpr (sizeof(Unit) == 1) {
            out.append(reinterpret_cast<const char*>(units), size_t(size));
        } else {
            out.resize(at + size_t(size));
            std::copy(units, units + size, out.data() + at);
        }
        return;
    }
    // No unit takes more than four bytes (\xNN; a surrogate pair is four bytes for two units),
    // so the room is made once and the text written straight into it.
    out.resize(at + 4 * size_t(size));
    char* to = std::copy(units, units + plain, out.data() + at);
    for (qsizetype i = plain; i < size; ++i) {
        if (IsPlain(units[i]))
            *to++ = char(units[i]);
        else
            to = PutSpecial(to, units, size, i);
    }
    out.resize(size_t(to - out.data()));
}

// A UTF-8 text the list made itself, so always well formed: its ASCII is escaped as
// any unit is, the C1 controls (U+0080 to U+009F, C2 80 to C2 9F) become \xNN, and
// every other character is copied as its bytes.
void AppendEscapedUtf8(std::string& out, const uchar* bytes, qsizetype size) {
    qsizetype at = 0;
    while (at < size) {
        qsizetype run = at;
        while (run < size && bytes[run] >= 0x80 && !(bytes[run] == 0xC2 && run + 1 < size && bytes[run + 1] <= 0x9F))
            ++run;
        out.append(reinterpret_cast<const char*>(bytes + at), size_t(run - at));
        at = run;
        if (at == size)
            break;
        if (bytes[at] == 0xC2) {
            const uchar control = bytes[at + 1];
            AppendEscapedUnits(out, &control, 1);
            at += 2;
            continue;
        }
        run = at;
        while (run < size && bytes[run] < 0x80)
            ++run;
        AppendEscapedUnits(out, bytes + at, run - at);
        at = run;
    }
}

}  // namespace

void AppendEscapedCell(std::string& out, CellView cell) {
    switch (cell.form()) {
    case CellView::Form::Latin1: AppendEscapedUnits(out, cell.Latin1(), cell.size()); break;
    case CellView::Form::Utf16: AppendEscapedUnits(out, cell.Utf16(), cell.size()); break;
    case CellView::Form::Utf8: AppendEscapedUtf8(out, cell.Bytes(), cell.size()); break;
    }
}

void AppendRowText(std::string& out, const ReportItem& item) {
    // Most rows are a few short Latin-1 texts with nothing to escape: their cells are
    // gathered and measured once, then written in one piece.
    constexpr size_t kGathered = 16;
    struct Piece {
        const uchar* bytes;
        size_t size;
    } cells[kGathered];  // filled before use, so left uninitialised
    size_t count = 0;
    size_t length = 0;
    bool plain = true;
    const bool known = item.IsPlain();
    item.ForEachCell([&](CellView cell) {
        plain = plain && count < kGathered && cell.IsLatin1() && (known || PlainBytes(cell.Latin1(), cell.size()));
        if (plain) {
            cells[count++] = {cell.Latin1(), size_t(cell.size())};
            length += size_t(cell.size()) + 1;
        }
    });
    if (plain) {
        if (count == 0)
            return;
        const size_t at = out.size();
        out.resize(at + length - 1);
        char* to = out.data() + at;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                *to++ = '\t';
            CopyBytes(to, cells[i].bytes, cells[i].size);
            to += cells[i].size;
        }
        return;
    }
    bool first = true;
    item.ForEachCell([&](CellView cell) {
        if (!first)
            out.push_back('\t');
        first = false;
        AppendEscapedCell(out, cell);
    });
}

QString RowAsText(const ReportItem& item) {
    std::string line;
    AppendRowText(line, item);
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

bool IsPlainText(std::string_view bytes) {
    return PlainBytes(reinterpret_cast<const uchar*>(bytes.data()), qsizetype(bytes.size()));
}
