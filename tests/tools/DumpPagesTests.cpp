// The dump's own pages at their edges, through the tool as a script runs it: a Rich
// header whose checksum is wrong or that has no DanS, NB10 and RSDS records, a
// CodeView record shorter than its path or past the file's end, a section whose
// raw data runs past the file, an overlay and none; the ASCII names of the
// caption-named rows in the JSON forms, and the pages asked for by --page.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "DumpPageImages.h"
#include "DumpSupport.h"
#include "PeStructures.h"

namespace {

QJsonObject ListIn(const QJsonObject& record, const QString& page, const QString& list) {
    for (const QJsonValue p : record.value("pages").toArray()) {
        if (p.toObject().value("name").toString() != page)
            continue;
        for (const QJsonValue l : p.toObject().value("lists").toArray()) {
            if (l.toObject().value("name").toString() == list)
                return l.toObject();
        }
    }
    return {};
}

QStringList Keys(const QJsonObject& list) {
    QStringList keys;
    for (const QJsonValue column : list.value("columns").toArray())
        keys << column.toObject().value("key").toString();
    return keys;
}

// The row's cells by key.
QHash<QString, QString> Row(const QJsonObject& list, int row) {
    QHash<QString, QString> cells;
    const QStringList keys = Keys(list);
    const QJsonArray values = list.value("rows").toArray()[row].toArray();
    for (int c = 0; c < keys.size(); ++c)
        cells.insert(keys[c], values[c].toString());
    return cells;
}

// The fields list's values by row name.
QHash<QString, QString> Fields(const QJsonObject& list) {
    QHash<QString, QString> fields;
    for (int row = 0; row < list.value("rows").toArray().size(); ++row) {
        const QHash<QString, QString> cells = Row(list, row);
        fields.insert(cells.value("name"), cells.value("value"));
    }
    return fields;
}

struct Run {
    DumpResult result;
    QJsonObject record;
};

Run DumpJson(const std::string& path, const std::vector<std::string>& pages) {
    std::vector<std::string> args = {"--json"};
    for (const std::string& page : pages)
        args.insert(args.end(), {"--page", page});
    args.push_back(path);
    Run run{Dump(args), {}};
    run.record = QJsonDocument::fromJson(QByteArray::fromStdString(run.result.out)).object();
    return run;
}

} // namespace

class DumpPagesTests : public QObject {
    Q_OBJECT

private slots:
    // Every caption-named list gains its rows' ASCII names as a last column in the
    // JSON forms, in the PE/COFF spelling where the caption's differs; no other list
    // does, and the text form has none.
    void captionNamedRowsHaveNames() {
        for (const bool pe32Plus : {false, true}) {
            const std::string path = WriteFile(dir_, pe32Plus ? "names64.dll" : "names.dll",
                                               (pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder()).Build().bytes);
            const Run run = DumpJson(path, {});
            QCOMPARE(run.result.status, kDumpOk);
            for (const char* page : {"dos", "file", "optional", "directories"}) {
                const QJsonObject list = ListIn(run.record, page,
                                                page == QLatin1String("directories") ? QStringLiteral("directories")
                                                                                     : QStringLiteral("fields"));
                QCOMPARE(Keys(list).last(), QStringLiteral("name"));
                for (const QJsonValue row : list.value("rows").toArray())
                    QCOMPARE(row.toArray().size(), Keys(list).size());
            }
            const auto nameOf = [&](const char* page, const char* list, int row) {
                return Row(ListIn(run.record, page, list), row).value("name");
            };
            QCOMPARE(nameOf("dos", "fields", 18), QStringLiteral("e_lfanew"));
            QCOMPARE(Row(ListIn(run.record, "dos", "fields"), 18).value("field"), QStringLiteral("_lfanew"));
            QCOMPARE(nameOf("file", "fields", 0), QStringLiteral("Machine"));
            // PE32+ has no BaseOfData: the names follow the rows, not the PE32 list.
            QCOMPARE(nameOf("optional", "fields", 8),
                     pe32Plus ? QStringLiteral("ImageBase") : QStringLiteral("BaseOfData"));
            QCOMPARE(nameOf("optional", "fields", pe32Plus ? 21 : 22), QStringLiteral("Subsystem"));
            QCOMPARE(nameOf("directories", "directories", 0), QStringLiteral("IMAGE_DIRECTORY_ENTRY_EXPORT"));
            QCOMPARE(nameOf("directories", "directories", 7), QStringLiteral("IMAGE_DIRECTORY_ENTRY_ARCHITECTURE"));
            QCOMPARE(nameOf("directories", "directories", 15), QStringLiteral("IMAGE_DIRECTORY_ENTRY_RESERVED"));
            QVERIFY(!Keys(ListIn(run.record, "sections", "sections")).contains(QStringLiteral("name")));

            const DumpResult rows = Dump({"--rows", "--page", "optional", path});
            const QJsonObject first =
                QJsonDocument::fromJson(QByteArray::fromStdString(rows.out.substr(0, rows.out.find('\n')))).object();
            QCOMPARE(first.value("cells").toObject().value("name").toString(), QStringLiteral("Magic"));
            const DumpResult text = Dump({"--page", "dos", path});
            QVERIFY(text.out.find("e_lfanew") == std::string::npos);
            QVERIFY(text.Out().contains(QStringLiteral("\n字段\t取值\n")));
        }
    }

