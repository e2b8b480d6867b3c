#include "PageFillers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Formats.h"
#include "Text.h"
#include "qorPE.h"

namespace {

constexpr std::string_view kFill = "FILL";

// The value at an offset as Hex8 shows it; empty when it does not lie inside the view.
template <class T> std::string Hex8Of(const ImageView* view, uint64_t offset) {
    const auto value = ReadAt<T>(view, offset);
    return value ? Hex8(*value) : std::string();
}

// True when byte may start a two-byte character of code page 936, and when it may
// end one.
constexpr bool IsGbkLead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool IsGbkTrail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Where to cut bytes at most at limit (bytes holds more than limit) so that no
// two-byte character is split: limit, or one less when a character would straddle
// it. The bytes are read from the front, as the decoder reads them.
size_t CutLength(const char* bytes, size_t limit) {
    size_t at = 0;
    while (at < limit) {
        const bool pair =
            IsGbkLead(static_cast<unsigned char>(bytes[at])) && IsGbkTrail(static_cast<unsigned char>(bytes[at + 1]));
        if (pair && at + 1 == limit)
            return limit - 1;
        at += pair ? 2 : 1;
    }
    return limit;
}

// A name of the fill as a list takes it: its text, and for a long name its number
// in this fill (0, 1, ...), by which each list keeps it once.
struct Name {
    static constexpr size_t kShort = size_t(-1);
    std::string_view text;
    size_t number = kShort;
};

// The names of one fill. A name ends at its terminator or at the view's end.
// A name longer than kLongName bytes is decoded once per place and handed as the
// same Name to every row that shows it (a DLL name in each of its thunk rows), so
// that each list keeps one copy of it; a shorter one costs its rows less copied.
//
// Two bounds hold for hostile images only. A name longer than kLongestName bytes is
// cut there. And the bytes of the long names decoded in one fill are at most the
// view's length: in an image a linker made no two names share bytes, so they never
// reach it; names that all run into one unterminated tail do, and would otherwise
// cost the tail's length once per place. A long name whose bytes are more than what
// is left is cut at kCutName bytes, and so is every further new long name: short
// enough for the lists to copy. A cut never splits a two-byte character, so it may
// take one byte less; a cut name ends in kCutMark.
class NameReader {
public:
    // The longest name shown whole: twice the longest decorated name MSVC writes.
    static constexpr uint64_t kLongestName = 8192;
    static constexpr uint64_t kCutName = 15;
    // Names up to this many bytes are decoded wherever they are met and copied into
    // each row; a list's item costs about as much as keeping the text would.
    static constexpr uint64_t kLongName = 32;
    static constexpr std::string_view kCutMark = "\xE2\x80\xA6"; // U+2026
    static_assert(kCutName < kLongName);

    explicit NameReader(const ImageView* view) : view_(view), translate_(view), budget_(view->length) {}

    const ImageView* View() const { return view_; }
    // The position in the view of an RVA, as RvaToFilePointer finds it: the names of
    // one fill mostly lie in one section, which is then found once.
    const uint8_t* PointerAt(uint32_t rva) { return translate_.PointerAt(rva); }

    // The name at p; a short one's text is valid until the next call, a long one's
    // until the reader goes. A short ASCII name is its bytes in the view, which the
    // rows copy from there.
    Name At(const void* p) {
        const auto offset = OffsetOf(view_, p);
        if (!offset) {
            return {};
        }
        const char* begin = reinterpret_cast<const char*>(view_->base + *offset);
        const uint64_t available = view_->length - *offset;
        const size_t window = size_t(std::min<uint64_t>(available, kLongName + 1));
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, window));
        if (nul != nullptr || available <= kLongName) {
            const std::string_view bytes(begin, nul != nullptr ? size_t(nul - begin) : window);
            if (IsAscii(bytes))
                return {bytes};
            DecodeAnsi(bytes, shortName_);
            return {shortName_};
        }
        if (const auto known = longNames_.find(*offset); known != longNames_.end())
            return {longTexts_[known->second], known->second};
        return ReadLong(*offset, begin, available);
    }

    // The name at an RVA; empty when the RVA translates to nothing.
    Name AtRva(uint32_t rva) { return At(translate_.PointerAt(rva)); }

