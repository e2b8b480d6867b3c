// The report list: a list shown in report style, with ordered columns and ordered
// items, each item a caption and sub-items. This is the data side; in the window
// a plain QTreeView shows it, and the dump tool prints it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Geometry.h"

struct ReportColumn {
    QString caption;
    int fixedWidth = -1; // pixels; below zero for automatic sizing
    bool IsAutomatic() const { return fixedWidth < 0; }
};

// An item as the sort sees it: its row before the sort, and the text of the sorted
// column (the empty text when the item has no such cell).
struct SortEntry {
    size_t row;
    QStringView key;
};
using ItemComparison = int (*)(const SortEntry& item1, const SortEntry& item2, int column);

class ReportList : public QAbstractTableModel {
    Q_OBJECT

public:
    // Cell texts up to this many units are copied into the list's text; a longer one is
    // kept as the QString it came in, so that a name decoded once and shown in many rows
    // (a DLL name in each of its thunk rows) is held once, shared by Qt's implicit
    // sharing. A copy of a shorter text takes little more room than keeping it would.
    static constexpr qsizetype kCopiedUnits = 32;

    explicit ReportList(QObject* parent = nullptr);

    // Columns.
    void AddColumn(const QString& caption, int fixedWidth = -1);
    const std::vector<ReportColumn>& Columns() const { return columns_; }
    // The widths of the columns for the list's client width (automatic shares recomputed).
    std::vector<int> ColumnWidths(int clientWidth) const;

    // Items, in the list's current order. Between BeginUpdate and EndUpdate the view
    // hears of all changes at once.
    size_t Count() const { return order_.size(); }
    // How many cells the row has: its caption and its sub-items. A row may have fewer
    // cells than the list has columns; the others read as empty.
    size_t CellCount(size_t row) const { return CellCountOf(order_[row]); }
    // The text of a cell: column 0 is the row's caption, column k its sub-item k - 1;
    // empty when the row has no such cell.
    QString Text(size_t row, int column) const;
    // The same text for reading within a call: valid until the list next changes.
    QStringView View(size_t row, int column) const;
    // The creation number of the row's item, kept through sorts.
    uint32_t IdOf(size_t row) const { return order_[row]; }
    // The row that holds the item created as number id, or -1.
    int RowOfId(uint32_t id) const;

    // Room for count items of cellsPerItem cells, so that appending them reallocates
    // none of the list's tables but its text.
    void Reserve(size_t count, size_t cellsPerItem);
    void AddItem(const QString& caption, std::initializer_list<QString> subItems = {});
    void AddItem(const QString& caption, const std::vector<QString>& subItems);
    void Clear();
    // Replaces sub-item index of the item created as number id; nothing happens when the
    // item has no such sub-item (the layouts give every fixed row its cells).
    void SetSubItemById(uint32_t id, size_t index, const QString& text);
    void BeginUpdate();
    void EndUpdate();

    // Sorts the items once by column with the comparison (a stable sort: items whose
    // keys compare equal keep their order) and leaves them in that order. The views
    // hear of it as a layout change that moves each of their rows with its item.
    void SortItems(ItemComparison compare, int column);

    // Settings the factory makes; the view applies them.
    Bounds bounds;
    Anchors anchors = akLeft | akTop;
    bool visible = false;
    bool readOnly = false;
    bool rowSelect = false;
    bool doubleBuffered = false;
    // The column-click handler: receives the list and the clicked column's index.
    std::function<void(ReportList*, int)> onColumnClick;

    void SetBounds(const Bounds& newBounds);
    void ColumnClick(int column);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void boundsChanged();

private:
    // Where an item's texts and cell sizes start in text_ and sizes_; its cells run up to
    // where the next item's start (the ends of text_ and sizes_ for the last item).
    struct Item {
        size_t text;
        size_t firstCell;
    };

    size_t CellCountOf(uint32_t id) const;
    // Where cell's text is in kept_, or where it would go: the first entry of a cell not before it.
    size_t KeptPlace(size_t cell) const;
    // The text of a cell, and in kept the string that holds it when the list keeps it whole.
    QStringView CellText(size_t row, int column, const QString*& kept) const;
    template <class Texts> void AddCells(const QString& caption, const Texts& subItems);
    void AddCell(const QString& text);
    void AddRow(const Item& item);
    // Reorders order_ by column with the comparison; tells no view.
    void SortOrder(ItemComparison compare, int column);
    void Changed(bool rowsChanged);
    // Tells the view what changed since it last heard.
    void Publish();

    std::vector<ReportColumn> columns_;
    // Every item in the order it was created: an item's number is its place here.
    std::vector<Item> items_;
    // The list's order: the number of the item in each row. A sort reorders only this.
    std::vector<uint32_t> order_;
    // Each cell's size in text_, all cells of all items one after another; 0 for a kept text.
    std::vector<uint16_t> sizes_;
    // The texts of the cells, one after another.
    QString text_;
    // Texts the list keeps whole, by the number of their cell in sizes_, in that order:
    // those longer than kCopiedUnits, and every value a fixed row's cell was given since.
    std::vector<std::pair<size_t, QString>> kept_;
    // The row of each item, by item number: made when first asked for after the order changed.
    mutable std::vector<int> rowOfId_;
    mutable bool rowOfIdValid_ = false;
    int updateDepth_ = 0;
    bool pendingReset_ = false;
    bool pendingData_ = false;
};
