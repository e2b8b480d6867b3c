/*
 * Assembles a PE image in memory from an ImageBuilder's fields, in PE32 or PE32+ form. Build has
 * BuildTables fill a separate buffer with the import and export tables, since the headers need the
 * section count and the table RVAs. It then works out the header layout, writes the headers
 * through a Writer, with PutRichHeader run once the DOS fields are in place, and ends with the
 * section headers and padded raw data. The steps pass offsets, not pointers, because a write may
 * grow and move the buffer. Several header fields are copied as given, so an image may contradict
 * itself.
 */
#include "ImageBuilder.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kCodeRva = 0x1000;
// BuildTables turns buffer offsets into RVAs with this base, so the buffer has to become a section
// at exactly this address.
constexpr uint32_t kTablesRva = 0x2000;

// Rounds up to a multiple: 0x201 with alignment 0x200 gives 0x400, while 0 stays 0. The alignment
// must not be zero.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct Writer {
    std::vector<uint8_t>& bytes;

    // Never shrinks. The bytes it adds are zero, and the table terminators and unset header fields
    // rely on that.
    void Grow(size_t size) {
        if (bytes.size() < size)
            bytes.resize(size);
    }
    // Copies the value in the host's byte order, which matches the PE format on a little-endian
    // host.
    template <class T> void Put(size_t offset, T value) {
        Grow(offset + sizeof(T));
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
    }
    void PutBytes(size_t offset, const void* data, size_t size) {
        Grow(offset + size);
        if (size != 0)
            std::memcpy(bytes.data() + offset, data, size);
    }
    // Appends a NUL-terminated string and returns its offset.
    size_t AppendString(const std::string& text) {
        const size_t at = bytes.size();
        PutBytes(at, text.c_str(), text.size() + 1);
        return at;
    }
    // Sets zeroed room aside at the end to be filled in later. A size of 0 adds nothing and
    // returns the current end, so whatever is appended next starts at the same offset.
    size_t Reserve(size_t size) {
        const size_t at = bytes.size();
        Grow(at + size);
        return at;
    }
};

