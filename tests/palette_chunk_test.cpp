// The decoder of block-state chunks (Minecraft 1.13 on), on chunks written
// by the world builder in the three layouts, with a small table of names in
// place of the block table: where every block lands, light as the game
// infers it, biomes per column, which chunks are drawn, and damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colors/block_slots.h"
#include "world/nbt.h"
#include "world/packed_indices.h"
#include "world/palette_chunk.h"
#include "worldbuilder.h"

namespace {

using wb::PaletteLayout;

// Builds chunks in memory, turns them into NBT documents and checks what readPaletteChunk and
// chunkLevels make of them. Most tests pass through decodeBytes, which parses the bytes, decodes
// them with fakeCell and fakeBiome as the look-ups and returns a Decoded that keeps document,
// scratch and result together. Expected cells come from the same fakeCell, by way of expectedCell.
// The counter here is shared by both: decodeBytes clears it just before a decode, so it tells the
// decoder's look-ups only until expectedCell runs. The last tests leave chunks aside and compare
// the translating index readers with the plain unpackers.
int g_cellCalls = 0;

// A few blocks by name; "test:bN" is cell N % 200 + 1; "mod:" names have
// no colour; an oak slab's cell follows its type.
uint16_t fakeCell(std::string_view name, const StateProperty* props, size_t count) {
    ++g_cellCalls;
    // The low byte is the cell and the high byte holds flags, so air is cell 0 with kCellResolved
    // still set.
    if (name == "minecraft:air" || name == "minecraft:cave_air") return kCellResolved;
    if (name == "minecraft:stone") return kCellResolved | 1;
    if (name == "minecraft:dirt") return kCellResolved | 3;
    // No cell is given along with the flag; the tests expect such a block to be written as 0, like
    // air.
    if (name.substr(0, 4) == "mod:") return kCellResolved | kCellUnknown;
    if (name == "minecraft:oak_slab") {
        // The first "type" property decides, wherever it stands among the others: "top" gives 210
        // and another value 211. A slab without a type falls through to 212, so lost properties
        // show as a different cell.
        for (size_t i = 0; i < count; ++i)
            if (props[i].key == "type") return kCellResolved | (props[i].value == "top" ? 210 : 211);
        return kCellResolved | 212;
    }
    // "test:b203" gives 203 % 200 + 1 = 4. The result lies in 1 .. 200, so it is never air and
    // never one of the slab cells or the 250 below. The rest of the name must start with a number,
    // or std::stoi throws.
    if (name.substr(0, 6) == "test:b")
        return kCellResolved | (std::stoi(std::string(name.substr(6))) % 200 + 1);
    // A name outside the table gets a cell no other branch returns, so a garbled name cannot pass
    // for a known block.
    return kCellResolved | 250;
}

// Ocean is a real id 0, so "not known" has to be negative; the columns test expects 255 in the
// output for it.
int fakeBiome(std::string_view name) {
    if (name == "minecraft:plains") return 1;
    if (name == "minecraft:desert") return 2;
    if (name == "minecraft:ocean") return 0;
    return -1;
}

const BlockStateLookup kLookup{fakeCell, fakeBiome};

// The cell value the decoder should write for a state of the chunk.
uint8_t expectedCell(const wb::PaletteChunk& pc, uint16_t state) {
    const wb::BlockState& s = pc.states[state];
    std::vector<StateProperty> props;
    for (const auto& p : s.properties) props.push_back({p.first, p.second});
    const uint16_t e = fakeCell(s.name, props.data(), props.size());
    // A flagged entry counts as air; otherwise the cast drops the flags of the high byte and keeps
    // the cell.
    return (e & kCellUnknown) != 0 ? 0 : uint8_t(e);
}

// One decode: the parsed document, the scratch and what the decoder gave.
struct Decoded {
    // The document is built on a pointer into these bytes. Declared before it, they are destroyed
    // after it.
    std::vector<uint8_t> bytes;
    std::unique_ptr<NbtDocument> doc;
    // The arrays of c refer to memory in here (a test fills scratch->cells beforehand and reads it
    // back through cell()), so the scratch must live as long as c is read.
    std::unique_ptr<PaletteScratch> scratch{new PaletteScratch};
    PaletteResult result;
    // Value-initialized, so an array the decoder does not provide can be told by its null pointer.
    ChunkArrays c{};
    UnknownBlocks unknown;
    LevelRange range;

