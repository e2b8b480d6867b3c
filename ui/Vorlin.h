// The main window: the page control with its seven pages, the status bar, the one
// current image, page switching and the dropped-file intake.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "ImageView.h"
#include "Pages.h"
#include "ReportListView.h"
#include "TabSheet.h"

class DropHandle;
class SheetWidget;
class StatusPanels;
class TPageControl;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The design, in pixels at 96 dots per inch: the client area, the page control
    // inside it and the status bar along its bottom.
    static constexpr Extent kClientExtent{1017, 596};
    static constexpr Bounds kPageControlBounds{7, 7, 1004, 562};
    static constexpr Bounds kStatusBarBounds{0, 577, 1017, 19};

    // Builds the window and runs FormCreate. Form1 is this window from the start.
    explicit TForm1(QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    TPageControl* PageControl = nullptr;
    StatusPanels* stat1 = nullptr;

    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void PageControlChange(QObject* sender);
    // Fills the active page from CurrentView; no layout builder runs here.
    void RefreshActivePage();
    // The intake of one drop; it finishes the drop on every path.
    void WMDROPFILES(DropHandle& drop);
    // Takes paths in as a drop of those files, once the events queued before have
    // run: the files named on the command line, taken after the window shows.
    void OpenFiles(std::vector<std::string> paths);
    // Reads the shown image again in the other layout, PE32 or PE32+, when its
    // Magic says PE32+ (0x20B); any other image is only ever read as PE32. The
    // active page is filled again at once, the others when next shown.
    void SwitchLayout();

    // True when page 0 could not be built: the program ends without its message loop.
    bool StartFailed() const { return startFailed_; }
    // Page index's data and widget; null once the pages are freed.
    TabSheet* Sheet(int index) const;
    SheetWidget* Page(int index) const;
    // The first shown list of the active page, or null: it takes the focus when its
    // page is activated, and Ctrl+F searches it when no list has the focus.
    ReportListView* ActivePageFirstList() const;
    // The bytes of the shown file's path, as the drop gave them; empty before the
    // first file is adopted.
    const std::string& ShownPath() const { return shownPath_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Gives a page the size it has in the page control before its builder runs.
    void SizePage(int index);
    // Builds page index's layout, the one of row (the page table's, or the PE32+
    // optional header's); true when its lists exist.
    bool BuildPage(int index, const PageRow& row);
    // Frees page index's lists and builds its layout of row again: empty lists, and
    // fixed rows with empty values.
    void RebuildPage(int index, const PageRow& row);
    // Fills page index, which holds its lists, from CurrentView, after building it
    // again when it was built for the other layout. A fill that met a read error of
    // the file leaves the page as built, and says so.
    void FillPage(int index);
    // Panel 0 says how a PE32+ image is read and which key reads it the other way.
    void ShowLayout();
    // A new image, or the same read in another layout: no row of the one before
    // stays selected, and no page comes back to a place in it.
    void ForgetPlaces();
    // The user switched pages: the page left keeps the user's place in its lists and
    // closes its find boxes; the page shown is built or refilled, and gets its
    // place and focus back.
    void PageSwitched();
    // The focus moved to now: the list it is in, or none, had it last on its page.
    void FocusMoved(QWidget* now);
    // Runs the intake of drop once the events queued before it have run.
    void QueueIntake(const std::shared_ptr<DropHandle>& drop);

    // What a page left showed: its lists' places, for the image it showed.
    struct LeftPage {
        uint64_t image = 0;
        std::vector<std::pair<QPointer<ReportListView>, ReportListView::Place>> places;
    };

    std::vector<std::unique_ptr<TabSheet>> sheets_;
    // By page: the row of the page table whose builder made its lists, or null.
    std::vector<const PageRow*> builtRows_;
    std::string shownPath_;
    // Counts the images adopted: a page comes back as it was left only while the
    // image is the one it showed then.
    uint64_t imageNumber_ = 0;
    // The shown image's Magic, as its drop read it, is PE32+'s: it can be read in
    // either layout.
    bool shownPe32Plus_ = false;
    int shownPage_ = 0;
    std::vector<LeftPage> left_;
    // By page: the list that had the focus last while the page was shown, if one did.
    std::vector<QPointer<ReportListView>> focusedLists_;
    bool startFailed_ = false;
    bool destroyed_ = false;
};

// The one main window; set when its FormCreate runs, null once it is destroyed.
extern TForm1* Form1;
// The image on display, null until the first valid file is dropped.
extern ImageView* CurrentView;

// The caption for a file's path: its bytes escaped as vorlin-dump's "# PATH" line
// writes them, so a name that is not text still shows every byte, and two names
// never show alike.
QString PathCaption(std::string_view path);

// The frame the old framework put around a sizeable window at 96 dots per inch,
// on each side: 8 pixels.
constexpr int kAssumedFrameWidth = 8;
// The window's outer width: its client width and the frame the window system
// reports. Before a window is first shown the system has reported no frame yet
// (FormCreate always runs then), and the frame of the old design is assumed, so
// that the design's client width of 1017 is an outer width of 1033 on every desktop.
int OuterWindowWidth(const QWidget& window);
// Status panel 0's width for an outer window width: (width div 3) × 2.
constexpr int StatusPanel0Width(int outerWidth) {
    return outerWidth / 3 * 2;
}

// What panel 0 shows for an image whose Magic is 0x20B (PE32+), in each layout.
inline constexpr char kPe32PlusReadAsPe32Text[] = "PE32+ 映像，按 PE32 布局显示 (Ctrl+L: 按 PE32+ 布局显示)";
inline constexpr char kPe32PlusReadAsPe32PlusText[] = "PE32+ 映像，按 PE32+ 布局显示 (Ctrl+L: 按 PE32 布局显示)";

// The paths of the files named on the command line (the arguments after the
// program's name that Qt left), as a drop gives them: a relative one below the
// working directory workingFolder, when there is one.
std::vector<std::string> PathsOfArguments(int argc, const char* const* argv, const std::string& workingFolder);

// The program after the application object exists: creates Form1 and, unless page
// 0 could not be built, shows it, takes in files as a drop of them when any are
// named, and runs messageLoop. Form1 is destroyed before this returns (FormDestroy
// runs). The result is the process's exit code: 1 when the start failed, otherwise
// the message loop's.
int RunMainWindow(const std::function<int()>& messageLoop, std::vector<std::string> files = {});
