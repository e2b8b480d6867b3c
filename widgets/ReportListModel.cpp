/*
 * Stands between a plain list and Qt's views: their questions are answered straight from the list,
 * and the list's observer calls become the signals Qt expects. A reordering needs its two calls in
 * order, LayoutAboutToBeChanged before the rows move and LayoutChanged after, because the second
 * looks up the item IDs the first recorded. Once the list is gone, list_ is null and the model has
 * no rows or columns.
 */
#include "ReportListModel.h"

#include <QString>

#include <algorithm>

namespace {

// A string_view need not end in a null character, so its length is passed along.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

ReportListModel::ReportListModel(ReportList* list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    list_->AddObserver(this);
}

ReportListModel::~ReportListModel() {
    if (list_ != nullptr)
        list_->RemoveObserver(this);
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children in a table, so a valid parent has 0 rows.
    return parent.isValid() || list_ == nullptr ? 0 : int(list_->Count());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || list_ == nullptr ? 0 : int(list_->Columns().size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::AccessibleTextRole) || !index.isValid() || list_ == nullptr ||
        size_t(index.row()) >= list_->Count())
        return {};
    const QString text = ToQString(list_->View(size_t(index.row()), index.column()));
    if (role == Qt::DisplayRole)
        return text;
    // A screen reader reads a row cell by cell, as a cell's name; Orca 43 says no
    // column caption while it reads a whole row. Each cell is named with its caption
    // first, so that "0x000000E4" is heard as the value it is.
    // An empty cell (or one the row lacks) is named by its caption alone.
    const QString caption = ToQString(list_->Columns()[size_t(index.column())].caption);
    return text.isEmpty() ? caption : QStringLiteral("%1: %2").arg(caption, text);
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    return ToQString(list_->Columns()[size_t(section)].caption);
}

void ReportListModel::ColumnAboutToBeAdded(int column) {
    beginInsertColumns({}, column, column);
}

void ReportListModel::ColumnAdded() {
    endInsertColumns();
}

void ReportListModel::RowsReset() {
    beginResetModel();
    endResetModel();
}

void ReportListModel::CellsChanged() {
    const int rows = rowCount();
    // With 5 rows and 3 columns the signal spans (0, 0) to (4, 2); an empty list has no cell to
    // name.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, std::max(0, columnCount() - 1)));
}

void ReportListModel::LayoutAboutToBeChanged() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    persistent_ = persistentIndexList();
    persistentIds_.clear();
    persistentIds_.reserve(size_t(persistent_.size()));
    // The indexes still carry their old row numbers here, so this must run before the list
    // reorders.
    for (const QModelIndex& index : persistent_)
        persistentIds_.push_back(list_->IdOf(size_t(index.row())));
}

void ReportListModel::LayoutChanged() {
    QModelIndexList moved;
    moved.reserve(persistent_.size());
    for (qsizetype i = 0; i < persistent_.size(); ++i) {
        const int row = list_->RowOfId(persistentIds_[size_t(i)]);
        // If the current row was 2 with ID 7, and ID 7 now stands at row 0, its index moves to row
        // 0 in the same column. A negative row means the item was not found, and its index becomes
        // invalid. Either way one entry is added, keeping both lists parallel for
        // changePersistentIndexList.
        moved.push_back(row < 0 ? QModelIndex() : index(row, persistent_[i].column()));
    }
    changePersistentIndexList(persistent_, moved);
    persistent_.clear();
    persistentIds_.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReportListModel::BoundsChanged() {
    emit boundsChanged();
}

void ReportListModel::ListDestroyed() {
    beginResetModel();
    // Cleared inside the reset, so that views asking again afterwards find an empty model and the
    // destructor does not call the list.
    list_ = nullptr;
    endResetModel();
}
