// Progress lines "[p%]" on standard output, at most one a second.
#ifndef VORLITH_BASE_PROGRESS_H
#define VORLITH_BASE_PROGRESS_H

// Prints "[p.pp%]" for current / total (100 when total is 0) and flushes
// standard output, when at least a second has passed since the last line
// and the value rose by about a percent; current == total always prints.
// current 0 starts a new series.
// REQUIRES: current <= total, or total 0 with current 0.
void printProgress(unsigned int current, unsigned int total);

#endif