    // Levels run fastest, then z, then x, and y is counted from the lowest level of the range.
    // With lowest -64 and 384 levels, (1, -1, 2) is 63 + 384 * 2 + 16 * 384 * 1 = 6975.
    size_t index(int lx, int y, int lz) const {
        return size_t(y - range.lowest) + c.levels * size_t(lz) + 16 * c.levels * size_t(lx);
    }
    uint8_t cell(int lx, int y, int lz) const { return c.blocks[index(lx, y, lz)]; }
    // Two values share a byte, the even index in the low half: of a byte 0xA3 at a[2], index 4
    // reads 3 and index 5 reads 10.
    static uint8_t nibbleOf(const uint8_t* a, size_t i) { return (a[i / 2] >> (4 * (i & 1))) & 15; }
    // Needs a chunk decoded with light: the pointer is null for a lightless one, so tests check it
    // or the outcome first.
    uint8_t blockLight(int lx, int y, int lz) const { return nibbleOf(c.blockLight, index(lx, y, lz)); }
    uint8_t skyLight(int lx, int y, int lz) const { return nibbleOf(c.skyLight, index(lx, y, lz)); }
};

// A request of every level of the range, with light and biomes.
PaletteRequest fullRequest(LevelRange range) {
    PaletteRequest r;
    r.range = range;
    r.from = 0;
    // With stored equal to count, the terrain covers the whole drawn range;
    // OnlyTheRequestedLevelsAreWritten is the test that sets the two apart.
    r.count = r.stored = range.count;
    r.blockLight = r.skyLight = r.biomes = true;
    return r;
}

// The result lives on the heap and takes over the bytes before the document is made from their
// address, so handing the pointer back to the caller moves nothing the document or the arrays
// refer to.
std::unique_ptr<Decoded> decodeBytes(std::vector<uint8_t> bytes, const PaletteRequest& request) {
    std::unique_ptr<Decoded> d(new Decoded);
    d->bytes = std::move(bytes);
    d->range = request.range;
    bool ok = false;
    d->doc.reset(new NbtDocument(d->bytes.data(), unsigned(d->bytes.size()), true, ok));
    // The fatal ASSERT_TRUE needs a function that returns void, so a failed parse is only recorded
    // here and the decode still runs.
    EXPECT_TRUE(ok);
    g_cellCalls = 0;
    d->result = readPaletteChunk(d->doc->root(), request, kLookup, *d->scratch, d->c, d->unknown);
    return d;
}

// The range is the chunk's own, so index 0 of a column is the chunk's lowest level; tests that
// want another range call decodeBytes.
std::unique_ptr<Decoded> decode(const wb::PaletteChunk& pc) {
    return decodeBytes(wb::paletteNbt(pc), fullRequest(LevelRange{pc.lowest, uint32_t(pc.levels)}));
}

const char* layoutName(PaletteLayout l) {
    return l == PaletteLayout::kSpanning ? "1.13 spanning" : l == PaletteLayout::kAligned ? "1.16" : "1.18";
}

// The levels of a layout's overworld.
wb::PaletteChunk chunkOf(PaletteLayout layout) {
    // The root layout spans levels -64 .. 319; the two older ones take the builder's default
    // levels. The chunk position has a negative z, so signs are exercised too.
    return layout == PaletteLayout::kRoot ? wb::PaletteChunk(3, -2, layout, -64, 384)
                                          : wb::PaletteChunk(3, -2, layout);
}

// A linear congruential generator on unsigned arithmetic, which wraps modulo 2^32, so runs repeat
// exactly. The lowest bits of such a generator have very short periods, hence the shift: a seed of
// 0 becomes 12345 and returns 48.
uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

const PaletteLayout kLayouts[] = {PaletteLayout::kSpanning, PaletteLayout::kAligned, PaletteLayout::kRoot};

TEST(PaletteChunk, EveryBlockLandsInPlaceForEveryPaletteSize) {
    // The sizes step through the index widths: one state needs no indices, 2 and 16 take 4 bits,
    // 17 takes 5, 33 takes 6 and 4096 takes 12. At 4 bits spanning and aligned packing agree; at
    // 5, 6 and 12 they differ, since 64 is not a multiple of those.
    for (PaletteLayout layout : kLayouts)
        for (int n : {1, 2, 16, 17, 33, 4096}) {
            SCOPED_TRACE(std::string(layoutName(layout)) + ", palette of " + std::to_string(n));
            wb::PaletteChunk pc = chunkOf(layout);
            // Section 2 of n states (none of them air, so palette[0] is not),
            // every one used; a slab of two kinds in section 4; a block at the top.
            std::vector<uint16_t> states;
            // The factor 7 shares no divisor with the 200 of fakeCell, so the first 200 states
            // have distinct cells; from k = 200 on (1400 % 200 = 0) the cells repeat though the
            // names differ.
            for (int k = 0; k < n; ++k) states.push_back(pc.state("test:b" + std::to_string(k * 7)));
            uint32_t seed = uint32_t(n);
            for (int i = 0; i < 4096; ++i) {
                // The first n blocks take the states in order, which guarantees that each is used;
                // only the rest is random, and with n = 4096 nothing is left for it.
                const uint16_t s = i < n ? states[size_t(i)] : states[nextRandom(seed) % size_t(n)];
                // The order of a section's blocks: x in the low 4 bits of i, then z, then the
                // level. Block 4095 lands at (15, 47, 15).
                pc.set(i & 15, 32 + i / 256, (i >> 4) & 15, s);
            }
            pc.set(5, 70, 6, pc.state("minecraft:oak_slab", {{"type", "top"}, {"waterlogged", "false"}}));
            pc.set(6, 71, 5, pc.state("minecraft:oak_slab", {{"type", "bottom"}}));
            // A block on the highest level makes the decoded top equal to the full number of
            // levels, whatever lies empty between.
            pc.set(15, pc.lowest + pc.levels - 1, 15, "minecraft:stone");
            const auto d = decode(pc);
            ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
            ASSERT_EQ(d->c.levels, uint32_t(pc.levels));
            EXPECT_EQ(d->c.top, uint32_t(pc.levels));
            // Mismatches are counted, not asserted one by one: a root chunk has 256 * 384 = 98304
            // blocks, and a single mistake in the index order would flood the output.
            int wrong = 0;
            for (int lx = 0; lx < 16; ++lx)
                for (int lz = 0; lz < 16; ++lz)
                    for (int y = pc.lowest; y < pc.lowest + pc.levels; ++y)
                        wrong += d->cell(lx, y, lz) != expectedCell(pc, pc.get(lx, y, lz));
            EXPECT_EQ(wrong, 0);
            // Literal cells, independent of expectedCell: they prove that the properties reached
            // the look-up with their values.
            EXPECT_EQ(d->cell(5, 70, 6), 210);
            EXPECT_EQ(d->cell(6, 71, 5), 211);
        }
}

TEST(PaletteChunk, SkyLightIsTakenFromTheBottomOfTheNearestSectionAbove) {
    for (PaletteLayout layout : {PaletteLayout::kAligned, PaletteLayout::kRoot}) {
        SCOPED_TRACE(layoutName(layout));
        wb::PaletteChunk pc = chunkOf(layout);
        const int base = pc.lowest;
        // Blocks in sections 0 .. 3 from the bottom and in the top one; sky
        // light stored only in section 3 and in a light-only section above
        // the top; block light stored in section 1 only.
        for (int s : {0, 1, 2, 3}) pc.set(0, base + s * 16 + 5, 0, "minecraft:dirt");
        // The last level inside the dimension; its section gets a block but no sky light of its
        // own.
        const int topLevel = base + pc.levels - 1;
        pc.set(1, topLevel, 1, "minecraft:stone");
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz) {
                // A pattern that changes with the column, so the sections below must take the
                // value above their own column and not one for the whole section.
                pc.setLight(lx, base + 48, lz, 0, uint8_t((lx + lz) % 16));  // section 3's bottom layer
                // The second layer differs from the first, so taking light from the wrong layer of
                // section 3 would be noticed.
                pc.setLight(lx, base + 49, lz, 0, 9);
                // Level 20 from the bottom lies in section 1. Only that layer has block light,
                // which must stay where it is and, unlike sky light, not spread to other sections.
                pc.setLight(lx, base + 20, lz, uint8_t(lx), 0);
            }
        // Section numbers, not levels: -4 and 20 in the root layout, 0 and 16 in the aligned one.
        // The section numbered high is the first above the dimension.
        const int low = base / 16, high = (base + pc.levels) / 16;
        pc.noSkyLight = {low, low + 1, low + 2, high - 1};
        pc.noBlockLight = {low, low + 2, low + 3, high - 1};
        pc.editSections = [high](std::vector<wb::PaletteSection>& sections) {
            wb::PaletteSection above{};
            above.y = high;
            // 2048 bytes hold the 4096 half-byte values of a section, and 0x77 makes both halves
            // of a byte 7.
            above.skyLight.assign(2048, 0x77);
            sections.push_back(above);
        };
        const auto d = decode(pc);
        ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
        // These checks are fatal because the light accessors below read through the pointers
        // without testing them.
        ASSERT_FALSE(d->result.lightless);
        ASSERT_NE(d->c.skyLight, nullptr);
        ASSERT_NE(d->c.blockLight, nullptr);
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz) {
                // The 48 levels of the three sections without sky light all repeat section 3's
                // bottom layer, also section 0, which is three sections away from it.
                for (int y = base; y < base + 48; ++y) {
                    ASSERT_EQ(d->skyLight(lx, y, lz), (lx + lz) % 16) << lx << " " << y << " " << lz;
                    ASSERT_EQ(d->blockLight(lx, y, lz), y == base + 20 ? lx : 0)
                        << lx << " " << y << " " << lz;
                }
                // A section that has its own sky light keeps it: the second layer is not
                // overwritten by the first.
                EXPECT_EQ(d->skyLight(lx, base + 49, lz), 9);
                EXPECT_EQ(d->skyLight(lx, topLevel, lz), 7);  // from the light-only section above
            }
        // Between them, the sections without blocks or sky light: the sky.
        EXPECT_EQ(d->skyLight(3, base + 100, 4), layout == PaletteLayout::kRoot ? 15 : 7);
    }
}