private:
    // A name of more than kLongName bytes at begin, available bytes before the view's
    // end, not met before in this fill.
    Name ReadLong(uint64_t offset, const char* begin, uint64_t available) {
        // One byte past what is left, so that a name of exactly what is left is seen to
        // end there, with its terminator or at the view's end alike.
        const uint64_t searched = std::min({available, kLongestName + 1, budget_ + 1});
        const auto* nul = static_cast<const char*>(std::memchr(begin, 0, size_t(searched)));
        const uint64_t length = nul != nullptr ? uint64_t(nul - begin) : searched;
        if (length > budget_) {
            budget_ = 0;
            DecodeAnsi({begin, CutLength(begin, size_t(kCutName))}, shortName_);
            shortName_ += kCutMark;
            return {shortName_};
        }
        budget_ -= length;
        std::string& name = longTexts_.emplace_back();
        if (length > kLongestName) {
            DecodeAnsi({begin, CutLength(begin, size_t(kLongestName))}, name);
            name += kCutMark;
        } else {
            DecodeAnsi({begin, size_t(length)}, name);
        }
        name.shrink_to_fit();
        const size_t number = longTexts_.size() - 1;
        longNames_.emplace(offset, number);
        return {name, number};
    }

    const ImageView* view_;
    RvaTranslator translate_;
    uint64_t budget_;
    std::unordered_map<uint64_t, size_t> longNames_; // by offset in the view: the name's number
    std::deque<std::string> longTexts_;              // by number; a deque does not move them
    std::string shortName_;
};

// The long names one list has kept, by their number in the fill: each is given to
// the list once, the first time one of its rows shows it.
class KeptNames {
public:
    KeptNames() = default;
    explicit KeptNames(ReportList* list) : list_(list) {}

    ListCell Cell(const Name& name) {
        if (name.number == Name::kShort)
            return {name.text};
        if (name.number >= kept_.size())
            kept_.resize(name.number + 1, ListCell::kNotKept);
        if (kept_[name.number] == ListCell::kNotKept)
            kept_[name.number] = list_->KeepText(name.text);
        return {{}, kept_[name.number]};
    }

private:
    ReportList* list_ = nullptr;
    std::vector<size_t> kept_;
};

uint64_t Where(const ImageView* view, const void* p) {
    return *OffsetOf(view, p);
}

// A fixed-row list: writes the value cell (sub-item 0) of the row created for each
// field, wherever a sort has moved it. Absent values are written as empty texts, so
// that no cell keeps the previous image's value.
void WriteValues(ReportList* list, std::vector<std::string> values) {
    list->BeginUpdate();
    for (size_t field = 0; field < values.size(); ++field)
        list->SetSubItemById(uint32_t(field), 0, std::move(values[field]));
    list->EndUpdate();
}

// The text of every field, in the order given: the value of a field of 1, 2 or 4
// bytes in the "0x%.8x" form, of 8 bytes (PE32+ only) in 16 digits, "FILL" for the
// reserved word arrays, and the empty text for every field when the header is absent.
std::vector<std::string> FieldTexts(const ImageView* view, const void* header,
                                    std::initializer_list<HeaderField> fields) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (const HeaderField& field : fields) {
        if (header == nullptr) {
            texts.emplace_back();
            continue;
        }
        const uint64_t at = Where(view, header) + field.offset;
        if (field.array) {
            texts.emplace_back(kFill);
            continue;
        }
        switch (field.size) {
        case 1: texts.push_back(Hex8Of<uint8_t>(view, at)); break;
        case 2: texts.push_back(Hex8Of<uint16_t>(view, at)); break;
        case 4: texts.push_back(Hex8Of<uint32_t>(view, at)); break;
        default: {
            const auto value = ReadAt<uint64_t>(view, at);
            texts.push_back(value ? Hex16(*value) : std::string());
            break;
        }
        }
    }
    return texts;
}

// Every list of a page emptied, in one update each.
void ClearLists(TabSheet& page, int count) {
    for (int position = 0; position < count; ++position) {
        if (ReportList* list = page.Control(position))
            list->Clear();
    }
}

