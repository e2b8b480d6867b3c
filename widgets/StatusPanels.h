// The status bar with its two panels: panel 0 has a fixed width and its text at the
// left; panel 1, the last, takes the rest of the bar and shows its text at the right
// end.
#pragma once

#include <QLabel>
#include <QStatusBar>

class StatusPanels : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusPanels(QWidget* parent = nullptr);

    void SetPanel0(const QString& text, int width);
    void SetPanel1(const QString& text);
    QLabel* Panel(int index) const { return index == 0 ? panel0_ : index == 1 ? panel1_ : nullptr; }

private:
    QLabel* panel0_;
    QLabel* panel1_;
};
