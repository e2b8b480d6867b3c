// Times programs side by side: each round runs every command once, the order
// turning by one from round to round, so that a slower or busier moment of the
// machine falls on all of them alike. Output goes to /dev/null.
//
//   vorlin-dump-bench-run ROUNDS LABEL PROGRAM ARG... [:: LABEL PROGRAM ARG...]...
//
// Prints one line per command: label, median, first and third quartile of the wall
// time in milliseconds, the largest resident set in kilobytes, the exit status of
// its last run, then the best (least) wall time, and the median and the best of
// its CPU time (user and system, all its threads) in milliseconds. On a busy
// machine the best is the run least disturbed by the others, and the CPU time is
// what they change least: a run that waits for a core takes no CPU meanwhile.
#include <fcntl.h>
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

void RunOnce(Command& command, bool record) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, command.argv[0], &actions, nullptr, command.argv.data(), environ) != 0) {
        std::perror(command.argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = Now() - start;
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
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS LABEL PROGRAM ARG... [:: LABEL PROGRAM ARG...]...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Command> commands(1);
    for (int i = 2; i < argc; ++i) {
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
            RunOnce(commands[(k + size_t(round)) % commands.size()], round >= warmup);
    for (const Command& command : commands)
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%ld\t%d\t%.2f\t%.2f\t%.2f\n", command.label.c_str(),
                    Quantile(command.ms, 0.5), Quantile(command.ms, 0.25), Quantile(command.ms, 0.75), command.maxRssKb,
                    command.status, Quantile(command.ms, 0), Quantile(command.cpuMs, 0.5), Quantile(command.cpuMs, 0));
    return 0;
}