// The rows a list may hold: no more than the view has 4-byte words. Every entry of
// a legitimate table is four (PE32+: eight) distinct bytes of the file, so no real
// image comes near it; it keeps tables that are shared or overlapped from
// multiplying rows.
uint64_t RowLimit(const ImageView* view) {
    return view->length / 4;
}

// The thunk entries of the view's layout: 4 bytes with the ordinal flag in bit 31
// (PE32), or 8 with it in bit 63 (PE32+). An entry without the flag names its
// IMAGE_IMPORT_BY_NAME by the RVA in its low 31 bits.
struct ThunkLayout {
    explicit ThunkLayout(const ImageView* view) : wide(view->layout == ImageLayout::Pe32Plus) {}

    bool IsOrdinal(uint64_t entry) const { return (entry & (wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32)) != 0; }
    static uint32_t ByNameRva(uint64_t entry) { return uint32_t(entry & 0x7FFFFFFF); }
    // The entry as its row shows it: all of its digits.
    void SetText(std::string& text, uint64_t entry) const {
        if (wide)
            SetHex16(text, entry);
        else
            SetHex8(text, uint32_t(entry));
    }

    bool wide;
};

// Calls visit(entry) for each entry of Entry's width from at until the zero entry,
// the view's end or the end of the walk's room, whichever comes first.
template <class Entry, class Visit> void WalkEntries(const ImageView* view, uint64_t at, uint64_t& room, Visit visit) {
    for (; room > 0; at += sizeof(Entry)) {
        const auto entry = ReadAt<Entry>(view, at);
        if (!entry || *entry == 0)
            return;
        --room;
        visit(uint64_t(*entry));
    }
}

// Walks the thunk table at thunkRva, its entries as wide as the view's layout makes them.
template <class Visit> void WalkThunks(const ImageView* view, uint32_t thunkRva, uint64_t& room, Visit visit) {
    if (thunkRva == 0)
        return;
    const uint8_t* table = RvaToFilePointer(view, thunkRva);
    if (table == nullptr)
        return;
    if (view->layout == ImageLayout::Pe32Plus)
        WalkEntries<uint64_t>(view, Where(view, table), room, visit);
    else
        WalkEntries<uint32_t>(view, Where(view, table), room, visit);
}

// The descriptor at at, or null where the array ends: at the all-zero descriptor or
// at the view's end, whichever comes first.
const IMAGE_IMPORT_DESCRIPTOR* DescriptorAt(const ImageView* view, uint64_t at) {
    const auto* d = StructAt<IMAGE_IMPORT_DESCRIPTOR>(view, at);
    if (d == nullptr || (d->OriginalFirstThunk == 0 && d->TimeDateStamp == 0 && d->ForwarderChain == 0 &&
                         d->Name == 0 && d->FirstThunk == 0))
        return nullptr;
    return d;
}

// Walks the import tables in the order the page shows them: visit.Descriptor(d) for
// each descriptor, then visit.Entry(k, entry) for each entry of its thunk lists k = 0
// to 2 (the page's lists 1 to 3), each list's rows within RowLimit. List 3's room
// counts the entries examined, not the rows added: a table of ordinals adds no rows,
// and descriptors sharing it must not walk it without end. The page walks twice,
// counting each list's rows first so that each list is given room for all of them
// at once: grown by doubling instead, its tables were copied once more to be made
// exact at the end, and the entries of one walk kept for the other cost a file of
// shared thunk tables more than its lists.
template <class Visit> void WalkImports(const ImageView* view, const IMAGE_IMPORT_DESCRIPTOR* first, Visit& visit) {
    const ThunkLayout thunks(view);
    uint64_t room[4];
    std::fill(std::begin(room), std::end(room), RowLimit(view));
    // The array ends at the all-zero descriptor or at the view's end, whichever comes
    // first, or once the descriptor list is full. A thunk walk whose list is full stops at once.
    for (uint64_t at = first ? Where(view, first) : view->length;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* d = DescriptorAt(view, at);
        if (d == nullptr || room[0] == 0)
            break;
        --room[0];
        visit.Descriptor(*d);
        WalkThunks(view, d->OriginalFirstThunk, room[1], [&](uint64_t entry) { visit.Entry(0, entry); });
        WalkThunks(view, d->FirstThunk, room[2], [&](uint64_t entry) { visit.Entry(1, entry); });
        // The names come from the lookup table, or from the address table when there is none.
        // An import by ordinal has no name row.
        WalkThunks(view, d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk, room[3],
                   [&](uint64_t entry) {
                       if (!thunks.IsOrdinal(entry))
                           visit.Entry(2, entry);
                   });
    }
}

