#include "Formats.h"

#include "Text.h"

NameCell::NameCell(std::string_view bytes) {
    if (IsAscii(bytes)) {
        ascii_ = bytes;
    } else {
        decoded_ = DecodeAnsi(bytes);
        isDecoded_ = true;
    }
}

QString NameCell::toString() const {
    return isDecoded_ ? decoded_ : QString::fromLatin1(ascii_.data(), qsizetype(ascii_.size()));
}

NameCell::operator CellText() const {
    if (isDecoded_)
        return CellText(decoded_);
    return QLatin1StringView(ascii_.data(), qsizetype(ascii_.size()));
}

NameCell NameText(std::string_view bytes) {
    return NameCell(bytes);
}

QString Hex8WithText(uint32_t value, const QString& text) {
    return Hex8(value).toString() + u'<' + text + u'>';
}
