#include "SheetWidget.h"

#include <QResizeEvent>

#include <algorithm>

SheetWidget::SheetWidget(TabSheet* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    for (int position = 0; position < sheet->ControlCount(); ++position)
        ControlAdded(sheet->Control(position));
    sheet->AddObserver(this);
}

SheetWidget::~SheetWidget() {
    if (sheet_ != nullptr)
        sheet_->RemoveObserver(this);
    // The views go first: a list may outlive its view, never the other way round.
    for (auto& [list, view] : views_)
        delete view;
    views_.clear();
}

ReportListView* SheetWidget::ViewOf(const ReportList* list) const {
    const auto found =
        std::find_if(views_.begin(), views_.end(), [&](const auto& entry) { return entry.first == list; });
    return found == views_.end() ? nullptr : found->second;
}

std::vector<ReportListView*> SheetWidget::Views() const {
    std::vector<ReportListView*> views;
    if (sheet_ == nullptr)
        return views;
    for (int position = 0; position < sheet_->ControlCount(); ++position)
        if (ReportListView* view = ViewOf(sheet_->Control(position)))
            views.push_back(view);
    return views;
}

void SheetWidget::SetExtent(const QSize& size) {
    resize(size);
    if (sheet_ != nullptr)
        sheet_->SetSize({size.width(), size.height()});
}

void SheetWidget::Synchronise() {
    for (auto& [list, view] : views_)
        Place(list, view);
}

void SheetWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (sheet_ != nullptr)
        sheet_->SetSize({event->size().width(), event->size().height()});
}

bool SheetWidget::focusNextPrevChild(bool next) {
    // A page hidden with the focus on one of its lists would pass the focus on to
    // the next widget of the window, the tabs, and a screen reader would follow it
    // there. A page is hidden only when the page control shows another, which then
    // takes the focus itself: until then the focus stays where it is.
    if (isHidden())
        return true;
    return QWidget::focusNextPrevChild(next);
}

void SheetWidget::SheetDestroyed() {
    sheet_ = nullptr;
}

void SheetWidget::ControlAdded(ReportList* list) {
    auto* view = new ReportListView(list, this);
    views_.emplace_back(list, view);
    connect(view->Model(), &ReportListModel::boundsChanged, view, [this, list, view] { Place(list, view); });
    Place(list, view);
}

void SheetWidget::ControlRemoved(ReportList* list) {
    const auto found =
        std::find_if(views_.begin(), views_.end(), [&](const auto& entry) { return entry.first == list; });
    if (found == views_.end())
        return;
    ReportListView* view = found->second;
    views_.erase(found);
    delete view;
}

void SheetWidget::Place(ReportList* list, ReportListView* view) {
    const Bounds& b = list->bounds;
    view->setGeometry(b.left, b.top, std::max(0, b.width), std::max(0, b.height));
    view->setVisible(list->visible);
}
