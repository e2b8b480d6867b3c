// vorlin-dump over collections: paths from a list (a file, standard input,
// NUL-separated), folders walked, N files at once with the output of one, the
// progress line on a terminal only, runs ended by a signal or a closed pipe, and
// the usage errors of the new options, and file views mapped on many threads at
// once. The walks, progress and signals run the built tool itself, as a user would.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <thread>

#include "DumpBudget.h"
#include "DumpJobs.h"
#include "DumpSupport.h"
#include "HostileImages.h"
#include "qorMap.h"

namespace {

const QString kTool = QStringLiteral(VORLIN_DUMP_PATH);

BuiltImage Plain(const char* dll) {
    ImageBuilder b;
    b.imports.push_back({dll, {ImportThunk::ByName("ExitProcess", 0x163), ImportThunk::ByOrdinal(7)}});
    b.withExports = true;
    b.exports.functions = {0x1000, 0x1010};
    b.exports.names = {{"First", 0}, {"Second", 1}};
    return b.Build();
}

struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The tool run on args with input on its standard input. Run as root, it drops to
// the unprivileged user nobody, so that a folder without read permission cannot be
// read by it either: root reads any folder.
// The program RunTool starts. nobody must be able to reach it, and a checkout in a
// private folder (as mktemp -d makes) is out of its reach: under root a copy in a
// folder anyone may enter is run instead.
QString ToolToRun() {
    if (geteuid() != 0)
        return kTool;
    static QTemporaryDir open;
    static const QString copy = [] {
        QString path = open.filePath(QStringLiteral("vorlin-dump"));
        if (chmod(QFile::encodeName(open.path()).constData(), 0755) != 0 || !QFile::copy(kTool, path))
            return kTool;
        return path;
    }();
    return copy;
}

ToolRun RunTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    if (geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    }
    process.start(ToolToRun(), args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    ToolRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Each JSON line read back as its path and its reason ("" for a dumped file).
QStringList Records(const QByteArray& out) {
    QStringList records;
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray& line : lines) {
        QJsonParseError problem{};
        const QJsonObject object = QJsonDocument::fromJson(line, &problem).object();
        if (problem.error != QJsonParseError::NoError)
            return {QStringLiteral("not JSON: ") + QString::fromUtf8(line.left(80))};
        const QString reason = object.value("reason").toString();
        records << object.value("path").toString() + (reason.isEmpty() ? QString() : QStringLiteral(" | ") + reason);
    }
    return records;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray Bytes(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A small collection as the tool meets one: good images, the hostile ones,
// truncated copies, a file that is not PE at all and an empty one.
QStringList WriteMix(const QString& folder) {
    QStringList names;
    const QByteArray good = Bytes(Plain("KERNEL32.dll").bytes);
    auto add = [&](const QString& name, const QByteArray& bytes) {
        WriteBytes(folder + u'/' + name, bytes);
        names << name;
    };
    add(QStringLiteral("good.dll"), good);
    for (const hostile::Image& image : hostile::All(hostile::Scale::Small))
        add(QString::fromStdString(image.name) + QStringLiteral(".dll"), Bytes(image.bytes));
    for (qsizetype cut : {qsizetype(1), qsizetype(64), qsizetype(300), good.size() / 2, good.size() - 1})
        add(QStringLiteral("cut-%1.dll").arg(cut), good.left(cut));
    add(QStringLiteral("notes.txt"), "MZ, but only a note\n");
    add(QStringLiteral("empty.dll"), {});
    for (const QString& file : QDir(QString::fromUtf8(VORLIN_TEST_DATA)).entryList({"*.exe", "*.dll"}, QDir::Files))
        add(QStringLiteral("data-") + file, [&] {
            QFile in(QString::fromUtf8(VORLIN_TEST_DATA) + u'/' + file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        }());
    return names;
}

// Runs the tool with its standard error on a new pseudo-terminal and gives what
// the terminal received; standard output goes to /dev/null.
QByteArray ErrOnTerminal(const QStringList& args, int& status) {
    int master = -1;
    int slave = -1;
    // Raw, so that the terminal adds no carriage return of its own to a line end.
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    const QByteArray program = QFile::encodeName(kTool);
    std::vector<QByteArray> storage{program};
    for (const QString& arg : args)
        storage.push_back(arg.toUtf8());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    QByteArray received;
    // Read while it runs: a terminal holds only a few KiB.
    for (bool running = spawned == 0; running;) {
        pollfd poller{master, POLLIN, 0};
        if (poll(&poller, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, got);
            else
                running = false; // EIO: the last writer has closed the terminal
        }
        int waited = 0;
        if (running && waitpid(pid, &waited, WNOHANG) == pid) {
            status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
            pid = 0;
            running = false;
        }
    }
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
        received.append(buffer, got);
    if (pid > 0) {
        int waited = 0;
        waitpid(pid, &waited, 0);
        status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    }
    close(master);
    return received;
}

// The tool started with its standard input, output and error on in, out and err
// (-1: closed); its process id, or -1.
pid_t Spawn(const QStringList& args, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int target = 0;
    for (const int fd : {in, out, err}) {
        if (fd < 0)
            posix_spawn_file_actions_addclose(&actions, target);
        else
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        ++target;
    }
    std::vector<QByteArray> storage{QFile::encodeName(kTool)};
    for (const QString& arg : args)
        storage.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits up to seconds for pid to end: its wait status, or -1 when it did not (it
// is then killed, so that no test leaves it behind).
int WaitFor(pid_t pid, int seconds) {
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads fd until it holds a whole line more than before, or until its end; false
// when nothing came for 30 seconds.
bool ReadLine(int fd, QByteArray& into) {
    const qsizetype lines = into.count('\n');
    while (into.count('\n') == lines) {
        pollfd poller{fd, POLLIN, 0};
        if (poll(&poller, 1, 30000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        into.append(buffer, got);
    }
    return true;
}

QByteArray ReadToEnd(int fd) {
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

// The tool run with its standard input on in and its output on out (-1: closed;
// kOutPipe: a pipe read here), both read to their end.
constexpr int kOutPipe = -2;
ToolRun RunOn(const QStringList& args, int in, int out = kOutPipe) {
    ToolRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2];
    if ((out == kOutPipe && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = Spawn(args, in, out == kOutPipe ? outPipe[1] : out, errPipe[1]);
    if (out == kOutPipe)
        close(outPipe[1]);
    close(errPipe[1]);
    if (out == kOutPipe) {
        run.out = ReadToEnd(outPipe[0]);
        close(outPipe[0]);
    }
    run.err = ReadToEnd(errPipe[0]);
    close(errPipe[0]);
    const int status = pid > 0 ? WaitFor(pid, 60) : -1;
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A name's escape undone, as a script reads a '# PATH' line or a message: "\\\\"
// is a backslash, "\\xNN" the byte NN, every other byte itself.
std::string UnescapePath(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes.push_back(char(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// An image of count exports whose file is over a MiB, so that it is mapped, and
// whose lists fill some tens of MB.
QByteArray ManyExports(int count) {
    ImageBuilder b;
    b.withExports = true;
    b.exports.functions = {0x1000};
    for (int i = 0; i < count; ++i)
        b.exports.names.push_back({"Exported" + std::to_string(1000000 + i), 0});
    return Bytes(b.Build().bytes);
}

// The run in this process with what it held of its budget.
DumpResult DumpMetered(const std::vector<std::string>& args, DumpRunMemory& memory) {
    DumpOptions options;
    std::string problem;
    DumpResult result;
    if (!ParseDumpArguments(args, options, problem))
        return result;
    std::ostringstream out;
    std::ostringstream err;
    result.status = RunDumpJobs(options, out, err, DumpProcess{}, &memory);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Sets TMPDIR for as long as it lives, then takes it away.
struct TemporaryFolderSet {
    explicit TemporaryFolderSet(const QString& folder) { qputenv("TMPDIR", QFile::encodeName(folder)); }
    ~TemporaryFolderSet() { qunsetenv("TMPDIR"); }
    TemporaryFolderSet(const TemporaryFolderSet&) = delete;
    TemporaryFolderSet& operator=(const TemporaryFolderSet&) = delete;
};

// The files the tool with pid holds open in folder, as /proc shows them.
int FilesOpenIn(pid_t pid, const QString& folder) {
    int count = 0;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr)
        return 0;
    while (const dirent* entry = readdir(dir)) {
        char target[4096];
        const ssize_t length = readlink((fds + '/' + entry->d_name).c_str(), target, sizeof target);
        if (length > 0 && QByteArray(target, length).startsWith(QFile::encodeName(folder) + '/'))
            ++count;
    }
    closedir(dir);
    return count;
}

} // namespace

Q_DECLARE_METATYPE(MachineMemory)

class DumpCollectionTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_;

    QString In(const QString& name) const { return root_ + u'/' + name; }

    // A slow file and large records behind it, readable by all: made once.
    QString SpillMix() {
        QString mix = In(QStringLiteral("spill-mix"));
        if (QFile::exists(mix))
            return mix;
        QDir().mkpath(mix);
        WriteBytes(mix + QStringLiteral("/0-slow.dll"), ManyExports(100000));
        const QByteArray thunks = Bytes(hostile::SharedThunkTable(96u << 10, 64));
        for (int i = 10; i < 22; ++i)
            WriteBytes(mix + QStringLiteral("/%1.dll").arg(i), thunks);
        chmod(QFile::encodeName(mix).constData(), 0755);
        return mix;
    }

private slots:
    // A tree of every kind of entry a walk meets, world-readable so that the
    // unprivileged user the tool runs as under root can read it.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // A child that stops reading its input must not end the tests.
        signal(SIGPIPE, SIG_IGN);
        root_ = dir_.path();
        QVERIFY(chmod(QFile::encodeName(root_).constData(), 0755) == 0);
        const QByteArray image = Bytes(Plain("KERNEL32.dll").bytes);
        QDir(root_).mkpath(QStringLiteral("tree/sub/deeper"));
        QDir(root_).mkpath(QStringLiteral("tree/locked"));
        for (const char* name : {"tree/B.dll", "tree/a.dll", "tree/a-b.dll", "tree/sub/x.dll", "tree/sub/deeper/y.dll",
                                 "tree/locked/hidden.dll", "one.dll", "two.dll", "we\nird.dll"})
            WriteBytes(In(QString::fromUtf8(name)), image);
        WriteBytes(In(QStringLiteral("tree/sub/readme.txt")), "not an image");
        // Below a named folder neither link is followed: the one to its own folder
        // would loop, the one to a file would dump it twice.
        QVERIFY(QFile::link(QStringLiteral("."), In(QStringLiteral("tree/sub/loop"))));
        QVERIFY(QFile::link(In(QStringLiteral("tree/a.dll")), In(QStringLiteral("tree/link.dll"))));
        QVERIFY(QFile::link(In(QStringLiteral("tree")), In(QStringLiteral("tree-link"))));
        QVERIFY(mkfifo(QFile::encodeName(In(QStringLiteral("tree/sub/fifo"))).constData(), 0644) == 0);
        WriteBytes(In(QStringLiteral("list.txt")), (In("two.dll") + u'\n' + u'\n' + In("one.dll") + u'\n').toUtf8());
        QByteArray nulList = In(QStringLiteral("we\nird.dll")).toUtf8() + '\0' + In("one.dll").toUtf8() + '\0';
        WriteBytes(In(QStringLiteral("list.nul")), nulList);
        for (const QString& sub :
             {QStringLiteral("tree"), QStringLiteral("tree/sub"), QStringLiteral("tree/sub/deeper")})
            QVERIFY(chmod(QFile::encodeName(In(sub)).constData(), 0755) == 0);
        QVERIFY(chmod(QFile::encodeName(In(QStringLiteral("tree/locked"))).constData(), 0) == 0);
    }

    void cleanupTestCase() { chmod(QFile::encodeName(In(QStringLiteral("tree/locked"))).constData(), 0755); }

    // Where the paths come from and the order their records come in; "R:" names
    // the root, " | " separates a refused path from its reason. A walk passes over
    // readme.txt, which is no PE file, without a word.
    void inputs_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("status");
        const QString folder = QStringLiteral(" | is a folder; give -r to dump the files below it");
        const QString denied = QStringLiteral(" | cannot read the folder: Permission denied");
        QTest::newRow("list from a file, after the arguments")
            << QStringList{"R:one.dll", "--files-from", "R:list.txt"} << QByteArray()
            << QStringList{"R:one.dll", "R:two.dll", "R:one.dll"} << 0;
        QTest::newRow("list from standard input")
            << QStringList{"--files-from", "-"} << (In("two.dll") + u'\n' + In("one.dll")).toUtf8()
            << QStringList{"R:two.dll", "R:one.dll"} << 0;
        QTest::newRow("NUL-separated, a newline inside a name")
            << QStringList{"-0", "--files-from", "R:list.nul"} << QByteArray()
            << QStringList{"R:we\nird.dll", "R:one.dll"} << 0;
        QTest::newRow("folder walked: byte order, no links, unreadable folder reported")
            << QStringList{"-r", "R:tree"} << QByteArray()
            << QStringList{"R:tree/B.dll",           "R:tree/a-b.dll",          "R:tree/a.dll",
                           "R:tree/locked" + denied, "R:tree/sub/deeper/y.dll", "R:tree/sub/x.dll"}
            << 1;
        QTest::newRow("folder from a list, with a trailing slash")
            << QStringList{"--recursive", "--files-from", "-"} << (In("tree/sub/") + u'\n').toUtf8()
            << QStringList{"R:tree/sub/deeper/y.dll", "R:tree/sub/x.dll"} << 0;
        QTest::newRow("a file named is reported, not passed over")
            << QStringList{"-r", "R:tree/sub/readme.txt"} << QByteArray()
            << QStringList{"R:tree/sub/readme.txt | no MZ signature"} << 1;
        QTest::newRow("links named are followed")
            << QStringList{"-r", "R:tree/link.dll", "R:tree-link/sub/deeper"} << QByteArray()
            << QStringList{"R:tree/link.dll", "R:tree-link/sub/deeper/y.dll"} << 0;
        QTest::newRow("folder without -r") << QStringList{"R:one.dll", "R:tree", "R:two.dll"} << QByteArray()
                                           << QStringList{"R:one.dll", "R:tree" + folder, "R:two.dll"} << 1;
        QTest::newRow("missing file among good ones")
            << QStringList{"R:one.dll", "R:gone.dll", "R:two.dll"} << QByteArray()
            << QStringList{"R:one.dll", "R:gone.dll | No such file or directory", "R:two.dll"} << 1;
        QTest::newRow("empty list") << QStringList{"--files-from", "-"} << QByteArray("\n") << QStringList{} << 0;
        // Passed over as in a walk: a readable file that does not begin with "MZ",
        // named or listed; what cannot be read, or is no file, is still refused.
        QTest::newRow("--skip-non-pe, named and listed")
            << QStringList{"--skip-non-pe", "R:tree/sub/readme.txt", "R:one.dll", "R:tree", "--files-from", "-"}
            << (In("tree/sub/readme.txt") + u'\n' + In("gone.dll") + u'\n' + In("two.dll") + u'\n').toUtf8()
            << QStringList{"R:one.dll", "R:tree" + folder, "R:gone.dll | No such file or directory", "R:two.dll"} << 1;
        // Longer than what the list is read in at a time, and than any name the system takes.
        const QString longName(100000, u'x');
        QTest::newRow("a line longer than the list's buffer")
            << QStringList{"--files-from", "-"} << (longName + u'\n' + In("one.dll")).toUtf8()
            << QStringList{longName + QStringLiteral(" | File name too long"), "R:one.dll"} << 1;
    }

    void inputs() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, records);
        QFETCH(int, status);
        for (QString& arg : args)
            arg.replace(QStringLiteral("R:"), root_ + u'/');
        for (QString& record : records)
            record.replace(QStringLiteral("R:"), root_ + u'/');
        for (const char* jobs : {"1", "8"}) {
            const QString trace = QStringLiteral("-j ") + QString::fromUtf8(jobs);
            const ToolRun run = RunTool(QStringList{"--json", "-q", "-j", jobs} + args, input);
            QVERIFY2(run.status != 99, "could not run as the user nobody");
            QCOMPARE(Records(run.out), records);
            QVERIFY2(run.status == status, qPrintable(trace + QStringLiteral(": status %1").arg(run.status)));
            // Standard error names each refusal, in the same order, as "vorlin-dump: PATH: REASON".
            QStringList refusals;
            for (const QString& record : records)
                if (record.contains(QStringLiteral(" | ")))
                    refusals << QStringLiteral("vorlin-dump: ") +
                                    QString(record).replace(QStringLiteral(" | "), QStringLiteral(": "));
            QCOMPARE(QString::fromUtf8(run.err), refusals.isEmpty() ? QString() : refusals.join(u'\n') + u'\n');
        }
    }

    // The output and the messages do not depend on the number of jobs, and are
    // the single-file dumps one after another, but for the files that do not begin
    // with "MZ": the walk passes over them.
    void sameOutputForAnyJobs_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }

    void sameOutputForAnyJobs() {
        QFETCH(bool, json);
        QTemporaryDir mix;
        const QStringList names = WriteMix(mix.path());
        std::vector<std::string> args{"-r", QFile::encodeName(mix.path()).toStdString()};
        if (json)
            args.insert(args.begin(), "--json");
        DumpResult one;
        for (const char* jobs : {"1", "8", "3"}) {
            std::vector<std::string> withJobs{"-j", jobs};
            withJobs.insert(withJobs.end(), args.begin(), args.end());
            std::ostringstream out;
            std::ostringstream err;
            DumpResult result;
            result.status = RunDump(withJobs, out, err);
            result.out = out.str();
            result.err = err.str();
            if (one.status == -1) {
                one = result;
                continue;
            }
            QCOMPARE(result.status, one.status);
            QVERIFY2(result.out == one.out, jobs);
            QCOMPARE(result.Err(), one.Err());
        }
        QCOMPARE(one.status, kDumpRefused);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        std::string expected;
        for (const QString& name : sorted) {
            QFile file(mix.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (!file.read(2).startsWith("MZ"))
                continue;
            std::vector<std::string> single{QFile::encodeName(mix.filePath(name)).toStdString()};
            if (json)
                single.insert(single.begin(), "--json");
            expected += Dump(single).out;
        }
        QVERIFY(expected == one.out);
        QVERIFY(one.out.size() > 10000);
    }

    // Files whose records are MB long, among small ones: with several jobs the
    // jobs behind the front hold more than their budget and wait, or are printed
    // by their own thread once their turn comes while they are still formed; the
    // output is still that of one job, byte for byte, run after run.
    void largeRecordsSameOutputForAnyJobs() {
        QTemporaryDir mix;
        const QByteArray small = Bytes(Plain("KERNEL32.dll").bytes);
        const QByteArray thunks = Bytes(hostile::SharedThunkTable(160u << 10, 64));
        const QByteArray overlap = Bytes(hostile::HeaderOverlap(160u << 10));
        for (int i = 0; i < 9; ++i) {
            WriteBytes(mix.filePath(QStringLiteral("%1-large.dll").arg(i, 2, 10, QChar(u'0'))),
                       i % 3 == 0 ? overlap : thunks);
            WriteBytes(mix.filePath(QStringLiteral("%1-small.dll").arg(i, 2, 10, QChar(u'0'))), small);
        }
        const std::string folder = QFile::encodeName(mix.path()).toStdString();
        const DumpResult one = Dump({"--json", "-j", "1", "-r", folder});
        QCOMPARE(one.status, kDumpOk);
        QCOMPARE(Records(QByteArray::fromStdString(one.out)).size(), qsizetype(18));
        // More than the large jobs may hold together, so that some must wait.
        QVERIFY(one.out.size() > (size_t(16) << 20));
        for (const char* jobs : {"8", "3"}) {
            const DumpResult many = Dump({"--json", "-j", jobs, "-r", folder});
            QCOMPARE(many.status, one.status);
            QVERIFY2(many.out == one.out, jobs);
            QCOMPARE(many.Err(), one.Err());
        }
    }

    // --memory reads its size as GNU sort's --buffer-size does: K by default, the
    // binary units, b for bytes and % of the memory.
    void memorySizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("a bare number is KiB") << QStringLiteral("64") << true << (quint64(64) << 10);
        QTest::newRow("b") << QStringLiteral("100b") << true << quint64(100);
        QTest::newRow("k and K") << QStringLiteral("3k") << true << (quint64(3) << 10);
        QTest::newRow("M") << QStringLiteral("64M") << true << (quint64(64) << 20);
        QTest::newRow("g") << QStringLiteral("2g") << true << (quint64(2) << 30);
        QTest::newRow("E, the last that fits") << QStringLiteral("15E") << true << (quint64(15) << 60);
        QTest::newRow("16E wraps") << QStringLiteral("16E") << false << quint64(0);
        QTest::newRow("percent of 8 GiB") << QStringLiteral("25%") << true << (quint64(2) << 30);
        QTest::newRow("more than all of it") << QStringLiteral("101%") << false << quint64(0);
        QTest::newRow("zero") << QStringLiteral("0M") << false << quint64(0);
        QTest::newRow("no number") << QStringLiteral("M") << false << quint64(0);
        QTest::newRow("two suffixes") << QStringLiteral("1MB") << false << quint64(0);
        QTest::newRow("unknown suffix") << QStringLiteral("1Q") << false << quint64(0);
        QTest::newRow("negative") << QStringLiteral("-1M") << false << quint64(0);
        QTest::newRow("empty") << QStringLiteral("") << false << quint64(0);
    }

    void memorySizes() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint64, bytes);
        uint64_t parsed = 0;
        QCOMPARE(ParseMemorySize(text.toStdString(), uint64_t(8) << 30, parsed), valid);
        if (valid)
            QCOMPARE(quint64(parsed), bytes);
        const DumpResult run =
            Dump({"--memory", text.toStdString(), "-q", QFile::encodeName(In("one.dll")).toStdString()});
        QCOMPARE(run.status, valid ? kDumpOk : kDumpUsage);
    }

    // The budget: half the lowest limit, no more than the available memory or an
    // eighth of the machine's, whichever is more, nor three quarters of it, and
    // never less than the least.
    void budgetRule_data() {
        constexpr uint64_t kMiB = uint64_t(1) << 20;
        constexpr uint64_t kNone = UINT64_MAX;
        QTest::addColumn<MachineMemory>("machine");
        QTest::addColumn<quint64>("budget");
        QTest::newRow("no limit: what is available")
            << MachineMemory{kNone, kNone, kNone, 6000 * kMiB, 16000 * kMiB} << quint64(6000 * kMiB);
        QTest::newRow("little available: an eighth of the machine")
            << MachineMemory{kNone, kNone, kNone, 100 * kMiB, 16000 * kMiB} << quint64(2000 * kMiB);
        QTest::newRow("all available: three quarters")
            << MachineMemory{kNone, kNone, kNone, 16000 * kMiB, 16000 * kMiB} << quint64(12000 * kMiB);
        QTest::newRow("address space: half of it")
            << MachineMemory{400 * kMiB, kNone, kNone, 6000 * kMiB, 16000 * kMiB} << quint64(200 * kMiB);
        QTest::newRow("data below address space")
            << MachineMemory{400 * kMiB, 300 * kMiB, kNone, 6000 * kMiB, 16000 * kMiB} << quint64(150 * kMiB);
        QTest::newRow("the cgroup lowest")
            << MachineMemory{400 * kMiB, kNone, 64 * kMiB, 6000 * kMiB, 16000 * kMiB} << quint64(32 * kMiB);
        QTest::newRow("never below the least")
            << MachineMemory{4 * kMiB, kNone, kNone, 6000 * kMiB, 16000 * kMiB} << quint64(kLeastBudget);
        QTest::newRow("machine unknown: the limit")
            << MachineMemory{400 * kMiB, kNone, kNone, 0, 0} << quint64(200 * kMiB);
    }

    void budgetRule() {
        QFETCH(MachineMemory, machine);
        QFETCH(quint64, budget);
        QCOMPARE(quint64(BudgetOf(machine)), budget);
    }

    // Records that wait go to disk when memory is short, and come back in their
    // place: the output is that of one job, for every form. A folder the disk
    // cannot be used in is named once, and the records wait in memory.
    void spilledRecordsSameOutput_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("folderThere");
        for (const char* form : {"--json", "--rows", "-q"}) {
            QTest::addRow("%s, folder there", form) << QString::fromUtf8(form) << true;
            QTest::addRow("%s, no folder", form) << QString::fromUtf8(form) << false;
        }
    }

    void spilledRecordsSameOutput() {
        QFETCH(QString, form);
        QFETCH(bool, folderThere);
        // A slow file first, so that the records of those behind it wait.
        QTemporaryDir mix;
        WriteBytes(mix.filePath(QStringLiteral("0-slow.dll")), ManyExports(300000));
        const QByteArray thunks = Bytes(hostile::SharedThunkTable(96u << 10, 64));
        const QByteArray small = Bytes(Plain("KERNEL32.dll").bytes);
        for (int i = 1; i <= 12; ++i)
            WriteBytes(mix.filePath(QStringLiteral("%1.dll").arg(i, 2, 10, QChar(u'0'))), i % 2 == 0 ? thunks : small);
        const std::string folder = QFile::encodeName(mix.path()).toStdString();
        const DumpResult one = Dump({form.toStdString(), "-j", "1", "-r", folder});
        QCOMPARE(one.status, kDumpOk);
        QTemporaryDir disk;
        const QString place = folderThere ? disk.path() : disk.path() + QStringLiteral("/gone");
        const TemporaryFolderSet set(place);
        DumpRunMemory memory;
        const DumpResult many = DumpMetered({form.toStdString(), "-j", "4", "--memory", "2M", "-r", folder}, memory);
        QCOMPARE(many.status, one.status);
        QVERIFY(many.out == one.out);
        const QString named = QStringLiteral("vorlin-dump: ") + place +
                              QStringLiteral(": cannot hold the records that wait for their turn: No such file or "
                                             "directory; they wait in memory\n");
        QCOMPARE(many.Err(), folderThere ? QString() : named);
        // Everything the jobs took and the records held was given back.
        QCOMPARE(memory.heldAtEnd, int64_t(0));
        QVERIFY(QDir(disk.path()).isEmpty());
    }

    // A new job starts only while the running ones leave room: under a budget no
    // job fits in, the files are dumped one after another, and the run holds what
    // one of them holds, however many jobs were asked for; it ends, and gives
    // back all it took.
    void budgetAdmitsJobs() {
        QTemporaryDir copies;
        const QByteArray image = ManyExports(60000);
        std::vector<std::string> args{"--json", "-j", "4", "--memory", "1b"};
        for (int i = 0; i < 8; ++i)
            args.push_back(
                QFile::encodeName(WriteFile(copies.filePath(QStringLiteral("%1.dll").arg(i)), image)).toStdString());
        DumpRunMemory single;
        const DumpResult alone = DumpMetered({"--json", "-j", "2", args.back()}, single);
        QCOMPARE(alone.status, kDumpOk);
        QCOMPARE(single.heldAtEnd, int64_t(0));
        QVERIFY2(single.mostHeld > (int64_t(2) << 20), qPrintable(QString::number(single.mostHeld)));
        DumpRunMemory memory;
        const DumpResult run = DumpMetered(args, memory);
        QCOMPARE(run.status, kDumpOk);
        QCOMPARE(Records(QByteArray::fromStdString(run.out)).size(), qsizetype(8));
        QCOMPARE(memory.heldAtEnd, int64_t(0));
        QVERIFY2(memory.mostHeld < single.mostHeld * 3 / 2,
                 qPrintable(QStringLiteral("held %1 bytes; one file %2").arg(memory.mostHeld).arg(single.mostHeld)));
        // With room for all, the jobs run at once and hold more.
        DumpRunMemory roomy;
        args[4] = "1G";
        QCOMPARE(DumpMetered(args, roomy).out, run.out);
        QCOMPARE(roomy.heldAtEnd, int64_t(0));
        QVERIFY(roomy.mostHeld > single.mostHeld * 3 / 2);
    }

    // A file refused for want of room for its mapping while other jobs ran is dumped
    // again alone: the output is that of one job. When it cannot be mapped even
    // alone, it is lost to the run (status 2) at every job count.
    void refusedForMemoryDumpedAgainAlone_data() {
        QTest::addColumn<int>("slotsLeft");
        QTest::newRow("one mapping left") << 1;
        QTest::newRow("none left") << 0;
    }

    void refusedForMemoryDumpedAgainAlone() {
        QFETCH(int, slotsLeft);
        QTemporaryDir copies;
        const QByteArray image = ManyExports(60000);
        std::vector<std::string> paths;
        paths.reserve(6);
        for (int i = 0; i < 6; ++i)
            paths.push_back(
                QFile::encodeName(WriteFile(copies.filePath(QStringLiteral("%1.dll").arg(i)), image)).toStdString());
        std::vector<std::string> args{"--json", "-j", "1"};
        args.insert(args.end(), paths.begin(), paths.end());
        const DumpResult whole = Dump(args);
        QCOMPARE(whole.status, kDumpOk);
        // The table of live mappings filled but for slotsLeft.
        const std::string small = WriteFile(copies, QStringLiteral("filler"), std::vector<uint8_t>(4096, 1));
        std::vector<ImageView*> held;
        for (ImageView* view; (view = MapFileView(small)) != nullptr;)
            held.push_back(view);
        for (int i = 0; i < slotsLeft && !held.empty(); ++i) {
            UnmapFileView(held.back());
            held.pop_back();
        }
        DumpResult results[2];
        int i = 0;
        for (const char* jobs : {"1", "4"}) {
            args[2] = jobs;
            results[i++] = Dump(args);
        }
        for (ImageView* view : held)
            UnmapFileView(view);
        QVERIFY(!held.empty());
        for (const DumpResult& result : results) {
            if (slotsLeft > 0) {
                QCOMPARE(result.status, kDumpOk);
                QVERIFY(result.out == whole.out);
                QCOMPARE(result.Err(), QString());
            } else {
                QCOMPARE(result.status, kDumpLost);
                QCOMPARE(Records(QByteArray::fromStdString(result.out)).size(), qsizetype(6));
                QCOMPARE(result.err, results[0].err);
                QVERIFY(result.Err().endsWith(QStringLiteral(": cannot be mapped: Cannot allocate memory\n")));
            }
        }
        QVERIFY(results[1].out == results[0].out);
    }

    // The disk's faults: a file system with no space left (a tmpfs of 64 KiB,
    // mounted in a mount namespace of the test's own) and a folder the tool may not
    // write in. Each is named once; the records wait in memory, and the output is
    // that of one job.
    void spillFaults_data() {
        QTest::addColumn<bool>("noSpace");
        QTest::newRow("no space left") << true;
        QTest::newRow("folder not writable") << false;
    }

    void spillFaults() {
        QFETCH(bool, noSpace);
        const QString mix = SpillMix();
        const QStringList args{"--json", "-q", "--memory", "2M", "-r", mix};
        const ToolRun one = RunTool(QStringList{"-j", "1"} + args);
        QCOMPARE(one.status, 0);
        QTemporaryDir disk;
        QVERIFY(chmod(QFile::encodeName(disk.path()).constData(), 0555) == 0);
        ToolRun run;
        QString reason;
        if (noSpace) {
            QProcess process;
            const QString script = QStringLiteral("d=$1; t=$2; shift 2; mount -t tmpfs -o size=64k vorlin \"$d\" || "
                                                  "exit 97; TMPDIR=$d exec \"$t\" \"$@\"");
            process.start(QStringLiteral("unshare"),
                          QStringList{"-rm", "sh", "-c", script, "sh", disk.path(), kTool, "-j", "4"} + args);
            process.waitForFinished(120000);
            run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            run.out = process.readAllStandardOutput();
            run.err = process.readAllStandardError();
            if (run.status == 97 || run.err.startsWith("unshare"))
                QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") + QString::fromUtf8(run.err)));
            reason = QString::fromLocal8Bit(strerror(ENOSPC));
        } else {
            // Root writes in any folder: the tool runs as nobody then (RunTool).
            qputenv("TMPDIR", QFile::encodeName(disk.path()));
            run = RunTool(QStringList{"-j", "4"} + args);
            qunsetenv("TMPDIR");
            QVERIFY2(run.status != 99, "could not run as the user nobody");
            reason = QString::fromLocal8Bit(strerror(EACCES));
        }
        QCOMPARE(run.status, 0);
        QVERIFY(run.out == one.out);
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("vorlin-dump: ") + disk.path() +
                     QStringLiteral(": cannot hold the records that wait for their turn: ") + reason +
                     QStringLiteral("; they wait in memory\n"));
        QVERIFY(chmod(QFile::encodeName(disk.path()).constData(), 0755) == 0);
        QVERIFY(QDir(disk.path()).isEmpty());
    }

    // A stop while records wait on disk leaves no file behind: they are unlinked
    // from the start. Nobody reads the output, so the front record blocks in a
    // write and the ones behind it go to disk.
    void stopWhileSpilled() {
        const QString mix = SpillMix();
        QTemporaryDir disk;
        int outPipe[2];
        QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        pid_t pid = -1;
        {
            const TemporaryFolderSet set(disk.path());
            // Room for the jobs beside the front one, none for all the records behind it.
            pid = Spawn({"--json", "-q", "-j", "4", "--memory", "8M", "-r", mix}, in, outPipe[1], -1);
        }
        close(in);
        close(outPipe[1]);
        QVERIFY(pid > 0);
        int onDisk = 0;
        for (int tries = 0; tries < 3000 && onDisk == 0; ++tries) {
            usleep(10000);
            onDisk = FilesOpenIn(pid, disk.path());
        }
        QVERIFY(kill(pid, SIGTERM) == 0);
        const int status = WaitFor(pid, 20);
        close(outPipe[0]);
        QVERIFY2(onDisk > 0, "no record went to disk");
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM,
                 qPrintable(QStringLiteral("wait status %1").arg(status)));
        QVERIFY(QDir(disk.path()).isEmpty());
    }

    // A mapped file that shrinks, or is written, while it is dumped is no one state
    // of the file: it is named and refused, after the part printed. The tool is
    // held in a write (nobody reads yet) while the file is changed.
    void changedWhileDumped_data() {
        QTest::addColumn<bool>("shrink");
        QTest::addColumn<QString>("jobs");
        QTest::newRow("shrank, one job") << true << QStringLiteral("1");
        QTest::newRow("written, four jobs") << false << QStringLiteral("4");
    }

    void changedWhileDumped() {
        QFETCH(bool, shrink);
        QFETCH(QString, jobs);
        const QString path = In(QStringLiteral("changing-%1.dll").arg(shrink ? "shrank" : "written"));
        const QByteArray image = ManyExports(100000);
        QVERIFY(image.size() > FileContents::kReadWhole);
        WriteBytes(path, image);
        int outPipe[2] = {-1, -1};
        int errPipe[2] = {-1, -1};
        QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = Spawn({"-q", "-j", jobs, path, In("one.dll")}, in, outPipe[1], errPipe[1]);
        close(in);
        close(outPipe[1]);
        close(errPipe[1]);
        QVERIFY(pid > 0);
        // The first bytes come once the record is formed in pieces, long before the
        // rest fits in the pipe.
        pollfd poller{outPipe[0], POLLIN, 0};
        QVERIFY(poll(&poller, 1, 30000) == 1);
        if (shrink) {
            QVERIFY(truncate(QFile::encodeName(path).constData(), off_t(image.size() / 2)) == 0);
        } else {
            const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        }
        const QByteArray out = ReadToEnd(outPipe[0]);
        const QByteArray err = ReadToEnd(errPipe[0]);
        close(outPipe[0]);
        close(errPipe[0]);
        const int status = WaitFor(pid, 60);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), kDumpRefused);
        QCOMPARE(QString::fromUtf8(err), QStringLiteral("vorlin-dump: ") + path + QStringLiteral(": ") +
                                             (shrink ? QStringLiteral("shrank") : QStringLiteral("changed")) +
                                             QStringLiteral(" while it was dumped\n"));
        const QByteArray last =
            QByteArray::fromStdString(Dump({"-q", QFile::encodeName(In("one.dll")).toStdString()}).out);
        QVERIFY(out.startsWith("# " + QFile::encodeName(path) + '\n'));
        QVERIFY(out.endsWith("\n" + last));
    }

    // A stop in --rows ends at a row's end, wherever it falls, while the output is
    // read at a steady pace: every line printed is a whole row.
    void rowsStopAtRowEnd() {
        const std::string path = QFile::encodeName(In("rows-stop.dll")).toStdString();
        WriteBytes(In("rows-stop.dll"), ManyExports(20000));
        QByteArray list;
        for (int i = 0; i < 200; ++i)
            list += QByteArray::fromStdString(path) + '\n';
        const QString listPath = In(QStringLiteral("rows-stop.list"));
        WriteBytes(listPath, list);
        for (int round = 0; round < 6; ++round) {
            int outPipe[2];
            QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            const pid_t pid = Spawn({"--rows", "-q", "-j", "4", "--files-from", listPath}, in, outPipe[1], -1);
            close(in);
            close(outPipe[1]);
            QVERIFY(pid > 0);
            QByteArray out;
            char buffer[8192];
            bool signalled = false;
            for (ssize_t got; (got = read(outPipe[0], buffer, sizeof buffer)) > 0;) {
                out.append(buffer, got);
                if (!signalled && out.size() > (qsizetype(256) << 10) + qsizetype(round) * 40000) {
                    QVERIFY(kill(pid, round % 2 == 0 ? SIGINT : SIGTERM) == 0);
                    signalled = true;
                }
                usleep(200);
            }
            close(outPipe[0]);
            const int status = WaitFor(pid, 20);
            QVERIFY2(signalled, "the run ended before the stop");
            QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("wait status %1").arg(status)));
            QVERIFY2(out.endsWith('\n'), qPrintable(QStringLiteral("round %1: the last row is cut").arg(round)));
            const QList<QByteArray> lines = out.chopped(1).split('\n');
            for (const QByteArray& line : lines) {
                QJsonParseError problem{};
                QJsonDocument::fromJson(line, &problem);
                QVERIFY2(problem.error == QJsonParseError::NoError, line.left(80).constData());
            }
        }
    }

    // A stream that begins with "MZ" holds no memory: it waits in an unlinked file
    // and is dumped as a file is. Where no such file can be made, it is read into
    // memory up to the budget, and past it lost to the run.
    void streamBounded_data() {
        QTest::addColumn<bool>("folderThere");
        QTest::newRow("in a file") << true;
        QTest::newRow("no folder, past the budget") << false;
    }

    void streamBounded() {
        QFETCH(bool, folderThere);
        const QByteArray image = ManyExports(8000);
        QVERIFY(image.size() > (qsizetype(64) << 10));
        const QString path = In(QStringLiteral("stream-source.dll"));
        WriteBytes(path, image);
        const ToolRun asFile = RunTool({"--json", "-q", path});
        QCOMPARE(asFile.status, 0);
        QTemporaryDir disk;
        QVERIFY(chmod(QFile::encodeName(disk.path()).constData(), 0777) == 0);
        const TemporaryFolderSet set(folderThere ? disk.path() : disk.path() + QStringLiteral("/gone"));
        const ToolRun run = RunTool({"--json", "-q", "--memory", "64K", "-"}, image);
        if (folderThere) {
            QCOMPARE(run.status, 0);
            QCOMPARE(run.out, QByteArray(asFile.out).replace(QFile::encodeName(path), "-"));
            QCOMPARE(run.err, QByteArray());
        } else {
            QCOMPARE(run.status, kDumpLost);
            QCOMPARE(Records(run.out),
                     QStringList{QStringLiteral("- | read error: ") + QString::fromLocal8Bit(strerror(ENOMEM))});
        }
        QVERIFY(QDir(disk.path()).isEmpty());
    }

    // The progress line shows on a terminal and is cleared at the end; in a pipe,
    // or with --quiet, standard error holds no carriage return and no escape.
    void progress_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("terminal") << true << false;
        QTest::newRow("terminal, --quiet") << true << true;
        QTest::newRow("pipe") << false << false;
    }

    void progress() {
        QFETCH(bool, terminal);
        QFETCH(bool, quiet);
        QStringList args{"--skip-non-pe", In("tree/sub/readme.txt"), "-r", In("tree/sub"), In("gone.dll")};
        if (quiet)
            args.prepend("--quiet");
        int status = -1;
        QByteArray err;
        if (terminal) {
            err = ErrOnTerminal(args, status);
        } else {
            const ToolRun run = RunTool(args);
            status = run.status;
            err = run.err;
        }
        QCOMPARE(status, 1);
        // The refusal of gone.dll is there in every case; readme.txt is passed over,
        // named and in the walk.
        QVERIFY(err.contains("gone.dll: No such file or directory"));
        QVERIFY(!err.contains("readme.txt"));
        const bool shown = terminal && !quiet;
        QCOMPARE(err.contains("\rvorlin-dump: 5 of 5 files: 2 dumped, 1 refused, 2 skipped, "), shown);
        QCOMPARE(err.contains('\r'), shown);
        QCOMPARE(err.contains('\033'), shown);
        if (shown)
            QVERIFY2(err.endsWith("\r\033[K"), err.right(60).constData());
    }

    // --verbose names each file --skip-non-pe passed over, standard input among
    // them, in its place among the refusals.
    void verboseSkipNonPe() {
        const QString text = In(QStringLiteral("tree/sub/readme.txt"));
        const ToolRun run =
            RunTool({"--verbose", "--skip-non-pe", text, In("gone.dll"), "-", In("one.dll")}, "plain text\n");
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("vorlin-dump: ") + text +
                                                 QStringLiteral(": skipped: no MZ signature\nvorlin-dump: ") +
                                                 In("gone.dll") +
                                                 QStringLiteral(": No such file or directory\n"
                                                                "vorlin-dump: -: skipped: no MZ signature\n"));
        QVERIFY(run.out.startsWith("# " + QFile::encodeName(In("one.dll")) + '\n'));
        QCOMPARE(run.out.count("\n# "), 0);
    }

    // A run stopped by SIGINT or SIGTERM ends by that signal, as a shell needs to
    // end its loop, and soon: within half a second of the signal (the record being
    // printed has 50 ms to end; the rest is room for a loaded machine), while it
    // dumps, while it waits on a list that does not come, and while its output is a
    // pipe that nobody reads. What it printed is whole records, but for the last,
    // which may be cut.
    void endedBySignal_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("situation");
        for (const int signal : {SIGINT, SIGTERM}) {
            for (const char* situation : {"dumping", "list stalled", "output full"})
                QTest::addRow("%s, %s", strsignal(signal), situation) << signal << QString::fromUtf8(situation);
        }
    }

    void endedBySignal() {
        QFETCH(int, signal);
        QFETCH(QString, situation);
        const std::string path = QFile::encodeName(In("one.dll")).toStdString();
        const QByteArray record = QByteArray::fromStdString(Dump({"--json", path}).out);
        const QString many = In(QStringLiteral("many.list"));
        if (!QFile::exists(many)) {
            QByteArray list;
            for (int i = 0; i < 100000; ++i)
                list += QByteArray::fromStdString(path) + '\n';
            WriteBytes(many, list);
        }
        const QString fifo = In(QStringLiteral("stalled.fifo"));
        const bool stalled = situation == QStringLiteral("list stalled");
        if (stalled) {
            unlink(QFile::encodeName(fifo).constData());
            QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        }
        int outPipe[2];
        int errPipe[2];
        QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid =
            Spawn({"--json", "-j", "4", "--files-from", stalled ? fifo : many}, in, outPipe[1], errPipe[1]);
        close(in);
        close(outPipe[1]);
        close(errPipe[1]);
        QVERIFY(pid > 0);
        QByteArray out;
        int writer = -1;
        if (stalled) {
            // One path, and then the list stays open with nothing more in it.
            writer = open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(writer >= 0);
            const QByteArray line = QByteArray::fromStdString(path) + '\n';
            QCOMPARE(write(writer, line.constData(), size_t(line.size())), ssize_t(line.size()));
            QVERIFY(ReadLine(outPipe[0], out));
        } else if (situation == QStringLiteral("dumping")) {
            QVERIFY(ReadLine(outPipe[0], out));
        } else {
            // Nobody reads: the tool blocks in a write once the pipe is full, and
            // what the pipe holds stops growing.
            int held = 0;
            for (int same = 0, tries = 0; (held == 0 || same < 20) && tries < 3000; ++tries) {
                usleep(10000);
                int now = 0;
                QVERIFY(ioctl(outPipe[0], FIONREAD, &now) == 0);
                same = now == held ? same + 1 : 0;
                held = now;
            }
            QVERIFY(held > 0);
        }
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(kill(pid, signal) == 0);
        const int status = WaitFor(pid, 20);
        const qint64 took = sinceSignal.elapsed();
        if (writer >= 0)
            close(writer);
        out += ReadToEnd(outPipe[0]);
        const QByteArray err = ReadToEnd(errPipe[0]);
        close(outPipe[0]);
        close(errPipe[0]);
        QVERIFY2(status != -1, "still running 20 seconds after the signal");
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal,
                 qPrintable(QStringLiteral("wait status %1").arg(status)));
        QVERIFY2(took < 500, qPrintable(QStringLiteral("ended %1 ms after the signal").arg(took)));
        QVERIFY(!out.isEmpty());
        QVERIFY2(out.size() < record.size() * 100000, "the run was not stopped");
        qsizetype at = 0;
        for (; at + record.size() <= out.size(); at += record.size())
            QVERIFY2(out.mid(at, record.size()) == record, "a record before the last was cut");
        QVERIFY2(record.startsWith(out.mid(at)), "the last record is not a piece of a record");
        QCOMPARE(err, QByteArray());
    }

    // "| head": the reader leaves after one line; the tool ends by SIGPIPE, as a
    // filter in a pipe does, and says nothing.
    void closedPipe() {
        const std::string path = QFile::encodeName(In("one.dll")).toStdString();
        QByteArray list;
        for (int i = 0; i < 20000; ++i)
            list += QByteArray::fromStdString(path) + '\n';
        const QString listPath = In(QStringLiteral("closed-pipe.list"));
        WriteBytes(listPath, list);
        int outPipe[2];
        int errPipe[2];
        QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0 && pipe2(errPipe, O_CLOEXEC) == 0);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // This test process ignores SIGPIPE, and the tool inherits that: it must put
        // the default action back itself.
        const pid_t pid = Spawn({"--json", "-j", "4", "--files-from", listPath}, in, outPipe[1], errPipe[1]);
        close(in);
        close(outPipe[1]);
        close(errPipe[1]);
        QVERIFY(pid > 0);
        QByteArray out;
        QVERIFY(ReadLine(outPipe[0], out));
        close(outPipe[0]);
        const int status = WaitFor(pid, 60);
        const QByteArray err = ReadToEnd(errPipe[0]);
        close(errPipe[0]);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE,
                 qPrintable(QStringLiteral("wait status %1").arg(status)));
        QCOMPARE(err, QByteArray());
    }

    // A pipe on standard output is grown to 256 KiB (where the system allows that
    // much), so that the dump can run ahead of its reader; a larger one is kept.
    void outputPipeGrown_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QFile maxSize(QStringLiteral("/proc/sys/fs/pipe-max-size"));
        QVERIFY(maxSize.open(QIODevice::ReadOnly));
        const int allowed = maxSize.readAll().trimmed().toInt();
        QVERIFY(allowed > 0);
        QTest::newRow("default pipe") << 0 << std::min(allowed, 256 << 10);
        QTest::newRow("larger pipe") << (512 << 10) << (512 << 10);
    }

    void outputPipeGrown() {
        QFETCH(int, before);
        QFETCH(int, after);
        int outPipe[2];
        QVERIFY(pipe2(outPipe, O_CLOEXEC) == 0);
        if (before != 0 && fcntl(outPipe[1], F_SETPIPE_SZ, before) < before) {
            close(outPipe[0]);
            close(outPipe[1]);
            QSKIP("this system gives no pipe of 512 KiB");
        }
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = Spawn({In("one.dll")}, in, outPipe[1], -1);
        close(in);
        close(outPipe[1]);
        QVERIFY(pid > 0);
        const QByteArray out = ReadToEnd(outPipe[0]);
        const int room = fcntl(outPipe[0], F_GETPIPE_SZ);
        close(outPipe[0]);
        const int status = WaitFor(pid, 60);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QStringLiteral("wait status %1").arg(status)));
        QVERIFY(out.startsWith("# "));
        QCOMPARE(room, after);
    }

    // Views mapped on many threads at once each get a slot of their own in the
    // table of live mappings: after the file shrank to nothing, a read of every
    // view meets zeros. A view whose slot another thread took would end the test
    // process with SIGBUS instead.
    void viewsMappedOnManyThreads() {
        const QString path = In(QStringLiteral("shrinking.bin"));
        WriteBytes(path, QByteArray(qsizetype(3) * 4096, 'x'));
        const std::string file = QFile::encodeName(path).toStdString();
        constexpr int kThreads = 16;
        constexpr int kViewsEach = 15; // 240 of the table's 256 slots
        for (int round = 0; round < 20; ++round) {
            QVERIFY(truncate(file.c_str(), off_t(3) * 4096) == 0);
            std::vector<std::vector<ImageView*>> views(kThreads);
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            threads.reserve(kThreads);
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    for (int v = 0; v < kViewsEach; ++v)
                        views[size_t(t)].push_back(MapFileView(file));
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            QVERIFY(truncate(file.c_str(), 0) == 0);
            int zeros = 0;
            for (const auto& mine : views) {
                for (ImageView* view : mine) {
                    QVERIFY(view != nullptr);
                    zeros += view->base[view->length - 1] == 0 ? 1 : 0;
                }
            }
            QCOMPARE(zeros, kThreads * kViewsEach);
            for (const auto& mine : views)
                for (ImageView* view : mine)
                    UnmapFileView(view);
        }
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        QTest::newRow("-j 0") << QStringList{"-j", "0", "a.dll"} << "--jobs needs a number from 1 to 128";
        QTest::newRow("-j not a number") << QStringList{"--jobs=many", "a.dll"}
                                         << "--jobs needs a number from 1 to 128";
        QTest::newRow("-j beyond the most") << QStringList{"-j129", "a.dll"} << "--jobs needs a number from 1 to 128";
        QTest::newRow("-j without a value") << QStringList{"a.dll", "-j"} << "--jobs needs a value";
        QTest::newRow("--files-from without a value") << QStringList{"--files-from"} << "--files-from needs a value";
        QTest::newRow("--files-from twice")
            << QStringList{"--files-from", "a", "--files-from", "b"} << "--files-from may be given once";
        QTest::newRow("-0 without a list")
            << QStringList{"-0", "a.dll"} << "--null applies to --files-from, which was not given";
        QTest::newRow("a value on a flag") << QStringList{"--quiet=yes", "a.dll"} << "--quiet takes no value";
        QTest::newRow("a value on a flag's prefix") << QStringList{"--qu=yes", "a.dll"} << "--quiet takes no value";
        QTest::newRow("unknown long option") << QStringList{"--yaml", "a.dll"} << "unknown option --yaml";
        QTest::newRow("ambiguous prefix") << QStringList{"--j", "a.dll"} << "option --j is ambiguous: --json, --jobs";
        QTest::newRow("ambiguous prefix with a value")
            << QStringList{"--ver=1", "a.dll"} << "option --ver is ambiguous: --verbose, --version";
        QTest::newRow("unknown letter in a bundle") << QStringList{"-rxq", "a.dll"} << "unknown option -x";
        QTest::newRow("bundle ending in -j") << QStringList{"a.dll", "-qj"} << "--jobs needs a value";
        QTest::newRow("no file, only flags") << QStringList{"-r", "-q", "-j", "2"} << "no file given";
        QTest::newRow("two forms") << QStringList{"--rows", "--json", "a.dll"}
                                   << "--json and --rows are two forms; give one";
        QTest::newRow("a page by a name it does not have")
            << QStringList{"--page", "import", "a.dll"}
            << "--page needs a page number from 0 to 13, all or a page's name: dos, file, optional, sections, "
               "directories, imports, exports, digest, rich, debug, version, resources, delay_imports, tls";
    }

    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        std::vector<std::string> list;
        for (const QString& arg : args)
            list.push_back(arg.toStdString());
        const DumpResult result = Dump(list);
        QCOMPARE(result.status, kDumpUsage);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.Err(),
                 QStringLiteral("vorlin-dump: ") + problem + u'\n' + QString::fromUtf8(kDumpUsageLine) + u'\n');
    }

    // A list that cannot be opened stops the run before anything is printed.
    void unreadableList_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing list file")
            << QStringList{"R:one.dll", "--files-from", "R:no-list"}
            << "vorlin-dump: R:no-list: cannot read the list: No such file or directory\n";
    }

    void unreadableList() {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        std::vector<std::string> list;
        for (const QString& arg : args)
            list.push_back(QString(arg).replace(QStringLiteral("R:"), root_ + u'/').toStdString());
        const DumpResult result = Dump(list);
        QCOMPARE(result.status, kDumpUsage);
        QCOMPARE(result.out, std::string());
        QCOMPARE(result.Err(), problem.replace(QStringLiteral("R:"), root_ + u'/'));
    }

    // Names that are not text, or hold what a terminal acts on, through every way a
    // path comes in: each record's key is distinct and gives the bytes back (the
    // text form's escape undone, JSON's path_bytes decoded), and each message is
    // one line with no control byte that names the file as the same escape.
    void oddNames_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("json");
        for (const char* route : {"arguments", "-r", "--files-from -0"}) {
            QTest::addRow("%s, text", route) << QString::fromUtf8(route) << false;
            QTest::addRow("%s, JSON", route) << QString::fromUtf8(route) << true;
        }
    }

    void oddNames() {
        QFETCH(QString, route);
        QFETCH(bool, json);
        const std::vector<std::string> names = {
            "x\xFE.dll",      "x\xFF.dll",
            "x\\xFE.dll", // the escape of the first, spelled out: a name of its own
            "new\nline.dll",  "cr\rreturn.dll",  "esc\x1B[31mred.dll",          "tab\there.dll",
            "c1\xC2\x85.dll", "back\\slash.dll", std::string(251, 'n') + ".dll"};
        // Removed byte by byte: QTemporaryDir cannot remove a name that is not UTF-8.
        TempDir dir;
        QVERIFY(dir.IsValid());
        const std::string root = dir.Dir().string();
        const std::string good = root + "/good";
        const std::string bad = root + "/bad";
        QVERIFY(mkdir(good.c_str(), 0755) == 0 && mkdir(bad.c_str(), 0755) == 0);
        const std::vector<uint8_t> image = Plain("KERNEL32.dll").bytes;
        std::vector<std::string> goodPaths;
        std::vector<std::string> badPaths;
        for (const std::string& name : names) {
            goodPaths.push_back(good + '/');
            goodPaths.back() += name;
            badPaths.push_back(bad + '/');
            badPaths.back() += name;
            // "MZ" and no more: refused wherever it comes from, a walk included.
            QVERIFY(WriteBytes(goodPaths.back(), image.data(), image.size()));
            QVERIFY(WriteBytes(badPaths.back(), "MZ", 2));
        }
        std::vector<std::string> args;
        if (json)
            args.push_back("--json");
        std::string list;
        if (route == QStringLiteral("-r")) {
            args.insert(args.end(), {"-r", good, bad});
        } else if (route == QStringLiteral("arguments")) {
            args.insert(args.end(), goodPaths.begin(), goodPaths.end());
            args.insert(args.end(), badPaths.begin(), badPaths.end());
        } else {
            args.insert(args.end(), {"-0", "--files-from", "-"});
            for (const auto* paths : {&goodPaths, &badPaths})
                for (const std::string& path : *paths)
                    list += path + '\0';
        }
        const std::string listPath = root + "/list";
        QVERIFY(WriteBytes(listPath, list.data(), list.size()));
        DumpProcess process;
        process.standardInput = open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(process.standardInput >= 0);
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunDump(args, out, err, process);
        close(process.standardInput);
        QCOMPARE(status, kDumpRefused);

        std::vector<std::string> dumped;
        std::vector<std::string> refused;
        for (const std::string& line : Lines(out.str())) {
            if (!json) {
                if (line.compare(0, 2, "# ") == 0)
                    dumped.push_back(UnescapePath(line.substr(2)));
                continue;
            }
            QJsonParseError problem{};
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line), &problem).object();
            QCOMPARE(problem.error, QJsonParseError::NoError);
            const QByteArray shown = object.value("path").toString().toUtf8();
            const QByteArray key = object.contains("path_bytes")
                                       ? QByteArray::fromBase64(object.value("path_bytes").toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors)
                                       : shown;
            // The bytes are given exactly for the names that are not UTF-8.
            QCOMPARE(object.contains("path_bytes"), QString::fromUtf8(key).toUtf8() != key);
            if (!object.contains("path_bytes"))
                QCOMPARE(shown, key);
            (object.contains("pages") ? dumped : refused).push_back(key.toStdString());
        }
        std::vector<std::string> messages;
        for (const std::string& line : Lines(err.str())) {
            for (const char byte : line)
                QVERIFY2(static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F, line.c_str());
            const std::string start = "vorlin-dump: ";
            const std::string end = ": cut short inside the DOS header";
            QVERIFY2(line.compare(0, start.size(), start) == 0 && line.size() > start.size() + end.size() &&
                         line.compare(line.size() - end.size(), end.size(), end) == 0,
                     line.c_str());
            messages.push_back(UnescapePath(line.substr(start.size(), line.size() - start.size() - end.size())));
        }
        if (!json)
            refused = messages;
        for (auto* paths : {&goodPaths, &badPaths, &dumped, &refused, &messages})
            std::sort(paths->begin(), paths->end());
        QVERIFY(dumped == goodPaths);
        QVERIFY(refused == badPaths);
        QVERIFY(messages == badPaths);
    }

    // Each kind of file that is not dumped has a reason of its own, on standard
    // error and in the JSON record beside the window's message.
    void reasons_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("error");
        const QString mapFailed = QString::fromUtf16(u"映射文件失败");
        const QString notPe = QString::fromUtf16(u"你拖入了非标准PE文件");
        QTest::newRow("missing") << "R:reasons/missing"
                                 << "No such file or directory" << mapFailed;
        // The tool runs as the user nobody under root, so that this holds for root too.
        QTest::newRow("permission denied") << "R:reasons/locked.dll"
                                           << "Permission denied" << mapFailed;
        QTest::newRow("folder") << "R:reasons"
                                << "is a folder; give -r to dump the files below it"
                                << "is a folder; give -r to dump the files below it";
        QTest::newRow("device") << "/dev/null"
                                << "is a device, not a regular file" << mapFailed;
        QTest::newRow("socket") << "R:reasons/socket"
                                << "is a socket, not a regular file" << mapFailed;
        QTest::newRow("empty") << "R:reasons/empty.dll"
                               << "is empty" << mapFailed;
        QTest::newRow("no MZ") << "R:reasons/text.dll"
                               << "no MZ signature" << notPe;
        QTest::newRow("DOS header cut short") << "R:reasons/mz.dll"
                                              << "cut short inside the DOS header" << notPe;
        QTest::newRow("no PE signature") << "R:reasons/no-pe.dll"
                                         << "no PE signature at e_lfanew" << notPe;
        // Its size reads as 4096 and it holds a line of text: read, it holds no "MZ".
        QTest::newRow("sysfs file") << "/sys/kernel/mm/transparent_hugepage/enabled"
                                    << "no MZ signature" << notPe;
    }

    void reasons() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(QString, error);
        const QString folder = In(QStringLiteral("reasons"));
        if (!QFileInfo::exists(folder)) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            std::vector<uint8_t> noPe = Plain("KERNEL32.dll").bytes;
            const uint32_t lfanew = uint32_t(noPe[0x3C]) | uint32_t(noPe[0x3D]) << 8;
            noPe[lfanew] = 'X';
            WriteBytes(folder + QStringLiteral("/no-pe.dll"), Bytes(noPe));
            WriteBytes(folder + QStringLiteral("/locked.dll"), Bytes(Plain("KERNEL32.dll").bytes));
            QVERIFY(chmod(QFile::encodeName(folder + QStringLiteral("/locked.dll")).constData(), 0) == 0);
            WriteBytes(folder + QStringLiteral("/empty.dll"), {});
            WriteBytes(folder + QStringLiteral("/text.dll"), "just some text\n");
            WriteBytes(folder + QStringLiteral("/mz.dll"), "MZ");
            const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("/socket"));
            QVERIFY(listener >= 0 && size_t(socketPath.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()) + 1);
            QVERIFY(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            close(listener);
        }
        path.replace(QStringLiteral("R:"), root_ + u'/');
        if (!QFileInfo::exists(path) && !path.endsWith(QStringLiteral("missing")))
            QSKIP("no such file on this system");
        const ToolRun run = RunTool({"--json", path});
        QVERIFY2(run.status != 99, "could not run as the user nobody");
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("vorlin-dump: ") + path + QStringLiteral(": ") + reason + u'\n');
        const QJsonObject object = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(object.value("path").toString(), path);
        QCOMPARE(object.value("reason").toString(), reason);
        QCOMPARE(object.value("error").toString(), error);
        QVERIFY(!object.contains("pages"));
    }

    // "-" is standard input, read to its end and dumped as the path "-"; with
    // "--files-from -" as well, both would read it: a usage error.
    void standardInput() {
        const std::vector<uint8_t> image = Plain("KERNEL32.dll").bytes;
        const std::string one = QFile::encodeName(In("one.dll")).toStdString();
        const ToolRun run = RunTool({"--page", "0", "-", QString::fromStdString(one)}, Bytes(image));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        const std::string fromFile = Dump({"--page", "0", one}).out;
        QCOMPARE(run.out.toStdString(), "# -\n" + fromFile.substr(fromFile.find('\n') + 1) + fromFile);
        const ToolRun empty = RunTool({"--json", "-"});
        QCOMPARE(empty.status, 1);
        QCOMPARE(empty.err, QByteArray("vorlin-dump: -: is empty\n"));
        // After "--", "-" is still standard input, and "./-" a file of that name.
        const ToolRun named = RunTool({"--", "-", "./-"}, "MZ");
        QCOMPARE(named.err,
                 QByteArray("vorlin-dump: -: cut short inside the DOS header\nvorlin-dump: ./-: No such file "
                            "or directory\n"));
        const DumpResult both = Dump({"--files-from", "-", "-"});
        QCOMPARE(both.status, kDumpUsage);
        QCOMPARE(both.err,
                 "vorlin-dump: - and --files-from - both read standard input\n" + std::string(kDumpUsageLine) + "\n");
    }

    // A list or a "-" that cannot be read to its end is reported once the records
    // before it are printed, and the run ends with status 2: a folder, a closed
    // descriptor, and a terminal whose other side went away (its read fails with
    // EIO, after the bytes written before). A "-" lost is a refusal in its place;
    // the files after it are still dumped.
    void lostInputs_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("in"); // "closed", "R:folder", or "pty:" and the bytes written
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("problem");
        QTest::newRow("list is a folder") << QStringList{"R:one.dll", "--files-from", "R:tree"} << "R:tree"
                                          << QStringList{"R:one.dll"} << "R:tree: cannot read the list: Is a directory";
        QTest::newRow("list on a closed standard input")
            << QStringList{"R:one.dll", "--files-from", "-"} << "closed" << QStringList{"R:one.dll"}
            << "-: cannot read the list: Bad file descriptor";
        QTest::newRow("list whose read fails")
            << QStringList{"--files-from", "-"} << "pty:R:two.dll\nR:one.dll\n"
            << QStringList{"R:two.dll", "R:one.dll"} << "-: cannot read the list: Input/output error";
        QTest::newRow("- on a folder") << QStringList{"R:one.dll", "-", "R:two.dll"} << "R:tree"
                                       << QStringList{"R:one.dll", "- | read error: Is a directory", "R:two.dll"}
                                       << "-: read error: Is a directory";
        QTest::newRow("- closed") << QStringList{"-", "R:one.dll"} << "closed"
                                  << QStringList{"- | read error: Bad file descriptor", "R:one.dll"}
                                  << "-: read error: Bad file descriptor";
        QTest::newRow("- whose read fails")
            << QStringList{"-"} << "pty:MZ and then the terminal goes away"
            << QStringList{"- | read error: Input/output error"} << "-: read error: Input/output error";
    }

    void lostInputs() {
        QFETCH(QStringList, args);
        QFETCH(QString, in);
        QFETCH(QStringList, records);
        QFETCH(QString, problem);
        const QString root = root_ + u'/';
        for (QString& arg : args)
            arg.replace(QStringLiteral("R:"), root);
        for (QString& record : records)
            record.replace(QStringLiteral("R:"), root);
        problem.replace(QStringLiteral("R:"), root);
        for (const char* jobs : {"1", "4"}) {
            int input = -1;
            if (in.startsWith(QStringLiteral("pty:"))) {
                int terminal = -1;
                termios raw{};
                cfmakeraw(&raw);
                QVERIFY(openpty(&input, &terminal, nullptr, &raw, nullptr) == 0);
                const QByteArray bytes = in.mid(4).replace(QStringLiteral("R:"), root).toUtf8();
                QCOMPARE(write(terminal, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
                close(terminal);
            } else if (in != QStringLiteral("closed")) {
                input = open(QFile::encodeName(QString(in).replace(QStringLiteral("R:"), root)).constData(),
                             O_RDONLY | O_CLOEXEC);
                QVERIFY(input >= 0);
            }
            const ToolRun run = RunOn(QStringList{"--json", "-j", jobs} + args, input);
            if (input >= 0)
                close(input);
            QCOMPARE(Records(run.out), records);
            QStringList messages;
            for (const QString& record : records)
                if (record.startsWith(QStringLiteral("- | ")))
                    messages << QStringLiteral("vorlin-dump: ") + problem;
            if (messages.isEmpty())
                messages << QStringLiteral("vorlin-dump: ") + problem;
            QCOMPARE(QString::fromUtf8(run.err), messages.join(u'\n') + u'\n');
            QVERIFY2(run.status == kDumpLost, jobs);
        }
    }

    // An output that cannot be written is named once with the system's reason, and
    // the run ends with status 2, whatever it was printing: records, --help or
    // --version, to a full disk or a closed descriptor.
    void writeErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("closed"); // else /dev/full
        QTest::addColumn<QString>("messages");
        const QString full = QStringLiteral("vorlin-dump: write error: No space left on device\n");
        const QString closed = QStringLiteral("vorlin-dump: write error: Bad file descriptor\n");
        QTest::newRow("records, full") << QStringList{"-j", "4", "--files-from", "R:write.list"} << false << full;
        QTest::newRow("records, closed") << QStringList{"R:one.dll", "R:two.dll"} << true << closed;
        QTest::newRow("a refusal, then records, full") << QStringList{"R:gone.dll", "R:one.dll"} << false
                                                       << "vorlin-dump: R:gone.dll: No such file or directory\n" + full;
        QTest::newRow("--help, full") << QStringList{"--help"} << false << full;
        QTest::newRow("--help, closed") << QStringList{"--help"} << true << closed;
        QTest::newRow("--version, full") << QStringList{"--version"} << false << full;
        QTest::newRow("--version, closed") << QStringList{"--version"} << true << closed;
    }

    void writeErrors() {
        QFETCH(QStringList, args);
        QFETCH(bool, closed);
        QFETCH(QString, messages);
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        const QString list = In(QStringLiteral("write.list"));
        if (!QFile::exists(list)) {
            QByteArray paths;
            for (int i = 0; i < 500; ++i)
                paths += QFile::encodeName(In(QStringLiteral("one.dll"))) + '\n';
            WriteBytes(list, paths);
        }
        for (QString& arg : args)
            arg.replace(QStringLiteral("R:"), root_ + u'/');
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = closed ? -1 : open("/dev/full", O_WRONLY | O_CLOEXEC);
        const ToolRun run = RunOn(args, in, out);
        close(in);
        if (out >= 0)
            close(out);
        QCOMPARE(QString::fromUtf8(run.err), messages.replace(QStringLiteral("R:"), root_ + u'/'));
        QCOMPARE(run.status, kDumpLost);
    }

    // A FIFO named is a stream, as "-" is: /dev/stdin on a pipe and a FIFO written
    // by another process are dumped as the file their bytes would be.
    void namedStreams() {
        const QByteArray image = Bytes(Plain("KERNEL32.dll").bytes);
        const std::string fromFile = Dump({"--page", "0", QFile::encodeName(In("one.dll")).toStdString()}).out;
        const std::string body = fromFile.substr(fromFile.find('\n') + 1);
        // Run as this user: a pipe is reopened through /dev/stdin only by its owner.
        int in[2];
        QVERIFY(pipe2(in, O_CLOEXEC) == 0);
        QCOMPARE(write(in[1], image.constData(), size_t(image.size())), ssize_t(image.size()));
        close(in[1]);
        const ToolRun stdinRun = RunOn({"--page", "0", "/dev/stdin"}, in[0]);
        close(in[0]);
        QCOMPARE(stdinRun.err, QByteArray());
        QCOMPARE(stdinRun.status, 0);
        QCOMPARE(stdinRun.out.toStdString(), "# /dev/stdin\n" + body);

        const QString fifo = In(QStringLiteral("named.fifo"));
        unlink(QFile::encodeName(fifo).constData());
        QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        std::thread writer([&] {
            // Until the tool opens it for reading, a FIFO refuses a writer that does not wait.
            for (int tries = 0; tries < 3000; ++tries) {
                const int fd = open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fcntl(fd, F_SETFL, 0);
                    (void)!write(fd, image.constData(), size_t(image.size()));
                    close(fd);
                    return;
                }
                usleep(10000);
            }
        });
        const ToolRun fifoRun = RunTool({"--page", "0", fifo, In("one.dll")});
        writer.join();
        QCOMPARE(fifoRun.err, QByteArray());
        QCOMPARE(fifoRun.status, 0);
        QCOMPARE(fifoRun.out.toStdString(), "# " + QFile::encodeName(fifo).toStdString() + "\n" + body + fromFile);
    }

    // A stream that does not begin with "MZ" is refused after its first two bytes,
    // though its writer never closes it: "-" and a FIFO named alike.
    void streamStopsWithoutMz_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("-") << "-";
        QTest::newRow("/dev/stdin") << "/dev/stdin";
    }

    void streamStopsWithoutMz() {
        QFETCH(QString, path);
        int in[2];
        QVERIFY(pipe2(in, O_CLOEXEC) == 0);
        QCOMPARE(write(in[1], "XY", 2), ssize_t(2));
        int errPipe[2];
        QVERIFY(pipe2(errPipe, O_CLOEXEC) == 0);
        const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = Spawn({path}, in[0], out, errPipe[1]);
        close(in[0]);
        close(out);
        close(errPipe[1]);
        QVERIFY(pid > 0);
        const int status = WaitFor(pid, 20);
        close(in[1]);
        const QByteArray err = ReadToEnd(errPipe[0]);
        close(errPipe[0]);
        QVERIFY2(status != -1, "still reading a stream that holds no MZ");
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), kDumpRefused);
        QCOMPARE(err, "vorlin-dump: " + path.toUtf8() + ": no MZ signature\n");
    }

    // Below -r, what is no regular file is passed over; --verbose names it, and the
    // symbolic links not followed, in the walk's order.
    void verboseWalk() {
        const QString kinds = In(QStringLiteral("kinds"));
        if (!QFileInfo::exists(kinds)) {
            QVERIFY(QDir().mkpath(kinds + QStringLiteral("/sub")));
            QVERIFY(chmod(QFile::encodeName(kinds).constData(), 0755) == 0);
            WriteBytes(kinds + QStringLiteral("/a.dll"), Bytes(Plain("KERNEL32.dll").bytes));
            WriteBytes(kinds + QStringLiteral("/notes.txt"), "a note");
            QVERIFY(mkfifo(QFile::encodeName(kinds + QStringLiteral("/fifo")).constData(), 0644) == 0);
            QVERIFY(QFile::link(kinds + QStringLiteral("/a.dll"), kinds + QStringLiteral("/link.dll")));
            QVERIFY(QFile::link(kinds + QStringLiteral("/sub"), kinds + QStringLiteral("/linkdir")));
            const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            const QByteArray socketPath = QFile::encodeName(kinds + QStringLiteral("/socket"));
            QVERIFY(listener >= 0 && size_t(socketPath.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()) + 1);
            QVERIFY(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            close(listener);
        }
        const QString start = QStringLiteral("vorlin-dump: ") + kinds;
        const QString named = start + QStringLiteral("/fifo: skipped: is a FIFO, not a regular file\n") + start +
                              QStringLiteral("/link.dll: skipped: is a symbolic link, not followed\n") + start +
                              QStringLiteral("/linkdir: skipped: is a symbolic link, not followed\n") + start +
                              QStringLiteral("/notes.txt: skipped: no MZ signature\n") + start +
                              QStringLiteral("/socket: skipped: is a socket, not a regular file\n");
        for (const bool verbose : {false, true}) {
            QStringList args{"--json", "-r", kinds};
            if (verbose)
                args.prepend(QStringLiteral("-v"));
            const ToolRun run = RunTool(args);
            QCOMPARE(Records(run.out), QStringList{kinds + QStringLiteral("/a.dll")});
            QCOMPARE(QString::fromUtf8(run.err), verbose ? named : QString());
            QCOMPARE(run.status, 0);
        }
    }

    // A walk reaches a file however deep: here 6,000 bytes and more below the
    // folder named, past the longest path the system takes, and prints its path whole.
    void deepWalk() {
        TempDir dir;
        QVERIFY(dir.IsValid());
        const std::string top = dir.Dir().string();
        std::string path = top;
        int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        for (int depth = 0; depth < 30; ++depth) {
            const std::string name = std::to_string(depth) + std::string(200, 'd');
            QVERIFY(mkdirat(folder, name.c_str(), 0755) == 0);
            const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(folder);
            folder = inner;
            QVERIFY(folder >= 0);
            path += '/' + name;
        }
        const std::vector<uint8_t> image = Plain("KERNEL32.dll").bytes;
        const int file = openat(folder, "deep.dll", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        QCOMPARE(write(file, image.data(), image.size()), ssize_t(image.size()));
        close(file);
        close(folder);
        path += "/deep.dll";
        QVERIFY(path.size() > 6000);
        const DumpResult deep = Dump({"--json", "-r", top});
        // The folder object cannot remove a tree deeper than the longest path; rm can.
        QProcess::execute(QStringLiteral("rm"),
                          {QStringLiteral("-rf"), QString::fromStdString(top + "/0" + std::string(200, 'd'))});
        QCOMPARE(deep.err, std::string());
        QCOMPARE(deep.status, kDumpOk);
        const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(deep.out)).object();
        QCOMPARE(record.value("path").toString().toStdString(), path);
        QVERIFY(record.contains("pages"));
    }

    // --help names every option and ends well; --version prints one line.
    void helpAndVersion() {
        const ToolRun help = RunTool({"--help"});
        QCOMPARE(help.status, 0);
        QCOMPARE(help.err, QByteArray());
        QVERIFY(help.out.startsWith(QByteArray(kDumpUsageLine) + '\n'));
        for (const char* option :
             {"--json", "--rows", "--page PAGE", "--files-from LIST", "-0, --null", "-r, --recursive", "--skip-non-pe",
              "-j N, --jobs N", "-q, --quiet", "-v, --verbose", "-h, --help", "--version"})
            QVERIFY2(help.out.contains(option), option);
        const ToolRun version = RunTool({"--version"});
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith("vorlin-dump (Vorlin) "));
        QCOMPARE(version.out.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(DumpCollectionTests)
#include "DumpCollectionTests.moc"
