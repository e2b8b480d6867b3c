// The page control: a QTabWidget that can say how large its pages are before it
// has laid them out. Qt sizes only the current page, and only once the tab widget
// is visible; a page built while hidden must still see the size it will have.
#pragma once

#include <QTabWidget>

class TPageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TPageControl(QWidget* parent = nullptr);

    // The size of a page for the tab widget's present size, tabs and style: the
    // rectangle the tab widget gives its pages when it lays them out.
    QSize PageSize() const;

signals:
    // The tab of page index has become current, and the page is about to be shown in
    // place of the one before: what the page needs to take the focus at once can be
    // made now. currentChanged follows once it is shown.
    void pageAboutToShow(int index);
};
