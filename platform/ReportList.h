// The report list: a list shown in report style, with ordered columns and ordered
// items, each item a caption and sub-items. This is the data side, plain C++ with
// UTF-8 texts; in the window a thin model in widgets/ presents it to a
// QTreeView, and the dump tool prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "ShortCopy.h"

struct ReportColumn {
    std::string caption;
    int fixedWidth = -1; // pixels; below zero for automatic sizing
    // An ASCII identifier, unique within its list, by which a script finds the
    // column: the JSON forms' "key". The window shows the caption only.
    std::string key;
};

// What a view of the list hears of its changes. Each call comes after the change,
// but for the two that announce one: a new column and a new order of the rows.
class ReportListObserver {
public:
    virtual ~ReportListObserver() = default;
    virtual void ColumnAboutToBeAdded(int /*column*/) {}
    virtual void ColumnAdded() {}
    // The rows came, went or changed all at once.
    virtual void RowsReset() {}
    // Some cells of existing rows have new texts; the rows stand as they were.
    virtual void CellsChanged() {}
    // The same items are about to stand in other rows, and then do.
    virtual void LayoutAboutToBeChanged() {}
    virtual void LayoutChanged() {}
    virtual void BoundsChanged() {}
    // The list is going; it tells nothing more.
    virtual void ListDestroyed() {}
};

// One cell as AddCells takes it: a text the list copies, or a text it keeps (the
// index KeepText gave), which then costs the row a few bytes however long it is.
struct ListCell {
    static constexpr size_t kNotKept = size_t(-1);
    std::string_view text;
    size_t kept = kNotKept;
};

class ReportList {
public:
    ReportList() = default;
    ~ReportList();
    ReportList(const ReportList&) = delete;
    ReportList& operator=(const ReportList&) = delete;

    // Views of the list: each is told of every change until it is removed.
    void AddObserver(ReportListObserver* observer);
    void RemoveObserver(ReportListObserver* observer);

    // Columns.
    void AddColumn(std::string caption, int fixedWidth = -1, std::string key = {});
    const std::vector<ReportColumn>& Columns() const { return columns_; }
    // The widths of the columns for the list's client width (automatic shares recomputed).
    std::vector<int> ColumnWidths(int clientWidth) const;

    // Items, in the list's current order. Between BeginUpdate and EndUpdate the views
    // hear of all changes at once.
    size_t Count() const { return order_.size(); }
    // The text of a cell, for reading within a call (valid until the list next
    // changes): column 0 is the row's caption, column k its sub-item k - 1; empty
    // when the row has no such cell.
    std::string_view View(size_t row, int column) const;
    // Calls visit with the text of each cell the row has, caption first: what View
    // gives for each, found in one walk over the row's cells. A row may have fewer
    // cells than the list has columns; the others read as empty.
    template <class Visit> void VisitCells(size_t row, Visit visit) const;
    // The creation number of the row's item, kept through sorts.
    uint32_t IdOf(size_t row) const { return order_[row]; }
    // The row that holds the item created as number id, or -1. A walk over the rows:
    // it is asked for one item at a time (the selected one, through a sort or a refill).
    int RowOfId(uint32_t id) const;

    // Keeps a text for cells to show, once however many show it: a name that many
    // rows show (a DLL name in each of its thunk rows) is given to the list once and
    // its index to every row. The index holds until the next Clear.
    size_t KeepText(std::string_view text);
    // Room for count items of cellsPerItem cells, so that appending them reallocates
    // none of the list's tables but its text.
    void Reserve(size_t count, size_t cellsPerItem);
    void AddItem(std::string_view caption, std::initializer_list<std::string_view> subItems = {});
    void AddItem(std::string_view caption, const std::vector<std::string>& subItems);
    // An item of the cells given: caption first, then the sub-items.
    void AddCells(std::initializer_list<ListCell> cells);
    void Clear();
    // Replaces sub-item index of the item created as number id; nothing happens when the
    // item has no such sub-item (the layouts give every fixed row its cells).
    void SetSubItemById(uint32_t id, size_t index, std::string text);
    void BeginUpdate();
    void EndUpdate();

    // Sorts the items once by the texts of column, an item without that cell taken as
    // the empty text, in CompareText's order or its reverse, and leaves them in that
    // order. Items whose texts compare equal keep their order, in either direction.
    // The views hear of it as a layout change that moves each of their rows with its item.
    void SortItems(int column, bool descending);
    // The sort that put the items in their order, for the header to show: its column,
    // or -1 while none has (from creation, and again from Clear on), and its direction.
    struct SortOrder {
        int column = -1;
        bool descending = false;
    };
    const SortOrder& Sorted() const { return sorted_; }

