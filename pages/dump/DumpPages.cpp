#include "DumpPages.h"

#include "DebugPage.h"
#include "DelayImportPage.h"
#include "DigestPage.h"
#include "Pages.h"
#include "ResourcePage.h"
#include "RichPage.h"
#include "TlsPage.h"
#include "VersionPage.h"

namespace {

const DumpPageRow kDigestPage = {"digest", "Digest", CreateDigestPage, LoadDigestPage};
const DumpPageRow kRichPage = {"rich", "Rich header", CreateRichPage, LoadRichPage};
const DumpPageRow kDebugPage = {"debug", "IMAGE_DEBUG_DIRECTORY", CreateDebugPage, LoadDebugPage};

// One row per page, in page order: a page is added by its row here. The table
// holds addresses, which are constants, so that it is whole before any other
// file's start-up code (the help text) reads it.
const DumpPageRow* const kDumpPageTable[] = {
    &kDigestPage, &kRichPage, &kDebugPage, &kVersionPage, &kResourcePage, &kDelayImportPage, &kTlsPage,
};

} // namespace

const std::span<const DumpPageRow* const> kDumpPages = kDumpPageTable;

size_t DumpPageCount() {
    return kPageTable.size() + kDumpPages.size();
}

const char* DumpPageName(size_t number) {
    return number < kPageTable.size() ? kPageTable[number].name : kDumpPages[number - kPageTable.size()]->name;
}

std::unique_ptr<TabSheet> BuildFilledDumpPage(const ImageView& view, size_t row, PageWarnings& warnings) {
    const DumpPageRow& page = *kDumpPages[row];
    auto sheet = std::make_unique<TabSheet>(page.caption, page.name);
    if (!page.build(sheet.get()))
        return std::make_unique<TabSheet>(page.caption, page.name);
    page.fill(&view, *sheet, warnings);
    return sheet;
}
