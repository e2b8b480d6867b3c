/*
 * Asks the style for the tab contents rectangle, so the page size needs no page widget.
 */
#include "PageControl.h"

#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {}

QSize TPageControl::PageSize() const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}
