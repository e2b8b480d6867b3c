// vorlin-dump --json against an independent reader, i686-w64-mingw32-objdump (GNU
// binutils), on the real PE32 DLLs of Debian's i686 MinGW runtime and on images of
// our own: section table, data directories, imports and named exports.
//
// objdump follows some rules of its own, so only what both readers must agree on
// is compared:
// - its section "Size" is VirtualSize when that is smaller than SizeOfRawData and
//   SizeOfRawData otherwise; ours shows both, so its Size must be one of them; its
//   VMA is ImageBase + VirtualAddress; a long name ("/4") it resolves through the
//   COFF string table, which we do not, so such names are not compared;
// - it prints as many data-directory entries as NumberOfRvaAndSizes says; we always
//   show sixteen, so only the entries it prints are compared;
// - it refuses tables that do not fit their directory's size and reads the optional
//   header by Magic; every image here is a well-formed PE32 image, where neither
//   rule changes anything.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "DumpSupport.h"

namespace {

const QString kObjdump = QStringLiteral("i686-w64-mingw32-objdump");

QStringList RuntimeDlls() {
    QStringList found;
    for (const char* place : {"/usr/i686-w64-mingw32/lib", "/usr/lib/gcc/i686-w64-mingw32/12-win32",
                              "/usr/lib/gcc/i686-w64-mingw32/12-posix"}) {
        for (const QString& name : QDir(QString::fromLatin1(place)).entryList({QStringLiteral("*.dll")}, QDir::Files))
            found << QString::fromLatin1(place) + u'/' + name;
    }
    return found;
}

QString Objdump(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The value of a cell "0x%.8x" as a number.
uint32_t Number(const QJsonValue& cell) {
    return cell.toString().mid(2).toUInt(nullptr, 16);
}

QJsonArray Rows(const QJsonObject& dump, int page, int list) {
    return dump.value("pages")
        .toArray()[page]
        .toObject()
        .value("lists")
        .toArray()[list]
        .toObject()
        .value("rows")
        .toArray();
}

uint32_t OptionalValue(const QJsonObject& dump, const char* captionStart) {
    for (const QJsonValue row : Rows(dump, 2, 0))
        if (row.toArray()[0].toString().startsWith(QLatin1String(captionStart)))
            return Number(row.toArray()[1]);
    return 0xFFFFFFFF;
}

std::vector<uint8_t> BuiltDll() {
    ImageBuilder b;
    b.characteristics = 0x2102;
    b.imports.push_back(
        {"KERNEL32.dll",
         {ImportThunk::ByName("ExitProcess", 0x163), ImportThunk::ByOrdinal(12), ImportThunk::ByName("Sleep", 0x4A0)}});
    b.imports.push_back({"msvcrt.dll", {ImportThunk::ByName("puts", 0x417)}, false});
    b.withExports = true;
    b.exports.dllName = "built.dll";
    b.exports.base = 5;
    b.exports.functions = {0x1000, 0x1010, 0x1020};
    b.exports.names = {{"Alpha", 2}, {"Beta", 0}, {"Gamma", 1}};
    BuiltImage image = b.Build();
    // The export directory's Size covers its tables, as a linker writes it.
    const uint32_t tablesEnd = image.tablesRva + image.Peek<uint32_t>(image.sectionTableOffset + 40 + 8);
    image.Poke<uint32_t>(image.optionalOffset + 96 + 4, tablesEnd - image.exportRva);
    return image.bytes;
}

} // namespace

class ConformanceTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        tool_ = QStandardPaths::findExecutable(kObjdump);
        if (tool_.isEmpty())
            QSKIP("i686-w64-mingw32-objdump is not installed (Debian: binutils-mingw-w64-i686)");
        built_ = QString::fromStdString(WriteFile(dir_, "built.dll", BuiltDll()));
    }

    void againstObjdump_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("built.dll") << built_;
        QTest::newRow("sample.dll") << QStringLiteral(VORLIN_TEST_DATA "/sample.dll");
        QTest::newRow("hello.exe") << QStringLiteral(VORLIN_TEST_DATA "/hello.exe");
        const QStringList dlls = RuntimeDlls();
        if (dlls.isEmpty())
            qWarning("no MinGW runtime DLLs here (Debian: gcc-mingw-w64-i686-win32-runtime, mingw-w64-i686-dev)");
        for (const QString& dll : dlls)
            QTest::newRow(qPrintable(dll)) << dll;
    }

    void againstObjdump() {
        QFETCH(QString, path);
        const DumpResult result = Dump({"--json", QFile::encodeName(path).toStdString()});
        QCOMPARE(result.status, kDumpOk);
        const QJsonObject dump = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        QCOMPARE(OptionalValue(dump, "Magic"), 0x10Bu);
        const uint32_t imageBase = OptionalValue(dump, "ImageBase");

        const QString headers = Objdump(tool_, {QStringLiteral("-h"), path});
        const QString details = Objdump(tool_, {QStringLiteral("-p"), path});
        QVERIFY(!headers.isEmpty() && !details.isEmpty());

        // Section table.
        const QJsonArray sections = Rows(dump, 3, 0);
        static const QRegularExpression sectionLine(
            QStringLiteral("^\\s*(\\d+) (\\S+)\\s+([0-9a-f]{8})\\s+([0-9a-f]{8})\\s+[0-9a-f]{8}\\s+([0-9a-f]{8})"),
            QRegularExpression::MultilineOption);
        qsizetype count = 0;
        for (auto m = sectionLine.globalMatch(headers); m.hasNext(); ++count) {
            const auto match = m.next();
            const int index = match.captured(1).toInt();
            QVERIFY(index < sections.size());
            const QJsonArray row = sections[index].toArray();
            if (!row[0].toString().startsWith(u'/'))
                QCOMPARE(row[0].toString(), match.captured(2));
            const uint32_t size = match.captured(3).toUInt(nullptr, 16);
            QVERIFY2(size == Number(row[1]) || size == Number(row[3]), qPrintable(match.captured(0)));
            QCOMPARE(match.captured(4).toUInt(nullptr, 16) - imageBase, Number(row[2]));
            QCOMPARE(match.captured(5).toUInt(nullptr, 16), Number(row[4]));
        }
        QCOMPARE(count, sections.size());

        // Data directories: "Entry 1 00013000 0000093c Import Directory".
        const QJsonArray directories = Rows(dump, 4, 0);
        static const QRegularExpression entryLine(QStringLiteral("^Entry ([0-9a-f]) ([0-9a-f]{8}) ([0-9a-f]{8})"),
                                                  QRegularExpression::MultilineOption);
        count = 0;
        for (auto m = entryLine.globalMatch(details); m.hasNext(); ++count) {
            const auto match = m.next();
            const QJsonArray row = directories[match.captured(1).toInt(nullptr, 16)].toArray();
            QCOMPARE(match.captured(2).toUInt(nullptr, 16), Number(row[1]));
            QCOMPARE(match.captured(3).toUInt(nullptr, 16), Number(row[2]));
        }
        QCOMPARE(count, qsizetype(OptionalValue(dump, "NumberOfRvaAndSizes")));

        // Imports: a descriptor line, its DLL's name, then one line per table entry,
        // "RVA-or-ordinal<TAB> hint  name" ("<none>" for an ordinal).
        const QJsonArray descriptors = Rows(dump, 5, 0);
        const QJsonArray lookups = Rows(dump, 5, 1);
        const QJsonArray functions = Rows(dump, 5, 3);
        static const QRegularExpression descriptorLine(
            QStringLiteral("^ [0-9a-f]{8}\\t([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$"));
        static const QRegularExpression entry(QStringLiteral("^\\t([0-9a-f]+)\\t\\s*(\\d+)  (\\S+)"));
        qsizetype dll = -1;
        qsizetype lookup = 0;
        qsizetype function = 0;
        uint32_t originalFirstThunk = 0;
        for (const QString& line : details.section(QStringLiteral("The Import Tables"), 1).split(u'\n')) {
            if (line.startsWith(QStringLiteral("There is an export table")))
                break;
            if (const auto d = descriptorLine.match(line); d.hasMatch()) {
                if (d.captured(4) == QStringLiteral("00000000"))
                    break; // the terminator
                const QJsonArray row = descriptors[++dll].toArray();
                originalFirstThunk = d.captured(1).toUInt(nullptr, 16);
                QCOMPARE(Number(row[1]), originalFirstThunk);
                QCOMPARE(Number(row[2]), d.captured(2).toUInt(nullptr, 16));
                QCOMPARE(Number(row[3]), d.captured(3).toUInt(nullptr, 16));
                QCOMPARE(Number(row[4]), d.captured(5).toUInt(nullptr, 16));
            } else if (line.startsWith(QStringLiteral("\tDLL Name: "))) {
                QCOMPARE(descriptors[dll].toArray()[0].toString(), line.mid(11));
            } else if (const auto e = entry.match(line); e.hasMatch()) {
                const QString dllName = descriptors[dll].toArray()[0].toString();
                // objdump lists the lookup table, or the address table when there is none.
                if (originalFirstThunk != 0) {
                    const QJsonArray row = lookups[lookup++].toArray();
                    QCOMPARE(Number(row[0]), e.captured(1).toUInt(nullptr, 16));
                    QCOMPARE(row[1].toString(), dllName);
                }
                if (e.captured(3) == QStringLiteral("<none>"))
                    continue; // by ordinal: no name row
                const QJsonArray row = functions[function++].toArray();
                // A cell for each column: the function RVA column is written empty.
                QCOMPARE(row.size(), 4);
                QCOMPARE(row[3].toString(), QString());
                QCOMPARE(row[0].toString(), e.captured(3));
                QCOMPARE(row[1].toString().mid(2).toUInt(nullptr, 16), e.captured(2).toUInt());
                QCOMPARE(row[2].toString(), dllName);
            }
        }
        QCOMPARE(dll + 1, descriptors.size());
        QCOMPARE(lookup, lookups.size());
        QCOMPARE(function, functions.size());

        // Named exports: "[index] name" in name-table order, where index is the
        // unbiased ordinal; the address table gives "+base[ordinal] RVA".
        const QJsonArray exported = Rows(dump, 6, 1);
        const QString exports = details.section(QStringLiteral("Export Address Table -- Ordinal Base"), 1);
        std::map<uint32_t, uint32_t> rvaOfOrdinal;
        static const QRegularExpression addressLine(
            QStringLiteral("^\\t\\[\\s*\\d+\\] \\+base\\[\\s*(\\d+)\\] ([0-9a-f]+) "),
            QRegularExpression::MultilineOption);
        for (auto m = addressLine.globalMatch(exports); m.hasNext();) {
            const auto match = m.next();
            rvaOfOrdinal[match.captured(1).toUInt()] = match.captured(2).toUInt(nullptr, 16);
        }
        const uint32_t base = exported.isEmpty() ? 0 : Number(Rows(dump, 6, 0)[0].toArray()[5]);
        static const QRegularExpression nameLine(QStringLiteral("^\\t\\[\\s*(\\d+)\\] (\\S+)$"),
                                                 QRegularExpression::MultilineOption);
        count = 0;
        for (auto m = nameLine.globalMatch(exports.section(QStringLiteral("[Ordinal/Name Pointer] Table"), 1));
             m.hasNext(); ++count) {
            const auto match = m.next();
            QVERIFY(count < exported.size());
            const QJsonArray row = exported[count].toArray();
            QCOMPARE(Number(row[0]), match.captured(1).toUInt() + base);
            QCOMPARE(row[1].toString(), match.captured(2));
            QCOMPARE(Number(row[2]), rvaOfOrdinal.at(Number(row[0])));
        }
        QCOMPARE(count, exported.size());
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    QString tool_;
    QTemporaryDir dir_;
    QString built_;
};

QTEST_GUILESS_MAIN(ConformanceTests)
#include "ConformanceTests.moc"
