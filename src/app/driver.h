// The render driver: the whole program from the command line to the
// finished picture.
#ifndef VORLITH_APP_DRIVER_H
#define VORLITH_APP_DRIVER_H

// REQUIRES: argv holds argc strings, argv[0] the program's name.
// Parses the arguments into g_Settings, then prepares the colours, checks
// the world, settles the map's bounds and picture, plans memory and passes,
// opens the output and renders every pass. Everything the run has to say
// goes to standard output. Releases the canvas before it returns, so that a
// longer-lived process can run it again. Returns the exit code: 0 when the
// run did what was asked, 1 on any failure.
int runVorlith(int argc, char** argv);

#endif
