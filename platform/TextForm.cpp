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

// The key and caption of the JSON forms' last column on a list with row names.
constexpr std::string_view kRowNameKey = "name";

// VisitColumnCells, then the row's ASCII name on a list that has them: the cells
// of the JSON forms.
template <class Visit> void VisitJsonCells(const ReportList& list, size_t row, Visit visit) {
    VisitColumnCells(list, row, visit);
    if (list.rowNames.empty())
        return;
    const uint32_t id = list.IdOf(row);
    visit(id < list.rowNames.size() ? std::string_view(list.rowNames[id]) : std::string_view());
}

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

uint64_t WordAt(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

// The marks below are exact for the lowest marked byte of a word; one above a marked
// byte may be false (a borrow or a carry only runs upwards, and below the first
// marked byte every byte is unmarked). The host is little-endian, so the lowest
// mark is the first byte in memory. A mark is a byte's high bit.

// A mark on each byte from 0x80 up or below 0x20.
constexpr uint64_t HighOrControlMarks(uint64_t word) {
    return word | ((word - kOnes * 0x20) & ~word);
}

// A mark on each byte that equals byte.
constexpr uint64_t EqualMarks(uint64_t word, uint8_t byte) {
    const uint64_t differs = word ^ (kOnes * byte);
    return (differs - kOnes) & ~differs;
}

// The plain form of a cell: every byte is written as it is but tab, newline,
// carriage return, backslash, the other controls and the bytes beyond ASCII,
// which EscapeAny writes.
struct TextCell {
    static constexpr bool IsPlain(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '\\'; }
    static constexpr uint64_t Marks(uint64_t word) {
        return (HighOrControlMarks(word) | (word + kOnes) | EqualMarks(word, '\\')) & kHighs;
    }
    // The most bytes one byte of a cell becomes: a control's "\xNN" for each of its
    // bytes is four, a stray byte's U+FFFD three.
    static constexpr size_t kGrowth = kHexEscapeBytes;
    static char* EscapeAny(char* out, std::string_view cell);
};

// A JSON string's content: every byte is written as it is but the quote, the
// backslash, the controls below U+0020 and the bytes beyond ASCII, which
// EscapeAny writes.
struct JsonCell {
    static constexpr bool IsPlain(unsigned char byte) {
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    }
    static constexpr uint64_t Marks(uint64_t word) {
        return (HighOrControlMarks(word) | EqualMarks(word, '"') | EqualMarks(word, '\\')) & kHighs;
    }
    // The most bytes one byte of a cell becomes: a control's "\u00NN".
    static constexpr size_t kGrowth = 6;
    static char* EscapeAny(char* out, std::string_view cell);
};

// The length of the run of plain bytes at the front of text, in the form's sense.
// Eight bytes are tested at once: most cells are values and ASCII names with
// nothing to escape, and a byte at a time was the largest part of forming a page.
template <class Form> size_t PlainRun(std::string_view text) {
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        if (const uint64_t marks = Form::Marks(WordAt(text.data() + at)))
            return at + size_t(__builtin_ctzll(marks) / 8);
    }
    while (at < text.size() && Form::IsPlain(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

void Put(char*& out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
}

// The escape of a byte that has one of its own in both forms: tab, newline,
// carriage return and backslash; empty for every other byte.
constexpr std::string_view NamedEscape(char byte) {
    switch (byte) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return {};
    }
}

// EscapeCell for every cell but the common one.
[[gnu::noinline]] char* TextCell::EscapeAny(char* out, std::string_view cell) {
    size_t i = 0;
    while (i < cell.size()) {
        // A run of plain bytes is copied at once.
        const size_t plain = i + PlainRun<TextCell>(cell.substr(i));
        Put(out, cell.substr(i, plain - i));
        i = plain;
        if (i == cell.size())
            break;
        const std::string_view named = NamedEscape(cell[i]);
        if (!named.empty()) {
            Put(out, named);
            ++i;
            continue;
        }
        // A control or a character beyond ASCII, as a path shows it: each byte of a
        // control as "\xNN", the rest as it is.
        const size_t length = Utf8SequenceLength(cell.substr(i));
        if (length == 0) {
            Put(out, kReplacementCharacter);
            ++i;
            continue;
        }
        const std::string_view character = cell.substr(i, length);
        if (IsControl(character)) {
            for (const char byte : character)
                out = PutHexEscape(out, static_cast<unsigned char>(byte));
        } else {
            Put(out, character);
        }
        i += length;
    }
    return out;
}

[[gnu::noinline]] char* JsonCell::EscapeAny(char* out, std::string_view cell) {
    size_t i = 0;
    while (i < cell.size()) {
        const size_t plain = i + PlainRun<JsonCell>(cell.substr(i));
        Put(out, cell.substr(i, plain - i));
        i = plain;
        if (i == cell.size())
            break;
        const auto byte = static_cast<unsigned char>(cell[i]);
        const std::string_view named = NamedEscape(char(byte));
        if (!named.empty() || byte == '"') {
            Put(out, byte == '"' ? "\\\"" : named);
            ++i;
        } else if (byte < 0x20) {
            // JSON's escapes are written with lowercase digits: a letter's lowercase is
            // its uppercase with bit 0x20 set, which the digits 0 to 9 have already.
            char digits[2];
            PutHexByte(digits, byte);
            const char escaped[] = {'\\', 'u', '0', '0', char(digits[0] | 0x20), char(digits[1] | 0x20)};
            Put(out, {escaped, sizeof escaped});
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(cell.substr(i));
            Put(out, length == 0 ? kReplacementCharacter : cell.substr(i, length));
            i += length == 0 ? 1 : length;
        }
    }
    return out;
}

// Writes cell in the form at out, which has room for Form::kGrowth bytes per byte
// of cell; returns the end of what was written. The cell most pages are made of, a
// value or a name of plain bytes, is handled here, in the caller's loop, a word at
// a time; the rest by the form's EscapeAny.
template <class Form> inline char* EscapeCell(char* out, std::string_view cell) {
    const size_t n = cell.size();
    if (n >= 8) {
        // Each word is tested and copied as it is read; the last one ends with the
        // cell, and may overlap the one before. At a byte to escape the cell is
        // written again from its start.
        const char* in = cell.data();
        for (const char* last = in + n - 8; in < last; in += 8) {
            const uint64_t word = WordAt(in);
            if (Form::Marks(word) != 0)
                return Form::EscapeAny(out, cell);
            std::memcpy(out + (in - cell.data()), &word, 8);
        }
        const uint64_t word = WordAt(cell.data() + n - 8);
        if (Form::Marks(word) != 0)
            return Form::EscapeAny(out, cell);
        std::memcpy(out + n - 8, &word, 8);
        return out + n;
    }
    // A short value (the import hint, "0x0007"): two halves of a word, which may
    // overlap, tested as one word.
    if (n >= 4) {
        uint32_t halves[2];
        std::memcpy(&halves[0], cell.data(), 4);
        std::memcpy(&halves[1], cell.data() + n - 4, 4);
        if (Form::Marks(halves[0] | uint64_t(halves[1]) << 32) == 0) {
            CopyShort(out, cell.data(), n);
            return out + n;
        }
    }
    return Form::EscapeAny(out, cell);
}

// The room a JSON string of text needs: its quotes and its escaped bytes.
constexpr size_t JsonRoom(std::string_view text) {
    return 2 + JsonCell::kGrowth * text.size();
}

// Writes text as a JSON string at out, which has JsonRoom(text) bytes; returns its end.
char* PutJsonString(char* out, std::string_view text) {
    *out++ = '"';
    out = EscapeCell<JsonCell>(out, text);
    *out++ = '"';
    return out;
}

// Makes room in buffer for bytes more after used: it grows to at least twice its
// size, so that a page is formed in a few growths, and is never shrunk.
char* RoomAt(std::string& buffer, size_t used, size_t bytes) {
    if (buffer.size() < used + bytes)
        buffer.resize(std::max(used + bytes, 2 * buffer.size()));
    return buffer.data() + used;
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
        const size_t room = used + 1 + TextCell::kGrowth * cell.size() + 1;
        if (buffer.size() < room)
            buffer.resize(std::max(room, 2 * buffer.size()));
        char* out = buffer.data() + used;
        if (!first)
            *out++ = '\t';
        first = false;
        used = size_t(EscapeCell<TextCell>(out, cell) - buffer.data());
    });
    if (buffer.size() == used)
        buffer.resize(used + 1);
    return used;
}

} // namespace

