#include "ReportList.h"

#include <algorithm>
#include <numeric>

#include "Text.h"

namespace {
const QString kEmpty;
}

const QString& ReportItem::Text(int column) const {
    if (column == 0)
        return caption;
    const size_t index = size_t(column - 1);
    return column > 0 && index < subItems.size() ? subItems[index] : kEmpty;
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

ReportItem& ReportList::AddItem(QString caption, std::vector<QString> subItems) {
    const uint32_t id = nextId_++;
    if (rowOfIdValid_)
        rowOfId_.push_back(int(items_.size()));
    items_.push_back({std::move(caption), std::move(subItems), id});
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

void ReportList::SetSubItemById(uint32_t id, size_t index, QString text) {
    const int row = RowOfId(id);
    if (row < 0)
        return;
    ReportItem& item = items_[size_t(row)];
    if (item.subItems.size() <= index)
        item.subItems.resize(index + 1);
    item.subItems[index] = std::move(text);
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

void ReportList::SortItems(const ItemComparison& compare, int column) {
    if (items_.size() < 2)
        return;
    std::vector<SortEntry> entries;
    entries.reserve(items_.size());
    for (const ReportItem& item : items_)
        entries.push_back({&item, FoldForCompare(item.Text(column))});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const SortEntry& a, const SortEntry& b) { return compare(a, b, column) < 0; });
    std::vector<ReportItem> sorted;
    sorted.reserve(items_.size());
    for (const SortEntry& entry : entries)
        sorted.push_back(std::move(*const_cast<ReportItem*>(entry.item)));
    entries.clear();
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
