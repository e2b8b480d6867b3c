#include "Formats.h"

#include "Text.h"

namespace {

// Writes "0x", then the value's hexadecimal digits, uppercase, at least minDigits of
// them, into text.
void SetHex(QString& text, uint32_t value, int minDigits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    int digits = 8;
    while (digits > minDigits && (value >> (4 * (digits - 1))) == 0)
        --digits;
    text.resize(2 + digits);
    QChar* out = text.data();
    out[0] = u'0';
    out[1] = u'x';
    for (int i = 0; i < digits; ++i)
        out[2 + i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
}

QString Hex(uint32_t value, int minDigits) {
    QString text;
    SetHex(text, value, minDigits);
    return text;
}

} // namespace

QString Hex8(uint32_t value) {
    return Hex(value, 8);
}

void SetHex8(QString& text, uint32_t value) {
    SetHex(text, value, 8);
}

QString Hex4(uint32_t value) {
    return Hex(value, 4);
}

QString Pointer8(uint32_t value) {
    return Hex(value, 8);
}

QString NameText(std::string_view bytes) {
    return DecodeAnsi(bytes);
}

QString Hex8WithText(uint32_t value, const QString& text) {
    return Hex8(value) + u'<' + text + u'>';
}
