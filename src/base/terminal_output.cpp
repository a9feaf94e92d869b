#include "base/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Of a longer line only the start is kept: the lines that progress reads
// back are the short names of phases.
constexpr size_t kKeptLength = 256;

// What has gone to the terminal. passOn writes it, and stdio calls passOn
// with the stream locked, so whoever holds that lock may read it.
struct Noted {
    TerminalTail tail;
    std::string pending;  // the start of the line being written
};
// Made when stdout is routed and never freed: stdio flushes the stream at
// exit, after the destructors of the program's statics have run.
Noted* noted = nullptr;

void note(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            noted->tail.lastLine.swap(noted->pending);
            noted->pending.clear();
            ++noted->tail.lines;
        } else if (noted->pending.size() < kKeptLength) {
            noted->pending += data[i];
        }
    }
    noted->tail.midLine = !noted->pending.empty();
}

// The stream's write function: the bytes go to the terminal as they are.
ssize_t passOn(void*, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, data + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    note(data, done);
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

// Routes stdout through passOn when it is a terminal. Returns whether it did.
bool routeThroughNote() {
    if (isatty(STDOUT_FILENO) != 1) return false;
    const cookie_io_functions_t io{nullptr, passOn, nullptr, nullptr};
    FILE* stream = fopencookie(nullptr, "w", io);
    if (stream == nullptr) return false;
    // Line by line, as stdio writes to a terminal.
    setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    noted = new Noted;
    fflush(stdout);
    stdout = stream;
    return true;
}

// Before main, so that the stream notes every line the program prints.
const bool routed = routeThroughNote();

}  // namespace

bool stdoutIsTerminal() { return routed && isatty(STDOUT_FILENO) == 1; }

TerminalTail terminalTail() { return noted != nullptr ? noted->tail : TerminalTail{}; }

int terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
