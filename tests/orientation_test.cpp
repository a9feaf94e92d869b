// The orientation rules checked against each other: the buffer column of a
// block, the picture shift of a pass and the crop bands of a chunk must
// place the world at the same spots of the picture, in every orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "base/orientation.h"

namespace {

const Orientation kAll[] = {North, East, South, West};

// A map of 5 x 4 chunks off the origin.
const ChunkArea kMap{-2, 3, 3, 7};

ChunkArea chunkAt(int64_t cx, int64_t cz) { return ChunkArea{cx, cz, cx + 1, cz + 1}; }

TEST(Orientation, NamesAndAxes) {
    struct Case {
        Orientation orientation;
        const char* name;
        bool xReversed, zReversed, firstAxisIsX;
    };
    const Case cases[] = {
        {North, "North", false, false, true},
        {East, "East", true, false, false},
        {South, "South", true, true, true},
        {West, "West", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(orientationName(c.orientation), c.name);
        EXPECT_EQ(chunkXReversed(c.orientation), c.xReversed);
        EXPECT_EQ(chunkZReversed(c.orientation), c.zReversed);
        EXPECT_EQ(bufferFirstAxisIsWorldX(c.orientation), c.firstAxisIsX);
        const BufferExtent e = bufferExtent(c.orientation, 48, 80);
        EXPECT_EQ(e.first, c.firstAxisIsX ? 48u : 80u);
        EXPECT_EQ(e.second, c.firstAxisIsX ? 80u : 48u);
    }
}

// Every block column of an area has a buffer column of its own, and
// nothing outside the area has one.
TEST(Orientation, BufferColumnsCoverTheBuffersOnce) {
    const int64_t spanX = 5, spanZ = 3;
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        const BufferExtent e = bufferExtent(o, spanX, spanZ);
        std::set<int64_t> seen;
        for (int64_t x = 0; x < spanX; ++x)
            for (int64_t z = 0; z < spanZ; ++z) {
                const int64_t c = bufferColumn(o, x, z, e.first, e.second);
                ASSERT_GE(c, 0);
                ASSERT_LT(c, spanX * spanZ);
                EXPECT_TRUE(seen.insert(c).second) << x << "," << z;
            }
        for (const auto& outside : {std::pair<int64_t, int64_t>{-1, 0}, {0, -1}, {spanX, 0}, {0, spanZ}})
            EXPECT_EQ(bufferColumn(o, outside.first, outside.second, e.first, e.second), -1)
                << outside.first << "," << outside.second;
        // The way back from a buffer position, also for columns beyond the
        // area (the carving looks at torches outside it).
        for (int64_t x = -2; x < spanX + 2; ++x)
            for (int64_t z = -2; z < spanZ + 2; ++z) {
                int64_t backX = 0, backZ = 0;
                areaColumnAt(o, bufferPosition(o, x, z, e.first, e.second), e.first, e.second, backX, backZ);
                EXPECT_EQ(backX, x);
                EXPECT_EQ(backZ, z);
            }
    }
}

// The scene draws buffer column (first, second) at picture x 2 (first -
// second) and y first + second (plus constants). A step of one chunk in the
// world must move the drawn block exactly as the picture shift of a
// one-chunk pass moves.
TEST(Orientation, BufferColumnsAndPassShiftsAgree) {
    const int64_t chunksX = kMap.toX - kMap.fromX, chunksZ = kMap.toZ - kMap.fromZ;
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        const BufferExtent e = bufferExtent(o, uint32_t(16 * chunksX), uint32_t(16 * chunksZ));
        const auto drawnAt = [&](int64_t bx, int64_t bz) {
            const int64_t c = bufferColumn(o, bx, bz, e.first, e.second);
            const int64_t first = c / e.second, second = c % e.second;
            return PixelOffset{2 * (first - second), first + second};
        };
        for (int64_t cx = 0; cx < chunksX; ++cx)
            for (int64_t cz = 0; cz < chunksZ; ++cz) {
                const PixelOffset here = passPictureShift(o, kMap, chunkAt(kMap.fromX + cx, kMap.fromZ + cz));
                const PixelOffset block = drawnAt(16 * cx + 5, 16 * cz + 9);
                if (cx + 1 < chunksX) {
                    const PixelOffset next =
                        passPictureShift(o, kMap, chunkAt(kMap.fromX + cx + 1, kMap.fromZ + cz));
                    const PixelOffset moved = drawnAt(16 * (cx + 1) + 5, 16 * cz + 9);
                    EXPECT_EQ(next.x - here.x, moved.x - block.x) << "x step at " << cx << "," << cz;
                    EXPECT_EQ(next.y - here.y, moved.y - block.y) << "x step at " << cx << "," << cz;
                }
                if (cz + 1 < chunksZ) {
                    const PixelOffset next =
                        passPictureShift(o, kMap, chunkAt(kMap.fromX + cx, kMap.fromZ + cz + 1));
                    const PixelOffset moved = drawnAt(16 * cx + 5, 16 * (cz + 1) + 9);
                    EXPECT_EQ(next.x - here.x, moved.x - block.x) << "z step at " << cx << "," << cz;
                    EXPECT_EQ(next.y - here.y, moved.y - block.y) << "z step at " << cx << "," << cz;
                }
            }
    }
}

