#include "ResourcePage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Create.h"
#include "Formats.h"
#include "PageReads.h"

namespace {

#pragma pack(push, 1)
struct IMAGE_RESOURCE_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t NumberOfNamedEntries;
    uint16_t NumberOfIdEntries;
};
struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
    uint32_t Name;
    uint32_t OffsetToData;
};
struct IMAGE_RESOURCE_DATA_ENTRY {
    uint32_t OffsetToData;
    uint32_t Size;
    uint32_t CodePage;
    uint32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);

// The high bit of an entry's Name marks a name, of its OffsetToData a directory;
// the low 31 bits are an offset from the start of the tree.
constexpr uint32_t kHighBit = 0x80000000;
constexpr int kLevels = 3;

// The walk of one tree: its root's RVA, the directories open on the path from the
// root (three at most), and the entries it may still examine. A directory shared
// by many parents is walked once for each, so the room counts entries, not rows.
class TreeWalk {
public:
    TreeWalk(const ImageView* view, uint32_t root, const std::function<bool(const ResourceLeafAt&)>& visit,
             PageWarnings& warnings)
        : view_(view), root_(root), visit_(visit), warnings_(warnings), room_(RowLimitOf(view)) {}

    // Every entry of the tree, depth first, in the order of each directory's entries.
    void Run() {
        if (!Open(0))
            return;
        while (!path_.empty() && !stopped_) {
            Frame& top = path_.back();
            if (top.next == top.count) {
                path_.pop_back();
                continue;
            }
            const auto* entry = StructAt<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
                view_, top.at + sizeof(IMAGE_RESOURCE_DIRECTORY) + uint64_t(top.next) * 8);
            ++top.next;
            if (entry == nullptr) {
                Warn("the resource directory at RVA " + Hex8(root_ + top.offset) + " runs off the end of the file");
                path_.pop_back();
                continue;
            }
            if (room_ == 0) {
                Warn("the resource tree has more entries than the file has 4-byte words; the rest are not read");
                return;
            }
            --room_;
            Entry(*entry, int(path_.size()) - 1);
        }
    }

private:
    // An open directory: its offset from the root and in the file, its entries and
    // the next one to read.
    struct Frame {
        uint32_t offset;
        uint64_t at;
        uint32_t count;
        uint32_t next;
    };

    void Warn(std::string line) { warnings_.push_back(std::move(line)); }

    // Opens the directory at offset from the root below the open ones; false when it
    // lies outside the file.
    bool Open(uint32_t offset) {
        const uint32_t rva = root_ + offset;
        const auto at = OffsetOfRva(view_, rva);
        const auto* directory = at ? StructAt<IMAGE_RESOURCE_DIRECTORY>(view_, *at) : nullptr;
        if (directory == nullptr) {
            Warn("the resource directory at RVA " + Hex8(rva) + " lies outside the file");
            return false;
        }
        path_.push_back({offset, *at, uint32_t(directory->NumberOfNamedEntries) + directory->NumberOfIdEntries, 0});
        return true;
    }

    ResourceKeyAt KeyOf(uint32_t name) const {
        ResourceKeyAt key;
        if ((name & kHighBit) == 0) {
            key.id = name;
            return key;
        }
        key.named = true;
        const auto at = OffsetOfRva(view_, root_ + (name & ~kHighBit));
        const auto length = at ? ReadAt<uint16_t>(view_, *at) : std::nullopt;
        // A name whose length lies outside the file is the empty text.
        key.offset = length ? *at + 2 : view_->length;
        key.length = length.value_or(0);
        return key;
    }

    // The entry at level (0 for the root's): a directory is opened below it, a data
    // entry is visited.
    void Entry(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, int level) {
        keys_[level] = KeyOf(entry.Name);
        for (int lower = level + 1; lower < kLevels; ++lower)
            keys_[lower].reset();
        const uint32_t offset = entry.OffsetToData & ~kHighBit;
        if ((entry.OffsetToData & kHighBit) != 0) {
            if (level + 1 == kLevels)
                Warn("the resource directory at RVA " + Hex8(root_ + offset) +
                     " lies below the third level of the tree; it is not read");
            else if (std::any_of(path_.begin(), path_.end(), [&](const Frame& open) { return open.offset == offset; }))
                Warn("the resource directory at RVA " + Hex8(root_ + offset) +
                     " is entered again from inside itself; it is not read again");
            else
                Open(offset);
            return;
        }
        const uint32_t rva = root_ + offset;
        const auto at = OffsetOfRva(view_, rva);
        const auto* data = at ? StructAt<IMAGE_RESOURCE_DATA_ENTRY>(view_, *at) : nullptr;
        if (data == nullptr) {
            Warn("the resource data entry at RVA " + Hex8(rva) + " lies outside the file");
            return;
        }
        ResourceLeafAt leaf;
        for (int k = 0; k < kLevels; ++k)
            leaf.keys[k] = keys_[k];
        leaf.offsetToData = data->OffsetToData;
        leaf.size = data->Size;
        leaf.codePage = data->CodePage;
        if (!visit_(leaf))
            stopped_ = true;
    }

    const ImageView* view_;
    uint32_t root_;
    const std::function<bool(const ResourceLeafAt&)>& visit_;
    PageWarnings& warnings_;
    uint64_t room_;
    bool stopped_ = false;
    std::vector<Frame> path_;
    std::optional<ResourceKeyAt> keys_[kLevels];
};

