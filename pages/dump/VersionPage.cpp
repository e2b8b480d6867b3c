#include "VersionPage.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Create.h"
#include "DumpLists.h"
#include "Formats.h"
#include "PageReads.h"
#include "ResourcePage.h"

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedFields = 13;
constexpr size_t kFileFlagsRow = 7;
constexpr size_t kFileOsRow = 8;
constexpr size_t kFileTypeRow = 9;
// A block's header: wLength, wValueLength and wType, 16 bits each.
constexpr size_t kHeader = 6;

bool BuildVersion(TabSheet* sheet) {
    ReportList* fixed = CreateFieldsList(sheet, "fixed", {kVersionFieldNames.begin(), kVersionFieldNames.end()});
    if (fixed == nullptr)
        return false;
    ReportList* strings = CreateReportListView(sheet);
    if (strings == nullptr) {
        sheet->FreeControl(fixed);
        return false;
    }
    strings->name = "strings";
    strings->AddColumn("语言和代码页", 120, "language");
    strings->AddColumn("键", 200, "key");
    strings->AddColumn("值", -1, "value");
    return true;
}

// The version resource's bytes that lie inside the file: the data entry's Size
// of them at most. Blocks are aligned to 32 bits of their RVA.
class VersionData {
public:
    VersionData(const uint8_t* bytes, size_t size, uint32_t rva) : bytes_(bytes), size_(size), rva_(rva) {}

    size_t Size() const { return size_; }
    uint16_t U16(size_t at) const { return uint16_t(bytes_[at] | bytes_[at + 1] << 8); }
    uint32_t U32(size_t at) const { return uint32_t(U16(at)) | uint32_t(U16(at + 2)) << 16; }
    // The place at or after at whose RVA is a multiple of 4.
    size_t Align(size_t at) const { return size_t(((uint64_t(rva_) + at + 3) & ~uint64_t(3)) - rva_); }
    // The UTF-16 units from at up to the first zero unit or end, whichever comes first.
    size_t Units(size_t at, size_t end) const {
        size_t units = 0;
        while (at + 2 * units + 2 <= end && U16(at + 2 * units) != 0)
            ++units;
        return units;
    }
    // Those units as UTF-8, cut at the longest name's bytes.
    std::string Text(size_t at, size_t units) const {
        std::string text;
        const size_t longest = size_t(kLongestName / 2);
        if (units > longest) {
            const uint16_t last = U16(at + 2 * (longest - 1));
            AppendUtf16(text, bytes_ + at, last >= 0xD800 && last <= 0xDBFF ? longest - 1 : longest);
            text += kCutMark;
            return text;
        }
        AppendUtf16(text, bytes_ + at, units);
        return text;
    }
    uint32_t Rva(size_t at) const { return uint32_t(rva_ + at); }

private:
    const uint8_t* bytes_;
    size_t size_;
    uint32_t rva_;
};

// One block of the version resource: where its key and its value lie, and where it
// and its children end. Its length is clipped to its parent's end.
struct Block {
    size_t start;
    size_t end;
    uint16_t valueLength;
    uint16_t type;
    size_t key;
    size_t keyUnits;
    size_t value;
};

// The block at at inside [at, parentEnd), or nothing when not even its header fits
// or its length is shorter than its header.
std::optional<Block> BlockAt(const VersionData& data, size_t at, size_t parentEnd, PageWarnings& warnings) {
    if (at + kHeader > parentEnd)
        return std::nullopt;
    Block block;
    block.start = at;
    const uint16_t length = data.U16(at);
    block.valueLength = data.U16(at + 2);
    block.type = data.U16(at + 4);
    if (length < kHeader) {
        // Where the block ends is not known: its parent is read no further.
        warnings.push_back("the version block at RVA " + Hex8(data.Rva(at)) + " has the length " + Hex8(length) +
                           ", shorter than its header");
        return std::nullopt;
    }
    if (length > parentEnd - at) {
        warnings.push_back("the version block at RVA " + Hex8(data.Rva(at)) + " has the length " + Hex8(length) +
                           ", which its parent's does not hold");
        // The block is read up to its parent's end, and no sibling follows it.
        block.end = parentEnd;
    } else {
        block.end = at + length;
    }
    block.key = at + kHeader;
    block.keyUnits = data.Units(block.key, block.end);
    block.value = data.Align(block.key + 2 * block.keyUnits + 2);
    return block;
}