TEST(PaletteChunk, ChunksWhoseLightIsOffComeWithoutLight) {
    for (int lightOn : {0, 1}) {
        wb::PaletteChunk pc = chunkOf(PaletteLayout::kRoot);
        pc.set(2, 10, 2, "minecraft:stone");
        pc.isLightOn = lightOn;
        const auto d = decode(pc);
        // Light that is off does not make a chunk unfinished: its blocks are still decoded, and
        // only the light arrays are missing.
        ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
        EXPECT_EQ(d->result.lightless, lightOn == 0);
        EXPECT_EQ(d->c.blockLight == nullptr, lightOn == 0);
        EXPECT_EQ(d->c.skyLight == nullptr, lightOn == 0);
        EXPECT_EQ(d->cell(2, 10, 2), 1);
    }
}

TEST(PaletteChunk, OnlyFinishedChunksAreDrawn) {
    // An early status merely leaves the chunk undrawn, while a Status that is not a string counts
    // as damage. The root rows take "full" with and without its prefix.
    struct Case {
        PaletteLayout layout;
        const char* status;  // null: a Status of another type
        ChunkOutcome outcome;
    };
    const Case cases[] = {
        {PaletteLayout::kRoot, "minecraft:full", ChunkOutcome::kDrawn},
        {PaletteLayout::kRoot, "full", ChunkOutcome::kDrawn},
        {PaletteLayout::kAligned, "full", ChunkOutcome::kDrawn},
        {PaletteLayout::kSpanning, "postprocessed", ChunkOutcome::kDrawn},
        {PaletteLayout::kSpanning, "fullchunk", ChunkOutcome::kDrawn},
        {PaletteLayout::kSpanning, "mobs_spawned", ChunkOutcome::kDrawn},
        {PaletteLayout::kSpanning, "decorated", ChunkOutcome::kUnfinished},
        {PaletteLayout::kAligned, "features", ChunkOutcome::kUnfinished},
        {PaletteLayout::kRoot, "minecraft:noise", ChunkOutcome::kUnfinished},
        {PaletteLayout::kRoot, "structure_starts", ChunkOutcome::kUnfinished},
        {PaletteLayout::kRoot, "", ChunkOutcome::kUnfinished},  // no Status
        {PaletteLayout::kAligned, nullptr, ChunkOutcome::kDamaged},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(layoutName(k.layout)) + " " + (k.status ? k.status : "(int)"));
        wb::PaletteChunk pc = chunkOf(k.layout);
        // The block is there in each case, so an undrawn chunk is due to its status and not to
        // being empty.
        pc.set(0, 0, 0, "minecraft:stone");
        pc.status = k.status != nullptr ? k.status : "";
        // The string status is empty in this case, so the int written here is the only Status in
        // the document.
        if (k.status == nullptr) pc.extraTags = [](wb::NbtWriter& w) { w.intTag("Status", 1); };
        EXPECT_EQ(decode(pc)->result.outcome, k.outcome);
    }
}

