// The program entry. No arguments are read: a file reaches the program only by
// being dropped on its window.
#include "Application.h"
#include "DebugReport.h"
#include "Vorlin.h"

int main(int argc, char** argv) {
    ReportMemoryAtExitUnderDebugger();
    // No title is set: the application's title is the executable's file name.
    VorlinApplication application(argc, argv);
    return RunMainWindow([&application] { return application.exec(); });
}
