#include "ReportList.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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

// What the sort knows of an item before it reads its text again: sixteen bytes of
// the text it is sorted by, folded (zero past the text's end), and how many bytes the
// text has from there, up to kMore for "more than sixteen". With the count as the
// lowest digit they make one number, and numbers order as CompareText orders texts,
// but that two texts which go on alike beyond their heads have the same number.
struct SortHead {
    static constexpr uint32_t kBytes = 16;
    static constexpr uint32_t kMore = kBytes + 1;
    static constexpr int kDigits = 17;
    uint32_t bytes;
    uint32_t id;
    uint64_t low;
    uint64_t high;

    static SortHead Of(std::string_view text, uint32_t id) {
        return {uint32_t(std::min<size_t>(text.size(), kMore)), id,
                FoldedWord(text.substr(std::min<size_t>(8, text.size()))), FoldedWord(text)};
    }
    // Digit d of the number, 0 the lowest.
    unsigned Digit(int d) const {
        if (d == 0)
            return bytes;
        return unsigned((d <= 8 ? low : high) >> (8 * ((d - 1) % 8))) & 0xFF;
    }
    bool SameAs(const SortHead& other) const { return high == other.high && low == other.low && bytes == other.bytes; }
};

// Orders count heads by their number, ascending or descending, heads of the same
// number keeping their order: a radix sort, one pass for each digit (the lowest
// first) in which the heads differ. A text that ends within its head has a lower
// number than every longer one of the same head, which it is a prefix of: what
// follows in the longer one folds as the head's zeros do.
//
// Sorting the heads by comparisons took twice as long at a million rows and grew
// with n log n; this makes one pass for each digit in which the heads differ.
void SortHeads(std::unique_ptr<SortHead[]>& heads, size_t count, bool descending) {
    const unsigned flip = descending ? 0xFF : 0;
    std::vector<std::array<uint32_t, 256>> counts(SortHead::kDigits);
    for (size_t i = 0; i < count; ++i)
        for (int d = 0; d < SortHead::kDigits; ++d)
            ++counts[size_t(d)][heads[i].Digit(d) ^ flip];
    std::unique_ptr<SortHead[]> moved;
    for (int d = 0; d < SortHead::kDigits; ++d) {
        std::array<uint32_t, 256>& places = counts[size_t(d)];
        if (std::find(places.begin(), places.end(), uint32_t(count)) != places.end())
            continue; // every head has the same digit here
        uint32_t place = 0;
        for (uint32_t& c : places)
            place += std::exchange(c, place);
        if (moved == nullptr)
            moved.reset(new SortHead[count]);
        for (size_t i = 0; i < count; ++i)
            moved[places[heads[i].Digit(d) ^ flip]++] = heads[i];
        heads.swap(moved);
    }
}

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
    return TextOf(order_[row], column);
}

std::string_view ReportList::TextOf(uint32_t id, int column) const {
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

// Not inlined: GCC's whole-program build, seeing a text of at least kKept bytes moved
// in from AddCell, warns falsely of a read past a short string's own room.
[[gnu::noinline]] size_t ReportList::KeepText(std::string text) {
    kept_.push_back(std::move(text));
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
        AddKeptCell(KeepText(std::string(text)));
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
        const auto index = KeptIndex(isKept(cell) ? cell.kept : KeepText(std::string(cell.text)));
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
    if (items_.empty() && kept_.empty())
        return;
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
    const size_t count = order_.size();
    if (count < 2)
        return;
    // The heads in the rows' order. The texts of a column may all begin alike, folded
    // (the "0x" of numbers, a prefix every export name shares); CompareText finds
    // those bytes equal in every pair, so where a text is longer than its head, the
    // heads start after them.
    std::unique_ptr<SortHead[]> heads(new SortHead[count]);
    const std::string_view first = TextOf(order_[0], column);
    size_t alike = first.size();
    size_t longest = 0;
    for (size_t row = 0; row < count; ++row) {
        const std::string_view text = TextOf(order_[row], column);
        alike = FoldedAlike(first.substr(0, alike), text);
        longest = std::max(longest, text.size());
        heads[row] = SortHead::Of(text, order_[row]);
    }
    if (alike > 0 && longest > SortHead::kBytes) {
        for (size_t row = 0; row < count; ++row)
            heads[row] = SortHead::Of(TextOf(heads[row].id, column).substr(alike), heads[row].id);
    }
    SortHeads(heads, count, descending);
    // Items whose heads are equal and whose texts go on beyond them stand together, in
    // their old order; CompareText of the whole texts orders them, a stable sort
    // keeping that order between equal texts.
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && heads[start].SameAs(heads[end]))
            ++end;
        if (end - start > 1 && heads[start].bytes == SortHead::kMore) {
            std::stable_sort(heads.get() + start, heads.get() + end, [&](const SortHead& a, const SortHead& b) {
                const int r = CompareText(TextOf(a.id, column), TextOf(b.id, column));
                return descending ? r > 0 : r < 0;
            });
        }
        start = end;
    }
    // The views hear of the new order as a change of layout, not as new rows, so
    // that the selected item stays selected wherever it now stands.
    Tell([](ReportListObserver& o) { o.LayoutAboutToBeChanged(); });
    for (size_t row = 0; row < count; ++row)
        order_[row] = heads[row].id;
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
