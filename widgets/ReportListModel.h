// A report list as Qt's views see it: a table model over the plain list. It keeps
// nothing per row and makes a QString only for a cell a view asks for (to paint it
// or to show it as a tooltip), so a list of 100,000 items costs no more to show
// than one of ten.
#pragma once

#include <QAbstractTableModel>
#include <QModelIndexList>

#include <cstdint>
#include <vector>

#include "ReportList.h"

class ReportListModel : public QAbstractTableModel, private ReportListObserver {
    Q_OBJECT

public:
    explicit ReportListModel(ReportList* list, QObject* parent = nullptr);
    ~ReportListModel() override;

    // The list shown; null once it has gone.
    ReportList* List() const { return list_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void boundsChanged();

private:
    void ColumnAboutToBeAdded(int column) override;
    void ColumnAdded() override;
    void RowsReset() override;
    void CellsChanged() override;
    void LayoutAboutToBeChanged() override;
    void LayoutChanged() override;
    void BoundsChanged() override;
    void ListDestroyed() override;

    ReportList* list_;
    // Through a change of layout: the persistent indexes (the selection, the current
    // row) and the items they stood on, to find them again in the new order.
    QModelIndexList persistent_;
    std::vector<uint32_t> persistentIds_;
};
