// The dump's own pages that --page names beyond the seven, by number (10 to 13)
// or name, printed after the seven in number order. They are never printed
// unless named.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "DumpPage.h"

struct ExtraPage {
    size_t number;
    const DumpPageRow* row;
};

constexpr size_t kExtraPageCount = 4;
extern const std::array<ExtraPage, kExtraPageCount> kExtraPages;

// True, with index set to its place in kExtraPages, when text is the number or
// the name of one of those pages.
bool FindExtraPage(const std::string& text, size_t& index);

// The page at index of kExtraPages built and filled from view, each line of what
// its filler found malformed appended to warnings after start (the "vorlin-dump:
// PATH: " of the file) and "warning: ". What a page whose layout could not be
// built shows: its caption and no lists.
std::unique_ptr<TabSheet> BuildFilledExtraPage(const ImageView& view, size_t index, const std::string& start,
                                               std::string& warnings);
