// The dump's own pages in their order, after the window's seven: page number
// kPageTable.size() + i is row i. The options, the help text and the JSON forms
// take the pages' names from here.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "DumpPage.h"

extern const std::span<const DumpPageRow* const> kDumpPages;

// Every page the dump prints: the window's seven and the dump's own.
size_t DumpPageCount();
// The name of page number (below DumpPageCount()).
const char* DumpPageName(size_t number);

// A fresh page of the dump's own, row i of kDumpPages, built and filled from
// view; what the filler found malformed is added to warnings. A page whose layout
// could not be built is its caption and no lists.
std::unique_ptr<TabSheet> BuildFilledDumpPage(const ImageView& view, size_t row, PageWarnings& warnings);
