/*
 * Keeps the event loop running when a handler throws: notify wraps Qt's delivery, and both catch
 * branches turn the fault into text through FaultText and show it.
 */
#include "Application.h"

#include <exception>

#include "Messages.h"

VorlinApplication::VorlinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VorlinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& fault) {
        ShowMessage(MessageKind::Plain, FaultText(&fault));
    } catch (...) {
        ShowMessage(MessageKind::Plain, FaultText(nullptr));
    }
    // The event counts as handled: its handler ran, and failed.
    return true;
}

QString VorlinApplication::FaultText(const std::exception* fault) {
    if (fault == nullptr)
        return QStringLiteral("发生了未知的错误");
    // An exception whose what() is empty gets the general text too, so the message is not blank.
    const QString text = QString::fromLocal8Bit(fault->what());
    return text.isEmpty() ? QStringLiteral("发生了未知的错误") : text;
}
