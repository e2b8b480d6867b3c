#include "ReportListView.h"

#include <QHeaderView>
#include <QResizeEvent>

ReportListView::ReportListView(ReportList* list, QWidget* parent) : QTreeView(parent), list_(list) {
    setModel(list);
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setAllColumnsShowFocus(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setFocusPolicy(Qt::StrongFocus);
    // Sorting is the list's own, driven by the header click; Qt's sort would sort
    // at once when enabled and again on every click.
    setSortingEnabled(false);

    QHeaderView* columns = header();
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    columns->setSectionsMovable(false);
    // The shares fill the client width exactly; a stretched last column would undo them.
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // The old list allowed any column width, down to nothing.
    columns->setMinimumSectionSize(0);
    connect(columns, &QHeaderView::sectionClicked, this, [this](int column) { list_->ColumnClick(column); });

    // The selection shows only while the list has the focus. Qt paints the rows of
    // a view without the focus in the inactive colours (on this platform focus, not
    // window activation, decides), so an inactive highlight in the background's own
    // colours hides it; it shows again with the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    connect(list, &QAbstractItemModel::columnsInserted, this, [this] { ApplyColumnWidths(); });
}

void ReportListView::ApplyColumnWidths() {
    const int clientWidth = viewport()->width();
    const std::vector<int> widths = list_->ColumnWidths(clientWidth);
    for (size_t column = 0; column < widths.size(); ++column)
        header()->resizeSection(int(column), widths[column]);
    appliedWidth_ = clientWidth;
}

void ReportListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    ApplyColumnWidths();
}

bool ReportListView::viewportEvent(QEvent* event) {
    // The client width changes when the view is resized and when its vertical
    // scroll bar comes or goes; either way the shares are computed again.
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != appliedWidth_) {
            const bool handled = QTreeView::viewportEvent(event);
            ApplyColumnWidths();
            return handled;
        }
    }
    return QTreeView::viewportEvent(event);
}
