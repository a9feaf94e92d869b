// The levels of a dimension: the lowest one its chunks hold and how many,
// as the chunk format sets them (128 for chunk files and McRegion, 256 for
// Anvil), and what every buffer that holds a column of levels is sized by.
#ifndef VORLITH_WORLD_LEVEL_RANGE_H
#define VORLITH_WORLD_LEVEL_RANGE_H

#include <cstdint>

// The most levels a column can hold in any format; the size of the
// per-column arrays that are kept on the stack.
constexpr uint32_t kMaxLevels = 4096;

struct LevelRange {
    int32_t lowest = 0;    // world level of the dimension's lowest level
    uint32_t count = 128;  // levels the dimension's chunks hold
    // One past the highest level.
    int32_t end() const { return lowest + int32_t(count); }
};

#endif
