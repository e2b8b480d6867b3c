#include "DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

const char kNoDisplayMessage[] =
    "vorlin: no display: neither DISPLAY nor WAYLAND_DISPLAY names one that can be reached";

namespace {

// An X server listens on TCP port 6000 + its display number.
constexpr int kX11TcpPort = 6000;
// A remote X server that does not answer is given up after this long.
constexpr int kConnectTimeoutMs = 3000;

// Connects fd to address, waiting kConnectTimeoutMs at most.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    if (connect(fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd wait{fd, POLLOUT, 0};
    int ready = 0;
    do
        ready = poll(&wait, 1, kConnectTimeoutMs);
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    return ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A Unix socket at path; abstract names the socket in Linux's abstract namespace.
bool UnixSocketAccepts(std::string_view path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const bool accepted = ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
    close(fd);
    return accepted;
}

bool TcpPortAccepts(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool accepted = false;
    for (const addrinfo* at = found; at != nullptr && !accepted; at = at->ai_next) {
        const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0)
            continue;
        accepted = ConnectWithin(fd, at->ai_addr, at->ai_addrlen);
        close(fd);
    }
    freeaddrinfo(found);
    return accepted;
}

// DISPLAY as libxcb reads it: "[protocol/][host]:number[.screen]", or the path of a
// socket, which may be followed by ":number[.screen]".
bool X11Reachable(std::string_view display) {
    if (display.empty())
        return false;
    if (display[0] == '/') {
        const size_t colon = display.rfind(':');
        return UnixSocketAccepts(display, false) ||
               (colon != std::string_view::npos && UnixSocketAccepts(display.substr(0, colon), false));
    }
    const size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view host = display.substr(0, colon);
    std::string_view protocol;
    if (const size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = host.substr(0, slash);
        host.remove_prefix(slash + 1);
    }
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    int n = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || n < 0 ||
        n > 65535 - kX11TcpPort)
        return false;

    const bool local = host.empty() || host == "unix";
    if (local && (protocol.empty() || protocol == "unix")) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (UnixSocketAccepts(socket, true) || UnixSocketAccepts(socket, false))
            return true;
        // With no host and no protocol named, libxcb tries TCP on this machine last.
        if (!protocol.empty() || !host.empty())
            return false;
    }
    return TcpPortAccepts(host.empty() || host == "unix" ? std::string("localhost") : std::string(host),
                          kX11TcpPort + n);
}

// WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR, or is its absolute path.
bool WaylandReachable(std::string_view name, const char* runtimeDir) {
    if (name.empty())
        return false;
    if (name[0] == '/')
        return UnixSocketAccepts(name, false);
    if (runtimeDir == nullptr || runtimeDir[0] == '\0')
        return false;
    return UnixSocketAccepts(std::string(runtimeDir) + "/" + std::string(name), false);
}

} // namespace

DisplayEnvironment DisplayEnvironment::Current() {
    return {std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
            std::getenv("XDG_RUNTIME_DIR")};
}

bool DisplayReachable(const DisplayEnvironment& environment) {
    // Without a platform named, Qt picks X11's or Wayland's, whichever the session has.
    bool x11 = true;
    bool wayland = true;
    if (environment.platform != nullptr && environment.platform[0] != '\0') {
        // "name[:options]", several separated by ';', tried in turn.
        x11 = false;
        wayland = false;
        std::string_view list = environment.platform;
        while (!list.empty()) {
            const size_t end = std::min(list.find(';'), list.size());
            const std::string_view name = list.substr(0, std::min(list.find(':'), end));
            list.remove_prefix(std::min(end + 1, list.size()));
            if (name == "xcb")
                x11 = true;
            else if (name.substr(0, 7) == "wayland")
                wayland = true;
            else if (!name.empty())
                return true; // a platform that needs no display server
        }
    }
    return (x11 && environment.display != nullptr && X11Reachable(environment.display)) ||
           (wayland && environment.waylandDisplay != nullptr &&
            WaylandReachable(environment.waylandDisplay, environment.runtimeDir));
}
