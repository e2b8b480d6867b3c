#include "ReportList.h"

#include <algorithm>
#include <cstring>

#include "Text.h"

namespace {

// How many bytes at the start of first and second fold alike.
size_t FoldedAlike(std::string_view first, std::string_view second) {
    const size_t common = std::min(first.size(), second.size());
    size_t at = 0;
    while (at < common && FoldByte(first[at]) == FoldByte(second[at]))
        ++at;
    return at;
}

// Up to eight bytes folded as CompareText folds them, the first in the highest
// place, zero past their end: numbers that order as the bytes do.
uint64_t FoldedWord(std::string_view bytes) {
    uint64_t word = 0;
    for (size_t at = 0; at < 8; ++at)
        word = word << 8 | (at < bytes.size() ? static_cast<unsigned char>(FoldByte(bytes[at])) : 0u);
    return word;
}

// What the sort knows of a row before it reads its text again: sixteen bytes of the
// text it is sorted by, folded (zero past the text's end), and how many bytes the
// text has from there, up to kMore for "more than sixteen".
struct SortHead {
    static constexpr uint32_t kBytes = 16;
    static constexpr uint32_t kMore = kBytes + 1;
    uint64_t high;
    uint64_t low;
    uint32_t bytes;
    uint32_t row;

    static SortHead Of(std::string_view text, size_t row) {
        return {FoldedWord(text), FoldedWord(text.substr(std::min<size_t>(8, text.size()))),
                uint32_t(std::min<size_t>(text.size(), kMore)), uint32_t(row)};
    }
    // The sign of CompareText of the two texts, or 0 when they are the same text or
    // go on alike beyond their heads (both counts kMore).
    int Compare(const SortHead& other) const {
        if (high != other.high)
            return high < other.high ? -1 : 1;
        if (low != other.low)
            return low < other.low ? -1 : 1;
        // The same heads: a text that ends within its head is a prefix of the other,
        // what follows in the longer one folding as the head's zeros do.
        return int(bytes > other.bytes) - int(bytes < other.bytes);
    }
};

} // namespace

ReportList::~ReportList() {
    Tell([](ReportListObserver& o) { o.ListDestroyed(); });
}

void ReportList::AddObserver(ReportListObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ReportList::RemoveObserver(ReportListObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <class Call> void ReportList::Tell(Call call) {
    // A copy: an observer may go while it is told.
    const std::vector<ReportListObserver*> observers = observers_;
    for (ReportListObserver* observer : observers)
        call(*observer);
}

void ReportList::AddColumn(std::string caption, int fixedWidth, std::string key) {
    const int at = int(columns_.size());
    Tell([at](ReportListObserver& o) { o.ColumnAboutToBeAdded(at); });
    columns_.push_back({std::move(caption), fixedWidth, std::move(key)});
    Tell([](ReportListObserver& o) { o.ColumnAdded(); });
}

std::vector<int> ReportList::ColumnWidths(int clientWidth) const {
    std::vector<int> fixed;
    fixed.reserve(columns_.size());
    for (const ReportColumn& column : columns_)
        fixed.push_back(column.fixedWidth);
    return AutoColumnWidths(fixed, clientWidth);
}

size_t ReportList::CellCountOf(uint32_t id) const {
    const size_t end = id + 1 < items_.size() ? items_[id + 1].firstCell : sizes_.size();
    return end - items_[id].firstCell;
}

const std::string* ReportList::WrittenText(size_t cell) const {
    const auto at = std::lower_bound(written_.begin(), written_.end(), cell,
                                     [](const auto& written, size_t number) { return written.first < number; });
    return at != written_.end() && at->first == cell ? &at->second : nullptr;
}

const std::string& ReportList::KeptAt(const char* at) const {
    KeptIndex kept;
    std::memcpy(&kept, at, sizeof(kept));
    return kept_[kept];
}

std::string_view ReportList::View(size_t row, int column) const {
    const uint32_t id = order_[row];
    if (column < 0 || size_t(column) >= CellCountOf(id))
        return {};
    const Item& item = items_[id];
    const size_t cell = item.firstCell + size_t(column);
    if (const std::string* written = written_.empty() ? nullptr : WrittenText(cell))
        return *written;
    size_t start = item.text;
    for (size_t before = item.firstCell; before < cell; ++before)
        start += sizes_[before] == kKept ? sizeof(KeptIndex) : sizes_[before];
    const char* at = blocks_[item.block].bytes.get() + start;
    return sizes_[cell] == kKept ? std::string_view(KeptAt(at)) : std::string_view(at, sizes_[cell]);
}

int ReportList::RowOfId(uint32_t id) const {
    const auto found = std::find(order_.begin(), order_.end(), id);
    return found == order_.end() ? -1 : int(found - order_.begin());
}

size_t ReportList::KeepText(std::string_view text) {
    kept_.emplace_back(text);
    return kept_.size() - 1;
}

void ReportList::AddBlock(size_t bytes) {
    const size_t next = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity, kLargestBlock);
    TextBlock& block = blocks_.emplace_back();
    block.capacity = std::max(next, bytes);
    block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
}

inline ReportList::Item ReportList::StartItem(size_t bytes) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes)
        AddBlock(bytes);
    return {uint32_t(blocks_.size() - 1), uint32_t(blocks_.back().size), uint32_t(sizes_.size())};
}

