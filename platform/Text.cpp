#include "Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "PathText.h"

namespace {

// A converter from code page 936 to UTF-8, open for as long as it lives: opening
// one costs more than most names, so each thread keeps one.
class Gbk {
public:
    // Every byte decodes to at most three bytes of UTF-8: a two-byte character of
    // code page 936 lies in the Basic Multilingual Plane (three bytes for two), and a
    // byte that starts no character becomes U+FFFD (three bytes for one).
    static constexpr size_t kGrowth = 3;

    Gbk() : handle_(iconv_open("UTF-8", "CP936")) {}
    ~Gbk() {
        if (handle_ != iconv_t(-1))
            iconv_close(handle_);
    }
    Gbk(const Gbk&) = delete;
    Gbk& operator=(const Gbk&) = delete;

    // Decodes bytes into out, which has room for kGrowth bytes per byte; an invalid
    // or cut-off sequence gives one U+FFFD for its first byte. Returns the bytes written.
    size_t Decode(std::string_view bytes, char* out) {
        char* const start = out;
        if (handle_ == iconv_t(-1)) {
            // Without the conversion every byte from 0x80 up is a replacement character.
            for (const char byte : bytes) {
                if ((byte & 0x80) == 0) {
                    *out++ = byte;
                } else {
                    std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
                    out += kReplacementCharacter.size();
                }
            }
            return size_t(out - start);
        }
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        size_t outLeft = kGrowth * bytes.size();
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(handle_, &in, &inLeft, &out, &outLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
            out += kReplacementCharacter.size();
            outLeft -= kReplacementCharacter.size();
            ++in;
            --inLeft;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        return size_t(out - start);
    }

private:
    iconv_t handle_;
};

} // namespace

int CompareText(std::string_view first, std::string_view second) {
    const size_t common = std::min(first.size(), second.size());
    for (size_t i = 0; i < common; ++i) {
        const int difference =
            int(static_cast<unsigned char>(FoldByte(first[i]))) - int(static_cast<unsigned char>(FoldByte(second[i])));
        if (difference != 0)
            return difference;
    }
    return int(first.size() > second.size()) - int(first.size() < second.size());
}

bool IsAscii(std::string_view bytes) {
    // Eight bytes at a time: every name of a page is asked this before it is decoded.
    uint64_t high = 0;
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof(word));
        high |= word;
    }
    for (; at < bytes.size(); ++at)
        high |= static_cast<unsigned char>(bytes[at]);
    return (high & 0x8080808080808080) == 0;
}

void DecodeAnsi(std::string_view bytes, std::string& text) {
    if (IsAscii(bytes)) {
        text.assign(bytes);
        return;
    }
    text.resize(Gbk::kGrowth * bytes.size());
    thread_local Gbk gbk;
    text.resize(gbk.Decode(bytes, text.data()));
}

std::string DecodeAnsi(std::string_view bytes) {
    std::string text;
    DecodeAnsi(bytes, text);
    // Two-byte characters leave room unused; a text kept for many rows gives it back.
    text.shrink_to_fit();
    return text;
}
