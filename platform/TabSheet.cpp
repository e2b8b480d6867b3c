/*
 * Owns a sheet's lists and reports their coming and going to observers, which it holds as plain
 * pointers and does not own. CreateList and FreeControl change the order first and call Tell
 * afterwards, so observers see the new order. SetSize moves the lists by their anchors and tells
 * no observer.
 */
#include "TabSheet.h"

#include <algorithm>

template <class Call> void TabSheet::Tell(Call call) {
    // A copy: an observer may go while it is told.
    const std::vector<TabSheetObserver*> observers = observers_;
    for (TabSheetObserver* observer : observers)
        call(*observer);
}

void TabSheet::AddObserver(TabSheetObserver* observer) {
    // Adding the same observer twice leaves one entry, so it is told once per change.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TabSheet::RemoveObserver(TabSheetObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

TabSheet::TabSheet(std::string caption, std::string name) : caption_(std::move(caption)), name_(std::move(name)) {}

TabSheet::~TabSheet() {
    // FreeControl takes the front entry out each time, which ends the loop.
    while (!controls_.empty())
        FreeControl(controls_.front().get());
    Tell([](TabSheetObserver& o) { o.SheetDestroyed(); });
}

ReportList* TabSheet::CreateList() {
    controls_.push_back(std::make_unique<ReportList>());
    ReportList* list = controls_.back().get();
    Tell([list](TabSheetObserver& o) { o.ControlAdded(list); });
    return list;
}

void TabSheet::FreeControl(ReportList* list) {
    const auto found = std::find_if(controls_.begin(), controls_.end(),
                                    [&](const std::unique_ptr<ReportList>& owned) { return owned.get() == list; });
    if (found == controls_.end())
        return;
    // Out of the order first, so that no one finds it while it is being freed.
    std::unique_ptr<ReportList> owned = std::move(*found);
    controls_.erase(found);
    // The list is freed only when owned goes out of scope after this call, so the pointer is still
    // valid for the observers.
    Tell([list = owned.get()](TabSheetObserver& o) { o.ControlRemoved(list); });
}

ReportList* TabSheet::Control(int position) const {
    return position >= 0 && size_t(position) < controls_.size() ? controls_[size_t(position)].get() : nullptr;
}

void TabSheet::SetSize(const Extent& extent) {
    if (extent == extent_)
        return;
    // ApplyAnchors takes both sizes, so the old one is saved before it is overwritten.
    const Extent before = extent_;
    extent_ = extent;
    for (const auto& list : controls_)
        list->SetBounds(ApplyAnchors(list->bounds, list->anchors, before, extent_));
}