    // By default the seven pages; by name or number the dump's own; all prints every
    // page in page order.
    void pagesAskedFor() {
        const std::string path = WriteFile(dir_, "pages.dll", ImageBuilder().Build().bytes);
        const auto names = [](const Run& run) {
            QStringList names;
            for (const QJsonValue page : run.record.value("pages").toArray())
                names << page.toObject().value("name").toString();
            return names;
        };
        QCOMPARE(names(DumpJson(path, {})).size(), 7);
        QCOMPARE(names(DumpJson(path, {"debug", "7"})), (QStringList{"digest", "debug"}));
        const QStringList all = names(DumpJson(path, {"all"}));
        QCOMPARE(all.mid(0, 10), (QStringList{"dos", "file", "optional", "sections", "directories", "imports",
                                              "exports", "digest", "rich", "debug"}));
        const DumpResult unknown = Dump({"--page", "999", path});
        QCOMPARE(unknown.status, kDumpUsage);
    }

    void richHeader() {
        ImageBuilder b;
        b.rich = {{0x0104, 30795, 12}, {0x0001, 0, 93}};
        const BuiltImage good = b.Build();
        const Run run = DumpJson(WriteFile(dir_, "rich.dll", good.bytes), {"rich", "digest"});
        QHash<QString, QString> header = Fields(ListIn(run.record, "rich", "header"));
        QCOMPARE(header.value("dans_offset"), QStringLiteral("0x00000080"));
        QCOMPARE(header.value("rich_offset"), QStringLiteral("0x000000A0"));
        QCOMPARE(header.value("checksum_valid"), QStringLiteral("true"));
        QCOMPARE(header.value("key"), header.value("checksum"));
        const QJsonObject entries = ListIn(run.record, "rich", "entries");
        QCOMPARE(entries.value("rows").toArray().size(), 2);
        QCOMPARE(Row(entries, 0),
                 (QHash<QString, QString>{
                     {"product_id", "260"}, {"build", "30795"}, {"count", "12"}, {"product", "Utc1900_C"}}));
        QCOMPARE(Row(entries, 1).value("product"), QStringLiteral("Import0"));
        QCOMPARE(Fields(ListIn(run.record, "digest", "file")).value("rich_hash").size(), 32);

        // A count changed: the entries read as they are, the checksum no longer holds.
        BuiltImage badSum = good;
        badSum.Poke<uint32_t>(0x80 + 16 + 4, badSum.Peek<uint32_t>(0x80 + 16 + 4) ^ 1);
        const Run bad = DumpJson(WriteFile(dir_, "badsum.dll", badSum.bytes), {"rich"});
        QCOMPARE(bad.result.status, kDumpOk);
        header = Fields(ListIn(bad.record, "rich", "header"));
        QCOMPARE(header.value("checksum_valid"), QStringLiteral("false"));
        QCOMPARE(Row(ListIn(bad.record, "rich", "entries"), 0).value("count"), QStringLiteral("13"));

        // No DanS: "Rich" and its key are shown, no entries, a warning, and no hash.
        BuiltImage noDans = good;
        noDans.Poke<uint32_t>(0x80, 0);
        const std::string path = WriteFile(dir_, "nodans.dll", noDans.bytes);
        const Run none = DumpJson(path, {"rich", "digest"});
        QCOMPARE(none.result.status, kDumpOk);
        QCOMPARE(none.result.Err(), QStringLiteral("vorlin-dump: %1: warning: the Rich header at 0x000000A0 has no "
                                                   "DanS before it\n")
                                        .arg(QString::fromStdString(path)));
        header = Fields(ListIn(none.record, "rich", "header"));
        QCOMPARE(header.value("rich_offset"), QStringLiteral("0x000000A0"));
        QCOMPARE(header.value("dans_offset"), QString());
        QCOMPARE(header.value("checksum_valid"), QString());
        QCOMPARE(ListIn(none.record, "rich", "entries").value("rows").toArray().size(), 0);
        QCOMPARE(Fields(ListIn(none.record, "digest", "file")).value("rich_hash"), QString());

        // No Rich header at all: every value empty, nothing said.
        const Run absent = DumpJson(WriteFile(dir_, "norich.dll", ImageBuilder().Build().bytes), {"rich"});
        QCOMPARE(absent.result.err, std::string());
        QCOMPARE(Fields(ListIn(absent.record, "rich", "header")).value("key"), QString());
    }

