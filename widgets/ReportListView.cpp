#include "ReportListView.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTextLayout>
#include <QToolTip>

#include <utility>

namespace {

// The tooltip of a cut text is at most as wide as the screen it is shown on.
int TipWidth(const QWidget* widget, const QPoint& globalPos) {
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (screen == nullptr)
        screen = widget->screen();
    // The tip's own frame and margins take a little of the screen's width.
    return std::max(1, screen->availableGeometry().width() - 32);
}

// The column captions: elided at their end like the cells when their column is too
// narrow, never cut inside a glyph, with the whole caption as a tooltip then.
class ReportHeader : public QHeaderView {
public:
    explicit ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // As the header a tree view makes for itself: captions at the left.
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    bool CaptionIsCut(int section) const {
        if (model() == nullptr || section < 0 || section >= count())
            return false;
        QStyleOptionHeader option = SectionOption(QRect(0, 0, sectionSize(section), height()), section);
        return option.fontMetrics.horizontalAdvance(option.text) > LabelWidth(option);
    }

protected:
    // Qt's header centres a caption and clips it at the section's edges, cutting
    // glyphs at both ends; here a caption that does not fit ends in "…" instead.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        if (!rect.isValid())
            return;
        QStyleOptionHeader option = SectionOption(rect, section);
        option.text = option.fontMetrics.elidedText(option.text, Qt::ElideRight, LabelWidth(option));
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int section = logicalIndexAt(help->pos());
            if (CaptionIsCut(section)) {
                const QString caption = model()->headerData(section, orientation()).toString();
                const int width = TipWidth(this, help->globalPos());
                QToolTip::showText(help->globalPos(), WholeTextTip(caption, QToolTip::font(), width), viewport());
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return QHeaderView::viewportEvent(event);
    }

private:
    QStyleOptionHeader SectionOption(const QRect& rect, int section) const {
        QStyleOptionHeader option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, section);
        option.rect = rect;
        return option;
    }
    // The room the style leaves for the caption inside the section.
    int LabelWidth(const QStyleOptionHeader& option) const {
        return style()->subElementRect(QStyle::SE_HeaderLabel, &option, this).width();
    }
};

} // namespace

ReportListView::ReportListView(ReportList* list, QWidget* parent)
    : QTreeView(parent), list_(list), model_(new ReportListModel(list, this)) {
    setHeader(new ReportHeader(this));
    setModel(model_);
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
    connect(columns, &QHeaderView::sectionClicked, this, [this](int column) {
        list_->ColumnClick(column);
        ShowSort();
    });

    // The selection shows only while the list has the focus. Qt paints the rows of
    // a view without the focus in the inactive colours (on this platform focus, not
    // window activation, decides), so an inactive highlight in the background's own
    // colours hides it; it shows again with the focus.
    focusedColours_ = palette();
    unfocusedColours_ = focusedColours_;
    unfocusedColours_.setColor(QPalette::Inactive, QPalette::Highlight,
                               focusedColours_.color(QPalette::Inactive, QPalette::Base));
    unfocusedColours_.setColor(QPalette::Inactive, QPalette::HighlightedText,
                               focusedColours_.color(QPalette::Inactive, QPalette::Text));
    setPalette(unfocusedColours_);

    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { ApplyColumnWidths(); });
    // A sort moves the rows; a refill puts them in the order they are added.
    connect(model_, &QAbstractItemModel::modelReset, this, &ReportListView::ShowSort);
    // A sort moves the current row with its item; a row the user could see before
    // stays in sight.
    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { currentWasShown_ = RowIsShown(currentIndex()); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] {
        ShowSort();
        if (std::exchange(currentWasShown_, false))
            ScrollToRow(currentIndex());
    });
}

ReportListView::Place ReportListView::CurrentPlace() const {
    Place place{{}, {horizontalScrollBar()->value(), verticalScrollBar()->value()}};
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty() && size_t(rows.first().row()) < list_->Count())
        place.item = list_->IdOf(size_t(rows.first().row()));
    return place;
}

