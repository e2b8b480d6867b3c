#include "ReportList.h"

#include <algorithm>

#include "CopyBytes.h"
#include "Text.h"

namespace {

using namespace item_record;

size_t NumberSize(size_t value) {
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

std::byte* WriteNumber(std::byte* out, size_t value) {
    for (; value >= 0x80; value >>= 7)
        *out++ = std::byte((value & 0x7F) | 0x80);
    *out++ = std::byte(value);
    return out;
}

bool FitsLatin1(const char16_t* units, qsizetype size) {
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= units[i];
    return any <= 0xFF;
}

// How a cell is stored.
Form FormOf(const CellText& cell) {
    const CellView view = cell.View();
    if (cell.Utf8Owner() != nullptr)
        return kSharedUtf8;
    if (view.IsLatin1())
        return kLatin1;
    if (view.size() > ReportList::kLongCell && cell.Owner() != nullptr)
        return kSharedUtf16;
    return FitsLatin1(view.Utf16(), view.size()) ? kLatin1 : kUtf16;
}

// The most bytes the cell takes in a record (a UTF-16 text may need one byte to align).
size_t CellSize(const CellText& cell, Form form) {
    const auto length = size_t(cell.View().size());
    const size_t tag = NumberSize(length << 2);
    switch (form) {
    case kLatin1: return tag + length;
    case kUtf16: return tag + 1 + 2 * length;
    default: return tag + sizeof(const void*);
    }
}

}  // namespace

CellView ReportItem::Cell(int column) const {
    CellView found;
    int at = 0;
    ForEachCell([&](CellView cell) {
        if (at++ == column)
            found = cell;
    });
    return found;
}

QString ReportItem::Text(int column) const {
    const CellView cell = Cell(column);
    return cell.isEmpty() ? QString() : cell.toString();
}

size_t ReportItem::SubItemCount() const {
    size_t count = 0;
    bool plain = false;
    item_record::ReadHead(record_, count, plain);
    return count == 0 ? 0 : count - 1;
}

bool ReportItem::IsPlain() const {
    size_t count = 0;
    bool plain = false;
    item_record::ReadHead(record_, count, plain);
    return plain;
}

std::vector<QString> ReportItem::SubItems() const {
    std::vector<QString> subItems;
    int column = 0;
    ForEachCell([&](CellView cell) {
        if (column++ > 0)
            subItems.push_back(cell.toString());
    });
    return subItems;
}

std::byte* ReportList::Allocate(size_t bytes) {
    // Records start at even addresses, so that copying one keeps its UTF-16 texts aligned.
    bytes += bytes & 1;
    if (bytes > freeBytes_) {
        // Blocks grow with the list, up to a mebibyte; a larger record gets a block of its own.
        constexpr size_t kFirstBlock = 512;
        constexpr size_t kLargestBlock = size_t(1) << 20;
        const size_t block = std::max(bytes, std::clamp(storedBytes_, kFirstBlock, kLargestBlock));
        blocks_.emplace_back(new std::byte[block]);
        free_ = blocks_.back().get();
        freeBytes_ = block;
        storedBytes_ += block;
    }
    std::byte* at = free_;
    free_ += bytes;
    freeBytes_ -= bytes;
    return at;
}

namespace {

// Where the list keeps text: once only, however many rows show it. A text whose units
// the list already holds is not kept again; since the list holds them, no other text
// can have come to lie there.
template <class Text>
auto KeepOnce(std::vector<Text>& kept, std::unordered_map<const void*, qsizetype>& sizes, const Text& text) {
    const auto* units = text.constData();
    if (const auto known = sizes.find(units); known == sizes.end() || known->second != text.size()) {
        kept.push_back(text);
        sizes[units] = text.size();
    }
    return units;
}

}  // namespace

template <class CellAt>
const std::byte* ReportList::StoreCells(size_t count, CellAt cellAt) {
    // Most rows are a few short Latin-1 cells: each tag is one byte, the texts are copied as they are.
    constexpr qsizetype kOneByteTag = 0x80 >> 2;
    size_t plain = count < 0x40 ? 1 : 0;
    bool knownPlain = true;
    for (size_t i = 0; i < count && plain != 0; ++i) {
        const CellText& cell = cellAt(i);
        plain = cell.IsPlainLatin1() && cell.size() < kOneByteTag ? plain + 1 + size_t(cell.size()) : 0;
        knownPlain = knownPlain && cell.IsKnownPlain();
    }
    if (plain != 0) {
        std::byte* const record = Allocate(plain);
        std::byte* out = record;
        *out++ = std::byte(count << 1 | size_t(knownPlain));
        for (size_t i = 0; i < count; ++i) {
            const CellText& cell = cellAt(i);
            *out++ = std::byte(size_t(cell.size()) << 2 | kLatin1);
            CopyBytes(out, cell.Latin1(), size_t(cell.size()));
            out += cell.size();
        }
        return record;
    }
    size_t most = NumberSize(count << 1);
    for (size_t i = 0; i < count; ++i) {
        const CellText& cell = cellAt(i);
        most += CellSize(cell, FormOf(cell));
    }
    std::byte* const record = Allocate(most);
    std::byte* out = WriteNumber(record, count << 1);
    for (size_t i = 0; i < count; ++i) {
        const CellText& cell = cellAt(i);
        const CellView view = cell.View();
        const Form form = FormOf(cell);
        const auto length = size_t(view.size());
        out = WriteNumber(out, (length << 2) | form);
        if (length == 0 && (form == kLatin1 || form == kUtf16)) {
            // Nothing to copy; an empty view may have no data at all.
        } else if (form == kLatin1) {
            if (view.IsLatin1()) {
                std::memcpy(out, view.Latin1(), length);
                out += length;
            } else {
                out = std::transform(view.Utf16(), view.Utf16() + length, out,
                                     [](char16_t unit) { return std::byte(unit); });
            }
        } else if (form == kUtf16) {
            out += reinterpret_cast<uintptr_t>(out) & 1;
            std::memcpy(out, view.Utf16(), 2 * length);
            out += 2 * length;
        } else if (form == kSharedUtf8) {
            const char* bytes = KeepOnce(sharedUtf8_, sharedAt_, *cell.Utf8Owner());
            std::memcpy(out, &bytes, sizeof bytes);
            out += sizeof bytes;
        } else {
            const auto* units = reinterpret_cast<const char16_t*>(KeepOnce(shared_, sharedAt_, *cell.Owner()));
            std::memcpy(out, &units, sizeof units);
            out += sizeof units;
        }
    }
    // What the worst case kept beyond the record goes back to the block.
    size_t unused = size_t(record + most - out);
    unused -= unused & 1;
    free_ -= unused;
    freeBytes_ += unused;
    return record;
}

size_t ReportList::CellBytes() const {
    size_t bytes = storedBytes_ - freeBytes_;
    for (const QString& text : shared_)
        bytes += size_t(text.size()) * 2;
    for (const QByteArray& text : sharedUtf8_)
        bytes += size_t(text.size());
    return bytes;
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

namespace {

bool AnyUtf8(const CellText& caption, const CellText* subItems, size_t count) {
    return caption.Utf8() != nullptr ||
           std::any_of(subItems, subItems + count, [](const CellText& cell) { return cell.Utf8() != nullptr; });
}

QString TextOf(const CellText& cell) {
    return cell.Utf8() != nullptr ? QString::fromUtf8(cell.Utf8()) : cell.View().toString();
}

}  // namespace

ReportItem& ReportList::AddItem(CellText caption, std::initializer_list<CellText> subItems) {
    // A text given as UTF-8 (a literal) is converted first; the fillers give Latin-1 or UTF-16.
    if (AnyUtf8(caption, subItems.begin(), subItems.size())) {
        std::vector<QString> converted;
        for (const CellText& cell : subItems)
            converted.push_back(TextOf(cell));
        return AddItem(TextOf(caption), converted);
    }
    return Append(StoreCells(subItems.size() + 1, [&](size_t i) -> const CellText& {
        return i == 0 ? caption : subItems.begin()[i - 1];
    }));
}

ReportItem& ReportList::AddItem(CellText caption, const std::vector<QString>& subItems) {
    const QString converted = caption.Utf8() != nullptr ? TextOf(caption) : QString();
    const CellText first = caption.Utf8() != nullptr ? CellText(converted) : caption;
    return Append(StoreCells(subItems.size() + 1,
                             [&](size_t i) { return i == 0 ? first : CellText(subItems[i - 1]); }));
}

ReportItem& ReportList::Append(const std::byte* record) {
    const uint32_t id = nextId_++;
    if (rowOfIdValid_)
        rowOfId_.push_back(int(items_.size()));
    items_.push_back(ReportItem(record, id));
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
    blocks_.clear();
    free_ = nullptr;
    freeBytes_ = storedBytes_ = wastedBytes_ = 0;
    shared_.clear();
    sharedAt_.clear();
    sharedUtf8_.clear();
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

namespace {

size_t RecordSize(const std::byte* record) {
    size_t count = 0;
    bool plain = false;
    const std::byte* in = ReadHead(record, count, plain);
    for (size_t i = 0; i < count; ++i) {
        CellView cell;
        in = ReadCell(in, cell);
    }
    return size_t(in - record);
}

}  // namespace

void ReportList::SetSubItemById(uint32_t id, size_t index, CellText text) {
    const int row = RowOfId(id);
    if (row < 0)
        return;
    ReportItem& item = items_[size_t(row)];
    std::vector<QString> cells;
    item.ForEachCell([&](CellView cell) { cells.push_back(cell.toString()); });
    if (cells.size() < index + 2)
        cells.resize(index + 2);
    cells[index + 1] = TextOf(text);
    wastedBytes_ += RecordSize(item.record_);
    // The row keeps its texts itself: rewriting it again and again must not leave shared texts behind.
    item.record_ = StoreCells(cells.size(), [&](size_t i) { return CellText(QStringView(cells[i])); });
    CompactIfWasteful();
    Changed(false);
}

void ReportList::CompactIfWasteful() {
    // A list whose rows are rewritten at every fill would otherwise grow without end.
    const size_t live = storedBytes_ - freeBytes_ - wastedBytes_;
    if (wastedBytes_ < 4096 || wastedBytes_ < live)
        return;
    std::vector<std::unique_ptr<std::byte[]>> old = std::move(blocks_);
    blocks_.clear();
    free_ = nullptr;
    freeBytes_ = storedBytes_ = wastedBytes_ = 0;
    for (ReportItem& item : items_) {
        const size_t size = RecordSize(item.record_);
        std::byte* copy = Allocate(size);
        std::memcpy(copy, item.record_, size);
        item.record_ = copy;
    }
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
        const char16_t* begin = out;
        const CellView key = item.Cell(column);
        switch (key.form()) {
        case CellView::Form::Latin1:
            out = std::transform(key.Latin1(), key.Latin1() + key.size(), out,
                                 [](uchar unit) { return FoldUnit(unit); });
            break;
        case CellView::Form::Utf16:
            out = std::transform(key.Utf16(), key.Utf16() + key.size(), out, FoldUnit);
            break;
        case CellView::Form::Utf8: {
            // No more UTF-16 units than UTF-8 bytes: the key fits the room counted for it.
            const QString units = key.toString();
            out = std::transform(units.utf16(), units.utf16() + units.size(), out, FoldUnit);
            break;
        }
        }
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
