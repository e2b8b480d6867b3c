// vorlin-dump --json against independent readers, GNU objdump (binutils) of the
// image's own architecture and a raw reading of the thunk tables here, on the real
// DLLs Debian ships: PE32 ones (the i686 MinGW runtime, NSIS's x86 plugins, read by
// i686-w64-mingw32-objdump) and PE32+ ones (the x86-64 MinGW runtime, NSIS's amd64
// plugins, read by x86_64-w64-mingw32-objdump), and on images of our own. Every
// value of the optional header, the section table, the data directories, the
// imports and the named exports is compared; a PE32+ image is read in its own layout.
//
// objdump follows some rules of its own, so only what both readers must agree on
// is compared:
// - its section "Size" is VirtualSize when that is smaller than SizeOfRawData and
//   SizeOfRawData otherwise; ours shows both, so its Size must be one of them; its
//   VMA is ImageBase + VirtualAddress; a long name ("/4") it resolves through the
//   COFF string table, which we do not, so such names are not compared;
// - it prints as many data-directory entries as NumberOfRvaAndSizes says; we always
//   show sixteen, so only the entries it prints are compared;
// - it lists one thunk table per DLL, the lookup table (or the address table when
//   there is none), and an entry by its hint-name RVA or ordinal; the thunk lists'
//   whole values, of both tables, are read from the file here;
// - it refuses tables that do not fit their directory's size; every image here is
//   well formed, where that rule changes nothing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "DumpSupport.h"

