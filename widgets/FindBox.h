// The find box: a small bar laid over the top-right corner of a list's rows, as
// editors' find widgets are, so that no list moves or resizes. Typing selects the
// first row at or after the current one that contains the text in any cell;
// Enter or F3 goes to the next match, Shift+Enter or Shift+F3 to the previous one,
// wrapping at the ends; the box says how many rows match. Escape closes it and
// leaves the found row selected, with the list focused. The box never lies over
// the found row: the rows scroll it clear, or where they cannot the box moves to
// the bottom corner. A window shows one box at a time, and only while the focus is
// in it or its list. RowFinder does the search.
#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QPoint>

#include <functional>

#include "RowFinder.h"

class QLabel;
class QLineEdit;
class ReportListView;

class FindBox : public QFrame {
    Q_OBJECT

public:
    // Opens view's find box (made at its first use), its text selected so that
    // typing replaces it, and gives it the focus.
    static FindBox* Open(ReportListView* view);
    // view's find box, or null when it was never opened.
    static FindBox* Of(const ReportListView* view);

    ReportListView* View() const { return view_; }
    QLineEdit* Edit() const { return edit_; }
    // What the box says of the matches: their count, that none matches, or nothing
    // while no text is typed.
    QString Status() const;

    // Hides the box, the found row still selected; the focus, if it was in the box,
    // goes to its list.
    void Close();

    // The window's texts for the box, in the language of the rest of the window.
    static QString MatchCountText(size_t matches);
    static QString NoMatchText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FindBox(ReportListView* view);

    void Place();
    // Where the box stands at the top or the bottom right of its list's rows.
    QPoint Corner(bool bottom) const;
    // True when the box lies over some of index's row.
    bool Covers(const QModelIndex& index) const;
    // Puts the box at the top corner, or at the bottom one when it would lie over
    // the current row; when mayScroll, the rows are first scrolled to clear it.
    void KeepClear(bool mayScroll);
    void TextChanged(const QString& text);
    void Step(bool forward);
    // Counts the matches again (the list changed) and shows the count.
    void CountAgain();
    // Puts the count's text in the box; true when it changed.
    bool ShowCount(size_t matches);
    // Shows the count, so that a screen reader speaks it (while the field has the
    // focus), or hides it while it says nothing.
    void TellCount();
    int CurrentRow() const;
    void SelectRow(int row);

    ReportListView* view_;
    RowFinder finder_;
    QLineEdit* edit_;
    QLabel* status_;
};

// Ctrl+F on window: opens the find box of the list that has the focus (also when
// the focus is in that list's find box), or of fallback()'s list when no list has
// it. fallback may answer null: then there is nothing to search.
void InstallFindShortcut(QWidget* window, std::function<ReportListView*()> fallback);
