/*
 * Turns the text that picks an extra page into an index in one fixed table, then builds that
 * page's sheet and fills it from the image.
 */
#include "DumpExtraPages.h"

#include <memory>

#include "DelayImportPage.h"
#include "ResourcePage.h"
#include "TlsPage.h"
#include "VersionPage.h"

const std::array<ExtraPage, kExtraPageCount> kExtraPages = {{
    {10, &kVersionPage},
    {11, &kResourcePage},
    {12, &kDelayImportPage},
    {13, &kTlsPage},
}};

bool FindExtraPage(const std::string& text, size_t& index) {
    for (index = 0; index < kExtraPages.size(); ++index) {
        const ExtraPage& page = kExtraPages[index];
        // The digits must match exactly: "12" gives index 2, but "012" equals no page number.
        if (page.row != nullptr && (text == page.row->name || text == std::to_string(page.number)))
            return true;
    }
    // index is now 4, one past the last row, so it must not be passed on.
    return false;
}

std::unique_ptr<TabSheet> BuildFilledExtraPage(const ImageView& view, size_t index, const std::string& start,
                                               std::string& warnings) {
    const DumpPageRow& row = *kExtraPages[index].row;
    auto sheet = std::make_unique<TabSheet>(row.caption, row.name);
    // A fresh sheet replaces whatever the failed build had added, and fill never runs.
    if (!row.build(sheet.get()))
        return std::make_unique<TabSheet>(row.caption, row.name);
    PageWarnings found;
    row.fill(&view, *sheet, found);
    for (const std::string& line : found) {
        warnings += start;
        warnings += "warning: ";
        warnings += line;
        warnings += '\n';
    }
    return sheet;
}