    // An ASCII identifier, unique within its page, by which a script finds the
    // list: the JSON forms' "name". Set by the page's layout; the window shows none.
    std::string name;
    // For a list whose rows are named by a caption (a header's fields, the data
    // directory's entries): each item's ASCII name in its PE/COFF spelling, by
    // creation number ("ImageBase", "e_lfanew"). The JSON forms give it as a last
    // column, key "name"; the text form and the window show none. Empty for others.
    // Each is a literal, kept for the program's life.
    std::vector<const char*> rowNames;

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

private:
    // Where an item's texts start (a block of blocks_ and a place in it) and where its
    // cell sizes start in sizes_; its cells run up to where the next item's start (the
    // end of sizes_ for the last item).
    // Room for texts that never moves: bytes, of which the first size are used. Not
    // a string, whose growing writes every new byte twice.
    struct TextBlock {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        size_t capacity = 0;
        // Appends n bytes; there is room for them. An empty text may have no bytes at all.
        void Append(const void* from, size_t n) {
            char* to = bytes.get() + size;
            size += n;
            if (n >= 4 && n <= 32)
                CopyShort(to, static_cast<const char*>(from), n);
            else if (n != 0)
                std::memcpy(to, from, n);
        }
    };
    struct Item {
        uint32_t block;
        uint32_t text;
        uint32_t firstCell;
    };
    static_assert(sizeof(Item) <= 16);

    // A cell's entry in sizes_: its length in its block, or kKept when the block holds
    // the index of a kept text in its place. A text too long for an entry is kept too.
    using CellSize = uint16_t;
    static constexpr CellSize kKept = 0xFFFF;
    using KeptIndex = uint32_t;

    // Blocks grow from the first size to the largest, so that a list of a few rows
    // stays small and one of many copies none of its text while it grows.
    static constexpr size_t kFirstBlock = size_t(4) << 10;
    static constexpr size_t kLargestBlock = size_t(256) << 10;

    static size_t CellBytes(std::string_view text) { return text.size() >= kKept ? sizeof(KeptIndex) : text.size(); }
    size_t CellCountOf(uint32_t id) const;
    // The text a fixed row's cell was given, or null.
    const std::string* WrittenText(size_t cell) const;
    // The kept text whose index is stored at at.
    const std::string& KeptAt(const char* at) const;
    // Makes room for an item of bytes in the last block, or in a new one, and says
    // where the item starts.
    Item StartItem(size_t bytes);
    void AddBlock(size_t bytes);
    void AddCell(std::string_view text);
    // An item of the caption and the sub-items' texts, each copied.
    template <class Texts> void AddTexts(std::string_view caption, const Texts& subItems);
    void AddKeptCell(size_t kept);
    void AddRow(const Item& item);
    void Changed(bool rowsChanged);
    // Tells the views what changed since they last heard.
    void Publish();
    template <class Call> void Tell(Call call);

    std::vector<ReportColumn> columns_;
    // Every item in the order it was created: an item's number is its place here.
    std::vector<Item> items_;
    // The list's order: the number of the item in each row. A sort reorders only this.
    std::vector<uint32_t> order_;
    // Each cell's entry, all cells of all items one after another.
    std::vector<CellSize> sizes_;
    // The texts of the cells, one after another, in blocks that never move: an item's
    // texts lie in one block, and a block is filled before the next is made.
    std::vector<TextBlock> blocks_;
    // The texts KeepText was given, by index.
    std::vector<std::string> kept_;
    // The values the fixed rows' cells were given, by cell number, in that order: a
    // fixed row is rewritten at every fill, and its new text replaces the last one.
    std::vector<std::pair<size_t, std::string>> written_;
    std::vector<ReportListObserver*> observers_;
    SortOrder sorted_;
    int updateDepth_ = 0;
    bool pendingReset_ = false;
    bool pendingData_ = false;
};

template <class Visit> void ReportList::VisitCells(size_t row, Visit visit) const {
    const uint32_t id = order_[row];
    const Item& item = items_[id];
    const size_t end = item.firstCell + CellCountOf(id);
    const char* at = blocks_[item.block].bytes.get() + item.text;
    // Only the fixed rows' lists have written cells.
    const bool anyWritten = !written_.empty();
    for (size_t cell = item.firstCell; cell < end; ++cell) {
        const CellSize size = sizes_[cell];
        const size_t bytes = size == kKept ? sizeof(KeptIndex) : size;
        if (const std::string* written = anyWritten ? WrittenText(cell) : nullptr)
            visit(std::string_view(*written));
        else if (size == kKept)
            visit(std::string_view(KeptAt(at)));
        else
            visit(std::string_view(at, bytes));
        at += bytes;
    }
}
