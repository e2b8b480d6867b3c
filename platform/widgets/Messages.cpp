/*
 * Builds messages and passes them to one replaceable function, which shows a modal box unless
 * SetMessageFunction has put another in its place.
 */
#include "Messages.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {

MessageFunction& Seam() {
    static MessageFunction function = ShowMessageBox;
    return function;
}

} // namespace

Message MakeMessage(MessageKind kind, const QString& text) {
    if (kind == MessageKind::Information)
        return {kind, text, QMessageBox::Information, QStringLiteral("Information")};
    return {kind, text, QMessageBox::NoIcon, QCoreApplication::applicationName()};
}

void ShowMessage(MessageKind kind, const QString& text) {
    // A copy: the function may replace the seam while it runs.
    const MessageFunction function = Seam();
    function(MakeMessage(kind, text));
}

MessageFunction SetMessageFunction(MessageFunction function) {
    MessageFunction previous = std::move(Seam());
    // An empty function brings the message box back, so ShowMessage always has something to call.
    Seam() = function ? std::move(function) : MessageFunction(ShowMessageBox);
    return previous;
}

void ShowMessageBox(const Message& message) {
    QMessageBox box(message.icon, message.caption, message.text, QMessageBox::NoButton);
    // Qt would otherwise guess the format and could take a text with angle brackets for rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
