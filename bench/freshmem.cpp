// freshmem: what it costs on this machine to write memory that a process
// has just been given, the way a render fills its terrain: one buffer, large
// pages asked for (as the program asks for them), every byte written once.
// A render of a big world does this for hundreds of MiB as it copies the
// chunks in, and the limit of bench.sh (inflating and encoding) has no part
// of it, so this tool shows how much of a run's distance to its limit the
// machine's memory accounts for.
//
// Usage: freshmem [-w SECONDS] [-r REPEAT] MIB
//   -w SECONDS  idle time before each cold measurement (default 5): long
//               enough for a virtual machine to hand freed memory back to its
//               host, as it does between the turns of bench.sh
//   -r REPEAT   measurements of each kind; the fastest counts (default 3)
// Output, one line:
//   "mib=%d cold_s=%.3f warm_s=%.3f"
// cold: after the idle time; warm: straight after the same amount was freed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/workers.h"

namespace {

// Seconds to allocate, advise and write every byte of a fresh buffer.
double fill(size_t bytes) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (p == nullptr) {
        fprintf(stderr, "freshmem: cannot allocate %zu bytes\n", bytes);
        exit(1);
    }
    adviseLargePages(p, bytes);
    memset(p, 0, bytes);
    // Read one byte back so the writes cannot be left out.
    volatile uint8_t sink = p[bytes / 2];
    (void)sink;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    delete[] p;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    double wait = 5;
    int repeat = 3;
    long mib = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-w") && i + 1 < argc)
            wait = atof(argv[++i]);
        else if (!strcmp(argv[i], "-r") && i + 1 < argc)
            repeat = std::max(1, atoi(argv[++i]));
        else
            mib = atol(argv[i]);
    }
    if (mib <= 0) {
        fprintf(stderr, "Usage: freshmem [-w SECONDS] [-r REPEAT] MIB\n");
        return 2;
    }
    const size_t bytes = size_t(mib) << 20;
    double cold = 1e300, warm = 1e300;
    for (int r = 0; r < repeat; ++r) {
        usleep(static_cast<useconds_t>(wait * 1e6));
        cold = std::min(cold, fill(bytes));
        warm = std::min(warm, fill(bytes));
    }
    printf("mib=%ld cold_s=%.3f warm_s=%.3f\n", mib, cold, warm);
    return 0;
}
