#include "output/map_projection.h"

namespace {

// The picture's diagonal axes: a block's top-face row starts at
// x = originX - 1 + 2u and y = row0 + v, where (u, v) are the world
// coordinates turned by the orientation. u and v always have the same
// parity.
struct Axes {
    int64_t u, v;
};

Axes toAxes(int orientation, int64_t x, int64_t z) {
    switch (orientation) {
        case 0: return {x - z, x + z};     // North
        case 2: return {z - x, -(x + z)};  // South
        case 3: return {-(x + z), x - z};  // West
        default: return {x + z, z - x};    // East
    }
}

BlockColumn fromAxes(int orientation, int64_t u, int64_t v) {
    // Exact: u + v and u - v are even.
    switch (orientation) {
        case 0: return {(u + v) / 2, (v - u) / 2};
        case 2: return {-(u + v) / 2, (u - v) / 2};
        case 3: return {(v - u) / 2, -(u + v) / 2};
        default: return {(u - v) / 2, (u + v) / 2};
    }
}

// Picture row of the top face of world block (0, 0) at the level. The
// constant is where the origin sits in the block's sprite, which depends on
// the corner of block (0, 0) that lies at the world's origin.
int64_t row0(const MapGeometry& g, int level) {
    int64_t c;
    switch (g.orientation) {
        case 0: c = 3; break;
        case 2: c = 1; break;
        default: c = 2; break;
    }
    return g.originY + c + int64_t(g.scaling) * (int64_t(g.topLevel) - 1 - level) -
           int64_t(g.worldLevels) * g.scaling;
}

int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

}  // namespace

PicturePoint blockToPicture(const MapGeometry& g, int64_t x, int64_t z, int level) {
    const Axes a = toAxes(g.orientation, x, z);
    return {g.originX - 1 + 2 * a.u, row0(g, level) + a.v};
}

BlockColumn pictureToBlock(const MapGeometry& g, int64_t px, int64_t py, int level) {
    const int64_t v = py - row0(g, level);
    // The rows starting at even u cover 2u .. 2u + 3: two candidates, of
    // which the one with v's parity is the row in this picture line.
    int64_t u = floorHalf(px - (g.originX - 1));
    if (((u ^ v) & 1) != 0) --u;
    return fromAxes(g.orientation, u, v);
}
