/*
 * Finds the rows of a list in which some column contains a text, ignoring ASCII case. SetText
 * folds the text once and keeps it; Matches then folds only the cell side while comparing, so the
 * text must be set before a search. Next and Previous go through Walk, which stops at the first
 * match, while FirstFrom and MatchCount go over every row because they also count. An empty text
 * matches no row.
 */
#include "RowFinder.h"

#include "Text.h"

QString FoldAsciiCase(QStringView text) {
    QString folded(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = FoldUnit(text.utf16()[i]);
    return folded;
}

// The needle must already be folded: only the units of text are folded here, so an unfolded needle
// could miss its matches.
bool ContainsIgnoringAsciiCase(QStringView text, QStringView foldedNeedle) {
    const qsizetype length = foldedNeedle.size();
    if (length == 0)
        return true;
    // Also keeps lastStart below from going negative.
    if (length > text.size())
        return false;
    const char16_t* hay = text.utf16();
    const char16_t* needle = foldedNeedle.utf16();
    const char16_t first = needle[0];
    // The last place a match can start: length units must follow it.
    const qsizetype lastStart = text.size() - length;
    for (qsizetype at = 0; at <= lastStart; ++at) {
        if (FoldUnit(hay[at]) != first)
            continue;
        qsizetype k = 1;
        while (k < length && FoldUnit(hay[at + k]) == needle[k])
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

void RowFinder::SetText(const QString& text) {
    text_ = text;
    folded_ = FoldAsciiCase(text);
}

bool RowFinder::Matches(size_t row) const {
    if (folded_.isEmpty())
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
    if (count == 0 || folded_.isEmpty())
        return kNoRow;
    // The remainder lets Next pass a start one past the last row: with 5 rows, current 4 gives 5,
    // which becomes 0.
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
    if (folded_.isEmpty())
        return found;
    const size_t start = from < 0 ? 0 : size_t(from);
    // Kept for the wrap: with from 3 and matches in rows 1 and 4 the result is row 4, with a match
    // in row 1 alone it is 1.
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
    // No current row, row 0 and a row beyond the end all start at the last row.
    const size_t start = current <= 0 || size_t(current) > count ? count - 1 : size_t(current) - 1;
    return Walk(start, -1);
}

size_t RowFinder::MatchCount() const {
    if (folded_.isEmpty())
        return 0;
    size_t matches = 0;
    const size_t count = list_.Count();
    for (size_t row = 0; row < count; ++row)
        matches += Matches(row) ? 1 : 0;
    return matches;
}
