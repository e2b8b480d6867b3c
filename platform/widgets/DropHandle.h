// A drop of files, as the window receives it: it answers how many files were
// dropped and the path of each into a caller's buffer of UTF-16 units, and it is
// finished exactly once, as the shell's drop handle (DragQueryFileW, DragFinish).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

class QDropEvent;
class QMimeData;

class DropHandle {
public:
    // The buffer the window reads a path into: MAX_PATH units, so at most 259
    // characters and the terminating zero unit.
    static constexpr uint32_t kPathUnits = 260;

    explicit DropHandle(QStringList paths);
    // The local files among the URLs; other URLs are not part of the drop.
    static DropHandle FromUrls(const QList<QUrl>& urls);
    // True when a drag carries at least one local file (the window accepts it).
    static bool CarriesLocalFiles(const QMimeData* data);
    // Accepts a drag or drop event that carries local files, as a copy (or else a
    // link), never as a move: a viewer must not let the source remove the file.
    // Anything else is ignored. Returns whether it was accepted.
    static bool AcceptAsCopy(QDropEvent* event);

    ~DropHandle();
    DropHandle(DropHandle&& other) noexcept;
    DropHandle(const DropHandle&) = delete;
    DropHandle& operator=(const DropHandle&) = delete;
    DropHandle& operator=(DropHandle&&) = delete;

    uint32_t Count() const { return uint32_t(paths_.size()); }

    // Copies the path of file index and its terminating zero unit into buffer, which
    // holds units units; the path is the buffer's text up to the first zero unit.
    // Returns the path's length in units, without the terminator.
    //
    // Unlike DragQueryFileW, a path is never cut: when it does not fit (its length is
    // units or more) the buffer receives the empty text and the result is still the
    // path's full length, so the caller sees result >= units and knows that the
    // buffer holds no path. An index with no file gives the empty text and 0.
    uint32_t QueryFile(uint32_t index, char16_t* buffer, uint32_t units) const;

    // Ends the drop. Call it exactly once; a second call is a fault, counted in
    // Totals (finishedAgain).
    void Finish();
    int FinishCalls() const { return finishCalls_; }

    // What every handle of the process did, for the tests: handles made (moves
    // excluded), drops finished, second finishes, and handles that died unfinished.
    struct Statistics {
        int made = 0;
        int finished = 0;
        int finishedAgain = 0;
        int destroyedUnfinished = 0;
    };
    static const Statistics& Totals();

private:
    QStringList paths_;
    int finishCalls_ = 0;
    bool owner_ = true; // false once moved from
};
