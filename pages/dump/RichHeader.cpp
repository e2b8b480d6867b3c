#include "RichHeader.h"

#include <bit>
#include <cstring>

#include "qorPE.h"

namespace {

constexpr uint32_t kRich = 0x68636952; // "Rich" as a little-endian dword
constexpr uint32_t kDanS = 0x536E6144; // "DanS"
// Where the corpora's Rich hash takes its data from: after a 64-byte DOS header and
// the usual 64-byte stub.
constexpr uint64_t kRichHashStart = 0x80;
constexpr uint64_t kLfanewOffset = 0x3C;

uint32_t DwordAt(const ImageView& view, uint64_t offset) {
    return ReadAt<uint32_t>(&view, offset).value_or(0);
}

} // namespace

std::optional<RichHeader> ReadRichHeader(const ImageView& view, PageWarnings& warnings) {
    const IMAGE_DOS_HEADER* dos = GetDosHeader(&view);
    if (dos == nullptr)
        return std::nullopt;
    // The header lies after the DOS header and ends, with its key, before the NT headers.
    const uint64_t end = std::min<uint64_t>(uint32_t(dos->e_lfanew), view.length);
    RichHeader rich;
    bool found = false;
    for (uint64_t at = sizeof(IMAGE_DOS_HEADER); at + 8 <= end; at += 4) {
        if (DwordAt(view, at) == kRich) {
            rich.richOffset = at;
            rich.key = DwordAt(view, at + 4);
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    // DanS and its three zero dwords, XORed, open the header.
    for (uint64_t at = rich.richOffset; at >= sizeof(IMAGE_DOS_HEADER) + 16;) {
        at -= 4;
        if ((DwordAt(view, at) ^ rich.key) == kDanS) {
            rich.dansOffset = at;
            break;
        }
    }
    if (!rich.dansOffset) {
        char line[96];
        std::snprintf(line, sizeof(line), "the Rich header at 0x%08llX has no DanS before it",
                      static_cast<unsigned long long>(rich.richOffset));
        warnings.emplace_back(line);
        return rich;
    }
    const uint64_t dans = *rich.dansOffset;
    for (uint64_t at = dans + 16; at + 8 <= rich.richOffset; at += 8) {
        const uint32_t id = DwordAt(view, at) ^ rich.key;
        rich.entries.push_back({uint16_t(id >> 16), uint16_t(id & 0xFFFF), DwordAt(view, at + 4) ^ rich.key});
    }
    // The checksum starts from DanS's offset, adds each DOS byte before it rotated by
    // its offset, then each tool's id rotated by its count.
    uint32_t checksum = uint32_t(dans);
    for (uint64_t at = 0; at < dans; ++at) {
        if (at >= kLfanewOffset && at < kLfanewOffset + 4)
            continue;
        checksum += std::rotl(uint32_t(view.base[at]), int(at % 32));
    }
    for (const RichEntry& entry : rich.entries)
        checksum += std::rotl(uint32_t(entry.productId) << 16 | entry.build, int(entry.count % 32));
    rich.checksum = checksum;
    if (dans + 16 > rich.richOffset || DwordAt(view, dans + 4) != rich.key || DwordAt(view, dans + 8) != rich.key ||
        DwordAt(view, dans + 12) != rich.key || (rich.richOffset - dans - 16) % 8 != 0) {
        char line[96];
        std::snprintf(line, sizeof(line), "the Rich header at 0x%08llX is malformed after its DanS",
                      static_cast<unsigned long long>(dans));
        warnings.emplace_back(line);
    }
    return rich;
}

std::optional<std::string> RichHashData(const ImageView& view) {
    const std::optional<uint64_t> nt = OffsetOf(&view, GetNtHeaders(&view));
    if (!nt)
        return std::nullopt;
    // "Rich" is searched for from 0x80 up to the optional header, wholly before it.
    const uint64_t end = std::min(*nt + 4 + sizeof(IMAGE_FILE_HEADER), view.length);
    if (end < kRichHashStart + 4)
        return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(view.base), size_t(end));
    const size_t rich = bytes.find("Rich", kRichHashStart);
    if (rich == std::string_view::npos)
        return std::nullopt;
    // The dwords from 0x80 to 8 bytes past "Rich", as far as the file holds them;
    // the key is the dword after the first aligned "Rich".
    const uint64_t dataEnd = std::min<uint64_t>(rich + 8, view.length);
    const size_t dwords = size_t((dataEnd - kRichHashStart) / 4);
    std::optional<uint32_t> key;
    for (size_t i = 0; i + 1 < dwords; ++i) {
        if (DwordAt(view, kRichHashStart + 4 * i) == kRich) {
            key = DwordAt(view, kRichHashStart + 4 * (i + 1));
            break;
        }
    }
    if (!key || dwords < 4)
        return std::nullopt;
    const uint32_t first = DwordAt(view, kRichHashStart);
    const uint32_t second = DwordAt(view, kRichHashStart + 4);
    if ((first ^ second) != kDanS || DwordAt(view, kRichHashStart + 8) != second ||
        DwordAt(view, kRichHashStart + 12) != second)
        return std::nullopt;
    std::string data(bytes.substr(kRichHashStart, rich - kRichHashStart));
    uint8_t keyBytes[4];
    std::memcpy(keyBytes, &*key, 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(uint8_t(data[i]) ^ keyBytes[i % 4]);
    return data;
}
