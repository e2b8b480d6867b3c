#include "TextForm.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PathText.h"
#include "ShortCopy.h"
#include "Text.h"

namespace {

// Printable ASCII other than the backslash: written as it is.
constexpr bool IsPlain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '\\';
}

void AppendColumnsText(std::string& out, const ReportList& list) {
    bool first = true;
    for (const ReportColumn& column : list.Columns()) {
        if (!first)
            out.push_back('\t');
        first = false;
        AppendEscapedCell(out, column.caption);
    }
    out.push_back('\n');
}

void DrainIfFull(std::string& out, const TextDrain& drain) {
    if (drain && out.size() >= kDrainBytes)
        drain(out);
}

// Calls visit with the text of each of the list's columns in the row: the cells
// the row has, then an empty text for each column it has none for, so that cell i
// is always column i.
template <class Visit> void VisitColumnCells(const ReportList& list, size_t row, Visit visit) {
    const size_t columns = list.Columns().size();
    size_t cell = 0;
    list.VisitCells(row, [&](std::string_view text) {
        if (cell++ < columns)
            visit(text);
    });
    for (; cell < columns; ++cell)
        visit(std::string_view());
}

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

uint64_t WordAt(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

// A mark (the byte's high bit) on each byte of the eight in word that is not plain:
// from 0x80 up, below 0x20, 0x7F, or the backslash. The lowest mark is exact; one
// above a marked byte may be false (a borrow or a carry only runs upwards, and
// below the first marked byte every byte is plain). The host is little-endian, so
// the lowest mark is the first byte in memory.
uint64_t SpecialMarks(uint64_t word) {
    const uint64_t below20 = (word - kOnes * 0x20) & ~word;
    const uint64_t is7F = word + kOnes;
    const uint64_t backslash = word ^ (kOnes * uint8_t('\\'));
    return (word | below20 | is7F | ((backslash - kOnes) & ~backslash)) & kHighs;
}

// The length of the run of plain bytes at the front of text. Eight bytes are tested
// at once: most cells are values and ASCII names with nothing to escape, and a byte
// at a time was the largest part of forming a page.
size_t PlainRun(std::string_view text) {
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        if (const uint64_t marks = SpecialMarks(WordAt(text.data() + at)))
            return at + size_t(__builtin_ctzll(marks) / 8);
    }
    while (at < text.size() && IsPlain(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// The escape of a byte that has one of its own: tab, newline, carriage return and
// backslash; empty for every other byte.
constexpr std::string_view NamedEscape(char byte) {
    switch (byte) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return {};
    }
}

// The most bytes one byte of a cell becomes: a control's "\xNN" for each of its
// bytes is four, a stray byte's U+FFFD three.
constexpr size_t kEscapedGrowth = kHexEscapeBytes;

// EscapeCell for every cell but the common one.
[[gnu::noinline]] char* EscapeAnyCell(char* out, std::string_view cell) {
    const auto put = [&out](std::string_view bytes) {
        std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    };
    size_t i = 0;
    while (i < cell.size()) {
        // A run of plain bytes is copied at once.
        const size_t plain = i + PlainRun(cell.substr(i));
        put(cell.substr(i, plain - i));
        i = plain;
        if (i == cell.size())
            break;
        const std::string_view named = NamedEscape(cell[i]);
        if (!named.empty()) {
            put(named);
            ++i;
            continue;
        }
        // A control or a character beyond ASCII, as a path shows it: each byte of a
        // control as "\xNN", the rest as it is.
        const size_t length = Utf8SequenceLength(cell.substr(i));
        if (length == 0) {
            put(kReplacementCharacter);
            ++i;
            continue;
        }
        const std::string_view character = cell.substr(i, length);
        if (IsControl(character)) {
            for (const char byte : character)
                out = PutHexEscape(out, static_cast<unsigned char>(byte));
        } else {
            put(character);
        }
        i += length;
    }
    return out;
}

// Writes cell escaped at out, which has room for kEscapedGrowth bytes per byte of
// cell; returns the end of what was written. The cell most pages are made of, a
// value or a name of plain bytes, is handled here, in the caller's loop, a word at
// a time; the rest by EscapeAnyCell.
inline char* EscapeCell(char* out, std::string_view cell) {
    const size_t n = cell.size();
    if (n >= 8) {
        // Each word is tested and copied as it is read; the last one ends with the
        // cell, and may overlap the one before. At a byte to escape the cell is
        // written again from its start.
        const char* in = cell.data();
        for (const char* last = in + n - 8; in < last; in += 8) {
            const uint64_t word = WordAt(in);
            if (SpecialMarks(word) != 0)
                return EscapeAnyCell(out, cell);
            std::memcpy(out + (in - cell.data()), &word, 8);
        }
        const uint64_t word = WordAt(cell.data() + n - 8);
        if (SpecialMarks(word) != 0)
            return EscapeAnyCell(out, cell);
        std::memcpy(out + n - 8, &word, 8);
        return out + n;
    }
    // A short value (the import hint, "0x0007"): two halves of a word, which may
    // overlap, tested as one word.
    if (n >= 4) {
        uint32_t halves[2];
        std::memcpy(&halves[0], cell.data(), 4);
        std::memcpy(&halves[1], cell.data() + n - 4, 4);
        if (SpecialMarks(halves[0] | uint64_t(halves[1]) << 32) == 0) {
            CopyShort(out, cell.data(), n);
            return out + n;
        }
    }
    return EscapeAnyCell(out, cell);
}

// Writes the row's line, without its end, into buffer from at and returns where it
// ends; buffer grows to what the row may need and keeps one byte more. The line is
// formed in place: a row is a few short cells, and appending each cell and each tab
// on its own was much of forming a page.
size_t FormRow(std::string& buffer, size_t at, const ReportList& list, size_t row) {
    size_t used = at;
    bool first = true;
    list.VisitCells(row, [&](std::string_view cell) {
        // The tab before the cell, the cell, and the byte kept for the line's end.
        const size_t room = used + 1 + kEscapedGrowth * cell.size() + 1;
        if (buffer.size() < room)
            buffer.resize(std::max(room, 2 * buffer.size()));
        char* out = buffer.data() + used;
        if (!first)
            *out++ = '\t';
        first = false;
        used = size_t(EscapeCell(out, cell) - buffer.data());
    });
    if (buffer.size() == used)
        buffer.resize(used + 1);
    return used;
}

} // namespace

void AppendEscapedCell(std::string& out, std::string_view cell) {
    const size_t start = out.size();
    out.resize(start + kEscapedGrowth * cell.size());
    out.resize(size_t(EscapeCell(out.data() + start, cell) - out.data()));
}

void AppendRowText(std::string& out, const ReportList& list, size_t row) {
    out.resize(FormRow(out, out.size(), list, row));
}

std::string RowAsText(const ReportList& list, size_t row) {
    std::string line;
    AppendRowText(line, list, row);
    return line;
}

void AppendFileLineText(std::string& out, std::string_view path) {
    out += "# ";
    AppendEscapedPath(out, path);
    out.push_back('\n');
}

void AppendPageText(std::string& out, const TabSheet& page, const TextDrain& drain) {
    out += "## ";
    AppendEscapedCell(out, page.Caption());
    out.push_back('\n');
    for (int position = 0; position < page.ControlCount(); ++position) {
        const ReportList& list = *page.Control(position);
        AppendColumnsText(out, list);
        // The rows are formed straight into out, which grows ahead of them: used is how
        // much of it they have filled.
        size_t used = out.size();
        for (size_t row = 0; row < list.Count(); ++row) {
            used = FormRow(out, used, list, row);
            out[used++] = '\n';
            if (drain && used >= kDrainBytes) {
                out.resize(used);
                drain(out);
                used = out.size();
            }
        }
        out.resize(used);
    }
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80) {
            if (byte == '"' || byte == '\\')
                out.push_back('\\');
            out.push_back(char(byte));
            ++i;
        } else if (byte == '\t') {
            out += "\\t";
            ++i;
        } else if (byte == '\n') {
            out += "\\n";
            ++i;
        } else if (byte == '\r') {
            out += "\\r";
            ++i;
        } else if (byte < 0x20) {
            // JSON's escapes are written with lowercase digits: a letter's lowercase is
            // its uppercase with bit 0x20 set, which the digits 0 to 9 have already.
            char digits[2];
            PutHexByte(digits, byte);
            out += "\\u00";
            out.push_back(char(digits[0] | 0x20));
            out.push_back(char(digits[1] | 0x20));
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(text.substr(i));
            out.append(length == 0 ? kReplacementCharacter : text.substr(i, length));
            i += length == 0 ? 1 : length;
        }
    }
    out.push_back('"');
}

