#include "base/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/cleanup.h"

namespace {

// Counted by the waiting thread: the signals that came (as soon as each
// came), and those it let pass because the run was complete.
std::atomic<int> interruptsReceived{0};
std::atomic<int> interruptsLetPass{0};

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void waitForInterrupt(sigset_t set) {
    for (;;) {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        interruptsReceived.fetch_add(1);
        // Standard output is taken first and kept: the run may go on a
        // moment and meet the files removed here, but prints nothing more,
        // so the last line says what happened.
        flockfile(stdout);
        // The cleanup lock stays held: the run's threads create and commit
        // nothing more until the process is gone.
        if (cleanup::abandonRun()) {
            // The run's own output may sit in the buffer; the line comes after it.
            fflush(stdout);
            puts("Interrupted.");
            fflush(stdout);
            _exit(128 + signal);
        }
        // Every output is in place: the run has succeeded and ends by itself.
        funlockfile(stdout);
        interruptsLetPass.fetch_add(1);
    }
}

}  // namespace

void installInterruptHandler() {
    // A reader that goes away (vorlith ... | head) must not end the run
    // half-way, with its temporary files left behind: the messages that no
    // one reads are lost, and the run finishes its outputs.
    signal(SIGPIPE, SIG_IGN);
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(waitForInterrupt, set).detach();
}

void pauseForTestAt(const char* phase) {
    const char* wanted = std::getenv("VORLITH_PAUSE_AT");
    if (wanted == nullptr || std::strcmp(wanted, phase) != 0) return;
    const int received = interruptsReceived.load(), letPass = interruptsLetPass.load();
    fflush(stdout);
    raise(SIGSTOP);
    // A signal sent while the process stood still is handled by the waiting
    // thread; this one must not go on (and, say, commit the output) first.
    // The signal is pending, or taken by the waiting thread, by now; give
    // that thread a moment to note it. It ends the process, or lets the
    // signal pass when the run is complete.
    for (int waited = 0;; ++waited) {
        if (interruptsLetPass.load() != letPass) return;
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        bool signalled = interruptsReceived.load() != received;
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, s) == 1) signalled = true;
        if (!signalled && waited >= 2000) return;
        usleep(1000);
    }
}
