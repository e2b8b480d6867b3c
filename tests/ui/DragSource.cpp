// The real-window test's own drag source: a small window that, when the mouse is
// pressed on it, drags one file to wherever the pointer is released; given several
// files, each drag takes the next in turn. Under X11 the drag speaks XDND with the
// window below the pointer, as a file manager's does. It keeps running, as a file
// manager does: the target may still read the dragged data from it after the drop.
//
// It prints what the Nth drag hears. "drag N action: copy" (or "none") each time
// the target under the pointer changes its answer to the drag, as the pointer's
// shape would show a hand; "drag N ended: copied" (or "refused") when the button is
// released: the target's last answer, which is all Qt's drag tells its source.
// Then, only after a copy, "drop N finished: accepted" (or "refused") when the
// target's XdndFinished arrives: its answer once its drop handler has run. A drop
// that was "copied" and never finished was let go by the target's toolkit before
// it reached the window.
//
// The file's name is bytes, and the drag's text/uri-list is written from them here,
// each byte but the unreserved ones as %XY: a URL built through text could not
// carry a name that is not UTF-8.
//
//   DragSource FILE...       the source window, titled "vorlin-test-drag-source";
//                            each FILE is an absolute path
//   DragSource --grab PNG [WINDOW]   saves a picture of the screen, or of the X11
//                                    window WINDOW (a number), and ends
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class Source : public QWidget {
public:
    explicit Source(std::vector<QByteArray> uriLists) : uriLists_(std::move(uriLists)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/uri-list"), uriLists_[drags_++ % uriLists_.size()]);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
            std::printf("drag %zu action: %s\n", drags_, action == Qt::CopyAction ? "copy" : "none");
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag %zu ended: %s\n", drags_, action == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
    }

public:
    size_t Drags() const { return drags_; }

private:
    std::vector<QByteArray> uriLists_;
    size_t drags_ = 0;
};

// Prints the target's XdndFinished, the answer to the drop the source sent last. Qt
// handles the message after this has seen it.
class FinishWatcher : public QAbstractNativeEventFilter {
public:
    explicit FinishWatcher(const Source& source) : source_(source) {
        static constexpr char kName[] = "XdndFinished";
        xcb_connection_t* connection = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        if (reply != nullptr)
            finished_ = reply->atom;
        std::free(reply);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || finished_ == XCB_ATOM_NONE)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type == finished_) {
            // The second word's lowest bit: the target accepted the drop.
            const bool accepted = (client->data.data32[1] & 1) != 0;
            std::printf("drop %zu finished: %s\n", source_.Drags(), accepted ? "accepted" : "refused");
            std::fflush(stdout);
        }
        return false;
    }

private:
    const Source& source_;
    xcb_atom_t finished_ = XCB_ATOM_NONE;
};

QByteArray FileUriList(const char* path) {
    QByteArray list("file://");
    for (const char* at = path; *at != '\0'; ++at) {
        const char c = *at;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain)
            list += c;
        else
            list += "%" + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
    }
    return list + "\r\n";
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--grab") == 0) {
        const WId window = argc == 4 ? WId(std::strtoull(argv[3], nullptr, 0)) : 0;
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
        return picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: DragSource FILE... | DragSource --grab PNG [WINDOW]\n");
        return 2;
    }
    std::vector<QByteArray> uriLists;
    for (int i = 1; i < argc; ++i)
        uriLists.push_back(FileUriList(argv[i]));
    Source source(std::move(uriLists));
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "DragSource: the drag speaks XDND, and runs on X11 only\n");
        return 2;
    }
    FinishWatcher watcher(source);
    application.installNativeEventFilter(&watcher);
    source.setWindowTitle(QStringLiteral("vorlin-test-drag-source"));
    // In the screen's top-right corner, clear of the viewer's window at the top left.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    source.setGeometry(screen.right() - 200, screen.top() + 40, 160, 120);
    source.show();
    return QApplication::exec();
}
