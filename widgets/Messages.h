// The message seam. Every message to the user goes through one replaceable function
// object, so that a test sees the text, the icon and the caption without anyone
// clicking OK. Two kinds:
//   information: the information icon, the caption "Information", one "OK" button;
//   plain:       no icon, the application's title as caption, one "OK" button.
// The application's title is the framework's default, the executable's file name.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

enum class MessageKind { Information, Plain };

struct Message {
    MessageKind kind;
    QString text;
    QMessageBox::Icon icon;
    QString caption;
};

using MessageFunction = std::function<void(const Message&)>;

// The message of a kind with its icon and caption.
Message MakeMessage(MessageKind kind, const QString& text);
// Shows a message through the seam and returns when it has been closed.
void ShowMessage(MessageKind kind, const QString& text);
// Replaces the seam's function; an empty one restores the default. Returns the one
// it replaced.
MessageFunction SetMessageFunction(MessageFunction function);
// The default: a modal QMessageBox with the message's icon and caption and one OK
// button. While the owner window is shown, the box is its child: transient for it,
// centred on it and modal to it; else it stands alone, modal to the application.
void ShowMessageBox(const Message& message);
// The window the default message boxes belong to, or null for none (the start). A
// window that goes is forgotten by itself.
void SetMessageOwner(QWidget* window);
