// The report list: a list shown in report style, with ordered columns and ordered
// items, each item a caption and sub-items. This is the data side; in the window
// a plain QTreeView shows it, and the dump tool prints it.
#pragma once

#include <QAbstractTableModel>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Geometry.h"

struct ReportColumn {
    QString caption;
    int fixedWidth = -1;  // pixels; below zero for automatic sizing
    bool IsAutomatic() const { return fixedWidth < 0; }
};

// A cell's text as a list holds it: Latin-1 bytes, UTF-16 units, or (a long text
// kept once for many rows) UTF-8 bytes.
class CellView {
public:
    enum class Form : uint8_t { Latin1, Utf16, Utf8 };

    CellView() = default;
    CellView(QLatin1StringView text) : data_(text.data()), size_(text.size()) {}
    CellView(QStringView text) : data_(text.utf16()), size_(text.size()), form_(Form::Utf16) {}
    CellView(const QString& text) : CellView(QStringView(text)) {}
    static CellView Utf8(const char* bytes, qsizetype size) { return Of(bytes, size, Form::Utf8); }
    static CellView Of(const void* data, qsizetype size, Form form) {
        CellView view;
        view.data_ = data;
        view.size_ = size;
        view.form_ = form;
        return view;
    }

    Form form() const { return form_; }
    bool IsLatin1() const { return form_ == Form::Latin1; }
    // The bytes of a Latin-1 or UTF-8 text; the units of a UTF-16 one.
    const uchar* Bytes() const { return static_cast<const uchar*>(data_); }
    const uchar* Latin1() const { return Bytes(); }
    const char16_t* Utf16() const { return static_cast<const char16_t*>(data_); }
    // In its own units: bytes, or UTF-16 units. Never fewer than the text's UTF-16 units.
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    QString toString() const {
        switch (form_) {
        case Form::Utf16: return QStringView(Utf16(), size_).toString();
        case Form::Utf8: return QString::fromUtf8(static_cast<const char*>(data_), size_);
        default: return QString(QLatin1StringView(static_cast<const char*>(data_), size_));
        }
    }

private:
    const void* data_ = nullptr;
    qsizetype size_ = 0;
    Form form_ = Form::Latin1;
};

// A cell's text on its way into a list: a view of the text, and the string that
// holds it when there is one, so that a long text shown in many rows is kept once
// and shared. A UTF-8 literal is converted where it is stored; a UTF-8 string is
// kept as it is. Only lives for the call it is passed to.
class CellText {
public:
    CellText(const QString& text)
        : data_(text.utf16()), size_(text.size()), owner_(&text), form_(CellView::Form::Utf16), held_(Held::String) {}
    CellText(QStringView text) : data_(text.utf16()), size_(text.size()), form_(CellView::Form::Utf16) {}
    CellText(QLatin1StringView text) : data_(text.data()), size_(text.size()) {}
    // A Latin-1 text known to be printable ASCII with no backslash: written as it is.
    static CellText Plain(QLatin1StringView text) {
        CellText cell(text);
        cell.plain_ = true;
        return cell;
    }
    CellText(const char16_t* text) : CellText(QStringView(text)) {}
    CellText(const char* utf8) : owner_(utf8), held_(Held::Literal) {}
    // A long UTF-8 text, kept once however many rows show it.
    CellText(const QByteArray& utf8)
        : data_(utf8.constData()), size_(utf8.size()), owner_(&utf8), form_(CellView::Form::Utf8),
          held_(Held::Utf8String) {}

    CellView View() const { return CellView::Of(data_, size_, form_); }
    // What the text came in, when the list may keep a share of it.
    const QString* Owner() const { return held_ == Held::String ? static_cast<const QString*>(owner_) : nullptr; }
    const QByteArray* Utf8Owner() const {
        return held_ == Held::Utf8String ? static_cast<const QByteArray*>(owner_) : nullptr;
    }
    // A literal to convert; null for any other text.
    const char* Utf8() const { return held_ == Held::Literal ? static_cast<const char*>(owner_) : nullptr; }
    // A Latin-1 view with no string behind it (a value or an ASCII name): the common case.
    bool IsPlainLatin1() const { return form_ == CellView::Form::Latin1 && held_ == Held::Nothing; }
    bool IsKnownPlain() const { return plain_; }
    const char* Latin1() const { return static_cast<const char*>(data_); }
    qsizetype size() const { return size_; }

private:
    enum class Held : uint8_t { Nothing, String, Utf8String, Literal };
    const void* data_ = nullptr;
    qsizetype size_ = 0;
    const void* owner_ = nullptr;
    CellView::Form form_ = CellView::Form::Latin1;
    Held held_ = Held::Nothing;
    bool plain_ = false;
};

// One item of a list: its caption and sub-items, the texts of its cells in column
// order. An item may have fewer sub-items than the list has further columns; those
// cells read as empty. The cells live in their list's cell store, so an item is a
// handle: it stays valid while its list keeps it and is not cleared.
class ReportItem {
public:
    // The text of column k: the caption for 0, sub-item k - 1 otherwise, empty when absent.
    CellView Cell(int column) const;
    QString Text(int column) const;
    QString Caption() const { return Text(0); }
    size_t SubItemCount() const;
    std::vector<QString> SubItems() const;
    // Calls visit(CellView) for every cell the item has, in column order: the caption,
    // then its sub-items.
    template <class Visit>
    void ForEachCell(Visit visit) const;

