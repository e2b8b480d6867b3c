#include "RowText.h"

namespace {

// Control characters: C0, DEL and C1. All of them fit the two digits of \xNN.
constexpr bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

}  // namespace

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

void AppendEscapedCell(std::string& out, QStringView cell) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const qsizetype size = cell.size();
    const QChar* units = cell.data();
    qsizetype i = 0;
    while (i < size) {
        // Most cells are plain ASCII from end to end: copy such a run in one step.
        qsizetype run = i;
        while (run < size && units[run].unicode() < 0x7F && units[run].unicode() >= 0x20 &&
               units[run].unicode() != u'\\')
            ++run;
        if (run > i) {
            const size_t at = out.size();
            out.resize(at + size_t(run - i));
            char* to = out.data() + at;
            for (qsizetype k = i; k < run; ++k)
                *to++ = char(units[k].unicode());
            i = run;
            if (i == size)
                break;
        }
        const char16_t unit = units[i].unicode();
        if (unit == u'\t') {
            out += "\\t";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit == u'\\') {
            out += "\\\\";
        } else if (IsControl(unit)) {
            out += "\\x";
            out.push_back(kHex[unit >> 4]);
            out.push_back(kHex[unit & 0xF]);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && units[i + 1].isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, units[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(out, U'\uFFFD');
        } else {
            AppendUtf8(out, unit);
        }
        ++i;
    }
}

void AppendRowText(std::string& out, const ReportItem& item) {
    bool first = true;
    item.ForEachCell([&](QStringView cell) {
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
