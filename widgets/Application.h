// The application object with the framework's default fault handler: whatever an
// event handler throws is caught here, its message is shown as a plain message and
// the program keeps running.
#pragma once

#include <QApplication>

class VorlinApplication : public QApplication {
    Q_OBJECT

public:
    VorlinApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The text shown for a fault: the exception's own message, or a general one for
    // anything that is not a std::exception.
    static QString FaultText(const std::exception* fault);
};
