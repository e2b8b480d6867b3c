// A drop of files, as the window receives it: it answers how many files were
// dropped and the path of each, and it is finished exactly once, as the shell's
// drop handle (DragQueryFile, DragFinish).
// Its paths are the bytes LocalFilesOfUriList reads from the drag's URIs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QDropEvent;
class QMimeData;

class DropHandle {
public:
    // The room the window gives a path: MAX_PATH UTF-16 units, so at most 259 and
    // the terminating zero unit. A path is measured by PathUnits.
    static constexpr uint32_t kPathUnits = 260;

    explicit DropHandle(std::vector<std::string> paths);
    // The local files of a drag's text/uri-list (LocalFilesOfUriList); other URIs are
    // not part of the drop.
    static DropHandle FromMimeData(const QMimeData* data);
    // True when a drag carries at least one local file (the window accepts it).
    static bool CarriesLocalFiles(const QMimeData* data);
    // Accepts a drag or drop event that carries local files, as a copy (or else a
    // link), never as a move: a viewer must not let the source remove the file.
    // Anything else is ignored. Returns whether it was accepted.
    static bool AcceptAsCopy(QDropEvent* event);

    // The length of a path in UTF-16 units, as the window's path room counts it:
    // each well-formed UTF-8 character is the units it takes in UTF-16 (one, or two
    // past U+FFFF), and each byte that is not part of one counts one.
    static size_t PathUnits(std::string_view path);

    ~DropHandle();
    DropHandle(DropHandle&& other) noexcept;
    DropHandle(const DropHandle&) = delete;
    DropHandle& operator=(const DropHandle&) = delete;
    DropHandle& operator=(DropHandle&&) = delete;

    uint32_t Count() const { return uint32_t(paths_.size()); }

    // The bytes of file index's path, whole (a path that does not fit the window's
    // room is the caller's to refuse); empty when index has no file.
    std::string_view QueryFile(uint32_t index) const;

    // Ends the drop. Call it exactly once; a second call is a fault, counted in
    // Totals (finishedAgain).
    void Finish();
    int FinishCalls() const { return finishCalls_; }

    // What every handle of the process did: handles made (moves excluded), drops
    // finished, second finishes, and handles that died unfinished. The debugger's
    // report at exit names the faults among them (DropFaultReport).
    struct Statistics {
        int made = 0;
        int finished = 0;
        int finishedAgain = 0;
        int destroyedUnfinished = 0;
    };
    static const Statistics& Totals();
    // The report's line of the drops never finished or finished twice; empty when
    // every drop was finished once. The old shell's handle of such a drop leaks.
    static std::string DropFaultReport(const Statistics& totals);

private:
    std::vector<std::string> paths_;
    int finishCalls_ = 0;
    bool owner_ = true; // false once moved from
};
