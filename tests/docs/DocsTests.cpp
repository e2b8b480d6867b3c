// What the README and the manual pages claim, held against the programs: the
// options of vorlin-dump --help are the manual page's, the JSON templates name the
// keys the records hold, every recipe marked in a document gives the output kept
// beside this test, the copy key prints what the documents say it prints, the exit
// statuses are the ones a run gives, and the pictures were made from what their
// captions name.
//
// A recipe is marked in a document by a line before its example block:
//   README.md (Markdown):      <!-- recipe: NAME -->        then a ``` block
//   packaging/man/*.1 (roff):  .\" recipe: NAME             then an .EX ... .EE block
// It runs in bash, in a folder whose samples/ holds the collection made below, with
// the built vorlin-dump first on the PATH, and must end with status 0 and print
// exactly tests/docs/recipes/NAME.out. VORLIN_WRITE_RECIPES=1 writes those files
// from what the recipes print instead (read the diff before committing it). A
// block that pipes into jq must be marked, either as a recipe run here or, for one
// that needs more than this machine, "recipe elsewhere: WHAT RUNS IT".
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <string>
#include <vector>

#include "DropHandle.h"
#include "DumpPageImages.h"
#include "DumpSupport.h"
#include "PageControl.h"
#include "Pages.h"
#include "StatusPanels.h"
#include "Vorlin.h"
#include "WidgetTestMain.h"

namespace {

const QString kSource = QStringLiteral(VORLIN_SOURCE_DIR);
const QString kTool = QStringLiteral(VORLIN_DUMP_PATH);

QString Read(const QString& relative) {
    QFile file(kSource + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A manual page's source with the escapes it uses undone: the text a reader copies.
QStringList ManLines(const QString& relative) {
    QString text = Read(relative);
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\(aq"), QStringLiteral("'"));
    text.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    text.replace(QStringLiteral("\\&"), QString());
    return text.split(u'\n');
}

// The lines of a manual page's section (".SH NAME") or subsection (".SS NAME"), up
// to the next one of either.
QStringList Section(const QStringList& lines, const QString& heading) {
    const qsizetype start = lines.indexOf(heading);
    QStringList part;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral(".SS ")) || lines[i].startsWith(QStringLiteral(".SH ")))
            break;
        part << lines[i];
    }
    return part;
}

// The arguments of a roff request line: words, or "quoted words".
QStringList RequestArguments(const QString& line) {
    QStringList arguments;
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"?|(\\S+)"));
    for (auto m = argument.globalMatch(line); m.hasNext();) {
        const auto next = m.next();
        arguments << (next.capturedStart(1) >= 0 ? next.captured(1) : next.captured(2));
    }
    return arguments;
}

// The words of roff source as a reader sees them: requests and font escapes
// dropped, the arguments of a font request joined as it prints them (.B with
// blanks, the alternating ones such as .BR without), blanks squeezed.
QString PlainText(const QStringList& lines) {
    QString text;
    static const QRegularExpression request(QStringLiteral("^\\.(B|I|BR|RB|BI|IB|IR|RI)(?:\\s+|$)"));
    for (QString line : lines) {
        const auto font = request.match(line);
        if (line.startsWith(u'.') && !font.hasMatch())
            continue;
        line.remove(QStringLiteral("\\c"));
        line.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
        if (font.hasMatch()) {
            const QStringList arguments = RequestArguments(line.mid(font.capturedLength()));
            line = arguments.join(font.captured(1).size() == 1 ? QStringLiteral(" ") : QString());
        }
        text += line + u' ';
    }
    return text.simplified();
}

struct Recipe {
    QString name;     // empty for a block marked as run elsewhere
    QString document; // where it is, for messages
    QString script;
};

