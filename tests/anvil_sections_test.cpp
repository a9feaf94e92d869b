// The Anvil decoder turns the sections of a chunk into columns: cell values
// one a level and light packed two levels a byte. Random sections, with and
// without ids above 255, columns of one block and columns that differ in a
// single level (in the id, the data value or the id's high bits), are
// decoded, before and after their blocks are looked up, and compared with
// the values read place by place.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "colors/block_slots.h"
#include "testutil.h"
#include "world/anvil_chunk.h"
#include "world/nbt.h"
#include "worldbuilder.h"

namespace {

class AnvilSections : public tu::FreshGlobals<> {
protected:
    void SetUp() override {
        FreshGlobals::SetUp();
        resetBlockSlots();
    }
};

// Fills section sy of c: each column either of one block throughout, of
// one block but for one level, or of random blocks. wide: ids up to 4095
// (the section gets Add), else up to 255.
void fillSection(wb::AnvilChunk& c, int sy, bool wide, std::mt19937& rng) {
    std::uniform_int_distribution<int> id(1, wide ? 4095 : 255), nibble(0, 15), kind(0, 4);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int k = kind(rng);
            const uint16_t base = uint16_t(id(rng));
            const uint8_t data = uint8_t(nibble(rng));
            const int odd = nibble(rng);  // the level that differs
            for (int ly = 0; ly < 16; ++ly) {
                uint16_t v = base;
                uint8_t d = data;
                if (k == 1 && ly == odd) d = uint8_t((d + 1) & 15);
                if (k == 2 && ly == odd) v = uint16_t((v & 0xF00) | ((v + 1) & 0xFF));
                if (k == 3 && ly == odd) v = uint16_t(v ^ (wide ? 0x100 : 0x1));
                if (k == 4) v = uint16_t(id(rng)), d = uint8_t(nibble(rng));
                c.set(lx, sy * 16 + ly, lz, v == 0 ? 1 : v, d);
                c.setBlockLight(lx, sy * 16 + ly, lz, uint8_t(nibble(rng)));
                c.setSkyLight(lx, sy * 16 + ly, lz, uint8_t(nibble(rng)));
            }
        }
}

uint8_t packedAt(const uint8_t* columns, int lx, int y, int lz) {
    const uint8_t b = columns[((lx * 16 + lz) * int(kAnvilLevels) + y) / 2];
    return (y & 1) != 0 ? uint8_t(b >> 4) : uint8_t(b & 15);
}

TEST_F(AnvilSections, ColumnsHoldEveryPlaceOfTheSections) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 4; ++round) {
        wb::AnvilChunk c(0, 0);
        // Sections 1 and 2 of plain ids, 4 and 5 with high ids, the rest air
        // (left out of the document); the wide ones trade places each round.
        const bool swap = round % 2 == 1;
        for (int sy : {1, 2, 4, 5}) fillSection(c, sy, (sy >= 4) != swap, rng);
        std::vector<uint8_t> doc = wb::anvilNbt(c);
        bool parsed = false;
        NbtDocument nbt(doc.data(), unsigned(doc.size()), true, parsed);
        ASSERT_TRUE(parsed);
        NbtTag* level = nbt.root().child("Level");
        ASSERT_NE(level, nullptr);

        // The second decode meets every entry looked up already (by the
        // first and by the expected values), so its columns of mixed
        // blocks are looked up whole.
        for (int decode = 0; decode < 2; ++decode) {
            AnvilRequest request;
            request.blockLight = request.skyLight = true;
            std::unique_ptr<AnvilScratch> scratch(new AnvilScratch);
            memset(scratch.get(), 0xA5, sizeof(AnvilScratch));
            ChunkArrays arrays;
            UnknownBlocks unknown;
            ASSERT_TRUE(readAnvilSections(*level, request, *scratch, arrays, unknown));
            ASSERT_EQ(arrays.blocks, scratch->cells);
            EXPECT_EQ(arrays.top, 96u);

            UnknownBlocks expectedUnknown;
            int wrongCells = 0, wrongLight = 0;
            for (int y = 0; y < int(arrays.top); ++y)
                for (int lz = 0; lz < 16; ++lz)
                    for (int lx = 0; lx < 16; ++lx) {
                        const uint16_t id = c.get(lx, y, lz);
                        const uint16_t cell = numericCell(id, c.getData(lx, y, lz));
                        if ((cell & kCellUnknown) != 0 && expectedUnknown.count++ == 0)
                            expectedUnknown.x = lx, expectedUnknown.y = y, expectedUnknown.z = lz;
                        wrongCells +=
                            arrays.blocks[(lx * 16 + lz) * kAnvilLevels + uint32_t(y)] != uint8_t(cell);
                        wrongLight += packedAt(arrays.blockLight, lx, y, lz) != c.getBlockLight(lx, y, lz);
                        wrongLight += packedAt(arrays.skyLight, lx, y, lz) != c.getSkyLight(lx, y, lz);
                    }
            EXPECT_EQ(wrongCells, 0) << "round " << round << ", decode " << decode;
            EXPECT_EQ(wrongLight, 0) << "round " << round << ", decode " << decode;
            EXPECT_GT(expectedUnknown.count, 0u);
            EXPECT_EQ(unknown.count, expectedUnknown.count);
            EXPECT_EQ(unknown.y, expectedUnknown.y);
            EXPECT_EQ(unknown.x, expectedUnknown.x);
            EXPECT_EQ(unknown.z, expectedUnknown.z);
        }
    }
}

}  // namespace
