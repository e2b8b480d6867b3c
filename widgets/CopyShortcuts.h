// The window's copy keys. Ctrl+C puts the selected row of the focused list on the
// clipboard as one line, its cells separated by tabs (RowAsText, the line the dump
// tool prints for that row); with no row selected, the current one (Tab into a list
// makes a row current without selecting it). Ctrl+Shift+C puts the whole active page there, as the
// window's owner forms it through pageText.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// The text of the active page, or a null QString when there is nothing to copy
// (the clipboard is then left as it is).
using PageTextSource = std::function<QString()>;

// Installs both shortcuts on window; they live as long as the window does.
void InstallCopyShortcuts(QWidget* window, PageTextSource pageText);

// The line Ctrl+C copies while focus is on window's focus widget: the selected row
// of that ReportListView, else its current row, or a null QString when the focus is
// on no list or the list has neither.
QString CopiedRowText(const QWidget* focus);
