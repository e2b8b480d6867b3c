// Times programs side by side: each round runs every command once, the order
// turning by one from round to round, so that a slower or busier moment of the
// machine falls on all of them alike. Output goes to /dev/null; with --pipe CORE,
// standard output is a pipe instead, read by "cat > /dev/null" running on CORE
// (started before the time starts, waited for after it stops), as a pipeline reads
// a dump.
//
//   vorlin-dump-bench-run [--pipe CORE] ROUNDS LABEL PROGRAM ARG... [:: LABEL PROGRAM ARG...]...
//
// Prints one line per command: label, median, first and third quartile of the wall
// time in milliseconds, the largest resident set in kilobytes, the exit status of
// its last run, then the best (least) wall time, and the median and the best of
// its CPU time (user and system, all its threads) in milliseconds. On a busy
// machine the best is the run least disturbed by the others, and the CPU time is
// what they change least: a run that waits for a core takes no CPU meanwhile.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string label;
    std::vector<char*> argv;
    std::vector<double> ms;
    std::vector<double> cpuMs;
    long maxRssKb = 0;
    int status = 0;
};

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// "cat > /dev/null" on core, reading from fd; its process.
pid_t StartReader(int fd, int core) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(core, &cores);
        const int null = open("/dev/null", O_WRONLY);
        if (sched_setaffinity(0, sizeof cores, &cores) != 0 || null < 0 || dup2(fd, 0) < 0 || dup2(null, 1) < 0)
            _exit(127);
        execlp("cat", "cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// readerCore: below zero for output to /dev/null, else the core of the pipe's reader.
void RunOnce(Command& command, bool record, int readerCore) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    pid_t reader = -1;
    if (readerCore >= 0) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        reader = StartReader(pipeFds[0], readerCore);
        close(pipeFds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, command.argv[0], &actions, nullptr, command.argv.data(), environ) != 0) {
        std::perror(command.argv[0]);
        std::exit(2);
    }
    if (pipeFds[1] >= 0)
        close(pipeFds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = Now() - start;
    if (reader > 0) {
        int readerStatus = 0;
        waitpid(reader, &readerStatus, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    command.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (record) {
        command.ms.push_back(elapsed);
        command.cpuMs.push_back(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
        command.maxRssKb = std::max(command.maxRssKb, usage.ru_maxrss);
    }
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t low = size_t(at);
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    int readerCore = -1;
    if (argc > 2 && std::string(argv[1]) == "--pipe") {
        readerCore = std::atoi(argv[2]);
        first = 3;
    }
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: %s [--pipe CORE] ROUNDS LABEL PROGRAM ARG... [:: LABEL PROGRAM ARG...]...\n",
                     argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[first]);
    std::vector<Command> commands(1);
    for (int i = first + 1; i < argc; ++i) {
        if (std::string(argv[i]) == "::") {
            commands.emplace_back();
        } else if (commands.back().label.empty()) {
            commands.back().label = argv[i];
        } else {
            commands.back().argv.push_back(argv[i]);
        }
    }
    for (Command& command : commands) {
        if (command.argv.empty()) {
            std::fprintf(stderr, "%s: no program for %s\n", argv[0], command.label.c_str());
            return 2;
        }
        command.argv.push_back(nullptr);
    }
    // Warm-up rounds bring every file into the page cache and are not counted.
    const int warmup = 3;
    for (int round = 0; round < warmup + rounds; ++round)
        for (size_t k = 0; k < commands.size(); ++k)
            RunOnce(commands[(k + size_t(round)) % commands.size()], round >= warmup, readerCore);
    for (const Command& command : commands)
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%ld\t%d\t%.2f\t%.2f\t%.2f\n", command.label.c_str(),
                    Quantile(command.ms, 0.5), Quantile(command.ms, 0.25), Quantile(command.ms, 0.75), command.maxRssKb,
                    command.status, Quantile(command.ms, 0), Quantile(command.cpuMs, 0.5), Quantile(command.cpuMs, 0));
    return 0;
}
