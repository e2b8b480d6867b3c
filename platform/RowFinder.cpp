/*
 * Searches the rows of a list for a piece of text, ignoring the case of ASCII letters. SetText
 * keeps the needle folded, and Matches tries it against the cells of one row, whose bytes are
 * folded as they are compared. FirstFrom and MatchCount run Matches over every row, while Next and
 * Previous stop at the first hit through Walk.
 */
#include "RowFinder.h"

#include "Text.h"

std::string FoldAsciiCase(std::string_view text) {
    std::string folded(text);
    for (char& byte : folded)
        byte = FoldByte(byte);
    return folded;
}

bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view foldedNeedle) {
    const size_t length = foldedNeedle.size();
    if (length == 0)
        return true;
    // Keeps the unsigned subtraction below from wrapping round.
    if (length > text.size())
        return false;
    const char first = foldedNeedle[0];
    // The last place a match can start: length bytes must follow it.
    const size_t lastStart = text.size() - length;
    for (size_t at = 0; at <= lastStart; ++at) {
        if (FoldByte(text[at]) != first)
            continue;
        size_t k = 1;
        while (k < length && FoldByte(text[at + k]) == foldedNeedle[k])
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

void RowFinder::SetText(std::string text) {
    folded_ = FoldAsciiCase(text);
    text_ = std::move(text);
}

bool RowFinder::Matches(size_t row) const {
    // ContainsIgnoringAsciiCase finds an empty needle in every text, so without this test an empty
    // search would match rows.
    if (folded_.empty())
        return false;
    const int columns = int(list_.Columns().size());
    for (int column = 0; column < columns; ++column) {
        // A view of the list's own text, read only while it compares: no cell is copied.
        if (ContainsIgnoringAsciiCase(list_.View(row, column), folded_))
            return true;
    }
    return false;
}

int RowFinder::Walk(size_t start, int step) const {
    const size_t count = list_.Count();
    if (count == 0 || folded_.empty())
        return kNoRow;
    // Next may pass one past the last row: with 5 rows, current 4 gives 5 % 5 = 0.
    size_t row = start % count;
    for (size_t seen = 0; seen < count; ++seen) {
        if (Matches(row))
            return int(row);
        row = step > 0 ? (row + 1 == count ? 0 : row + 1) : (row == 0 ? count - 1 : row - 1);
    }
    return kNoRow;
}

RowFinder::Found RowFinder::FirstFrom(int from) const {
    Found found;
    if (folded_.empty())
        return found;
    const size_t start = from < 0 ? 0 : size_t(from);
    // The wrapped answer, noted in the same pass. With matches in rows 1 and 4, from 2 gives row 4
    // and from 5 gives row 1; both count 2.
    int firstBeforeStart = kNoRow;
    const size_t count = list_.Count();
    for (size_t row = 0; row < count; ++row) {
        if (!Matches(row))
            continue;
        ++found.matches;
        if (row < start && firstBeforeStart == kNoRow)
            firstBeforeStart = int(row);
        else if (row >= start && found.row == kNoRow)
            found.row = int(row);
    }
    // Past the last row the search goes on from the first.
    if (found.row == kNoRow)
        found.row = firstBeforeStart;
    return found;
}

int RowFinder::Next(int current) const {
    return Walk(current < 0 ? 0 : size_t(current) + 1, +1);
}

int RowFinder::Previous(int current) const {
    const size_t count = list_.Count();
    if (count == 0)
        return kNoRow;
    // Row 0, kNoRow and a row beyond the end of the list all start at the last row.
    const size_t start = current <= 0 || size_t(current) > count ? count - 1 : size_t(current) - 1;
    return Walk(start, -1);
}

size_t RowFinder::MatchCount() const {
    if (folded_.empty())
        return 0;
    size_t matches = 0;
    const size_t count = list_.Count();
    for (size_t row = 0; row < count; ++row)
        matches += Matches(row) ? 1 : 0;
    return matches;
}