// The first walk: how many rows each list of the import page gets, lists 0 to 2
// exactly, list 3 at most (a name whose hint cannot be read adds no row).
struct ImportRowCount {
    void Descriptor(const IMAGE_IMPORT_DESCRIPTOR&) { ++rows[0]; }
    void Entry(int list, uint64_t) { ++rows[list + 1]; }

    size_t rows[4] = {};
};

// The second walk: the rows of the import page's four lists.
class ImportRows {
public:
    ImportRows(const ImageView* view, ReportList* const (&lists)[4])
        : lists_{lists[0], lists[1], lists[2], lists[3]}, thunks_(view),
          names_(view), kept_{KeptNames(lists[0]), KeptNames(lists[1]), KeptNames(lists[2]), KeptNames(lists[3])} {}

    void Descriptor(const IMAGE_IMPORT_DESCRIPTOR& d) {
        // The DLL name is decoded once; its rows in lists 1 to 3 show the same name.
        Name dllName = names_.AtRva(d.Name);
        // A short name's text may be the reader's, which the next name overwrites.
        if (dllName.number == Name::kShort) {
            dllName_ = dllName.text;
            dllName.text = dllName_;
        }
        lists_[0]->AddCells({kept_[0].Cell(dllName),
                             {Hex8(d.OriginalFirstThunk)},
                             {Hex8(d.TimeDateStamp)},
                             {Hex8(d.ForwarderChain)},
                             {Hex8(d.FirstThunk)}});
        for (int list = 0; list < 3; ++list)
            dll_[list] = kept_[list + 1].Cell(dllName);
    }

    void Entry(int list, uint64_t entry) {
        if (list < 2) {
            thunks_.SetText(value_, entry);
            lists_[list + 1]->AddCells({{value_}, dll_[list]});
            return;
        }
        const uint8_t* byName = names_.PointerAt(ThunkLayout::ByNameRva(entry));
        const auto hint = ReadU16(names_.View(), byName);
        if (!hint)
            return;
        SetHex4(value_, *hint);
        lists_[3]->AddCells({kept_[3].Cell(names_.At(byName + 2)), {value_}, dll_[2]});
    }

private:
    ReportList* lists_[4];
    ThunkLayout thunks_;
    NameReader names_;
    KeptNames kept_[4];
    std::string dllName_; // the descriptor's DLL name, when it is short
    ListCell dll_[3];     // its cell in lists 1 to 3
    std::string value_;
};

} // namespace

std::string FileCharacteristicsText(uint16_t characteristics) {
    // Bit 0x0040 has no text.
    static const struct {
        uint16_t bit;
        const char* text;
    } kFlags[] = {
        {0x0001, "文件不存在重定位信息,"},
        {0x0002, "文件可执行,"},
        {0x0004, "不存在行信息,"},
        {0x0008, "不存在行号信息,"},
        {0x0010, "Agressively trim working set,"},
        {0x0020, "程序可以处理超过2G地址,"},
        {0x0080, "小尾方式,"},
        {0x0100, "只在32位平台上运行,"},
        {0x0200, "不包含调试信息,"},
        {0x0400, "不能从可移动盘运行,"},
        {0x0800, "不能从网络运行,"},
        {0x1000, "系统文件,"},
        {0x2000, "dll文件,"},
        {0x4000, "不能在多处理器机器上运行,"},
        {0x8000, "大尾方式,"},
    };
    std::string text;
    for (const auto& flag : kFlags) {
        if (characteristics & flag.bit)
            text += flag.text;
    }
    return text;
}

