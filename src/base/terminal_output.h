// Standard output when it is a terminal, and what the terminal shows last.
//
// On a terminal the progress of a phase rewrites the phase's own line in
// place, which it may only do while that line is still the last one on the
// screen. So when the program starts with standard output on a terminal,
// stdout is routed through a stream that passes every byte on to the
// terminal unchanged and notes the last line it wrote. Written to a file or
// a pipe, standard output is left as it is.
#ifndef VORLITH_BASE_TERMINAL_OUTPUT_H
#define VORLITH_BASE_TERMINAL_OUTPUT_H

#include <cstdint>
#include <string>

// What the terminal shows at the bottom.
struct TerminalTail {
    uint64_t lines = 0;    // complete lines written so far
    std::string lastLine;  // the last complete line, without its line break
    bool midLine = false;  // text without a line break follows it
};

// Returns whether standard output is a terminal whose lines may be
// rewritten: it was one when the program started, so its stream is noted,
// and its descriptor still is one (not redirected since).
bool stdoutIsTerminal();

// REQUIRES: stdoutIsTerminal(); the caller holds stdout's lock (flockfile)
// and has flushed it, so that every byte printed so far has been noted.
// Returns what the terminal shows last.
TerminalTail terminalTail();

// Returns the width of standard output's terminal in columns, 0 when it
// is not known.
int terminalColumns();

#endif
