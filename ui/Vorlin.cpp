#include "Vorlin.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QResizeEvent>

#include <algorithm>

#include "CopyShortcuts.h"
#include "DropHandle.h"
#include "FindBox.h"
#include "Messages.h"
#include "PageControl.h"
#include "PageText.h"
#include "Pages.h"
#include "SheetWidget.h"
#include "StatusPanels.h"
#include "WindowMessages.h"
#include "qorMap.h"
#include "qorPE.h"

TForm1* Form1 = nullptr;
ImageView* CurrentView = nullptr;

namespace {

void SetBounds(QWidget* widget, const Bounds& b) {
    widget->setGeometry(b.left, b.top, std::max(0, b.width), std::max(0, b.height));
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    // Tahoma at 8 points; the system substitutes what it has, and its CJK font
    // covers the Chinese captions. Tahoma is narrow: where it is missing, a narrow
    // face is asked for first, so that the seven tabs fit the page control as they
    // did with Tahoma.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(QStringLiteral("Form1"));
    move(0, 0);
    resize(kClientExtent.width, kClientExtent.height);

    PageControl = new TPageControl(this);
    SetBounds(PageControl, kPageControlBounds);
    stat1 = new StatusPanels(this);
    SetBounds(stat1, kStatusBarBounds);

    FormCreate(this);
}

TForm1::~TForm1() {
    FormDestroy(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    setWindowTitle(QStringLiteral("Vorlin"));
    stat1->SetPanel0(QStringLiteral("拖拽文件至程序界面"), StatusPanel0Width(OuterWindowWidth(*Form1)));
    stat1->SetPanel1(QStringLiteral(".qor   Vorlin    2011.7.3      "));
    setAcceptDrops(true);
    // Ctrl+C copies a row, Ctrl+Shift+C the active page as vorlin-dump prints it for the shown file.
    InstallCopyShortcuts(this, [this] {
        return CurrentView == nullptr ? QString()
                                      : ImagePageAsText(QFile::encodeName(windowTitle()).toStdString(), *CurrentView,
                                                        PageControl->currentIndex());
    });
    // Ctrl+F finds rows of the focused list, or of the active page's first one.
    InstallFindShortcut(this, [this] { return ActivePageFirstList(); });

    for (const PageRow& row : kPageTable) {
        sheets_.push_back(std::make_unique<TabSheet>(QString::fromUtf8(row.caption)));
        PageControl->addTab(new SheetWidget(sheets_.back().get()), sheets_.back()->Caption());
    }
    // The page control follows the window on all four sides: resizeEvent places it
    // by its anchors.

    if (!BuildPage(kDosHeaderPage)) {
        ShowMessage(MessageKind::Plain, QStringLiteral("CreateListViewForImageDosHeader调用失败"));
        startFailed_ = true;
        return;
    }
    // Connected only now: adding the first tab made it current, which is no change
    // by the user, and page 0 is built above.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        PageControlChange(PageControl);
        // A page just activated, by its tab or by Ctrl+Tab, gives its first list the
        // focus, so that the copy keys work on it without a click first.
        if (ReportListView* list = ActivePageFirstList())
            list->FocusCurrentRow(Qt::TabFocusReason);
    });
}

void TForm1::FormDestroy(QObject*) {
    if (destroyed_)
        return;
    destroyed_ = true;
    disconnect(PageControl, &QTabWidget::currentChanged, this, nullptr);
    for (const auto& sheet : sheets_)
        while (sheet->ControlCount() > 0)
            sheet->FreeControl(sheet->Control(0));
    while (PageControl->count() > 0) {
        QWidget* page = PageControl->widget(0);
        PageControl->removeTab(0);
        delete page;
        sheets_.erase(sheets_.begin());
    }
    if (CurrentView != nullptr) {
        UnmapFileView(CurrentView);
        CurrentView = nullptr;
    }
}

void TForm1::PageControlChange(QObject*) {
    const int k = PageControl->currentIndex();
    TabSheet* sheet = Sheet(k);
    if (sheet == nullptr)
        return;
    if (sheet->ControlCount() == 0)
        BuildPage(k);
    if (CurrentView != nullptr && sheet->ControlCount() > 0)
        kPageTable[size_t(k)].fill(CurrentView, *sheet);
}

