// What vorlin-dump takes from the process it runs in besides its arguments and
// its two output streams: standard input for a list, whether standard error is a
// terminal, the cores it may use, and the signals that end a run early; and how
// a stop lets the piece of output being written end before the process does.
#pragma once

#include <iosfwd>

#include "DumpOptions.h"

struct DumpProcess {
    int standardInput = -1;     // where "--files-from -" and "-" read; -1: none, a read fails
    bool errIsTerminal = false; // progress is shown on err
    bool outIsTerminal = false; // the progress line is taken away before each record
    unsigned cores = 1;         // the default number of jobs
    bool stopOnSignals = false; // SIGINT and SIGTERM end the run early
};

// The process's own: descriptor 0, isatty(2), the cores of its affinity mask; a
// standard output that is a pipe is grown to 256 KiB (GiveOutputPipeRoom). Starts a
// thread that takes SIGINT and SIGTERM: the first notes the signal, lets the run
// go on for kStopGraceMilliseconds to end after the record being printed, then lets
// no new piece of output begin and ends the process by that signal once the piece
// being written is out (or kStopWriteMilliseconds later, when the output takes no
// more bytes); a second signal ends it at once. SIGPIPE keeps its default action.
DumpProcess ProcessOfMain();

constexpr long kStopGraceMilliseconds = 50;
constexpr long kStopWriteMilliseconds = 40;

// The number of cores the process may use: the one place the default job count
// comes from.
unsigned CoresOfProcess();

// Grows the pipe fd writes to, when it is one, to 256 KiB where the system allows it.
void GiveOutputPipeRoom(int fd);

// The signal a stop noted (SIGINT, SIGTERM), or 0; always 0 unless process stops on signals.
int StopSignal(const DumpProcess& process);

// When a signal stopped the run, ends the process by that signal; else returns.
// Called once the output is flushed.
void EndByStopSignal();

// Held while one piece of output (a record, a row, a page's part) is written, so
// that a stop never ends the process in the middle of one unless the output stalls.
// Begun() is false once a stop's grace ran out: the piece is then not to be written.
class OutputPiece {
public:
    OutputPiece();
    ~OutputPiece();
    OutputPiece(const OutputPiece&) = delete;
    OutputPiece& operator=(const OutputPiece&) = delete;
    bool Begun() const { return begun_; }

private:
    bool begun_;
};

// The progress line is on the terminal: a stop clears it before the process ends.
void NoteProgressShown(bool shown);
