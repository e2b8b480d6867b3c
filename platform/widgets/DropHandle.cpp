#include "DropHandle.h"

#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

namespace {
DropHandle::Statistics statistics;
}

DropHandle::DropHandle(QStringList paths) : paths_(std::move(paths)) {
    ++statistics.made;
}

DropHandle DropHandle::FromUrls(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile());
    return DropHandle(std::move(paths));
}

bool DropHandle::CarriesLocalFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool DropHandle::AcceptAsCopy(QDropEvent* event) {
    if (CarriesLocalFiles(event->mimeData())) {
        // Copy is tried first, so a source offering both gets a copy; one offering only a move
        // falls through to ignore().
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

DropHandle::DropHandle(DropHandle&& other) noexcept
    : paths_(std::move(other.paths_)), finishCalls_(other.finishCalls_), owner_(other.owner_) {
    // Without this the moved-from handle's destructor would count the same drop as unfinished.
    other.owner_ = false;
}

DropHandle::~DropHandle() {
    if (owner_ && finishCalls_ == 0)
        ++statistics.destroyedUnfinished;
}

uint32_t DropHandle::QueryFile(uint32_t index, char16_t* buffer, uint32_t units) const {
    if (index >= Count()) {
        if (buffer != nullptr && units > 0)
            buffer[0] = u'\0';
        return 0;
    }
    const QString& path = paths_[qsizetype(index)];
    const auto length = uint32_t(path.size());
    if (buffer == nullptr || units == 0)
        return length;
    if (length >= units) {
        buffer[0] = u'\0';
        return length;
    }
    std::copy_n(reinterpret_cast<const char16_t*>(path.utf16()), length, buffer);
    buffer[length] = u'\0';
    return length;
}

void DropHandle::Finish() {
    // Each call past the first adds one to finishedAgain: three calls count one finish and two
    // repeats.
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
