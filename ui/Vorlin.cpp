#include "Vorlin.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

#include "CopyShortcuts.h"
#include "DropHandle.h"
#include "FindBox.h"
#include "Messages.h"
#include "PageControl.h"
#include "Pages.h"
#include "PathText.h"
#include "PeStructures.h"
#include "SheetWidget.h"
#include "StatusPanels.h"
#include "WindowMessages.h"
#include "qorMap.h"
#include "qorPE.h"

TForm1* Form1 = nullptr;
ImageView* CurrentView = nullptr;

namespace {

// Panel 0's text while no PE32+ image is shown.
constexpr char kDropHintText[] = "拖拽文件至程序界面";

// The row of the page table page k is built and filled by for the image shown, or
// for none.
const PageRow& RowFor(int k) {
    return CurrentView != nullptr ? PageRowFor(*CurrentView, size_t(k)) : kPageTable[size_t(k)];
}

void SetBounds(QWidget* widget, const Bounds& b) {
    widget->setGeometry(b.left, b.top, std::max(0, b.width), std::max(0, b.height));
}

// A screen reader sees the main window as a frame named by its caption. Qt gives a
// window that is a plain QWidget the role of a client area, which AT-SPI reports as
// a filler. A page is a page tab, named by its caption, as a GTK notebook's page is:
// a reader that follows the focus into another page's list says the page's caption
// then, and Orca never says a filler, whatever its name.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(TForm1::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (className == QLatin1String(SheetWidget::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTab);
    return nullptr;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    // Before anything asks for the window's accessible interface, which is made once.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(MainWindowAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    // The messages stand over the window once it is shown.
    SetMessageOwner(this);
    // Qt tells a screen reader nothing when a caption changes: the frame's name is
    // the caption, so its change is announced here.
    connect(this, &QWidget::windowTitleChanged, this, [this] {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    });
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
    stat1->SetPanel0(QString::fromUtf8(kDropHintText), StatusPanel0Width(OuterWindowWidth(*Form1)));
    stat1->SetPanel1(QStringLiteral(".qor   Vorlin    2011.7.3      "));
    setAcceptDrops(true);
    // Ctrl+C copies a row, Ctrl+Shift+C the active page as vorlin-dump prints it for the shown file.
    InstallCopyShortcuts(this, [this] {
        if (CurrentView == nullptr)
            return QString();
        const std::string text = ImagePageAsText(shownPath_, *CurrentView, PageControl->currentIndex());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    });
    // Ctrl+F finds rows of the focused list, or of the active page's first one.
    InstallFindShortcut(this, [this] { return ActivePageFirstList(); });
    // Ctrl+L reads a PE32+ image in its own layout, and again in the PE32 one.
    auto* layoutKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(layoutKey, &QShortcut::activated, this, &TForm1::SwitchLayout);

    for (const PageRow& row : kPageTable) {
        sheets_.push_back(std::make_unique<TabSheet>(row.caption));
        auto* page = new SheetWidget(sheets_.back().get());
        // The page's name for a screen reader (see MainWindowAccessible).
        page->setAccessibleName(QString::fromUtf8(row.caption));
        PageControl->addTab(page, QString::fromUtf8(row.caption));
    }
    builtRows_.resize(sheets_.size());
    left_.resize(sheets_.size());
    focusedLists_.resize(sheets_.size());
    // The page control follows the window on all four sides: resizeEvent places it
    // by its anchors.

    if (!BuildPage(kDosHeaderPage, kPageTable[kDosHeaderPage])) {
        ShowMessage(MessageKind::Plain, QStringLiteral("CreateListViewForImageDosHeader调用失败"));
        startFailed_ = true;
        return;
    }
    // Connected only now: adding the first tab made it current, which is no change
    // by the user, and page 0 is built above.
    connect(PageControl, &QTabWidget::currentChanged, this, &TForm1::PageSwitched);
    // A page shown for the first time is built before it shows, so that the focus
    // goes from the page left straight to a list of the page shown.
    connect(PageControl, &TPageControl::pageAboutToShow, this, [this](int k) {
        if (TabSheet* sheet = Sheet(k); sheet != nullptr && sheet->ControlCount() == 0)
            BuildPage(k, RowFor(k));
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusMoved(now); });
    // The window opens with the focus in page 0's list, where the keys act, not on
    // the tabs, which the window would give it to as the first in its focus chain.
    if (ReportListView* list = ActivePageFirstList())
        list->setFocus(Qt::OtherFocusReason);
}

