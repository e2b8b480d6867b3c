/*
 * Builds and fills the two lists of delay-load imports: the descriptors with their raw fields, and
 * the functions found through each descriptor's name table. FillDelayImports walks the descriptor
 * array and calls AddFunctions after each descriptor's row, so functions stand in descriptor
 * order. FormOf decides per descriptor whether its fields are RVAs or addresses, and lookups of
 * its fields go through that form. The builder has to run first, since the filler takes the lists
 * by position, and one row budget for functions is shared by all descriptors.
 */
#include "DelayImportPage.h"

#include <string>

#include "Create.h"
#include "Formats.h"
#include "PageReads.h"
#include "qorPE.h"

namespace {

#pragma pack(push, 1)
// Eight 32-bit fields, 32 bytes, laid over the file's bytes as they are; the size is also the step
// from one descriptor to the next.
struct IMAGE_DELAYLOAD_DESCRIPTOR {
    uint32_t Attributes;
    uint32_t DllNameRVA;
    uint32_t ModuleHandleRVA;
    uint32_t ImportAddressTableRVA;
    uint32_t ImportNameTableRVA;
    uint32_t BoundImportAddressTableRVA;
    uint32_t UnloadInformationTableRVA;
    uint32_t TimeDateStamp;
};
#pragma pack(pop)
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);

constexpr uint32_t kDlattrRva = 1;

// Creation order gives the positions the filler relies on: descriptors 0, functions 1. The columns
// must keep the order in which the AddCells calls give their cells. If the second list fails, the
// first is freed.
bool BuildDelayImports(TabSheet* sheet) {
    ReportList* descriptors = CreateReportListView(sheet);
    if (descriptors == nullptr)
        return false;
    descriptors->name = "descriptors";
    descriptors->AddColumn("延迟引入文件名", -1, "dll");
    for (const char* key :
         {"Attributes", "DllNameRVA", "ModuleHandleRVA", "ImportAddressTableRVA", "ImportNameTableRVA",
          "BoundImportAddressTableRVA", "UnloadInformationTableRVA", "TimeDateStamp"})
        descriptors->AddColumn(key, -1, key);
    ReportList* functions = CreateReportListView(sheet);
    if (functions == nullptr) {
        sheet->FreeControl(descriptors);
        return false;
    }
    functions->name = "functions";
    functions->AddColumn("Name<函数名称>", -1, "Name");
    functions->AddColumn("Hint<函数序号>", -1, "Hint");
    functions->AddColumn("Ordinal", -1, "ordinal");
    functions->AddColumn("函数所处文件", -1, "dll");
    functions->AddColumn("INT", -1, "thunk");
    return true;
}

// A descriptor read in its form: the RVA a field names, through ImageBase in the
// old form. Zero stays zero: the field is absent.
struct DescriptorForm {
    bool addresses;
    uint32_t base; // the low 32 bits of ImageBase, which the old form's fields carry

    // With a base of 0x00400000, the old form's field 0x00405000 becomes RVA 0x5000. The
    // subtraction is unsigned, so a field below the base wraps to a high RVA.
    uint32_t Rva(uint32_t field) const { return addresses && field != 0 ? field - base : field; }
};

DescriptorForm FormOf(const ImageView* view, const IMAGE_DELAYLOAD_DESCRIPTOR& d) {
    // No 64-bit compiler wrote the old form.
    const bool addresses = view->layout == ImageLayout::Pe32 && (d.Attributes & kDlattrRva) == 0;
    // Without a readable ImageBase the base is 0, and the fields pass through unchanged.
    return {addresses, uint32_t(ImageBaseOf(view).value_or(0))};
}