// The marked example blocks of a document, and in unmarked every block that pipes
// into jq without a marker.
std::vector<Recipe> Recipes(const QString& document, QStringList& unmarked) {
    const bool roff = document.endsWith(QStringLiteral(".1"));
    const QStringList lines = roff ? ManLines(document) : Read(document).split(u'\n');
    static const QRegularExpression markdownMark(QStringLiteral("^<!-- recipe( elsewhere)?: (.+?) -->$"));
    static const QRegularExpression roffMark(QStringLiteral("^\\.\\\\\" recipe( elsewhere)?: (.+)$"));
    std::vector<Recipe> recipes;
    QString pendingName;
    bool marked = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto mark = (roff ? roffMark : markdownMark).match(lines[i]);
        if (mark.hasMatch()) {
            marked = true;
            pendingName = mark.captured(1).isEmpty() ? mark.captured(2).trimmed() : QString();
            continue;
        }
        const bool opens = roff ? lines[i] == QStringLiteral(".EX") : lines[i].startsWith(QStringLiteral("```"));
        // Markdown's indented code cannot carry a mark: a recipe there would go unrun.
        if (!roff && lines[i].startsWith(QStringLiteral("    ")) && lines[i].contains(QStringLiteral("jq ")))
            unmarked << document + QStringLiteral(": an indented block: ") + lines[i];
        if (!opens)
            continue;
        QStringList block;
        for (++i; i < lines.size(); ++i) {
            if (roff ? lines[i] == QStringLiteral(".EE") : lines[i].startsWith(QStringLiteral("```")))
                break;
            block << lines[i];
        }
        const QString script = block.join(u'\n');
        if (marked && !pendingName.isEmpty())
            recipes.push_back({pendingName, document, script});
        else if (!marked && script.contains(QStringLiteral("jq ")))
            unmarked << document + QStringLiteral(": ") + script;
        marked = false;
        pendingName.clear();
    }
    return recipes;
}

const QStringList kDocuments = {QStringLiteral("README.md"), QStringLiteral("packaging/man/vorlin-dump.1"),
                                QStringLiteral("packaging/man/vorlin.1")};

// An image in the PE32 layout, or with wide in the PE32+ one, of the imports from
// KERNEL32.dll and the named exports.
BuiltImage Image(bool wide, const std::vector<std::string>& imported, const std::vector<std::string>& exported) {
    ImageBuilder b = wide ? ImageBuilder::Pe32Plus() : ImageBuilder();
    ImportDll kernel{"KERNEL32.dll", {}};
    for (const std::string& name : imported)
        kernel.thunks.push_back(ImportThunk::ByName(name, 1));
    b.imports.push_back(kernel);
    b.withExports = !exported.empty();
    for (size_t i = 0; i < exported.size(); ++i) {
        b.exports.functions.push_back(uint32_t(0x1000 + 0x10 * i));
        b.exports.names.push_back({exported[i], uint16_t(i)});
    }
    return b.Build();
}

// The collection the recipes run on, in dir/samples: the two real fixtures, images
// of our own in both layouts (one in a subfolder) and a file that is no PE image,
// which a walk passes over.
bool MakeSamples(const QTemporaryDir& dir) {
    if (!QDir(dir.path()).mkpath(QStringLiteral("samples/sub")))
        return false;
    for (const char* fixture : {"hello.exe", "sample.dll"}) {
        if (!QFile::copy(QStringLiteral(VORLIN_TEST_DATA "/") + QLatin1String(fixture),
                         dir.filePath(QStringLiteral("samples/") + QLatin1String(fixture))))
            return false;
    }
    const std::vector<std::pair<QString, BuiltImage>> built = {
        {QStringLiteral("samples/alloc.dll"), Image(false, {"VirtualAlloc", "ExitProcess"}, {"Only"})},
        {QStringLiteral("samples/many.dll"), Image(false, {"ExitProcess"}, {"One", "Two", "Three", "Four"})},
        {QStringLiteral("samples/sub/wide.dll"), Image(true, {"VirtualAlloc"}, {"First", "Second"})},
    };
    for (const auto& [name, image] : built) {
        if (WriteFile(dir, name, image.bytes).empty())
            return false;
    }
    // Two files of the same imports share an imphash; one has a PDB path.
    if (WriteFile(dir, QStringLiteral("samples/sub/alloc-again.dll"),
                  Image(false, {"VirtualAlloc", "ExitProcess"}, {"Again"}).bytes)
            .empty() ||
        WriteFile(dir, QStringLiteral("samples/pdb.dll"), DebugImage(false, Rsds("D:\\build\\pdb.pdb"))).empty())
        return false;
    return !WriteFile(dir, QStringLiteral("samples/notes.txt"), {'n', 'o', 't', ' ', 'P', 'E', '\n'}).empty();
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The script in bash (pipefail on) in folder, the built tool first on the PATH.
Run Shell(const QString& folder, const QString& script) {
    QProcess shell;
    shell.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(kTool).absolutePath() + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), script});
    if (!shell.waitForFinished(120000))
        return {};
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromUtf8(shell.readAllStandardOutput()), QString::fromUtf8(shell.readAllStandardError())};
}

