// Command line, render driver, scene drawing, terrain preprocessing, map
// information file and pass planner.
#ifndef VORLITH_MAIN_H
#define VORLITH_MAIN_H

void printHelp(char* self);

void undergroundMode(bool explore);
void optimizeTerrain2(int cropLeft, int cropRight);
void optimizeTerrain3();

// The scene loop and the cave overlay of one pass. startX/startY: where the
// pass area lies in the picture; cropLeft/cropTop: whole-world crop.
void drawScene(int startX, int startY, int cropLeft, int cropTop, bool diskCache);
void drawCaveOverlay(int startX, int startY, int cropLeft, int cropTop, bool diskCache);

// Writes the map information file; false when it could not be written.
bool writeInfoFile(const char* path, int a, int b, int width, int height);
bool prepareNextArea(int splitX, int splitZ, int& startX, int& startY);


// The whole program: parse, check, plan, render. Returns the exit code.
int runVorlith(int argc, char** argv);

// ---- Command line ----------------------------------------------------------

#include <cstdint>

#include "app/settings.h"

// Parses argv into out (reset to the defaults first); the strings point into
// argv. Returns -1 when the run goes on, otherwise the exit code (usage
// printed, or an option error printed).
int parseCommandLine(int argc, char** argv, Settings& out);

// Puts the pass planner back to before its first area, so that one process
// can plan more than one run (the program itself plans once).
void resetPassPlanner();

#endif
