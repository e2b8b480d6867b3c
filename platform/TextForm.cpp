#include "TextForm.h"

#include "PathText.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kJsonHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Printable ASCII other than the backslash: written as it is.
constexpr bool IsPlain(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '\\';
}

// The code point of the well-formed sequence of length bytes at the front of text.
char32_t CodeOf(std::string_view text, size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (length == 1)
        return lead;
    char32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return code;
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

} // namespace

void AppendEscapedCell(std::string& out, std::string_view cell) {
    size_t i = 0;
    while (i < cell.size()) {
        // Most cells are values and ASCII names with nothing to escape: a run of
        // plain bytes is copied at once.
        size_t plain = i;
        while (plain < cell.size() && IsPlain(static_cast<unsigned char>(cell[plain])))
            ++plain;
        out.append(cell.substr(i, plain - i));
        i = plain;
        if (i == cell.size())
            break;
        const char byte = cell[i];
        if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\\') {
            out += "\\\\";
        }
        if (byte == '\t' || byte == '\n' || byte == '\r' || byte == '\\') {
            ++i;
            continue;
        }
        // A control or a character beyond ASCII: what it is depends on its code point,
        // not on its bytes (0x80 to 0x9F are continuation bytes, not controls).
        const size_t length = Utf8SequenceLength(cell.substr(i));
        if (length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        const char32_t code = CodeOf(cell.substr(i), length);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            out += "\\x";
            out.push_back(kHex[code >> 4]);
            out.push_back(kHex[code & 0xF]);
        } else {
            out.append(cell.substr(i, length));
        }
        i += length;
    }
}

void AppendRowText(std::string& out, const ReportList& list, size_t row) {
    bool first = true;
    list.VisitCells(row, [&](std::string_view cell) {
        if (!first)
            out.push_back('\t');
        first = false;
        AppendEscapedCell(out, cell);
    });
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
        for (size_t row = 0; row < list.Count(); ++row) {
            AppendRowText(out, list, row);
            out.push_back('\n');
            DrainIfFull(out, drain);
        }
    }
}

std::string PageAsText(const TabSheet& page) {
    std::string text;
    AppendPageText(text, page);
    return text;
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
            out += "\\u00";
            out.push_back(kJsonHex[byte >> 4]);
            out.push_back(kJsonHex[byte & 0xF]);
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(text.substr(i));
            out.append(length == 0 ? kReplacement : text.substr(i, length));
            i += length == 0 ? 1 : length;
        }
    }
    out.push_back('"');
}

void AppendPageJson(std::string& out, const TabSheet& page, const TextDrain& drain) {
    out += "{\"caption\":";
    AppendJsonString(out, page.Caption());
    out += ",\"lists\":[";
    for (int position = 0; position < page.ControlCount(); ++position) {
        const ReportList& list = *page.Control(position);
        if (position > 0)
            out.push_back(',');
        out += "{\"columns\":[";
        bool first = true;
        for (const ReportColumn& column : list.Columns()) {
            if (!first)
                out.push_back(',');
            first = false;
            AppendJsonString(out, column.caption);
        }
        out += "],\"rows\":[";
        first = true;
        for (size_t row = 0; row < list.Count(); ++row) {
            out += first ? "[" : ",[";
            first = false;
            bool firstCell = true;
            list.VisitCells(row, [&](std::string_view cell) {
                if (!firstCell)
                    out.push_back(',');
                firstCell = false;
                AppendJsonString(out, cell);
            });
            out.push_back(']');
            DrainIfFull(out, drain);
        }
        out += "]}";
    }
    out += "]}";
}
