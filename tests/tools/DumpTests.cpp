// vorlin-dump's forms and its handling of files and arguments: the escapes, rows
// exactly as the lists hold them (short rows included), refused files among good
// ones, usage errors, page selection by number and name, the names and keys of
// pages, lists and columns, the layout each Magic is read in, the JSON form read
// back by Python's parser, and the row form read back line by line.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "DumpHeap.h"
#include "DumpOptions.h"
#include "DumpSupport.h"
#include "Formats.h"
#include "PageSupport.h"
#include "TextForm.h"

namespace {

// Makes the heap run out for the thread it is set on: the first allocation it is
// told of once the output holds after bytes or more fails, as the allocator's own
// would. Once only, so that the refusal and the next file are made.
struct RunOut : HeapMeter {
    std::ostringstream* out = nullptr;
    std::streamoff after = 0;
    bool thrown = false;

    static void FailOnce(HeapMeter& meter, int64_t change) {
        auto& runOut = static_cast<RunOut&>(meter);
        if (change > 0 && !runOut.thrown && std::streamoff(runOut.out->tellp()) >= runOut.after) {
            runOut.thrown = true;
            throw std::bad_alloc();
        }
    }
};

// An image whose names hold every kind of byte a cell escape or a JSON writer must
// deal with: GBK text, bytes that are not GBK, tabs, line ends, control bytes and
// backslashes.
BuiltImage AwkwardNames() {
    ImageBuilder b;
    b.characteristics = 0x2102;
    b.extraSections.push_back({"\xC4\xE3\xBA\xC3"
                               "\t\\",
                               0x9000, 0x10, std::vector<uint8_t>(0x10, 0)});
    b.imports.push_back(
        {"\xB5\xBC\xC8\xEB.dll", // 导入 in GBK
         {ImportThunk::ByName("tab\there", 1), ImportThunk::ByOrdinal(9), ImportThunk::ByName("new\nline\rend", 2)}});
    b.imports.push_back({"bad\xFF\x80.dll", {ImportThunk::ByName("back\\slash\x01\x7F", 0x01A2)}});
    b.withExports = true;
    b.exports.dllName = "\xD1\xF9\xC0\xFD.dll"; // 样例 in GBK
    b.exports.functions = {0x1000, 0x1010};
    b.exports.names = {{"\x81\x30"
                        "cut",
                        1},
                       {"quote\"brace}", 0}};
    return b.Build();
}

BuiltImage Plain(uint16_t magic = 0x010B) {
    ImageBuilder b;
    b.magic = magic;
    b.imports.push_back({"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x163)}});
    return b.Build();
}

// The texts of the row under each of the list's columns: a cell the row does not
// have is empty.
QStringList ColumnCells(const ReportList* list, size_t row) {
    QStringList cells;
    for (size_t column = 0; column < list->Columns().size(); ++column)
        cells << CellText(list, row, int(column));
    return cells;
}

// An ASCII identifier: a letter or "_", then letters, digits and "_".
bool IsIdentifier(const std::string& text) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    return !text.empty() && letter(text[0]) &&
           std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Every page of the plain dump against the lists, read back with the script's
// reader: one line of column captions per list, then one line per row, each with
// exactly the cells of its item.
void CompareTextWithLists(const QString& dump, const ImageView& view) {
    const QStringList pages = PageSections(dump);
    QCOMPARE(pages.size(), qsizetype(kPageTable.size()));
    for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
        const auto sheet = BuildFilledPage(view, int(kind));
        QVERIFY(sheet != nullptr);
        QStringList lines = pages[qsizetype(kind)].split(u'\n');
        lines.removeLast();
        QCOMPARE(lines.takeFirst(), QStringLiteral("## ") + FromUtf8(sheet->Caption()));
        for (int position = 0; position < sheet->ControlCount(); ++position) {
            const ReportList* list = sheet->Control(position);
            QVERIFY2(!lines.isEmpty(), "a list's column line is missing");
            QStringList columns;
            for (const ReportColumn& column : list->Columns())
                columns << FromUtf8(column.caption);
            QCOMPARE(lines.takeFirst().split(u'\t'), columns);
            for (size_t row = 0; row < list->Count(); ++row) {
                QVERIFY2(!lines.isEmpty(), "a row is missing");
                QStringList cells = lines.takeFirst().split(u'\t');
                for (QString& cell : cells)
                    cell = Unescape(cell);
                QCOMPARE(cells, RowTexts(list, row));
            }
        }
        QVERIFY2(lines.isEmpty(), qPrintable(QStringLiteral("extra lines: ") + lines.join(u'|')));
    }
}

} // namespace

class DumpTests : public QObject {
    Q_OBJECT

private slots:
    void cellEscape_data() {
        QTest::addColumn<QByteArray>("cell"); // UTF-8, as the lists hold it
        QTest::addColumn<QByteArray>("text"); // the plain form
        QTest::addColumn<QByteArray>("json"); // the JSON literal
        QTest::newRow("plain") << QByteArray("0x00005A4D") << QByteArray("0x00005A4D") << QByteArray("\"0x00005A4D\"");
        QTest::newRow("tab, newline, return")
            << QByteArray("a\tb\nc\rd") << QByteArray("a\\tb\\nc\\rd") << QByteArray("\"a\\tb\\nc\\rd\"");
        // The row a naive escape gets wrong: a backslash already followed by "t".
        QTest::newRow("backslash before t")
            << QByteArray("a\\tb") << QByteArray("a\\\\tb") << QByteArray("\"a\\\\tb\"");
        // Each byte of a control, as a path's: "\xNN" is a byte wherever it is printed.
        QTest::newRow("C0, DEL and C1 controls, byte by byte")
            << QByteArray("\x01\x1F\x7F\xC2\x85\xC2\x9F") << QByteArray("\\x01\\x1F\\x7F\\xC2\\x85\\xC2\\x9F")
            << QByteArray("\"\\u0001\\u001f\x7F\xC2\x85\xC2\x9F\"");
        // Bytes 80 to 9F inside a character are the character's, not controls.
        QTest::newRow("continuation bytes 80 to 9F")
            << QByteArray("\xE2\x80\xA6\xE4\xB8\x80\xC2\xA0") << QByteArray("\xE2\x80\xA6\xE4\xB8\x80\xC2\xA0")
            << QByteArray("\"\xE2\x80\xA6\xE4\xB8\x80\xC2\xA0\"");
        QTest::newRow("NUL") << QByteArray("\0", 1) << QByteArray("\\x00") << QByteArray("\"\\u0000\"");
        QTest::newRow("quote") << QByteArray("say \"hi\"") << QByteArray("say \"hi\"")
                               << QByteArray("\"say \\\"hi\\\"\"");
        QTest::newRow("Chinese as UTF-8")
            << QByteArray("字段<文件属性>") << QByteArray("字段<文件属性>") << QByteArray("\"字段<文件属性>\"");
        QTest::newRow("replacement character") << QByteArray("a\xEF\xBF\xBD"
                                                             "b")
                                               << QByteArray("a\xEF\xBF\xBD"
                                                             "b")
                                               << QByteArray("\"a\xEF\xBF\xBD"
                                                             "b\"");
        QTest::newRow("four-byte character")
            << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\"\xF0\x9F\x98\x80\"");
        QTest::newRow("Latin-1 letters") << QByteArray("caf\xC3\xA9\xC3\xBF") << QByteArray("caf\xC3\xA9\xC3\xBF")
                                         << QByteArray("\"caf\xC3\xA9\xC3\xBF\"");
        // What no decoder of ours makes, and still one line of UTF-8: each byte that is
        // not part of a well-formed character is U+FFFD.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("\x85|\xED\xA0\x80|\xE4\xB8")
            << QByteArray("\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD")
            << QByteArray("\"\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\"");
    }