void AppendPageJson(std::string& out, const TabSheet& page, const TextDrain& drain) {
    out += "{\"name\":";
    AppendJsonString(out, page.Name());
    out += ",\"caption\":";
    AppendJsonString(out, page.Caption());
    out += ",\"lists\":[";
    for (int position = 0; position < page.ControlCount(); ++position) {
        const ReportList& list = *page.Control(position);
        if (position > 0)
            out.push_back(',');
        out += "{\"name\":";
        AppendJsonString(out, list.name);
        out += ",\"columns\":[";
        bool first = true;
        for (const ReportColumn& column : list.Columns()) {
            if (!first)
                out.push_back(',');
            first = false;
            out += "{\"key\":";
            AppendJsonString(out, column.key);
            out += ",\"caption\":";
            AppendJsonString(out, column.caption);
            out.push_back('}');
        }
        out += "],\"rows\":[";
        for (size_t row = 0; row < list.Count(); ++row) {
            out += row == 0 ? "[" : ",[";
            size_t cell = 0;
            VisitColumnCells(list, row, [&](std::string_view text) {
                if (cell++ != 0)
                    out.push_back(',');
                AppendJsonString(out, text);
            });
            out.push_back(']');
            DrainIfFull(out, drain);
        }
        out += "]}";
    }
    out += "]}";
}

void AppendPageRows(std::string& out, std::string_view head, const TabSheet& page, const TextDrain& drain) {
    for (int position = 0; position < page.ControlCount(); ++position) {
        const ReportList& list = *page.Control(position);
        // What every row of the list begins with, and each column's member name.
        std::string start(head);
        start += ",\"page\":";
        AppendJsonString(start, page.Name());
        start += ",\"list\":";
        AppendJsonString(start, list.name);
        start += ",\"row\":";
        std::vector<std::string> members;
        members.reserve(list.Columns().size());
        for (const ReportColumn& column : list.Columns()) {
            std::string member = members.empty() ? ",\"cells\":{" : ",";
            AppendJsonString(member, column.key);
            member.push_back(':');
            members.push_back(std::move(member));
        }
        for (size_t row = 0; row < list.Count(); ++row) {
            out += start;
            char number[24];
            out.append(number, std::to_chars(number, number + sizeof number, row).ptr);
            size_t cell = 0;
            VisitColumnCells(list, row, [&](std::string_view text) {
                out += members[cell++];
                AppendJsonString(out, text);
            });
            out += members.empty() ? ",\"cells\":{}}\n" : "}}\n";
            DrainIfFull(out, drain);
        }
    }
}
