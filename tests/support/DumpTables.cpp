#include "DumpTables.h"

#include <algorithm>

size_t SectionBytes::Append(const void* bytes, size_t size, size_t align) {
    data.resize((data.size() + align - 1) / align * align);
    const size_t at = data.size();
    data.resize(at + size);
    if (size != 0)
        std::memcpy(data.data() + at, bytes, size);
    return at;
}

void SetDirectory(BuiltImage& image, const ImageBuilder& builder, uint32_t index, uint32_t rva, uint32_t size) {
    const uint32_t at = image.optionalOffset + (builder.pe32Plus ? 112 : 96) + 8 * index;
    image.Poke<uint32_t>(at, rva);
    image.Poke<uint32_t>(at + 4, size);
}

BuiltImage WithTable(ImageBuilder builder, const char* name, uint32_t index, const SectionBytes& table, uint32_t size,
                     uint32_t tableRva) {
    builder.extraSections.push_back({name, table.rva, uint32_t(table.data.size()), table.data, 0x40000040});
    BuiltImage image = builder.Build();
    SetDirectory(image, builder, index, tableRva != 0 ? tableRva : table.rva, size);
    return image;
}

namespace {

uint64_t BaseOf(const ImageBuilder& builder) {
    return builder.pe32Plus ? builder.imageBase64 : builder.imageBase;
}

// A pointer-wide value of the builder's layout at offset.
void PutPointer(SectionBytes& s, const ImageBuilder& builder, size_t offset, uint64_t value) {
    if (builder.pe32Plus)
        s.Put<uint64_t>(offset, value);
    else
        s.Put<uint32_t>(offset, uint32_t(value));
}

} // namespace

SectionBytes TlsTable(const ImageBuilder& builder, const std::vector<uint64_t>& callbacks, bool terminated) {
    SectionBytes s;
    const uint64_t base = BaseOf(builder);
    const size_t width = builder.pe32Plus ? 8 : 4;
    // The template's raw data (8 bytes) and the index slot lie between the directory and the array.
    const size_t rawData = 0x30;
    const size_t index = 0x38;
    PutPointer(s, builder, 0, base + s.Rva(rawData));
    PutPointer(s, builder, width, base + s.Rva(rawData + 8));
    PutPointer(s, builder, 2 * width, base + s.Rva(index));
    PutPointer(s, builder, 3 * width, base + s.Rva(kTlsCallbacksAt));
    s.Put<uint32_t>(4 * width, 0x10);  // SizeOfZeroFill
    s.Put<uint32_t>(4 * width + 4, 0); // Characteristics
    s.Put<uint64_t>(rawData, 0x1122334455667788);
    s.data.resize(kTlsCallbacksAt);
    for (size_t i = 0; i < callbacks.size(); ++i)
        PutPointer(s, builder, kTlsCallbacksAt + i * width, callbacks[i]);
    if (terminated)
        PutPointer(s, builder, kTlsCallbacksAt + callbacks.size() * width, 0);
    return s;
}

SectionBytes DelayTable(const ImageBuilder& builder, const std::vector<ImportDll>& dlls, bool addresses) {
    SectionBytes s;
    const uint32_t base = addresses ? uint32_t(BaseOf(builder)) : 0;
    const auto field = [&](size_t offset) { return offset == 0 ? 0 : uint32_t(s.Rva(offset) + base); };
    const size_t width = builder.pe32Plus ? 8 : 4;
    const uint64_t ordinalFlag = builder.pe32Plus ? 0x8000000000000000u : 0x80000000u;
    s.data.resize((dlls.size() + 1) * 32);
    for (size_t d = 0; d < dlls.size(); ++d) {
        const ImportDll& dll = dlls[d];
        const size_t tableSize = (dll.thunks.size() + 1) * width;
        const size_t names = s.Append(std::vector<uint8_t>(tableSize).data(), tableSize, 8);
        const size_t iat = s.Append(std::vector<uint8_t>(tableSize).data(), tableSize, 8);
        const size_t module = s.Append(std::vector<uint8_t>(8).data(), 8, 8);
        for (size_t i = 0; i < dll.thunks.size(); ++i) {
            const ImportThunk& thunk = dll.thunks[i];
            uint64_t entry = thunk.ordinal | ordinalFlag;
            if (!thunk.name.empty()) {
                const size_t byName = s.Append(&thunk.hint, 2, 2);
                s.AppendString(thunk.name);
                entry = field(byName);
            }
            PutPointer(s, builder, names + i * width, entry);
            // The address table's entries lead to the loader's stub until the first call.
            PutPointer(s, builder, iat + i * width, BaseOf(builder) + 0x1000 + 8 * i);
        }
        const size_t name = s.AppendString(dll.name);
        const size_t at = d * 32;
        s.Put<uint32_t>(at + 0, addresses ? 0 : 1);
        s.Put<uint32_t>(at + 4, field(name));
        s.Put<uint32_t>(at + 8, field(module));
        s.Put<uint32_t>(at + 12, field(iat));
        s.Put<uint32_t>(at + 16, field(names));
        s.Put<uint32_t>(at + 28, dll.timeDateStamp);
    }
    return s;
}