void LoadImageDosHeader(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
    const IMAGE_DOS_HEADER* dos = GetDosHeader(view);
#define DOS_FIELD(name) HEADER_FIELD(IMAGE_DOS_HEADER, name)
    WriteValues(list, FieldTexts(view, dos,
                                 {DOS_FIELD(e_magic), DOS_FIELD(e_cblp), DOS_FIELD(e_cp), DOS_FIELD(e_crlc),
                                  DOS_FIELD(e_cparhdr), DOS_FIELD(e_minalloc), DOS_FIELD(e_maxalloc), DOS_FIELD(e_ss),
                                  DOS_FIELD(e_sp), DOS_FIELD(e_csum), DOS_FIELD(e_ip), DOS_FIELD(e_cs),
                                  DOS_FIELD(e_lfarlc), DOS_FIELD(e_ovno), DOS_FIELD(e_res), DOS_FIELD(e_oemid),
                                  DOS_FIELD(e_oeminfo), DOS_FIELD(e_res2), DOS_FIELD(e_lfanew)}));
#undef DOS_FIELD
}

void LoadImageFileHeader(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
    const IMAGE_FILE_HEADER* header = GetFileHeader(view);
#define FILE_FIELD(name) HEADER_FIELD(IMAGE_FILE_HEADER, name)
    std::vector<std::string> texts = FieldTexts(
        view, header,
        {FILE_FIELD(Machine), FILE_FIELD(NumberOfSections), FILE_FIELD(TimeDateStamp), FILE_FIELD(PointerToSymbolTable),
         FILE_FIELD(NumberOfSymbols), FILE_FIELD(SizeOfOptionalHeader), FILE_FIELD(Characteristics)});
#undef FILE_FIELD
    if (header != nullptr)
        texts[6] = Hex8WithText(header->Characteristics, FileCharacteristicsText(header->Characteristics));
    WriteValues(list, std::move(texts));
}

void LoadImageOptionalHeader(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
        // Always the PE32 layout: Magic is shown, never used to pick a layout.
#define OPTIONAL_FIELD(name) HEADER_FIELD(IMAGE_OPTIONAL_HEADER, name)
    WriteValues(list, FieldTexts(view, GetOptionalHeader(view),
                                 {OPTIONAL_FIELD(Magic),
                                  OPTIONAL_FIELD(MajorLinkerVersion),
                                  OPTIONAL_FIELD(MinorLinkerVersion),
                                  OPTIONAL_FIELD(SizeOfCode),
                                  OPTIONAL_FIELD(SizeOfInitializedData),
                                  OPTIONAL_FIELD(SizeOfUninitializedData),
                                  OPTIONAL_FIELD(AddressOfEntryPoint),
                                  OPTIONAL_FIELD(BaseOfCode),
                                  OPTIONAL_FIELD(BaseOfData),
                                  OPTIONAL_FIELD(ImageBase),
                                  OPTIONAL_FIELD(SectionAlignment),
                                  OPTIONAL_FIELD(FileAlignment),
                                  OPTIONAL_FIELD(MajorOperatingSystemVersion),
                                  OPTIONAL_FIELD(MinorOperatingSystemVersion),
                                  OPTIONAL_FIELD(MajorImageVersion),
                                  OPTIONAL_FIELD(MinorImageVersion),
                                  OPTIONAL_FIELD(MajorSubsystemVersion),
                                  OPTIONAL_FIELD(MinorSubsystemVersion),
                                  OPTIONAL_FIELD(Win32VersionValue),
                                  OPTIONAL_FIELD(SizeOfImage),
                                  OPTIONAL_FIELD(SizeOfHeaders),
                                  OPTIONAL_FIELD(CheckSum),
                                  OPTIONAL_FIELD(Subsystem),
                                  OPTIONAL_FIELD(DllCharacteristics),
                                  OPTIONAL_FIELD(SizeOfStackReserve),
                                  OPTIONAL_FIELD(SizeOfStackCommit),
                                  OPTIONAL_FIELD(SizeOfHeapReserve),
                                  OPTIONAL_FIELD(SizeOfHeapCommit),
                                  OPTIONAL_FIELD(LoaderFlags),
                                  OPTIONAL_FIELD(NumberOfRvaAndSizes)}));
#undef OPTIONAL_FIELD
}

