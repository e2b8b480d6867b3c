#include "FindBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>

#include "ReportListView.h"

namespace {

// Room left between the box and the edges of the rows it lies over.
constexpr int kMargin = 4;

const QLatin1String kCountName("findCount");

// The count beside the field is a notification to a screen reader, told each time
// it is shown. Qt 6.4 tells a change of a name or a description with the object in
// place of the new text, which Orca 43 cannot speak; a notification that is shown
// is spoken whole, every time. No widget of Qt's has that role, so the count's
// label gets Qt's plain widget interface with it; its name is the label's text.
QAccessibleInterface* CountAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QLabel") && object != nullptr && object->objectName() == kCountName)
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

FindBox::FindBox(ReportListView* view)
    : QFrame(view), view_(view), finder_(*view->List()), edit_(new QLineEdit(this)), status_(new QLabel(this)) {
    // Before anything asks for the count's accessible interface, which is made once.
    static const bool countAccessibleInstalled = [] {
        QAccessible::installFactory(CountAccessible);
        return true;
    }();
    (void)countAccessibleInstalled;
    setObjectName(QStringLiteral("findBox"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // The box is drawn in the window's own colours, whatever the palette.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    edit_->setPlaceholderText(QStringLiteral("查找"));
    // A screen reader names the field as the placeholder does.
    edit_->setAccessibleName(QStringLiteral("查找"));
    // A file dropped on the box is dropped on the window. A line edit takes any drag
    // that carries text, and file managers give a file's path as text too: the
    // field would swallow the drop as text, the source would call the file copied,
    // and the window would never see it.
    edit_->setAcceptDrops(false);
    edit_->setClearButtonEnabled(true);
    edit_->installEventFilter(this);
    status_->setObjectName(kCountName);
    status_->setTextFormat(Qt::PlainText);
    // Room for the widest count, so that the box does not change its width while
    // typing, nor when the count is hidden: it is shown only while it says something,
    // so that a screen reader is never told an empty notification.
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance(MatchCountText(888888)));
    QSizePolicy keepRoom = status_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    status_->setSizePolicy(keepRoom);
    status_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(edit_, 1);
    layout->addWidget(status_);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16);

    connect(edit_, &QLineEdit::textChanged, this, &FindBox::TextChanged);
    // The list may be filled again, cleared or sorted while the box is open.
    const ReportListModel* list = view->Model();
    connect(list, &QAbstractItemModel::modelReset, this, &FindBox::CountAgain);
    connect(list, &QAbstractItemModel::layoutChanged, this, [this] {
        CountAgain();
        KeepClear(false);
    });
    connect(list, &QAbstractItemModel::dataChanged, this, &FindBox::CountAgain);
    // Wherever the current row goes, by a key, a scroll or a sort, the box keeps clear
    // of it; these have run the view's own scrolling first.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { KeepClear(false); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { KeepClear(false); });
    // The box is shown only while the focus is in it or in its list, where Escape,
    // Enter and F3 reach it: the focus gone elsewhere in the window closes it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!isHidden() && now != nullptr && now->window() == window() && now != view_ && !view_->isAncestorOf(now))
            Close();
    });
    view->installEventFilter(this);
    hide();
}

FindBox* FindBox::Of(const ReportListView* view) {
    return view == nullptr ? nullptr : view->findChild<FindBox*>(QStringLiteral("findBox"), Qt::FindDirectChildrenOnly);
}

FindBox* FindBox::Open(ReportListView* view) {
    // One box at a time: opening one closes any other of the window.
    for (FindBox* other : view->window()->findChildren<FindBox*>(QStringLiteral("findBox")))
        if (other->view_ != view && !other->isHidden())
            other->Close();
    FindBox* box = Of(view);
    if (box == nullptr)
        box = new FindBox(view);
    // The count of the text left in the field is told after the field, below.
    box->status_->hide();
    box->adjustSize();
    box->show();
    box->raise();
    box->Place();
    view->SetSelectionShownWithoutFocus(true);
    box->edit_->selectAll();
    box->edit_->setFocus(Qt::ShortcutFocusReason);
    box->ShowCount(box->finder_.MatchCount());
    box->TellCount();
    return box;
}

void FindBox::Close() {
    // The list takes the focus before the box hides: hidden with the focus, the box
    // would pass it on to the next widget of the window first.
    if (isAncestorOf(QApplication::focusWidget()))
        view_->setFocus(Qt::OtherFocusReason);
    hide();
    view_->SetSelectionShownWithoutFocus(false);
}

QString FindBox::MatchCountText(size_t matches) {
    return QStringLiteral("%1 行匹配").arg(matches);
}

