#include "base/progress.h"

#include <cstdio>
#include <ctime>

namespace {

// The last line printed: its value and the second it was printed in.
float lastp = -10;
int lastt = 0;

}  // namespace

void printProgress(unsigned int current, unsigned int total) {
    if (current == 0) {
        lastp = -10;
        lastt = 0;
    }
    int now = static_cast<int>(time(nullptr));
    if (now <= lastt && current != total) return;
    // A total of 0 only comes with current 0 (an empty loop); report it as done.
    double p = total == 0 ? 100.0 : double(current) / double(total) * 100.0;
    if (p > lastp + 0.99 || current == total) {
        printf("[%.2f%%]\n", p);
        fflush(stdout);
        lastt = now;
        lastp = static_cast<float>(p);
    }
}
