// The progress line of a run on a terminal: files done of files known, how many
// were dumped, refused and skipped, files per second; rewritten in place a few
// times a second and cleared before a message, a record on the same terminal, or
// the end of the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>

class Progress {
public:
    struct Counts {
        size_t known = 0;
        size_t dumped = 0;
        size_t refused = 0;
        size_t skipped = 0;
    };

    // shown false: a progress that draws nothing.
    Progress(std::ostream& err, bool shown);

    // Draws the line again, unless it was drawn less than a quarter of a second ago
    // and force is false.
    void Draw(const Counts& counts, bool force = false);

    // Takes the line away, so that a message or the shell's prompt starts clean.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;

    std::ostream& err_;
    const bool shown_;
    const Clock::time_point start_;
    Clock::time_point last_;
    bool drawn_ = false;     // the line is on the terminal now
    bool everDrawn_ = false; // last_ is when it was last drawn
};
