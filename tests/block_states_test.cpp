// The named block states: their appearances (slabs, snow, water, halves,
// crops, renamed blocks), the cells they share with the numeric blocks of
// 1.12, the families of unknown names, and lookups from many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "colors/block_appearances.h"
#include "colors/block_slots.h"
#include "colors/block_states.h"
#include "colors/colors.h"

// Names the shape in failure messages.
void PrintTo(BlockShape shape, std::ostream* os) { *os << "BlockShape " << static_cast<int>(shape); }

namespace {

struct LegacyState {
    int id, data;
    const char* name;
    const char* properties;
};
#include "colors/generated/legacy_states.inc"

// A block state as text: a name and "key=value,..." properties.
struct State {
    std::string name;
    std::vector<std::string> texts;  // "key=value"
    std::vector<StateProperty> props;

    State(std::string n, const std::string& properties) : name(std::move(n)) {
        for (size_t at = 0; at < properties.size();) {
            const size_t end = std::min(properties.find(',', at), properties.size());
            texts.push_back(properties.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string& t : texts) {
            const size_t eq = t.find('=');
            props.push_back({std::string_view(t).substr(0, eq), std::string_view(t).substr(eq + 1)});
        }
    }
    State(const State&) = delete;
    uint16_t appearance() const { return blockStateAppearance(name, props.data(), props.size()); }
    uint16_t cell() const { return blockStateCell(name, props.data(), props.size()); }
};

std::string nameOf(uint16_t appearance) {
    return appearance < kAppearanceCount ? kAppearanceRows[appearance].name : "(none)";
}

class BlockStates : public ::testing::Test {
protected:
    void SetUp() override {
        loadColors();
        resetBlockSlots();
    }
};

TEST_F(BlockStates, StatesHaveTheAppearanceTheirKeyPropertiesGive) {
    const struct {
        const char* name;
        const char* props;
        const char* appearance;
        BlockShape shape;
    } cases[] = {
        {"oak_slab", "type=top,waterlogged=false", "oak_slab[type=top]", BlockShape::kTopHalfStep},
        {"minecraft:oak_slab", "type=bottom", "oak_slab[type=bottom]", BlockShape::kHalfStep},
        {"oak_slab", "", "oak_slab[type=bottom]", BlockShape::kHalfStep},
        {"oak_slab", "type=double", "oak_slab[type=double]", BlockShape::kFullBlock},
        {"oak_slab", "type=double,waterlogged=true", "oak_slab[type=double]", BlockShape::kFullBlock},
        {"oak_slab", "type=top,waterlogged=true", "water", BlockShape::kFullBlock},
        {"cherry_slab", "type=top", "cherry_slab[type=top]", BlockShape::kTopHalfStep},
        {"oak_stairs", "facing=east,half=top,shape=outer_left,waterlogged=true", "water",
         BlockShape::kFullBlock},
        {"oak_stairs", "facing=east,half=top,shape=outer_left,waterlogged=false", "oak_stairs",
         BlockShape::kFullBlock},
        {"grass_block", "snowy=false", "grass_block", BlockShape::kGrass},
        {"grass_block", "snowy=true", "snow_block", BlockShape::kFullBlock},
        {"podzol", "snowy=true", "snow_block", BlockShape::kFullBlock},
        {"snow", "layers=3", "snow", BlockShape::kThinLayer},
        {"snow", "layers=8", "snow[layers=8]", BlockShape::kFullBlock},
        {"red_wool", "", "red_wool", BlockShape::kFullBlock},
        {"lime_carpet", "", "lime_carpet", BlockShape::kThinLayer},
        {"oak_door", "half=upper,facing=north,open=true", "oak_door[half=upper]", BlockShape::kFullBlock},
        {"tall_grass", "half=upper", "tall_grass[half=upper]", BlockShape::kFire},
        {"sunflower", "half=upper", "sunflower[half=upper]", BlockShape::kPlant},
        {"wheat", "age=7", "wheat[age=7]", BlockShape::kPlant},
        {"wheat", "age=2", "wheat[age=2]", BlockShape::kPlant},
        {"sweet_berry_bush", "age=3", "sweet_berry_bush[age=3]", BlockShape::kPlant},
        {"redstone_lamp", "lit=true", "redstone_lamp[lit=true]", BlockShape::kFullBlock},
        {"wall_torch", "facing=north", "torch", BlockShape::kTorch},
        {"soul_wall_torch", "facing=west", "soul_torch", BlockShape::kTorch},
        {"seagrass", "", "water", BlockShape::kFullBlock},
        {"kelp", "age=4", "water", BlockShape::kFullBlock},
        {"bubble_column", "drag=true", "water", BlockShape::kFullBlock},
        {"water", "level=0", "water", BlockShape::kFullBlock},
        {"short_grass", "", "grass", BlockShape::kFire},
        {"grass", "", "grass", BlockShape::kFire},
        {"oak_sign", "rotation=4", "sign", BlockShape::kFullBlock},
        {"dirt_path", "", "grass_path", BlockShape::kFullBlock},
        {"oak_leaves", "distance=3,persistent=true,waterlogged=true", "oak_leaves", BlockShape::kFullBlock},
        {"cherry_planks", "", "cherry_planks", BlockShape::kFullBlock},
        {"waxed_cut_copper", "", "cut_copper", BlockShape::kFullBlock},
        {"copper_bulb", "lit=true,powered=false", "copper_bulb[lit=true]", BlockShape::kFullBlock},
        {"stone_pressure_plate", "powered=true", "stone_pressure_plate", BlockShape::kThinLayer},
        {"rail", "shape=north_east", "rail", BlockShape::kRail},
        {"oak_fence", "east=true,north=false", "oak_fence", BlockShape::kFence},
        {"iron_chain", "axis=y", "iron_chain", BlockShape::kFence},
        {"chain", "axis=y", "iron_chain", BlockShape::kFence},
        {"white_candle_cake", "lit=true", "cake", BlockShape::kHalfStep},
        {"blue_bed", "part=head", "blue_bed", BlockShape::kHalfStep},
    };
    for (const auto& c : cases) {
        const State s(c.name, c.props);
        const uint16_t a = s.appearance();
        ASSERT_LT(a, kAppearanceCount) << c.name << "[" << c.props << "]";
        EXPECT_EQ(nameOf(a), c.appearance) << c.name << "[" << c.props << "]";
        EXPECT_EQ(kAppearanceRows[a].shape, c.shape) << c.name << "[" << c.props << "]";
    }
}

TEST_F(BlockStates, PropertiesCountInAnyOrderAndOthersAreIgnored) {
    const State plain("oak_slab", "type=top");
    const State reordered("oak_slab", "waterlogged=false,type=top");
    const State extra("oak_slab", "colour=mauve,type=top,facing=up");
    const State unknownValue("oak_slab", "type=sideways");
    EXPECT_EQ(reordered.appearance(), plain.appearance());
    EXPECT_EQ(extra.appearance(), plain.appearance());
    EXPECT_EQ(unknownValue.appearance(), State("oak_slab", "").appearance());
    EXPECT_NE(State("oak_slab", "type=bottom").appearance(), plain.appearance());
    EXPECT_EQ(reordered.cell(), plain.cell());
}

// Every id:data of 1.12 and the state it becomes share an appearance and its
// cell. Where the numeric blocks of one appearance have several cells (the
// McRegion kinds of flowing and still water, of a lit and an unlit furnace,
// of a powered repeater), the state has one of them.
TEST_F(BlockStates, FlattenedStatesLookLikeTheirNumericBlocks) {
    std::map<uint16_t, std::vector<uint16_t>> cellsOf;  // appearance -> numeric cells
    for (const LegacyState& l : kLegacyStates)
        cellsOf[kNumericAppearance[l.id][l.data]].push_back(numericCell(l.id, l.data));
    int several = 0;
    for (const LegacyState& l : kLegacyStates) {
        const State s(l.name, l.properties);
        const std::string where =
            std::to_string(l.id) + ":" + std::to_string(l.data) + " " + l.name + "[" + l.properties + "]";
        const uint16_t appearance = kNumericAppearance[l.id][l.data];
        ASSERT_EQ(s.appearance(), appearance) << where;
        std::vector<uint16_t> cells = cellsOf[appearance];
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        const uint16_t cell = s.cell();
        if (cells.size() == 1) {
            EXPECT_EQ(cell, cells[0]) << where;
            continue;
        }
        ++several;
        EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end()) << where << " cell " << cell;
        // Of those, one drawn in the appearance's shape where there is one.
        const BlockShape shape = kAppearanceRows[appearance].shape;
        const bool anyShaped = std::any_of(cells.begin(), cells.end(),
                                           [&](uint16_t c) { return g_CellShapes[c & 0xFF] == shape; });
        if (anyShaped) {
            EXPECT_EQ(g_CellShapes[cell & 0xFF], shape) << where;
        }
    }
    EXPECT_GT(several, 0);
}

TEST_F(BlockStates, UnknownNamesTakeTheFamilyTheirNameShows) {
    const struct {
        const char* name;
        const char* props;
        const char* appearance;  // nullptr: not drawn
    } cases[] = {
        {"biomesoplenty:fir_planks", "", "oak_planks"},
        {"biomesoplenty:fir_log", "axis=x", "oak_log"},
        {"biomesoplenty:maple_leaves", "", "oak_leaves"},
        {"somemod:red_wool", "", "red_wool"},
        {"somemod:light_blue_glass", "", "light_blue_stained_glass"},
        {"somemod:blue_glass_pane", "", "blue_stained_glass_pane"},
        {"somemod:smoky_glass", "", "glass"},
        {"somemod:marble_slab", "type=top", "stone_slab[type=top]"},
        {"somemod:marble_slab", "type=bottom,waterlogged=true", "water"},
        {"somemod:marble_bricks", "", "stone_bricks"},
        {"somemod:ruby_ore", "", "iron_ore"},
        {"somemod:lavender_flower", "", "poppy"},
        {"somemod:pink_tulip_bush", "", "poppy"},
        {"minecraft:future_stone_wall", "", "cobblestone_wall"},
        {"somemod:stone", "", "stone"},
        {"somemod:gizmo", "", nullptr},
        {"minecraft:gizmo", "", nullptr},
        {"somemod:wallpaper", "", nullptr},
    };
    for (const auto& c : cases) {
        const State s(c.name, c.props);
        if (c.appearance == nullptr) {
            EXPECT_EQ(s.appearance(), kNoAppearance) << c.name;
            EXPECT_EQ(s.cell(), kCellResolved | kCellUnknown) << c.name;
        } else {
            EXPECT_EQ(nameOf(s.appearance()), c.appearance) << c.name;
            EXPECT_EQ(s.cell() & kCellUnknown, 0) << c.name;
        }
    }
}

TEST_F(BlockStates, AirOfEveryKindIsCellZero) {
    for (const char* name : {"air", "minecraft:air", "cave_air", "minecraft:void_air"})
        EXPECT_EQ(State(name, "").cell(), kCellResolved) << name;
    EXPECT_EQ(State("minecraft:air", "").cell(), numericCell(0, 0));
}

// A block 1.12 did not have gets a cell of its own, drawn in its row's colour
// and shape, the same for every state of the same look.
TEST_F(BlockStates, NewBlocksGetCellsInTheirColourAndShape) {
    const State top("cherry_slab", "type=top");
    const State again("minecraft:cherry_slab", "type=top,waterlogged=false");
    const State planks("cherry_planks", "");
    const uint16_t cell = top.cell();
    ASSERT_EQ(cell & (kCellResolved | kCellUnknown), kCellResolved);
    EXPECT_EQ(again.cell(), cell);
    EXPECT_NE(planks.cell(), cell);
    const AppearanceRow& row = kAppearanceRows[top.appearance()];
    const uint8_t* c = colors[cell & 0xFF];
    EXPECT_EQ(c[PRED], row.r);
    EXPECT_EQ(c[PGREEN], row.g);
    EXPECT_EQ(c[PBLUE], row.b);
    EXPECT_EQ(c[PALPHA], row.a);
    EXPECT_EQ(g_CellShapes[cell & 0xFF], BlockShape::kTopHalfStep);
}

// A world of many kinds of block: once the free values are gone, the
// values of McRegion's kinds that no block has claimed go to other
// appearances, each still drawn in its own colour; a numeric block of such a
// kind met later is drawn with a value of its own in the kind's colour, so
// the picture does not depend on the order the blocks are met in. Only
// when those run out too (every appearance at once) does an appearance
// share a neighbour's value.
TEST_F(BlockStates, ScarceValuesGoFirstToUnclaimedKindsAndKeepEveryLook) {
    std::array<std::array<uint8_t, 8>, 256> kinds;
    for (int v = 0; v < 256; ++v) std::copy(colors[v], colors[v] + 8, kinds[size_t(v)].begin());
    const std::array<BlockShape, 256> kindShapes = g_CellShapes;
    // Appearances new since 1.12 claim no McRegion kind.
    int own = 0;
    for (uint16_t a = 0; a < kAppearanceCount && own < 150; ++a) {
        bool numeric = false;
        for (int id = 0; id < 256 && !numeric; ++id)
            for (int d = 0; d < 16 && !numeric; ++d) numeric = kNumericAppearance[id][d] == a;
        if (numeric) continue;
        const uint16_t e = appearanceCellEntry(a);
        const uint8_t* c = colors[e & 0xFF];
        const AppearanceRow& row = kAppearanceRows[a];
        ASSERT_EQ((std::array<int, 3>{c[PRED], c[PGREEN], c[PBLUE]}),
                  (std::array<int, 3>{row.r, row.g, row.b}))
            << row.name;
        ASSERT_EQ(g_CellShapes[e & 0xFF], row.shape) << row.name;
        ++own;
    }
    // More than the values McRegion leaves free, each in its own colour.
    EXPECT_EQ(own, 150);
    EXPECT_EQ(sharedCellAppearances(), 0);
    // The stone, the dirt and the rest of McRegion's kinds look as before.
    for (const auto& [id, data] : {std::pair{1, 0}, {3, 0}, {45, 0}, {49, 0}, {87, 0}, {89, 0}}) {
        const uint8_t cell = uint8_t(numericCell(uint32_t(id), uint32_t(data)));
        const auto& k = kinds[size_t(id)];
        EXPECT_TRUE(std::equal(k.begin(), k.end(), colors[cell])) << id;
        EXPECT_EQ(g_CellShapes[cell], kindShapes[size_t(id)]) << id;
    }
    EXPECT_EQ(sharedCellAppearances(), 0);
    for (uint16_t a = 0; a < kAppearanceCount; ++a) appearanceCellEntry(a);
    EXPECT_GT(sharedCellAppearances(), 0);
}

TEST_F(BlockStates, LookupsFromManyThreadsAgree) {
    std::vector<const BlockStateEntry*> blocks;
    for (const BlockStateEntry& b : kBlockStates) blocks.push_back(&b);
    constexpr int kThreads = 8;
    std::vector<std::vector<uint16_t>> cells(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the names from another place, so that they
            // meet new appearances at the same time in different orders.
            std::vector<uint16_t>& out = cells[size_t(t)];
            out.assign(blocks.size(), 0);
            for (size_t i = 0; i < blocks.size(); ++i) {
                const size_t k = (i + size_t(t) * blocks.size() / kThreads) % blocks.size();
                out[k] = blockStateCell(blocks[k]->name, nullptr, 0);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(cells[size_t(t)], cells[0]) << "thread " << t;
    for (size_t k = 0; k < blocks.size(); ++k)
        EXPECT_EQ(blockStateCell(blocks[k]->name, nullptr, 0), cells[0][k]) << blocks[k]->name;
}

}  // namespace
