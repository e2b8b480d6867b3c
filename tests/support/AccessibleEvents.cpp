/*
 * Collects Qt's accessibility events in one process-wide list for tests to inspect. Start routes
 * Qt's updates to Record, which appends a snapshot of each; All and OfType read the list. Until
 * Start succeeds, nothing feeds it.
 */
#include "AccessibleEvents.h"

#if VORLIN_HAVE_QPA_ACCESSIBILITY
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#endif

namespace {

QList<AccessibleEvent>& Recorded() {
    static QList<AccessibleEvent> events;
    return events;
}

void Record(QAccessibleEvent* event) {
    // Null when the object has no accessible interface; the event is still kept, with NoRole and
    // empty strings.
    const QAccessibleInterface* target = event->accessibleInterface();
    Recorded().push_back({event->type(), event->object(), event->child(),
                          target != nullptr ? target->role() : QAccessible::NoRole,
                          target != nullptr ? target->text(QAccessible::Name) : QString(),
                          target != nullptr ? target->text(QAccessible::Description) : QString()});
}

} // namespace

bool AccessibleEvents::Start(QString* why) {
#if VORLIN_HAVE_QPA_ACCESSIBILITY
    QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* accessibility = platform != nullptr ? platform->accessibility() : nullptr;
    if (accessibility == nullptr) {
        *why = QStringLiteral("the platform plugin has no accessibility");
        return false;
    }
    QAccessible::installUpdateHandler(Record);
    accessibility->setActive(true);
    // Drops whatever the activation itself sent, and on a repeated Start the earlier events too.
    Clear();
    return true;
#else
    *why = QStringLiteral("built without Qt's private platform headers (qt6-base-private-dev)");
    return false;
#endif
}

void AccessibleEvents::Clear() {
    Recorded().clear();
}

// The live list, not a copy: later events and Clear change what the caller sees.
const QList<AccessibleEvent>& AccessibleEvents::All() {
    return Recorded();
}

QList<AccessibleEvent> AccessibleEvents::OfType(QAccessible::Event type) {
    QList<AccessibleEvent> events;
    for (const AccessibleEvent& event : Recorded())
        if (event.type == type)
            events.push_back(event);
    return events;
}