// The functions of one descriptor's name table, up to its zero entry or the view's end.
void AddFunctions(const ImageView* view, const IMAGE_DELAYLOAD_DESCRIPTOR& d, const ListNames::Cell& dll,
                  ReportList* list, ListNames& names, uint64_t& room, PageWarnings& warnings) {
    const DescriptorForm form = FormOf(view, d);
    const uint32_t tableRva = form.Rva(d.ImportNameTableRVA);
    if (tableRva == 0)
        return;
    const auto table = OffsetOfRva(view, tableRva);
    if (!table) {
        warnings.push_back("the delay-load name table at RVA " + Hex8(tableRva) + " lies outside the file");
        return;
    }
    // The table's entries are as wide as the image's addresses: 8 bytes in PE32+, otherwise 4. The
    // ordinal flag is the top bit of that width.
    const bool wide = view->layout == ImageLayout::Pe32Plus;
    const uint64_t width = wide ? 8 : 4;
    const uint64_t ordinalFlag = wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    std::string hint;
    std::string ordinal;
    // room is the caller's counter, carried from one descriptor to the next, so tables that
    // overlap or repeat cannot grow the list without bound. Running out of room ends the walk
    // without a warning.
    for (uint64_t at = *table; room > 0; at += width) {
        std::optional<uint64_t> entry;
        if (wide)
            entry = ReadAt<uint64_t>(view, at);
        else if (const auto narrow = ReadAt<uint32_t>(view, at))
            entry = *narrow;
        if (!entry) {
            warnings.push_back("the delay-load name table at RVA " + Hex8(tableRva) +
                               " runs off the end of the file before its zero entry");
            return;
        }
        if (*entry == 0)
            return;
        --room;
        // The INT cell is made from the entry as stored, before any ImageBase is taken off.
        const std::string thunk = LayoutHex(view, *entry);
        if ((*entry & ordinalFlag) != 0) {
            // The ordinal is the entry's low 16 bits.
            SetHex4(ordinal, uint16_t(*entry));
            // An entry of 0x80000010 in a PE32 image imports ordinal 0x0010; its name and hint
            // cells stay empty.
            list->AddCells({{}, {}, {ordinal}, dll.AsListCell(), {thunk}});
            continue;
        }
        // The hint and name entry: by the low 31 bits of an RVA entry, by the whole
        // address in the old form.
        const uint32_t byName = form.addresses ? form.Rva(uint32_t(*entry)) : uint32_t(*entry & 0x7FFFFFFF);
        // Entry 0x00006120 leads to RVA 0x6120, and so does 0x00406120 in the old form with a base
        // of 0x00400000.
        const auto place = OffsetOfRva(view, byName);
        const auto value = place ? ReadAt<uint16_t>(view, *place) : std::nullopt;
        // hint is reused from row to row, so it must be cleared when nothing was read, or the
        // previous function's hint would show here.
        if (value)
            SetHex4(hint, *value);
        else
            hint.clear();
        // The name follows the two bytes of the hint. When the hint cannot be read, no place is
        // passed for the name, but the row is still added with its thunk.
        const ListNames::Cell name = names.Ansi(value ? std::optional<uint64_t>(*place + 2) : std::nullopt);
        list->AddCells({name.AsListCell(), {hint}, {}, dll.AsListCell(), {thunk}});
    }
}

void FillDelayImports(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    ReportList* descriptors = page.Control(0);
    ReportList* functions = page.Control(1);
    if (view == nullptr || descriptors == nullptr || functions == nullptr)
        return;
    descriptors->BeginUpdate();
    functions->BeginUpdate();
    descriptors->Clear();
    functions->Clear();
    // A directory address of zero means no delay imports: both lists stay empty and nothing is
    // warned about.
    const auto entry = DirectoryEntry(view, kDelayImportEntry);
    const auto first = entry && entry->VirtualAddress != 0 ? OffsetOfRva(view, entry->VirtualAddress) : std::nullopt;
    if (entry && entry->VirtualAddress != 0 && !first)
        warnings.push_back("the delay-load descriptors at RVA " + Hex8(entry->VirtualAddress) +
                           " lie outside the file");
    ListNames descriptorNames(view, descriptors);
    ListNames functionNames(view, functions);
    uint64_t descriptorRoom = RowLimitOf(view);
    uint64_t functionRoom = RowLimitOf(view);
    // The array ends at the all-zero descriptor, at the view's end or once the list is full.
    for (uint64_t at = first.value_or(view->length); first; at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
        const auto* d = StructAt<IMAGE_DELAYLOAD_DESCRIPTOR>(view, at);
        if (d == nullptr) {
            warnings.push_back("the delay-load descriptors at RVA " + Hex8(entry->VirtualAddress) +
                               " run off the end of the file before the zero descriptor");
            break;
        }
        // The fields joined by OR are zero only when each of them is. The room is tested before it
        // is lowered, so a limit of N allows N rows, and a zero descriptor uses up none.
        if ((d->Attributes | d->DllNameRVA | d->ModuleHandleRVA | d->ImportAddressTableRVA | d->ImportNameTableRVA |
             d->BoundImportAddressTableRVA | d->UnloadInformationTableRVA | d->TimeDateStamp) == 0 ||
            descriptorRoom-- == 0)
            break;
        const DescriptorForm form = FormOf(view, *d);
        // A name field of zero is not looked up, since RVA 0 would point at the image's start. The
        // descriptor keeps its row.
        const auto namePlace = form.Rva(d->DllNameRVA) != 0 ? OffsetOfRva(view, form.Rva(d->DllNameRVA)) : std::nullopt;
        descriptors->AddCells({descriptorNames.Ansi(namePlace).AsListCell(),
                               {Hex8(d->Attributes)},
                               {Hex8(d->DllNameRVA)},
                               {Hex8(d->ModuleHandleRVA)},
                               {Hex8(d->ImportAddressTableRVA)},
                               {Hex8(d->ImportNameTableRVA)},
                               {Hex8(d->BoundImportAddressTableRVA)},
                               {Hex8(d->UnloadInformationTableRVA)},
                               {Hex8(d->TimeDateStamp)}});
        // The DLL's name is asked for again through functionNames, the ListNames made for the
        // functions list, and then serves all rows of this descriptor.
        AddFunctions(view, *d, functionNames.Ansi(namePlace), functions, functionNames, functionRoom, warnings);
    }
    descriptors->EndUpdate();
    functions->EndUpdate();
}

} // namespace

// The builder and the filler are local to this source, so this row is the way to reach them.
const DumpPageRow kDelayImportPage = {"delay_imports", "IMAGE_DELAYLOAD_DESCRIPTOR", BuildDelayImports,
                                      FillDelayImports};
