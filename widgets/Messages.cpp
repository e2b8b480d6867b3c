/*
 * Gives each message an icon and caption by its kind and passes it to the function held in Seam(),
 * which starts as ShowMessageBox and can be swapped at run time. The default box takes its parent
 * from Owner(), set separately. Both are static locals, made at first use and shared by the whole
 * program.
 */
#include "Messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

namespace {

MessageFunction& Seam() {
    static MessageFunction function = ShowMessageBox;
    return function;
}

QPointer<QWidget>& Owner() {
    static QPointer<QWidget> owner;
    return owner;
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
    // Calling an empty std::function throws, so an empty argument is turned into the default here.
    // This assignment also refills the seam, which the move above left in an unspecified state.
    Seam() = function ? std::move(function) : MessageFunction(ShowMessageBox);
    return previous;
}

void SetMessageOwner(QWidget* window) {
    Owner() = window;
}

void ShowMessageBox(const Message& message) {
    // A window not shown yet has nothing on the screen for a box to stand over.
    QWidget* owner = Owner() != nullptr && Owner()->isVisible() ? Owner().data() : nullptr;
    QMessageBox box(message.icon, message.caption, message.text, QMessageBox::NoButton, owner);
    if (owner != nullptr)
        box.setWindowModality(Qt::WindowModal);
    // Left to itself, QMessageBox guesses the format and would render text that looks like HTML as
    // markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
