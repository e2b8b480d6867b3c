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
    virtual void ControlAdded(ReportList* /*list*/) {}
    // The list has left the sheet's order and is about to be freed.
    virtual void ControlRemoved(ReportList* /*list*/) {}
    // The sheet is going; its lists have gone before. It tells nothing more.
    virtual void SheetDestroyed() {}
};

class TabSheet {
public:
    // The size a sheet has until a window tells it otherwise: the client area of the
    // window's page control less its tabs and frame, as the old framework laid it out.
    static constexpr Extent kDefaultExtent{996, 534};

    // name is the page's ASCII name for scripts, the JSON forms' "name"; the
    // window shows the caption only.
    explicit TabSheet(std::string caption, std::string name = {});
    ~TabSheet();
    TabSheet(const TabSheet&) = delete;
    TabSheet& operator=(const TabSheet&) = delete;

    const std::string& Caption() const { return caption_; }
    const std::string& Name() const { return name_; }

    // Each observer is told of every change until it is removed.
    void AddObserver(TabSheetObserver* observer);
    void RemoveObserver(TabSheetObserver* observer);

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
    template <class Call> void Tell(Call call);

    std::string caption_;
    std::string name_;
    std::vector<TabSheetObserver*> observers_;
    Extent extent_ = kDefaultExtent;
    std::vector<std::unique_ptr<ReportList>> controls_;
};
