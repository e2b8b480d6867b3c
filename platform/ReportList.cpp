#include "ReportList.h"

#include <algorithm>
#include <numeric>

#include "Text.h"

namespace {

// A length takes one unit below 0x8000, two units above (its high half marked by bit 15).
constexpr char16_t kLongLength = 0x8000;

size_t EncodedSize(size_t value) {
    return value < kLongLength ? 1 : 2;
}

char16_t* Encode(char16_t* out, size_t value) {
    if (value < kLongLength) {
        *out++ = char16_t(value);
    } else {
        *out++ = char16_t(kLongLength | (value >> 16));
        *out++ = char16_t(value & 0xFFFF);
    }
    return out;
}

const char16_t* Decode(const char16_t* in, size_t& value) {
    if (*in < kLongLength) {
        value = *in++;
    } else {
        value = size_t(*in++ & ~kLongLength) << 16;
        value |= *in++;
    }
    return in;
}

}  // namespace

ReportItem::ReportItem(const QString& caption, const QString* subItems, size_t subItemCount, uint32_t id) : id(id) {
    // Most rows have a few cells: their views stay on the stack.
    constexpr size_t kInline = 16;
    const size_t count = subItemCount + 1;
    QStringView inlineCells[kInline];
    std::vector<QStringView> heapCells(count > kInline ? count : 0);
    QStringView* cells = count > kInline ? heapCells.data() : inlineCells;
    cells[0] = caption;
    for (size_t i = 1; i < count; ++i)
        cells[i] = subItems[i - 1];
    Pack(cells, count);
}

void ReportItem::Pack(const QStringView* cells, size_t count) {
    size_t units = EncodedSize(count);
    for (size_t i = 0; i < count; ++i)
        units += EncodedSize(size_t(cells[i].size())) + size_t(cells[i].size());
    QString packed(qsizetype(units), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(packed.data());
    out = Encode(out, count);
    for (size_t i = 0; i < count; ++i)
        out = Encode(out, size_t(cells[i].size()));
    for (size_t i = 0; i < count; ++i)
        out = std::copy(cells[i].utf16(), cells[i].utf16() + cells[i].size(), out);
    packed_ = std::move(packed);
}

std::vector<QStringView> ReportItem::Unpack() const {
    std::vector<QStringView> cells;
    if (packed_.isEmpty())
        return cells;
    const char16_t* in = reinterpret_cast<const char16_t*>(packed_.utf16());
    size_t count = 0;
    in = Decode(in, count);
    std::vector<size_t> lengths(count);
    for (size_t& length : lengths)
        in = Decode(in, length);
    cells.reserve(count);
    for (const size_t length : lengths) {
        cells.emplace_back(in, qsizetype(length));
        in += length;
    }
    return cells;
}

QStringView ReportItem::Cell(int column) const {
    if (column < 0 || packed_.isEmpty())
        return {};
    const char16_t* in = reinterpret_cast<const char16_t*>(packed_.utf16());
    size_t count = 0;
    in = Decode(in, count);
    if (size_t(column) >= count)
        return {};
    // Skip the lengths of the cells before this one, adding them up.
    size_t before = 0;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t cellLength = 0;
        in = Decode(in, cellLength);
        if (i < size_t(column))
            before += cellLength;
        else if (i == size_t(column))
            length = cellLength;
    }
    return {in + before, qsizetype(length)};
}

size_t ReportItem::SubItemCount() const {
    if (packed_.isEmpty())
        return 0;
    size_t count = 0;
    Decode(reinterpret_cast<const char16_t*>(packed_.utf16()), count);
    return count - 1;
}

std::vector<QString> ReportItem::SubItems() const {
    std::vector<QString> subItems;
    const std::vector<QStringView> cells = Unpack();
    for (size_t i = 1; i < cells.size(); ++i)
        subItems.push_back(cells[i].toString());
    return subItems;
}

void ReportItem::SetSubItem(size_t index, const QString& text) {
    // The cells still point into the old packed text while the new one is made.
    const QString old = packed_;
    std::vector<QStringView> cells = Unpack();
    if (cells.empty())
        cells.emplace_back();
    if (cells.size() < index + 2)
        cells.resize(index + 2);
    cells[index + 1] = text;
    Pack(cells.data(), cells.size());
}

ReportList::ReportList(QObject* parent) : QAbstractTableModel(parent) {}

ReportList::~ReportList() = default;

void ReportList::AddColumn(const QString& caption, int fixedWidth) {
    const int at = int(columns_.size());
    beginInsertColumns({}, at, at);
    columns_.push_back({caption, fixedWidth});
    endInsertColumns();
}

