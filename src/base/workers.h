// Worker threads: work whose result does not depend on the order it is done
// in (reading and decoding chunks, compressing picture rows) is spread over
// the calling thread and up to workerCount() - 1 pool threads, which are
// started when a call first needs them, wait without using the processor
// between calls and are joined when the program ends. An exception thrown by
// a task reaches the caller (the first one in task order) once no task runs
// any more. With one worker, and for calls made from within a task,
// everything runs on the calling thread, in task order.
#ifndef VORLITH_BASE_WORKERS_H
#define VORLITH_BASE_WORKERS_H

#include <cstddef>
#include <functional>

// Asks for large pages for a big buffer that has not been touched yet:
// fewer page faults when it is first written and fewer TLB misses when it is
// walked with long strides. Only a hint; a no-op where the system has none.
void adviseLargePages(void* buffer, size_t bytes);
// Asks for small pages only, even where the system gives large ones
// unasked: for parts of a buffer of which little is written, so that what
// is never written is never backed. Only a hint, as above.
void adviseSmallPages(void* buffer, size_t bytes);

// Gives the whole pages inside part of a buffer back to the system: their
// contents are no longer needed (they read as zero if read again). Only a
// hint; a no-op where the system has none.
void releasePages(void* buffer, size_t bytes);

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

#endif
