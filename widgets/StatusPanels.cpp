#include "StatusPanels.h"

StatusPanels::StatusPanels(QWidget* parent) : QStatusBar(parent), panel0_(new QLabel(this)), panel1_(new QLabel(this)) {
    // The bar is a child of the window, not a main window's; a grip would size the
    // window from inside the client area.
    setSizeGripEnabled(false);
    panel0_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Blanks at the ends of a panel's text are part of it.
    panel0_->setTextFormat(Qt::PlainText);
    panel1_->setTextFormat(Qt::PlainText);
    addWidget(panel0_);
    addWidget(panel1_, 1);
}

void StatusPanels::SetPanel0(const QString& text, int width) {
    panel0_->setText(text);
    panel0_->setFixedWidth(width);
}

void StatusPanels::SetPanel1(const QString& text) {
    panel1_->setText(text);
}
