#include "TextForm.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Where a writer forms its bytes before they join the output: storage that is
// never zero-filled, since each of its bytes is written before it is read. Formed
// in the output itself, a string grown by resize, every byte was first zeroed, and
// again after each drain had emptied it. The block lives on the stack and is handed
// on in pieces of 8 KB (pieces of 2 KB took up to 8 % longer on a page of short
// rows); a row that needs more room than it has moves it to the heap.
class FormBlock {
public:
    FormBlock() = default;
    // It points into itself.
    FormBlock(const FormBlock&) = delete;
    FormBlock& operator=(const FormBlock&) = delete;

    // Room for bytes more after what was formed: where to write them. What is
    // written there counts once Formed is told where it ends.
    char* Room(size_t bytes) {
        if (capacity_ - used_ < bytes)
            Grow(bytes);
        return data_ + used_;
    }
    void Formed(const char* end) { used_ = size_t(end - data_); }
    size_t Size() const { return used_; }
    // Appends what was formed to out and begins again empty.
    void MoveTo(std::string& out) {
        out.append(data_, used_);
        used_ = 0;
    }

private:
    [[gnu::noinline]] void Grow(size_t bytes) {
        const size_t capacity = std::max(used_ + bytes, 2 * capacity_);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(grown.get(), data_, used_);
        heap_ = std::move(grown);
        data_ = heap_.get();
        capacity_ = capacity;
    }

    char stack_[16384];
    std::unique_ptr<char[]> heap_;
    char* data_ = stack_;
    size_t capacity_ = sizeof stack_;
    size_t used_ = 0;
};

// How much a writer forms before it appends it to the output: half the block, so
// that a row of short cells always finds room in it.
constexpr size_t kFormedBytes = 8192;

// After a row: what was formed goes to out once there is enough of it, and out to
// the drain once it holds kDrainBytes.
void HandOn(FormBlock& block, std::string& out, const TextDrain& drain) {
    if (block.Size() < kFormedBytes)
        return;
    block.MoveTo(out);
    if (drain && out.size() >= kDrainBytes)
        drain(out);
}

// Forms the row's line, without its end, after what block holds, and keeps room
// for one byte more. The line is formed in place: a row is a few short cells, and
// appending each cell and each tab on its own was much of forming a page.
void FormRow(FormBlock& block, const ReportList& list, size_t row) {
    bool first = true;
    list.VisitCells(row, [&](std::string_view cell) {
        // The tab before the cell, the cell, and the byte kept for the line's end.
        char* out = block.Room(1 + TextCell::kGrowth * cell.size() + 1);
        if (!first)
            *out++ = '\t';
        first = false;
        block.Formed(EscapeCell<TextCell>(out, cell));
    });
    block.Room(1);
}

} // namespace

void AppendEscapedCell(std::string& out, std::string_view cell) {
    FormBlock block;
    block.Formed(EscapeCell<TextCell>(block.Room(TextCell::kGrowth * cell.size()), cell));
    block.MoveTo(out);
}

void AppendRowText(std::string& out, const ReportList& list, size_t row) {
    FormBlock block;
    FormRow(block, list, row);
    block.MoveTo(out);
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
        FormBlock block;
        for (size_t row = 0; row < list.Count(); ++row) {
            FormRow(block, list, row);
            char* end = block.Room(1);
            *end++ = '\n';
            block.Formed(end);
            HandOn(block, out, drain);
        }
        block.MoveTo(out);
    }
}

void AppendJsonString(std::string& out, std::string_view text) {
    FormBlock block;
    block.Formed(PutJsonString(block.Room(JsonRoom(text)), text));
    block.MoveTo(out);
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
        FormBlock block;
        for (size_t row = 0; row < list.Count(); ++row) {
            // The comma before the row and its brackets.
            char* at = block.Room(3);
            if (row != 0)
                *at++ = ',';
            *at++ = '[';
            block.Formed(at);
            bool firstCell = true;
            VisitJsonCells(list, row, [&](std::string_view text) {
                // The comma before the cell, the cell, and the row's closing bracket.
                at = block.Room(1 + JsonRoom(text) + 1);
                if (!firstCell)
                    *at++ = ',';
                firstCell = false;
                block.Formed(PutJsonString(at, text));
            });
            at = block.Room(1);
            *at++ = ']';
            block.Formed(at);
            HandOn(block, out, drain);
        }
        block.MoveTo(out);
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
        // Each line is formed in place, as the rows of the JSON form are.
        FormBlock block;
        for (size_t row = 0; row < list.Count(); ++row) {
            constexpr size_t kNumberRoom = 20; // the digits of the largest size_t
            char* at = block.Room(start.size() + kNumberRoom + end.size());
            Put(at, start);
            block.Formed(std::to_chars(at, at + kNumberRoom, row).ptr);
            size_t cell = 0;
            VisitJsonCells(list, row, [&](std::string_view text) {
                const std::string& member = members[cell++];
                at = block.Room(member.size() + JsonRoom(text) + end.size());
                Put(at, member);
                block.Formed(PutJsonString(at, text));
            });
            at = block.Room(end.size());
            Put(at, end);
            block.Formed(at);
            HandOn(block, out, drain);
        }
        block.MoveTo(out);
    }
}