// The rows of the PE32 page without BaseOfData, which PE32+ does not have.
void LoadImageOptionalHeader64(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
#define OPTIONAL_FIELD(name) HEADER_FIELD(IMAGE_OPTIONAL_HEADER64, name)
    WriteValues(list, FieldTexts(view, GetOptionalHeader64(view),
                                 {OPTIONAL_FIELD(Magic),
                                  OPTIONAL_FIELD(MajorLinkerVersion),
                                  OPTIONAL_FIELD(MinorLinkerVersion),
                                  OPTIONAL_FIELD(SizeOfCode),
                                  OPTIONAL_FIELD(SizeOfInitializedData),
                                  OPTIONAL_FIELD(SizeOfUninitializedData),
                                  OPTIONAL_FIELD(AddressOfEntryPoint),
                                  OPTIONAL_FIELD(BaseOfCode),
                                  OPTIONAL_FIELD(ImageBase),
                                  OPTIONAL_FIELD(SectionAlignment),
                                  OPTIONAL_FIELD(FileAlignment),
                                  OPTIONAL_FIELD(MajorOperatingSystemVersion),
                                  OPTIONAL_FIELD(MinorOperatingSystemVersion),
                                  OPTIONAL_FIELD(MajorImageVersion),
                                  OPTIONAL_FIELD(MinorImageVersion),
                                  OPTIONAL_FIELD(MajorSubsystemVersion),
                                  OPTIONAL_FIELD(MinorSubsystemVersion),
                                  OPTIONAL_FIELD(Win32VersionValue),
                                  OPTIONAL_FIELD(SizeOfImage),
                                  OPTIONAL_FIELD(SizeOfHeaders),
                                  OPTIONAL_FIELD(CheckSum),
                                  OPTIONAL_FIELD(Subsystem),
                                  OPTIONAL_FIELD(DllCharacteristics),
                                  OPTIONAL_FIELD(SizeOfStackReserve),
                                  OPTIONAL_FIELD(SizeOfStackCommit),
                                  OPTIONAL_FIELD(SizeOfHeapReserve),
                                  OPTIONAL_FIELD(SizeOfHeapCommit),
                                  OPTIONAL_FIELD(LoaderFlags),
                                  OPTIONAL_FIELD(NumberOfRvaAndSizes)}));
#undef OPTIONAL_FIELD
}

void LoadImageSectionHeaders(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
    list->BeginUpdate();
    list->Clear();
    const IMAGE_SECTION_HEADER* table = GetSectionTable(view);
    if (table != nullptr) {
        const uint64_t first = Where(view, table);
        const unsigned count = GetNumberOfSections(view);
        for (unsigned i = 0; i < count; ++i) {
            // The table ends at the view's end as at its last header.
            const auto* section = StructAt<IMAGE_SECTION_HEADER>(view, first + uint64_t(i) * sizeof(*table));
            if (section == nullptr)
                break;
            // A name fills all eight bytes when it has no terminator.
            char name[IMAGE_SIZEOF_SHORT_NAME + 1] = {};
            std::memcpy(name, section->Name, IMAGE_SIZEOF_SHORT_NAME);
            list->AddItem(NameText({name, std::strlen(name)}),
                          {Hex8(section->VirtualSize), Hex8(section->VirtualAddress), Hex8(section->SizeOfRawData),
                           Hex8(section->PointerToRawData), Hex8(section->PointerToRelocations),
                           Hex8(section->PointerToLinenumbers), Hex8(section->NumberOfRelocations),
                           Hex8(section->NumberOfLinenumbers), Hex8(section->Characteristics)});
        }
    }
    list->EndUpdate();
}

void LoadImageDataDirectory(const ImageView* view, TabSheet& page) {
    ReportList* list = page.Control(0);
    if (view == nullptr || list == nullptr)
        return;
    // Always sixteen entries, whatever NumberOfRvaAndSizes says: past the declared
    // ones the rows show the bytes that follow them.
    const IMAGE_DATA_DIRECTORY* directory = GetDataDirectory(view);
    list->BeginUpdate();
    for (uint32_t entry = 0; entry < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++entry) {
        const IMAGE_DATA_DIRECTORY* at =
            directory ? StructAt<IMAGE_DATA_DIRECTORY>(view, Where(view, directory) + entry * 8ull) : nullptr;
        list->SetSubItemById(entry, 0, at ? Hex8(at->VirtualAddress) : std::string());
        list->SetSubItemById(entry, 1, at ? Hex8(at->Size) : std::string());
    }
    list->EndUpdate();
}

