/*
 * Turns an orientation into the signs, swaps and pixel distances that place chunk areas in the
 * picture. The functions keep no state; each picks its case from the orientation alone. The two
 * reversal tests tell passEdges which bound of an area is drawn last, and the axis test decides
 * the swap in bufferExtent. A chunk step is 32 pixels sideways or 16 pixels down throughout.
 */
#include "base/orientation.h"

const char* orientationName(Orientation orientation) {
    switch (orientation) {
        case North: return "North";
        case South: return "South";
        case West: return "West";
        default: return "East";
    }
}

bool chunkXReversed(Orientation orientation) { return orientation == East || orientation == South; }

bool chunkZReversed(Orientation orientation) { return orientation == South || orientation == West; }

bool bufferFirstAxisIsWorldX(Orientation orientation) { return orientation == North || orientation == South; }

BufferExtent bufferExtent(Orientation orientation, uint32_t spanX, uint32_t spanZ) {
    if (bufferFirstAxisIsWorldX(orientation)) return BufferExtent{spanX, spanZ};
    return BufferExtent{spanZ, spanX};
}

EdgeFlags passEdges(Orientation orientation, const ChunkArea& total, const ChunkArea& pass) {
    // Whether the area is the last one along each chunk axis in the order the
    // picture is drawn from its top down.
    const bool lastX = chunkXReversed(orientation) ? pass.fromX <= total.fromX : pass.toX >= total.toX;
    // The comparisons are inequalities because a grid cell may overhang the map: with total.toZ
    // 10, a cell 8..12 still counts as last.
    const bool lastZ = chunkZReversed(orientation) ? pass.fromZ <= total.fromZ : pass.toZ >= total.toZ;
    if (orientation == East || orientation == West) return EdgeFlags{lastX, lastZ};
    return EdgeFlags{lastZ, lastX};
}

// The left corner gives x and the top corner gives y. For North, lowX 4, lowZ 0 and highZ 6 give
// 32 * 10 = 320 and 16 * 4 = 64.
PixelOffset passPictureShift(Orientation orientation, const ChunkArea& total, const ChunkArea& pass) {
    // Chunks between the area and each edge of the whole map.
    const int64_t lowX = pass.fromX - total.fromX, highX = total.toX - pass.toX;
    const int64_t lowZ = pass.fromZ - total.fromZ, highZ = total.toZ - pass.toZ;
    switch (orientation) {
        case North: return PixelOffset{32 * (lowX + highZ), 16 * (lowX + lowZ)};
        case South: return PixelOffset{32 * (highX + lowZ), 16 * (highX + highZ)};
        case West: return PixelOffset{32 * (highX + highZ), 16 * (lowX + highZ)};
        default: return PixelOffset{32 * (lowX + lowZ), 16 * (highX + lowZ)};
    }
}

PixelOffset mapOrigin(Orientation orientation, const ChunkArea& total, int offsetY, uint32_t levels) {
    // Widened before multiplying, so the product is not formed in 32 bits.
    const int64_t fromX = total.fromX, fromZ = total.fromZ, toX = total.toX, toZ = total.toZ;
    // The top of the world's highest level lies this far below the origin.
    const int64_t top = int64_t(levels) * offsetY;
    switch (orientation) {
        case North: return PixelOffset{32 * (toZ - fromX) + 4, top + 16 * (-fromX - fromZ) + 4};
        case South: return PixelOffset{32 * (toX - fromZ) + 4, top + 16 * (toX + toZ) + 4};
        case West: return PixelOffset{32 * (toX + toZ) + 2, top + 16 * (-fromX + toZ) + 4};
        default: return PixelOffset{-32 * (fromX + fromZ) + 6, top + 16 * (-fromZ + toX) + 4};
    }
}

// Turns the steps first, then scales by the new direction: North steps left 1, right 2, top 3,
// bottom 4 become 96, 128, 32, 16 for East.
EdgeSteps pictureEdgeBands(Orientation orientation, const EdgeSteps& n) {
    switch (orientation) {
        case East: return EdgeSteps{32 * n.top, 32 * n.bottom, 16 * n.right, 16 * n.left};
        case South: return EdgeSteps{32 * n.right, 32 * n.left, 16 * n.bottom, 16 * n.top};
        case West: return EdgeSteps{32 * n.bottom, 32 * n.top, 16 * n.left, 16 * n.right};
        default: return EdgeSteps{32 * n.left, 32 * n.right, 16 * n.top, 16 * n.bottom};
    }
}
