#include "PageText.h"

#include "Pages.h"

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

void DrainIfFull(std::string& out, const TextDrain& drain) {
    if (drain && out.size() >= kDrainBytes)
        drain(out);
}

}  // namespace

void AppendFileLineText(std::string& out, QStringView path) {
    out += "# ";
    AppendEscapedCell(out, path);
    out.push_back('\n');
}

void AppendPageText(std::string& out, const TabSheet& page, const TextDrain& drain) {
    out += "## ";
    AppendEscapedCell(out, page.Caption());
    out.push_back('\n');
    for (int position = 0; position < page.ControlCount(); ++position) {
        const ReportList& list = *page.Control(position);
        AppendColumnsText(out, list);
        for (const ReportItem& item : list.Items()) {
            AppendRowText(out, item);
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

// The units as they stand inside a JSON string, without its quotes.
template <class Unit>
void AppendJsonUnits(std::string& out, const Unit* units, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit >= 0x20 && unit < 0x80) {
            if (unit == u'"' || unit == u'\\')
                out.push_back('\\');
            out.push_back(char(unit));
        } else if (unit < 0x20) {
            switch (unit) {
            case u'\t':
                out += "\\t";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            default:
                AppendJsonUnit(out, unit);
            }
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(char16_t(units[i + 1]))) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, char16_t(units[i + 1])));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // No UTF-8 can carry it; the escape keeps the text exactly as the list holds it.
            AppendJsonUnit(out, unit);
        } else {
            AppendUtf8(out, unit);
        }
    }
}

}  // namespace

void AppendJsonString(std::string& out, CellView text) {
    out.push_back('"');
    switch (text.form()) {
    case CellView::Form::Latin1: AppendJsonUnits(out, text.Latin1(), text.size()); break;
    case CellView::Form::Utf16: AppendJsonUnits(out, text.Utf16(), text.size()); break;
    case CellView::Form::Utf8: {
        // The list made it, so it is well formed: only its ASCII may need escapes.
        const uchar* bytes = text.Bytes();
        for (qsizetype at = 0; at < text.size();) {
            qsizetype run = at;
            while (run < text.size() && bytes[run] >= 0x80)
                ++run;
            out.append(reinterpret_cast<const char*>(bytes + at), size_t(run - at));
            for (at = run; run < text.size() && bytes[run] < 0x80;)
                ++run;
            AppendJsonUnits(out, bytes + at, run - at);
            at = run;
        }
        break;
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
        for (const ReportItem& item : list.Items()) {
            out += first ? "[" : ",[";
            first = false;
            bool firstCell = true;
            item.ForEachCell([&](CellView cell) {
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

std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind) {
    if (kind < 0 || size_t(kind) >= kPageTable.size())
        return nullptr;
    const PageRow& row = kPageTable[size_t(kind)];
    auto sheet = std::make_unique<TabSheet>(QString::fromUtf8(row.caption));
    if (!row.build(sheet.get()))
        return nullptr;
    row.fill(&view, *sheet);
    return sheet;
}

QString ImagePageAsText(QStringView path, const ImageView& view, int kind) {
    const std::unique_ptr<TabSheet> sheet = BuildFilledPage(view, kind);
    if (sheet == nullptr)
        return {};
    std::string text;
    AppendFileLineText(text, path);
    AppendPageText(text, *sheet);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
