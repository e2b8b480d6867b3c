// The find box on a shown list of 100,000 rows in the import page's shape (a
// name, a hint, a DLL, an address): the time from one key pressed in the box to
// the row selected, the count shown and the view repainted.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdint>
#include <memory>

#include "BenchHarness.h"
#include "FindBox.h"
#include "ReportList.h"
#include "ReportListView.h"

namespace {

constexpr int kRows = 100000;
constexpr double kKeystrokeMs = 30;

std::string Hex(uint32_t value, int digits) {
    return "0x" + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().toStdString();
}

// Rows of random names of 8 to 24 letters from 50 DLLs; row kMarkedRow, far down,
// is the only one whose name holds "Qzx".
constexpr int kMarkedRow = 93000;

std::unique_ptr<ReportList> MakeList() {
    auto list = std::make_unique<ReportList>();
    list->AddColumn("Name<函数名称>");
    list->AddColumn("Hint<函数序号>", 80);
    list->AddColumn("函数所处文件", 120);
    list->AddColumn("函数RVA", 100);
    uint32_t state = 0x9E3779B9u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // No 'q' in the names, so that "Qzx" is only where it is put.
    static const char kLetters[] = "abcdefghijklmnoprstuvwxyzABCDEFGHIJKLMNOPRSTUVWXYZ";
    list->BeginUpdate();
    for (int row = 0; row < kRows; ++row) {
        std::string name;
        const int length = 8 + int(next() % 17);
        for (int k = 0; k < length; ++k)
            name += kLetters[next() % (sizeof kLetters - 1)];
        if (row == kMarkedRow)
            name.insert(3, "Qzx");
        const std::string hint = Hex(next() & 0xFFFF, 4);
        const std::string library = "LIBRARY" + std::to_string(next() % 50) + ".dll";
        list->AddItem(name, {hint, library, Hex(0x1000 + 4 * uint32_t(row), 8)});
    }
    list->EndUpdate();
    return list;
}

void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
    // The view repaints the moved selection and the box its count.
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    bench::Harness harness("find box, 100,000 rows", argc, argv);
    const int runs = harness.Runs(15);

    auto list = MakeList();
    ReportListView view(list.get());
    view.resize(1000, 560);
    view.show();
    QCoreApplication::processEvents();
    FindBox* box = FindBox::Open(&view);
    QLineEdit* edit = box->Edit();

    // typed: the box's text before the key (set untimed, from the first row); key:
    // the letter typed, or Enter.
    struct Keystroke {
        const char* figure;
        const char* typed;
        const char* key;
    };
    const Keystroke strokes[] = {
        {"keystroke: first letter, most rows match", "", "e"},
        {"keystroke: a part of one name, 93,000 rows down", "Qz", "x"},
        {"keystroke: a text no row has (every cell read)", "Qzy", "w"},
        {"Enter: the next match, from the one far down", "Qzx", "\n"},
    };
    for (const Keystroke& stroke : strokes) {
        const QString key = QString::fromUtf8(stroke.key);
        const double ms = harness.MedianMs(
            runs,
            [&] {
                view.setCurrentIndex(view.model()->index(0, 0));
                edit->setText(QString::fromUtf8(stroke.typed));
                if (key == u'\n')
                    edit->setText(QString::fromUtf8(stroke.typed));
                QCoreApplication::processEvents();
            },
            [&] {
                if (key == u'\n')
                    Press(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                else
                    Press(edit, key.at(0).unicode(), Qt::NoModifier, key);
            });
        harness.Report(stroke.figure, ms, kKeystrokeMs, "ms");
    }
    // The typed key landed where it should: the marked row is the one found.
    edit->setText(QStringLiteral("qzx"));
    if (view.currentIndex().row() != kMarkedRow) {
        std::printf("the find box did not find the marked row (at %d)\n", view.currentIndex().row());
        return 2;
    }
    return harness.Finish();
}