TEST(PaletteChunk, ColumnsTakeTheBiomeOfTheirSurface) {
    // 2-D ids as they are, out-of-range ones as no tint.
    wb::PaletteChunk flat(0, 0, PaletteLayout::kSpanning);
    flat.set(0, 3, 0, "minecraft:stone");
    // The test for 5 comes first: i = 35 gives 300, not -1. The valid ids reach at most 254 / 2 =
    // 127, so none can be mistaken for the 255 that stands for no tint.
    for (int i = 0; i < 256; ++i) flat.columnBiomes[size_t(i)] = i % 5 == 0 ? 300 : i % 7 == 0 ? -1 : i / 2;
    auto d = decode(flat);
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    ASSERT_NE(d->c.biomes, nullptr);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(d->c.biomes[i], i % 5 == 0 || i % 7 == 0 ? 255 : i / 2) << i;

    // Cells: each column's surface at its own level; empty columns take the top cell.
    for (PaletteLayout layout : {PaletteLayout::kAligned, PaletteLayout::kRoot}) {
        SCOPED_TRACE(layoutName(layout));
        wb::PaletteChunk pc = chunkOf(layout);
        pc.biomeNames = {"minecraft:ocean", "minecraft:plains", "minecraft:desert",
                         "terralith:moonlight_grove"};
        // A biome cell is 4 blocks wide in each direction, which makes 64 layers of 16 cells for
        // 256 levels and 96 for 384.
        const int layers = pc.levels / 4;
        // The ids shift by one from layer to layer, so reading the layer next to the right one
        // gives a wrong id.
        for (int layer = 0; layer < layers; ++layer)
            for (int c = 0; c < 16; ++c) pc.cellBiomes[size_t(layer * 16 + c)] = (layer + c) % 3;
        // Cell 5 of a layer is z cell 1, x cell 1 (1 * 4 + 1), right above the columns left empty
        // below. Id 3 is used nowhere else.
        pc.cellBiomes[size_t((layers - 1) * 16 + 5)] = 3;  // the top cell of x 4 .. 7, z 4 .. 7
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz) {
                if (lx >= 4 && lx < 8 && lz >= 4 && lz < 8) continue;  // empty columns
                // Spreads the surfaces over the height: column (15, 15) has 240 + 105 = 345, so
                // its offset is 89 with 256 levels and 345 with 384.
                const int surface = pc.lowest + (lx * 16 + lz * 7) % pc.levels;
                // Stone with gaps below the surface: the biome must follow the highest block and
                // not a lower one. Where this loop hits the surface itself, the dirt replaces it.
                for (int y = pc.lowest; y <= surface; y += 3) pc.set(lx, y, lz, "minecraft:stone");
                pc.set(lx, surface, lz, "minecraft:dirt");
            }
        d = decode(pc);
        ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
        ASSERT_NE(d->c.biomes, nullptr);
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz) {
                const bool empty = lx >= 4 && lx < 8 && lz >= 4 && lz < 8;
                const int layer = empty ? layers - 1 : ((lx * 16 + lz * 7) % pc.levels) / 4;
                // Within a layer the cells run along x first: column x 6, z 9 lies in cell (9 / 4)
                // * 4 + 6 / 4 = 9.
                const int32_t id = pc.cellBiomes[size_t(layer * 16 + (lz / 4) * 4 + lx / 4)];
                const int named = fakeBiome(pc.biomeNames[size_t(id)]);
                // The root layout stores names, so ids go through fakeBiome and an unknown name
                // becomes 255. The aligned layout stores numbers, which are passed on unchanged:
                // the top cell's 3 stays 3.
                const int expected = layout != PaletteLayout::kRoot ? id : named < 0 ? 255 : named;
                // Biomes are laid out z by z, unlike the blocks, whose outermost coordinate is x.
                EXPECT_EQ(d->c.biomes[lz * 16 + lx], expected) << lx << " " << lz;
            }
    }
}

TEST(PaletteChunk, LevelsBelowZeroAndUnknownBlocksByName) {
    wb::PaletteChunk pc(1, 1, PaletteLayout::kRoot, -64, 384);
    pc.set(0, -64, 0, "minecraft:stone");
    pc.set(1, -1, 2, "minecraft:dirt");
    pc.set(3, 0, 4, "minecraft:stone");
    pc.set(9, -50, 8, "mod:machine");
    pc.set(9, -49, 8, "mod:machine");
    pc.set(2, 40, 3, "mod:pipe");
    pc.set(2, 41, 3, "mod:machine");
    const auto d = decode(pc);
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    EXPECT_EQ(d->c.levels, 384u);
    EXPECT_EQ(d->c.top, 64u + 48u);  // the top of section 2
    EXPECT_EQ(d->c.blocks[0], 1);    // level -64 is the column's first
    EXPECT_EQ(d->cell(1, -1, 2), 3);
    EXPECT_EQ(d->cell(3, 0, 4), 1);
    EXPECT_EQ(d->cell(9, -50, 8), 0);  // drawn as air
    // Blocks are counted, not names: three machines and one pipe. The list of names below holds
    // each once.
    EXPECT_EQ(d->unknown.count, 4u);
    EXPECT_EQ(d->unknown.names, (std::vector<std::string>{"mod:machine", "mod:pipe"}));
    // Unknown blocks of these chunks are reported by name, so the list of numeric ids stays empty.
    EXPECT_TRUE(d->unknown.ids.empty());
    // The position is that of the lowest unknown block placed here. Its x and z count within the
    // chunk: at chunk (1, 1) the world position would be x 25, z 24.
    EXPECT_EQ(d->unknown.x, 9);
    EXPECT_EQ(d->unknown.y, -50);
    EXPECT_EQ(d->unknown.z, 8);
}

TEST(PaletteChunk, SectionsOfAirCostNoLookUps) {
    // 24 sections in the document, 21 of them one air entry.
    wb::PaletteChunk pc(0, 0, PaletteLayout::kRoot, -64, 384);
    pc.set(0, -60, 0, "minecraft:stone");
    pc.set(0, 100, 0, "minecraft:dirt");
    pc.set(1, 100, 0, "minecraft:stone");
    // Fills levels 192 .. 207 completely, which leaves a palette of stone alone, without an air
    // entry.
    for (int i = 0; i < 4096; ++i) pc.set(i & 15, 192 + i / 256, (i >> 4) & 15, "minecraft:stone");
    const auto d = decode(pc);
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    // The top counts from the lowest level, so the end of the highest section with blocks, 208,
    // becomes 272.
    EXPECT_EQ(d->c.top, uint32_t(208 + 64));
    // Air and stone; air, dirt and stone; stone.
    EXPECT_EQ(g_cellCalls, 2 + 3 + 1);
    EXPECT_EQ(d->cell(0, 150, 0), 0);
    EXPECT_EQ(d->cell(7, 207, 7), 1);
}

