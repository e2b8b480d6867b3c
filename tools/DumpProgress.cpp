// The progress line, drawn on standard error when it is a terminal.
#include "DumpProgress.h"

#include <cstdio>
#include <ostream>

#include "DumpProcess.h"

Progress::Progress(std::ostream& err, bool shown) : err_(err), shown_(shown), start_(Clock::now()) {}

void Progress::Draw(const Counts& counts, bool force) {
    if (!shown_)
        return;
    const Clock::time_point now = Clock::now();
    // A few times a second at most: a terminal is slow, and no one reads faster.
    if (!force && everDrawn_ && now - last_ < std::chrono::milliseconds(250))
        return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const size_t done = counts.dumped + counts.refused + counts.skipped;
    char line[200];
    std::snprintf(
        line, sizeof line, "\rvorlin-dump: %zu of %zu files: %zu dumped, %zu refused, %zu skipped, %.0f files/s\033[K",
        done, counts.known, counts.dumped, counts.refused, counts.skipped, seconds > 0 ? double(done) / seconds : 0.0);
    err_ << line << std::flush;
    drawn_ = true;
    NoteProgressShown(true);
    everDrawn_ = true;
    last_ = now;
}

void Progress::Clear() {
    if (!drawn_)
        return;
    err_ << "\r\033[K" << std::flush;
    drawn_ = false;
    NoteProgressShown(false);
}
