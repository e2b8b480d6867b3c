#include "TlsPage.h"

#include <optional>
#include <string>
#include <vector>

#include "Create.h"
#include "DumpLists.h"
#include "Formats.h"
#include "PageReads.h"

namespace {

// Where each field of the TLS directory lies, and its width, in each layout: the
// four addresses are as wide as the layout's pointers, the last two 32 bits.
struct TlsField {
    uint32_t offset;
    uint32_t size;
};
constexpr std::array<TlsField, 6> kTls32 = {{{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}}};
constexpr std::array<TlsField, 6> kTls64 = {{{0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 4}, {36, 4}}};
constexpr size_t kCallbacksField = 3;

bool BuildTls(TabSheet* sheet) {
    ReportList* fields = CreateFieldsList(sheet, "fields", {kTlsFieldNames.begin(), kTlsFieldNames.end()});
    if (fields == nullptr)
        return false;
    ReportList* callbacks = CreateReportListView(sheet);
    if (callbacks == nullptr) {
        sheet->FreeControl(fields);
        return false;
    }
    callbacks->name = "callbacks";
    callbacks->AddColumn("回调函数VA", -1, "va");
    callbacks->AddColumn("回调函数RVA", -1, "rva");
    return true;
}

// The value of a field at offset, of size bytes; nothing when it lies outside the view.
std::optional<uint64_t> FieldAt(const ImageView* view, uint64_t offset, uint32_t size) {
    if (size == 8)
        return ReadAt<uint64_t>(view, offset);
    const auto value = ReadAt<uint32_t>(view, offset);
    return value ? std::optional<uint64_t>(*value) : std::nullopt;
}

// The callback array at the virtual address va: one row per entry up to the zero
// entry. An array that runs off the end of the file gives its entries up to there.
void AddCallbacks(const ImageView* view, uint64_t va, ReportList* list, PageWarnings& warnings) {
    const auto rva = RvaOfVa(view, va);
    const auto start = rva ? OffsetOfRva(view, *rva) : std::nullopt;
    if (!start) {
        warnings.push_back("the TLS callback array at " + LayoutHex(view, va) + " lies outside the file");
        return;
    }
    const uint32_t width = view->layout == ImageLayout::Pe32Plus ? 8 : 4;
    uint64_t room = RowLimitOf(view);
    std::string rvaText;
    for (uint64_t at = *start;; at += width) {
        const auto entry = FieldAt(view, at, width);
        if (!entry) {
            warnings.push_back("the TLS callback array at " + LayoutHex(view, va) +
                               " runs off the end of the file before its zero entry");
            return;
        }
        if (*entry == 0 || room-- == 0)
            return;
        const auto callbackRva = RvaOfVa(view, *entry);
        rvaText = callbackRva ? Hex8(*callbackRva) : std::string();
        list->AddItem(LayoutHex(view, *entry), {rvaText});
    }
}

void FillTls(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    ReportList* fields = page.Control(0);
    ReportList* callbacks = page.Control(1);
    if (view == nullptr || fields == nullptr || callbacks == nullptr)
        return;
    callbacks->BeginUpdate();
    callbacks->Clear();
    std::vector<std::string> values(kTlsFieldNames.size());
    const auto entry = DirectoryEntry(view, kTlsEntry);
    if (entry && entry->VirtualAddress != 0) {
        const auto& layout = view->layout == ImageLayout::Pe32Plus ? kTls64 : kTls32;
        const auto at = OffsetOfRva(view, entry->VirtualAddress);
        std::optional<uint64_t> callbackArray;
        bool whole = at.has_value();
        for (size_t field = 0; at && field < layout.size(); ++field) {
            const auto value = FieldAt(view, *at + layout[field].offset, layout[field].size);
            if (!value) {
                whole = false;
                continue;
            }
            values[field] = layout[field].size == 8 ? Hex16(*value) : Hex8(uint32_t(*value));
            if (field == kCallbacksField)
                callbackArray = value;
        }
        if (!whole)
            warnings.push_back("the TLS directory at RVA " + Hex8(entry->VirtualAddress) +
                               (at ? " runs off the end of the file" : " lies outside the file"));
        if (callbackArray && *callbackArray != 0)
            AddCallbacks(view, *callbackArray, callbacks, warnings);
    }
    SetFields(*fields, std::move(values));
    callbacks->EndUpdate();
}

} // namespace

const DumpPageRow kTlsPage = {"tls", "IMAGE_TLS_DIRECTORY", BuildTls, FillTls};