namespace {

bool IsName(const ResourceKey& key) {
    return std::holds_alternative<std::u16string>(key);
}

// Named entries come first, then ids, each in ascending order, as a resource compiler writes them.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
    if (IsName(a) != IsName(b))
        return IsName(a);
    return a < b;
}

} // namespace

ResourceTree ResourceTable(const std::vector<ResourceLeaf>& leaves, uint32_t rva) {
    ResourceTree tree;
    SectionBytes& s = tree.bytes;
    s.rva = rva;
    // type -> name -> the leaves' indexes, in key order.
    std::vector<ResourceKey> types;
    for (const ResourceLeaf& leaf : leaves)
        if (std::find(types.begin(), types.end(), leaf.type) == types.end())
            types.push_back(leaf.type);
    std::sort(types.begin(), types.end(), KeyBefore);

    struct Pending {
        size_t entry; // where the entry's Name field lies
        std::u16string name;
    };
    std::vector<Pending> names;
    std::vector<std::pair<size_t, size_t>> dataEntries; // entry offset, leaf
    const auto directory = [&](size_t namedCount, size_t idCount) {
        const size_t at = s.data.size();
        s.data.resize(at + 16 + 8 * (namedCount + idCount));
        s.Put<uint16_t>(at + 12, uint16_t(namedCount));
        s.Put<uint16_t>(at + 14, uint16_t(idCount));
        tree.directories.push_back(uint32_t(at));
        return at;
    };
    const auto key = [&](size_t entry, const ResourceKey& k) {
        if (IsName(k))
            names.push_back({entry, std::get<std::u16string>(k)});
        else
            s.Put<uint32_t>(entry, std::get<uint16_t>(k));
    };
    const auto counts = [](const std::vector<ResourceKey>& keys) {
        const size_t named = size_t(std::count_if(keys.begin(), keys.end(), IsName));
        return std::pair(named, keys.size() - named);
    };
    const auto [typeNamed, typeIds] = counts(types);
    const size_t root = directory(typeNamed, typeIds);
    for (size_t t = 0; t < types.size(); ++t) {
        std::vector<ResourceKey> ids;
        for (const ResourceLeaf& leaf : leaves)
            if (leaf.type == types[t] && std::find(ids.begin(), ids.end(), leaf.name) == ids.end())
                ids.push_back(leaf.name);
        std::sort(ids.begin(), ids.end(), KeyBefore);
        const auto [named, plain] = counts(ids);
        const size_t typeDirectory = directory(named, plain);
        key(root + 16 + 8 * t, types[t]);
        s.Put<uint32_t>(root + 16 + 8 * t + 4, 0x80000000u | uint32_t(typeDirectory));
        for (size_t n = 0; n < ids.size(); ++n) {
            std::vector<size_t> inName;
            for (size_t l = 0; l < leaves.size(); ++l)
                if (leaves[l].type == types[t] && leaves[l].name == ids[n])
                    inName.push_back(l);
            const size_t nameDirectory = directory(0, inName.size());
            key(typeDirectory + 16 + 8 * n, ids[n]);
            s.Put<uint32_t>(typeDirectory + 16 + 8 * n + 4, 0x80000000u | uint32_t(nameDirectory));
            for (size_t k = 0; k < inName.size(); ++k) {
                s.Put<uint32_t>(nameDirectory + 16 + 8 * k, leaves[inName[k]].language);
                dataEntries.emplace_back(nameDirectory + 16 + 8 * k + 4, inName[k]);
            }
        }
    }
    for (const Pending& name : names) {
        const uint16_t length = uint16_t(name.name.size());
        const size_t at = s.Append(&length, 2, 2);
        s.Append(name.name.data(), 2 * name.name.size());
        s.Put<uint32_t>(name.entry, 0x80000000u | uint32_t(at));
    }
    tree.dataEntries.resize(leaves.size());
    for (const auto& [entry, leaf] : dataEntries) {
        const size_t at = s.Append(std::vector<uint8_t>(16).data(), 16, 4);
        s.Put<uint32_t>(entry, uint32_t(at));
        tree.dataEntries[leaf] = uint32_t(at);
    }
    for (const auto& [entry, leaf] : dataEntries) {
        const size_t data = s.Append(leaves[leaf].data.data(), leaves[leaf].data.size(), 4);
        const size_t at = tree.dataEntries[leaf];
        s.Put<uint32_t>(at, s.Rva(data));
        s.Put<uint32_t>(at + 4, uint32_t(leaves[leaf].data.size()));
        s.Put<uint32_t>(at + 8, leaves[leaf].codePage);
    }
    return tree;
}

namespace {

// A version block's header and key: wLength (patched by Close), wValueLength,
// wType, the key and its terminator, padded to 32 bits.
struct Block {
    std::vector<uint8_t>& out;
    size_t start;

