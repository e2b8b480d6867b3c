// Finding rows of a report list by a part of any of their cells. This is the find
// box's logic on its own: it reads the list and answers row numbers, and knows
// nothing of views, selections or keys, so that it can be used and tested without
// a window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ReportList.h"

// True when the UTF-8 text contains needle, ASCII letters compared without case and
// every other byte exactly; needle must already be folded by FoldAsciiCase. An empty
// needle is contained in every text. On well-formed UTF-8 a match of bytes is a match
// of characters: no character's bytes occur inside another's, and the fold touches
// ASCII bytes only.
bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view foldedNeedle);
// text with 'a' to 'z' turned into 'A' to 'Z' and every other byte kept, as the sort folds it.
std::string FoldAsciiCase(std::string_view text);

class RowFinder {
public:
    static constexpr int kNoRow = -1;

    explicit RowFinder(const ReportList& list) : list_(list) {}

    // The UTF-8 text to find; an empty one matches no row.
    void SetText(std::string text);
    const std::string& Text() const { return text_; }

    // True when any cell of row contains the text.
    bool Matches(size_t row) const;
    struct Found {
        int row = kNoRow;
        size_t matches = 0;
    };
    // The first matching row at or after from (0 when from is kNoRow), wrapping
    // past the last row to the first (kNoRow when none matches), and how many rows
    // match: both from one pass over the rows, as each typed letter needs both.
    Found FirstFrom(int from) const;
    // The first matching row after current, or before it, wrapping at the ends;
    // current itself when it is the only match. From kNoRow, Next starts at the
    // first row and Previous at the last.
    int Next(int current) const;
    int Previous(int current) const;
    // How many rows match.
    size_t MatchCount() const;

private:
    // Walks rows from start (included) in direction step (+1 or -1) through every
    // row once, wrapping; the first that matches, or kNoRow.
    int Walk(size_t start, int step) const;

    const ReportList& list_;
    std::string text_;   // as typed
    std::string folded_; // as compared
};
