#include "ReportList.h"

#include <algorithm>

ReportList::ReportList(QObject* parent) : QAbstractTableModel(parent) {}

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

size_t ReportList::CellCountOf(uint32_t id) const {
    const size_t end = id + 1 < items_.size() ? items_[id + 1].firstCell : sizes_.size();
    return end - items_[id].firstCell;
}

size_t ReportList::KeptPlace(size_t cell) const {
    const auto at =
        std::lower_bound(kept_.begin(), kept_.end(), cell,
                         [](const std::pair<size_t, QString>& kept, size_t number) { return kept.first < number; });
    return size_t(at - kept_.begin());
}

QStringView ReportList::CellText(size_t row, int column, const QString*& kept) const {
    kept = nullptr;
    const uint32_t id = order_[row];
    if (column < 0 || size_t(column) >= CellCountOf(id))
        return {};
    const Item& item = items_[id];
    const size_t cell = item.firstCell + size_t(column);
    if (const size_t at = KeptPlace(cell); at < kept_.size() && kept_[at].first == cell) {
        kept = &kept_[at].second;
        return *kept;
    }
    size_t start = item.text;
    for (size_t before = item.firstCell; before < cell; ++before)
        start += sizes_[before];
    return QStringView(text_).sliced(qsizetype(start), sizes_[cell]);
}

QStringView ReportList::View(size_t row, int column) const {
    const QString* kept = nullptr;
    return CellText(row, column, kept);
}

QString ReportList::Text(size_t row, int column) const {
    const QString* kept = nullptr;
    const QStringView text = CellText(row, column, kept);
    return kept != nullptr ? *kept : text.toString(); // a kept text is shared, not copied
}

void ReportList::AddCell(const QString& text) {
    if (text.size() > kCopiedUnits) {
        kept_.emplace_back(sizes_.size(), text);
        sizes_.push_back(0);
    } else {
        sizes_.push_back(uint16_t(text.size()));
        text_.append(text);
    }
}

void ReportList::AddRow(const Item& item) {
    order_.push_back(uint32_t(items_.size()));
    items_.push_back(item);
    rowOfIdValid_ = false;
    Changed(true);
}

template <class Texts> void ReportList::AddCells(const QString& caption, const Texts& subItems) {
    const Item item{size_t(text_.size()), sizes_.size()};
    AddCell(caption);
    for (const QString& text : subItems)
        AddCell(text);
    AddRow(item);
}

void ReportList::AddItem(const QString& caption, std::initializer_list<QString> subItems) {
    AddCells(caption, subItems);
}

void ReportList::AddItem(const QString& caption, const std::vector<QString>& subItems) {
    AddCells(caption, subItems);
}

void ReportList::Reserve(size_t count, size_t cellsPerItem) {
    items_.reserve(count);
    order_.reserve(count);
    sizes_.reserve(count * cellsPerItem);
}

void ReportList::Clear() {
    if (items_.empty())
        return;
    // Swapped with empty ones, so that a list emptied for a smaller image gives its room back.
    std::vector<Item>().swap(items_);
    std::vector<uint32_t>().swap(order_);
    std::vector<uint16_t>().swap(sizes_);
    std::vector<std::pair<size_t, QString>>().swap(kept_);
    std::vector<int>().swap(rowOfId_);
    text_ = QString();
    rowOfIdValid_ = false;
    Changed(true);
}

int ReportList::RowOfId(uint32_t id) const {
    if (!rowOfIdValid_) {
        rowOfId_.assign(order_.size(), -1);
        for (size_t row = 0; row < order_.size(); ++row)
            rowOfId_[order_[row]] = int(row);
        rowOfIdValid_ = true;
    }
    return id < rowOfId_.size() ? rowOfId_[id] : -1;
}

void ReportList::SetSubItemById(uint32_t id, size_t index, const QString& text) {
    if (id >= items_.size() || index + 1 >= CellCountOf(id))
        return;
    // The new text is kept whole by its cell and replaced again at the next fill, so
    // that rewriting the fixed rows at every fill does not make the list grow.
    const size_t cell = items_[id].firstCell + index + 1;
    const size_t at = KeptPlace(cell);
    if (at < kept_.size() && kept_[at].first == cell)
        kept_[at].second = text;
    else
        kept_.emplace(kept_.begin() + ptrdiff_t(at), cell, text);
    Changed(false);
}

void ReportList::BeginUpdate() {
    ++updateDepth_;
}

void ReportList::EndUpdate() {
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    // The text grew in steps while the items came; what it did not use goes back.
    if (pendingReset_)
        text_.squeeze();
    Publish();
}

void ReportList::Publish() {
    if (pendingReset_) {
        beginResetModel();
        endResetModel();
    } else if (pendingData_ && !order_.empty()) {
        emit dataChanged(index(0, 0), index(int(order_.size()) - 1, std::max(0, int(columns_.size()) - 1)));
    }
    pendingReset_ = pendingData_ = false;
}

void ReportList::Changed(bool rowsChanged) {
    (rowsChanged ? pendingReset_ : pendingData_) = true;
    if (updateDepth_ == 0)
        Publish();
}

void ReportList::SortOrder(ItemComparison compare, int column) {
    std::vector<SortEntry> entries;
    entries.reserve(order_.size());
    for (size_t row = 0; row < order_.size(); ++row)
        entries.push_back({row, View(row, column)});
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const SortEntry& a, const SortEntry& b) { return compare(a, b, column) < 0; });
    std::vector<uint32_t> sorted;
    sorted.reserve(order_.size());
    for (const SortEntry& entry : entries)
        sorted.push_back(order_[entry.row]);
    order_ = std::move(sorted);
    rowOfIdValid_ = false;
}

void ReportList::SortItems(ItemComparison compare, int column) {
    if (order_.size() < 2)
        return;
    // A layout change, not a reset: the views' persistent indexes (the selection, the
    // current row) follow their items to the rows the sort gives them, as the old list
    // control kept an item's state through a sort.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<uint32_t> ids;
    ids.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        ids.push_back(order_[size_t(index.row())]);
    SortOrder(compare, column);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(index(RowOfId(ids[size_t(k)]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
    return parent.isValid() ? 0 : int(order_.size());
}

int ReportList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ReportList::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= order_.size())
        return {};
    return Text(size_t(index.row()), index.column());
}

QVariant ReportList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || size_t(section) >= columns_.size())
        return {};
    return columns_[size_t(section)].caption;
}
