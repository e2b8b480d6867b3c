// The program entry. A file named on the command line (vorlin [FILE], as a file
// manager's "Open with" starts it) is taken in as a drop of it once the window
// shows; any other reaches the program by being dropped on its window.
#include <QIcon>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// True when path is a folder, not a link to one, that belongs to this user and
// gives no rights to anyone else: what a runtime folder must be.
bool IsPrivateFolder(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 0777) == 0700;
}

// The user's name, as Qt names its fallback runtime folder; the number when the
// user has no entry.
std::string UserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    return std::to_string(geteuid());
}

// A desktop session gives every program a private runtime folder in
// XDG_RUNTIME_DIR; a start without one (root on a console or over ssh) would make
// Qt warn on every start. The folder is then the session's /run/user/UID where it
// exists as it should, else the one Qt falls back to, TMPDIR's (or /tmp's)
// runtime-USER, made with mode 0700 as a session makes its own. A folder that is
// not private is left alone, and Qt says so.
void SetRuntimeFolderWhenUnset() {
    const char* given = std::getenv("XDG_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
    if (given != nullptr && given[0] != '\0')
        return;
    const std::string session = "/run/user/" + std::to_string(geteuid());
    std::string folder = session;
    if (!IsPrivateFolder(session)) {
        const char* temporary = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): no thread runs yet
        std::string base = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        folder = base + "/runtime-" + UserName();
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (!IsPrivateFolder(folder))
            return;
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); // NOLINT(concurrency-mt-unsafe): no thread runs yet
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
    SetRuntimeFolderWhenUnset();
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
