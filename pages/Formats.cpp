#include "Formats.h"

#include "Text.h"

namespace {

// At least minDigits uppercase hexadecimal digits after "0x"; a 32-bit value has at most 8.
QString Hex(uint32_t value, int minDigits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t digits[8];
    int count = 0;
    do {
        digits[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < minDigits)
        digits[count++] = u'0';
    QString text(2 + count, Qt::Uninitialized);
    QChar* out = text.data();
    *out++ = u'0';
    *out++ = u'x';
    while (count > 0)
        *out++ = digits[--count];
    return text;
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