void AppendEscapedCell(std::string& out, std::string_view cell) {
    const size_t start = out.size();
    out.resize(start + TextCell::kGrowth * cell.size());
    out.resize(size_t(EscapeCell<TextCell>(out.data() + start, cell) - out.data()));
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
    const size_t start = out.size();
    out.resize(start + JsonRoom(text));
    out.resize(size_t(PutJsonString(out.data() + start, text) - out.data()));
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
        if (!list.rowNames.empty()) {
            out += first ? "{\"key\":" : ",{\"key\":";
            AppendJsonString(out, kRowNameKey);
            out += ",\"caption\":";
            AppendJsonString(out, kRowNameKey);
            out.push_back('}');
        }
        out += "],\"rows\":[";
        // The rows are formed straight into out, which grows ahead of them: used is
        // how much of it they have filled.
        size_t used = out.size();
        for (size_t row = 0; row < list.Count(); ++row) {
            // The comma before the row and its brackets.
            char* at = RoomAt(out, used, 3);
            if (row != 0)
                *at++ = ',';
            *at++ = '[';
            bool firstCell = true;
            VisitJsonCells(list, row, [&](std::string_view text) {
                // The comma before the cell, the cell, and the row's closing bracket.
                at = RoomAt(out, size_t(at - out.data()), 1 + JsonRoom(text) + 1);
                if (!firstCell)
                    *at++ = ',';
                firstCell = false;
                at = PutJsonString(at, text);
            });
            *at++ = ']';
            used = size_t(at - out.data());
            if (drain && used >= kDrainBytes) {
                out.resize(used);
                drain(out);
                used = out.size();
            }
        }
        out.resize(used);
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
        if (!list.rowNames.empty()) {
            std::string member = members.empty() ? ",\"cells\":{" : ",";
            AppendJsonString(member, kRowNameKey);
            member.push_back(':');
            members.push_back(std::move(member));
        }
        const std::string_view end = members.empty() ? ",\"cells\":{}}\n" : "}}\n";
        // Each line is formed straight into out, as the rows of the JSON form are.
        size_t used = out.size();
        for (size_t row = 0; row < list.Count(); ++row) {
            constexpr size_t kNumberRoom = 20; // the digits of the largest size_t
            char* at = RoomAt(out, used, start.size() + kNumberRoom + end.size());
            Put(at, start);
            at = std::to_chars(at, at + kNumberRoom, row).ptr;
            size_t cell = 0;
            VisitJsonCells(list, row, [&](std::string_view text) {
                const std::string& member = members[cell++];
                at = RoomAt(out, size_t(at - out.data()), member.size() + JsonRoom(text) + end.size());
                Put(at, member);
                at = PutJsonString(at, text);
            });
            Put(at, end);
            used = size_t(at - out.data());
            if (drain && used >= kDrainBytes) {
                out.resize(used);
                drain(out);
                used = out.size();
            }
        }
        out.resize(used);
    }
}
