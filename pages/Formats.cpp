#include "Formats.h"

#include "Text.h"

namespace {

// "0x", then the value's hexadecimal digits, uppercase, at least minDigits of them.
QString Hex(uint32_t value, int minDigits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t text[10];
    int digits = 8;
    while (digits > minDigits && (value >> (4 * (digits - 1))) == 0)
        --digits;
    text[0] = u'0';
    text[1] = u'x';
    for (int i = 0; i < digits; ++i)
        text[2 + i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
    return QString(reinterpret_cast<const QChar*>(text), 2 + digits);
}

}  // namespace

QString Hex8(uint32_t value) {
    return Hex(value, 8);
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