namespace {

struct Tool {
    const char* name;
    const char* package; // Debian's
};
constexpr Tool kPe32Tool = {"i686-w64-mingw32-objdump", "binutils-mingw-w64-i686"};
constexpr Tool kPe32PlusTool = {"x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64"};

// The DLLs in the folders given.
QStringList DllsIn(std::initializer_list<const char*> places) {
    QStringList found;
    for (const char* place : places) {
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

// The value of a cell "0x" and 8 or 16 hexadecimal digits.
uint64_t Number(const QJsonValue& cell) {
    const QString text = cell.toString();
    bool ok = false;
    const uint64_t value = text.mid(2).toULongLong(&ok, 16);
    return ok && text.startsWith(QStringLiteral("0x")) ? value : ~uint64_t(0);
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

uint64_t OptionalValue(const QJsonObject& dump, const char* captionStart) {
    for (const QJsonValue row : Rows(dump, 2, 0))
        if (row.toArray()[0].toString().startsWith(QLatin1String(captionStart)))
            return Number(row.toArray()[1]);
    return ~uint64_t(0);
}

// Page 2's rows by objdump's names for them, and whether objdump prints the value
// in decimal.
struct HeaderLine {
    const char* caption; // the row caption's field name
    const char* objdump;
    bool decimal;
};
constexpr HeaderLine kHeaderLines[] = {
    {"Magic", "Magic", false},
    {"MajorLinkerVersion", "MajorLinkerVersion", true},
    {"MinorLinkerVersion", "MinorLinkerVersion", true},
    {"SizeOfCode", "SizeOfCode", false},
    {"SizeOfInitializedData", "SizeOfInitializedData", false},
    {"SizeOfUninitializedData", "SizeOfUninitializedData", false},
    {"AddressOfEntryPoint", "AddressOfEntryPoint", false},
    {"BaseOfCode", "BaseOfCode", false},
    {"BaseOfData", "BaseOfData", false},
    {"ImageBase", "ImageBase", false},
    {"SectionAlignment", "SectionAlignment", false},
    {"FileAlignment", "FileAlignment", false},
    {"MajorOperatingSystemVersion", "MajorOSystemVersion", true},
    {"MinorOperatingSystemVersion", "MinorOSystemVersion", true},
    {"MajorImageVersion", "MajorImageVersion", true},
    {"MinorImageVersion", "MinorImageVersion", true},
    {"MajorSubsystemVersion", "MajorSubsystemVersion", true},
    {"MinorSubsystemVersion", "MinorSubsystemVersion", true},
    {"Win32VersionValue", "Win32Version", false},
    {"SizeOfImage", "SizeOfImage", false},
    {"SizeOfHeaders", "SizeOfHeaders", false},
    {"CheckSum", "CheckSum", false},
    {"SubSystem", "Subsystem", false},
    {"DllCharacteristics", "DllCharacteristics", false},
    {"SizeOfStackReserve", "SizeOfStackReserve", false},
    {"SizeOfStackCommit", "SizeOfStackCommit", false},
    {"SizeOfHeapReserve", "SizeOfHeapReserve", false},
    {"SizeOfHeapCommit", "SizeOfHeapCommit", false},
    {"LoaderFlags", "LoaderFlags", false},
    {"NumberOfRvaAndSizes", "NumberOfRvaAndSizes", false},
};

// A section as objdump -h gives it: enough to find an RVA's bytes in the file.
struct ObjdumpSection {
    uint64_t virtualAddress; // VMA - ImageBase
    uint64_t size;
    uint64_t fileOffset;
};

// The thunk table at rva read from the file's bytes through objdump's sections:
// entries of width bytes up to the zero one.
std::vector<uint64_t> ThunkTable(const QByteArray& file, const std::vector<ObjdumpSection>& sections, uint64_t rva,
                                 int width) {
    std::vector<uint64_t> entries;
    for (const ObjdumpSection& section : sections) {
        if (rva < section.virtualAddress || rva >= section.virtualAddress + section.size)
            continue;
        for (uint64_t at = section.fileOffset + rva - section.virtualAddress;
             at + uint64_t(width) <= uint64_t(file.size()); at += uint64_t(width)) {
            uint64_t entry = 0;
            for (int i = width - 1; i >= 0; --i)
                entry = entry << 8 | uint8_t(file[qsizetype(at) + i]);
            if (entry == 0)
                break;
            entries.push_back(entry);
        }
        break;
    }
    return entries;
}

std::vector<uint8_t> BuiltDll(bool pe32Plus) {
    ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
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
    const uint32_t directory = image.optionalOffset + (pe32Plus ? 112 : 96);
    const uint32_t tablesEnd = image.tablesRva + image.Peek<uint32_t>(image.sectionTableOffset + 40 + 8);
    image.Poke<uint32_t>(directory + 4, tablesEnd - image.exportRva);
    return image.bytes;
}

} // namespace

class ConformanceTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        built_ = QString::fromStdString(WriteFile(dir_, "built.dll", BuiltDll(false)));
        builtPe32Plus_ = QString::fromStdString(WriteFile(dir_, "built64.dll", BuiltDll(true)));
    }

    void againstObjdump_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("pe32Plus");
        QTest::newRow("built.dll") << built_ << false;
        QTest::newRow("built64.dll") << builtPe32Plus_ << true;
        QTest::newRow("sample.dll") << QStringLiteral(VORLIN_TEST_DATA "/sample.dll") << false;
        QTest::newRow("hello.exe") << QStringLiteral(VORLIN_TEST_DATA "/hello.exe") << false;
        const QStringList pe32 =
            DllsIn({"/usr/i686-w64-mingw32/lib", "/usr/lib/gcc/i686-w64-mingw32/12-win32",
                    "/usr/lib/gcc/i686-w64-mingw32/12-posix", "/usr/share/nsis/Plugins/x86-unicode"});
        const QStringList pe32Plus =
            DllsIn({"/usr/x86_64-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32/12-win32",
                    "/usr/lib/gcc/x86_64-w64-mingw32/12-posix", "/usr/share/nsis/Plugins/amd64-unicode"});
        if (pe32.isEmpty() || pe32Plus.isEmpty())
            qWarning("no MinGW runtime DLLs or NSIS plugins here (Debian: gcc-mingw-w64-i686-win32-runtime, "
                     "mingw-w64-i686-dev, gcc-mingw-w64-x86-64-win32-runtime, mingw-w64-x86-64-dev, nsis)");
        for (const QString& dll : pe32)
            QTest::newRow(qPrintable(dll)) << dll << false;
        for (const QString& dll : pe32Plus)
            QTest::newRow(qPrintable(dll)) << dll << true;
    }

