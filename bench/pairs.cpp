// Runs two commands alternately and reports, for the pair, the median of the
// pairwise wall-time ratios A / B, the same for CPU time (user and system:
// steadier than wall time on a machine whose disk is shared), and each
// side's peak memory.
//   pairs RUNS LABEL -- COMMAND_A ARGS... -- COMMAND_B ARGS...
// A side may be several commands, run one after the other, each after a
// --then: its time is theirs together (the wall time from the first's start
// to the last's end, the CPU time added up), its peak the largest.
// Each side runs once first as a warm-up; then RUNS pairs, the order inside a
// pair swapped every time so that neither side always runs first. The
// commands' standard output goes to a temporary file, shown if one fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double seconds;
    double cpuSeconds;
    long peakKiB;
};

// Standard output of the commands: kept, so a failure can be shown.
std::FILE *captured() {
    static std::FILE *file = std::tmpfile();
    return file;
}

Sample runOnce(std::vector<char *> &argv) {
    std::FILE *out = captured();
    if (ftruncate(fileno(out), 0) != 0 || lseek(fileno(out), 0, SEEK_SET) != 0)
        std::exit(1);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pairs: %s failed (status %d), printing:\n", argv[0], status);
        char text[4096];
        const ssize_t got = pread(fileno(out), text, sizeof text - 1, 0);
        text[got > 0 ? got : 0] = '\0';
        std::fprintf(stderr, "%s\n", text);
        std::exit(1);
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return {double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec), cpu,
            usage.ru_maxrss};
}

// A side's commands, one after the other.
Sample runSide(std::vector<std::vector<char *>> &side) {
    Sample total = {0, 0, 0};
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (std::vector<char *> &argv : side) {
        const Sample one = runOnce(argv);
        total.cpuSeconds += one.cpuSeconds;
        total.peakKiB = std::max(total.peakKiB, one.peakKiB);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    total.seconds = double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec);
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: pairs RUNS LABEL -- A... -- B...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char *label = argv[2];
    std::vector<std::vector<char *>> a(1), b(1);
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--then") == 0)
            a.emplace_back();
        else
            a.back().push_back(argv[i]);
    for (++i; i < argc; ++i)
        if (std::strcmp(argv[i], "--then") == 0)
            b.emplace_back();
        else
            b.back().push_back(argv[i]);
    bool empty = runs < 1;
    for (const auto *side : {&a, &b})
        for (const std::vector<char *> &command : *side)
            empty = empty || command.empty();
    if (empty) {
        std::fprintf(stderr, "pairs: two commands and at least one run are needed\n");
        return 2;
    }
    for (auto *side : {&a, &b})
        for (std::vector<char *> &command : *side)
            command.push_back(nullptr);

    runSide(a);
    runSide(b);
    std::vector<double> ratios, cpuRatios, ta, tb;
    long peakA = 0, peakB = 0;
    for (int r = 0; r < runs; ++r) {
        Sample sa, sb;
        if (r % 2 == 0) {
            sa = runSide(a);
            sb = runSide(b);
        } else {
            sb = runSide(b);
            sa = runSide(a);
        }
        ratios.push_back(sa.seconds / sb.seconds);
        if (sb.cpuSeconds > 0)
            cpuRatios.push_back(sa.cpuSeconds / sb.cpuSeconds);
        ta.push_back(sa.seconds);
        tb.push_back(sb.seconds);
        peakA = std::max(peakA, sa.peakKiB);
        peakB = std::max(peakB, sb.peakKiB);
    }
    std::printf("%-40s ratio %.3f (min %.3f, max %.3f, %d pairs)  cpu ratio %.3f  A %.2f ms  "
                "B %.2f ms  peak A %.1f MiB  peak B %.1f MiB\n",
                label, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), runs,
                cpuRatios.empty() ? 0.0 : median(cpuRatios), 1e3 * median(ta), 1e3 * median(tb),
                peakA / 1024.0, peakB / 1024.0);
    return 0;
}
