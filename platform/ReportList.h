// The report list: a list shown in report style, with ordered columns and ordered
// items, each item a caption and sub-items. This is the data side; in the window
// a plain QTreeView shows it, and the dump tool prints it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Geometry.h"

struct ReportColumn {
    QString caption;
    int fixedWidth = -1;  // pixels; below zero for automatic sizing
    bool IsAutomatic() const { return fixedWidth < 0; }
};

// One item: its caption and sub-items, the texts of its cells in column order.
// An item may have fewer sub-items than the list has further columns; those cells
// read as empty. Short cells live in one packed text, so that a row of ten short
// cells costs one allocation rather than ten: the number of cells, each cell's
// length, then the cells' units one after another. A row with a long cell keeps its
// cells one by one instead, so that a long text shown in many rows (a DLL name in
// every thunk row) is stored once and shared, not copied into each row.
class ReportItem {
public:
    // Cells up to this many units are packed.
    static constexpr qsizetype kLongCell = 128;

    ReportItem(const QString& caption, const QString* subItems, size_t subItemCount, uint32_t id);
    ReportItem(const ReportItem& other);
    ReportItem(ReportItem&& other) noexcept;
    ReportItem& operator=(const ReportItem& other);
    ReportItem& operator=(ReportItem&& other) noexcept;
    ~ReportItem();

    // The text of column k: the caption for 0, sub-item k - 1 otherwise, empty when absent.
    QStringView Cell(int column) const;
    QString Text(int column) const;
    QString Caption() const { return Text(0); }
    size_t SubItemCount() const;
    std::vector<QString> SubItems() const;
    // Replaces sub-item index; the item grows empty sub-items to hold it.
    void SetSubItem(size_t index, const QString& text);
    // Calls visit(QStringView) for every cell the item has, in column order: the caption, then its sub-items.
    template <class Visit>
    void ForEachCell(Visit visit) const;

    // The item's creation number in its list, kept through sorts.
    uint32_t Id() const { return id_; }

private:
    void Store(const QString& caption, const QString* subItems, size_t subItemCount);
    void Destroy();

    uint32_t id_ = 0;
    bool separate_ = false;  // cells_ holds the cells; otherwise packed_ does
    union {
        QString packed_;
        QStringList cells_;
    };
};

namespace packed_cells {
// A length takes one unit below 0x8000, two units above (its high half marked by bit 15).
constexpr char16_t kLongLength = 0x8000;
inline const char16_t* Decode(const char16_t* in, size_t& value) {
    if (*in < kLongLength) {
        value = *in++;
    } else {
        value = size_t(*in++ & ~kLongLength) << 16;
        value |= *in++;
    }
    return in;
}
}  // namespace packed_cells

template <class Visit>
void ReportItem::ForEachCell(Visit visit) const {
    if (separate_) {
        for (const QString& cell : cells_)
            visit(QStringView(cell));
        return;
    }
    if (packed_.isEmpty())
        return;
    const char16_t* lengths = reinterpret_cast<const char16_t*>(packed_.utf16());
    size_t count = 0;
    lengths = packed_cells::Decode(lengths, count);
    // The texts follow the lengths: skip those first.
    const char16_t* text = lengths;
    for (size_t i = 0; i < count; ++i) {
        size_t length = 0;
        text = packed_cells::Decode(text, length);
    }
    for (size_t i = 0; i < count; ++i) {
        size_t length = 0;
        lengths = packed_cells::Decode(lengths, length);
        visit(QStringView(text, qsizetype(length)));
        text += length;
    }
}

// What a sort hands its comparison: the item, and the text of the sorted column
// folded once before the sort (FoldForCompare), so that no comparison folds case.
struct SortEntry {
    const ReportItem* item;
    QStringView foldedKey;
};
using ItemComparison = int (*)(const SortEntry&, const SortEntry&, int column);

class ReportList : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ReportList(QObject* parent = nullptr);
    ~ReportList() override;

    // Columns.
    void AddColumn(const QString& caption, int fixedWidth = -1);
    const std::vector<ReportColumn>& Columns() const { return columns_; }
    // The widths of the columns for the list's client width (automatic shares recomputed).
    std::vector<int> ColumnWidths(int clientWidth) const;

    // Items. Between BeginUpdate and EndUpdate the view hears of all changes at once.
    const std::vector<ReportItem>& Items() const { return items_; }
    size_t Count() const { return items_.size(); }
    // Room for count items in all, so that appending that many reallocates nothing.
    void Reserve(size_t count);
    ReportItem& AddItem(const QString& caption, std::initializer_list<QString> subItems = {});
    ReportItem& AddItem(const QString& caption, const std::vector<QString>& subItems);
    void Clear();
    // The row that holds the item created as number id, or -1.
    int RowOfId(uint32_t id) const;
    // Replaces sub-item index of the item created as number id (it grows to hold it).
    void SetSubItemById(uint32_t id, size_t index, const QString& text);
    void BeginUpdate();
    void EndUpdate();

    // Sorts the items once by column with the comparison (a stable sort: items whose
    // keys compare equal keep their order) and leaves them in that order.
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
    void Changed(bool rowsChanged);

    std::vector<ReportColumn> columns_;
    std::vector<ReportItem> items_;
    mutable std::vector<int> rowOfId_;  // by creation number, rebuilt after a sort
    mutable bool rowOfIdValid_ = true;
    uint32_t nextId_ = 0;
    int updateDepth_ = 0;
    bool pendingReset_ = false;
    bool pendingData_ = false;
};
