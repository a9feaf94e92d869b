// The command line: the usage text and the parse of the arguments into the
// settings of a run.
#ifndef VORLITH_APP_COMMAND_LINE_H
#define VORLITH_APP_COMMAND_LINE_H

#include "app/settings.h"

// What the parse decided about the run.
enum class ParseResult {
    Run,        // the settings are filled; the run goes on
    HelpShown,  // -help, -h, -?, --help: the usage text was printed, or
                // --version: the version; exit code 0
    Failed,     // no arguments (the usage text was printed) or an option
                // error (its line was printed); exit code 1
};

// REQUIRES: argv holds argc strings, argv[0] the program's name.
// Parses argv into out, which is reset to the defaults first; the strings
// it hands out point into argv. Returns what the run does next; every line
// the parse prints is printed by the time it returns.
ParseResult parseArguments(int argc, char** argv, Settings& out);

// The same parse as an exit code, for callers that want a number.
// Returns -1 when the run goes on, otherwise the exit code (0 or 1).
int parseCommandLine(int argc, char** argv, Settings& out);

// Returns the exit code of a parse that stops the run (HelpShown 0,
// Failed 1), or -1 for Run.
int exitCodeOf(ParseResult result);

// REQUIRES: arg is a terminated string that no option handler took.
// Returns whether arg starts with '-' and names no existing path: a
// mistyped option rather than a world whose name starts with '-'.
bool looksLikeUnknownOption(const char* arg);

// REQUIRES: self is the program's name as it was called.
// Prints the usage text naming self.
void printHelp(const char* self);

#endif
