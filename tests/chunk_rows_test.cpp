// A terrain's cells take large pages only over its rows of chunks that are
// nearly all there, so that a world with gaps touches the memory of its
// chunks, not of the rectangle around them: after a load, no page of a row
// of missing chunks is in memory, in any orientation, while the rows of
// chunks beside them (in the same large page, had they been advised so) are.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "app/settings.h"
#include "testutil.h"
#include "world/chunk_rows.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

class ChunkRows : public tu::FreshGlobals<> {
protected:
    void SetUp() override {
        FreshGlobals::SetUp();
        g_Pass.regionFormat = 1;
    }
};

// Pages of [from, to) that are in memory.
size_t residentPages(const uint8_t* from, const uint8_t* to) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (b <= a) return 0;
    std::vector<unsigned char> in((b - a) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(a), b - a, in.data()), 0);
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

TEST_F(ChunkRows, RowsOfMissingChunksLeaveTheirPagesUntouched) {
    // Each terrain a fresh mapping, as the program's large terrains are:
    // without a fixed threshold the allocator serves the next terrain of
    // this size from the memory the last one freed, clearing all of it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    for (int orientation = 0; orientation < 4; ++orientation) {
        SCOPED_TRACE(orientation);
        tu::setArea(0, 0, 16, 16, orientation);
        const Terrain& shape = tu::passTerrain();
        const uint64_t rowBytes = uint64_t(16) * shape.mapsizeZ * shape.storedLevels;
        // The buffer row of chunk (cx, cz), as the copy places its columns.
        const auto rowOf = [&](int cx, int cz) {
            return tu::columnOf(16 * cx + 8, 16 * cz + 8) / shape.mapsizeZ / 16;
        };
        // Every other row of chunks along the buffers' first axis, its
        // chunks of stone; the rows between them missing.
        wb::World w(wb::tempDir("rows"));
        std::vector<bool> present(16, false);
        for (int cx = 0; cx < 16; ++cx)
            for (int cz = 0; cz < 16; ++cz) {
                if (rowOf(cx, cz) % 2 != 0) continue;
                present[rowOf(cx, cz)] = true;
                wb::Chunk c(cx, cz);
                c.fill(100, 1);
                w.addChunk(c, true);
            }
        w.flushRegions();
        int loaded = 0;
        bool ok = false;
        tu::capture([&] { ok = tu::loadTerrain(w.dir().c_str(), loaded); });
        ASSERT_TRUE(ok);
        EXPECT_EQ(loaded, 128);
        const Terrain& t = tu::terrain();
        for (size_t r = 0; r < 16; ++r) {
            const size_t in = residentPages(t.cells + r * rowBytes, t.cells + (r + 1) * rowBytes);
            if (present[r])
                EXPECT_GT(in, 0u) << "row " << r;
            else
                EXPECT_EQ(in, 0u) << "row " << r;
        }
    }
}

// A row with at most one chunk in eight missing still takes large pages;
// rows missing more, and the rows of the border around the area, do not.
TEST_F(ChunkRows, ARowIsDenseWithSevenInEightOfItsChunks) {
    tu::setArea(0, 0, 18, 18, 0);
    const Terrain& shape = tu::passTerrain();
    const ChunkArea area{0, 0, 18, 18};
    std::vector<ChunkPos> chunks;
    const auto rowOf = [&](int cx, int cz) {
        return tu::columnOf(16 * cx + 8, 16 * cz + 8) / shape.mapsizeZ / 16;
    };
    // Rows 1 to 16 hold chunks 1 to 16 of the other axis (16 of 18), less
    // the first none, one or two of them by the row's number modulo 3.
    for (int cx = 1; cx < 17; ++cx)
        for (int cz = 1; cz < 17; ++cz) {
            const size_t row = rowOf(cx, cz);
            const int along = int(tu::columnOf(16 * cx + 8, 16 * cz + 8) % shape.mapsizeZ) / 16;
            if (along <= int(row % 3)) continue;
            chunks.push_back(ChunkPos{cx, cz});
        }
    const std::vector<bool> dense = denseChunkRows(shape, area, chunks);
    ASSERT_EQ(dense.size(), 18u);
    EXPECT_FALSE(dense[0]);
    EXPECT_FALSE(dense[17]);
    for (size_t r = 1; r < 17; ++r) EXPECT_EQ(dense[r], r % 3 == 0) << "row " << r;
}

}  // namespace
