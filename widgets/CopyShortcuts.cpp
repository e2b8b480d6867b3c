/*
 * Two window-wide shortcuts feed the clipboard through one helper. The row text is worked out from
 * the focus widget at the moment the key is pressed, the page text by calling the owner's function
 * then, so neither is cached.
 */
#include "CopyShortcuts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "ReportListView.h"
#include "TextForm.h"

namespace {

void PutOnClipboard(const QString& text) {
    // Null, not empty, is the test: an empty but non-null text would still replace what the
    // clipboard holds.
    if (!text.isNull())
        QGuiApplication::clipboard()->setText(text);
}

} // namespace

QString CopiedRowText(const QWidget* focus) {
    const auto* view = qobject_cast<const ReportListView*>(focus);
    if (view == nullptr || view->selectionModel() == nullptr)
        return {};
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    const QModelIndex chosen = rows.isEmpty() ? view->currentIndex() : rows.first();
    if (!chosen.isValid())
        return {};
    const ReportList& list = *view->List();
    const size_t row = size_t(chosen.row());
    // The index comes from the view and the cells from the list, so a row at or past Count(), such
    // as row 5 of 5, gives null instead of reading beyond the end.
    if (row >= list.Count())
        return {};
    const std::string line = RowAsText(list, row);
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

void InstallCopyShortcuts(QWidget* window, PageTextSource pageText) {
    // Window-wide: the keys work whichever list of whichever page has the focus.
    auto* copyRow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), window);
    copyRow->setContext(Qt::WindowShortcut);
    QObject::connect(copyRow, &QShortcut::activated, window,
                     [window] { PutOnClipboard(CopiedRowText(window->focusWidget())); });

    auto* copyPage = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), window);
    copyPage->setContext(Qt::WindowShortcut);
    QObject::connect(copyPage, &QShortcut::activated, window,
                     [source = std::move(pageText)] { PutOnClipboard(source ? source() : QString()); });
}