    void againstObjdump() {
        QFETCH(QString, path);
        QFETCH(bool, pe32Plus);
        const Tool& tool = pe32Plus ? kPe32PlusTool : kPe32Tool;
        const QString objdump = QStandardPaths::findExecutable(QString::fromLatin1(tool.name));
        if (objdump.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian: %2)").arg(tool.name, tool.package)));
        const DumpResult result = Dump({"--json", QFile::encodeName(path).toStdString()});
        QCOMPARE(result.status, kDumpOk);
        QCOMPARE(result.err, std::string());
        const QJsonObject dump = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
        QCOMPARE(dump.value("read_as").toString(), pe32Plus ? QStringLiteral("PE32+") : QStringLiteral("PE32"));
        QCOMPARE(OptionalValue(dump, "Magic"), pe32Plus ? 0x20Bu : 0x10Bu);
        const uint64_t imageBase = OptionalValue(dump, "ImageBase");

        const QString headers = Objdump(objdump, {QStringLiteral("-h"), path});
        const QString details = Objdump(objdump, {QStringLiteral("-p"), path});
        QVERIFY(!headers.isEmpty() && !details.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        qsizetype compared = 0; // values compared, for the trace

        // The optional header: every row, each a line of objdump's, "Name<TAB>value".
        const QJsonArray optional = Rows(dump, 2, 0);
        QCOMPARE(optional.size(), pe32Plus ? 29 : 30);
        for (const QJsonValue row : optional) {
            const QString caption = row.toArray()[0].toString().section(u'<', 0, 0);
            const HeaderLine* line = nullptr;
            for (const HeaderLine& candidate : kHeaderLines)
                if (caption == QLatin1String(candidate.caption))
                    line = &candidate;
            QVERIFY2(line != nullptr, qPrintable(caption));
            const QRegularExpression pattern(QStringLiteral("^%1\\t+([0-9a-fA-F]+)").arg(line->objdump),
                                             QRegularExpression::MultilineOption);
            const auto match = pattern.match(details);
            QVERIFY2(match.hasMatch(), line->objdump);
            QCOMPARE(Number(row.toArray()[1]), match.captured(1).toULongLong(nullptr, line->decimal ? 10 : 16));
            ++compared;
        }

        // Section table; objdump's VMA is ImageBase + VirtualAddress.
        const QJsonArray sections = Rows(dump, 3, 0);
        static const QRegularExpression sectionLine(
            QStringLiteral(
                "^\\s*(\\d+) (\\S+)\\s+([0-9a-f]{8})\\s+([0-9a-f]{8,16})\\s+[0-9a-f]{8,16}\\s+([0-9a-f]{8})"),
            QRegularExpression::MultilineOption);
        std::vector<ObjdumpSection> placed;
        qsizetype count = 0;
        for (auto m = sectionLine.globalMatch(headers); m.hasNext(); ++count) {
            const auto match = m.next();
            const int index = match.captured(1).toInt();
            QVERIFY(index < sections.size());
            const QJsonArray row = sections[index].toArray();
            if (!row[0].toString().startsWith(u'/'))
                QCOMPARE(row[0].toString(), match.captured(2));
            const uint64_t size = match.captured(3).toULongLong(nullptr, 16);
            QVERIFY2(size == Number(row[1]) || size == Number(row[3]), qPrintable(match.captured(0)));
            QCOMPARE(match.captured(4).toULongLong(nullptr, 16) - imageBase, Number(row[2]));
            QCOMPARE(match.captured(5).toULongLong(nullptr, 16), Number(row[4]));
            placed.push_back({Number(row[2]), size, Number(row[4])});
            compared += 4;
        }
        QCOMPARE(count, sections.size());

        // Data directories: "Entry 1 00013000 0000093c Import Directory", the RVA in
        // 16 digits from the x86-64 objdump.
        const QJsonArray directories = Rows(dump, 4, 0);
        static const QRegularExpression entryLine(QStringLiteral("^Entry ([0-9a-f]) ([0-9a-f]{8,16}) ([0-9a-f]{8})"),
                                                  QRegularExpression::MultilineOption);
        count = 0;
        for (auto m = entryLine.globalMatch(details); m.hasNext(); ++count) {
            const auto match = m.next();
            const QJsonArray row = directories[match.captured(1).toInt(nullptr, 16)].toArray();
            QCOMPARE(match.captured(2).toULongLong(nullptr, 16), Number(row[1]));
            QCOMPARE(match.captured(3).toULongLong(nullptr, 16), Number(row[2]));
            compared += 2;
        }
        QCOMPARE(count, qsizetype(OptionalValue(dump, "NumberOfRvaAndSizes")));

        // Imports: a descriptor line, its DLL's name, then one line per entry of its
        // lookup table, "hint-name-RVA-or-ordinal<TAB> hint  name" ("<none>" for an ordinal).
        const QJsonArray descriptors = Rows(dump, 5, 0);
        const QJsonArray lookups = Rows(dump, 5, 1);
        const QJsonArray addresses = Rows(dump, 5, 2);
        const QJsonArray functions = Rows(dump, 5, 3);
        const uint64_t ordinalFlag = pe32Plus ? 0x8000000000000000u : 0x80000000u;
        const int thunkWidth = pe32Plus ? 8 : 4;
        static const QRegularExpression descriptorLine(
            QStringLiteral("^ [0-9a-f]{8}\\t([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$"));
        static const QRegularExpression entry(QStringLiteral("^\\t([0-9a-f]+)\\t\\s*([0-9a-f]+)  (\\S+)"));
        qsizetype dll = -1;
        qsizetype lookup = 0;
        qsizetype address = 0;
        qsizetype function = 0;
        std::vector<uint64_t> table; // the entries of the current DLL's table objdump lists, read here
        size_t inTable = 0;
        for (const QString& line : details.section(QStringLiteral("The Import Tables"), 1).split(u'\n')) {
            if (line.startsWith(QStringLiteral("There is an export table")))
                break;
            if (const auto d = descriptorLine.match(line); d.hasMatch()) {
                if (d.captured(4) == QStringLiteral("00000000"))
                    break; // the terminator
                const QJsonArray row = descriptors[++dll].toArray();
                const uint64_t originalFirstThunk = d.captured(1).toULongLong(nullptr, 16);
                const uint64_t firstThunk = d.captured(5).toULongLong(nullptr, 16);
                QCOMPARE(Number(row[1]), originalFirstThunk);
                QCOMPARE(Number(row[2]), d.captured(2).toULongLong(nullptr, 16));
                QCOMPARE(Number(row[3]), d.captured(3).toULongLong(nullptr, 16));
                QCOMPARE(Number(row[4]), firstThunk);
                compared += 4;
                // Both thunk lists hold each table's entries whole, in the image's width.
                const QString dllName = row[0].toString();
                for (const auto& [rows, next, rva] : {std::tuple(&lookups, &lookup, originalFirstThunk),
                                                      std::tuple(&addresses, &address, firstThunk)}) {
                    if (rva == 0)
                        continue;
                    for (const uint64_t value : ThunkTable(bytes, placed, rva, thunkWidth)) {
                        QVERIFY(*next < rows->size());
                        const QJsonArray thunk = (*rows)[(*next)++].toArray();
                        QCOMPARE(thunk[0].toString().size(), 2 + 2 * thunkWidth);
                        QCOMPARE(Number(thunk[0]), value);
                        QCOMPARE(thunk[1].toString(), dllName);
                        compared += 2;
                    }
                }
                table =
                    ThunkTable(bytes, placed, originalFirstThunk != 0 ? originalFirstThunk : firstThunk, thunkWidth);
                inTable = 0;
            } else if (line.startsWith(QStringLiteral("\tDLL Name: "))) {
                QCOMPARE(descriptors[dll].toArray()[0].toString(), line.mid(11));
                ++compared;
            } else if (const auto e = entry.match(line); e.hasMatch()) {
                // objdump shows an import by name by its hint-name RVA, one by ordinal by the
                // whole entry and the ordinal (in decimal from the i686 objdump, in hexadecimal
                // from the x86-64 one).
                QVERIFY(inTable < table.size());
                const uint64_t value = table[inTable++];
                const uint64_t shown = e.captured(1).toULongLong(nullptr, 16);
                if (e.captured(3) == QStringLiteral("<none>")) {
                    QVERIFY2((value & ordinalFlag) != 0, qPrintable(line));
                    QCOMPARE(value, shown);
                    QCOMPARE(value & 0xFFFF, e.captured(2).toULongLong(nullptr, pe32Plus ? 16 : 10));
                    continue; // by ordinal: no name row
                }
                QCOMPARE(value & 0x7FFFFFFF, shown);
                const QJsonArray row = functions[function++].toArray();
                // A cell for each column: the function RVA column is written empty.
                QCOMPARE(row.size(), 4);
                QCOMPARE(row[3].toString(), QString());
                QCOMPARE(row[0].toString(), e.captured(3));
                QCOMPARE(row[1].toString().mid(2).toUInt(nullptr, 16), e.captured(2).toUInt());
                QCOMPARE(row[2].toString(), descriptors[dll].toArray()[0].toString());
                compared += 3;
            }
        }
        QCOMPARE(dll + 1, descriptors.size());
        QCOMPARE(lookup, lookups.size());
        QCOMPARE(address, addresses.size());
        QCOMPARE(function, functions.size());

        // Named exports: "[index] name" in name-table order, where index is the
        // unbiased ordinal; the address table gives "+base[ordinal] RVA".
        const QJsonArray exported = Rows(dump, 6, 1);
        const QString exports = details.section(QStringLiteral("Export Address Table -- Ordinal Base"), 1);
        std::map<uint64_t, uint64_t> rvaOfOrdinal;
        static const QRegularExpression addressLine(
            QStringLiteral("^\\t\\[\\s*\\d+\\] \\+base\\[\\s*(\\d+)\\] ([0-9a-f]+) "),
            QRegularExpression::MultilineOption);
        for (auto m = addressLine.globalMatch(exports); m.hasNext();) {
            const auto match = m.next();
            rvaOfOrdinal[match.captured(1).toULongLong()] = match.captured(2).toULongLong(nullptr, 16);
        }
        const uint64_t base = exported.isEmpty() ? 0 : Number(Rows(dump, 6, 0)[0].toArray()[5]);
        static const QRegularExpression nameLine(QStringLiteral("^\\t\\[\\s*(\\d+)\\] (\\S+)$"),
                                                 QRegularExpression::MultilineOption);
        count = 0;
        for (auto m = nameLine.globalMatch(exports.section(QStringLiteral("[Ordinal/Name Pointer] Table"), 1));
             m.hasNext(); ++count) {
            const auto match = m.next();
            QVERIFY(count < exported.size());
            const QJsonArray row = exported[count].toArray();
            QCOMPARE(Number(row[0]), match.captured(1).toULongLong() + base);
            QCOMPARE(row[1].toString(), match.captured(2));
            QCOMPARE(Number(row[2]), rvaOfOrdinal.at(Number(row[0])));
            compared += 3;
        }
        QCOMPARE(count, exported.size());
        qInfo("%s: %lld values agree", qPrintable(QFileInfo(path).fileName()), qlonglong(compared));
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    QTemporaryDir dir_;
    QString built_;
    QString builtPe32Plus_;
};

QTEST_GUILESS_MAIN(ConformanceTests)
#include "ConformanceTests.moc"
