/*
 * Walks a page's lists in position order and appends captions and cells to one byte string, as
 * tab-separated lines or as nested JSON arrays. Both writers offer the buffer to the drain after
 * each row; what is formed after the last hand-over stays in it for the caller. BuildFilledPage
 * makes the sheet, and ImagePageAsText chains that build, the path line and the plain form.
 */
#include "PageText.h"

#include "Pages.h"
#include "PathText.h"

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

void AppendJsonUnit(std::string& out, char16_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 0xF]);
    out.push_back(kHex[(unit >> 8) & 0xF]);
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
}

// An empty drain, the default, tests false, so the whole page then gathers in out. A drain has to
// empty the buffer itself, or the next row would hand the same bytes over again.
void DrainIfFull(std::string& out, const TextDrain& drain) {
    if (drain && out.size() >= kDrainBytes)
        drain(out);
}

} // namespace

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

QString PageAsText(const TabSheet& page) {
    std::string text;
    AppendPageText(text, page);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace {

// The text as it stands inside a JSON string, between its quotes.
void AppendJsonUnits(std::string& out, QStringView text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        // Each unit in this range is a single UTF-8 byte, so the cast to char loses nothing; 0x7F
        // is among them and goes out unescaped.
        if (unit >= 0x20 && unit < 0x80) {
            if (unit == u'"' || unit == u'\\')
                out.push_back('\\');
            out.push_back(char(unit));
        } else if (unit == u'\t') {
            out += "\\t";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit < 0x20 || !AppendCharacter(out, text, i)) {
            // A control character, or a lone surrogate: the escape keeps the text exactly
            // as the list holds it.
            AppendJsonUnit(out, unit);
        }
    }
}

} // namespace

void AppendJsonString(std::string& out, QStringView text) {
    out.push_back('"');
    AppendJsonUnits(out, text);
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
        // The column loop may have left the flag false; without the reset the first row would open
        // with ",[" and break the array.
        first = true;
        for (size_t row = 0; row < list.Count(); ++row) {
            out += first ? "[" : ",[";
            first = false;
            for (size_t column = 0; column < list.CellCount(row); ++column) {
                if (column > 0)
                    out.push_back(',');
                AppendJsonString(out, list.View(row, int(column)));
            }
            out.push_back(']');
            // The row is closed here, but a drained piece is not complete JSON: the closing
            // brackets are still to come, so the caller must write out what remains in the buffer
            // after the return.
            DrainIfFull(out, drain);
        }
        out += "]}";
    }
    out += "]}";
}

std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind) {
    if (kind < 0 || size_t(kind) >= kPageTable.size())
        return nullptr;
    const PageRow& row = kPageTable[size_t(kind)];
    auto sheet = std::make_unique<TabSheet>(QString::fromUtf8(row.caption));
    // Fillers find their lists by position, so the layout has to stand before fill runs; a failed
    // build drops the sheet.
    if (!row.build(sheet.get()))
        return nullptr;
    row.fill(&view, *sheet);
    return sheet;
}

QString ImagePageAsText(std::string_view path, const ImageView& view, int kind) {
    const std::unique_ptr<TabSheet> sheet = BuildFilledPage(view, kind);
    if (sheet == nullptr)
        return {};
    std::string text;
    AppendFileLineText(text, path);
    AppendPageText(text, *sheet);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
