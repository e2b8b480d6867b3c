// A tab sheet: one page of a page control. It owns the controls the page holds,
// its report lists, in creation order (a filler finds a list by that position),
// and knows its own size, which the window tells it.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "Geometry.h"
#include "ReportList.h"

class TabSheet : public QObject {
    Q_OBJECT

public:
    // The size a sheet has until a window tells it otherwise: the client area of the
    // window's page control less its tabs and frame, as the old framework laid it out.
    static constexpr Extent kDefaultExtent{996, 534};

    explicit TabSheet(QString caption, QObject* parent = nullptr);
    ~TabSheet() override;

    const QString& Caption() const { return caption_; }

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

signals:
    void controlAdded(ReportList* list);
    void controlRemoved(ReportList* list);

private:
    QString caption_;
    Extent extent_ = kDefaultExtent;
    std::vector<std::unique_ptr<ReportList>> controls_;
};