TEST(PaletteChunk, OnlyTheRequestedLevelsAreWritten) {
    // Blocks in sections 1 and 3 of 16; drawn levels 20 .. 51, of which the
    // terrain stores 20 .. 35: sections 1, 2 and 3 are read (2 lies below
    // the top of the blocks), 0 and 4 .. 15 are left as they were.
    wb::PaletteChunk pc(0, 0, PaletteLayout::kAligned);
    pc.set(2, 17, 2, "minecraft:stone");
    pc.set(2, 60, 2, "minecraft:dirt");
    // Starts from the full range and narrows only the levels, so the cell array still spans all
    // 256 levels.
    PaletteRequest r = fullRequest(LevelRange{0, 256});
    r.from = 20;
    r.count = 32;
    r.stored = 16;
    // The steps of decodeBytes are written out because the scratch has to be filled between its
    // creation and the decode.
    std::unique_ptr<Decoded> d(new Decoded);
    d->bytes = wb::paletteNbt(pc);
    d->range = r.range;
    bool ok = false;
    d->doc.reset(new NbtDocument(d->bytes.data(), unsigned(d->bytes.size()), true, ok));
    ASSERT_TRUE(ok);
    // One byte for each of the 16 * 16 * 256 blocks. None of the blocks here gives 0xEE, so a cell
    // that still holds it was not written.
    d->scratch->cells.assign(256 * 256, 0xEE);
    d->result = readPaletteChunk(d->doc->root(), r, kLookup, *d->scratch, d->c, d->unknown);
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    // The top comes from the blocks of the chunk and not from the request: the dirt at 60 lies in
    // the section that ends at 64.
    EXPECT_EQ(d->c.top, 64u);
    for (int y = 0; y < 256; ++y) {
        // Whole sections are written: drawing starts at 20 and ends at 51, yet levels 16 .. 19 and
        // 52 .. 63 are filled as well.
        const bool written = y >= 16 && y < 64;
        const uint8_t want = !written ? 0xEE : y == 17 ? 1 : y == 60 ? 3 : 0;
        EXPECT_EQ(d->cell(2, y, 2), want) << y;
    }
}

// A section's states replaced by one bad palette entry (a later tag wins).
std::function<void(wb::NbtWriter&)> badState(PaletteLayout layout,
                                             std::function<void(wb::NbtWriter&)> entry) {
    // Layout and entry are captured by value, since the builder runs this function after badState
    // has returned.
    return [layout, entry](wb::NbtWriter& w) {
        if (layout == PaletteLayout::kRoot) w.beginCompound("block_states");
        // The root layout keeps the palette inside block_states, the older ones directly in the
        // section, hence the extra compound opened before and closed after.
        w.beginCompoundList(layout == PaletteLayout::kRoot ? "palette" : "Palette", 1);
        entry(w);
        // Closes the list's single element, which the entry has filled with its tags; the list
        // itself has no end tag.
        w.endCompound();
        if (layout == PaletteLayout::kRoot) w.endCompound();
    };
}

