// A tab sheet: one page of a page control. It owns the controls the page holds,
// its report lists, in creation order (a filler finds a list by that position),
// and knows its own size, which the window tells it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"
#include "ReportList.h"

// What the window's page hears of its sheet: lists that come and go, and the sheet's end.
class TabSheetObserver {
public:
    virtual ~TabSheetObserver() = default;
    virtual void ControlAdded(ReportList* list) = 0;
    virtual void ControlRemoved(ReportList* list) = 0;
    // The sheet is going; its lists have gone before.
    virtual void SheetDestroyed() = 0;
};

class TabSheet {
public:
    // The size a sheet has until a window tells it otherwise: the client area of the
    // window's page control less its tabs and frame, as the old framework laid it out.
    static constexpr Extent kDefaultExtent{996, 534};

    explicit TabSheet(std::string caption);
    ~TabSheet();
    TabSheet(const TabSheet&) = delete;
    TabSheet& operator=(const TabSheet&) = delete;

    const std::string& Caption() const { return caption_; }

    // The one page that shows the sheet; null for none.
    void SetObserver(TabSheetObserver* observer) { observer_ = observer; }

    // Creates a report list owned by the sheet, placed on it after the existing ones.
    ReportList* CreateList();
    // Frees a list of this sheet; it leaves the sheet's order at once.
    void FreeControl(ReportList* list);
    // The controls the page holds, in creation order.
    int ControlCount() const { return int(controls_.size()); }
    ReportList* Control(int position) const;

    // The sheet's own size. Setting it moves and resizes the lists by their anchors.
    const Extent& Size() const { return extent_; }
    void SetSize(const Extent& extent);

private:
    std::string caption_;
    TabSheetObserver* observer_ = nullptr;
    Extent extent_ = kDefaultExtent;
    std::vector<std::unique_ptr<ReportList>> controls_;
};
