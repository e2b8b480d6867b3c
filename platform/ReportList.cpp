#include "ReportList.h"

#include <algorithm>

#include "Text.h"

namespace {

using packed_cells::kLongLength;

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

}  // namespace

ReportItem::ReportItem(const QString& caption, const QString* subItems, size_t subItemCount, uint32_t id)
    : id_(id), packed_() {
    Store(caption, subItems, subItemCount);
}

ReportItem::ReportItem(const ReportItem& other) : id_(other.id_), separate_(other.separate_) {
    if (separate_)
        new (&cells_) QStringList(other.cells_);
    else
        new (&packed_) QString(other.packed_);
}

ReportItem::ReportItem(ReportItem&& other) noexcept : id_(other.id_), separate_(other.separate_) {
    if (separate_)
        new (&cells_) QStringList(std::move(other.cells_));
    else
        new (&packed_) QString(std::move(other.packed_));
}

ReportItem& ReportItem::operator=(const ReportItem& other) {
    if (this != &other) {
        ReportItem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ReportItem& ReportItem::operator=(ReportItem&& other) noexcept {
    if (this != &other) {
        Destroy();
        id_ = other.id_;
        separate_ = other.separate_;
        if (separate_)
            new (&cells_) QStringList(std::move(other.cells_));
        else
            new (&packed_) QString(std::move(other.packed_));
    }
    return *this;
}

ReportItem::~ReportItem() {
    Destroy();
}

void ReportItem::Destroy() {
    if (separate_)
        cells_.~QStringList();
    else
        packed_.~QString();
}

void ReportItem::Store(const QString& caption, const QString* subItems, size_t subItemCount) {
    const size_t count = subItemCount + 1;
    const auto cell = [&](size_t i) -> const QString& { return i == 0 ? caption : subItems[i - 1]; };
    bool anyLong = false;
    size_t units = EncodedSize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto length = size_t(cell(i).size());
        anyLong = anyLong || cell(i).size() > kLongCell;
        units += EncodedSize(length) + length;
    }
    // The new cells may be this item's own (SetSubItem): they are copied before the old ones go.
    if (anyLong) {
        // Each cell keeps its own text, which a long text shares with every other row that shows it.
        QStringList cells;
        cells.reserve(qsizetype(count));
        for (size_t i = 0; i < count; ++i)
            cells.push_back(cell(i));
        Destroy();
        separate_ = true;
        new (&cells_) QStringList(std::move(cells));
        return;
    }
    QString packed(qsizetype(units), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(packed.data());
    out = Encode(out, count);
    for (size_t i = 0; i < count; ++i)
        out = Encode(out, size_t(cell(i).size()));
    for (size_t i = 0; i < count; ++i)
        out = std::copy(cell(i).utf16(), cell(i).utf16() + cell(i).size(), out);
    Destroy();
    separate_ = false;
    new (&packed_) QString(std::move(packed));
}

QStringView ReportItem::Cell(int column) const {
    QStringView found;
    int at = 0;
    ForEachCell([&](QStringView cell) {
        if (at++ == column)
            found = cell;
    });
    return found;
}

QString ReportItem::Text(int column) const {
    // A separate cell's text is shared, not copied.
    if (separate_)
        return column >= 0 && column < cells_.size() ? cells_[column] : QString();
    return Cell(column).toString();
}

size_t ReportItem::SubItemCount() const {
    size_t count = 0;
    ForEachCell([&](QStringView) { ++count; });
    return count == 0 ? 0 : count - 1;
}

std::vector<QString> ReportItem::SubItems() const {
    std::vector<QString> subItems;
    for (size_t column = 1; column <= SubItemCount(); ++column)
        subItems.push_back(Text(int(column)));
    return subItems;
}

void ReportItem::SetSubItem(size_t index, const QString& text) {
    std::vector<QString> cells;
    for (size_t column = 0; column <= SubItemCount(); ++column)
        cells.push_back(Text(int(column)));
    if (cells.size() < index + 2)
        cells.resize(index + 2);
    cells[index + 1] = text;
    Store(cells[0], cells.data() + 1, cells.size() - 1);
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
            rowOfId_[items_[row].Id()] = int(row);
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
