// The Rich header: the linker's record, between the DOS stub and the NT headers, of
// the tools that made the image's objects, XORed with a key that is also its
// checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DumpPage.h"
#include "ImageView.h"

struct RichEntry {
    uint16_t productId;
    uint16_t build;
    uint32_t count;
};

struct RichHeader {
    uint64_t richOffset = 0; // where "Rich" lies
    uint32_t key = 0;        // the dword after it
    // Where the XORed "DanS" lies; nothing when no dword before "Rich" decodes to it.
    std::optional<uint64_t> dansOffset;
    std::vector<RichEntry> entries; // between the DanS block and "Rich"
    // The checksum made from the DOS header's bytes before DanS (e_lfanew left out)
    // and the entries, which a linker stores as the key; valid with dansOffset.
    uint32_t checksum = 0;
};

// The image's Rich header, or nothing when no "Rich" and key lie, dword-aligned,
// between the DOS header and e_lfanew. A header without DanS is given without
// entries, and warned of.
std::optional<RichHeader> ReadRichHeader(const ImageView& view, PageWarnings& warnings);

// The data the corpora's Rich hash is the MD5 of: the bytes from 0x80 up to the
// first "Rich" before the optional header, XORed with the key, when the dwords at
// 0x80 decode to "DanS" and three zeros; else nothing.
std::optional<std::string> RichHashData(const ImageView& view);
