// vorlin-dump's pages tls, delay_imports, resources and version as the tool
// prints them: only when named, after the seven, in the three forms, and what a
// filler found malformed as a warning line on standard error while the run goes on.
#include <QFile>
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

// The example of the manual page's subsection on these pages, one line per page
// ("10 version (VS_VERSIONINFO)") and list ("    fixed: field value"), a list's
// keys continued on further lines joined to it.
QStringList NamesInManPage() {
    QFile file(QStringLiteral(VORLIN_MAN_PAGE));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no manual page")};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    qsizetype at = lines.indexOf(QStringLiteral(".SS Version, resources, delay imports and TLS"));
    while (at >= 0 && at < lines.size() && lines[at] != QStringLiteral(".EX"))
        ++at;
    QStringList names;
    for (++at; at > 0 && at < lines.size() && lines[at] != QStringLiteral(".EE"); ++at) {
        if (lines[at].startsWith(QStringLiteral("        ")) && !names.isEmpty())
            names.last() += u' ' + lines[at].trimmed();
        else
            names << lines[at];
    }
    return names;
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

    // The manual page names each page, list and key these pages have, in their order.
    void manPageNamesThePages() {
        const QJsonObject record =
            ObjectOf(Dump({"--json", "--page", "10", "--page", "11", "--page", "12", "--page", "13", plain_}).out);
        const QStringList numbers = {"10", "11", "12", "13"};
        QStringList names;
        const QJsonArray pages = record.value("pages").toArray();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const QJsonObject page = pages[i].toObject();
            names << QStringLiteral("%1 %2 (%3)")
                         .arg(numbers.value(i), page.value("name").toString(), page.value("caption").toString());
            for (const QJsonValue list : page.value("lists").toArray()) {
                QStringList keys;
                for (const QJsonValue column : list.toObject().value("columns").toArray())
                    keys << column.toObject().value("key").toString();
                names << QStringLiteral("    %1: %2").arg(list.toObject().value("name").toString(), keys.join(u' '));
            }
        }
        QCOMPARE(NamesInManPage(), names);
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    QTemporaryDir dir_;
    std::string cut_;
    std::string plain_;
};

QTEST_GUILESS_MAIN(ExtraPagesDumpTests)
#include "ExtraPagesDumpTests.moc"
