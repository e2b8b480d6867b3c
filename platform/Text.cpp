#include "Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A converter from code page 936 to UTF-16, open for as long as it lives: opening
// one costs more than most names, so each thread keeps one.
class Gbk {
public:
    Gbk() : handle_(iconv_open("UTF-16LE", "CP936")) {}
    ~Gbk() {
        if (handle_ != iconv_t(-1))
            iconv_close(handle_);
    }
    Gbk(const Gbk&) = delete;
    Gbk& operator=(const Gbk&) = delete;

    // Decodes bytes into out, which has room for one unit per byte: no character of
    // code page 936 takes more units than bytes, and an invalid or cut-off sequence
    // gives one U+FFFD for its first byte. Returns the units written.
    size_t Decode(std::string_view bytes, char16_t* out) {
        char16_t* const start = out;
        if (handle_ == iconv_t(-1)) {
            // Without the conversion every byte from 0x80 up is a replacement character.
            for (const char byte : bytes)
                *out++ = (byte & 0x80) == 0 ? char16_t(byte) : u'\uFFFD';
            return size_t(out - start);
        }
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char* outAt = reinterpret_cast<char*>(out);
        size_t outLeft = 2 * bytes.size();
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(handle_, &in, &inLeft, &outAt, &outLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            const char16_t replacement = u'\uFFFD';
            std::memcpy(outAt, &replacement, 2);
            outAt += 2;
            outLeft -= 2;
            ++in;
            --inLeft;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return size_t(reinterpret_cast<char16_t*>(outAt) - start);
    }

private:
    iconv_t handle_;
};

} // namespace

int CompareText(QStringView first, QStringView second) {
    const qsizetype common = std::min(first.size(), second.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = int(FoldUnit(first[i].unicode())) - int(FoldUnit(second[i].unicode()));
        if (difference != 0)
            return difference;
    }
    return int(first.size() > second.size()) - int(first.size() < second.size());
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) == 0; });
}

void DecodeAnsi(std::string_view bytes, QString& text) {
    // No character of code page 936 takes more units than bytes.
    text.resize(qsizetype(bytes.size()));
    auto* out = reinterpret_cast<char16_t*>(text.data());
    if (IsAscii(bytes)) {
        std::copy(bytes.begin(), bytes.end(), out);
        return;
    }
    thread_local Gbk gbk;
    text.truncate(qsizetype(gbk.Decode(bytes, out)));
}

QString DecodeAnsi(std::string_view bytes) {
    QString text;
    DecodeAnsi(bytes, text);
    // Two-byte characters leave room unused; a text kept for many rows gives it back.
    text.squeeze();
    return text;
}
