// The generated appearance table of the numeric block ids: its indices, the
// appearances of known blocks, and colours and alphas that follow the table's
// conventions.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "colors/block_appearances.h"
#include "colors/block_states.h"

// Names the shape in failure messages.
void PrintTo(BlockShape shape, std::ostream* os) {
    // Indexed by the enumerator's number, so the names must stand in the order of BlockShape.
    // There are 11 of them, for the values 0 to 10; a larger value, say 11, is printed as
    // "BlockShape 11" instead of reading past the end.
    static const char* const kNames[] = {"kFullBlock", "kRail",         "kThinLayer",  "kPlant",
                                         "kTorch",     "kRedstoneWire", "kFence",      "kGrass",
                                         "kFire",      "kHalfStep",     "kTopHalfStep"};
    const int i = static_cast<int>(shape);
    *os << (i < static_cast<int>(std::size(kNames)) ? kNames[i] : "BlockShape " + std::to_string(i));
}

namespace {

std::string where(int id, int data) { return std::to_string(id) + ":" + std::to_string(data); }

// The appearance of id:data; fails the test when the table names none.
const AppearanceRow& at(int id, int data) {
    // ADD_FAILURE does not leave the function, so callers still need a row to read. This one is
    // static so that the reference handed out stays valid after the return.
    static const AppearanceRow kMissing{"(none)", 0, 0, 0, 0, 0, BlockShape::kFullBlock};
    // Neither argument is checked: id must be 0 to 255 and data 0 to 15.
    const uint16_t index = kNumericAppearance[id][data];
    // Both tests come before the row is read: the marker for no appearance and an index past the
    // last row would each read outside kAppearanceRows.
    if (index == kNoAppearance || index >= kAppearanceCount) {
        ADD_FAILURE() << where(id, data) << " has no appearance";
        return kMissing;
    }
    return kAppearanceRows[index];
}

bool endsWith(const std::string& s, const std::string& end) {
    // The size test must come first: with an end longer than s the subtraction would wrap around
    // and compare would throw. For "oak_log" and "_log" it compares the 4 characters from position
    // 3.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The distinct names of id:data for every data value in [first, last].
std::set<std::string> namesOf(int id, int first, int last) {
    // Both bounds are inclusive. Missing entries all collapse into the one name "(none)", and each
    // of them has already failed the test through at.
    std::set<std::string> names;
    for (int data = first; data <= last; ++data) names.insert(at(id, data).name);
    return names;
}

// Strict on both sides, so a grey, with its three channels equal, does not count as green.
bool greenest(const AppearanceRow& a) { return a.g > a.r && a.g > a.b; }

}  // namespace

TEST(BlockAppearances, EveryEntryNamesARowAndEveryRowIsUsed) {
    // One flag per row, filled in two stages: first from the numeric table, then from the block
    // states. The check between the stages relies on only numeric marks being set.
    std::vector<bool> used(kAppearanceCount, false);
    int named = 0;
    for (int id = 0; id < 256; ++id) {
        for (int data = 0; data < 16; ++data) {
            const uint16_t index = kNumericAppearance[id][data];
            if (index == kNoAppearance) continue;
            // Has to be fatal, because the next line writes to used without a bounds check.
            ASSERT_LT(index, kAppearanceCount) << where(id, data);
            used[index] = true;
            ++named;
        }
    }
    // 1.12 names well over a thousand id:data, in every id but the unused 253 and 254.
    EXPECT_GT(named, 1500);
    for (int id = 0; id < 256; ++id) {
        bool any = false;
        for (int data = 0; data < 16; ++data) any = any || kNumericAppearance[id][data] != kNoAppearance;
        EXPECT_EQ(any, id != 253 && id != 254) << id;
    }
    // The rows of 1.12 come first; the named blocks of later versions use
    // them and the rows after them.
    int numericRows = 0;
    while (numericRows < kAppearanceCount && used[numericRows]) ++numericRows;
    // numericRows is the length of the unbroken run of used rows from 0. If rows 0 to 9 and 11
    // were used but not 10, it would be 10, and row 11 would fail here. This must run before the
    // block states set further flags.
    for (int i = numericRows; i < kAppearanceCount; ++i) EXPECT_FALSE(used[i]) << kAppearanceRows[i].name;
    for (const BlockStateEntry& b : kBlockStates) {
        // The product of the value counts of the block's properties: 2 and 3 values give 6
        // combinations, held in consecutive entries from firstAppearance. A block without
        // properties keeps the 1 and has a single entry.
        int combinations = 1;
        for (int k = 0; k < b.propertyCount; ++k)
            combinations *= kStateKeyProperties[kBlockKeyProperties[b.firstProperty + k]].valueCount;
        for (int c = 0; c < combinations; ++c) {
            // No entry is skipped here, unlike in the numeric table: each combination must name a
            // row.
            const uint16_t index = kStateAppearances[b.firstAppearance + c];
            ASSERT_LT(index, kAppearanceCount) << b.name;
            used[index] = true;
        }
    }
    std::set<std::string> names;
    for (int i = 0; i < kAppearanceCount; ++i) {
        const AppearanceRow& row = kAppearanceRows[i];
        EXPECT_TRUE(used[i]) << row.name << " is no block's appearance";
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " appears twice";
        // Takes kTopHalfStep as the last shape; one added after it needs a new bound here and a
        // new name in PrintTo.
        EXPECT_LE(static_cast<int>(row.shape), static_cast<int>(BlockShape::kTopHalfStep)) << row.name;
    }
}

TEST(BlockAppearances, KnownBlocksHaveTheirNameAndShape) {
    // For slabs, data 8 and up is the upper half: 44:0 is the bottom slab and 44:8 the top one,
    // and 126:13 is 8 + 5, the top slab of wood 5.
    const struct {
        int id, data;
        const char* name;
        BlockShape shape;
    } cases[] = {
        {1, 0, "stone", BlockShape::kFullBlock},
        {2, 0, "grass_block", BlockShape::kGrass},
        {35, 14, "red_wool", BlockShape::kFullBlock},
        {43, 0, "stone_slab[type=double]", BlockShape::kFullBlock},
        {44, 0, "stone_slab[type=bottom]", BlockShape::kHalfStep},
        {44, 8, "stone_slab[type=top]", BlockShape::kTopHalfStep},
        {126, 13, "dark_oak_slab[type=top]", BlockShape::kTopHalfStep},
        {182, 8, "red_sandstone_slab[type=top]", BlockShape::kTopHalfStep},
        {205, 0, "purpur_slab[type=bottom]", BlockShape::kHalfStep},
        {50, 1, "torch", BlockShape::kTorch},
        {50, 5, "torch", BlockShape::kTorch},
        {76, 1, "redstone_torch[lit=true]", BlockShape::kTorch},
        {31, 1, "grass", BlockShape::kFire},
        {175, 3, "large_fern[half=lower]", BlockShape::kFire},
        {175, 8, "sunflower[half=upper]", BlockShape::kPlant},
        {6, 12, "acacia_sapling", BlockShape::kPlant},
        {59, 7, "wheat[age=7]", BlockShape::kPlant},
        {66, 6, "rail", BlockShape::kRail},
        {70, 1, "stone_pressure_plate", BlockShape::kThinLayer},
        {85, 0, "oak_fence", BlockShape::kFence},
        {160, 5, "lime_stained_glass_pane", BlockShape::kFence},
        {106, 9, "vine", BlockShape::kFence},
        {55, 15, "redstone_wire", BlockShape::kRedstoneWire},
        {68, 3, "sign", BlockShape::kFullBlock},
        {17, 4, "oak_log", BlockShape::kFullBlock},
        {17, 12, "oak_wood", BlockShape::kFullBlock},
    };
    for (const auto& c : cases) {
        const AppearanceRow& a = at(c.id, c.data);
        // The std::string makes this compare characters; two plain pointers would be compared by
        // address.
        EXPECT_EQ(std::string(a.name), c.name) << where(c.id, c.data);
        EXPECT_EQ(a.shape, c.shape) << where(c.id, c.data);
    }
    // Compares indices, not names: both torch directions must share one row.
    EXPECT_EQ(kNumericAppearance[50][1], kNumericAppearance[50][5]);
    EXPECT_EQ(kNumericAppearance[0][1], kNoAppearance);
}

TEST(BlockAppearances, DataValuesThatChangeTheLookAreDistinct) {
    EXPECT_EQ(namesOf(1, 0, 6).size(), 7u);  // stone, granite, diorite, andesite and polished
    EXPECT_EQ(namesOf(5, 0, 5).size(), 6u);  // planks of six woods
    EXPECT_EQ(namesOf(35, 0, 15).size(), 16u);
    EXPECT_EQ(namesOf(251, 0, 15).size(), 16u);
    EXPECT_EQ(namesOf(38, 0, 8).size(), 9u);  // the nine flowers
    for (int data = 0; data <= 8; ++data) EXPECT_EQ(at(38, data).shape, BlockShape::kPlant) << data;
    for (int data = 0; data < 16; ++data) {
        EXPECT_TRUE(endsWith(at(171, data).name, "_carpet")) << data;
        EXPECT_EQ(at(171, data).shape, BlockShape::kThinLayer) << data;
    }
    EXPECT_EQ(namesOf(171, 0, 15).size(), 16u);
    // Six logs, whichever way they lie.
    std::set<std::string> logs = namesOf(17, 0, 3);
    // merge leaves behind names that logs already holds, so 4 + 2 reaches 6 only if the two ids
    // share none.
    logs.merge(namesOf(162, 0, 1));
    EXPECT_EQ(logs.size(), 6u);
    for (const std::string& log : logs) EXPECT_TRUE(endsWith(log, "_log")) << log;
    // Data 8 to 11 turns the log on its side but must keep the names of 0 to 3.
    EXPECT_EQ(namesOf(17, 0, 3), namesOf(17, 8, 11));
    EXPECT_NE(at(175, 0).name, std::string(at(175, 8).name));  // the two halves of a sunflower
}

TEST(BlockAppearances, ColoursAndAlphasArePlausible) {
    const AppearanceRow& red = at(35, 14);
    const AppearanceRow& green = at(35, 13);
    // The margin of 50 asks for a clear red, not merely one in which red leads.
    EXPECT_GT(red.r, red.g + 50);
    EXPECT_GT(red.r, green.r);
    EXPECT_LT(red.g, green.g);
    EXPECT_TRUE(greenest(green));
    for (int data = 0; data < 16; ++data) {
        EXPECT_EQ(at(251, data).a, 255) << "concrete " << data;
        EXPECT_EQ(at(35, data).a, 255) << "wool " << data;
        EXPECT_GT(at(95, data).a, 0) << "stained glass " << data;
        EXPECT_LT(at(95, data).a, 255) << "stained glass " << data;
        EXPECT_LT(at(160, data).a, 255) << "stained glass pane " << data;
    }
    // Grey textures that the game tints come out green.
    for (const auto& [id, data] : {std::pair{18, 0}, {18, 1}, {18, 2}, {18, 3}, {161, 0}, {161, 1}}) {
        EXPECT_TRUE(greenest(at(id, data))) << "leaves " << where(id, data);
        EXPECT_LT(at(id, data).a, 255) << "leaves " << where(id, data);
    }
    // Only the first element spells out std::pair; the list takes its type from it.
    for (const auto& [id, data] : {std::pair{2, 0}, {31, 1}, {31, 2}, {106, 0}, {111, 0}, {175, 2}})
        EXPECT_TRUE(greenest(at(id, data))) << where(id, data);
    const AppearanceRow& water = at(9, 0);
    EXPECT_GT(water.b, water.r);
    EXPECT_LT(water.a, 255);
    EXPECT_EQ(at(0, 0).a, 0);  // air is not drawn
    // Shapes that leave part of their sprite empty stay see-through for culling.
    for (int i = 0; i < kAppearanceCount; ++i) {
        const AppearanceRow& row = kAppearanceRows[i];
        // The rule runs one way: full blocks and grass may have any alpha, while every other shape
        // must stay below 255.
        if (row.shape != BlockShape::kFullBlock && row.shape != BlockShape::kGrass) {
            EXPECT_LE(int(row.a), 254) << row.name;
        }
    }
}
