// Phase timing for the profiling builds.
#ifndef VORLITH_BASE_PROFILE_H
#define VORLITH_BASE_PROFILE_H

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
