#include "Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// A converter from code page 936, open for as long as it lives; an invalid handle
// when the system has no such conversion.
class Converter {
public:
    explicit Converter(const char* to) : handle_(iconv_open(to, "CP936")) {}
    ~Converter() {
        if (handle_ != iconv_t(-1))
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t Handle() const { return handle_; }

private:
    iconv_t handle_;
};

// One converter for the life of the thread: opening one costs more than most names.
class Gbk {
public:
    QString Decode(std::string_view bytes) {
        const iconv_t handle = converter_.Handle();
        if (handle == iconv_t(-1))
            return ReplaceAll(bytes);
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        // Every input byte gives at most one UTF-16 unit, and the replacement character is
        // one unit: the text is decoded straight into its string, with no copy on the way.
        QString text(qsizetype(bytes.size()) + 1, Qt::Uninitialized);
        char16_t* const out = reinterpret_cast<char16_t*>(text.data());
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char* outAt = reinterpret_cast<char*>(out);
        size_t outLeft = size_t(text.size()) * sizeof(char16_t);
        while (inLeft > 0) {
            if (iconv(handle, &in, &inLeft, &outAt, &outLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // An invalid or cut-off sequence: one replacement character for its first byte.
            const char16_t replacement = u'\uFFFD';
            std::memcpy(outAt, &replacement, sizeof replacement);
            outAt += sizeof replacement;
            outLeft -= sizeof replacement;
            ++in;
            --inLeft;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
        text.truncate(qsizetype(reinterpret_cast<char16_t*>(outAt) - out));
        // Two-byte characters leave room unused; a text that shrank much gives it back.
        if (text.capacity() > text.size() + text.size() / 4 + 16)
            text.squeeze();
        return text;
    }

private:
    static QString ReplaceAll(std::string_view bytes) {
        QString text;
        for (const char byte : bytes)
            text.append(static_cast<unsigned char>(byte) < 0x80 ? QChar(byte) : QChar(u'\uFFFD'));
        return text;
    }

    Converter converter_{"UTF-16LE"};
};

// The same code page decoded to UTF-8, for long texts: measured first, then written
// into a buffer of exactly its size, so that nothing larger than the text is held.
class GbkToUtf8 {
public:
    QByteArray Decode(std::string_view bytes) {
        qsizetype size = 0;
        Pieces(bytes, [&](const char*, size_t length) { size += qsizetype(length); });
        QByteArray text(size, Qt::Uninitialized);
        char* out = text.data();
        Pieces(bytes, [&](const char* piece, size_t length) { out = std::copy(piece, piece + length, out); });
        return text;
    }

private:
    // Calls put(bytes, length) with the decoded text piece by piece. An invalid or
    // cut-off sequence gives one replacement character for its first byte.
    template <class Put>
    void Pieces(std::string_view bytes, Put put) {
        const iconv_t handle = converter_.Handle();
        static constexpr char kReplacement[] = "\xEF\xBF\xBD";
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        if (handle == iconv_t(-1)) {
            for (const char byte : bytes)
                (byte & 0x80) == 0 ? put(&byte, 1) : put(kReplacement, 3);
            return;
        }
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char scratch[4096];
        while (inLeft > 0) {
            char* outAt = scratch;
            size_t outLeft = sizeof scratch;
            const size_t result = iconv(handle, &in, &inLeft, &outAt, &outLeft);
            put(scratch, size_t(outAt - scratch));
            if (result != size_t(-1))
                break;
            if (errno == E2BIG)
                continue;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            put(kReplacement, 3);
            ++in;
            --inLeft;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
    }

    Converter converter_{"UTF-8"};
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
    thread_local Gbk gbk;
    return gbk.Decode(bytes);
}

QByteArray DecodeAnsiToUtf8(std::string_view bytes) {
    if (IsAscii(bytes))
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    thread_local GbkToUtf8 gbk;
    return gbk.Decode(bytes);
}