// The option spellings of a text: "--json", "-0", "--jobs", ...
QSet<QString> OptionWords(const QString& text) {
    QSet<QString> words;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s,\"(])(--?[A-Za-z0-9][-A-Za-z0-9]*)"));
    for (auto m = option.globalMatch(text); m.hasNext();)
        words << m.next().captured(1);
    return words;
}

// The key names ("path": ...) of a JSON template, and of a record with the
// column keys under "cells" left out.
QSet<QString> TemplateKeys(const QString& text) {
    QSet<QString> keys;
    static const QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto m = key.globalMatch(text); m.hasNext();)
        keys << m.next().captured(1);
    return keys;
}
void CollectKeys(const QJsonValue& record, QSet<QString>& keys) {
    std::vector<QJsonValue> open{record};
    while (!open.empty()) {
        const QJsonValue value = open.back();
        open.pop_back();
        if (value.isArray()) {
            for (const QJsonValue item : value.toArray())
                open.push_back(item);
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto at = object.begin(); at != object.end(); ++at) {
                keys << at.key();
                if (at.key() != QStringLiteral("cells"))
                    open.push_back(at.value());
            }
        }
    }
}

// A command the documents name for the copy key, and whether they name it for a
// PE32+ image shown in its own layout (Ctrl+L) rather than for the window's reading.
struct CopyCommand {
    QString options;
    bool ownLayout = false;
};

// The sentences of a text that mention the copy key, and the vorlin-dump commands
// they name for page K ("vorlin-dump --layout pe32 --page K"). A command is for the
// PE32+ layout when the words "own layout" stand between it and the command before
// it (or the sentence's start).
QList<CopyCommand> CopyCommands(const QString& text) {
    QList<CopyCommand> commands;
    static const QRegularExpression sentence(QStringLiteral("[^.]*Ctrl\\+Shift\\+C[^.]*(?:\\.\\S[^.]*)*"));
    static const QRegularExpression command(
        QStringLiteral("vorlin-dump((?: --?[a-z0-9-]+(?: [a-z0-9+]+)?)*) --page K"));
    for (auto s = sentence.globalMatch(text); s.hasNext();) {
        const QString words = s.next().captured();
        qsizetype from = 0;
        for (auto c = command.globalMatch(words); c.hasNext();) {
            const auto match = c.next();
            const bool own = words.mid(from, match.capturedStart() - from).contains(QStringLiteral("own layout"));
            commands.append({match.captured(1).trimmed(), own});
            from = match.capturedEnd();
        }
    }
    return commands;
}

// The README's text with Markdown's code marks and line breaks undone.
QString ReadmeText() {
    QString text = Read(QStringLiteral("README.md"));
    text.remove(u'`');
    return text.simplified();
}

// The exit statuses of the manual page's EXIT STATUS, each with its first sentence.
QMap<int, QString> ManPageStatuses() {
    QMap<int, QString> statuses;
    const QStringList part =
        Section(ManLines(QStringLiteral("packaging/man/vorlin-dump.1")), QStringLiteral(".SH EXIT STATUS"));
    for (qsizetype i = 0; i + 2 < part.size(); ++i) {
        static const QRegularExpression status(QStringLiteral("^\\.B ([0-9])$"));
        const auto m = status.match(part[i + 1]);
        if (part[i] != QStringLiteral(".TP") || !m.hasMatch())
            continue;
        QStringList body;
        for (qsizetype j = i + 2; j < part.size() && !part[j].startsWith(QStringLiteral(".TP")) &&
                                  !part[j].startsWith(QStringLiteral(".PP"));
             ++j)
            body << part[j];
        statuses[m.captured(1).toInt()] = PlainText(body).section(u'.', 0, 0);
    }
    return statuses;
}

} // namespace