bool BuildResources(TabSheet* sheet) {
    ReportList* list = CreateReportListView(sheet);
    if (list == nullptr)
        return false;
    list->name = "entries";
    list->AddColumn("类型ID", -1, "type_id");
    list->AddColumn("类型", -1, "type");
    list->AddColumn("名称ID", -1, "name_id");
    list->AddColumn("名称", -1, "name");
    list->AddColumn("语言", -1, "language");
    list->AddColumn("OffsetToData<数据RVA>", -1, "OffsetToData");
    list->AddColumn("Size", -1, "Size");
    list->AddColumn("CodePage", -1, "CodePage");
    list->AddColumn("文件偏移", -1, "file_offset");
    return true;
}

void FillResources(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
    list->BeginUpdate();
    list->Clear();
    ListNames names(view, list);
    // A key's cells: the id's, or the name's.
    const auto idCell = [](const std::optional<ResourceKeyAt>& key) {
        return key && !key->named ? Hex8(key->id) : std::string();
    };
    const auto nameCell = [&](const std::optional<ResourceKeyAt>& key) {
        return key && key->named ? names.Utf16(key->offset, key->length) : ListNames::Cell();
    };
    WalkResources(
        view,
        [&](const ResourceLeafAt& leaf) {
            const auto& [type, name, language] = leaf.keys;
            const char* standard = type && !type->named ? ResourceTypeName(type->id) : nullptr;
            const ListNames::Cell typeName = standard != nullptr ? ListNames::Cell{standard} : nameCell(type);
            const ListNames::Cell nameText = nameCell(name);
            // A language is an id; a named one shows its name in the same cell.
            const ListNames::Cell languageText =
                language && language->named ? nameCell(language) : ListNames::Cell{idCell(language)};
            const auto offset = OffsetOfRva(view, leaf.offsetToData);
            list->AddCells({{idCell(type)},
                            typeName.AsListCell(),
                            {idCell(name)},
                            nameText.AsListCell(),
                            languageText.AsListCell(),
                            {Hex8(leaf.offsetToData)},
                            {Hex8(leaf.size)},
                            {Hex8(leaf.codePage)},
                            {offset ? Hex8(uint32_t(*offset)) : std::string()}});
            return true;
        },
        warnings);
    list->EndUpdate();
}

} // namespace

void WalkResources(const ImageView* view, const std::function<bool(const ResourceLeafAt&)>& visit,
                   PageWarnings& warnings) {
    const auto entry = DirectoryEntry(view, kResourceEntry);
    if (!entry || entry->VirtualAddress == 0)
        return;
    TreeWalk(view, entry->VirtualAddress, visit, warnings).Run();
}

const char* ResourceTypeName(uint32_t id) {
    static constexpr struct {
        uint32_t id;
        const char* name;
    } kTypes[] = {
        {1, "RT_CURSOR"},      {2, "RT_BITMAP"},     {3, "RT_ICON"},          {4, "RT_MENU"},
        {5, "RT_DIALOG"},      {6, "RT_STRING"},     {7, "RT_FONTDIR"},       {8, "RT_FONT"},
        {9, "RT_ACCELERATOR"}, {10, "RT_RCDATA"},    {11, "RT_MESSAGETABLE"}, {12, "RT_GROUP_CURSOR"},
        {14, "RT_GROUP_ICON"}, {16, "RT_VERSION"},   {17, "RT_DLGINCLUDE"},   {19, "RT_PLUGPLAY"},
        {20, "RT_VXD"},        {21, "RT_ANICURSOR"}, {22, "RT_ANIICON"},      {23, "RT_HTML"},
        {24, "RT_MANIFEST"},
    };
    for (const auto& type : kTypes) {
        if (type.id == id)
            return type.name;
    }
    return nullptr;
}

const DumpPageRow kResourcePage = {"resources", "IMAGE_RESOURCE_DIRECTORY", BuildResources, FillResources};
