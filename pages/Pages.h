// The seven pages in their order: a page's index is its kind. Each row names the
// page's name for scripts, its caption, its layout builder and its filler; the
// window and the dump tool both drive the pages through this table.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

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
    const char* name; // ASCII, what --page and the JSON forms call the page
    const char* caption;
    bool (*build)(TabSheet* sheet);
    void (*fill)(const ImageView* view, TabSheet& page);
};

extern const std::array<PageRow, 7> kPageTable;
// Page 2 of an image read in the PE32+ layout, which only the dump tool reads so.
extern const PageRow kOptionalHeader64Page;
// The page of that kind (below kPageTable.size()) for a view in its layout: the
// table's, but for page 2 in the PE32+ layout.
const PageRow& PageRowFor(const ImageView& view, size_t kind);

// The name a screen reader gives the list at position on page kind: what the list
// holds, then the page's caption, so that the lists of one page are told apart and
// the part that tells them apart is heard first. Empty when the page has no list
// at that position.
std::string ListName(int kind, int position);

// A fresh page of the given kind, built and filled from view: what the window
// shows on that page right after the file was dropped (a view in the PE32 layout,
// as the window's are). Null when the layout could not be built.
std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind);
// "# PATH" and the page of that kind for view, exactly as the dump tool prints
// them for that one page; empty when kind is not a page or its layout fails.
// path is the file's name as the system gave it, bytes.
std::string ImagePageAsText(std::string_view path, const ImageView& view, int kind);
