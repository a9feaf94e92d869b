// The program's entry point: the whole run is runVorlith.
#include <cstdlib>  // defines __GLIBC__ on glibc systems
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/driver.h"
#include "base/interrupt.h"

int main(int argc, char** argv) {
    // First, before any other thread exists: an interrupt then removes what
    // the run has not finished, whichever thread is working.
    installInterruptHandler();
#ifdef __GLIBC__
    // Large buffers (terrain, light map, picture, pieces) come straight from
    // the system and go back to it when they are freed. By default glibc
    // raises this threshold after each such free, so the next pass's
    // buffers would come from the heap, where a freed terrain that the next
    // one does not fit into stays resident next to it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return runVorlith(argc, argv);
}
