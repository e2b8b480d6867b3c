// What a widget test's windows tell a screen reader: every accessibility event Qt
// sends, as the reader would have heard it then (the role and name of its object).
// Offscreen, Qt sends none until the platform's accessibility is switched on, and
// only Qt's private platform API does that, as Qt's own accessibility tests do;
// where its headers are missing, Start says so and the tests skip.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

struct AccessibleEvent {
    QAccessible::Event type;
    const QObject* object; // the widget the event is about; compared, never used
    int child;             // the item of a list, or -1 for the widget itself
    QAccessible::Role role;
    QString name;
    QString description;
};

class AccessibleEvents {
public:
    // Switches accessibility on and records from now on. False, with the reason in
    // why, when this build cannot switch it on.
    static bool Start(QString* why);
    static void Clear();
    static const QList<AccessibleEvent>& All();
    // The events of one type, in order.
    static QList<AccessibleEvent> OfType(QAccessible::Event type);
};
