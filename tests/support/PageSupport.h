// Pages built headless, filled from images, and their lists read back as texts
// (QStrings made from the lists' UTF-8, for Qt Test's comparisons).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HeldImage.h"
#include "Pages.h"
#include "TextForm.h"
#include "Utf8Text.h"

inline std::unique_ptr<TabSheet> BuildPage(const PageRow& row, Extent size = TabSheet::kDefaultExtent) {
    auto sheet = std::make_unique<TabSheet>(row.caption);
    sheet->SetSize(size);
    if (!row.build(sheet.get()))
        return nullptr;
    return sheet;
}

inline std::unique_ptr<TabSheet> BuildPage(PageKind kind, Extent size = TabSheet::kDefaultExtent) {
    return BuildPage(kPageTable[kind], size);
}

inline void Fill(PageKind kind, const HeldImage& image, TabSheet& page) {
    kPageTable[kind].fill(image.view(), page);
}

using Pages = std::vector<std::unique_ptr<TabSheet>>;

// Every page built, in page order; a page whose build failed is null.
inline Pages BuildEveryPage() {
    Pages pages;
    for (size_t kind = 0; kind < kPageTable.size(); ++kind)
        pages.push_back(BuildPage(PageKind(kind)));
    return pages;
}

// Every page filled from the view in turn, as the window does on page switches.
inline void FillEveryPage(const ImageView* view, const Pages& pages) {
    for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
        if (pages[kind])
            kPageTable[kind].fill(view, *pages[kind]);
    }
}

// Every page built and filled from the image.
inline Pages FillEveryPage(const HeldImage& image) {
    Pages pages = BuildEveryPage();
    FillEveryPage(image.view(), pages);
    return pages;
}

// The page as the dump's text form writes it.
inline std::string PageText(const TabSheet& page) {
    std::string text;
    AppendPageText(text, page);
    return text;
}

// A cell's UTF-8 text as a QString.
inline QString CellText(const ReportList* list, size_t row, int column) {
    return FromUtf8(list->View(row, column));
}

// The texts of one row: its caption, then its sub-items.
inline QStringList RowTexts(const ReportList* list, size_t row) {
    QStringList cells;
    list->VisitCells(row, [&cells](std::string_view cell) { cells << FromUtf8(cell); });
    return cells;
}

inline std::vector<QStringList> Rows(const ReportList* list) {
    std::vector<QStringList> rows;
    for (size_t row = 0; row < list->Count(); ++row)
        rows.push_back(RowTexts(list, row));
    return rows;
}

// The text of one column over all rows.
inline QStringList ColumnTexts(const ReportList* list, int column) {
    QStringList texts;
    for (size_t row = 0; row < list->Count(); ++row)
        texts << CellText(list, row, column);
    return texts;
}

// The value cell of the row whose caption is given, wherever that row stands.
inline QString ValueOf(const ReportList* list, const QString& caption, int sub = 0) {
    for (size_t row = 0; row < list->Count(); ++row) {
        if (CellText(list, row, 0) == caption) {
            const QStringList cells = RowTexts(list, row);
            return sub + 1 < cells.size() ? cells[sub + 1] : QString();
        }
    }
    return QStringLiteral("<no such row>");
}
