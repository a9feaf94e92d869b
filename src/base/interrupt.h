// Interrupts (SIGINT, SIGTERM, SIGHUP) end a run cleanly: what the run has
// registered for cleanup (base/cleanup.h) is removed, "Interrupted." is
// printed and the process ends with 128 + the signal number. Once the run
// is complete (every output in place) an interrupt changes nothing: the run
// ends as it would have, with its own exit code.
#ifndef VORLITH_BASE_INTERRUPT_H
#define VORLITH_BASE_INTERRUPT_H

// Blocks the three signals in the calling thread, and so in every thread
// it starts from now on, and starts the thread that waits for them.
// REQUIRES: called once, before any other thread of the process exists.
void installInterruptHandler();

// A hook for tests of interrupts: when the environment variable
// VORLITH_PAUSE_AT names phase, the process stops itself (SIGSTOP) there,
// so that a test can send a signal at a known point and let it go on. A
// signal sent while it stood still ends the process before this returns
// (or, when the run is complete, is let pass and this returns); without
// one, it goes on after waiting two seconds for it.
void pauseForTestAt(const char* phase);

#endif
