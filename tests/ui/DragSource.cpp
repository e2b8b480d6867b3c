// The real-window test's own drag source: a small window that, when the mouse is
// pressed on it, drags one file to wherever the pointer is released; given several
// files, each drag takes the next in turn. Under X11 the
// drag speaks XDND with the window below the pointer, as a file manager's does.
// When the drag ends it prints "drag ended: copied" or "drag ended: refused", and it
// keeps running, as a file manager does: the target may still read the dragged
// data from it after the drop.
//
// The file's name is bytes, and the drag's text/uri-list is written from them here,
// each byte but the unreserved ones as %XY: a URL built through text could not
// carry a name that is not UTF-8.
//
//   DragSource FILE...       the source window, titled "vorlin-test-drag-source";
//                            each FILE is an absolute path
//   DragSource --grab PNG [WINDOW]   saves a picture of the screen, or of the X11
//                                    window WINDOW (a number), and ends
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
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag ended: %s\n", action == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
    }

private:
    std::vector<QByteArray> uriLists_;
    size_t drags_ = 0;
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
    source.setWindowTitle(QStringLiteral("vorlin-test-drag-source"));
    // In the screen's top-right corner, clear of the viewer's window at the top left.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    source.setGeometry(screen.right() - 200, screen.top() + 40, 160, 120);
    source.show();
    return QApplication::exec();
}