std::vector<int> ReportList::ColumnWidths(int clientWidth) const {
    std::vector<int> fixed;
    fixed.reserve(columns_.size());
    for (const ReportColumn& column : columns_)
        fixed.push_back(column.fixedWidth);
    return AutoColumnWidths(fixed, clientWidth);
}

ReportItem& ReportList::AddItem(const QString& caption, std::initializer_list<QString> subItems) {
    const uint32_t id = nextId_++;
    if (rowOfIdValid_)
        rowOfId_.push_back(int(items_.size()));
    items_.emplace_back(caption, subItems.begin(), subItems.size(), id);
    Changed(true);
    return items_.back();
}

ReportItem& ReportList::AddItem(const QString& caption, const std::vector<QString>& subItems) {
    const uint32_t id = nextId_++;
    if (rowOfIdValid_)
        rowOfId_.push_back(int(items_.size()));
    items_.emplace_back(caption, subItems.data(), subItems.size(), id);
    Changed(true);
    return items_.back();
}

void ReportList::Reserve(size_t count) {
    items_.reserve(count);
    if (rowOfIdValid_)
        rowOfId_.reserve(count);
}

void ReportList::Clear() {
    if (items_.empty() && nextId_ == 0)
        return;
    items_.clear();
    items_.shrink_to_fit();
    rowOfId_.clear();
    rowOfId_.shrink_to_fit();
    rowOfIdValid_ = true;
    nextId_ = 0;
    Changed(true);
}

int ReportList::RowOfId(uint32_t id) const {
    if (!rowOfIdValid_) {
        rowOfId_.assign(nextId_, -1);
        for (size_t row = 0; row < items_.size(); ++row)
            rowOfId_[items_[row].id] = int(row);
        rowOfIdValid_ = true;
    }
    return id < rowOfId_.size() ? rowOfId_[id] : -1;
}

void ReportList::SetSubItemById(uint32_t id, size_t index, const QString& text) {
    const int row = RowOfId(id);
    if (row < 0)
        return;
    items_[size_t(row)].SetSubItem(index, text);
    Changed(false);
}

void ReportList::BeginUpdate() {
    ++updateDepth_;
}

void ReportList::EndUpdate() {
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    if (pendingReset_) {
        beginResetModel();
        endResetModel();
    } else if (pendingData_ && !items_.empty()) {
        emit dataChanged(index(0, 0), index(int(items_.size()) - 1, std::max(0, int(columns_.size()) - 1)));
    }
    pendingReset_ = pendingData_ = false;
}

void ReportList::Changed(bool rowsChanged) {
    (rowsChanged ? pendingReset_ : pendingData_) = true;
    if (updateDepth_ == 0) {
        ++updateDepth_;
        EndUpdate();
    }
}

void ReportList::SortItems(ItemComparison compare, int column) {
    if (items_.size() < 2)
        return;
    // Every key is folded once, into one buffer that the entries' keys point into.
    size_t units = 0;
    for (const ReportItem& item : items_)
        units += size_t(item.Cell(column).size());
    std::vector<char16_t> folded(units);
    std::vector<SortEntry> entries;
    entries.reserve(items_.size());
    char16_t* out = folded.data();
    for (const ReportItem& item : items_) {
        const QStringView key = item.Cell(column);
        const char16_t* begin = out;
        out = std::transform(key.utf16(), key.utf16() + key.size(), out, FoldUnit);
        entries.push_back({&item, QStringView(begin, out - begin)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const SortEntry& a, const SortEntry& b) { return compare(a, b, column) < 0; });
    std::vector<ReportItem> sorted;
    sorted.reserve(items_.size());
    for (const SortEntry& entry : entries)
        sorted.push_back(std::move(*const_cast<ReportItem*>(entry.item)));
    items_ = std::move(sorted);
    rowOfIdValid_ = false;
    beginResetModel();
    endResetModel();
}

void ReportList::SetBounds(const Bounds& newBounds) {
    if (bounds == newBounds)
        return;
    bounds = newBounds;
    emit boundsChanged();
}

void ReportList::ColumnClick(int column) {
    if (onColumnClick)
        onColumnClick(this, column);
}

int ReportList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

int ReportList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ReportList::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= items_.size())
        return {};
    return items_[size_t(index.row())].Text(index.column());
}

QVariant ReportList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        size_t(section) >= columns_.size())
        return {};
    return columns_[size_t(section)].caption;
}
