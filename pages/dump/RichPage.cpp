/*
 * Shows a decoded Rich header as two lists, one of single fields and one with a row per tool
 * entry. LoadRichPage finds them by the order CreateRichPage made them in: fields at 0, entries at
 * 1.
 */
#include "RichPage.h"

#include "DumpLists.h"
#include "Formats.h"
#include "RichHeader.h"
#include "RichProducts.h"

namespace {

// Indexes into the names CreateRichPage gives the "header" list, so both must keep one order: kKey
// is 2, and "key" is the third name.
enum HeaderField : size_t { kDansOffset, kRichOffset, kKey, kChecksum, kChecksumValid };

} // namespace

bool CreateRichPage(TabSheet* sheet) {
    if (CreateFieldsList(sheet, "header", {"dans_offset", "rich_offset", "key", "checksum", "checksum_valid"}) ==
        nullptr)
        return false;
    if (CreateTableList(sheet, "entries", {"product_id", "build", "count", "product"}) == nullptr) {
        // Control 0 is the field list made just above, provided the sheet came in empty.
        sheet->FreeControl(sheet->Control(0));
        return false;
    }
    return true;
}

void LoadRichPage(const ImageView* view, TabSheet& page, PageWarnings& warnings) {
    if (view == nullptr || page.ControlCount() < 2)
        return;
    ReportList& header = *page.Control(0);
    ReportList& entries = *page.Control(1);
    entries.BeginUpdate();
    entries.Clear();
    const std::optional<RichHeader> rich = ReadRichHeader(*view, warnings);
    if (rich) {
        SetField(header, kRichOffset, OffsetText(rich->richOffset));
        SetField(header, kKey, Hex8(rich->key));
        // Without DanS, ReadRichHeader returns before computing the checksum, and its 0 would show
        // as a mismatch.
        if (rich->dansOffset) {
            SetField(header, kDansOffset, OffsetText(*rich->dansOffset));
            SetField(header, kChecksum, Hex8(rich->checksum));
            SetField(header, kChecksumValid, rich->checksum == rich->key ? "true" : "false");
        }
        for (const RichEntry& entry : rich->entries)
            entries.AddItem(DecimalText(entry.productId),
                            {DecimalText(entry.build), DecimalText(entry.count), RichProductName(entry.productId)});
    }
    entries.EndUpdate();
}