// Calls visit for each child block of parent, whose children start at first.
template <class Visit>
void EachChild(const VersionData& data, const Block& parent, size_t first, PageWarnings& warnings, Visit visit) {
    for (size_t at = first; at < parent.end;) {
        const std::optional<Block> child = BlockAt(data, at, parent.end, warnings);
        if (!child)
            return;
        visit(*child);
        at = data.Align(child->end);
    }
}

bool KeyIs(const VersionData& data, const Block& block, std::u16string_view key) {
    if (block.keyUnits != key.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (data.U16(block.key + 2 * i) != key[i])
            return false;
    }
    return true;
}

std::string Dotted(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

// The names of the flags set in dwFileFlags, joined by "|".
std::string FileFlagsText(uint32_t flags) {
    static constexpr std::pair<uint32_t, const char*> kFlags[] = {
        {0x01, "VS_FF_DEBUG"},        {0x02, "VS_FF_PRERELEASE"},   {0x04, "VS_FF_PATCHED"},
        {0x08, "VS_FF_PRIVATEBUILD"}, {0x10, "VS_FF_INFOINFERRED"}, {0x20, "VS_FF_SPECIALBUILD"},
    };
    std::string text;
    for (const auto& [bit, name] : kFlags) {
        if ((flags & bit) != 0)
            text += (text.empty() ? "" : "|") + std::string(name);
    }
    return text;
}

const char* FileOsText(uint32_t os) {
    static constexpr std::pair<uint32_t, const char*> kSystems[] = {
        {0x00000000, "VOS_UNKNOWN"},      {0x00010001, "VOS_DOS_WINDOWS16"}, {0x00010004, "VOS_DOS_WINDOWS32"},
        {0x00020002, "VOS_OS216_PM16"},   {0x00030003, "VOS_OS232_PM32"},    {0x00040000, "VOS_NT"},
        {0x00040004, "VOS_NT_WINDOWS32"}, {0x00010000, "VOS_DOS"},           {0x00050000, "VOS_WINCE"},
        {0x00000001, "VOS__WINDOWS16"},   {0x00000002, "VOS__PM16"},         {0x00000003, "VOS__PM32"},
        {0x00000004, "VOS__WINDOWS32"},
    };
    for (const auto& [value, name] : kSystems) {
        if (value == os)
            return name;
    }
    return nullptr;
}

const char* FileTypeText(uint32_t type) {
    static constexpr const char* kTypes[] = {"VFT_UNKNOWN", "VFT_APP", "VFT_DLL", "VFT_DRV",
                                             "VFT_FONT",    "VFT_VXD", nullptr,   "VFT_STATIC_LIB"};
    return type < std::size(kTypes) ? kTypes[type] : nullptr;
}

std::string WithName(uint32_t value, const char* name) {
    return name != nullptr && *name != '\0' ? Hex8WithText(value, name) : Hex8(value);
}

// The fixed file info at at, the value of the root block.
void FixedValues(const VersionData& data, size_t at, std::vector<std::string>& values) {
    uint32_t field[kFixedFields];
    for (size_t i = 0; i < kFixedFields; ++i)
        field[i] = data.U32(at + 4 * i);
    for (size_t i = 0; i < kFixedFields; ++i)
        values[i] = Hex8(field[i]);
    values[kFileFlagsRow] = WithName(field[kFileFlagsRow], FileFlagsText(field[kFileFlagsRow]).c_str());
    values[kFileOsRow] = WithName(field[kFileOsRow], FileOsText(field[kFileOsRow]));
    values[kFileTypeRow] = WithName(field[kFileTypeRow], FileTypeText(field[kFileTypeRow]));
    values[kFixedFields] = Dotted(field[2], field[3]);
    values[kFixedFields + 1] = Dotted(field[4], field[5]);
}

// The strings of one StringTable, its key the language and code page.
void AddStrings(const VersionData& data, const Block& table, ReportList* list, PageWarnings& warnings) {
    const std::string language = data.Text(table.key, table.keyUnits);
    EachChild(data, table, table.value, warnings, [&](const Block& string) {
        // The value is wValueLength units at most, up to its terminator and the block's end.
        const size_t room = string.value < string.end ? (string.end - string.value) / 2 : 0;
        const size_t bound = std::min<size_t>(string.valueLength, room);
        const size_t units = data.Units(string.value, string.value + 2 * bound);
        list->AddItem(language, {data.Text(string.key, string.keyUnits), data.Text(string.value, units)});
    });
}

void ReadVersion(const VersionData& data, std::vector<std::string>& values, ReportList* strings,
                 PageWarnings& warnings) {
    const std::optional<Block> root = BlockAt(data, 0, data.Size(), warnings);
    if (!root) {
        warnings.push_back("the version resource at RVA " + Hex8(data.Rva(0)) + " is shorter than a block's header");
        return;
    }
    if (!KeyIs(data, *root, u"VS_VERSION_INFO")) {
        warnings.push_back("the version resource at RVA " + Hex8(data.Rva(0)) + " does not begin with VS_VERSION_INFO");
        return;
    }
    size_t children = root->value;
    if (root->valueLength != 0) {
        if (root->value + 4 * kFixedFields <= root->end && data.U32(root->value) == kFixedSignature)
            FixedValues(data, root->value, values);
        else
            warnings.push_back("the version resource at RVA " + Hex8(data.Rva(0)) +
                               " holds no whole VS_FIXEDFILEINFO with its signature");
        children = data.Align(root->value + root->valueLength);
    }
    EachChild(data, *root, children, warnings, [&](const Block& child) {
        if (!KeyIs(data, child, u"StringFileInfo"))
            return;
        EachChild(data, child, child.value, warnings,
                  [&](const Block& table) { AddStrings(data, table, strings, warnings); });
    });
}

void FillVersion(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    ReportList* fixed = page.Control(0);
    ReportList* strings = page.Control(1);
    if (view == nullptr || fixed == nullptr || strings == nullptr)
        return;
    strings->BeginUpdate();
    strings->Clear();
    std::vector<std::string> values(kVersionFieldNames.size());
    std::optional<ResourceLeafAt> version;
    // The tree's own warnings belong to the resource page.
    PageWarnings treeWarnings;
    WalkResources(
        view,
        [&](const ResourceLeafAt& leaf) {
            const auto& type = leaf.keys[0];
            if (!type || type->named || type->id != kRtVersion)
                return true;
            version = leaf;
            return false;
        },
        treeWarnings);
    if (version) {
        const auto at = OffsetOfRva(view, version->offsetToData);
        if (!at) {
            warnings.push_back("the version resource at RVA " + Hex8(version->offsetToData) + " lies outside the file");
        } else {
            const uint64_t inside = view->length - *at;
            if (version->size > inside)
                warnings.push_back("the version resource at RVA " + Hex8(version->offsetToData) +
                                   " runs off the end of the file");
            const VersionData data(view->base + *at, size_t(std::min<uint64_t>(version->size, inside)),
                                   version->offsetToData);
            ReadVersion(data, values, strings, warnings);
        }
    }
    SetFields(*fixed, std::move(values));
    strings->EndUpdate();
}

} // namespace

const DumpPageRow kVersionPage = {"version", "VS_VERSIONINFO", BuildVersion, FillVersion};
