// vorlin-dump's pages tls, delay_imports, resources and version as the tool
// prints them: only when named, after the seven, in the three forms, and what a
// filler found malformed as a warning line on standard error while the run goes on.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "DumpSupport.h"
#include "DumpTables.h"

namespace {

// A PE32 image whose TLS callback array has two entries and then runs into the
// file's end, the file cut there.
std::vector<uint8_t> CutCallbacks() {
    const ImageBuilder b;
    BuiltImage image = WithTable(b, ".tls", 9, TlsTable(b, {0x401010, 0x401020}, false), 24);
    const uint16_t sections = image.Peek<uint16_t>(image.ntOffset + 6);
    const uint32_t table = image.Peek<uint32_t>(image.sectionTableOffset + 40 * (sections - 1u) + 20);
    image.bytes.resize(table + kTlsCallbacksAt + 8 + 2);
    return image.bytes;
}

QJsonObject ObjectOf(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

} // namespace

class ExtraPagesDumpTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        cut_ = WriteFile(dir_, "cut.dll", CutCallbacks());
        plain_ = WriteFile(dir_, "plain.dll", ImageBuilder().Build().bytes);
    }

    // A malformed table is a warning naming the file, and the pages that follow are
    // still printed; the status stays 0.
    void aWarningAndTheRunGoesOn() {
        const DumpResult result = Dump({"--page", "tls", cut_, plain_});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.Err(), QStringLiteral("vorlin-dump: %1: warning: the TLS callback array at 0x00403040 runs off "
                                              "the end of the file before its zero entry\n")
                                   .arg(QString::fromStdString(cut_)));
        const QStringList pages = PageSections(result.Out());
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].section(u'\n', 0, 0), QStringLiteral("## IMAGE_TLS_DIRECTORY"));
        QVERIFY(pages[0].contains(QStringLiteral("0x00401010\t0x00001010\n0x00401020\t0x00001020\n")));
    }

    // Named by number or name, the pages come after the seven in number order; without
    // --page only the seven are printed.
    void namedPagesOnly() {
        const QJsonObject chosen =
            ObjectOf(Dump({"--json", "--page", "tls", "--page", "12", "--page", "dos", plain_}).out);
        QStringList names;
        for (const QJsonValue page : chosen.value("pages").toArray())
            names << page.toObject().value("name").toString();
        QCOMPARE(names, (QStringList{"dos", "delay_imports", "tls"}));
        const QJsonObject all = ObjectOf(Dump({"--json", plain_}).out);
        QCOMPARE(all.value("pages").toArray().size(), 7);

        const DumpResult rows = Dump({"--rows", "--page", "13", cut_});
        const QStringList lines = rows.Out().split(u'\n', Qt::SkipEmptyParts);
        // Six fields and two callbacks.
        QCOMPARE(lines.size(), 8);
        const QJsonObject last = ObjectOf(lines.last().toStdString());
        QCOMPARE(last.value("page").toString(), QStringLiteral("tls"));
        QCOMPARE(last.value("list").toString(), QStringLiteral("callbacks"));
        QCOMPARE(last.value("cells").toObject().value("rva").toString(), QStringLiteral("0x00001020"));
    }

private:
    QTemporaryDir dir_;
    std::string cut_;
    std::string plain_;
};

QTEST_GUILESS_MAIN(ExtraPagesDumpTests)
#include "ExtraPagesDumpTests.moc"
