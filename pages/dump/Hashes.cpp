#include "Hashes.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <dlfcn.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using ByteCounts = std::array<uint64_t, 256>;

std::string HexOf(const uint8_t* digest, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * size, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return text;
}

const uint8_t* BytesOf(std::string_view bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

void Count(ByteCounts& counts, std::string_view bytes) {
    // Four tables, so that a run of one value does not wait on its own count.
    std::array<ByteCounts, 4> partial{};
    const uint8_t* at = BytesOf(bytes);
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        ++partial[0][at[i]];
        ++partial[1][at[i + 1]];
        ++partial[2][at[i + 2]];
        ++partial[3][at[i + 3]];
    }
    for (; i < bytes.size(); ++i)
        ++partial[0][at[i]];
    for (size_t value = 0; value < 256; ++value)
        counts[value] += partial[0][value] + partial[1][value] + partial[2][value] + partial[3][value];
}

// log2 from the maths library, loaded the first time an entropy is asked for.
// Linked as one of the program's libraries, it cost every run, however small, the
// loading of one more library: about 0.08 ms, a seventh of an empty process's life.
// It comes in the C library's own package, so it is never missing where the
// program runs; if it were, the run ends with the loader's word for it.
double Log2(double x) {
    using Function = double (*)(double);
    static const Function log2Of = [] {
        void* library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        void* symbol = library != nullptr ? dlsym(library, "log2") : nullptr;
        if (symbol == nullptr) {
            std::fprintf(stderr, "%s: cannot load log2 for an entropy: %s\n", program_invocation_short_name, dlerror());
            std::exit(2);
        }
        return reinterpret_cast<Function>(symbol);
    }();
    return log2Of(x);
}

std::string EntropyOf(const ByteCounts& counts, uint64_t total) {
    double entropy = 0;
    for (const uint64_t count : counts) {
        if (count == 0)
            continue;
        const double p = double(count) / double(total);
        entropy -= p * Log2(p);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.6f", entropy);
    return text;
}

} // namespace

FileDigests DigestsOf(std::string_view bytes) {
    md5_ctx md5;
    sha1_ctx sha1;
    sha256_ctx sha256;
    md5_init(&md5);
    sha1_init(&sha1);
    sha256_init(&sha256);
    ByteCounts counts{};
    // The three digests and the counts take each part of the file while it is in
    // the cache, instead of reading the whole file four times.
    constexpr size_t kPart = size_t(64) << 10;
    for (size_t at = 0; at < bytes.size(); at += kPart) {
        const std::string_view part = bytes.substr(at, kPart);
        md5_update(&md5, part.size(), BytesOf(part));
        sha1_update(&sha1, part.size(), BytesOf(part));
        sha256_update(&sha256, part.size(), BytesOf(part));
        Count(counts, part);
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    FileDigests digests;
    md5_digest(&md5, MD5_DIGEST_SIZE, digest);
    digests.md5 = HexOf(digest, MD5_DIGEST_SIZE);
    sha1_digest(&sha1, SHA1_DIGEST_SIZE, digest);
    digests.sha1 = HexOf(digest, SHA1_DIGEST_SIZE);
    sha256_digest(&sha256, SHA256_DIGEST_SIZE, digest);
    digests.sha256 = HexOf(digest, SHA256_DIGEST_SIZE);
    digests.entropy = EntropyOf(counts, bytes.size());
    return digests;
}

std::string Md5Hex(std::string_view bytes) {
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, bytes.size(), BytesOf(bytes));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, MD5_DIGEST_SIZE, digest);
    return HexOf(digest, MD5_DIGEST_SIZE);
}

std::string EntropyText(std::string_view bytes) {
    ByteCounts counts{};
    Count(counts, bytes);
    return EntropyOf(counts, bytes.size());
}