TEST(PaletteChunk, DamagedChunksAreRefused) {
    using Edit = std::function<void(wb::PaletteChunk&, std::vector<wb::PaletteSection>&)>;
    // The edit receives only the two sections that hold blocks, lower one first, and the chunk as
    // well, for damage that lies outside the sections.
    struct Case {
        const char* name;
        std::vector<PaletteLayout> layouts;
        Edit edit;
    };
    const std::vector<PaletteLayout> all(std::begin(kLayouts), std::end(kLayouts));
    const std::vector<PaletteLayout> root{PaletteLayout::kRoot};
    const std::vector<PaletteLayout> level{PaletteLayout::kSpanning, PaletteLayout::kAligned};
    // s[1] is a section of three states (stone, dirt, air).
    const Case cases[] = {
        {"index past the palette", all, [](wb::PaletteChunk&, auto& s) { s[1].indices[777] = 3; }},
        {"index past a palette of 17", all,
         [](wb::PaletteChunk&, auto& s) {
             // Three states and 14 more make 17, so the indices take 5 bits. The highest valid
             // index is 16, and the 17 set below still fits the width, so only a check against the
             // palette finds it.
             for (int k = 0; k < 14; ++k) s[1].states.push_back({"test:b" + std::to_string(k), {}});
             s[1].indices[4095] = 17;
         }},
        {"packed indices one long short", all,
         [](wb::PaletteChunk&, auto& s) {
             // At 4 bits a long holds 16 indices, so a section needs exactly 256 longs; this case
             // leaves 255 and the next one 257.
             s[1].data = wb::packIndices(s[1].indices, 4, false);
             s[1].data.pop_back();
         }},
        {"packed indices one long over", all,
         [](wb::PaletteChunk&, auto& s) {
             s[1].data = wb::packIndices(s[1].indices, 4, false);
             s[1].data.push_back(0);
         }},
        {"no packed indices for three states", all,
         [](wb::PaletteChunk&, auto& s) { s[1].withData = false; }},
        {"spanning indices in block_states", root,
         [](wb::PaletteChunk&, auto& s) {
             // With three states both packings would be the same. At 5 bits they differ in length:
             // spanning takes 4096 * 5 / 64 = 320 longs, aligned 342 with 12 indices to a long.
             for (int k = 0; k < 14; ++k) s[1].states.push_back({"test:b" + std::to_string(k), {}});
             s[1].data = wb::packIndices(s[1].indices, 5, true);
         }},
        {"4097 states", all,
         [](wb::PaletteChunk&, auto& s) {
             // 4097 states are one more than a section has blocks. The indices are packed at the
             // 13 bits such a palette would need, so their length matches the palette.
             for (int k = 0; k < 4094; ++k) s[1].states.push_back({"test:b" + std::to_string(k), {}});
             s[1].data = wb::packIndices(s[1].indices, 13, false);
         }},
        {"a state without Name", all,
         [](wb::PaletteChunk& c, auto& s) {
             s[1].extra =
                 badState(c.layout, [](wb::NbtWriter& w) { w.stringTag("Nome", "minecraft:stone"); });
         }},
        {"a Name of another type", all,
         [](wb::PaletteChunk& c, auto& s) {
             s[1].extra = badState(c.layout, [](wb::NbtWriter& w) { w.intTag("Name", 1); });
         }},
        {"Properties not a compound", all,
         [](wb::PaletteChunk& c, auto& s) {
             s[1].extra = badState(c.layout, [](wb::NbtWriter& w) {
                 w.stringTag("Name", "minecraft:oak_slab");
                 w.stringTag("Properties", "type=top");
             });
         }},
        {"a property that is no string", all,
         [](wb::PaletteChunk& c, auto& s) {
             s[1].extra = badState(c.layout, [](wb::NbtWriter& w) {
                 w.stringTag("Name", "minecraft:oak_slab");
                 w.beginCompound("Properties");
                 // A byte where property values must be strings; the state's name itself is valid.
                 w.byteTag("waterlogged", 1);
                 w.endCompound();
             });
         }},
        {"Sections of another type", all,
         [](wb::PaletteChunk& c, auto&) {
             // The chunk is captured by reference and read while the document is written, so it
             // must outlive paletteNbt; it is the pc of the loop below.
             c.extraTags = [&c](wb::NbtWriter& w) {
                 w.intTag(c.layout == PaletteLayout::kRoot ? "sections" : "Sections", 0);
             };
         }},
        {"a section Y given twice", all, [](wb::PaletteChunk&, auto& s) { s[0].y = s[1].y; }},
        {"a section of blocks above the dimension", all,
         [](wb::PaletteChunk& c, auto& s) { s[1].y = (c.lowest + c.levels) / 16; }},
        {"a section of blocks below the dimension", all,
         [](wb::PaletteChunk& c, auto& s) { s[1].y = c.lowest / 16 - 1; }},
        {"a section far outside the dimension", all, [](wb::PaletteChunk&, auto& s) { s[1].y = 100; }},
        {"a Y of another type", all,
         [](wb::PaletteChunk&, auto& s) { s[1].extra = [](wb::NbtWriter& w) { w.intTag("Y", 2); }; }},
        {"block light of 2047 bytes", all, [](wb::PaletteChunk&, auto& s) { s[1].blockLight.resize(2047); }},
        {"sky light of another type", all,
         [](wb::PaletteChunk&, auto& s) {
             // 512 ints are 2048 bytes, the size sky light should have, so only the tag's type is
             // wrong.
             s[1].extra = [](wb::NbtWriter& w) { w.intArrayTag("SkyLight", std::vector<int32_t>(512, 0)); };
         }},
        {"packed indices of another type", level,
         [](wb::PaletteChunk&, auto& s) {
             s[1].extra = [](wb::NbtWriter& w) {
                 // 512 ints take the same 2048 bytes as the 256 longs expected for three states;
                 // again only the type differs.
                 w.intArrayTag("BlockStates", std::vector<int32_t>(512, 0));
             };
         }},
        {"Biomes of another type", level,
         [](wb::PaletteChunk& c, auto&) {
             c.extraTags = [](wb::NbtWriter& w) { w.byteArrayTag("Biomes", std::vector<uint8_t>(256, 1)); };
         }},
        {"Biomes of 1000 cells",
         {PaletteLayout::kAligned},
         [](wb::PaletteChunk& c, auto&) { c.cellBiomes.resize(1000); }},
        {"Biomes of 255 columns",
         {PaletteLayout::kSpanning},
         [](wb::PaletteChunk& c, auto&) { c.columnBiomes.resize(255); }},
        {"a biome index past its palette", root,
         [](wb::PaletteChunk&, auto& s) {
             s[1].biomeNames = {"minecraft:plains", "minecraft:desert", "minecraft:ocean"};
             s[1].biomeIndices.assign(64, 1);
             // Three biomes take 2 bits, which can hold a 3, but the last valid index is 2.
             s[1].biomeIndices[63] = 3;
         }},
        {"65 biomes", root,
         [](wb::PaletteChunk&, auto& s) {
             // A section has 4 * 4 * 4 = 64 biome cells, so a 65th entry could never be used.
             s[1].biomeNames.clear();
             for (int k = 0; k < 65; ++k) s[1].biomeNames.push_back("minecraft:b" + std::to_string(k));
         }},
        {"biome cells one long short", root,
         [](wb::PaletteChunk&, auto& s) {
             // Five biomes take 3 bits, 21 cells to a long: 64 cells need 4 longs, the 60 below
             // only 3. At 2 bits both would need 2 longs and nothing would be missing.
             s[1].biomeNames = {"minecraft:plains", "minecraft:desert", "minecraft:ocean", "a:b", "c:d"};
             s[1].biomeIndices.assign(60, 1);
         }},
        {"a yPos below the dimension", root,
         [](wb::PaletteChunk& c, auto&) { c.extraTags = [](wb::NbtWriter& w) { w.intTag("yPos", -5); }; }},
    };
    for (const Case& k : cases)
        for (PaletteLayout layout : k.layouts) {
            SCOPED_TRACE(std::string(k.name) + ", " + layoutName(layout));
            wb::PaletteChunk pc = chunkOf(layout);
            // The second and fourth sections from the bottom, so there is room below and between
            // for sections without blocks.
            const int s0 = pc.lowest + 16, s1 = pc.lowest + 48;
            pc.set(0, s0, 0, "minecraft:stone");
            pc.set(0, s1, 0, "minecraft:stone");
            pc.set(1, s1, 0, "minecraft:dirt");
            // The unknown block sits in the lower, undamaged section, so it can be met before the
            // damage in the upper one is.
            pc.set(2, s0, 2, "mod:machine");
            const LevelRange range{pc.lowest, uint32_t(pc.levels)};
            // Runs while paletteNbt writes pc and captures pc by reference, so an edit may also
            // set the tags or biomes of that same chunk.
            pc.editSections = [&pc, &k](std::vector<wb::PaletteSection>& s) {
                // The Level layouts write only sections of blocks; the root all.
                std::vector<wb::PaletteSection> blocks;
                for (auto& section : s)
                    if (section.states.size() > 1) blocks.push_back(section);
                // A fatal failure leaves only this lambda: the edit is then skipped and the test
                // goes on with the sections as they were.
                ASSERT_EQ(blocks.size(), 2u);
                s = blocks;
                k.edit(pc, s);
            };
            // The sound chunk, then the damaged one, whose blocks without a
            // colour are not counted.
            wb::PaletteChunk sound = pc;
            // The copy carries the lambda above, which would damage pc and not the copy, so it is
            // replaced by one that does nothing. Decoding it first shows that the chunk is drawn
            // before the edit.
            sound.editSections = [](std::vector<wb::PaletteSection>&) {};
            const auto good = decodeBytes(wb::paletteNbt(sound), fullRequest(range));
            ASSERT_EQ(good->result.outcome, ChunkOutcome::kDrawn);
            ASSERT_EQ(good->unknown.count, 1u);
            const auto bad = decodeBytes(wb::paletteNbt(pc), fullRequest(range));
            EXPECT_EQ(bad->result.outcome, ChunkOutcome::kDamaged);
            EXPECT_EQ(bad->unknown.count, 0u);
        }
}