class DocsTests : public QObject {
    Q_OBJECT

private slots:
    // Every option --help lists is an entry of the manual page's OPTIONS, and
    // every entry there is one --help lists.
    void optionsOfHelpAreInTheManPage() {
        const DumpResult help = Dump({"--help"});
        QCOMPARE(help.status, kDumpOk);
        QString column;
        for (const QString& line : help.Out().split(u'\n')) {
            static const QRegularExpression entry(QStringLiteral("^ {1,8}(-\\S.*?)(?:   |$)"));
            if (const auto m = entry.match(line); m.hasMatch())
                column += m.captured(1) + u' ';
        }
        const QSet<QString> listed = OptionWords(column);
        QVERIFY(listed.contains(QStringLiteral("--json")) && listed.contains(QStringLiteral("-j")));
        const QStringList options =
            Section(ManLines(QStringLiteral("packaging/man/vorlin-dump.1")), QStringLiteral(".SH OPTIONS"));
        QString entries;
        for (qsizetype i = 0; i + 1 < options.size(); ++i) {
            if (options[i] == QStringLiteral(".TP"))
                entries += options[i + 1] + u' ';
        }
        QCOMPARE(OptionWords(entries), listed);
    }

    // The JSON templates of the manual page name every key the records of a
    // dumped file hold, and no other.
    void jsonTemplatesNameEveryKey() {
        const QStringList part =
            Section(ManLines(QStringLiteral("packaging/man/vorlin-dump.1")), QStringLiteral(".SH JSON AND ROW FORMS"));
        QStringList templates;
        bool inside = false;
        for (const QString& line : part) {
            if (line == QStringLiteral(".EX"))
                templates << QString();
            else if (line == QStringLiteral(".EE"))
                inside = false;
            if (line == QStringLiteral(".EX") || line == QStringLiteral(".EE"))
                inside = line == QStringLiteral(".EX");
            else if (inside)
                templates.last() += line;
        }
        // The first two examples are the templates of --json and --rows.
        QVERIFY(templates.size() >= 2);
        TempDir dir;
        const std::string pe32 = dir.Write("a.dll", Image(false, {"ExitProcess"}, {"First"}).bytes);
        const std::string pe32Plus = dir.Write("b.dll", Image(true, {"ExitProcess"}, {"First"}).bytes);
        QVERIFY(!pe32.empty() && !pe32Plus.empty());
        const char* forms[] = {"--json", "--rows"};
        for (int form = 0; form < 2; ++form) {
            QSet<QString> written;
            const DumpResult result = Dump({forms[form], pe32, pe32Plus});
            QCOMPARE(result.status, kDumpOk);
            for (const QString& line : result.Out().split(u'\n', Qt::SkipEmptyParts))
                CollectKeys(QJsonDocument::fromJson(line.toUtf8()).object(), written);
            QVERIFY(written.contains(QStringLiteral("read_as")));
            QCOMPARE(TemplateKeys(templates[form]), written);
        }
    }

