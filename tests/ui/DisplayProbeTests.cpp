// The probe the program makes before it opens its window: which platforms need a
// display server, and whether the one DISPLAY or WAYLAND_DISPLAY names answers,
// against sockets made by the test.
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "DisplayProbe.h"

namespace {

// A listening socket, closed when the object goes.
class Listener {
public:
    // Binds a Unix stream socket at path, creating its file there, and starts listening. When any
    // step fails the returned object holds no descriptor, so callers check Listening() before
    // relying on it.
    static Listener AtPath(const std::string& path) {
        Listener listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most one byte less than sun_path is copied, so the path
        // stays null-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listener.Listen(reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return listener;
    }
    // On 127.0.0.1 at 6000 + number, where an X server of that number listens.
    static Listener X11Tcp(int number) {
        Listener listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port goes in network byte order: number 1200 gives port 7200.
        address.sin_port = htons(uint16_t(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener.Listen(reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return listener;
    }
    Listener() = default;
    // The moved-from object is left with -1, so just one of the two closes the descriptor.
    Listener(Listener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // The descriptor held before goes to other, whose destructor closes it.
    Listener& operator=(Listener&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Listener() { Close(); }

    bool Listening() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        // Marks the object as empty, so the destructor after an explicit Close() doesn't close a
        // number the system may have reused.
        fd_ = -1;
    }

private:
    explicit Listener(int fd) : fd_(fd) {}
    void Listen(const sockaddr* address, socklen_t length) {
        // A failed bind, as on a port already in use, closes the socket and so shows as
        // Listening() being false. Nothing here accepts: the kernel completes a client's connect
        // while the backlog has room.
        if (fd_ >= 0 && (bind(fd_, address, length) != 0 || listen(fd_, 4) != 0))
            Close();
    }
    int fd_ = -1;
};

// Stands for a variable that is not set, which reachable() passes as a null pointer; an empty
// string in a row stays an empty value.
const QString kUnset = QStringLiteral("<unset>");

} // namespace

class DisplayProbeTests : public QObject {
    Q_OBJECT

private slots:
    void reachable_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("reachable");
        // "<x-tcp>" is an X display number whose TCP port listens, "<x-closed>" one
        // whose port is closed, "<x-path>" a listening socket's path with ":0";
        // "<wl>" names a listening socket in XDG_RUNTIME_DIR, "<wl-path>" is its
        // path, "wayland-9" names none.
        QTest::newRow("nothing set") << kUnset << kUnset << kUnset << false;
        QTest::newRow("empty values") << ""
                                      << ""
                                      << "" << false;
        QTest::newRow("offscreen needs no display") << "offscreen" << kUnset << kUnset << true;
        // One platform in the list that needs no display is enough, even when it comes after one
        // that does.
        QTest::newRow("offscreen after xcb") << "xcb;offscreen" << kUnset << kUnset << true;
        QTest::newRow("an X server over TCP") << kUnset << "<x-tcp>" << kUnset << true;
        QTest::newRow("a closed TCP port") << kUnset << "<x-closed>" << kUnset << false;
        QTest::newRow("an X socket's path and number") << kUnset << "<x-path>" << kUnset << true;
        QTest::newRow("no display number") << kUnset << "127.0.0.1" << kUnset << false;
        QTest::newRow("a display number that is no number") << kUnset << "127.0.0.1:x" << kUnset << false;
        QTest::newRow("a Wayland socket in XDG_RUNTIME_DIR") << kUnset << kUnset << "<wl>" << true;
        QTest::newRow("a Wayland name with no socket") << kUnset << kUnset << "wayland-9" << false;
        QTest::newRow("a Wayland socket by its path") << kUnset << kUnset << "<wl-path>" << true;
        QTest::newRow("an unreachable DISPLAY beside a Wayland socket") << kUnset << "<x-closed>"
                                                                        << "<wl>" << true;
        // The Wayland socket does listen in this row, so false shows that the platform's name
        // decides which display is tried.
        QTest::newRow("xcb named: Wayland is not asked") << "xcb"
                                                         << "<x-closed>"
                                                         << "<wl>" << false;
        QTest::newRow("wayland named: X is not asked") << "wayland"
                                                       << "<x-tcp>"
                                                       << "wayland-9" << false;
        // The list is split at the semicolon and the option after the colon is set aside; with
        // Wayland unset, the X server alone makes this true.
        QTest::newRow("wayland-egl;xcb, with options") << "wayland-egl;xcb:nograb"
                                                       << "<x-tcp>" << kUnset << true;
    }

    void reachable() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, reachable);
        // Declared before the listeners, so it is destroyed after them: the sockets close first,
        // then the folder goes with their files.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const std::string runtimeDir = runtime.path().toStdString();
        Listener compositor = Listener::AtPath(runtimeDir + "/wayland-vorlin");
        Listener xSocket = Listener::AtPath(runtimeDir + "/X0");
        QVERIFY(compositor.Listening() && xSocket.Listening());
        // Two free X display numbers' ports, one listening and one closed again.
        int listening = -1;
        int closed = -1;
        Listener xServer;
        // Tries ports 7200 to 7599, skipping those in use. The first that binds is kept in
        // xServer; the second is closed when tried leaves scope, which leaves a port known to be
        // free. If 7200 is taken, listening becomes 1201 and closed 1202.
        for (int number = 1200; number < 1400 && closed < 0; ++number) {
            Listener tried = Listener::X11Tcp(number);
            if (!tried.Listening())
                continue;
            if (listening < 0) {
                listening = number;
                xServer = std::move(tried);
            } else {
                closed = number;
            }
        }
        QVERIFY(xServer.Listening() && closed > 0);

        // Turns a row's placeholder into the real address, known only once this run's folder and
        // ports exist. Other text passes through unchanged.
        const auto value = [&](const QString& text) -> std::string {
            if (text == u"<x-tcp>")
                return "127.0.0.1:" + std::to_string(listening);
            if (text == u"<x-closed>")
                return "127.0.0.1:" + std::to_string(closed);
            if (text == u"<x-path>")
                return runtimeDir + "/X0:0";
            if (text == u"<wl>")
                return "wayland-vorlin";
            if (text == u"<wl-path>")
                return runtimeDir + "/wayland-vorlin";
            return text.toStdString();
        };
        // These strings must outlive the call to DisplayReachable, since environment holds
        // pointers into them.
        const std::string platformValue = value(platform);
        const std::string displayValue = value(display);
        const std::string waylandValue = value(wayland);
        DisplayEnvironment environment;
        environment.platform = platform == kUnset ? nullptr : platformValue.c_str();
        environment.display = display == kUnset ? nullptr : displayValue.c_str();
        environment.waylandDisplay = wayland == kUnset ? nullptr : waylandValue.c_str();
        // A Wayland socket given by its path needs no runtime folder.
        environment.runtimeDir = wayland == u"<wl-path>" ? nullptr : runtimeDir.c_str();
        QCOMPARE(DisplayReachable(environment), reachable);
    }
};

// Runs the tests without an application object, so they need no display of their own.
QTEST_APPLESS_MAIN(DisplayProbeTests)
#include "DisplayProbeTests.moc"