// Lays out the import and export tables in the table section; returns their RVAs.
void BuildTables(const ImageBuilder& b, std::vector<uint8_t>& table, uint32_t& importRva, uint32_t& exportRva) {
    Writer w{table};
    auto rva = [](size_t offset) { return uint32_t(kTablesRva + offset); };

    if (!b.imports.empty()) {
        // One descriptor more than there are DLLs; the last 20 bytes stay zero and end the list.
        const size_t descriptors = w.Reserve((b.imports.size() + 1) * 20);
        importRva = rva(descriptors);
        for (size_t d = 0; d < b.imports.size(); ++d) {
            const ImportDll& dll = b.imports[d];
            // PE32+ thunks are 8 bytes, with the ordinal flag in bit 63.
            const size_t thunkSize = b.pe32Plus ? 8 : 4;
            const uint64_t ordinalFlag = b.pe32Plus ? 0x8000000000000000u : 0x80000000u;
            // The extra entry stays zero and terminates the thunk table.
            const size_t tableSize = (dll.thunks.size() + 1) * thunkSize;
            const size_t lookup = dll.withLookupTable ? w.Reserve(tableSize) : 0;
            const size_t address = w.Reserve(tableSize);
            for (size_t i = 0; i < dll.thunks.size(); ++i) {
                const ImportThunk& thunk = dll.thunks[i];
                // An import without a name goes by ordinal: in PE32, ordinal 5 becomes 0x80000005.
                // A name, when there is one, replaces this entry altogether.
                uint64_t entry = thunk.ordinal | ordinalFlag;
                if (!thunk.name.empty()) {
                    // The hint and the name must be adjacent, so nothing may be appended between
                    // these two steps.
                    const size_t byName = w.Reserve(2);
                    w.Put<uint16_t>(byName, thunk.hint);
                    w.AppendString(thunk.name);
                    entry = rva(byName);
                }
                for (const size_t table : {lookup, address}) {
                    // Without a lookup table, lookup is 0, the offset of the descriptors
                    // themselves, and writing there would overwrite them. The address table never
                    // has offset 0, as the descriptors come before it.
                    if (table == lookup && !dll.withLookupTable)
                        continue;
                    if (b.pe32Plus)
                        w.Put<uint64_t>(table + i * thunkSize, entry);
                    else
                        w.Put<uint32_t>(table + i * thunkSize, uint32_t(entry));
                }
            }
            const size_t name = w.AppendString(dll.name);
            const size_t at = descriptors + d * 20;
            w.Put<uint32_t>(at + 0, dll.withLookupTable ? rva(lookup) : 0);
            w.Put<uint32_t>(at + 4, dll.timeDateStamp);
            w.Put<uint32_t>(at + 8, dll.forwarderChain);
            w.Put<uint32_t>(at + 12, rva(name));
            w.Put<uint32_t>(at + 16, rva(address));
        }
    }

    if (b.withExports) {
        const Exports& e = b.exports;
        const size_t directory = w.Reserve(40);
        exportRva = rva(directory);
        const size_t functions = w.Reserve(e.functions.size() * 4);
        for (size_t i = 0; i < e.functions.size(); ++i)
            w.Put<uint32_t>(functions + i * 4, e.functions[i]);
        const size_t names = w.Reserve(e.names.size() * 4);
        // Names and ordinals are parallel arrays: entry i of one belongs to entry i of the other.
        // Both are reserved before any string is appended, so each stays contiguous.
        const size_t ordinals = w.Reserve(e.names.size() * 2);
        for (size_t i = 0; i < e.names.size(); ++i) {
            // The index into the functions is stored as given, without the base added. Names keep
            // the caller's order, so a reader that searches them by bisection needs them passed in
            // sorted.
            w.Put<uint16_t>(ordinals + i * 2, e.names[i].ordinalIndex);
            w.Put<uint32_t>(names + i * 4, rva(w.AppendString(e.names[i].name)));
        }
        const size_t dllName = w.AppendString(e.dllName);
        w.Put<uint32_t>(directory + 0, e.characteristics);
        w.Put<uint32_t>(directory + 4, e.timeDateStamp);
        w.Put<uint16_t>(directory + 8, e.majorVersion);
        w.Put<uint16_t>(directory + 10, e.minorVersion);
        w.Put<uint32_t>(directory + 12, rva(dllName));
        w.Put<uint32_t>(directory + 16, e.base);
        w.Put<uint32_t>(directory + 20, uint32_t(e.functions.size()));
        w.Put<uint32_t>(directory + 24, uint32_t(e.names.size()));
        w.Put<uint32_t>(directory + 28, rva(functions));
        w.Put<uint32_t>(directory + 32, rva(names));
        w.Put<uint32_t>(directory + 36, rva(ordinals));
    }
    // With neither imports nor exports the section still gets 16 bytes, so it has a nonzero size
    // and a place in the file.
    if (table.empty())
        table.resize(16);
}

} // namespace

namespace {

constexpr uint32_t kRichOffset = 0x80;

// The size of a Rich header of n tools: DanS and three padding dwords, the tools,
// "Rich" and the key.
uint32_t RichSize(size_t tools) {
    // One tool gives 16 + 8 + 8 = 32 bytes, so the header ends at 0xA0.
    return uint32_t(16 + 8 * tools + 8);
}

// Writes the Rich header at 0x80, after the DOS header the bytes already hold.
void PutRichHeader(Writer& w, const std::vector<RichTool>& tools) {
    // The checksum: DanS's offset, each DOS byte before it rotated by its offset
    // (e_lfanew left out), then each tool's id rotated by its count.
    uint32_t key = kRichOffset;
    // Reads the DOS header back from the buffer, so its fields must be final by now. With the
    // bytes 0x4D and 0x5A at the start, the key goes from 0x80 to 0xCD and then, adding 0x5A
    // rotated by one, to 0x181.
    for (uint32_t at = 0; at < kRichOffset; ++at) {
        if (at < 0x3C || at >= 0x40)
            key += std::rotl(uint32_t(w.bytes[at]), int(at % 32));
    }
    for (const RichTool& tool : tools)
        key += std::rotl(uint32_t(tool.productId) << 16 | tool.build, int(tool.count % 32));
    uint32_t at = kRichOffset;
    w.Put<uint32_t>(at, 0x536E6144 ^ key); // "DanS"
    // The padding is zero, and zero XORed with the key is the key itself.
    for (int i = 1; i < 4; ++i)
        w.Put<uint32_t>(at + 4 * i, key);
    at += 16;
    for (const RichTool& tool : tools) {
        w.Put<uint32_t>(at, (uint32_t(tool.productId) << 16 | tool.build) ^ key);
        w.Put<uint32_t>(at + 4, tool.count ^ key);
        at += 8;
    }
    // The marker and the key are stored unmasked, so a reader can find the end of the header and
    // decode backwards from it.
    w.Put<uint32_t>(at, 0x68636952); // "Rich"
    w.Put<uint32_t>(at + 4, key);
}

} // namespace

