// Progress of the program's long loops on standard output. Written to a
// file or a pipe, progress is a line "[p.pp%]" at most once a second; on a
// terminal, the line that named the phase shows the percentage and, once
// the phase has taken a few seconds, the time left, rewritten in place.
#ifndef VORLITH_BASE_PROGRESS_H
#define VORLITH_BASE_PROGRESS_H

#include <string>

// Reports current / total (100 % when total is 0). current == total (the
// end of a loop) is always shown; current 0 starts a new loop.
// To a file or a pipe: prints "[p.pp%]" and flushes standard output, when
// at least a second has passed since the last line and the value rose by
// about a percent.
// On a terminal: the phase line (one ending in "..") printed just before
// the loop's first report names its phase; that line becomes "NAME P %"
// (see progressText) and is rewritten in place, at most ten times a second,
// while it is still the last line on the screen. Once other lines have come
// below it, the next report shows the phase's line again under them.
// REQUIRES: current <= total, or total 0 with current 0; one thread at a
// time reports.
void printProgress(unsigned int current, unsigned int total);

// Returns the terminal's line for the phase named phase at current / total
// after seconds in it: "phase P %" with the whole percentage, and, while
// the phase goes on after 3 seconds, " — T left" with the time left
// estimated from the pace so far ("12 s", "3 min 5 s", "2 h 10 min").
std::string progressText(const std::string& phase, unsigned int current, unsigned int total, double seconds);

#endif
