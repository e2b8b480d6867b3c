/*
 * Turns a drag's URI list into an owned list of paths and keeps process-wide counts of how the
 * handles were used. The window can ask AcceptAsCopy during the drag, then build a handle with
 * FromMimeData, read its paths and call Finish. The constructor, Finish and the destructor update
 * the shared counts, from which DropFaultReport makes its line.
 */
#include "DropHandle.h"

#include <QByteArray>
#include <QDropEvent>
#include <QMimeData>

#include "PathText.h"
#include "UriList.h"

namespace {

DropHandle::Statistics statistics;

const QString kUriListType = QStringLiteral("text/uri-list");

std::vector<std::string> LocalFiles(const QMimeData& data) {
    const QByteArray uriList = data.data(kUriListType);
    return LocalFilesOfUriList(std::string_view(uriList.constData(), size_t(uriList.size())));
}

} // namespace

DropHandle::DropHandle(std::vector<std::string> paths) : paths_(std::move(paths)) {
    ++statistics.made;
}

DropHandle DropHandle::FromMimeData(const QMimeData* data) {
    // Null data still yields a handle, with no paths; it has to be finished like any other, or its
    // destructor counts it.
    return DropHandle(data != nullptr ? LocalFiles(*data) : std::vector<std::string>());
}

bool DropHandle::CarriesLocalFiles(const QMimeData* data) {
    return data != nullptr && data->hasFormat(kUriListType) && !LocalFiles(*data).empty();
}

bool DropHandle::AcceptAsCopy(QDropEvent* event) {
    if (CarriesLocalFiles(event->mimeData())) {
        // Copy is tried before link. A source that offers only a move matches neither and falls
        // through to ignore().
        for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
            if (event->possibleActions() & action) {
                event->setDropAction(action);
                event->accept();
                return true;
            }
        }
    }
    event->ignore();
    return false;
}

size_t DropHandle::PathUnits(std::string_view path) {
    size_t units = 0;
    while (!path.empty()) {
        const size_t length = Utf8SequenceLength(path);
        // A four-byte sequence lies past U+FFFF: a surrogate pair in UTF-16.
        units += length == 4 ? 2 : 1;
        // Length 0 marks a byte that starts no well-formed character; dropping one byte anyway
        // keeps the loop moving. A one-byte, a two-byte and a four-byte character followed by a
        // stray byte count 1 + 1 + 2 + 1 = 5 units.
        path.remove_prefix(length == 0 ? 1 : length);
    }
    return units;
}

DropHandle::DropHandle(DropHandle&& other) noexcept
    : paths_(std::move(other.paths_)), finishCalls_(other.finishCalls_), owner_(other.owner_) {
    // The duty to finish moves along with the paths; without this the emptied source would be
    // counted as unfinished when it dies.
    other.owner_ = false;
}

DropHandle::~DropHandle() {
    if (owner_ && finishCalls_ == 0)
        ++statistics.destroyedUnfinished;
}

std::string_view DropHandle::QueryFile(uint32_t index) const {
    return index < Count() ? std::string_view(paths_[index]) : std::string_view();
}

void DropHandle::Finish() {
    ++finishCalls_;
    if (finishCalls_ == 1) {
        ++statistics.finished;
        return;
    }
    // The shell's handle would be gone by now; here the fault is only counted, so
    // that the tests see it.
    ++statistics.finishedAgain;
}

const DropHandle::Statistics& DropHandle::Totals() {
    return statistics;
}

std::string DropHandle::DropFaultReport(const Statistics& totals) {
    if (totals.destroyedUnfinished == 0 && totals.finishedAgain == 0)
        return {};
    return "vorlin: " + std::to_string(totals.destroyedUnfinished) + " dropped files' handles never finished, " +
           std::to_string(totals.finishedAgain) + " finished twice\n";
}
