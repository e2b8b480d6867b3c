// The view of one report list: a plain QTreeView with the settings every list of
// the old framework had, over a ReportListModel of the list; neither keeps anything
// per row.
#pragma once

#include <QPalette>
#include <QPoint>
#include <QStringList>
#include <QTreeView>

#include <cstdint>
#include <optional>

#include "ReportList.h"
#include "ReportListModel.h"

class ReportListView : public QTreeView {
    Q_OBJECT

public:
    explicit ReportListView(ReportList* list, QWidget* parent = nullptr);

    ReportList* List() const { return list_; }
    ReportListModel* Model() const { return model_; }

    // Gives the columns the list's widths for the view's client width (the viewport):
    // fixed columns their own width, automatic ones their shares. Runs when the view
    // is shown, when its client width changes and when columns are added; a width the
    // user drags in between stays until then.
    void ApplyColumnWidths();

    // True when the cell's text does not fit its column and is shown elided.
    bool CellIsCut(const QModelIndex& index) const;
    // True when the caption of column does not fit it and is shown elided.
    bool CaptionIsCut(int column) const;

    // Takes the focus with its current row selected (the first row when it has no
    // current one), so that the copy keys have a row to copy.
    void FocusCurrentRow(Qt::FocusReason reason);

    // Where the user is in the list: the selected item, by its creation number, and
    // how far the rows are scrolled.
    struct Place {
        std::optional<uint32_t> item;
        QPoint scrolled;
    };
    Place CurrentPlace() const;
    // Selects place's item again as the current row, wherever it is now (nothing when
    // the list no longer has it), and scrolls the rows as far as they were if the row
    // is wholly in sight there, else just far enough to bring it into sight.
    void ReturnTo(const Place& place);

    // True when some of the row of index lies inside the rows' rectangle.
    bool RowIsShown(const QModelIndex& index) const;
    // True when all of its height does.
    bool RowIsWhollyShown(const QModelIndex& index) const;
    // Scrolls the rows so that index's row is in sight as hint says, keeping the
    // columns where they are.
    void ScrollToRow(const QModelIndex& index, ScrollHint hint = EnsureVisible);

    // Shows the list's last sort in the header, with the style's own sort indicator,
    // or no indicator while no sort gave the rows their order.
    void ShowSort();

    // While a find box works on the list, its selection shows although the focus is
    // in the box; otherwise it shows only while the list has the focus.
    void SetSelectionShownWithoutFocus(bool shown);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Tells a screen reader that the focus is on the current cell, while the view has it.
    void TellCurrentCell();

    ReportList* list_;
    ReportListModel* model_;
    int appliedWidth_ = -1;        // the client width the columns were last sized for
    bool currentWasShown_ = false; // before a sort: the current row was in sight
    QPalette focusedColours_;
    QPalette unfocusedColours_;
};

// The lines a tooltip shows text in so that no line is wider than width in font:
// broken at spaces where it can be, anywhere else where it must. Joined, the lines
// are the text again.
QStringList WrapToWidth(const QString& text, const QFont& font, int width);
// The tooltip that shows text whole: its lines (WrapToWidth) as rich text, the
// text escaped so that nothing in it is taken for markup.
QString WholeTextTip(const QString& text, const QFont& font, int width);