void TForm1::PageSwitched() {
    const int k = PageControl->currentIndex();
    if (SheetWidget* page = Page(shownPage_); page != nullptr && shownPage_ != k) {
        LeftPage& left = left_[size_t(shownPage_)];
        left = {imageNumber_, {}};
        for (ReportListView* view : page->Views()) {
            left.places.emplace_back(view, view->CurrentPlace());
            if (FindBox* box = FindBox::Of(view))
                box->Close();
        }
    }
    shownPage_ = k;
    PageControlChange(PageControl);
    if (Sheet(k) == nullptr)
        return;
    // The refill emptied the table lists; while the image is the one the page showed
    // when it was left, each list selects again the item it had selected.
    if (CurrentView != nullptr && left_[size_t(k)].image == imageNumber_)
        for (const auto& [view, place] : left_[size_t(k)].places)
            if (view != nullptr)
                view->ReturnTo(place);
    // The focus goes back to the list that had it when the page was left, or else
    // to the first list, so that the copy keys work without a click first.
    ReportListView* list = focusedLists_[size_t(k)];
    if (list == nullptr || list->isHidden())
        list = ActivePageFirstList();
    if (list != nullptr)
        list->FocusCurrentRow(Qt::TabFocusReason);
}

void TForm1::FocusMoved(QWidget* now) {
    if (now == nullptr || now->window() != this || PageControl == nullptr)
        return;
    // The list around the focus (it may be in the list's find box), and its page;
    // a widget on no page (the tabs) stands for the page shown.
    ReportListView* list = nullptr;
    int page = -1;
    for (QWidget* w = now; w != nullptr && page < 0; w = w->parentWidget()) {
        if (list == nullptr)
            list = qobject_cast<ReportListView*>(w);
        page = PageControl->indexOf(w);
    }
    if (page < 0)
        page = PageControl->currentIndex();
    if (page >= 0 && size_t(page) < focusedLists_.size())
        focusedLists_[size_t(page)] = list;
}

void TForm1::FormDestroy(QObject*) {
    if (destroyed_)
        return;
    destroyed_ = true;
    disconnect(PageControl, &QTabWidget::currentChanged, this, nullptr);
    disconnect(PageControl, &TPageControl::pageAboutToShow, this, nullptr);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    for (const auto& sheet : sheets_)
        while (sheet->ControlCount() > 0)
            sheet->FreeControl(sheet->Control(0));
    while (PageControl->count() > 0) {
        QWidget* page = PageControl->widget(0);
        PageControl->removeTab(0);
        delete page;
        sheets_.erase(sheets_.begin());
    }
    builtRows_.clear();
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
        BuildPage(k, RowFor(k));
    if (CurrentView != nullptr && sheet->ControlCount() > 0)
        FillPage(k);
}

void TForm1::RefreshActivePage() {
    const int k = PageControl->currentIndex();
    TabSheet* sheet = Sheet(k);
    if (CurrentView == nullptr || sheet == nullptr || sheet->ControlCount() == 0)
        return;
    FillPage(k);
}

void TForm1::FillPage(int index) {
    const PageRow& row = RowFor(index);
    if (builtRows_[size_t(index)] != &row)
        RebuildPage(index, row);
    TabSheet* sheet = Sheet(index);
    if (sheet->ControlCount() == 0)
        return;
    row.fill(CurrentView, *sheet);
    // A page of the file that could not be read (an I/O error) reads as zeros, which
    // are none of the file's values: the page is shown as built, and the error as a
    // drop shows it. The error stays with the view, since the pages that failed read
    // as zeros from then on: every later fill of the same image is refused too.
    if (ReadErrorOf(CurrentView) != 0) {
        RebuildPage(index, row);
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kMapFailedMessage));
    }
}

void TForm1::RebuildPage(int index, const PageRow& row) {
    TabSheet* sheet = Sheet(index);
    const QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus != nullptr && Page(index)->isAncestorOf(focus);
    while (sheet->ControlCount() > 0)
        sheet->FreeControl(sheet->Control(0));
    BuildPage(index, row);
    // The list that had the focus is gone: the page's first list takes it.
    if (ReportListView* list = ActivePageFirstList();
        hadFocus && list != nullptr && PageControl->currentIndex() == index)
        list->FocusCurrentRow(Qt::OtherFocusReason);
}

void TForm1::SwitchLayout() {
    if (CurrentView == nullptr || !shownPe32Plus_)
        return;
    const ImageLayout other = CurrentView->layout == ImageLayout::Pe32 ? ImageLayout::Pe32Plus : ImageLayout::Pe32;
    ImageView* view = ReadFileViewAs(CurrentView, other);
    if (view == nullptr)
        return;
    CurrentView = view;
    ForgetPlaces();
    ShowLayout();
    RefreshActivePage();
}