void ReportList::AddKeptCell(size_t kept) {
    const auto index = KeptIndex(kept);
    blocks_.back().Append(&index, sizeof(index));
    sizes_.push_back(kKept);
}

void ReportList::AddCell(std::string_view text) {
    if (text.size() >= kKept) {
        AddKeptCell(KeepText(text));
        return;
    }
    sizes_.push_back(CellSize(text.size()));
    blocks_.back().Append(text.data(), text.size());
}

inline void ReportList::AddRow(const Item& item) {
    order_.push_back(uint32_t(items_.size()));
    items_.push_back(item);
    Changed(true);
}

template <class Texts> void ReportList::AddTexts(std::string_view caption, const Texts& subItems) {
    size_t bytes = CellBytes(caption);
    for (const std::string_view text : subItems)
        bytes += CellBytes(text);
    const Item item = StartItem(bytes);
    AddCell(caption);
    for (const std::string_view text : subItems)
        AddCell(text);
    AddRow(item);
}

void ReportList::AddItem(std::string_view caption, std::initializer_list<std::string_view> subItems) {
    AddTexts(caption, subItems);
}

void ReportList::AddItem(std::string_view caption, const std::vector<std::string>& subItems) {
    AddTexts(caption, subItems);
}

void ReportList::AddCells(std::initializer_list<ListCell> cells) {
    // The fillers' loops add most rows here, a few short cells each: the row's texts
    // and sizes are written in one pass, straight into their tables.
    const auto isKept = [this](const ListCell& cell) {
        return cell.kept != ListCell::kNotKept && cell.kept < kept_.size();
    };
    size_t bytes = 0;
    for (const ListCell& cell : cells)
        bytes += isKept(cell) ? sizeof(KeptIndex) : CellBytes(cell.text);
    const Item item = StartItem(bytes);
    TextBlock& block = blocks_.back();
    for (const ListCell& cell : cells) {
        if (!isKept(cell) && cell.text.size() < kKept) {
            sizes_.push_back(CellSize(cell.text.size()));
            block.Append(cell.text.data(), cell.text.size());
            continue;
        }
        const auto index = KeptIndex(isKept(cell) ? cell.kept : KeepText(cell.text));
        sizes_.push_back(kKept);
        block.Append(&index, sizeof(index));
    }
    AddRow(item);
}

void ReportList::Reserve(size_t count, size_t cellsPerItem) {
    items_.reserve(count);
    order_.reserve(count);
    sizes_.reserve(count * cellsPerItem);
}

void ReportList::Clear() {
    // The items that come next stand in the order they are added: no sort's.
    const bool wasSorted = sorted_.column >= 0;
    sorted_ = {};
    if (items_.empty() && kept_.empty()) {
        if (wasSorted)
            Changed(true);
        return;
    }
    // Swapped with empty ones, so that a list emptied for a smaller image gives its room back.
    std::vector<Item>().swap(items_);
    std::vector<uint32_t>().swap(order_);
    std::vector<CellSize>().swap(sizes_);
    std::vector<std::string>().swap(kept_);
    std::vector<std::pair<size_t, std::string>>().swap(written_);
    std::vector<TextBlock>().swap(blocks_);
    Changed(true);
}