TEST(PaletteChunk, ReadsWhatIsNotDamage) {
    // A nether of 1.18 (yPos 0) read in a range from -64; light-only and
    // air sections just outside the dimension; a section of only light
    // inside it; sections of air above the levels the range holds.
    wb::PaletteChunk pc(0, 0, PaletteLayout::kRoot, 0, 256);
    pc.set(4, 5, 4, "minecraft:stone");
    pc.editSections = [](std::vector<wb::PaletteSection>& s) {
        // Value-initialized, so it has no states: a section without blocks, which is allowed even
        // outside the dimension.
        wb::PaletteSection light{};
        light.skyLight.assign(2048, 0x33);
        for (int y : {-1, 16, 40}) {
            light.y = y;
            s.push_back(light);
        }
        // The root layout writes all sections from the lowest up, so with yPos 0 the place in the
        // list is the section number.
        s[3].states.clear();  // section 3: light only
        // A copy, not a reference: push_back may move the vector's elements.
        wb::PaletteSection air = s[5];
        // Section 30 starts at level 480, above the 320 where the range ends. Blocks there would
        // be damage; air is passed over.
        air.y = 30;
        s.push_back(air);
    };
    const auto d = decodeBytes(wb::paletteNbt(pc), fullRequest(LevelRange{-64, 384}));
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    EXPECT_EQ(d->cell(4, 5, 4), 1);
    // The block at level 5 lies in the section that ends at 16, and the range begins 64 levels
    // below 0.
    EXPECT_EQ(d->c.top, 64u + 16u);
}

