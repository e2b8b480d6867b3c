// Pages built headless, and short ways to read what their lists hold.
#pragma once

#include <QStringList>

#include <memory>
#include <vector>

#include "ImageBuilder.h"
#include "Pages.h"

inline std::unique_ptr<TabSheet> BuildPage(PageKind kind, Extent size = TabSheet::kDefaultExtent) {
    auto sheet = std::make_unique<TabSheet>(QString::fromLatin1(kPageTable[kind].caption));
    sheet->SetSize(size);
    if (!kPageTable[kind].build(sheet.get()))
        return nullptr;
    return sheet;
}

// An image held in an exact-size heap block, so that a read one byte past its end is caught.
class HeldImage {
public:
    explicit HeldImage(const std::vector<uint8_t>& bytes)
        : data_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
        view_ = std::make_unique<ImageView>(data_.get(), bytes.size());
    }
    explicit HeldImage(const BuiltImage& image) : HeldImage(image.bytes) {}
    const ImageView* view() const { return view_.get(); }

private:
    std::unique_ptr<uint8_t[]> data_;
    std::unique_ptr<ImageView> view_;
};

inline void Fill(PageKind kind, const HeldImage& image, TabSheet& page) {
    kPageTable[kind].fill(image.view(), page);
}

// Caption and sub-items of one row, as the row holds them.
inline QStringList Cells(const ReportList* list, size_t row) {
    QStringList cells;
    for (size_t column = 0; column < list->CellCount(row); ++column)
        cells << list->Text(row, int(column));
    return cells;
}

inline std::vector<QStringList> Rows(const ReportList* list) {
    std::vector<QStringList> rows;
    for (size_t row = 0; row < list->Count(); ++row)
        rows.push_back(Cells(list, row));
    return rows;
}

// The text of one column over all rows.
inline QStringList ColumnTexts(const ReportList* list, int column) {
    QStringList texts;
    for (size_t row = 0; row < list->Count(); ++row)
        texts << list->Text(row, column);
    return texts;
}

// The value cell of the row whose caption is given, wherever that row stands.
inline QString ValueOf(const ReportList* list, const QString& caption, int sub = 0) {
    for (size_t row = 0; row < list->Count(); ++row) {
        if (list->Text(row, 0) == caption)
            return list->Text(row, sub + 1);
    }
    return QStringLiteral("<no such row>");
}
