// Small free functions used all over the program, and the thin layer over
// the POSIX file-status and directory calls.
#ifndef VORLITH_HELPER_H
#define VORLITH_HELPER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// File status as the program needs it: type bits and size.
struct FileStatus {
    unsigned int st_mode;  // type bits: 0xF000 mask, 0x4000 directory, 0x8000 regular file
    int64_t st_size;
};
constexpr unsigned int kModeTypeMask = 0xF000;
constexpr unsigned int kModeDirectory = 0x4000;
constexpr unsigned int kModeRegular = 0x8000;

// Queries the status of path; 0 on success, -1 on failure (like stat).
int _stat(const char* path, FileStatus* out);
// The same for the entry name of the open directory with descriptor
// directory (links followed, like stat): a lookup of one name instead of a
// whole path.
int statAt(int directory, const char* name, FileStatus* out);
// Creates one directory level; 0 on success, -1 on failure (like mkdir).
int _mkdir(const char* path);

uint8_t clamp(int v);
std::string base36(int v);
int base10(const char* text);
void printProgress(unsigned int current, unsigned int total);
bool fileExists(const char* path);
bool dirExists(const char* path);
bool isNumeric(const char* text);
bool isAlphaWorld(const char* path);

// ---- Worker threads ----------------------------------------------------------
//
// Work whose result does not depend on the order it is done in (reading and
// decoding chunks, compressing picture rows) is spread over worker threads:
// the calling thread and up to workerCount() - 1 pool threads, which are
// started when a call first needs them, wait without using the processor
// between calls and are joined when the program ends. An exception thrown by
// a task reaches the caller (the first one in task order) once no task runs
// any more. With one worker, and for calls made from within a task,
// everything runs on the calling thread, in task order.

// Asks for large pages for a big buffer that has not been touched yet:
// fewer page faults when it is first written and fewer TLB misses when it is
// walked with long strides. Only a hint; a no-op where the system has none.
void adviseLargePages(void* buffer, size_t bytes);

// Processors this process may run on (its CPU affinity mask), at least 1.
unsigned workerCount();
// Caps workerCount() (0: no cap), so that the per-worker buffers of a run
// fit its memory budget.
void setWorkerLimit(unsigned limit);
// Fixes the number of workers at n whatever the affinity mask allows (0:
// follow the mask again), so that results can be compared across worker
// counts on any machine. The cap of setWorkerLimit still applies.
void setWorkerOverride(unsigned n);
// Workers a call with n tasks may use: between 1 and workerCount().
unsigned workersFor(size_t n);
// Runs fn(i) for i = 0 .. n-1 and returns when all have finished.
void parallelFor(size_t n, const std::function<void(size_t)>& fn);
// Runs fn(i, worker) for i = 0 .. n-1, worker < workersFor(n) naming the
// thread (for per-worker scratch memory), and calls inOrder(i) on the
// calling thread for i = 0, 1, ..., n-1 in that order, each as soon as fn(i)
// has finished. Workers start task i only when i < window + (number of
// inOrder calls made); window 0 means no limit. With one worker each fn(i)
// is directly followed by inOrder(i). When fn or inOrder throws, no further
// inOrder call is made and the exception reaches the caller.
void parallelForOrdered(size_t n, const std::function<void(size_t, unsigned)>& fn,
                        const std::function<void(size_t)>& inOrder, size_t window = 0);

// ---- Phase timing (profiling builds only) ----------------------------------
//
// VORLITH_TIMED(Phase, expression) evaluates the expression and yields its
// value. In a build with VORLITH_PROFILE it also adds the wall time it took to
// the phase, and VORLITH_PROFILE_RUN(name), placed at the start of the run,
// clears the phases and times the whole run; when it goes out of scope it
// writes one line "phase seconds" per phase to the file named by the
// environment variable VORLITH_PROFILE_OUT, or to standard error when that is
// not set. Other builds leave just the expression and print nothing.
#ifdef VORLITH_PROFILE
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vorlith_profile {

enum Phase { Scan, Load, Carve, Cull, Draw, Piece, Encode, Total, PhaseCount };
inline const char* const kPhaseNames[PhaseCount] = {"scan", "load",  "carve",  "cull",
                                                     "draw", "piece", "encode", "total"};
inline double g_Seconds[PhaseCount];

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Scope {
    Phase phase;
    double start;
    explicit Scope(Phase p) : phase(p), start(now()) {}
    ~Scope() { g_Seconds[phase] += now() - start; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

template <class F>
inline decltype(auto) timed(Phase p, F&& f) {
    Scope s(p);
    return f();
}

// Clears the phases, times the whole run and writes the figures at its end.
struct Run {
    double start;
    Run() : start(now()) {
        for (double& s : g_Seconds) s = 0;
    }
    ~Run() {
        g_Seconds[Total] = now() - start;
        const char* path = std::getenv("VORLITH_PROFILE_OUT");
        FILE* out = path != nullptr && *path != '\0' ? std::fopen(path, "w") : nullptr;
        FILE* f = out != nullptr ? out : stderr;
        for (int i = 0; i < PhaseCount; ++i) std::fprintf(f, "%s %.6f\n", kPhaseNames[i], g_Seconds[i]);
        if (out != nullptr) std::fclose(out);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

}  // namespace vorlith_profile

#define VORLITH_TIMED(phase, expr) \
    (::vorlith_profile::timed(::vorlith_profile::phase, [&]() -> decltype(auto) { return expr; }))
#define VORLITH_PROFILE_RUN(name) ::vorlith_profile::Run name
#else
#define VORLITH_TIMED(phase, expr) (expr)
#define VORLITH_PROFILE_RUN(name) static_assert(true, "")
#endif

#endif