TEST(PaletteChunk, TellsTheLayoutAndTheLevelsOfAChunk) {
    wb::PaletteChunk overworld(0, 0, PaletteLayout::kRoot, -64, 384);
    overworld.set(0, -64, 0, "minecraft:stone");
    overworld.set(0, 95, 0, "minecraft:stone");
    wb::PaletteChunk nether(0, 0, PaletteLayout::kRoot, 0, 256);
    nether.set(0, 40, 0, "minecraft:dirt");
    wb::PaletteChunk low(0, 0, PaletteLayout::kAligned);
    low.set(0, 20, 0, "minecraft:dirt");
    wb::PaletteChunk tall(0, 0, PaletteLayout::kAligned, 0, 320);
    // Level 300 lies in section 18, which ends at 304. The older layouts write only sections with
    // blocks, so the end found is 304 and not the 320 of the dimension. The chunk before it shows
    // the lower bound: its one block is at 20, and its end is still 256.
    tall.set(0, 300, 0, "minecraft:dirt");
    wb::AnvilChunk numeric(0, 0);
    numeric.set(0, 0, 0, 1);
    numeric.set(0, 130, 0, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> doc;
        ChunkLayout layout;
        // Both ends are exclusive: a highest block at 95 gives a blocksEnd of 96.
        int32_t lowest, end, blocksEnd;
    };
    const Case cases[] = {
        // The sections of air above the highest blocks count: the game
        // writes every section of the dimension. The blocks end above the
        // highest one.
        {"1.18 overworld", wb::paletteNbt(overworld), ChunkLayout::kRootPalette, -64, 320, 96},
        {"1.18 nether", wb::paletteNbt(nether), ChunkLayout::kRootPalette, 0, 256, 41},
        {"1.16", wb::paletteNbt(low), ChunkLayout::kLevelPalette, 0, 256, 21},
        {"1.17 taller", wb::paletteNbt(tall), ChunkLayout::kLevelPalette, 0, 304, 301},
        {"numeric", wb::anvilNbt(numeric), ChunkLayout::kNumeric, 0, 256, 131},
        {"no chunk", wb::NbtWriter().finish(), ChunkLayout::kNone, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> bytes = k.doc;
        bool ok = false;
        NbtDocument doc(bytes.data(), unsigned(bytes.size()), true, ok);
        ASSERT_TRUE(ok);
        const ChunkLevels levels = chunkLevels(doc.root());
        EXPECT_EQ(levels.layout, k.layout);
        EXPECT_EQ(levels.lowest, k.lowest);
        EXPECT_EQ(levels.end, k.end);
        EXPECT_EQ(levels.blocksEnd, k.blocksEnd);
    }
    // The decoder takes neither of the last two.
    for (int i : {4, 5}) {
        EXPECT_EQ(decodeBytes(cases[i].doc, fullRequest(LevelRange{0, 256}))->result.outcome,
                  ChunkOutcome::kDamaged);
    }
}

TEST(PaletteChunk, ChunksOfRegionFilesDecode) {
    wb::World w(wb::tempDir("palette-region"));
    // Chunk x 33 falls in region 1 and z -1 in region -1, which tests the rounding of negative
    // positions as well.
    wb::PaletteChunk pc(33, -1, PaletteLayout::kRoot, -64, 384);
    pc.set(7, -30, 9, "minecraft:dirt");
    w.addPaletteChunk(pc);
    w.flushRegions();
    const std::vector<uint8_t> file = wb::readFile(w.anvilRegionPath(1, -1));
    // A region file begins with a table of 4 bytes per chunk, 32 chunks to a row.
    const size_t entry = size_t(wb::regionIndex(33, -1)) * 4;
    // The two header tables take 8192 bytes; only a longer file holds a chunk.
    ASSERT_GT(file.size(), 8192u);
    // The first three bytes of the entry are a big-endian offset in sectors of 4096 bytes.
    const size_t at = 4096 * ((size_t(file[entry]) << 16) | (size_t(file[entry + 1]) << 8) | file[entry + 2]);
    // Big-endian too. The length includes the compression byte after it, hence the length - 1
    // given to uncompress.
    const uint32_t length =
        uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    // Compression type 2 is zlib, the format uncompress reads.
    ASSERT_EQ(file[at + 4], 2);
    std::vector<uint8_t> doc(1 << 20);
    // Holds the buffer's size going in and the document's size coming out. uncompress does not
    // enlarge the buffer: a document over 1 MiB would fail with Z_BUF_ERROR.
    uLongf size = uLongf(doc.size());
    ASSERT_EQ(uncompress(doc.data(), &size, file.data() + at + 5, length - 1), Z_OK);
    doc.resize(size);
    const auto d = decodeBytes(doc, fullRequest(LevelRange{-64, 384}));
    ASSERT_EQ(d->result.outcome, ChunkOutcome::kDrawn);
    EXPECT_EQ(d->cell(7, -30, 9), 3);
}

TEST(PaletteChunk, TranslatedIndicesAreTheTableEntriesOfTheUnpackedOnes) {
    // Random longs for every width and packing, at an address of 8 bytes and
    // at one that is not; whole sections and counts that end inside a long
    // and inside a run of 32 indices; a table whose entries carry flags in
    // the high byte, each on one index only (1, 2 and 9).
    uint32_t seed = 7;
    std::vector<uint8_t> longs(8 * size_t(alignedLongs(kMaxIndexBits, 4096)) + 3);  // the most any case reads
    for (uint8_t& b : longs) b = uint8_t(nextRandom(seed));
    for (uint32_t bits = 1; bits <= kMaxIndexBits; ++bits) {
        std::vector<uint16_t> table(size_t(1) << bits);
        // 37 is odd, so 256 neighbouring entries all have different low bytes, and an index that
        // is slightly off gives another value.
        for (size_t k = 0; k < table.size(); ++k) table[k] = uint16_t((k * 37 + 11) & 0xFF);
        // The size test matters for narrow widths: at 1 bit the table has two entries, so only
        // index 1 is flagged, and index 9 needs at least 4 bits.
        for (auto [k, flag] : {std::pair<size_t, uint16_t>{1, 0x8000}, {2, 0x0100}, {9, 0x4000}})
            if (k < table.size()) table[k] |= flag;
        for (size_t at : {0, 3})
            for (bool spanning : {false, true})
                for (uint32_t count : {4096u, 4095u, 40u, 37u, 5u}) {
                    SCOPED_TRACE(std::to_string(bits) + " bits, " + (spanning ? "spanning, " : "aligned, ") +
                                 std::to_string(count) + " at " + std::to_string(at));
                    const uint8_t* from = longs.data() + at;
                    // Both buffers have exactly count elements, so the counts that end inside a
                    // long leave no room for the rest of it.
                    std::vector<uint16_t> indices(count);
                    std::vector<uint8_t> out(count);
                    if (spanning)
                        unpackSpanning(from, bits, count, indices.data());
                    else
                        unpackAligned(from, bits, count, indices.data());
                    // Returns the high bytes of the entries met, combined with OR; that is how a
                    // caller learns of a flagged entry without looking at the indices again.
                    const uint32_t met = spanning
                                             ? translateSpanning(from, bits, count, table.data(), out.data())
                                             : translateAligned(from, bits, count, table.data(), out.data());
                    uint32_t want = 0;
                    int wrong = 0;
                    for (uint32_t i = 0; i < count; ++i) {
                        // Built from the unpacked indices alone. With a count of 5 the flagged
                        // indices may not occur, and then the result must not contain their flags.
                        want |= table[indices[i]] & 0xFF00;
                        wrong += out[i] != uint8_t(table[indices[i]]);
                    }
                    EXPECT_EQ(wrong, 0);
                    EXPECT_EQ(met, want);
                }
    }
}

// Toggles the bits of index i in aligned longs of bits-bit indices.
void flipAlignedIndex(uint8_t* longs, uint32_t bits, uint32_t i) {
    // With 5 bits a long holds 12 indices, so index 13 is the second of long 1 and begins at bit
    // 5.
    const uint32_t perLong = 64 / bits, first = i % perLong * bits;
    uint8_t* bytes = longs + 8 * size_t(i / perLong);  // big-endian: byte 7 holds bits 0 .. 7
    // Index 13 covers bits 5 .. 9, which lie in bytes 7 and 6. The XOR makes a second call undo
    // the first.
    for (uint32_t b = first; b < first + bits; ++b) bytes[7 - b / 8] ^= uint8_t(1 << b % 8);
}

TEST(PaletteChunk, TranslationMeetsAFlaggedIndexWhereverItLies) {
    // Indices 0 but one, the highest of the width and the only flagged entry,
    // at each place in turn of a whole section and of a count that ends
    // inside a long; the longs at an address that is not of 8 bytes.
    for (uint32_t bits = 1; bits <= kMaxIndexBits; ++bits) {
        // All bits of the index are ones, so flipping an index of 0 yields exactly this value.
        const uint32_t highest = (uint32_t(1) << bits) - 1;
        // Reading an index across a wrong boundary would meet one of these: it shows as flag
        // 0x0200 in the result or as cell 7. At 1 bit both entries are replaced below.
        std::vector<uint16_t> table(highest + 1, 0x0200 | 7);  // the entries never met
        table[0] = 1;
        table[highest] = 0x8000 | 2;
        // Zeroed by the vector, so the indices all start as 0; the extra byte makes room for the
        // shifted start.
        std::vector<uint8_t> longs(8 * size_t(alignedLongs(bits, 4096)) + 1);
        uint8_t* from = longs.data() + 1;
        for (uint32_t count : {4096u, 37u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(count));
            std::vector<uint8_t> out(count);
            int wrong = 0;
            for (uint32_t i = 0; i < count; ++i) {
                flipAlignedIndex(from, bits, i);
                const uint32_t met = translateAligned(from, bits, count, table.data(), out.data());
                // Three conditions: only the one flag was met, the flipped index gave its cell,
                // and all the others gave the cell of index 0.
                wrong += met != 0x8000 || out[i] != 2 || std::count(out.begin(), out.end(), 1) != count - 1;
                // Back to 0, so that the next round again has a single flagged index.
                flipAlignedIndex(from, bits, i);
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
