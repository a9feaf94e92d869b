// Cutting a range of integers into runs, one run per task handed to the
// worker threads.
#ifndef VORLITH_RENDER_RUNS_H
#define VORLITH_RENDER_RUNS_H

#include <algorithm>
#include <cstddef>

// The integers first .. last cut into runs of `per` (the last one may be
// shorter).
struct Runs {
    int first = 0, last = -1, per = 1;
    size_t count = 0;  // number of runs; 0 when last < first
    // REQUIRES: nothing (perRun below 1 counts as 1).
    Runs(int lo, int hi, int perRun) : first(lo), last(hi), per(std::max(1, perRun)) {
        if (hi >= lo) count = size_t((hi - lo + per) / per);
    }
    // REQUIRES: i < count. Returns the first integer of run i.
    int from(size_t i) const { return first + int(i) * per; }
    // REQUIRES: i < count. Returns the last integer of run i.
    int to(size_t i) const { return std::min(last, from(i) + per - 1); }
};

#endif
