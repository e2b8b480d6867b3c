// Qt Test's comparisons of the core's UTF-8 texts: with each other, shown in full
// when they fail, and with QStrings (the text as the window would show it).
#pragma once

#include <QString>
#include <QtTest>

#include <string>
#include <string_view>

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Found by argument-dependent lookup from QCOMPARE: QString lives in the global namespace.
inline bool operator==(const std::string& text, const QString& shown) {
    return FromUtf8(text) == shown;
}
inline bool operator==(std::string_view text, const QString& shown) {
    return FromUtf8(text) == shown;
}

namespace QTest {
template <> inline char* toString(const std::string& text) {
    return toString(FromUtf8(text));
}
template <> inline char* toString(const std::string_view& text) {
    return toString(FromUtf8(text));
}
} // namespace QTest
