// Where a world block lies in the picture and which block a picture pixel
// shows, from the map geometry that the -info file gives (origin, scaling,
// orientation).
//
// A block at level L is drawn as a 4 x 4 pixel sprite whose first row is
// its top face. On level ground every pixel shows the top-face row of one
// block, so the picture is tiled by those 4 x 1 rows: the block of a pixel
// is the one whose top-face row holds it.
#ifndef VORLITH_OUTPUT_MAP_PROJECTION_H
#define VORLITH_OUTPUT_MAP_PROJECTION_H

#include <cstdint>

// The level the web map reads coordinates at.
constexpr int kSeaLevel = 64;

struct MapGeometry {
    int64_t originX = 0, originY = 0;  // the origin the -info file writes
    int scaling = 2;                   // pixels per level: 2, or 3 with -3
    int orientation = 0;               // Orientation (base/orientation.h): North 0, East 1, South 2, West 3
    // Levels the world's chunks hold: the -info origin is placed as for all
    // of them.
    int worldLevels = 128;
    // One past the highest world level drawn (-max / -height; the
    // dimension's top without them: worldLevels, less 64 for the worlds of
    // 1.18 whose lowest level is -64). The picture loses scaling pixels at its top for every level
    // less.
    int topLevel = 128;
};

struct PicturePoint {
    int64_t x, y;
};
struct BlockColumn {
    int64_t x, z;  // world block coordinates
};

// The leftmost of the 4 pixels of the top-face row of world block (x, z)
// at the given level. Needs scaling > 0 and orientation 0 .. 3 (any other
// value counts as East, as in the drawing code).
PicturePoint blockToPicture(const MapGeometry& g, int64_t x, int64_t z, int level = kSeaLevel);

// The world block whose top-face row at the given level holds picture pixel
// (px, py): the inverse of blockToPicture for each of those 4 pixels. Any
// pixel, inside the picture or not, belongs to exactly one block.
BlockColumn pictureToBlock(const MapGeometry& g, int64_t px, int64_t py, int level = kSeaLevel);

#endif
