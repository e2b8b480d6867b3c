#include "ReportListModel.h"

#include <QString>

#include <algorithm>

namespace {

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
    return parent.isValid() || list_ == nullptr ? 0 : int(list_->Count());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || list_ == nullptr ? 0 : int(list_->Columns().size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || list_ == nullptr || size_t(index.row()) >= list_->Count())
        return {};
    return ToQString(list_->View(size_t(index.row()), index.column()));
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
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, std::max(0, columnCount() - 1)));
}

void ReportListModel::LayoutAboutToBeChanged() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    persistent_ = persistentIndexList();
    persistentIds_.clear();
    persistentIds_.reserve(size_t(persistent_.size()));
    for (const QModelIndex& index : persistent_)
        persistentIds_.push_back(list_->IdOf(size_t(index.row())));
}

void ReportListModel::LayoutChanged() {
    QModelIndexList moved;
    moved.reserve(persistent_.size());
    for (qsizetype i = 0; i < persistent_.size(); ++i) {
        const int row = list_->RowOfId(persistentIds_[size_t(i)]);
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
    list_ = nullptr;
    endResetModel();
}
