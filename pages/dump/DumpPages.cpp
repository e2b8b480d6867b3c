#include "DumpPages.h"

#include "DebugPage.h"
#include "DigestPage.h"
#include "Pages.h"
#include "RichPage.h"

namespace {

// One row per page, in page order: a page is added by its row here.
const DumpPageRow kDumpPageTable[] = {
    {"digest", "Digest", CreateDigestPage, LoadDigestPage},
    {"rich", "Rich header", CreateRichPage, LoadRichPage},
    {"debug", "IMAGE_DEBUG_DIRECTORY", CreateDebugPage, LoadDebugPage},
};

} // namespace

const std::span<const DumpPageRow> kDumpPages = kDumpPageTable;

size_t DumpPageCount() {
    return kPageTable.size() + kDumpPages.size();
}

const char* DumpPageName(size_t number) {
    return number < kPageTable.size() ? kPageTable[number].name : kDumpPages[number - kPageTable.size()].name;
}

std::unique_ptr<TabSheet> BuildFilledDumpPage(const ImageView& view, size_t row, PageWarnings& warnings) {
    const DumpPageRow& page = kDumpPages[row];
    auto sheet = std::make_unique<TabSheet>(page.caption, page.name);
    if (!page.build(sheet.get()))
        return std::make_unique<TabSheet>(page.caption, page.name);
    page.fill(&view, *sheet, warnings);
    return sheet;
}