    void cellEscape() {
        QFETCH(QByteArray, cell);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, json);
        // An exact-size copy, so that a read past the cell is caught.
        const std::unique_ptr<char[]> held(new char[size_t(cell.size())]);
        std::copy(cell.begin(), cell.end(), held.get());
        const std::string_view bytes(held.get(), size_t(cell.size()));
        std::string plain;
        AppendEscapedCell(plain, bytes);
        QCOMPARE(QByteArray::fromStdString(plain), text);
        std::string literal;
        AppendJsonString(literal, bytes);
        QCOMPARE(QByteArray::fromStdString(literal), json);
        // Whatever the cell holds, its plain form is one piece of one line.
        QVERIFY(!QByteArray::fromStdString(plain).contains('\t'));
        QVERIFY(!QByteArray::fromStdString(plain).contains('\n'));
    }

    // The escaper tests several bytes at once: whatever is to be escaped is found at
    // every place of a long cell, as it is in a cell of its own.
    void cellEscapeAtEveryPlace_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("JSON") << true;
    }

    void cellEscapeAtEveryPlace() {
        QFETCH(bool, json);
        // A JSON string without its quotes, so that it joins as a cell does.
        const auto escape = [json](const std::string& cell) {
            std::string out;
            if (!json) {
                AppendEscapedCell(out, cell);
                return out;
            }
            AppendJsonString(out, cell);
            return out.substr(1, out.size() - 2);
        };
        std::vector<std::string> pieces;
        pieces.reserve(0x80 + 6);
        for (int byte = 0; byte < 0x80; ++byte)
            pieces.emplace_back(1, char(byte));
        for (const char* piece : {"\xC2\x85", "\xC2\xA0", "\xE2\x80\xA6", "\x85", "\xFF", "\xE4\xB8"})
            pieces.emplace_back(piece);
        for (const std::string& piece : pieces) {
            const std::string alone = escape(piece);
            // Every length from the piece alone to 24 bytes of plain bytes around it,
            // and every place in them.
            for (size_t around = 0; around <= 24; ++around) {
                for (size_t before = 0; before <= around; ++before) {
                    const std::string cell = std::string(before, 'a') + piece + std::string(around - before, 'b');
                    const std::string expected = std::string(before, 'a') + alone + std::string(around - before, 'b');
                    QVERIFY2(escape(cell) == expected,
                             qPrintable(QStringLiteral("piece starting 0x%1 after %2 of %3 bytes")
                                            .arg(static_cast<unsigned char>(piece[0]), 2, 16)
                                            .arg(before)
                                            .arg(around)));
                }
            }
        }
    }

    void rowText() {
        ReportList list;
        list.AddItem("a\tb", {"x", "", "\\"});
        list.AddItem("a\tb");
        // Rows with nothing to escape, empty cells among them.
        list.AddItem("", {"b", ""});
        list.AddItem("0x00001000", {"", "ExitProcess"});
        QCOMPARE(RowAsText(list, 0), QStringLiteral("a\\tb\tx\t\t\\\\"));
        QCOMPARE(RowAsText(list, 1), QStringLiteral("a\\tb"));
        QCOMPARE(RowAsText(list, 2), QStringLiteral("\tb\t"));
        QCOMPARE(RowAsText(list, 3), QStringLiteral("0x00001000\t\tExitProcess"));
        // Rows as the fillers make them: values and names straight from the file.
        list.AddItem(Hex8(0x1000), {NameText("ExitProcess"), "0x0007"});
        list.AddItem(Hex8(0x1000), {NameText("back\\slash\tand tab"), "0x0007"});
        list.AddItem(NameText("\x7F"), {NameText("caf\xE9")});
        QCOMPARE(RowAsText(list, 4), QStringLiteral("0x00001000\tExitProcess\t0x0007"));
        QCOMPARE(RowAsText(list, 5), QStringLiteral("0x00001000\tback\\\\slash\\tand tab\t0x0007"));
        QCOMPARE(RowAsText(list, 6), QString::fromUtf16(u"\\x7F\tcaf\uFFFD")); // a lead byte cut by the end
    }

    // The writers form rows in a block and hand it on in pieces: rows that outgrow
    // the block (a cell of thousands of bytes, each escaped to four), short rows
    // around them, and a drain taking the output at every chance, give the bytes the
    // cell escaper gives, the same with and without the drain.
    void pageFormsBeyondTheBlock() {
        TabSheet page("caption", "page");
        ReportList& list = *page.CreateList();
        list.name = "list";
        list.AddColumn("one", -1, "a");
        list.AddColumn("two", -1, "b");
        const std::string controls(3000, '\x01');
        const std::vector<std::vector<std::string>> rows = {
            {"0x00001000", "short"},
            {controls, std::string(5000, 'p') + "\t"},
            {"", ""},
            {std::string(20000, 'q'), controls},
        };
        for (int copy = 0; copy < 40; ++copy)
            for (const std::vector<std::string>& row : rows)
                list.AddItem(row[0], {row[1]});
        std::string expected = "## caption\none\ttwo\n";
        for (int copy = 0; copy < 40; ++copy) {
            for (const std::vector<std::string>& row : rows) {
                AppendEscapedCell(expected, row[0]);
                expected += '\t';
                AppendEscapedCell(expected, row[1]);
                expected += '\n';
            }
        }
        std::string drained;
        int drains = 0;
        const TextDrain drain = [&](std::string& buffer) {
            QVERIFY(buffer.size() >= kDrainBytes);
            drained += buffer;
            buffer.clear();
            ++drains;
        };
        std::string text;
        AppendPageText(text, page);
        QCOMPARE(text.size(), expected.size());
        QVERIFY(text == expected);
        std::string rest;
        AppendPageText(rest, page, drain);
        QVERIFY(drains > 10);
        QVERIFY(drained + rest == expected);

        std::string json;
        AppendPageJson(json, page);
        drained.clear();
        rest.clear();
        AppendPageJson(rest, page, drain);
        QVERIFY(drained + rest == json);
        const QJsonArray jsonRows = QJsonDocument::fromJson(QByteArray::fromStdString(json))
                                        .object()
                                        .value("lists")[0]
                                        .toObject()
                                        .value("rows")
                                        .toArray();
        QCOMPARE(jsonRows.size(), qsizetype(4 * 40));
        QCOMPARE(jsonRows[3].toArray()[0].toString().toStdString(), rows[3][0]);
        QCOMPARE(jsonRows[1].toArray()[0].toString().toStdString(), controls);

        std::string lines;
        AppendPageRows(lines, "{\"path\":\"x\"", page);
        drained.clear();
        rest.clear();
        AppendPageRows(rest, "{\"path\":\"x\"", page, drain);
        QVERIFY(drained + rest == lines);
        QCOMPARE(QByteArray::fromStdString(lines).count('\n'), qsizetype(4 * 40));
    }

    // Every page of several images, line by line, against the lists built from the
    // same bytes: nothing lost, added or reordered, every escape undone.
    void textMatchesLists_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const auto add = [](const char* name, const std::vector<uint8_t>& bytes) {
            QTest::newRow(name) << QString::fromLatin1(name)
                                << QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        };
        add("awkward names", AwkwardNames().bytes);
        add("plain", Plain().bytes);
        ImageBuilder none;
        none.withTableSection = false;
        add("no tables", none.Build().bytes);
        QFile dll(QStringLiteral(VORLIN_TEST_DATA "/sample.dll"));
        QVERIFY(dll.open(QIODevice::ReadOnly));
        const QByteArray sample = dll.readAll();
        add("sample.dll", std::vector<uint8_t>(sample.begin(), sample.end()));
    }

    void textMatchesLists() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const std::vector<uint8_t> image(bytes.begin(), bytes.end());
        const std::string path = WriteFile(dir, name, image);
        const DumpResult result = Dump({path});
        QCOMPARE(result.status, kDumpOk);
        QCOMPARE(result.err, std::string());
        QVERIFY(result.Out().startsWith(QStringLiteral("# ") + QString::fromStdString(path) + u'\n'));
        const HeldImage held(image);
        CompareTextWithLists(result.Out(), *held.view());
    }

    // List 3 of the import page has four columns and rows of three cells; the
    // text form writes the three and no empty fourth, as the window copies them;
    // JSON writes four, the last one empty, so that cell i is column i.
    void shortRows() {
        QTemporaryDir dir;
        const std::string path = WriteFile(dir, "plain.dll", Plain().bytes);
        const QStringList lines = Dump({"--page", "5", path}).Out().split(u'\n');
        const qsizetype header =
            lines.indexOf(QString::fromUtf16(u"Name<函数名称>\tHint<函数序号>\t函数所处文件\t函数RVA"));
        QVERIFY(header > 0);
        QCOMPARE(lines[header + 1], QStringLiteral("ExitProcess\t0x0163\tKERNEL32.dll"));
        QCOMPARE(lines[header + 1].count(u'\t'), 2);
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(Dump({"--json", "--page", "5", path}).out)).object();
        const QJsonObject functions = json.value("pages")[0].toObject().value("lists")[3].toObject();
        QCOMPARE(functions.value("rows")[0].toVariant().toStringList(),
                 QStringList({"ExitProcess", "0x0163", "KERNEL32.dll", ""}));
    }

    // Refused files are named on standard error with their reasons; the files
    // around them are still dumped, in order, and the status says so. A refused JSON
    // record holds the window's message as "error" and the reason beside it.
    void refusedAmongGood_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }

    void refusedAmongGood() {
        QFETCH(bool, json);
        // A folder is refused by the tool itself, before the file is opened.
        const QString kFolderRefused = QStringLiteral("is a folder; give -r to dump the files below it");
        QTemporaryDir dir;
        const std::string first = WriteFile(dir, "first.dll", Plain().bytes);
        const std::string text = WriteFile(dir, "notes.txt", {'M', 'Z', 'h', 'i'});
        const std::string empty = WriteFile(dir, "empty.dll", {});
        const std::string missing = QFile::encodeName(dir.filePath("missing.dll")).toStdString();
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        const std::string last = WriteFile(dir, "last.dll", AwkwardNames().bytes);
        std::vector<std::string> args{first, text, empty, missing, folder, last};
        if (json)
            args.insert(args.begin(), "--json");

        struct Refusal {
            std::string path;
            QString error;
            QString reason;
        };
        const Refusal refusals[] = {
            {text, QString::fromUtf16(u"你拖入了非标准PE文件"), QStringLiteral("cut short inside the DOS header")},
            {empty, QString::fromUtf16(u"映射文件失败"), QStringLiteral("is empty")},
            {missing, QString::fromUtf16(u"映射文件失败"), QStringLiteral("No such file or directory")},
            {folder, kFolderRefused, kFolderRefused},
        };
        const DumpResult result = Dump(args);
        QCOMPARE(result.status, kDumpRefused);
        QString err;
        for (const Refusal& refusal : refusals)
            err += QStringLiteral("vorlin-dump: ") + QString::fromStdString(refusal.path) + QStringLiteral(": ") +
                   refusal.reason + u'\n';
        QCOMPARE(result.Err(), err);
        if (!json) {
            QStringList files;
            for (const QString& line : result.Out().split(u'\n'))
                if (line.startsWith(QStringLiteral("# ")))
                    files << line.mid(2);
            QCOMPARE(files, QStringList({QString::fromStdString(first), QString::fromStdString(last)}));
            return;
        }
        QStringList lines = result.Out().split(u'\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 6);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QJsonParseError problem{};
            const QJsonObject object = QJsonDocument::fromJson(lines[i].toUtf8(), &problem).object();
            QCOMPARE(problem.error, QJsonParseError::NoError);
            QCOMPARE(object.value("path").toString(), QString::fromStdString(args[size_t(i) + 1]));
            const bool refused = i >= 1 && i <= 4;
            QCOMPARE(object.value("error").toString(), refused ? refusals[i - 1].error : QString());
            QCOMPARE(object.value("reason").toString(), refused ? refusals[i - 1].reason : QString());
            QCOMPARE(object.contains("pages"), !refused);
            QVERIFY(!object.contains("path_bytes"));
        }
    }

    // A file whose dump runs out of memory is refused with the reason, and the next
    // file is dumped; when part of its record was printed already (a large record
    // is printed while it is formed), the refusal begins on a line of its own.
    void outOfMemory_data() {
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("afterOutput");
        QTest::newRow("text, before any output") << false << false;
        QTest::newRow("text, after part of the record") << false << true;
        QTest::newRow("json, before any output") << true << false;
        QTest::newRow("json, after part of the record") << true << true;
    }

    void outOfMemory() {
        QFETCH(bool, json);
        QFETCH(bool, afterOutput);
        // Page 5's rows are printed as they are formed; page 6's lists are filled after.
        ImageBuilder b;
        std::vector<ImportThunk> thunks;
        thunks.reserve(4000);
        for (int i = 0; i < 4000; ++i)
            thunks.push_back(ImportThunk::ByName("Imported" + std::to_string(i), uint16_t(i)));
        b.imports.push_back({"KERNEL32.dll", thunks});
        b.withExports = true;
        b.exports.functions = {0x1000};
        for (int i = 0; i < 20000; ++i)
            b.exports.names.push_back({"Exported" + std::to_string(100000 + i), 0});
        QTemporaryDir dir;
        const std::string large = WriteFile(dir, "large.dll", b.Build().bytes);
        const std::string small = WriteFile(dir, "small.dll", Plain().bytes);
        std::vector<std::string> args{"-j", "1", large, small};
        if (json)
            args.insert(args.begin(), "--json");

        std::ostringstream out;
        std::ostringstream err;
        RunOut meter;
        meter.onStep = &RunOut::FailOnce;
        meter.out = &out;
        meter.after = afterOutput ? 1 : 0;
        HeapMeter* before = SetHeapMeter(&meter);
        const int status = RunDump(args, out, err);
        SetHeapMeter(before);
        QVERIFY(meter.thrown);
        // A file that cannot be dumped in the memory it has, alone, is lost to the run.
        QCOMPARE(status, kDumpLost);
        QCOMPARE(QString::fromStdString(err.str()), QStringLiteral("vorlin-dump: ") + QString::fromStdString(large) +
                                                        QStringLiteral(": ") +
                                                        QString::fromLocal8Bit(std::strerror(ENOMEM)) + u'\n');
        const QString dumped = QString::fromStdString(out.str());
        const QString smallDump = QString::fromStdString(Dump({json ? "--json" : "-q", small}).out);
        QVERIFY(dumped.endsWith(smallDump));
        QString largePart = dumped.chopped(smallDump.size());
        if (!json) {
            // The text form has no record for a refusal: the part printed, whole rows.
            QCOMPARE(largePart.isEmpty(), !afterOutput);
            if (afterOutput) {
                QVERIFY(largePart.startsWith(QStringLiteral("# ") + QString::fromStdString(large) + u'\n'));
                QVERIFY(largePart.contains(QStringLiteral("\n## IMAGE_IMPORT_DESCRIPTOR\n")));
                QVERIFY(!largePart.contains(QStringLiteral("## IMAGE_EXPORT_DIRECTORY")));
                QVERIFY(largePart.endsWith(u'\n'));
            }
            return;
        }
        QStringList lines = largePart.split(u'\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), afterOutput ? 2 : 1);
        if (afterOutput) {
            const QString cut = lines.takeFirst();
            QVERIFY(cut.startsWith(QStringLiteral("{\"path\":")));
            QVERIFY(QJsonDocument::fromJson(cut.toUtf8()).isNull());
        }
        const QJsonObject refusal = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(refusal.value("path").toString(), QString::fromStdString(large));
        QCOMPARE(refusal.value("error").toString(), QString::fromUtf16(u"映射文件失败"));
        QCOMPARE(refusal.value("reason").toString(), QString::fromLocal8Bit(std::strerror(ENOMEM)));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("options, no file") << QStringList{"--json", "--page", "1"};
        QTest::newRow("--page without a number") << QStringList{"a.dll", "--page"};
        QTest::newRow("page 14") << QStringList{"--page", "14", "a.dll"};
        QTest::newRow("negative page") << QStringList{"--page", "-1", "a.dll"};
        QTest::newRow("page not a number") << QStringList{"--page", "6x", "a.dll"};
        QTest::newRow("unknown option") << QStringList{"--yaml", "a.dll"};
        QTest::newRow("only the end of options") << QStringList{"--"};
    }

    void usageErrors() {
        QFETCH(QStringList, args);
        std::vector<std::string> list;
        for (const QString& arg : args)
            list.push_back(arg.toStdString());
        const DumpResult result = Dump(list);
        QCOMPARE(result.status, kDumpUsage);
        QCOMPARE(result.out, std::string());
        QVERIFY(result.err.find(std::string(kDumpUsageLine) + "\n") != std::string::npos);
    }

    // After "--" a name that looks like an option is a file.
    void endOfOptions() {
        const DumpResult result = Dump({"--", "--json"});
        QCOMPARE(result.status, kDumpRefused);
        QCOMPARE(result.Err(), QStringLiteral("vorlin-dump: --json: No such file or directory\n"));
    }

    // The spellings GNU getopt_long reads mean what the long form written out in
    // full means: bundled short options, a short option's value joined to it or
    // next, a long option's after "=", unambiguous prefixes, options after files.
    void optionSpellings_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("spelledOut");
        QTest::newRow("bundled flags and a value last")
            << QStringList{"-rqvj4", "a.dll"}
            << QStringList{"--recursive", "--quiet", "--verbose", "--jobs", "4", "a.dll"};
        QTest::newRow("bundle with the value next") << QStringList{"-0j", "3", "--files-from", "L"}
                                                    << QStringList{"--null", "--jobs", "3", "--files-from", "L"};
        QTest::newRow("short value joined") << QStringList{"-j12", "a.dll"} << QStringList{"--jobs", "12", "a.dll"};
        QTest::newRow("long values after =") << QStringList{"--jobs=2", "--page=3", "--files-from=L"}
                                             << QStringList{"--jobs", "2", "--page", "3", "--files-from", "L"};
        QTest::newRow("prefixes") << QStringList{"--jso", "--pa", "5", "--rec", "--verb", "--files=L", "--nu"}
                                  << QStringList{"--json",    "--page",       "5", "--recursive",
                                                 "--verbose", "--files-from", "L", "--null"};
        QTest::newRow("prefixes of --rows and --skip-non-pe, a page by name")
            << QStringList{"--ro", "--sk", "--pa=imports", "a.dll"}
            << QStringList{"--rows", "--skip-non-pe", "--page", "5", "a.dll"};
        QTest::newRow("prefix of help and version")
            << QStringList{"--he", "--vers"} << QStringList{"--help", "--version"};
        QTest::newRow("options after files, files kept in order")
            << QStringList{"b.dll", "-q", "a.dll", "--json"} << QStringList{"--quiet", "--json", "b.dll", "a.dll"};
        QTest::newRow("- is a file, -- ends the options")
            << QStringList{"-", "--", "-r", "--json"} << QStringList{"--", "-", "-r", "--json"};
        QTest::newRow("a value that looks like an option")
            << QStringList{"--files-from", "-q", "a.dll"} << QStringList{"--files-from=-q", "a.dll"};
    }

    void optionSpellings() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, spelledOut);
        auto parsed = [](const QStringList& given) {
            std::vector<std::string> list;
            for (const QString& arg : given)
                list.push_back(arg.toStdString());
            DumpOptions options;
            std::string problem;
            const bool valid = ParseDumpArguments(list, options, problem);
            QString pages;
            for (const bool page : options.form.pages)
                pages += page ? u'1' : u'0';
            QStringList paths;
            for (const std::string& path : options.paths)
                paths << QString::fromStdString(path);
            return QStringLiteral("valid %1 %2, action %3, json %4, pages %5, verbose %6, paths [%7], list %8 '%9', "
                                  "null %10, recursive %11, jobs %12, quiet %13, rows %14, skip non-PE %15")
                .arg(valid)
                .arg(QString::fromStdString(problem))
                .arg(int(options.action))
                .arg(options.form.json)
                .arg(pages)
                .arg(options.form.verbose)
                .arg(paths.join(u','))
                .arg(options.hasList)
                .arg(QString::fromStdString(options.list))
                .arg(options.nullSeparated)
                .arg(options.recursive)
                .arg(options.jobs)
                .arg(options.quiet)
                .arg(options.form.rows)
                .arg(options.skipNonPe);
        };
        const QString expected = parsed(spelledOut);
        QVERIFY2(expected.startsWith(QStringLiteral("valid 1 ,")), qPrintable(expected));
        QCOMPARE(parsed(args), expected);
        // The parser starts afresh on every call: the same arguments, the same result.
        QCOMPARE(parsed(args), expected);
    }

    // --page picks pages; whatever the order given, they come in page order, each once.
    void pageSelection_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("default: all seven")
            << QStringList{} << QStringList{"IMAGE_DOS_HEADER",      "IMAGE_FILE_HEADER",    "IMAGE_OPTIONAL_HEADER",
                                            "IMAGE_SECTION_HEADER",  "IMAGE_DATA_DIRECTORY", "IMAGE_IMPORT_DESCRIPTOR",
                                            "IMAGE_EXPORT_DIRECTORY"};
        QTest::newRow("one") << QStringList{"3"} << QStringList{"IMAGE_SECTION_HEADER"};
        QTest::newRow("given backwards, one twice")
            << QStringList{"6", "0", "6"} << QStringList{"IMAGE_DOS_HEADER", "IMAGE_EXPORT_DIRECTORY"};
        QTest::newRow("by name, one also by number")
            << QStringList{"exports", "sections", "6", "dos"}
            << QStringList{"IMAGE_DOS_HEADER", "IMAGE_SECTION_HEADER", "IMAGE_EXPORT_DIRECTORY"};
    }

    void pageSelection() {
        QFETCH(QStringList, pages);
        QFETCH(QStringList, captions);
        QTemporaryDir dir;
        const std::string path = WriteFile(dir, "plain.dll", Plain().bytes);
        for (const bool json : {false, true}) {
            std::vector<std::string> args;
            if (json)
                args.push_back("--json");
            for (const QString& page : pages) {
                args.push_back("--page");
                args.push_back(page.toStdString());
            }
            args.push_back(path);
            const DumpResult result = Dump(args);
            QCOMPARE(result.status, kDumpOk);
            QStringList shown;
            if (json) {
                for (const QJsonValue page :
                     QJsonDocument::fromJson(result.out.c_str()).object().value("pages").toArray())
                    shown << page.toObject().value("caption").toString();
            } else {
                for (const QString& section : PageSections(result.Out()))
                    shown << section.section(u'\n', 0, 0).mid(3);
            }
            QCOMPARE(shown, captions);
        }
    }

    // Every page, list and column has a name a script can use as it is: an ASCII
    // identifier, the page's also what --page takes, unique among its neighbours.
    void namesAndKeys() {
        QTemporaryDir dir;
        const std::string path = WriteFile(dir, "awkward.dll", AwkwardNames().bytes);
        const QJsonObject record =
            QJsonDocument::fromJson(QByteArray::fromStdString(Dump({"--json", path}).out)).object();
        const QJsonArray pages = record.value("pages").toArray();
        QCOMPARE(pages.size(), qsizetype(kPageTable.size()));
        QStringList pageNames;
        for (qsizetype kind = 0; kind < pages.size(); ++kind) {
            const QJsonObject page = pages[kind].toObject();
            const std::string name = page.value("name").toString().toStdString();
            QVERIFY2(IsIdentifier(name), name.c_str());
            pageNames << QString::fromStdString(name);
            // The page by its name is the page by its number.
            QCOMPARE(Dump({"--page", name, path}).out, Dump({"--page", std::to_string(kind), path}).out);
            QStringList listNames;
            for (const QJsonValue list : page.value("lists").toArray()) {
                const std::string listName = list.toObject().value("name").toString().toStdString();
                const QString where = QString::fromStdString(name) + u'.' + QString::fromStdString(listName);
                QVERIFY2(IsIdentifier(listName), qPrintable(where));
                listNames << QString::fromStdString(listName);
                QStringList keys;
                for (const QJsonValue column : list.toObject().value("columns").toArray()) {
                    const std::string key = column.toObject().value("key").toString().toStdString();
                    QVERIFY2(IsIdentifier(key), qPrintable(where + QStringLiteral(": ") + QString::fromStdString(key)));
                    keys << QString::fromStdString(key);
                }
                QVERIFY(!keys.isEmpty());
                QCOMPARE(keys.removeDuplicates(), 0);
            }
            QVERIFY(!listNames.isEmpty());
            QCOMPARE(listNames.removeDuplicates(), 0);
        }
        QCOMPARE(pageNames.removeDuplicates(), 0);
    }

    // The row form read back line by line: one object per row of each list, in
    // page, list and row order, each with the file's members and its cells under
    // the columns' keys; a refused file gives one line with its error and reason.
    void rowsMatchLists() {
        // Removed byte by byte: QTemporaryDir cannot remove a name that is not UTF-8.
        TempDir dir;
        const BuiltImage awkward = AwkwardNames();
        const std::string first = dir.Write("awkward.dll", awkward.bytes);
        const std::string refused = dir.Write("notes.txt", {'h', 'i'});
        // A name that is not UTF-8: each line carries its bytes.
        const std::string odd = dir.Write("odd\xFF.dll", Plain().bytes);
        QVERIFY(!first.empty() && !refused.empty() && !odd.empty());
        const DumpResult result = Dump({"--rows", first, refused, odd});
        QCOMPARE(result.status, kDumpRefused);
        QList<QByteArray> lines = QByteArray::fromStdString(result.out).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        qsizetype at = 0;
        const auto next = [&]() {
            QJsonParseError problem{};
            const QJsonObject object =
                at < lines.size() ? QJsonDocument::fromJson(lines[at], &problem).object() : QJsonObject();
            ++at;
            return problem.error == QJsonParseError::NoError ? object : QJsonObject();
        };
        const HeldImage images[] = {HeldImage(awkward), HeldImage(Plain())};
        const std::string paths[] = {first, odd};
        for (int f = 0; f < 2; ++f) {
            const std::string& path = paths[f];
            for (size_t kind = 0; kind < kPageTable.size(); ++kind) {
                const auto sheet = BuildFilledPage(*images[f].view(), int(kind));
                for (int position = 0; position < sheet->ControlCount(); ++position) {
                    const ReportList* list = sheet->Control(position);
                    for (size_t row = 0; row < list->Count(); ++row) {
                        const QJsonObject object = next();
                        QCOMPARE(object.value("path").toString(),
                                 QString::fromUtf8(path.data(), qsizetype(path.size())));
                        QCOMPARE(QByteArray::fromBase64(object.value("path_bytes").toString().toLatin1()).toStdString(),
                                 f == 1 ? path : std::string());
                        QCOMPARE(object.value("page").toString(), QString::fromLatin1(kPageTable[kind].name));
                        QCOMPARE(object.value("list").toString(), QString::fromStdString(list->name));
                        QCOMPARE(object.value("row").toInt(-1), int(row));
                        const QJsonObject cells = object.value("cells").toObject();
                        // A caption-named list's rows also have their ASCII names.
                        const bool named = !list->rowNames.empty();
                        QCOMPARE(cells.size(), qsizetype(list->Columns().size()) + (named ? 1 : 0));
                        if (named)
                            QCOMPARE(cells.value("name").toString(),
                                     QString::fromLatin1(list->rowNames[list->IdOf(row)]));
                        const QStringList texts = ColumnCells(list, row);
                        for (size_t column = 0; column < list->Columns().size(); ++column)
                            QCOMPARE(cells.value(QString::fromStdString(list->Columns()[column].key)).toString(),
                                     texts[qsizetype(column)]);
                        QCOMPARE(object.value("read_as").toString(), QStringLiteral("PE32"));
                        QCOMPARE(object.size(), f == 1 ? 7 : 6);
                    }
                }
            }
            if (f == 0) {
                const QJsonObject refusal = next();
                QCOMPARE(refusal.value("path").toString(), QString::fromStdString(refused));
                QCOMPARE(refusal.value("error").toString(), QString::fromUtf16(u"你拖入了非标准PE文件"));
                QCOMPARE(refusal.value("reason").toString(), QStringLiteral("no MZ signature"));
                QCOMPARE(refusal.size(), 3);
            }
        }
        QCOMPARE(at, lines.size());
    }

    // Which layout each Magic is read in, by default and with --layout pe32, what
    // the record says of it and what standard error warns.
    void layoutByMagic_data() {
        QTest::addColumn<int>("magic");
        QTest::addColumn<bool>("asWindow"); // --layout pe32
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("readAs");
        QTest::addColumn<QString>("warning"); // after "vorlin-dump: PATH: "; empty for none
        const QString pe32 = QStringLiteral("IMAGE_OPTIONAL_HEADER");
        const QString pe32Plus = QStringLiteral("IMAGE_OPTIONAL_HEADER64");
        const QString asViewer = QStringLiteral(
            "warning: Magic is 0x20B (PE32+); it is read in the PE32 layout, as the viewer reads every image\n");
        QTest::newRow("PE32") << 0x010B << false << pe32 << "PE32" << QString();
        QTest::newRow("PE32+") << 0x020B << false << pe32Plus << "PE32+" << QString();
        QTest::newRow("ROM image") << 0x0107 << false << pe32 << "PE32"
                                   << QStringLiteral("warning: Magic is 0x107, neither PE32 (0x10B) nor PE32+ "
                                                     "(0x20B); it is read in the PE32 layout\n");
        QTest::newRow("Magic 0") << 0x0000 << false << pe32 << "PE32"
                                 << QStringLiteral("warning: Magic is 0x0, neither PE32 (0x10B) nor PE32+ "
                                                   "(0x20B); it is read in the PE32 layout\n");
        QTest::newRow("PE32, --layout pe32") << 0x010B << true << pe32 << "PE32" << QString();
        QTest::newRow("PE32+, --layout pe32") << 0x020B << true << pe32 << "PE32" << asViewer;
        QTest::newRow("ROM image, --layout pe32") << 0x0107 << true << pe32 << "PE32" << QString();
    }

    void layoutByMagic() {
        QFETCH(int, magic);
        QFETCH(bool, asWindow);
        QFETCH(QString, caption);
        QFETCH(QString, readAs);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const std::string path = WriteFile(dir, "image.dll", Plain(uint16_t(magic)).bytes);
        std::vector<std::string> args = {"--page", "2", path};
        if (asWindow)
            args.insert(args.begin(), {"--layout", "pe32"});
        const DumpResult result = Dump(args);
        QCOMPARE(result.status, kDumpOk);
        QCOMPARE(result.Err(),
                 warning.isEmpty() ? QString() : QString::fromStdString("vorlin-dump: " + path + ": ") + warning);
        const QStringList pages = PageSections(result.Out());
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].section(u'\n', 0, 0), QStringLiteral("## ") + caption);
        QVERIFY(pages[0].contains(QStringLiteral("Magic<") + QString::fromUtf16(u"标志字>\t0x0000") +
                                  QString::number(magic, 16).toUpper().rightJustified(4, u'0') + u'\n'));

        args.insert(args.begin(), "--json");
        const DumpResult json = Dump(args);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
        QCOMPARE(object.value("read_as").toString(), readAs);
        QCOMPARE(object.value("pages").toArray()[0].toObject().value("caption").toString(), caption);
        QCOMPARE(json.err, result.err);
    }

    void layoutArgument() {
        QTemporaryDir dir;
        const std::string path = WriteFile(dir, "image.dll", Plain(0x020B).bytes);
        // The default has a name of its own, and --layout=VALUE is the same as two words.
        QCOMPARE(Dump({"--layout", "magic", path}).out, Dump({path}).out);
        QCOMPARE(Dump({"--layout=pe32", path}).out, Dump({"--layout", "pe32", path}).out);
        QVERIFY(Dump({"--layout", "magic", path}).out != Dump({"--layout", "pe32", path}).out);
        for (const char* bad : {"pe32+", "PE32", ""}) {
            const DumpResult result = Dump({"--layout", bad, path});
            QCOMPARE(result.status, kDumpUsage);
            QVERIFY2(result.err.find("vorlin-dump: --layout needs magic or pe32\n") == 0, result.err.c_str());
            QVERIFY(result.out.empty());
        }
        QCOMPARE(Dump({path, "--layout"}).status, kDumpUsage);
    }

    // The JSON form read by an independent parser: Python's, which refuses anything
    // that is not UTF-8 or not JSON. What it reads must be what the lists hold.
    void jsonReadByPython() {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        const BuiltImage awkward = AwkwardNames();
        const std::string first = WriteFile(dir, QString::fromUtf16(u"名字\ttab.dll"), awkward.bytes);
        const std::string second = WriteFile(dir, "plain.dll", Plain().bytes);
        const DumpResult result = Dump({"--json", first, second});
        QCOMPARE(result.status, kDumpOk);
        const QString jsonPath = dir.filePath("dump.json");
        QFile file(jsonPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(result.out.data(), qint64(result.out.size()));
        file.close();

        // Strict UTF-8, one object per line; written back with every non-ASCII
        // character escaped, so that nothing of our writer is in the way back.
        const char* script = "import json, sys\n"
                             "with open(sys.argv[1], encoding='utf-8', errors='strict', newline='\\n') as f:\n"
                             "    lines = f.read().split('\\n')\n"
                             "assert lines[-1] == '', 'the last line has no end'\n"
                             "print(json.dumps([json.loads(line) for line in lines[:-1]], ensure_ascii=True))\n";
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), jsonPath});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QByteArray back = process.readAllStandardOutput();
        QVERIFY(!back.contains('\xE5')); // all ASCII: the comparison below reads Python's escapes

        const QJsonArray files = QJsonDocument::fromJson(back).array();
        QCOMPARE(files.size(), 2);
        const HeldImage images[] = {HeldImage(awkward), HeldImage(Plain())};
        const std::string paths[] = {first, second};
        for (qsizetype f = 0; f < files.size(); ++f) {
            const QJsonObject object = files[f].toObject();
            QCOMPARE(object.value("path").toString(), QFile::decodeName(QByteArray::fromStdString(paths[f])));
            const QJsonArray pages = object.value("pages").toArray();
            QCOMPARE(pages.size(), qsizetype(kPageTable.size()));
            for (qsizetype kind = 0; kind < pages.size(); ++kind) {
                const auto sheet = BuildFilledPage(*images[f].view(), int(kind));
                const QJsonObject page = pages[kind].toObject();
                QCOMPARE(page.value("name").toString(), QString::fromLatin1(kPageTable[size_t(kind)].name));
                QCOMPARE(page.value("caption").toString(), sheet->Caption());
                const QJsonArray lists = page.value("lists").toArray();
                QCOMPARE(lists.size(), qsizetype(sheet->ControlCount()));
                for (int position = 0; position < sheet->ControlCount(); ++position) {
                    const ReportList* list = sheet->Control(position);
                    const QJsonObject shown = lists[position].toObject();
                    QCOMPARE(shown.value("name").toString(), QString::fromStdString(list->name));
                    const QJsonArray columns = shown.value("columns").toArray();
                    // A caption-named list ends with its rows' ASCII names.
                    const bool named = !list->rowNames.empty();
                    QCOMPARE(columns.size(), qsizetype(list->Columns().size()) + (named ? 1 : 0));
                    if (named)
                        QCOMPARE(columns.last().toObject().value("key").toString(), QStringLiteral("name"));
                    for (qsizetype c = 0; c < qsizetype(list->Columns().size()); ++c) {
                        const ReportColumn& column = list->Columns()[size_t(c)];
                        QCOMPARE(columns[c].toObject().value("key").toString(), QString::fromStdString(column.key));
                        QCOMPARE(columns[c].toObject().value("caption").toString(), FromUtf8(column.caption));
                    }
                    const QJsonArray rows = shown.value("rows").toArray();
                    QCOMPARE(rows.size(), qsizetype(list->Count()));
                    for (qsizetype r = 0; r < rows.size(); ++r) {
                        QStringList cells = ColumnCells(list, size_t(r));
                        if (named)
                            cells << QString::fromLatin1(list->rowNames[list->IdOf(size_t(r))]);
                        QCOMPARE(rows[r].toVariant().toStringList(), cells);
                    }
                }
            }
        }
        // The names that went through the code page arrived as the window shows them.
        QVERIFY(back.contains("\\u5bfc\\u5165.dll")); // 导入.dll
        // 0xFF is no GBK byte; 0x80 alone is the euro sign in code page 936.
        QVERIFY(back.contains("bad\\ufffd\\u20ac.dll"));
        QVERIFY(back.contains("back\\\\slash\\u0001\\u007f"));
    }
};

QTEST_GUILESS_MAIN(DumpTests)
#include "DumpTests.moc"