    Block(std::vector<uint8_t>& out, const std::u16string& key, uint16_t valueLength, uint16_t type)
        : out(out), start(out.size()) {
        Put16(0);
        Put16(valueLength);
        Put16(type);
        for (const char16_t unit : key)
            Put16(uint16_t(unit));
        Put16(0);
        Pad();
    }
    void Put16(uint16_t value) {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
    void Put32(uint32_t value) {
        Put16(uint16_t(value));
        Put16(uint16_t(value >> 16));
    }
    void Pad() {
        while (out.size() % 4 != 0)
            out.push_back(0);
    }
    // The block's length, without the padding after it.
    void Close() {
        const size_t length = out.size() - start;
        out[start] = uint8_t(length);
        out[start + 1] = uint8_t(length >> 8);
    }
};

std::u16string Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

} // namespace

std::vector<uint8_t> VersionBlock(const VersionInfo& info) {
    std::vector<uint8_t> out;
    Block root(out, u"VS_VERSION_INFO", 52, 0);
    root.Put32(0xFEEF04BD);
    root.Put32(0x00010000);
    root.Put32(uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    root.Put32(uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    root.Put32(uint32_t(info.productVersion[0]) << 16 | info.productVersion[1]);
    root.Put32(uint32_t(info.productVersion[2]) << 16 | info.productVersion[3]);
    root.Put32(info.fileFlagsMask);
    root.Put32(info.fileFlags);
    root.Put32(info.fileOS);
    root.Put32(info.fileType);
    root.Put32(info.fileSubtype);
    root.Put32(0);
    root.Put32(0);
    root.Pad();
    if (!info.tables.empty()) {
        Block fileInfo(out, u"StringFileInfo", 0, 1);
        for (const VersionTable& table : info.tables) {
            Block strings(out, Wide(table.language), 0, 1);
            for (const auto& [key, value] : table.strings) {
                Block string(out, key, uint16_t(value.size() + 1), 1);
                for (const char16_t unit : value)
                    string.Put16(uint16_t(unit));
                string.Put16(0);
                string.Close();
                string.Pad();
            }
            strings.Close();
        }
        fileInfo.Close();
    }
    root.Close();
    return out;
}

namespace {

constexpr uint32_t kResourceEntry = 2;
constexpr uint32_t kTlsEntry = 9;
constexpr uint32_t kDelayEntry = 13;

std::vector<uint8_t> Tls(bool pe32Plus) {
    const ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    const uint64_t base = pe32Plus ? b.imageBase64 : b.imageBase;
    return WithTable(b, ".tls", kTlsEntry, TlsTable(b, {base + 0x1000, base + 0x1008, base + 0x100C}),
                     pe32Plus ? 40 : 24)
        .bytes;
}

std::vector<uint8_t> Delay(bool pe32Plus, bool addresses) {
    const ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    const std::vector<ImportDll> dlls = {
        {"USER32.dll",
         {ImportThunk::ByName("MessageBoxW", 0x285), ImportThunk::ByOrdinal(17), ImportThunk::ByName("GetDC", 7)},
         true,
         0x5E000000},
        {"comdlg32.dll", {ImportThunk::ByName("GetOpenFileNameW", 0x0C)}},
    };
    return WithTable(b, ".didat", kDelayEntry, DelayTable(b, dlls, addresses), 96).bytes;
}

std::vector<uint8_t> Resources(bool withVersion) {
    std::vector<ResourceLeaf> leaves = {
        {u"MYTYPE", std::u16string(u"CONFIG\xD83D\xDE00"), 0x0407, {1, 2, 3}, 1252},
        {uint16_t(3), uint16_t(2), 0x0409, {4, 5}},
        {uint16_t(3), uint16_t(2), 0x0407, {6}},
        {uint16_t(24), uint16_t(1), 0x0409, {'<', '?', 'x', 'm', 'l', '?', '>'}},
    };
    if (withVersion) {
        VersionInfo info;
        info.fileVersion[0] = 10;
        info.fileVersion[3] = 65535;
        info.fileFlags = 0x09;
        info.tables = {{"040904B0", {{u"CompanyName", u"Vorlin"}, {u"FileVersion", u"10.2.3.65535"}}},
                       {"040704E4", {{u"CompanyName", u"Vorl\xDC00in"}, {u"Comments", u"\u00DCbersetzt"}}}};
        leaves.push_back({uint16_t(16), uint16_t(1), 0x0409, VersionBlock(info)});
    }
    const ResourceTree tree = ResourceTable(leaves);
    return WithTable(ImageBuilder(), ".rsrc", kResourceEntry, tree.bytes, uint32_t(tree.bytes.data.size())).bytes;
}

} // namespace

std::vector<PageFixture> PageFixtures() {
    return {
        {"tls32.dll", Tls(false)},
        {"tls64.dll", Tls(true)},
        {"delay32.dll", Delay(false, false)},
        {"delay64.dll", Delay(true, false)},
        {"delay-va.dll", Delay(false, true)},
        {"resources.dll", Resources(false)},
        {"version.dll", Resources(true)},
    };
}
