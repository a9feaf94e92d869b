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

void writeInfoFile(const char* path, int a, int b, int width, int height);
bool prepareNextArea(int splitX, int splitZ, int& startX, int& startY);

// Pass-edge flags read by the scene loop.
extern unsigned char gAtBottomLeft;
extern unsigned char gAtBottomRight;

// The whole program: parse, check, plan, render. Returns the exit code.
int runVorlith(int argc, char** argv);

#endif
