// The orientation rules: how the world's chunk grid, the terrain buffers and
// the picture relate for each of the four directions that can point to the
// picture's top-left corner. Every place that turns world coordinates into
// buffer or picture positions asks here.
#ifndef VORLITH_BASE_ORIENTATION_H
#define VORLITH_BASE_ORIENTATION_H

#include <cstdint>

// Which world direction points to the picture's top-left corner.
enum Orientation { North = 0, East = 1, South = 2, West = 3 };

// An area of chunks, the "to" bounds exclusive; 64 bits so that sums of far
// bounds cannot overflow.
struct ChunkArea {
    int64_t fromX, fromZ, toX, toZ;
    // Whether chunk (x, z) lies in the area (the to bounds are exclusive).
    bool contains(int64_t x, int64_t z) const { return x >= fromX && x < toX && z >= fromZ && z < toZ; }
};

// A distance in the picture, in pixels.
struct PixelOffset {
    int64_t x, y;
};

// Returns the name of the orientation as the map information file writes it
// ("North", "East", "South", "West").
const char* orientationName(Orientation orientation);

// Returns whether the chunk grid's X axis runs from the picture's bottom
// towards its top (East, South), so that passes ordered from the top of the
// picture down walk X from its high end.
bool chunkXReversed(Orientation orientation);
// Returns the same for the chunk grid's Z axis (South, West).
bool chunkZReversed(Orientation orientation);

// Returns whether the terrain buffers' first axis is the world's X axis
// (North, South); for East and West the buffer axes are the world's Z and X.
bool bufferFirstAxisIsWorldX(Orientation orientation);

// Extents of the terrain buffers along their first and second axis.
struct BufferExtent {
    uint32_t first, second;
};
// Returns the buffer extents of an area spanning spanX blocks along world X
// and spanZ blocks along world Z.
BufferExtent bufferExtent(Orientation orientation, uint32_t spanX, uint32_t spanZ);

// A place in the terrain buffers: along their first and second axis.
struct BufferPosition {
    int64_t first, second;
};

// REQUIRES: bufferFirst, bufferSecond are the buffer extents of an area.
// Returns the buffer position of the area's block column (x, z), counted in
// blocks from the area's low world X and Z; it lies outside the buffers
// when the column lies outside the area. Inline: the loaders place every
// column with it.
inline BufferPosition bufferPosition(Orientation orientation, int64_t x, int64_t z, int64_t bufferFirst,
                                     int64_t bufferSecond) {
    switch (orientation) {
        case East: return BufferPosition{z, bufferSecond - 1 - x};
        case South: return BufferPosition{bufferFirst - 1 - x, bufferSecond - 1 - z};
        case West: return BufferPosition{bufferFirst - 1 - z, x};
        default: return BufferPosition{x, z};
    }
}

// REQUIRES: as for bufferPosition.
// The inverse of bufferPosition: sets x, z to the area's block column at
// buffer position p.
inline void areaColumnAt(Orientation orientation, BufferPosition p, int64_t bufferFirst, int64_t bufferSecond,
                         int64_t& x, int64_t& z) {
    switch (orientation) {
        case East: x = bufferSecond - 1 - p.second, z = p.first; break;
        case South: x = bufferFirst - 1 - p.first, z = bufferSecond - 1 - p.second; break;
        case West: x = p.second, z = bufferFirst - 1 - p.first; break;
        default: x = p.first, z = p.second; break;
    }
}

// REQUIRES: as for bufferPosition.
// Returns the buffer column (first * bufferSecond + second) that holds the
// area's block column (x, z), or -1 when it lies outside the buffers.
inline int64_t bufferColumn(Orientation orientation, int64_t x, int64_t z, int64_t bufferFirst,
                            int64_t bufferSecond) {
    const BufferPosition p = bufferPosition(orientation, x, z, bufferFirst, bufferSecond);
    if (p.first < 0 || p.second < 0 || p.first >= bufferFirst || p.second >= bufferSecond) return -1;
    return p.first * bufferSecond + p.second;
}

// Whether a pass area reaches the edge of the whole map that lies at the
// picture's bottom left and at its bottom right.
struct EdgeFlags {
    bool bottomLeft, bottomRight;
};
// REQUIRES: pass is a cell of a grid laid over total from its low corner
// (a cell past total's far edge comes out empty; nothing is drawn for it).
// Returns the bottom edges of the picture that the pass area touches. The
// test is on the bounds, not on a grid position: an area that reaches the
// map's edge has it, whatever lies past it in the grid.
EdgeFlags passEdges(Orientation orientation, const ChunkArea& total, const ChunkArea& pass);

// REQUIRES: pass is a cell of a grid laid over total (see passEdges).
// Returns where the pass area's own picture starts within the picture of
// the whole map, less the margin every picture has at its top left.
PixelOffset passPictureShift(Orientation orientation, const ChunkArea& total, const ChunkArea& pass);

// REQUIRES: offsetY is the pixel step between two levels (2 or 3); levels
// is the count of levels the dimension's chunks hold.
// Returns the picture position of the world origin's block column as the
// map information file gives it, for an uncropped picture of total.
PixelOffset mapOrigin(Orientation orientation, const ChunkArea& total, int offsetY, uint32_t levels);

// Chunk steps from one chunk to the four edges of a picture, each counted in
// the picture's own directions.
struct EdgeSteps {
    int64_t left, right, top, bottom;
};
// REQUIRES: northSteps are the steps as a North picture has them.
// Returns the empty bands of pixels a chunk with these steps leaves along
// the picture's left, right, top and bottom edge: 32 pixels per step
// sideways, 16 up and down.
EdgeSteps pictureEdgeBands(Orientation orientation, const EdgeSteps& northSteps);

#endif