void LoadImageImportDescriptors(const ImageView* view, TabSheet& page) {
    if (view == nullptr)
        return;
    ReportList* lists[4];
    for (int position = 0; position < 4; ++position) {
        lists[position] = page.Control(position);
        if (lists[position] == nullptr)
            return;
        lists[position]->BeginUpdate();
    }
    ClearLists(page, 4);

    const IMAGE_IMPORT_DESCRIPTOR* first = GetImportDescriptors(view, true);
    ImportRowCount count;
    WalkImports(view, first, count);
    constexpr size_t kCells[4] = {5, 2, 2, 3};
    for (int list = 0; list < 4; ++list)
        lists[list]->Reserve(count.rows[list], kCells[list]);
    ImportRows rows(view, lists);
    WalkImports(view, first, rows);
    for (ReportList* list : lists)
        list->EndUpdate();
}

void LoadImageExportDirectory(const ImageView* view, TabSheet& page) {
    ReportList* directoryList = page.Control(0);
    ReportList* names = page.Control(1);
    if (view == nullptr || directoryList == nullptr || names == nullptr)
        return;
    directoryList->BeginUpdate();
    names->BeginUpdate();
    ClearLists(page, 2);

    if (const IMAGE_EXPORT_DIRECTORY* e = GetExportDirectory(view, true)) {
        NameReader nameReader(view);
        directoryList->AddItem(Hex8(e->Characteristics),
                               {Hex8(e->TimeDateStamp), Hex8(e->MajorVersion), Hex8(e->MinorVersion),
                                nameReader.AtRva(e->Name).text, Hex8(e->Base), Hex8(e->NumberOfFunctions),
                                Hex8(e->NumberOfNames), Pointer8(e->AddressOfFunctions), Pointer8(e->AddressOfNames),
                                Pointer8(e->AddressOfNameOrdinals)});

        const uint8_t* ordinals = RvaToFilePointer(view, e->AddressOfNameOrdinals);
        const uint8_t* nameTable = RvaToFilePointer(view, e->AddressOfNames);
        const uint8_t* functions = RvaToFilePointer(view, e->AddressOfFunctions);
        if (ordinals != nullptr && nameTable != nullptr && functions != nullptr) {
            const uint64_t ordinalsAt = Where(view, ordinals);
            const uint64_t namesAt = Where(view, nameTable);
            const uint64_t functionsAt = Where(view, functions);
            // The name table is parallel to the name-ordinal table; both end at the view's end at the latest.
            // Exactly the rows the loop below adds: one per entry until NumberOfNames or
            // until either table reaches the view's end. Bounded by the view, so a count
            // in the file cannot make it larger than the file allows.
            names->Reserve(size_t(std::min<uint64_t>(
                               {e->NumberOfNames, (view->length - ordinalsAt) / 2, (view->length - namesAt) / 4})),
                           3);
            KeptNames kept(names);
            std::string ordinal;
            std::string function;
            for (uint64_t i = 0; i < e->NumberOfNames; ++i) {
                const auto o = ReadAt<uint16_t>(view, ordinalsAt + 2 * i);
                const auto nameRva = ReadAt<uint32_t>(view, namesAt + 4 * i);
                if (!o || !nameRva)
                    break;
                // The ordinal index is not compared with NumberOfFunctions: the row shows
                // whatever lies at that position of the function table.
                SetHex8(ordinal, uint32_t(*o + e->Base));
                const auto rva = ReadAt<uint32_t>(view, functionsAt + 4ull * *o);
                if (rva)
                    SetHex8(function, *rva);
                else
                    function.clear();
                names->AddCells({{ordinal}, kept.Cell(nameReader.AtRva(*nameRva)), {function}});
            }
        }
    }
    directoryList->EndUpdate();
    names->EndUpdate();
}
