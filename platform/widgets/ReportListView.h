// The view of one report list: a plain QTreeView with the settings every list of
// the old framework had. The list is the model; the view keeps nothing per row, so
// a list of 100,000 items costs no more to show than one of ten.
#pragma once

#include <QTreeView>

#include "ReportList.h"

class ReportListView : public QTreeView {
    Q_OBJECT

public:
    explicit ReportListView(ReportList* list, QWidget* parent = nullptr);

    ReportList* List() const { return list_; }

    // Gives the columns the list's widths for the view's client width (the viewport):
    // fixed columns their own width, automatic ones their shares. Runs when the view
    // is shown, when its client width changes and when columns are added; a width the
    // user drags in between stays until then.
    void ApplyColumnWidths();

protected:
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    ReportList* list_;
    int appliedWidth_ = -1;  // the client width the columns were last sized for
};