    void codeViewRecords() {
        struct Case {
            const char* name;
            std::string record;
            uint32_t sizeOfData; // 0: the record's
            QHash<QString, QString> cells;
            const char* warning; // after "warning: the CodeView record at 0x..."
        };
        const Case cases[] = {
            {"RSDS",
             Rsds("C:\\b\\x.pdb"),
             0,
             {{"CvSignature", "RSDS"},
              {"Guid", "{12345678-9ABC-DEF0-0102-030405060708}"},
              {"Signature", ""},
              {"Age", "42"},
              {"PdbFileName", "C:\\b\\x.pdb"},
              {"PdbFileName_bytes", ""}},
             nullptr},
            {"NB10",
             Nb10("D:\\old.pdb"),
             0,
             {{"CvSignature", "NB10"},
              {"Guid", ""},
              {"Signature", "0x11223344"},
              {"Age", "3"},
              {"PdbFileName", "D:\\old.pdb"}},
             nullptr},
            {"a path that is not UTF-8", Rsds("C:\\\xB0\xA1.pdb"), 0, {{"PdbFileName_bytes", "QzpcsKEucGRi"}}, nullptr},
            // SizeOfData ends the record inside its path: the path as far as it goes.
            {"shorter than its path",
             Rsds("C:\\long\\path.pdb"),
             24 + 7,
             {{"PdbFileName", "C:\\long"}},
             "ends before its path does"},
            {"shorter than its header", Rsds("C:\\x.pdb"), 20, {}, "is shorter than its header"},
        };
        for (const Case& c : cases) {
            qInfo("case: %s", c.name);
            const std::string path = WriteFile(dir_, "cv.dll", DebugImage(false, c.record, c.sizeOfData));
            const Run run = DumpJson(path, {"debug"});
            QCOMPARE(run.result.status, kDumpOk);
            const QJsonObject entries = ListIn(run.record, "debug", "entries");
            QCOMPARE(entries.value("rows").toArray().size(), 2);
            QCOMPARE(Row(entries, 0).value("type_name"), QStringLiteral("POGO"));
            QCOMPARE(Row(entries, 1).value("type_name"), QStringLiteral("CODEVIEW"));
            const QJsonObject codeview = ListIn(run.record, "debug", "codeview");
            if (c.cells.isEmpty()) {
                QCOMPARE(codeview.value("rows").toArray().size(), 0);
            } else {
                QCOMPARE(codeview.value("rows").toArray().size(), 1);
                const QHash<QString, QString> row = Row(codeview, 0);
                QCOMPARE(row.value("entry"), QStringLiteral("1"));
                for (auto it = c.cells.begin(); it != c.cells.end(); ++it)
                    QCOMPARE(it.key() + u'=' + row.value(it.key()), it.key() + u'=' + it.value());
            }
            if (c.warning == nullptr)
                QCOMPARE(run.result.err, std::string());
            else
                QVERIFY2(run.result.Err().endsWith(QLatin1String(c.warning) + u'\n'), qPrintable(run.result.Err()));
        }

        // A record that runs past the file's end: what the file holds, and a warning.
        std::vector<uint8_t> cut = DebugImage(true, Rsds("C:\\b\\cut.pdb"));
        // The third section's raw data: the directory's two entries, then the record.
        uint32_t raw = 0;
        std::memcpy(&raw, cut.data() + ImageBuilder::Pe32Plus().Build().sectionTableOffset + 80 + 20, 4);
        cut.resize(raw + 56 + 24 + 7);
        const Run run = DumpJson(WriteFile(dir_, "cut.dll", cut), {"debug"});
        QCOMPARE(run.result.status, kDumpOk);
        QVERIFY2(run.result.Err().contains(QStringLiteral("runs past the end of the file")),
                 qPrintable(run.result.Err()));
        QCOMPARE(Row(ListIn(run.record, "debug", "codeview"), 0).value("PdbFileName"), QStringLiteral("C:\\b\\cu"));
    }

