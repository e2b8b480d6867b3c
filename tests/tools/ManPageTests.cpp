// The manual page of vorlin-dump against the tool: the pages, lists and column
// keys it names are those the JSON form writes, in their order, and the record keys
// it lists are those the records hold. Its recipes are run with every other
// document's by tests/docs/DocsTests.cpp.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <string>
#include <vector>

#include "DumpPageImages.h"
#include "DumpSupport.h"

namespace {

const QString kManPage = QStringLiteral(VORLIN_MAN_PAGE);

// The page's source with the escapes it uses undone: the text a reader copies.
QStringList ManLines() {
    QFile file(kManPage);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\(aq"), QStringLiteral("'"));
    text.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    return text.split(u'\n');
}

// The lines of the subsection that begins with the line heading, up to the next
// section or subsection.
QStringList Subsection(const QStringList& lines, const QString& heading) {
    const qsizetype start = lines.indexOf(heading);
    if (start < 0)
        return {};
    QStringList part;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral(".SS ")) || lines[i].startsWith(QStringLiteral(".SH ")))
            break;
        part << lines[i];
    }
    return part;
}

// The examples of a part, each the lines between .EX and .EE.
QStringList Examples(const QStringList& part) {
    QStringList examples;
    bool inside = false;
    for (const QString& line : part) {
        if (line == QStringLiteral(".EX")) {
            examples << QString();
            inside = true;
        } else if (line == QStringLiteral(".EE")) {
            inside = false;
        } else if (inside) {
            examples.last() += (examples.last().isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
    }
    return examples;
}

// The names as the manual page gives them, one line each: "page N NAME CAPTION",
// then "list NAME: KEY KEY ...". The captions in parentheses are the page's, one
// of which the page has.
QStringList NamesInManPage(QSet<QString>& captions) {
    const QStringList examples = Examples(Subsection(ManLines(), QStringLiteral(".SS Pages, lists and columns")));
    if (examples.size() != 1)
        return {QStringLiteral("%1 examples in the subsection, not one").arg(examples.size())};
    static const QRegularExpression pageLine(QStringLiteral("^(\\d+) (\\w+) \\(([^)]*)\\)$"));
    static const QRegularExpression listLine(QStringLiteral("^    (\\w+): (.*)$"));
    static const QRegularExpression moreKeys(QStringLiteral("^        (\\S.*)$"));
    QStringList names;
    for (const QString& line : examples.first().split(u'\n')) {
        if (const auto page = pageLine.match(line); page.hasMatch()) {
            names << QStringLiteral("page %1 %2").arg(page.captured(1), page.captured(2));
            // "IMAGE_OPTIONAL_HEADER; IMAGE_OPTIONAL_HEADER64 for PE32+": each caption
            // before its condition.
            for (const QString& caption : page.captured(3).split(QStringLiteral("; ")))
                captions << page.captured(1) + u' ' + caption.section(QStringLiteral(" for "), 0, 0);
        } else if (const auto list = listLine.match(line); list.hasMatch()) {
            names << QStringLiteral("list %1: %2").arg(list.captured(1), list.captured(2));
        } else if (const auto more = moreKeys.match(line); more.hasMatch() && !names.isEmpty()) {
            names.last() += u' ' + more.captured(1);
        } else {
            names << QStringLiteral("a line of no form: ") + line;
        }
    }
    return names;
}

// The names of one JSON record, in the same lines; each page's caption goes to captions.
QStringList NamesInRecord(const QJsonObject& record, QStringList& captions) {
    QStringList names;
    const QJsonArray pages = record.value("pages").toArray();
    for (qsizetype kind = 0; kind < pages.size(); ++kind) {
        const QJsonObject page = pages[kind].toObject();
        names << QStringLiteral("page %1 %2").arg(kind).arg(page.value("name").toString());
        captions << QString::number(kind) + u' ' + page.value("caption").toString();
        for (const QJsonValue list : page.value("lists").toArray()) {
            QStringList keys;
            for (const QJsonValue column : list.toObject().value("columns").toArray())
                keys << column.toObject().value("key").toString();
            names << QStringLiteral("list %1: %2").arg(list.toObject().value("name").toString(), keys.join(u' '));
        }
    }
    return names;
}

QJsonObject ObjectOf(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// An image in the PE32 layout, or with wide in the PE32+ one, of one import and
// the named exports.
BuiltImage Image(bool wide, const char* imported, const std::vector<std::string>& exported) {
    ImageBuilder b = wide ? ImageBuilder::Pe32Plus() : ImageBuilder();
    b.imports.push_back({"KERNEL32.dll", {ImportThunk::ByName(imported, 1)}});
    b.withExports = true;
    for (size_t i = 0; i < exported.size(); ++i) {
        b.exports.functions.push_back(uint32_t(0x1000 + 0x10 * i));
        b.exports.names.push_back({exported[i], uint16_t(i)});
    }
    return b.Build();
}

} // namespace

class ManPageTests : public QObject {
    Q_OBJECT

private slots:
    // Every page, list and key the manual page names, in its order, is what the
    // JSON form of an image holds with every page, and nothing more, in either
    // layout; each page's caption is among those it gives.
    void names() {
        QSet<QString> documented;
        const QStringList inManPage = NamesInManPage(documented);
        QTemporaryDir dir;
        for (const bool wide : {false, true}) {
            const std::string path = WriteFile(dir, "a.dll", Image(wide, "ExitProcess", {"First"}).bytes);
            const QJsonObject record = ObjectOf(Dump({"--json", "--page", "all", path}).out);
            QCOMPARE(record.value("read_as").toString(), wide ? QStringLiteral("PE32+") : QStringLiteral("PE32"));
            QStringList captions;
            QCOMPARE(inManPage, NamesInRecord(record, captions));
            for (const QString& caption : captions)
                QVERIFY2(documented.contains(caption), qPrintable(caption));
        }
    }

    // The record keys the manual page lists are the keys the records of both forms
    // hold: of a dumped file, of one whose name is not UTF-8, of a refused file.
    void recordKeys() {
        QSet<QString> documented;
        const QStringList part = Subsection(ManLines(), QStringLiteral(".SS Record keys"));
        for (qsizetype i = 0; i + 1 < part.size(); ++i) {
            if (part[i] != QStringLiteral(".TP"))
                continue;
            // ".B path", or ".BR page \", \" list".
            static const QRegularExpression word(QStringLiteral("(?:^\\.BR? |\" )(\\w+)"));
            for (auto m = word.globalMatch(part[i + 1]); m.hasNext();)
                documented << m.next().captured(1);
        }
        TempDir dir;
        const std::vector<uint8_t> image = Image(false, "ExitProcess", {"First"}).bytes;
        const std::string good = dir.Write("a.dll", image);
        const std::string odd = dir.Write("odd\xFF.dll", image);
        const std::string pe32Plus = dir.Write("wide.dll", Image(true, "ExitProcess", {"First"}).bytes);
        QVERIFY(!good.empty() && !odd.empty() && !pe32Plus.empty());
        QSet<QString> written;
        for (const char* form : {"--json", "--rows"}) {
            const DumpResult result = Dump({form, good, odd, pe32Plus, dir.Path("missing.dll")});
            QCOMPARE(result.status, kDumpRefused);
            size_t at = 0;
            for (size_t end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
                const QJsonObject object = ObjectOf(result.out.substr(at, end - at));
                QVERIFY(!object.isEmpty());
                for (const QString& key : object.keys())
                    written << key;
            }
        }
        QCOMPARE(documented, written);
    }
};

QTEST_GUILESS_MAIN(ManPageTests)
#include "ManPageTests.moc"
