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

// Pass-edge flags read by the scene loop.
extern unsigned char gAtBottomLeft;
extern unsigned char gAtBottomRight;

// The whole program: parse, check, plan, render. Returns the exit code.
int runVorlith(int argc, char** argv);

// ---- Command line ----------------------------------------------------------

#include <cstdint>

// What the command line gives the driver besides the global settings.
// The strings point into argv; nothing is copied.
struct CommandLine {
    char* worldPath = nullptr;
    const char* outputFile = "output.png";
    char* colorsFile = nullptr;
    char* textureFile = nullptr;
    char* infoFile = nullptr;
    char* biomeColorsDir = nullptr;
    bool infoOnly = false;
    bool dumpColors = false;
    bool endDimension = false;
    bool wholeWorld = false;
    uint64_t memoryBudget = 1500ull * 1048576ull;  // bytes
};

// Parses argv into the global settings and out. Returns -1 when the run goes
// on, otherwise the exit code (usage printed, or an option error printed).
int parseCommandLine(int argc, char** argv, CommandLine& out);

// Puts the pass planner back to before its first area, so that one process
// can plan more than one run (the program itself plans once).
void resetPassPlanner();

#endif