    void overlayAndRawData() {
        ImageBuilder b;
        const BuiltImage plain = b.Build();
        const auto file = [&](const char* name, const std::vector<uint8_t>& bytes) {
            return Fields(ListIn(DumpJson(WriteFile(dir_, name, bytes), {"digest"}).record, "digest", "file"));
        };
        QHash<QString, QString> fields = file("plain.dll", plain.bytes);
        QCOMPARE(fields.value("overlay_offset"), QString());
        QCOMPARE(fields.value("overlay_size"), QString());
        QCOMPARE(fields.value("imphash"), QString());
        QCOMPARE(fields.value("size"), QString::number(plain.bytes.size()));
        std::vector<uint8_t> withOverlay = plain.bytes;
        withOverlay.insert(withOverlay.end(), 3, 0xEE);
        fields = file("overlay.dll", withOverlay);
        QCOMPARE(fields.value("overlay_offset"), QString::asprintf("0x%08zX", plain.bytes.size()));
        QCOMPARE(fields.value("overlay_size"), QStringLiteral("3"));
        QCOMPARE(fields.value("entropy").size(), qsizetype(8)); // d.dddddd

        // The last section's raw data said to run 0x10000 bytes past the file: its
        // size is what the file holds, with a warning.
        BuiltImage past = plain;
        const uint32_t header = past.sectionTableOffset + 40;
        const uint32_t raw = past.Peek<uint32_t>(header + 20);
        past.Poke<uint32_t>(header + 16, 0x10000);
        const std::string path = WriteFile(dir_, "past.dll", past.bytes);
        const Run run = DumpJson(path, {"digest"});
        QCOMPARE(run.result.status, kDumpOk);
        QCOMPARE(run.result.Err(),
                 QStringLiteral("vorlin-dump: %1: warning: the raw data of section 2 runs past the end of the file\n")
                     .arg(QString::fromStdString(path)));
        const QHash<QString, QString> section = Row(ListIn(run.record, "digest", "sections"), 1);
        QCOMPARE(section.value("size"), QString::number(past.bytes.size() - raw));
        QCOMPARE(section.value("md5").size(), 32);
    }

private: // NOLINT(readability-redundant-access-specifiers): the members, after the private slots
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(DumpPagesTests)
#include "DumpPagesTests.moc"