void ReportList::SetSubItemById(uint32_t id, size_t index, std::string text) {
    if (id >= items_.size() || index + 1 >= CellCountOf(id))
        return;
    // The new text is held by its cell and replaced again at the next fill, so that
    // rewriting the fixed rows at every fill does not make the list grow.
    const size_t cell = items_[id].firstCell + index + 1;
    const auto at = std::lower_bound(written_.begin(), written_.end(), cell,
                                     [](const auto& written, size_t number) { return written.first < number; });
    if (at != written_.end() && at->first == cell)
        at->second = std::move(text);
    else
        written_.emplace(at, cell, std::move(text));
    Changed(false);
}

void ReportList::BeginUpdate() {
    ++updateDepth_;
}

void ReportList::EndUpdate() {
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    // The tables grew in steps while the items came; what they did not use goes back.
    if (pendingReset_) {
        items_.shrink_to_fit();
        order_.shrink_to_fit();
        sizes_.shrink_to_fit();
        if (!blocks_.empty() && blocks_.back().size < blocks_.back().capacity) {
            TextBlock& block = blocks_.back();
            auto exact = std::make_unique_for_overwrite<char[]>(block.size);
            std::memcpy(exact.get(), block.bytes.get(), block.size);
            block.bytes = std::move(exact);
            block.capacity = block.size;
        }
    }
    Publish();
}

void ReportList::Publish() {
    if (pendingReset_)
        Tell([](ReportListObserver& o) { o.RowsReset(); });
    else if (pendingData_ && !order_.empty())
        Tell([](ReportListObserver& o) { o.CellsChanged(); });
    pendingReset_ = pendingData_ = false;
}

void ReportList::Changed(bool rowsChanged) {
    (rowsChanged ? pendingReset_ : pendingData_) = true;
    if (updateDepth_ == 0)
        Publish();
}

void ReportList::SortItems(int column, bool descending) {
    sorted_ = {column, descending};
    const size_t count = order_.size();
    if (count < 2)
        return;
    // The texts of a column may all begin alike, folded (the "0x000" of small numbers,
    // a prefix every export name shares): CompareText finds those bytes equal in every
    // pair, so each text's head starts after them, where the texts differ.
    const std::string_view first = View(0, column);
    size_t alike = first.size();
    for (size_t row = 1; row < count && alike > 0; ++row)
        alike = FoldedAlike(first.substr(0, alike), View(row, column));
    std::vector<SortHead> heads;
    heads.reserve(count);
    for (size_t row = 0; row < count; ++row)
        heads.push_back(SortHead::Of(View(row, column).substr(alike), row));
    // Most comparisons are decided by the heads alone, which lie side by side; only
    // texts that go on alike beyond them are read again. Rows of equal texts keep
    // their order: the row decides between them.
    std::sort(heads.begin(), heads.end(), [&](const SortHead& a, const SortHead& b) {
        int r = a.Compare(b);
        if (r == 0 && a.bytes == SortHead::kMore)
            r = CompareText(View(a.row, column), View(b.row, column));
        if (r != 0)
            return descending ? r > 0 : r < 0;
        return a.row < b.row;
    });
    // The views hear of the new order as a change of layout, not as new rows, so
    // that the selected item stays selected wherever it now stands.
    Tell([](ReportListObserver& o) { o.LayoutAboutToBeChanged(); });
    std::vector<uint32_t> sorted;
    sorted.reserve(count);
    for (const SortHead& head : heads)
        sorted.push_back(order_[head.row]);
    order_ = std::move(sorted);
    Tell([](ReportListObserver& o) { o.LayoutChanged(); });
}

void ReportList::SetBounds(const Bounds& newBounds) {
    if (bounds == newBounds)
        return;
    bounds = newBounds;
    Tell([](ReportListObserver& o) { o.BoundsChanged(); });
}

void ReportList::ColumnClick(int column) {
    if (onColumnClick)
        onColumnClick(this, column);
}
