// The program entry. No arguments are read: a file reaches the program only by
// being dropped on its window.
#include <QIcon>

#include "Application.h"
#include "DebugReport.h"
#include "Vorlin.h"

namespace {

// The icon the desktop's theme has for the program, or the one built into the
// program when the theme has none (a build that was never installed).
QIcon ProgramIcon() {
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icon/icons/%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral(VORLIN_APP_ID), builtIn);
}

} // namespace

int main(int argc, char** argv) {
    ReportMemoryAtExitUnderDebugger();
    // No title is set: the application's title is the executable's file name.
    VorlinApplication application(argc, argv);
    // The desktop entry of the program: Wayland's app id names it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VORLIN_APP_ID));
    QApplication::setWindowIcon(ProgramIcon());
    return RunMainWindow([] { return VorlinApplication::exec(); });
}
