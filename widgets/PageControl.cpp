#include "PageControl.h"

#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

// The old design's seven captions fit the page control's width with the narrow
// tabs of its platform; Qt's styles pad a tab's caption more. Halving that padding
// lets all seven stand side by side, with no scroll arrows hiding the last ones.
class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

} // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    // The tab widget shows a page when its tab bar's current tab changes; connected
    // before the tab widget connects itself, pageAboutToShow comes first.
    auto* tabs = new QTabBar(this);
    connect(tabs, &QTabBar::currentChanged, this, &TPageControl::pageAboutToShow);
    setTabBar(tabs);
    auto* style = new CompactTabStyle;
    style->setParent(tabs);
    tabs->setStyle(style);
}

QSize TPageControl::PageSize() const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).size();
}
