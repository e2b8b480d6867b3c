#include "Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// A converter from code page 936 to one encoding, open for as long as it lives:
// opening one costs more than most names, so each thread keeps one of each.
class Converter {
public:
    // to: the encoding's iconv name; replacement: U+FFFD in it; asciiBytes: the bytes an
    // ASCII character takes in it (its first byte is the character, the others zero).
    Converter(const char* to, std::string_view replacement, size_t asciiBytes)
        : handle_(iconv_open(to, "CP936")), replacement_(replacement), asciiBytes_(asciiBytes) {}
    ~Converter() {
        if (handle_ != iconv_t(-1))
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Calls put(bytes, length) with the decoded text piece by piece. An invalid or
    // cut-off sequence gives one replacement character for its first byte; without
    // the conversion every byte from 0x80 up is one.
    template <class Put>
    void Pieces(std::string_view bytes, Put put) {
        if (handle_ == iconv_t(-1)) {
            for (const char byte : bytes) {
                const char ascii[2] = {byte, 0};
                (byte & 0x80) == 0 ? put(ascii, asciiBytes_) : put(replacement_.data(), replacement_.size());
            }
            return;
        }
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char scratch[4096];
        while (inLeft > 0) {
            char* outAt = scratch;
            size_t outLeft = sizeof scratch;
            const size_t result = iconv(handle_, &in, &inLeft, &outAt, &outLeft);
            put(scratch, size_t(outAt - scratch));
            if (result != size_t(-1))
                break;
            if (errno == E2BIG)
                continue;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            put(replacement_.data(), replacement_.size());
            ++in;
            --inLeft;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
    }

private:
    iconv_t handle_;
    std::string_view replacement_;
    size_t asciiBytes_;
};

}  // namespace

int CompareText(QStringView first, QStringView second) {
    const qsizetype common = std::min(first.size(), second.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = int(FoldUnit(first[i].unicode())) - int(FoldUnit(second[i].unicode()));
        if (difference != 0)
            return difference;
    }
    return int(first.size() > second.size()) - int(first.size() < second.size());
}

QString FoldForCompare(const QString& text) {
    const auto needsFolding = [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; };
    if (std::none_of(text.begin(), text.end(), needsFolding))
        return text;  // shares the original's data
    QString folded = text;
    for (QChar& c : folded)
        c = QChar(FoldUnit(c.unicode()));
    return folded;
}

int CompareFolded(QStringView first, QStringView second) {
    const qsizetype common = std::min(first.size(), second.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = int(first[i].unicode()) - int(second[i].unicode());
        if (difference != 0)
            return difference;
    }
    return int(first.size() > second.size()) - int(first.size() < second.size());
}

bool IsAscii(std::string_view bytes) {
    // Eight bytes at a time, the last eight overlapping those before them: any
    // byte's high bit shows in the or of the words.
    const size_t size = bytes.size();
    uint64_t any = 0;
    if (size < 8) {
        for (const char byte : bytes)
            any |= uint8_t(byte);
    } else {
        uint64_t word;
        for (size_t at = 0; at + 8 <= size; at += 8) {
            std::memcpy(&word, bytes.data() + at, 8);
            any |= word;
        }
        std::memcpy(&word, bytes.data() + size - 8, 8);
        any |= word;
    }
    return (any & 0x8080808080808080) == 0;
}

QString DecodeAnsi(std::string_view bytes) {
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    thread_local Converter gbk("UTF-16LE", std::string_view("\xFD\xFF", 2), 2);
    // Every input byte gives at most one UTF-16 unit, and the replacement character is
    // one unit: the text is decoded into a string of that many units, then cut.
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    char* const start = reinterpret_cast<char*>(text.data());
    char* out = start;
    gbk.Pieces(bytes, [&](const char* piece, size_t length) { out = std::copy(piece, piece + length, out); });
    text.truncate(qsizetype(out - start) / 2);
    // Two-byte characters leave room unused; a text that shrank much gives it back.
    if (text.capacity() > text.size() + text.size() / 4 + 16)
        text.squeeze();
    return text;
}

QByteArray DecodeAnsiToUtf8(std::string_view bytes) {
    if (IsAscii(bytes))
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    thread_local Converter gbk("UTF-8", "\xEF\xBF\xBD", 1);
    // Measured first, then written into a buffer of exactly its size, so that nothing
    // larger than the text is held.
    qsizetype size = 0;
    gbk.Pieces(bytes, [&](const char*, size_t length) { size += qsizetype(length); });
    QByteArray text(size, Qt::Uninitialized);
    char* out = text.data();
    gbk.Pieces(bytes, [&](const char* piece, size_t length) { out = std::copy(piece, piece + length, out); });
    return text;
}