void TForm1::ShowLayout() {
    const char* text = kDropHintText;
    if (CurrentView != nullptr && shownPe32Plus_)
        text = CurrentView->layout == ImageLayout::Pe32Plus ? kPe32PlusReadAsPe32PlusText : kPe32PlusReadAsPe32Text;
    stat1->Panel(0)->setText(QString::fromUtf8(text));
}

void TForm1::ForgetPlaces() {
    ++imageNumber_;
    // Also in the lists of fixed rows, whose items stay the same from one image to
    // the next.
    for (int k = 0; k < PageControl->count(); ++k)
        if (SheetWidget* page = Page(k); page != nullptr)
            for (ReportListView* list : page->Views())
                list->selectionModel()->clear();
}

void TForm1::WMDROPFILES(DropHandle& drop) {
    if (drop.Count() > 1) {
        ShowMessage(MessageKind::Information, QString::fromUtf8(kManyFilesMessage));
        drop.Finish();
        return;
    }

    // A path longer than the window's room is not cut to a name that may belong to
    // another file, and one holding a zero byte would be read by the system up to
    // that byte: both are refused like a file that cannot be mapped.
    const std::string_view path = drop.QueryFile(0);
    ImageView* view = nullptr;
    if (DropHandle::PathUnits(path) < DropHandle::kPathUnits && path.find('\0') == std::string_view::npos)
        view = MapFileView(std::string(path));
    if (view == nullptr) {
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kMapFailedMessage));
        drop.Finish();
        return;
    }

    // A file whose headers could not be read from the disk (an I/O error in the
    // mapped view) is refused as one that cannot be mapped, whatever its zeros made.
    const bool valid = IsValidPE(view);
    if (ReadErrorOf(view) != 0) {
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kMapFailedMessage));
        UnmapFileView(view);
        drop.Finish();
        return;
    }
    if (!valid) {
        ShowMessage(MessageKind::Plain, QString::fromUtf8(kNotPeMessage));
        UnmapFileView(view);
        drop.Finish();
        return;
    }
    shownPath_ = path;
    setWindowTitle(PathCaption(shownPath_));
    if (CurrentView != nullptr)
        UnmapFileView(CurrentView);
    CurrentView = view;
    shownPe32Plus_ = GetOptionalHeaderMagic(view) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    ForgetPlaces();
    ShowLayout();
    drop.Finish();
    RefreshActivePage();
}

void TForm1::OpenFiles(std::vector<std::string> paths) {
    QueueIntake(std::make_shared<DropHandle>(std::move(paths)));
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

bool TForm1::BuildPage(int index, const PageRow& row) {
    SizePage(index);
    const bool built = row.build(Sheet(index));
    builtRows_[size_t(index)] = built ? &row : nullptr;
    Page(index)->Synchronise();
    // Each list is named for a screen reader by what it holds and its page.
    int position = 0;
    for (ReportListView* view : Page(index)->Views()) {
        const std::string name = ListName(index, position++);
        view->setAccessibleName(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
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
    // The drag has ended once this returns; the intake runs afterwards, so that the
    // application the files came from never waits on one of our message boxes.
    QueueIntake(std::make_shared<DropHandle>(DropHandle::FromMimeData(event->mimeData())));
}

void TForm1::QueueIntake(const std::shared_ptr<DropHandle>& drop) {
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

QString PathCaption(std::string_view path) {
    return QString::fromUtf8(EscapedPath(path));
}

int OuterWindowWidth(const QWidget& window) {
    const int frame = window.frameGeometry().width() - window.geometry().width();
    return window.width() + (frame > 0 ? frame : 2 * kAssumedFrameWidth);
}

std::vector<std::string> PathsOfArguments(int argc, const char* const* argv, const std::string& workingFolder) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A file manager drops a whole path: a path typed below the working folder
        // is made one, so that it is measured and captioned as the drop's would be.
        std::string path;
        if (!argument.empty() && argument.front() != '/' && !workingFolder.empty()) {
            path = workingFolder;
            if (path.back() != '/')
                path += '/';
        }
        path += argument;
        paths.push_back(std::move(path));
    }
    return paths;
}

int RunMainWindow(const std::function<int()>& messageLoop, std::vector<std::string> files) {
    auto form = std::make_unique<TForm1>();
    if (form->StartFailed())
        return 1;
    form->show();
    if (!files.empty())
        form->OpenFiles(std::move(files));
    return messageLoop();
}
