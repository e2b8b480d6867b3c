// The dump's pages digest, rich and debug against python3-pefile, value by value,
// on the real PE files Debian ships (the MinGW runtime's DLLs in both layouts,
// NSIS's plugins, stubs and UIs, the launchers in setuptools' wheel, which an MSVC
// linker made, with Rich headers and debug directories) and on images of our own:
// the image builder's, with Rich headers, ordinal imports from the DLLs with
// ordinal tables, overlays and NB10 and RSDS records, and lld-link's, with PDB
// paths. pefile-values.py prints what pefile reads.
//
// Only files pefile reads without a warning are compared: a warning means it gave
// up on a part, and then the dump shows more than it. Where the two read a valid
// file differently, the difference is named where it is compared:
// - pefile takes a Rich header only when it starts at 0x80 (after the usual DOS
//   stub); the rich page finds one wherever it lies between the DOS header and
//   e_lfanew, so a header elsewhere is only in the dump;
// - pefile has no GUID text of its own; its Signature_String (the GUID's digits and
//   the age in hexadecimal) is compared with the page's Guid and Age.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "DumpPageImages.h"
#include "DumpSupport.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";

QStringList FilesIn(const char* place, const QStringList& patterns) {
    QStringList found;
    for (const QString& name : QDir(QString::fromLatin1(place)).entryList(patterns, QDir::Files))
        found << QString::fromLatin1(place) + u'/' + name;
    return found;
}

bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (out != nullptr)
        *out = process.readAllStandardOutput();
    return true;
}

// pefile's guesses about a file that change nothing it reads: how much of it is
// one byte value, and imports that packers use.
bool IsRemark(const QString& warning) {
    return (warning.startsWith(QStringLiteral("Byte 0x")) && warning.contains(QStringLiteral(" makes up "))) ||
           warning.startsWith(QStringLiteral("Imported symbols contain entries typical of packed executables"));
}

QString CellOf(const QJsonObject& list, int row, const char* key) {
    const QJsonArray columns = list.value("columns").toArray();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].toObject().value("key").toString() == QLatin1String(key))
            return list.value("rows").toArray()[row].toArray()[c].toString();
    }
    return QStringLiteral("<no column %1>").arg(QLatin1String(key));
}

// The value of the fields list's row of that name.
QString FieldOf(const QJsonObject& list, const QString& name) {
    const QJsonArray rows = list.value("rows").toArray();
    for (int row = 0; row < rows.size(); ++row) {
        if (CellOf(list, row, "name") == name)
            return CellOf(list, row, "value");
    }
    return QStringLiteral("<no row %1>").arg(name);
}

QJsonObject ListOf(const QJsonObject& dump, const char* page, const char* list) {
    for (const QJsonValue p : dump.value("pages").toArray()) {
        if (p.toObject().value("name").toString() != QLatin1String(page))
            continue;
        for (const QJsonValue l : p.toObject().value("lists").toArray()) {
            if (l.toObject().value("name").toString() == QLatin1String(list))
                return l.toObject();
        }
    }
    return {};
}

} // namespace

class PefileConformanceTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!QFile::exists(QString::fromLatin1(kPython)) ||
            !Run(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import pefile")}))
            QSKIP("python3-pefile is not installed (Debian: python3-pefile)");
        const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
            files_ << QString::fromStdString(WriteFile(dir_, name, bytes));
        };
        write("imports.dll", ImportingImage(false));
        write("imports64.dll", ImportingImage(true));
        write("rsds.dll", DebugImage(false, Rsds("C:\\build\\x86\\rsds.pdb")));
        write("rsds64.dll", DebugImage(true, Rsds("/home/build/Ünïcode/rsds64.pdb")));
        write("nb10.dll", DebugImage(false, Nb10("D:\\old\\nb10.pdb")));
        write("nothing.dll", ImageBuilder().Build().bytes);
        LinkedImages();
        // The launchers of setuptools' wheel, MSVC's, with Rich headers and debug records.
        const QString wheel = QStringLiteral("/usr/share/python-wheels");
        for (const QString& name : QDir(wheel).entryList({QStringLiteral("setuptools-*.whl")}, QDir::Files)) {
            const QString unpack = QStringLiteral("import sys, zipfile\n"
                                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                                  "for n in z.namelist():\n"
                                                  "    if n.endswith('.exe'):\n"
                                                  "        z.extract(n, sys.argv[2]); print(sys.argv[2] + '/' + n)\n");
            QByteArray listed;
            if (Run(QString::fromLatin1(kPython), {QStringLiteral("-c"), unpack, wheel + u'/' + name, dir_.path()},
                    &listed))
                files_ << QString::fromUtf8(listed).split(u'\n', Qt::SkipEmptyParts);
        }
        files_ << FilesIn("/usr/share/nsis/Stubs", {QStringLiteral("*")})
               << FilesIn("/usr/share/nsis/Contrib/UIs", {QStringLiteral("*.exe")});
        for (const char* place : {"/usr/i686-w64-mingw32/lib", "/usr/lib/gcc/i686-w64-mingw32/12-win32",
                                  "/usr/lib/gcc/i686-w64-mingw32/12-posix", "/usr/share/nsis/Plugins/x86-unicode",
                                  "/usr/x86_64-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32/12-win32",
                                  "/usr/lib/gcc/x86_64-w64-mingw32/12-posix", "/usr/share/nsis/Plugins/amd64-unicode"})
            files_ << FilesIn(place, {QStringLiteral("*.dll")});

        QByteArray lines;
        QVERIFY2(Run(QString::fromLatin1(kPython), QStringList{QStringLiteral(VORLIN_PEFILE_VALUES)} + files_, &lines),
                 "pefile-values.py failed");
        for (const QByteArray& line : lines.split('\n')) {
            const QJsonObject values = QJsonDocument::fromJson(line).object();
            if (!values.isEmpty())
                pefile_.insert(values.value("path").toString(), values);
        }
    }

    void againstPefile_data() {
        QTest::addColumn<QString>("path");
        for (const QString& path : files_)
            QTest::newRow(qPrintable(path)) << path;
    }

    void againstPefile() {
        QFETCH(QString, path);
        const QJsonObject expected = pefile_.value(path);
        QVERIFY2(!expected.isEmpty(), "pefile-values.py printed nothing for the file");
        // NSIS's "uninst" stub is a bare icon, no PE file: both refuse it.
        if (expected.contains("error")) {
            const DumpResult refused = Dump({QFile::encodeName(path).toStdString()});
            QCOMPARE(refused.status, kDumpRefused);
            return;
        }
        for (const QJsonValue warning : expected.value("warnings").toArray()) {
            if (!IsRemark(warning.toString()))
                QSKIP(qPrintable(QStringLiteral("pefile warns: ") + warning.toString()));
        }
        const DumpResult result = Dump(
            {"--json", "--page", "digest", "--page", "rich", "--page", "debug", QFile::encodeName(path).toStdString()});
        QCOMPARE(result.status, kDumpOk);
        QCOMPARE(result.Err(), QString());
        const QJsonObject dump = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();

        const QJsonObject file = ListOf(dump, "digest", "file");
        const QJsonObject values = expected.value("file").toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString name = it.key();
            QCOMPARE(name + u'=' + FieldOf(file, name), name + u'=' + it.value().toString());
        }
        const QJsonObject sections = ListOf(dump, "digest", "sections");
        const QJsonArray expectedSections = expected.value("sections").toArray();
        QCOMPARE(sections.value("rows").toArray().size(), expectedSections.size());
        for (int i = 0; i < expectedSections.size(); ++i) {
            for (const char* key : {"offset", "size", "entropy", "md5"}) {
                const QString shown = QStringLiteral("section %1 %2 ").arg(i).arg(QLatin1String(key));
                QCOMPARE(shown + CellOf(sections, i, key),
                         shown + expectedSections[i].toObject().value(QLatin1String(key)).toString());
            }
        }

        const QJsonObject header = ListOf(dump, "rich", "header");
        const QJsonObject entries = ListOf(dump, "rich", "entries");
        if (expected.contains("rich")) {
            const QJsonObject rich = expected.value("rich").toObject();
            QCOMPARE(FieldOf(header, "key"), rich.value("key").toString());
            // A linker's key is the checksum; the page recomputes it.
            QCOMPARE(FieldOf(header, "checksum_valid"), QStringLiteral("true"));
            // pefile names no product: the rows without the page's product column.
            QJsonArray rows;
            for (const QJsonValue row : entries.value("rows").toArray())
                rows << QJsonArray{row[0], row[1], row[2]};
            QCOMPARE(rows, rich.value("entries").toArray());
            ++richCompared_;
        } else if (!FieldOf(header, "key").isEmpty()) {
            // Only a header that does not start at 0x80 is the dump's alone.
            QVERIFY(FieldOf(header, "dans_offset") != QStringLiteral("0x00000080"));
        }

        const QJsonObject debug = ListOf(dump, "debug", "entries");
        const QJsonObject codeview = ListOf(dump, "debug", "codeview");
        const QJsonArray expectedDebug = expected.value("debug").toArray();
        QCOMPARE(debug.value("rows").toArray().size(), expectedDebug.size());
        int record = 0;
        for (int i = 0; i < expectedDebug.size(); ++i) {
            const QJsonObject entry = expectedDebug[i].toObject();
            const char* keys[] = {"Characteristics", "TimeDateStamp",    "MajorVersion",    "MinorVersion", "Type",
                                  "SizeOfData",      "AddressOfRawData", "PointerToRawData"};
            for (int k = 0; k < 8; ++k)
                QCOMPARE(CellOf(debug, i, keys[k]), entry.value("fields").toArray()[k].toString());
            if (!entry.contains("codeview"))
                continue;
            const QJsonObject cv = entry.value("codeview").toObject();
            const int row = record++;
            QCOMPARE(CellOf(codeview, row, "entry"), QString::number(i));
            QCOMPARE(CellOf(codeview, row, "CvSignature"), cv.value("signature").toString());
            QCOMPARE(CellOf(codeview, row, "Age"), cv.value("age").toString());
            QCOMPARE(CellOf(codeview, row, "PdbFileName"), cv.value("path").toString());
            if (cv.contains("guid_age")) {
                QString digits = CellOf(codeview, row, "Guid");
                digits.remove(u'-').remove(u'{').remove(u'}');
                QCOMPARE(digits + QString::number(CellOf(codeview, row, "Age").toUInt(), 16).toUpper(),
                         cv.value("guid_age").toString());
            } else {
                QCOMPARE(CellOf(codeview, row, "Signature"), cv.value("nb10_signature").toString());
                ++nb10Compared_;
            }
            ++codeviewCompared_;
        }
        QCOMPARE(codeview.value("rows").toArray().size(), record);
        ++compared_;
    }

    // The comparison above ran on every kind of value it is for.
    void everyKindCompared() {
        QVERIFY2(compared_ >= 60, qPrintable(QString::number(compared_)));
        QVERIFY(richCompared_ >= 3);
        QVERIFY(codeviewCompared_ >= 4);
        QVERIFY(nb10Compared_ >= 1);
    }

