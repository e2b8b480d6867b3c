// The widget of one tab page. It shows each report list its TabSheet holds in a
// ReportListView at the list's bounds (the sheet's own coordinates), follows the
// lists as they come, go and move, and tells the sheet its real size, which moves
// the lists by their anchors.
#pragma once

#include <QWidget>

#include <utility>
#include <vector>

#include "ReportListView.h"
#include "TabSheet.h"

class SheetWidget : public QWidget, private TabSheetObserver {
    Q_OBJECT

public:
    explicit SheetWidget(TabSheet* sheet, QWidget* parent = nullptr);
    ~SheetWidget() override;

    TabSheet* Sheet() const { return sheet_; }
    // The view of a list of this sheet, or null.
    ReportListView* ViewOf(const ReportList* list) const;
    // The views in the order of the sheet's controls.
    std::vector<ReportListView*> Views() const;

    // Gives the page its size and tells the sheet at once. A hidden widget hears of
    // its new size only when it is shown, and a layout builder must see the real
    // size before it runs.
    void SetExtent(const QSize& size);
    // Reads every list's bounds and visibility again (after a builder set them).
    void Synchronise();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ControlAdded(ReportList* list) override;
    void ControlRemoved(ReportList* list) override;
    void SheetDestroyed() override;
    void Place(ReportList* list, ReportListView* view);

    // The sheet may go first (its lists and so their views go with it): then null.
    TabSheet* sheet_;
    std::vector<std::pair<ReportList*, ReportListView*>> views_;
};