BuiltImage ImageBuilder::Build() const {
    BuiltImage image;
    // The NT headers lie after the Rich header when there is one.
    const uint32_t lfanew =
        rich.empty() ? this->lfanew : std::max(this->lfanew, AlignUp(kRichOffset + RichSize(rich.size()), 8));
    // This order is also the order of the section headers and of the raw data; nothing is sorted
    // by address.
    std::vector<BuilderSection> sections;
    if (withCodeSection)
        sections.push_back({".text", kCodeRva, 0x10, std::vector<uint8_t>(0x10, 0xC3), 0x60000020});
    std::vector<uint8_t> table;
    if (withTableSection) {
        BuildTables(*this, table, image.importRva, image.exportRva);
        sections.push_back({".rdata", kTablesRva, uint32_t(table.size()), table, 0x40000040});
    }
    sections.insert(sections.end(), extraSections.begin(), extraSections.end());

    // Caps the room laid out, not the field: a count of 0xFFFFFFFF is still written as such, with
    // space for 16 entries.
    const uint32_t directories = std::min<uint32_t>(numberOfRvaAndSizes, 16);
    // The optional header's fixed part: 96 bytes in PE32, 112 in PE32+.
    const uint32_t fixedOptional = pe32Plus ? 112 : 96;
    image.ntOffset = lfanew;
    image.optionalOffset = lfanew + 24;
    // The position follows from pe32Plus and the directory count, not from sizeOfOptionalHeader,
    // which is written as given. With 16 entries the two agree at 224 for PE32 and 240 for PE32+.
    image.sectionTableOffset = lfanew + 24 + fixedOptional + 8 * directories;
    const uint32_t headersEnd = image.sectionTableOffset + 40 * uint32_t(sections.size());
    // With lfanew 0x80 and 16 PE32 entries the table starts at 0x178; three sections end at 0x1F0
    // and fit in 0x200, a fourth pushes this to 0x400.
    const uint32_t sizeOfHeaders = AlignUp(headersEnd, kFileAlignment);

    Writer w{image.bytes};
    w.Grow(sizeOfHeaders);
    w.Put<uint16_t>(0, 0x5A4D);
    w.Put<uint16_t>(2, 0x0090);
    w.Put<uint16_t>(4, 0x0003);
    w.Put<uint16_t>(8, 0x0004);
    w.Put<uint16_t>(12, 0xFFFF);
    w.Put<uint16_t>(16, 0x00B8);
    w.Put<uint16_t>(24, 0x0040);
    w.Put<uint32_t>(60, lfanew);
    // Has to follow the DOS fields above, which enter the key; e_lfanew alone is left out of it.
    if (!rich.empty()) {
        PutRichHeader(w, rich);
        image.richOffset = kRichOffset;
    }

    w.Put<uint32_t>(lfanew, 0x00004550);
    const uint32_t file = lfanew + 4;
    w.Put<uint16_t>(file + 0, machine);
    w.Put<uint16_t>(file + 2, uint16_t(sections.size()));
    w.Put<uint32_t>(file + 4, timeDateStamp);
    w.Put<uint16_t>(file + 16, sizeOfOptionalHeader);
    w.Put<uint16_t>(file + 18, characteristics);

    uint32_t imageEnd = 0x1000;
    // An empty section counts as one byte and so takes a whole page; 0x10 bytes at 0x1000 end the
    // image at 0x2000.
    for (const BuilderSection& s : sections)
        imageEnd = std::max(imageEnd, AlignUp(s.virtualAddress + std::max<uint32_t>(s.virtualSize, 1), 0x1000));
    const uint32_t opt = image.optionalOffset;
    // The magic is stored as given; pe32Plus alone decides the field widths and offsets below.
    w.Put<uint16_t>(opt + 0, magic);
    w.Put<uint8_t>(opt + 2, 2);
    w.Put<uint8_t>(opt + 3, 0x26);
    w.Put<uint32_t>(opt + 16, withCodeSection ? kCodeRva : 0);
    w.Put<uint32_t>(opt + 20, kCodeRva);
    if (pe32Plus) {
        // No BaseOfData; ImageBase and the stack and heap sizes are 64 bits wide.
        w.Put<uint64_t>(opt + 24, imageBase64);
    } else {
        w.Put<uint32_t>(opt + 24, kTablesRva);
        w.Put<uint32_t>(opt + 28, imageBase);
    }
    w.Put<uint32_t>(opt + 32, 0x1000);
    w.Put<uint32_t>(opt + 36, kFileAlignment);
    w.Put<uint16_t>(opt + 40, 4);
    w.Put<uint16_t>(opt + 48, 4);
    w.Put<uint32_t>(opt + 56, imageEnd);
    w.Put<uint32_t>(opt + 60, sizeOfHeaders);
    w.Put<uint16_t>(opt + 68, 3);
    if (pe32Plus) {
        w.Put<uint64_t>(opt + 72, 0x00200000);
        w.Put<uint64_t>(opt + 80, 0x00001000);
        w.Put<uint64_t>(opt + 88, 0x00100000);
        w.Put<uint64_t>(opt + 96, 0x00001000);
        w.Put<uint32_t>(opt + 108, numberOfRvaAndSizes);
    } else {
        w.Put<uint32_t>(opt + 72, 0x00200000);
        w.Put<uint32_t>(opt + 76, 0x00001000);
        w.Put<uint32_t>(opt + 80, 0x00100000);
        w.Put<uint32_t>(opt + 84, 0x00001000);
        w.Put<uint32_t>(opt + 92, numberOfRvaAndSizes);
    }
    const uint32_t dir = opt + fixedOptional;
    // The entry is skipped when the directory count leaves no room for it, as the bytes there
    // already belong to the section table.
    if (directories > 0 && image.exportRva != 0) {
        w.Put<uint32_t>(dir + 0, image.exportRva);
        w.Put<uint32_t>(dir + 4, 40);
    }
    if (directories > 1 && image.importRva != 0) {
        w.Put<uint32_t>(dir + 8, image.importRva);
        w.Put<uint32_t>(dir + 12, uint32_t((imports.size() + 1) * 20));
    }

    uint32_t raw = sizeOfHeaders;
    for (size_t i = 0; i < sections.size(); ++i) {
        const BuilderSection& s = sections[i];
        const uint32_t at = image.sectionTableOffset + 40 * uint32_t(i);
        // A name of eight or more bytes fills the field and has no terminator.
        w.PutBytes(at, s.name.data(), std::min<size_t>(s.name.size(), 8));
        w.Put<uint32_t>(at + 8, s.virtualSize);
        w.Put<uint32_t>(at + 12, s.virtualAddress);
        const uint32_t rawSize = AlignUp(uint32_t(s.data.size()), kFileAlignment);
        w.Put<uint32_t>(at + 16, rawSize);
        // A section without data gets file pointer 0 and takes no space in the file.
        w.Put<uint32_t>(at + 20, rawSize ? raw : 0);
        w.Put<uint32_t>(at + 36, s.characteristics);
        // Only the first match is recorded. The built table section precedes the extra ones, so an
        // extra section at the same address cannot replace it.
        if (s.virtualAddress == kTablesRva && withTableSection && image.tablesFileOffset == 0) {
            image.tablesRva = kTablesRva;
            image.tablesFileOffset = raw;
        }
        w.PutBytes(raw, s.data.data(), s.data.size());
        raw += rawSize;
        // Pads the file to the aligned size, so that the last section also has all the raw bytes
        // its header declares.
        w.Grow(raw);
    }
    return image;
}
