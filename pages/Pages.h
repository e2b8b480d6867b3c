// The seven pages in their order: a page's index is its kind. Each row names the
// page's caption, its layout builder and its filler; the window and the dump tool
// both drive the pages through this table.
#pragma once

#include <array>

#include "ImageView.h"
#include "TabSheet.h"

enum PageKind {
    kDosHeaderPage = 0,
    kFileHeaderPage,
    kOptionalHeaderPage,
    kSectionHeaderPage,
    kDataDirectoryPage,
    kImportDescriptorPage,
    kExportDirectoryPage,
};

struct PageRow {
    const char* caption;
    bool (*build)(TabSheet* sheet);
    void (*fill)(const ImageView* view, TabSheet& page);
};

extern const std::array<PageRow, 7> kPageTable;