private: // NOLINT(readability-redundant-access-specifiers): the helpers and members, after the private slots
    // lld-link's images of a C file built by clang, with RSDS records and PDB paths.
    void LinkedImages() {
        const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang"));
        const QString lld = QStandardPaths::findExecutable(QStringLiteral("lld-link"));
        QVERIFY2(!clang.isEmpty() && !lld.isEmpty(), "clang and lld-link are needed (Debian: clang, lld)");
        const QString source = dir_.filePath(QStringLiteral("linked.c"));
        QFile c(source);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write("__declspec(dllexport) int Answer(void) { return 42; }\n"
                "int __stdcall DllEntry(void* module, unsigned reason, void* reserved) { return 1; }\n");
        c.close();
        struct Target {
            const char* triple;
            const char* name;
            const char* pdb;
        };
        for (const Target& t : {Target{"i686-pc-windows-msvc", "linked32.dll", ""},
                                Target{"x86_64-pc-windows-msvc", "linked64.dll", "C:\\build\\Ünïcode dir\\x64.pdb"}}) {
            const QString object = dir_.filePath(QString::fromLatin1(t.name) + QStringLiteral(".obj"));
            const QString out = dir_.filePath(QString::fromLatin1(t.name));
            QVERIFY(Run(clang, {QStringLiteral("--target=") + QLatin1String(t.triple), QStringLiteral("-c"), source,
                                QStringLiteral("-o"), object}));
            QStringList args = {QStringLiteral("/dll"),
                                QStringLiteral("/entry:DllEntry"),
                                QStringLiteral("/nodefaultlib"),
                                QStringLiteral("/debug"),
                                QStringLiteral("/safeseh:no"),
                                QStringLiteral("/out:") + out,
                                object};
            if (*t.pdb != 0)
                args << QStringLiteral("/pdbaltpath:") + QString::fromUtf8(t.pdb);
            QVERIFY(Run(lld, args));
            files_ << out;
        }
    }

    QTemporaryDir dir_;
    QStringList files_;
    QHash<QString, QJsonObject> pefile_;
    int compared_ = 0;
    int richCompared_ = 0;
    int codeviewCompared_ = 0;
    int nb10Compared_ = 0;
};

QTEST_GUILESS_MAIN(PefileConformanceTests)
#include "PefileConformanceTests.moc"
