// Whether the window has a display to open on, asked before the application object
// is made: Qt's platform plugin aborts the process when it cannot connect, and a
// program started from a terminal or a script should say why and end with status 1.
#pragma once

// The one line the program writes to standard error when there is no display.
extern const char kNoDisplayMessage[];

// What decides where the window opens: each value as its environment variable holds
// it (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR), null when unset.
struct DisplayEnvironment {
    const char* platform = nullptr;
    const char* display = nullptr;
    const char* waylandDisplay = nullptr;
    const char* runtimeDir = nullptr;

    static DisplayEnvironment Current();
};

// True when the window can open: a platform other than X11's or Wayland's is named
// (the offscreen one of the tests, for instance), or the X server that DISPLAY
// names or the Wayland compositor that WAYLAND_DISPLAY names accepts a connection.
// Only the connection is tried; the display's own access control is not.
bool DisplayReachable(const DisplayEnvironment& environment);
