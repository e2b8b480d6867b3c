#include "Formats.h"

#include <algorithm>

#include "Text.h"

ValueText::ValueText(uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    digits = std::max(digits, minDigits);
    text_[0] = '0';
    text_[1] = 'x';
    for (int i = 0; i < digits; ++i)
        text_[1 + digits - i] = kDigits[(value >> (4 * i)) & 0xF];
    size_ = 2 + digits;
}

NameCell::NameCell(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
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

ValueText Hex8(uint32_t value) {
    return {value, 8};
}

ValueText Hex4(uint32_t value) {
    return {value, 4};
}

ValueText Pointer8(uint32_t value) {
    return {value, 8};
}

NameCell NameText(std::string_view bytes) {
    return NameCell(bytes);
}

QString Hex8WithText(uint32_t value, const QString& text) {
    return Hex8(value).toString() + u'<' + text + u'>';
}
