#include "Formats.h"

#include "RowText.h"
#include "Text.h"

NameCell::NameCell(std::string_view bytes) {
    if (IsPlainText(bytes)) {
        ascii_ = bytes;
        form_ = Form::PlainAscii;
    } else if (IsAscii(bytes)) {
        ascii_ = bytes;
    } else {
        decoded_ = DecodeAnsi(bytes);
        form_ = Form::Decoded;
    }
}

QString NameCell::toString() const {
    switch (form_) {
    case Form::Decoded: return decoded_;
    case Form::LongUtf8: return QString::fromUtf8(utf8_);
    default: return QString::fromLatin1(ascii_.data(), qsizetype(ascii_.size()));
    }
}

NameCell::operator CellText() const {
    switch (form_) {
    case Form::Decoded: return CellText(decoded_);
    case Form::LongUtf8: return CellText(utf8_);
    case Form::PlainAscii: return CellText::Plain(QLatin1StringView(ascii_.data(), qsizetype(ascii_.size())));
    default: return QLatin1StringView(ascii_.data(), qsizetype(ascii_.size()));
    }
}

NameCell NameText(std::string_view bytes) {
    return NameCell(bytes);
}

QString Hex8WithText(uint32_t value, const QString& text) {
    return Hex8(value).toString() + u'<' + text + u'>';
}