void TForm1::RefreshActivePage() {
    const int k = PageControl->currentIndex();
    TabSheet* sheet = Sheet(k);
    if (CurrentView == nullptr || sheet == nullptr || sheet->ControlCount() == 0)
        return;
    kPageTable[size_t(k)].fill(CurrentView, *sheet);
}

void TForm1::WMDROPFILES(DropHandle& drop) {
    if (drop.Count() > 1) {
        ShowMessage(MessageKind::Information, QString::fromUtf8(kManyFilesMessage));
        drop.Finish();
        return;
    }

    char16_t buffer[DropHandle::kPathUnits];
    const uint32_t length = drop.QueryFile(0, buffer, DropHandle::kPathUnits);
    // A path that does not fit is not cut to a name that may belong to another file:
    // it is refused like a file that cannot be mapped.
    ImageView* view = nullptr;
    QString path;
    if (length < DropHandle::kPathUnits) {
        path = QString::fromUtf16(buffer);
        view = MapFileView(QFile::encodeName(path).toStdString());
    }
    if (view == nullptr) {
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kMapFailedMessage));
        drop.Finish();
        return;
    }

    if (!IsValidPE(view)) {
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kNotPeMessage));
        UnmapFileView(view);
        drop.Finish();
        return;
    }
    setWindowTitle(path);
    if (CurrentView != nullptr)
        UnmapFileView(CurrentView);
    CurrentView = view;
    drop.Finish();
    RefreshActivePage();
}

TabSheet* TForm1::Sheet(int index) const {
    return index >= 0 && size_t(index) < sheets_.size() ? sheets_[size_t(index)].get() : nullptr;
}

SheetWidget* TForm1::Page(int index) const {
    return Sheet(index) != nullptr ? static_cast<SheetWidget*>(PageControl->widget(index)) : nullptr;
}

ReportListView* TForm1::ActivePageFirstList() const {
    const SheetWidget* page = PageControl != nullptr ? Page(PageControl->currentIndex()) : nullptr;
    if (page == nullptr)
        return nullptr;
    for (ReportListView* view : page->Views())
        if (!view->isHidden())
            return view;
    return nullptr;
}

void TForm1::SizePage(int index) {
    if (SheetWidget* page = Page(index))
        page->SetExtent(PageControl->PageSize());
}

bool TForm1::BuildPage(int index) {
    SizePage(index);
    const bool built = kPageTable[size_t(index)].build(Sheet(index));
    Page(index)->Synchronise();
    return built;
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const Extent now{event->size().width(), event->size().height()};
    SetBounds(PageControl, ApplyAnchors(kPageControlBounds, kAllAnchors, kClientExtent, now));
    SetBounds(stat1, ApplyAnchors(kStatusBarBounds, akLeft | akRight | akBottom, kClientExtent, now));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    DropHandle::AcceptAsCopy(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    DropHandle::AcceptAsCopy(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!DropHandle::AcceptAsCopy(event))
        return;
    auto drop = std::make_shared<DropHandle>(DropHandle::FromUrls(event->mimeData()->urls()));
    // The drag has ended once this returns; the intake runs afterwards, so that the
    // application the files came from never waits on one of our message boxes.
    QMetaObject::invokeMethod(
        this,
        [this, drop] {
            try {
                WMDROPFILES(*drop);
            } catch (...) {
                if (drop->FinishCalls() == 0)
                    drop->Finish();
                throw;
            }
        },
        Qt::QueuedConnection);
}

int OuterWindowWidth(const QWidget& window) {
    const int frame = window.frameGeometry().width() - window.geometry().width();
    return window.width() + (frame > 0 ? frame : 2 * kAssumedFrameWidth);
}

int RunMainWindow(const std::function<int()>& messageLoop) {
    auto form = std::make_unique<TForm1>();
    if (form->StartFailed())
        return 1;
    form->show();
    return messageLoop();
}