    // True when every cell is known to be printable ASCII with no backslash, so that
    // its text needs no escape; false tells nothing.
    bool IsPlain() const;

    // The item's creation number in its list, kept through sorts.
    uint32_t Id() const { return id_; }

private:
    friend class ReportList;
    ReportItem(const std::byte* record, uint32_t id) : record_(record), id_(id) {}

    const std::byte* record_;
    uint32_t id_;
};

// How an item's cells are laid out in the store: the number of cells times two, plus
// one when all of them are known to be plain, then for each cell a tag (its length
// times four plus its form) and its text. A short cell's text
// follows its tag, as Latin-1 bytes when every unit fits one, as UTF-16 units (at an
// even address) otherwise; a long text shared by many rows, UTF-16 or UTF-8, is
// stored once, and its rows hold only where it is. Numbers are written seven bits
// to a byte.
namespace item_record {
enum Form : unsigned { kLatin1 = 0, kUtf16 = 1, kSharedUtf16 = 2, kSharedUtf8 = 3 };

inline const std::byte* ReadNumber(const std::byte* in, size_t& value) {
    value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = unsigned(*in++);
        value |= size_t(byte & 0x7F) << shift;
        if (byte < 0x80)
            return in;
    }
}

// The record's head: how many cells, and whether all are known to be plain.
inline const std::byte* ReadHead(const std::byte* in, size_t& count, bool& plain) {
    size_t head = 0;
    in = ReadNumber(in, head);
    count = head >> 1;
    plain = (head & 1) != 0;
    return in;
}

// The cell that starts at in; returns where the next one starts.
inline const std::byte* ReadCell(const std::byte* in, CellView& cell) {
    size_t tag = 0;
    in = ReadNumber(in, tag);
    const auto length = qsizetype(tag >> 2);
    switch (tag & 3) {
    case kLatin1:
        cell = QLatin1StringView(reinterpret_cast<const char*>(in), length);
        return in + length;
    case kUtf16:
        in += reinterpret_cast<uintptr_t>(in) & 1;
        cell = QStringView(reinterpret_cast<const char16_t*>(in), length);
        return in + 2 * length;
    case kSharedUtf16: {
        const char16_t* shared = nullptr;
        std::memcpy(&shared, in, sizeof shared);
        cell = QStringView(shared, length);
        return in + sizeof shared;
    }
    default: {
        const char* shared = nullptr;
        std::memcpy(&shared, in, sizeof shared);
        cell = CellView::Utf8(shared, length);
        return in + sizeof shared;
    }
    }
}
}  // namespace item_record

template <class Visit>
void ReportItem::ForEachCell(Visit visit) const {
    size_t count = 0;
    bool plain = false;
    const std::byte* in = item_record::ReadHead(record_, count, plain);
    for (size_t i = 0; i < count; ++i) {
        CellView cell;
        in = item_record::ReadCell(in, cell);
        visit(cell);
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
    // Cells up to this many units are stored in their row; a longer text given as a
    // string is stored once and shared by every row that shows it.
    static constexpr qsizetype kLongCell = 128;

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
    // The text of a cell: column 0 is the row's caption, column k its sub-item k - 1;
    // empty when the row has no such cell. Rows are in the list's current order.
    QString Text(size_t row, int column) const { return items_[row].Text(column); }
    // How many cells the row has: its caption and its sub-items.
    size_t CellCount(size_t row) const { return items_[row].SubItemCount() + 1; }
    // The creation number of the row's item, kept through sorts.
    uint32_t IdOf(size_t row) const { return items_[row].Id(); }
    // Room for count items in all, so that appending that many reallocates nothing.
    void Reserve(size_t count);
    ReportItem& AddItem(CellText caption, std::initializer_list<CellText> subItems = {});
    ReportItem& AddItem(CellText caption, const std::vector<QString>& subItems);
    void Clear();
    // The row that holds the item created as number id, or -1.
    int RowOfId(uint32_t id) const;
    // Replaces sub-item index of the item created as number id (it grows to hold it).
    void SetSubItemById(uint32_t id, size_t index, CellText text);
    // The bytes the cell store holds for the items' texts, shared long texts included.
    size_t CellBytes() const;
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
    // The record of cells count cells long: caption, then the sub-items.
    template <class CellAt>
    const std::byte* StoreCells(size_t count, CellAt cellAt);
    ReportItem& Append(const std::byte* record);
    std::byte* Allocate(size_t bytes);
    void CompactIfWasteful();

    std::vector<ReportColumn> columns_;
    std::vector<ReportItem> items_;
    // The cell store: blocks that are never moved, filled one after another.
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* free_ = nullptr;
    size_t freeBytes_ = 0;
    size_t storedBytes_ = 0;   // in all blocks
    size_t wastedBytes_ = 0;   // records replaced by SetSubItemById
    // Long texts kept once, UTF-16 and UTF-8, and the size of each by where its units are.
    std::vector<QString> shared_;
    std::vector<QByteArray> sharedUtf8_;
    std::unordered_map<const void*, qsizetype> sharedAt_;
    mutable std::vector<int> rowOfId_;  // by creation number, rebuilt after a sort
    mutable bool rowOfIdValid_ = true;
    uint32_t nextId_ = 0;
    int updateDepth_ = 0;
    bool pendingReset_ = false;
    bool pendingData_ = false;
};
