// peakrss: runs a command and reports its wall time, CPU time and peak
// resident memory (ru_maxrss of the child, from wait4).
//
// Usage: peakrss [-o FILE] [-q] [-t FILE] COMMAND [ARGS...]
//   -o FILE  write the figures to FILE instead of standard error
//   -q       send the command's standard output to /dev/null
//   -t FILE  also sample the command's resident memory every 5 ms and write
//            "seconds rss_kib" lines to FILE (to see which phase peaks)
// Output, one line: "wall_s=%.3f user_s=%.3f sys_s=%.3f maxrss_kib=%ld exit=%d"
// The exit code of peakrss is the command's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

// Resident memory of a process in KiB, from /proc/PID/statm; -1 when gone.
static long residentKib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) return -1;
    long size = 0, resident = -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char** argv) {
    const char* outPath = nullptr;
    const char* tracePath = nullptr;
    bool quiet = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "-o") && i + 1 < argc)
            outPath = argv[++i];
        else if (!strcmp(argv[i], "-q"))
            quiet = true;
        else if (!strcmp(argv[i], "-t") && i + 1 < argc)
            tracePath = argv[++i];
        else
            break;
    }
    if (i >= argc) {
        fprintf(stderr, "Usage: peakrss [-o FILE] [-q] [-t FILE] COMMAND [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        if (quiet) {
            const int fd = open("/dev/null", O_WRONLY);
            if (fd >= 0) dup2(fd, 1);
        }
        execvp(argv[i], argv + i);
        perror(argv[i]);
        _exit(127);
    }
    std::atomic<bool> done{false};
    std::vector<std::pair<double, long>> samples;
    std::thread sampler;
    if (tracePath != nullptr) {
        sampler = std::thread([&] {
            while (!done.load()) {
                const long kib = residentKib(pid);
                if (kib >= 0)
                    samples.emplace_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kib);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    if (wait4(pid, &status, 0, &ru) < 0) {
        perror("wait4");
        return 2;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    if (sampler.joinable()) sampler.join();
    if (tracePath != nullptr) {
        if (FILE* t = fopen(tracePath, "w")) {
            for (const auto& s : samples) fprintf(t, "%.3f %ld\n", s.first, s.second);
            fclose(t);
        }
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = outPath != nullptr ? fopen(outPath, "w") : stderr;
    if (out == nullptr) out = stderr;
    fprintf(out, "wall_s=%.3f user_s=%.3f sys_s=%.3f maxrss_kib=%ld exit=%d\n", wall,
            ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
            ru.ru_maxrss, code);
    if (out != stderr) fclose(out);
    return code;
}
