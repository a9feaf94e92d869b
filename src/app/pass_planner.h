// The pass planner: cuts the whole map into a grid of areas and hands them
// out one by one, from the picture's top towards its bottom.
#ifndef VORLITH_APP_PASS_PLANNER_H
#define VORLITH_APP_PASS_PLANNER_H

#include <cstdint>

// Where a pass area's picture starts within the picture of the whole map,
// in pixels.
struct PictureStart {
    int x, y;
};

// REQUIRES: chunks >= 1 (the map along one chunk axis), split >= 1.
// Returns the chunks of one area along that axis when the map is cut into
// split areas there: chunks / split, rounded up (the last area may be
// smaller, or empty).
int64_t areaChunks(int64_t chunks, int split);

class PassPlanner {
public:
    // REQUIRES: splitX >= 1 and splitZ >= 1 (areas along the chunk X and Z
    // axes); the map's total area settled in g_Pass.
    PassPlanner(int splitX, int splitZ);

    // Moves on to the next area of the grid. Returns false once every area
    // has been handed out, and on every call after that, printing nothing
    // and leaving g_Pass alone. Otherwise sets the area's bounds ("to"
    // exclusive, not widened; an area past the map's far edge comes out
    // empty) and edge flags in g_Pass, prints "Pass N of M..." (only with
    // announce), and returns true with start set to where the area's
    // picture begins.
    bool nextArea(PictureStart& start, bool announce = true);

private:
    int splitX_, splitZ_;
    // Grid position of the area handed out last (-1: none yet).
    int32_t areaX_ = -1;
    int32_t areaZ_ = 0;
};

#endif
