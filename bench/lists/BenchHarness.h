// A small harness shared by the list and page benchmarks: runs a body N times,
// each after an untimed setup, and prints the median beside its target with PASS
// or MISS. Memory is read from glibc's allocator: the bytes in use in the arena
// plus those in chunks it mapped on its own (a large vector lives there).
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

class Harness {
public:
    // "--runs N" overrides every default run count; "--quick" runs each body three times.
    Harness(const char* title, int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
                runs_ = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--quick") == 0)
                runs_ = 3;
        }
        std::printf("== %s\n", title);
        std::printf("%-66s %12s %12s  %s\n", "figure", "median", "target", "");
    }

    int Runs(int byDefault) const { return runs_ > 0 ? runs_ : byDefault; }

    // The median wall time of body in milliseconds over runs, setup and teardown untimed.
    double MedianMs(int runs, const std::function<void()>& setup, const std::function<void()>& body,
                    const std::function<void()>& teardown = {}) {
        std::vector<double> times;
        times.reserve(size_t(runs));
        for (int run = 0; run < runs; ++run) {
            if (setup)
                setup();
            const auto start = std::chrono::steady_clock::now();
            body();
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            if (teardown)
                teardown();
        }
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    // One figure against an upper bound; a bound below zero is shown as information only.
    void Report(const std::string& name, double value, double bound, const char* unit) {
        char shown[32];
        char target[32] = "-";
        std::snprintf(shown, sizeof shown, "%.2f %s", value, unit);
        if (bound >= 0)
            std::snprintf(target, sizeof target, "<= %.0f %s", bound, unit);
        const char* verdict = bound < 0 ? "" : value <= bound ? "PASS" : "MISS";
        if (bound >= 0 && value > bound)
            ++misses_;
        std::printf("%-66s %12s %12s  %s\n", name.c_str(), shown, target, verdict);
        std::fflush(stdout);
    }

    // Zero when every bound held.
    int Finish() const {
        std::printf("-- %d target(s) missed\n\n", misses_);
        return misses_ == 0 ? 0 : 1;
    }

private:
    int runs_ = 0;
    int misses_ = 0;
};

// Bytes written to a temporary file of their own, removed when this goes: the
// benchmarks map their images the way a dropped file is mapped.
class TempImage {
public:
    explicit TempImage(const std::vector<uint8_t>& bytes) {
        char pattern[] = "/tmp/vorlin-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(2);
        }
        path_ = pattern;
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) {
                std::perror("write");
                std::exit(2);
            }
            written += size_t(n);
        }
        close(fd);
    }
    ~TempImage() { unlink(path_.c_str()); }
    TempImage(const TempImage&) = delete;
    TempImage& operator=(const TempImage&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace bench