    // Each recipe marked in a document prints, on the samples, the output kept
    // beside this test; every block that runs jq is marked; no kept output is left
    // without its recipe.
    void recipesPrintWhatIsKept() {
        if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
            QSKIP("jq is not installed (package jq)");
        const bool write = qEnvironmentVariableIsSet("VORLIN_WRITE_RECIPES");
        const QString kept = kSource + QStringLiteral("/tests/docs/recipes/");
        QStringList unmarked;
        std::vector<Recipe> recipes;
        for (const QString& document : kDocuments) {
            const std::vector<Recipe> found = Recipes(document, unmarked);
            recipes.insert(recipes.end(), found.begin(), found.end());
        }
        QCOMPARE(unmarked, QStringList());
        QVERIFY2(recipes.size() >= 3, "the README's three recipes are not found");
        QTemporaryDir dir;
        QVERIFY(MakeSamples(dir));
        QSet<QString> names;
        for (const Recipe& recipe : recipes) {
            const QString where = recipe.document + QStringLiteral(", recipe ") + recipe.name;
            QVERIFY2(!names.contains(recipe.name), qPrintable(where + QStringLiteral(": the name is taken")));
            names << recipe.name;
            const Run run = Shell(dir.path(), recipe.script);
            QVERIFY2(run.status == 0, qPrintable(where + QStringLiteral(": status %1\n").arg(run.status) +
                                                 recipe.script + u'\n' + run.err));
            QVERIFY2(!run.out.isEmpty(), qPrintable(where + QStringLiteral(": printed nothing")));
            QFile expected(kept + recipe.name + QStringLiteral(".out"));
            if (write) {
                QVERIFY(expected.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QVERIFY(expected.write(run.out.toUtf8()) == run.out.toUtf8().size());
                continue;
            }
            QVERIFY2(expected.open(QIODevice::ReadOnly),
                     qPrintable(where + QStringLiteral(": no ") + expected.fileName() +
                                QStringLiteral("; VORLIN_WRITE_RECIPES=1 writes it")));
            QCOMPARE(run.out, QString::fromUtf8(expected.readAll()));
        }
        for (const QString& file : QDir(kept).entryList({QStringLiteral("*.out")}, QDir::Files))
            QVERIFY2(names.contains(QFileInfo(file).completeBaseName()),
                     qPrintable(file + QStringLiteral(" is kept for no recipe")));
    }

    // What the documents say Ctrl+Shift+C copies is what it copies: each command
    // they name, run for page K, prints the window's copy of page K, for an image
    // in each layout as the window reads it, and for the PE32+ image shown in its
    // own layout after Ctrl+L where they name a command for that.
    void copyKeyPrintsWhatTheDocumentsSay() {
        const std::vector<std::pair<QString, QList<CopyCommand>>> statements = {
            {QStringLiteral("vorlin(1)"), CopyCommands(PlainText(ManLines(QStringLiteral("packaging/man/vorlin.1"))))},
            {QStringLiteral("vorlin-dump(1)"),
             CopyCommands(PlainText(ManLines(QStringLiteral("packaging/man/vorlin-dump.1"))))},
            {QStringLiteral("README.md"), CopyCommands(ReadmeText())},
        };
        QTemporaryDir dir;
        const std::string pe32 = WriteFile(dir, "narrow.dll", Image(false, {"ExitProcess"}, {"First"}).bytes);
        const std::string pe32Plus = WriteFile(dir, "wide.dll", Image(true, {"ExitProcess"}, {"First"}).bytes);
        QVERIFY(!pe32.empty() && !pe32Plus.empty());
        const std::vector<std::pair<std::string, bool>> shown = {{pe32, false}, {pe32Plus, false}, {pe32Plus, true}};
        for (const auto& [document, commands] : statements) {
            QVERIFY2(!commands.isEmpty(), qPrintable(document + QStringLiteral(" names no command for the copy key")));
            for (const auto& [file, ownLayout] : shown) {
                TForm1 form;
                form.show();
                form.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&form));
                DropHandle drop({file});
                form.WMDROPFILES(drop);
                if (ownLayout)
                    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
                for (int page = 0; page < int(kPageTable.size()); ++page) {
                    form.PageControl->setCurrentIndex(page);
                    QGuiApplication::clipboard()->clear();
                    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
                    const QString copied = QGuiApplication::clipboard()->text();
                    QVERIFY(!copied.isEmpty());
                    for (const auto& [options, forOwnLayout] : commands) {
                        if (forOwnLayout != ownLayout)
                            continue;
                        std::vector<std::string> args;
                        for (const QString& word : options.split(u' ', Qt::SkipEmptyParts))
                            args.push_back(word.toStdString());
                        args.insert(args.end(), {"--page", std::to_string(page), file});
                        QVERIFY2(Dump(args).Out() == copied,
                                 qPrintable(QStringLiteral("%1: vorlin-dump %2 --page %3 of %4 is not the copy")
                                                .arg(document, options)
                                                .arg(page)
                                                .arg(QString::fromStdString(file))));
                    }
                }
            }
        }
    }

    // The exit statuses: the manual page and --help say the same of each, and a run
    // of each kind the manual page names ends with its status.
    void exitStatusesAreTheRunsOwn() {
        const QMap<int, QString> documented = ManPageStatuses();
        QCOMPARE(documented.keys(), QList<int>({0, 1, 2}));
        const QString help = Dump({"--help"}).Out().simplified();
        for (auto at = documented.begin(); at != documented.end(); ++at) {
            // --help gives each status as "N what", lower case, as the man page's first sentence.
            QString said = at.value();
            said[0] = said[0].toLower();
            QVERIFY2(help.contains(QStringLiteral("%1 %2").arg(at.key()).arg(said)),
                     qPrintable(QStringLiteral("--help does not say of %1: %2").arg(at.key()).arg(said)));
        }
        TempDir dir;
        const std::string image = dir.Write("a.dll", Image(false, {"ExitProcess"}, {}).bytes);
        const std::string text = dir.Write("notes.txt", {'n', 'o'});
        const std::string fakePe = dir.Write("fake.exe", {'M', 'Z', 0, 0});
        QVERIFY(!image.empty() && !text.empty() && !fakePe.empty());
        const std::string folder = dir.Dir().string();
        struct Case {
            int status;
            std::vector<std::string> args;
        };
        const std::vector<Case> cases = {
            {0, {image}},                          // every file dumped
            {0, {"--skip-non-pe", image, text}},   // a file named and passed over
            {1, {image, dir.Path("missing.dll")}}, // one refused, the other dumped
            {1, {"-r", folder}},                   // a walk: notes.txt passed over, fake.exe refused
            {2, {"--jobs", "0", image}},           // a usage error
            {2, {"--files-from", folder, image}},  // a list that cannot be read to its end
        };
        for (const Case& c : cases)
            QCOMPARE(Dump(c.args).status, c.status);
        // Passed over in a walk, with nothing refused: still 0.
        QVERIFY(std::filesystem::remove(fakePe));
        QCOMPARE(Dump({"-r", folder}).status, 0);
    }

    // The README's picture was made from the file and page its caption names: the
    // picture keeps both, as WindowPicture writes them.
    void pictureIsMadeFromWhatItsCaptionNames() {
        static const QRegularExpression picture(QStringLiteral("!\\[([^\\]]*)\\]\\((docs/[^)]+\\.png)\\)"));
        const auto m = picture.match(Read(QStringLiteral("README.md")));
        QVERIFY2(m.hasMatch(), "the README shows no picture");
        static const QRegularExpression named(QStringLiteral("tests/data/[\\w./-]*\\w"));
        const auto file = named.match(m.captured(1));
        QVERIFY2(file.hasMatch(), qPrintable(QStringLiteral("the caption names no test file: ") + m.captured(1)));
        const QImage image(kSource + u'/' + m.captured(2));
        QVERIFY(!image.isNull());
        QCOMPARE(image.text(QStringLiteral("File")), file.captured());
        const int page = image.text(QStringLiteral("Page")).toInt();
        QVERIFY(page >= 0 && page < int(kPageTable.size()));
        // The caption names the page as the window's tab does, or by its kind.
        const QString caption = m.captured(1);
        static const std::vector<QString> kinds = {QStringLiteral("DOS header"),      QStringLiteral("file header"),
                                                   QStringLiteral("optional header"), QStringLiteral("section"),
                                                   QStringLiteral("data directory"),  QStringLiteral("import"),
                                                   QStringLiteral("export")};
        QVERIFY2(caption.contains(kinds[size_t(page)]),
                 qPrintable(QStringLiteral("the caption does not name page %1: ").arg(page) + caption));
    }

    // vorlin(1) gives the right-hand status panel's text as the fixed text it is,
    // which is not the version.
    void statusPanelIsDocumentedAsFixed() {
        TForm1 form;
        const QString panel = form.stat1->Panel(1)->text().simplified();
        QVERIFY(!panel.isEmpty());
        QVERIFY(!panel.contains(QStringLiteral(VORLIN_VERSION)));
        const QString page = PlainText(ManLines(QStringLiteral("packaging/man/vorlin.1")));
        QVERIFY2(page.contains(panel), qPrintable(panel));
        QVERIFY(page.contains(QStringLiteral("fixed text")));
    }
};

VORLIN_WIDGET_TEST_MAIN(DocsTests)
#include "DocsTests.moc"
