#include "FindBox.h"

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

} // namespace

FindBox::FindBox(ReportListView* view)
    : QFrame(view), view_(view), finder_(*view->List()), edit_(new QLineEdit(this)), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("findBox"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    // The box is drawn in the window's own colours, whatever the palette.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    edit_->setPlaceholderText(QStringLiteral("查找"));
    edit_->setClearButtonEnabled(true);
    edit_->installEventFilter(this);
    status_->setTextFormat(Qt::PlainText);
    // Room for the widest count, so that the box does not change its width while typing.
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance(MatchCountText(888888)));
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
    connect(list, &QAbstractItemModel::layoutChanged, this, &FindBox::CountAgain);
    connect(list, &QAbstractItemModel::dataChanged, this, &FindBox::CountAgain);
    view->installEventFilter(this);
    hide();
}

FindBox* FindBox::Of(const ReportListView* view) {
    return view == nullptr ? nullptr : view->findChild<FindBox*>(QStringLiteral("findBox"), Qt::FindDirectChildrenOnly);
}

FindBox* FindBox::Open(ReportListView* view) {
    FindBox* box = Of(view);
    if (box == nullptr)
        box = new FindBox(view);
    box->adjustSize();
    box->Place();
    box->show();
    box->raise();
    view->SetSelectionShownWithoutFocus(true);
    box->edit_->selectAll();
    box->edit_->setFocus(Qt::ShortcutFocusReason);
    box->CountAgain();
    return box;
}

void FindBox::Close() {
    hide();
    view_->SetSelectionShownWithoutFocus(false);
    view_->setFocus(Qt::OtherFocusReason);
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
    // Over the rows, below the column captions, clear of the vertical scroll bar:
    // the viewport is the rows' own rectangle inside the view.
    const QRect rows = view_->viewport()->geometry();
    const int width = std::min(sizeHint().width(), std::max(0, rows.width() - 2 * kMargin));
    resize(width, sizeHint().height());
    move(rows.right() + 1 - kMargin - width, rows.top() + kMargin);
}

bool FindBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Resize && isVisible())
            Place();
        // While the box is open, F3 and Escape work from its list too, as in an
        // editor whose text has the focus.
        if (event->type() == QEvent::KeyPress && isVisible()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F3) {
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
    ShowCount(found.matches);
}

void FindBox::Step(bool forward) {
    const int current = CurrentRow();
    SelectRow(forward ? finder_.Next(current) : finder_.Previous(current));
}

void FindBox::CountAgain() {
    ShowCount(finder_.MatchCount());
}

void FindBox::ShowCount(size_t matches) {
    if (finder_.Text().empty())
        status_->clear();
    else
        status_->setText(matches == 0 ? NoMatchText() : MatchCountText(matches));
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
    view_->scrollTo(index);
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