QString FindBox::NoMatchText() {
    return QStringLiteral("无匹配");
}

QString FindBox::Status() const {
    return status_->text();
}

void FindBox::Place() {
    const QRect rows = view_->viewport()->geometry();
    const int width = std::min(sizeHint().width(), std::max(0, rows.width() - 2 * kMargin));
    resize(width, sizeHint().height());
    KeepClear(false);
}

QPoint FindBox::Corner(bool bottom) const {
    // Over the rows, below the column captions, clear of the scroll bars: the
    // viewport is the rows' own rectangle inside the view.
    const QRect rows = view_->viewport()->geometry();
    return {rows.right() + 1 - kMargin - width(),
            bottom ? rows.bottom() + 1 - kMargin - height() : rows.top() + kMargin};
}

bool FindBox::Covers(const QModelIndex& index) const {
    if (!view_->RowIsShown(index))
        return false;
    const QRect row = view_->visualRect(index).translated(view_->viewport()->geometry().topLeft());
    return row.top() <= geometry().bottom() && row.bottom() >= geometry().top();
}

void FindBox::KeepClear(bool mayScroll) {
    if (isHidden())
        return;
    move(Corner(false));
    const QModelIndex found = view_->currentIndex();
    if (!Covers(found))
        return;
    if (mayScroll) {
        view_->ScrollToRow(found, QAbstractItemView::PositionAtCenter);
        if (!Covers(found))
            return;
    }
    // The rows cannot be scrolled out from under the box (the list is short, or the
    // row is one of its first), or the user scrolled them there: the box goes to the
    // bottom corner, which a row at the top is clear of.
    move(Corner(true));
}

bool FindBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Resize && isVisible())
            Place();
        // While the box is open, Enter, F3 and Escape work from its list too, as in
        // an editor whose text has the focus.
        if (event->type() == QEvent::KeyPress && isVisible()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F3 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Step(!key->modifiers().testFlag(Qt::ShiftModifier));
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Close();
                return true;
            }
        }
        return false;
    }
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3: Step(!shift); return true;
        case Qt::Key_Escape: Close(); return true;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void FindBox::TextChanged(const QString& text) {
    finder_.SetText(text.toStdString());
    // A row that still matches keeps the selection as more letters are typed.
    const RowFinder::Found found = finder_.FirstFrom(CurrentRow());
    SelectRow(found.row);
    // Told at every letter, also when the count stays the same: it answers the letter.
    ShowCount(found.matches);
    TellCount();
}

void FindBox::Step(bool forward) {
    const int current = CurrentRow();
    SelectRow(forward ? finder_.Next(current) : finder_.Previous(current));
    // The count is the same, yet each step tells it again: the step was heard.
    // From the list, the reader speaks the found row as its focus moves there.
    TellCount();
}

void FindBox::CountAgain() {
    if (ShowCount(finder_.MatchCount()))
        TellCount();
}

bool FindBox::ShowCount(size_t matches) {
    const QString said = finder_.Text().empty() ? QString() : matches == 0 ? NoMatchText() : MatchCountText(matches);
    if (said == status_->text())
        return false;
    status_->setText(said);
    // A reader asks for the name when it comes to the notice, maybe after the next
    // letter: emptied, the field leaves the name that was told, never an empty one.
    if (!said.isEmpty())
        status_->setAccessibleName(said);
    return true;
}

void FindBox::TellCount() {
    if (status_->text().isEmpty()) {
        status_->hide();
        return;
    }
    // Told only while the field has the focus: from the list, the reader speaks the
    // found row as its focus moves there, and a notice after it would cut it short.
    if (edit_->hasFocus())
        status_->hide();
    // Shown anew, the count is told again; hidden, it keeps its room, so nothing moves.
    status_->show();
}

int FindBox::CurrentRow() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : RowFinder::kNoRow;
}

void FindBox::SelectRow(int row) {
    if (row == RowFinder::kNoRow)
        return;
    const QModelIndex index = view_->model()->index(row, 0);
    view_->setCurrentIndex(index);
    view_->ScrollToRow(index);
    KeepClear(true);
}

void InstallFindShortcut(QWidget* window, std::function<ReportListView*()> fallback) {
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    find->setContext(Qt::WindowShortcut);
    QObject::connect(find, &QShortcut::activated, window, [window, fallback = std::move(fallback)] {
        ReportListView* view = nullptr;
        for (QWidget* w = window->focusWidget(); w != nullptr && view == nullptr; w = w->parentWidget())
            view = qobject_cast<ReportListView*>(w);
        if (view == nullptr && fallback)
            view = fallback();
        if (view != nullptr)
            FindBox::Open(view);
    });
}