void ReportListView::ReturnTo(const Place& place) {
    // A refill lays the rows out later; the scroll ranges must be the new rows' first.
    executeDelayedItemsLayout();
    const int row = place.item ? list_->RowOfId(*place.item) : -1;
    const QModelIndex index = row >= 0 ? model()->index(row, 0) : QModelIndex();
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The rows go back to where they were, as long as the row is still in sight
    // there: a refill in file order after a sort may have put it elsewhere, and then
    // the rows scroll it into sight as little as they can.
    horizontalScrollBar()->setValue(place.scrolled.x());
    verticalScrollBar()->setValue(place.scrolled.y());
    if (index.isValid() && !RowIsWhollyShown(index))
        ScrollToRow(index);
}

bool ReportListView::RowIsShown(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    const QRect cell = visualRect(index);
    return cell.bottom() >= 0 && cell.top() < viewport()->height();
}

bool ReportListView::RowIsWhollyShown(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    const QRect cell = visualRect(index);
    return cell.top() >= 0 && cell.bottom() < viewport()->height();
}

void ReportListView::ScrollToRow(const QModelIndex& index, ScrollHint hint) {
    const int columns = horizontalScrollBar()->value();
    scrollTo(index, hint);
    horizontalScrollBar()->setValue(columns);
}

void ReportListView::ShowSort() {
    // Qt's own sorting stays off: the indicator is only shown here, never acted on.
    const ReportList::SortOrder& sorted = list_->Sorted();
    QHeaderView* columns = header();
    if (sorted.column >= 0)
        columns->setSortIndicator(sorted.column, sorted.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    columns->setSortIndicatorShown(sorted.column >= 0);
}

void ReportListView::SetSelectionShownWithoutFocus(bool shown) {
    QPalette colours = unfocusedColours_;
    if (shown) {
        colours.setColor(QPalette::Inactive, QPalette::Highlight,
                         focusedColours_.color(QPalette::Active, QPalette::Highlight));
        colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         focusedColours_.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(colours);
}

void ReportListView::FocusCurrentRow(Qt::FocusReason reason) {
    setFocus(reason);
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
    if (current.isValid())
        setCurrentIndex(current);
}

void ReportListView::ApplyColumnWidths() {
    const int clientWidth = viewport()->width();
    const std::vector<int> widths = list_->ColumnWidths(clientWidth);
    for (size_t column = 0; column < widths.size(); ++column)
        header()->resizeSection(int(column), widths[column]);
    appliedWidth_ = clientWidth;
}

bool ReportListView::CellIsCut(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    // The delegate draws the text inside the cell less a margin on each side, the
    // style's focus-frame margin and one pixel, and elides what does not fit there.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = visualRect(index).width() - 2 * margin;
    const QString text = index.data().toString();
    return !text.isEmpty() && fontMetrics().horizontalAdvance(text) > room;
}

bool ReportListView::CaptionIsCut(int column) const {
    return static_cast<const ReportHeader*>(header())->CaptionIsCut(column);
}

void ReportListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QTreeView::currentChanged(current, previous);
        return;
    }
    // The row a find box selects while the focus stays in the box: the tree view
    // would tell a screen reader that the focus went to the row's cell, and the
    // reader would follow it away from the field that has the keys. The item view
    // below it scrolls and repaints as usual; the whole rows are painted again, as
    // the tree view does for a view that shows the focus on all columns.
    QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
    viewport()->update();
}

void ReportListView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // The tree view tells a screen reader of its current cell only when the current
    // row changes: a list entered with a row already current (Escape from a find, a
    // page switch back, Tab) would be said as a list with nothing chosen. The reader
    // is told of that cell as the tree view tells it, as the focus on that child;
    // only once the view's own focus was told, which follows this event.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(this, &ReportListView::TellCurrentCell, Qt::QueuedConnection);
}

void ReportListView::TellCurrentCell() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = tree != nullptr ? tree->tableInterface() : nullptr;
    QAccessibleInterface* cell = table != nullptr ? table->cellAt(current.row(), current.column()) : nullptr;
    if (cell == nullptr)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(tree->indexOfChild(cell));
    QAccessible::updateAccessibility(&focus);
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
    // Only a cut cell has a tooltip: its whole text.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (CellIsCut(index)) {
            const int width = TipWidth(this, help->globalPos());
            const QString tip = WholeTextTip(index.data().toString(), QToolTip::font(), width);
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

QStringList WrapToWidth(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

QString WholeTextTip(const QString& text, const QFont& font, int width) {
    QStringList lines = WrapToWidth(text, font, width);
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}
