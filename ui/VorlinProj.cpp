// The program entry. A file named on the command line (vorlin [FILE], as a file
// manager's "Open with" starts it) is taken in as a drop of it once the window
// shows; any other reaches the program by being dropped on its window.
#include <QIcon>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"
#include "DebugReport.h"
#include "Vorlin.h"

namespace {

// The one line the program writes to standard error when it has no display to open on.
constexpr char kNoDisplayMessage[] =
    "vorlin: no display: neither DISPLAY nor WAYLAND_DISPLAY names one that can be reached";

// The icon the desktop's theme has for the program, or the one built into the
// program when the theme has none (a build that was never installed).
QIcon ProgramIcon() {
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icon/icons/%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral(VORLIN_APP_ID), builtIn);
}

// While the application object opens its platform plugin, Qt's messages are held
// back. A plugin that cannot start (no display named, one that cannot be reached or
// refuses the connection, a plugin that is missing) ends the program with the one
// line of no display and status 1, not with Qt's abort and its advice; otherwise
// they are passed on.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler passOn = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        _exit(1);
    }
    heldMessages.push_back({type, context.category != nullptr ? context.category : "", text});
}

void PassHeldMessagesOn() {
    qInstallMessageHandler(passOn);
    for (const HeldMessage& message : heldMessages)
        passOn(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()), message.text);
    heldMessages.clear();
}

} // namespace

int main(int argc, char** argv) {
    ReportMemoryAtExitUnderDebugger();
    passOn = qInstallMessageHandler(HoldMessage);
    // No title is set: the application's title is the executable's file name.
    VorlinApplication application(argc, argv);
    PassHeldMessagesOn();
    // The desktop entry of the program: Wayland's app id names it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VORLIN_APP_ID));
    QApplication::setWindowIcon(ProgramIcon());
    // The arguments Qt left once it took its own options (-platform, -style, ...).
    std::string workingFolder;
    if (char* folder = getcwd(nullptr, 0); folder != nullptr) {
        workingFolder = folder;
        std::free(folder);
    }
    return RunMainWindow([] { return VorlinApplication::exec(); }, PathsOfArguments(argc, argv, workingFolder));
}