// A pass starts at the top-left corner of the bounding box of its chunks'
// pictures; the whole map starts at the corner of the picture.
TEST(Orientation, PassShiftIsTheCornerOfItsChunks) {
    const ChunkArea passes[] = {kMap, {-2, 3, 0, 5}, {0, 5, 3, 7}, {1, 3, 3, 4}, {-2, 6, -1, 7}};
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        const PixelOffset whole = passPictureShift(o, kMap, kMap);
        EXPECT_EQ(whole.x, 0);
        EXPECT_EQ(whole.y, 0);
        for (const ChunkArea& p : passes) {
            int64_t left = INT64_MAX, top = INT64_MAX;
            for (int64_t cx = p.fromX; cx < p.toX; ++cx)
                for (int64_t cz = p.fromZ; cz < p.toZ; ++cz) {
                    const PixelOffset s = passPictureShift(o, kMap, chunkAt(cx, cz));
                    left = std::min(left, s.x);
                    top = std::min(top, s.y);
                }
            const PixelOffset s = passPictureShift(o, kMap, p);
            EXPECT_EQ(s.x, left) << p.fromX << "," << p.fromZ << " .. " << p.toX << "," << p.toZ;
            EXPECT_EQ(s.y, top) << p.fromX << "," << p.fromZ << " .. " << p.toX << "," << p.toZ;
        }
    }
}

// The crop bands of a chunk are the room its picture leaves to the four
// edges: on the left and top the chunk's picture shift, on the right and
// bottom what remains of the map's 32 (X + Z) by 16 (X + Z) pixels.
TEST(Orientation, CropBandsAreTheRoomAroundTheChunk) {
    const int64_t span = (kMap.toX - kMap.fromX) + (kMap.toZ - kMap.fromZ);
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        for (int64_t cx = kMap.fromX; cx < kMap.toX; ++cx)
            for (int64_t cz = kMap.fromZ; cz < kMap.toZ; ++cz) {
                // Chunk steps to the edges of a North picture.
                const EdgeSteps north{kMap.toZ - 1 - kMap.fromX + cx - cz,
                                      kMap.toX - 1 - kMap.fromZ + cz - cx, cx - kMap.fromX + cz - kMap.fromZ,
                                      kMap.toX + kMap.toZ - 2 - cx - cz};
                const EdgeSteps bands = pictureEdgeBands(o, north);
                const PixelOffset shift = passPictureShift(o, kMap, chunkAt(cx, cz));
                EXPECT_EQ(bands.left, shift.x) << cx << "," << cz;
                EXPECT_EQ(bands.top, shift.y) << cx << "," << cz;
                EXPECT_EQ(bands.right, 32 * span - 64 - shift.x) << cx << "," << cz;
                EXPECT_EQ(bands.bottom, 16 * span - 32 - shift.y) << cx << "," << cz;
            }
    }
}

// The whole map reaches both bottom edges; of the two halves of a map cut
// along one axis, the half drawn lower holds the edges along that axis.
TEST(Orientation, PassEdgesFollowTheDrawingOrder) {
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        const EdgeFlags whole = passEdges(o, kMap, kMap);
        EXPECT_TRUE(whole.bottomLeft);
        EXPECT_TRUE(whole.bottomRight);
        for (bool alongX : {true, false}) {
            const ChunkArea low = alongX ? ChunkArea{-2, 3, 0, 7} : ChunkArea{-2, 3, 3, 5};
            const ChunkArea high = alongX ? ChunkArea{0, 3, 3, 7} : ChunkArea{-2, 5, 3, 7};
            const bool reversed = alongX ? chunkXReversed(o) : chunkZReversed(o);
            // The half drawn lower in the picture starts further down.
            const ChunkArea& lower =
                passPictureShift(o, kMap, low).y > passPictureShift(o, kMap, high).y ? low : high;
            const ChunkArea& upper = &lower == &low ? high : low;
            EXPECT_EQ(&lower == &low, reversed) << (alongX ? "X" : "Z");
            const EdgeFlags l = passEdges(o, kMap, lower), u = passEdges(o, kMap, upper);
            // The lower half has every edge the whole map has; the upper one
            // lacks the edge that the cut runs across.
            EXPECT_TRUE(l.bottomLeft && l.bottomRight) << (alongX ? "X" : "Z");
            EXPECT_NE(u.bottomLeft, u.bottomRight) << (alongX ? "X" : "Z");
        }
    }
}

// The map origin is a fixed point of the world: moving the map moves it as
// it moves any chunk, and a larger step between levels only lowers it.
TEST(Orientation, MapOriginMovesWithTheMap) {
    for (Orientation o : kAll) {
        SCOPED_TRACE(orientationName(o));
        for (int offsetY : {2, 3}) {
            const ChunkArea moved{kMap.fromX + 1, kMap.fromZ, kMap.toX + 1, kMap.toZ};
            const PixelOffset a = mapOrigin(o, kMap, offsetY, 128), b = mapOrigin(o, moved, offsetY, 128);
            const PixelOffset sa = passPictureShift(o, kMap, chunkAt(0, 5));
            const PixelOffset sb = passPictureShift(o, moved, chunkAt(0, 5));
            EXPECT_EQ(b.x - a.x, sb.x - sa.x) << offsetY;
            EXPECT_EQ(b.y - a.y, sb.y - sa.y) << offsetY;
            // One more pixel per level over 128 levels: 128 pixels lower.
            if (offsetY == 3) {
                const PixelOffset two = mapOrigin(o, kMap, 2, 128);
                EXPECT_EQ(a.x, two.x);
                EXPECT_EQ(a.y - two.y, 128);
            }
        }
    }
}

}  // namespace
