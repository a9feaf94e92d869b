// Work spread over threads: the worker pool, loading chunks in parallel and
// the single file's image data compressed in strips. One worker and many
// must give the same terrain, the same messages in the same order and the
// same pictures.
#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "base/workers.h"
#include "colors/biome_state.h"
#include "output/canvas.h"
#include "output/picture_output.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using tu::setArea;

using Bytes = std::vector<uint8_t>;

// Binds the calling thread to its first n allowed processors while alive
// (n < 1: all of them), which is what workerCount() reads.
class CpuLimit {
public:
    explicit CpuLimit(int n) {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (!CPU_ISSET(c, &saved_) || (n >= 1 && taken == n)) continue;
            CPU_SET(c, &chosen);
            ++taken;
        }
        sched_setaffinity(0, sizeof(chosen), &chosen);
    }
    ~CpuLimit() { sched_setaffinity(0, sizeof(saved_), &saved_); }

private:
    cpu_set_t saved_;
};

// ------------------------------------------------------------------ pool

TEST(WorkerPool, CountFollowsTheAffinityMask) {
    EXPECT_EQ(int(workerCount()), tu::availableCpus());
    CpuLimit one(1);
    EXPECT_EQ(workerCount(), 1u);
    EXPECT_EQ(workersFor(100), 1u);
    // One worker: every task runs on the calling thread, each followed by its
    // in-order call.
    std::vector<std::string> events;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    parallelForOrdered(
        3,
        [&](size_t i, unsigned w) {
            onCaller = onCaller && std::this_thread::get_id() == caller && w == 0;
            events.push_back("task" + std::to_string(i));
        },
        [&](size_t i) { events.push_back("done" + std::to_string(i)); });
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(events, (std::vector<std::string>{"task0", "done0", "task1", "done1", "task2", "done2"}));
}

TEST(WorkerPool, InOrderCallsFollowFinishedTasksInOrder) {
    for (size_t window : {size_t(0), size_t(3)}) {
        const size_t n = 2000;
        const unsigned workers = workersFor(n);
        std::vector<std::atomic<int>> runs(n);
        std::vector<std::atomic<bool>> finished(n);
        std::atomic<size_t> consumed{0};
        std::atomic<bool> badWorker{false}, aheadOfWindow{false};
        size_t expected = 0;
        bool inOrder = true;
        parallelForOrdered(
            n,
            [&](size_t i, unsigned w) {
                if (w >= workers) badWorker = true;
                if (window != 0 && i >= consumed.load() + window) aheadOfWindow = true;
                if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                runs[i]++;
                finished[i] = true;
            },
            [&](size_t i) {
                inOrder = inOrder && i == expected && finished[i];
                ++expected;
                consumed = i + 1;
            },
            window);
        EXPECT_TRUE(inOrder) << "window " << window;
        EXPECT_EQ(expected, n);
        EXPECT_FALSE(badWorker);
        EXPECT_FALSE(aheadOfWindow) << "window " << window;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(WorkerPool, FirstFailureInTaskOrderReachesTheCaller) {
    std::vector<size_t> reported;
    try {
        parallelForOrdered(
            50,
            [](size_t i, unsigned) {
                if (i == 7) throw std::runtime_error("seven");
                if (i == 3) {
                    // Fails later in time, but earlier in task order.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    throw std::runtime_error("three");
                }
            },
            [&](size_t i) { reported.push_back(i); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "three");
    }
    EXPECT_EQ(reported, (std::vector<size_t>{0, 1, 2}));
    // The pool still works afterwards, also from within a task.
    std::atomic<int> sum{0};
    parallelFor(8, [&](size_t i) { parallelFor(4, [&](size_t j) { sum += int(i * 4 + j); }); });
    EXPECT_EQ(sum.load(), 31 * 32 / 2);
}

// ---------------------------------------------------------------- worlds

uint8_t groundHeight(int cx, int cz, int lx, int lz) {
    return uint8_t(52 + (((lx * 3 + lz * 5 + cx * 7 + cz * 11) % 13) + 13) % 13);
}

// Hills with a tree, wool, sky light above ground and a lit cave with a torch.
wb::Chunk ground(int cx, int cz, uint8_t top = 2) {
    wb::Chunk c(cx, cz);
    c.fillLight(0, 0);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int h = groundHeight(cx, cz, lx, lz);
            for (int y = 0; y < h; ++y) c.set(lx, y, lz, y < h - 4 ? 1 : (y < h - 1 ? 3 : top));
            for (int y = h; y < 128; ++y) c.setSkyLight(lx, y, lz, 15);
        }
    const int t = groundHeight(cx, cz, 8, 8);
    for (int y = t; y < t + 4; ++y) c.set(8, y, 8, 17, 2);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dz = -1; dz <= 1; ++dz) c.set(8 + dx, t + 4, 8 + dz, 18, 6);
    c.set(3, groundHeight(cx, cz, 3, 3), 3, 35, uint8_t((cx * 5 + cz) & 15));
    for (int lx = 4; lx < 12; ++lx)
        for (int lz = 4; lz < 12; ++lz)
            for (int y = 20; y < 25; ++y) {
                c.set(lx, y, lz, 0);
                c.setBlockLight(lx, y, lz, uint8_t(14 - std::max(std::abs(lx - 7), std::abs(lz - 7))));
            }
    c.set(7, 20, 7, 50);
    return c;
}

// A chunk of gold blocks, stored as chunk (x, z).
wb::Chunk gold(int cx, int cz, int x, int z) {
    wb::Chunk c(cx, cz);
    c.fill(40, 41);
    c.fillLight(9, 12);
    c.set(2, 40, 2, 50);
    c.storedX = x;
    c.storedZ = z;
    return c;
}

// The chunk's document with a large byte array added to its Level, so that
// it takes much longer to decompress than its neighbours.
Bytes padded(const wb::Chunk& c) {
    Bytes doc = wb::chunkNbt(c);  // ends with the ends of Level and of the root
    doc.resize(doc.size() - 2);
    const char name[] = "Padding";
    const uint32_t n = 900000;
    doc.push_back(7);
    doc.push_back(0);
    doc.push_back(uint8_t(sizeof(name) - 1));
    doc.insert(doc.end(), name, name + sizeof(name) - 1);
    for (int s = 24; s >= 0; s -= 8) doc.push_back(uint8_t(n >> s));
    doc.insert(doc.end(), n, 0);
    doc.push_back(0);
    doc.push_back(0);
    return doc;
}

Bytes record(const Bytes& doc, int version = 2) {
    return wb::regionRecord(version == 1 ? wb::gzipBytes(doc) : wb::zlibBytes(doc), version);
}

// Region layout, chunks -3..2 by -2..1 in four regions, with damage: a
// record of an unknown version, a chunk without blocks, a record cut short,
// a header too short, a chunk stored in the slot of another chunk (later in
// the file than the slow real one, so it wins), and a .data file next to an
// .mcr file of the same region (both are loaded for the whole world).
std::string regionWorld(const std::string& dir) {
    wb::World w(dir);
    using Records = std::vector<std::pair<int, Bytes>>;
    Records r00 = {
        {wb::regionIndex(0, 0), record(padded(ground(0, 0)))},
        {wb::regionIndex(2, 1), record(wb::chunkNbt(gold(2, 1, 0, 0)))},
        {wb::regionIndex(1, 0), record(wb::chunkNbt(ground(1, 0)), 3)},
        {wb::regionIndex(1, 1), record(wb::chunkNbt(ground(1, 1)), 1)},
        {wb::regionIndex(2, 0), record(wb::chunkNbt(ground(2, 0)))},
        {wb::regionIndex(0, 1), record(wb::chunkNbt(ground(0, 1)))},
    };
    Records rm10;
    for (int cx = -3; cx < 0; ++cx)
        for (int cz = 0; cz < 2; ++cz)
            rm10.push_back({wb::regionIndex(cx, cz), record(wb::chunkNbt(ground(cx, cz)))});
    // The last record claims 10000 bytes more than the file holds.
    Bytes cut = rm10.back().second;
    const uint32_t claimed = uint32_t(cut.size() - 4 + 10000);
    for (int k = 0; k < 4; ++k) cut[size_t(k)] = uint8_t(claimed >> (24 - 8 * k));
    rm10.back().second = cut;
    Records rm1m1;
    for (int cx = -3; cx < 0; ++cx)
        for (int cz = -2; cz < 0; ++cz) {
            wb::Chunk c = ground(cx, cz);
            if (cx == -2 && cz == -1) c.withBlocks = false;
            rm1m1.push_back({wb::regionIndex(cx, cz), record(wb::chunkNbt(c), cx == -1 ? 1 : 2)});
        }
    Records r0m1, r0m1data;
    for (int cx = 0; cx < 3; ++cx)
        for (int cz = -2; cz < 0; ++cz) {
            r0m1.push_back({wb::regionIndex(cx, cz), record(wb::chunkNbt(ground(cx, cz)))});
            r0m1data.push_back({wb::regionIndex(cx, cz), record(wb::chunkNbt(ground(cx, cz, 12)))});
        }
    EXPECT_TRUE(wb::writeFile(w.regionPath(0, 0), wb::regionBytes(r00)));
    EXPECT_TRUE(wb::writeFile(w.regionPath(-1, 0), wb::regionBytes(rm10)));
    EXPECT_TRUE(wb::writeFile(w.regionPath(-1, -1), wb::regionBytes(rm1m1)));
    EXPECT_TRUE(wb::writeFile(w.regionPath(0, -1), wb::regionBytes(r0m1)));
    EXPECT_TRUE(wb::writeFile(w.dir() + "/region/r.0.-1.data", wb::regionBytes(r0m1data)));
    EXPECT_TRUE(wb::writeFile(w.regionPath(5, 5), Bytes(100, 1)));
    return w.dir();
}

// Chunk-file layout, chunks 0..4 by 0..3, with damage: a chunk without
// Level, one without position, one stored far outside, a file that is not a
// chunk, and chunk (4, 1) stored as chunk (1, 1), whose own file is slow.
std::string chunkWorld(const std::string& dir) {
    wb::World w(dir);
    for (int cx = 0; cx < 5; ++cx)
        for (int cz = 0; cz < 4; ++cz) {
            wb::Chunk c = ground(cx, cz);
            if (cx == 3 && cz == 0) c.withLevel = false;
            if (cx == 2 && cz == 2) c.withPos = false;
            if (cx == 4 && cz == 3) c.storedX = c.storedZ = 40;
            if (cx == 1 && cz == 1) {
                EXPECT_TRUE(wb::writeFile(w.chunkFilePath(1, 1), wb::gzipBytes(padded(c))));
            } else if (cx == 4 && cz == 1) {
                w.writeChunkFile(gold(4, 1, 1, 1));
            } else if (cx == 1 && cz == 2) {
                EXPECT_TRUE(wb::writeFile(w.chunkFilePath(1, 2), Bytes{'n', 'o', 't', ' ', 'n', 'b', 't'}));
            } else {
                w.writeChunkFile(c);
            }
        }
    return w.dir();
}

// -------------------------------------------------- loading, in process

struct Loaded {
    std::string out;
    int count = -1;
    Bytes terrain, light;
};

Loaded loadWith(int cpus, const std::string& world) {
    CpuLimit limit(cpus);
    Loaded r;
    r.out = tu::capture([&] { tu::loadTerrain(world.c_str(), r.count); });
    const size_t columns = size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    r.terrain.assign(tu::terrain().cells, tu::terrain().cells + columns * g_Pass.levels);
    if (tu::terrain().light != nullptr)
        r.light.assign(tu::terrain().light, tu::terrain().light + columns * ((g_Pass.levels + 1) / 2));
    return r;
}

struct LoadCase {
    const char* name;
    bool region;
    int mode;  // 0 day, 1 night and sky light, 2 caves
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ParallelLoad : public tu::FreshGlobals<::testing::TestWithParam<LoadCase>> {};

TEST_P(ParallelLoad, SameTerrainLightAndMessagesAsOneByOne) {
    const LoadCase c = GetParam();
    const std::string world = c.region ? regionWorld(wb::tempDir("thr-load") + "/world")
                                       : chunkWorld(wb::tempDir("thr-load") + "/world");
    g_Pass.regionFormat = c.region;
    g_Settings.nightmode = g_Settings.skylight = c.mode == 1;
    g_Settings.underground = c.mode == 2;
    g_Pass.levels = 128;
    // The whole world and a border; the cave torches lie at least 16 blocks
    // inside it, so they light something.
    if (c.region)
        setArea(-4, -3, 4, 3);
    else
        setArea(-1, -1, 6, 5);

    const Loaded one = loadWith(1, world);
    const Loaded all = loadWith(0, world);
    EXPECT_EQ(tu::outputLines(one.out), tu::outputLines(all.out));
    EXPECT_EQ(one.count, all.count);
    EXPECT_TRUE(one.terrain == all.terrain);
    EXPECT_TRUE(one.light == all.light);
    EXPECT_EQ(one.light.empty(), c.mode == 0);

    // The chunk stored in another chunk's place comes later in load order
    // than the real one and replaces it, however long the real one takes.
    const int64_t X = 16 * (c.region ? 0 - g_Pass.fromChunkX : 1 - g_Pass.fromChunkX) + 5;
    const int64_t Z = 16 * (c.region ? 0 - g_Pass.fromChunkZ : 1 - g_Pass.fromChunkZ) + 5;
    const size_t column = size_t(X * g_Pass.mapsizeZ + Z);
    EXPECT_EQ(all.terrain[column * g_Pass.levels + 30], 41);
    EXPECT_EQ(all.terrain[column * g_Pass.levels + 45], 0);

    if (c.region) {
        EXPECT_NE(all.out.find("Unsupported McRegion version: 3\n"), std::string::npos) << all.out;
        EXPECT_NE(all.out.find("No blocks\n"), std::string::npos) << all.out;
        EXPECT_NE(all.out.find("Not enough input for chunk in "), std::string::npos) << all.out;
    } else {
        EXPECT_NE(all.out.find("No level\n"), std::string::npos) << all.out;
        EXPECT_NE(all.out.find("No pos\n"), std::string::npos) << all.out;
        EXPECT_NE(all.out.find("Chunk is out of bounds. 40 40\n"), std::string::npos) << all.out;
    }
    if (c.mode == 2) {
        // A torch lit both levels of the bytes around it.
        const size_t S = (g_Pass.levels + 1) / 2;
        const size_t torchColumn =
            size_t((16 * (1 - g_Pass.fromChunkX) + 7) * g_Pass.mapsizeZ + 16 * (1 - g_Pass.fromChunkZ) + 7);
        EXPECT_EQ(all.light[torchColumn * S + 20 / 2], 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ParallelLoad,
                         ::testing::Values(LoadCase{"RegionDay", true, 0}, LoadCase{"RegionNight", true, 1},
                                           LoadCase{"RegionCave", true, 2}, LoadCase{"ChunksDay", false, 0},
                                           LoadCase{"ChunksNight", false, 1},
                                           LoadCase{"ChunksCave", false, 2}),
                         [](const ::testing::TestParamInfo<LoadCase>& i) {
                             return std::string(i.param.name);
                         });

// ------------------------------------------------------ the single file

struct PngChunk {
    std::string type;
    Bytes data;
    bool crcOk;
};

std::vector<PngChunk> pngChunks(const Bytes& file) {
    std::vector<PngChunk> out;
    size_t p = 8;
    while (p + 12 <= file.size()) {
        const uint32_t n =
            uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 | uint32_t(file[p + 2]) << 8 | file[p + 3];
        if (p + 12 + n > file.size()) break;
        PngChunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[p + 4]), 4);
        c.data.assign(file.begin() + long(p + 8), file.begin() + long(p + 8 + n));
        const uint32_t crc = uint32_t(file[p + 8 + n]) << 24 | uint32_t(file[p + 9 + n]) << 16 |
                             uint32_t(file[p + 10 + n]) << 8 | file[p + 11 + n];
        c.crcOk = crc32(0, &file[p + 4], n + 4) == crc;
        out.push_back(c);
        p += 12 + n;
    }
    EXPECT_EQ(p, file.size()) << "trailing bytes";
    return out;
}

// IHDR, one tEXt "Software" = "vorlith", IDAT chunks, IEND; every CRC right.
// Returns the number of IDAT chunks.
size_t expectFileLayout(const std::string& path) {
    const Bytes file = wb::readFile(path);
    static const uint8_t signature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    EXPECT_TRUE(file.size() > 8 && memcmp(file.data(), signature, 8) == 0) << path;
    const std::vector<PngChunk> chunks = pngChunks(file);
    std::string order;
    size_t idat = 0;
    for (const PngChunk& c : chunks) {
        EXPECT_TRUE(c.crcOk) << c.type;
        if (order.empty() || c.type != "IDAT" || order.substr(order.size() - 4) != "IDAT") order += c.type;
        if (c.type == "IDAT") ++idat;
        if (c.type == "tEXt") {
            EXPECT_EQ(std::string(c.data.begin(), c.data.end()), std::string("Software\0vorlith", 16));
        }
    }
    EXPECT_EQ(order, "IHDRtEXtIDATIEND") << path;
    return idat;
}

class StripEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        tu::resetGlobals();
        releaseCanvasState();
    }
    void TearDown() override {
        releaseCanvasState();
        tu::resetGlobals();
    }
};

// Tall enough for several strips, each primed with rows of the one before.
TEST_F(StripEncoding, StripsMakeOneStreamWhateverTheWorkers) {
    const int W = 522, H = 1100;
    const std::string dir = wb::tempDir("thr-strips");
    std::vector<Bytes> files;
    tu::Image canvas;
    for (int cpus : {1, 0}) {
        CpuLimit limit(cpus);
        const std::string path = dir + "/p" + std::to_string(cpus) + ".png";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        tu::capture([&] { ASSERT_TRUE(createImage(f, W, H, false)); });
        // Repeating shapes, noise and empty stretches, so that rows choose
        // different filters and strips refer back into the rows before them.
        canvas.width = W;
        canvas.height = H;
        canvas.rgba.assign(size_t(W) * H * 4, 0);
        uint32_t seed = 12345;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                seed = seed * 1103515245u + 12345u;
                uint8_t px[4] = {uint8_t((x / 7) * 13 + y), uint8_t((y / 5) * 29), uint8_t(seed >> 24), 255};
                if ((x + y / 3) % 40 < 12) memset(px, 0, 4);
                if (y % 200 < 100 && x % 50 < 25) px[2] = 77;
                memcpy(canvasPixel(x, y), px, 4);
                memcpy(&canvas.rgba[(size_t(y) * W + x) * 4], px, 4);
            }
        std::string out = tu::capture([] { EXPECT_TRUE(saveImage()); });
        EXPECT_EQ(fclose(f), 0);
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        EXPECT_GE(expectFileLayout(path), 3u);
        tu::Image back;
        ASSERT_TRUE(tu::readPng(path, back));
        EXPECT_EQ(back.width, W);
        EXPECT_EQ(back.height, H);
        EXPECT_TRUE(back.rgba == canvas.rgba);
        files.push_back(wb::readFile(path));
        releaseCanvasState();
    }
    // The strips do not depend on how many threads compressed them.
    EXPECT_TRUE(files[0] == files[1]);
}

// Writes a W x H picture as tiles and checks every pixel of every tile.
void tilesOfPicture(int W, int H) {
    const std::string dir = wb::tempDir("thr-tiles");
    std::vector<char> path(dir.begin(), dir.end());
    path.push_back('\0');
    setTileDirectory(path.data(), path.data());
    tu::capture([&] { ASSERT_TRUE(createImageBuffer(W, H, false)); });
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t px[4] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(1 + (x + y) % 255)};
            memcpy(canvasPixel(x, y), px, 4);
        }
    const std::string out = tu::capture([] { EXPECT_TRUE(saveImage()); });
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    size_t tiles = 0;
    for (const std::string& name : tu::listDir(dir)) {
        int k = -1, r = -1, z = -1;
        ASSERT_EQ(sscanf(name.c_str(), "x%dy%dz%d.png", &k, &r, &z), 3) << name;
        const int side = 4096 >> z;
        tu::Image tile;
        ASSERT_TRUE(tu::readPng(dir + "/" + name, tile)) << name;
        ASSERT_EQ(tile.width, side);
        // Row by row: the picture's pixels where the tile covers it, zeros elsewhere.
        Bytes want(size_t(side) * 4);
        for (int y = 0; y < side; ++y) {
            std::fill(want.begin(), want.end(), 0);
            const int py = r * side + y, x0 = k * side;
            if (py < H && x0 < W)
                memcpy(want.data(), canvasPixel(x0, py), size_t(std::min(side, W - x0)) * 4);
            ASSERT_EQ(memcmp(tile.px(0, y), want.data(), want.size()), 0) << name << " row " << y;
        }
        ++tiles;
    }
    // Levels 0 to 2: one tile; 3: 2 x 1; 4: 3 x 2; 5: 5 x 3.
    EXPECT_EQ(tiles, 3u + 2u + 6u + 15u);
    setTileDirectory(std::string(), std::string());
}

// A width whose right edge cuts tiles of different levels at different
// places (522 = 4 * 128 + 10 = 512 + 10, but narrower than a tile of 1024),
// written by one worker (each reusing its row buffer for tiles of every
// level) and by all.
TEST_F(StripEncoding, TilesHoldThePictureAndZerosBeyondIt) {
    for (int cpus : {1, 0}) {
        SCOPED_TRACE(cpus);
        CpuLimit limit(cpus);
        tilesOfPicture(522, 300);
        releaseCanvasState();
    }
}

// --------------------------------------------------- whole runs, 1 vs all

struct RunCase {
    const char* name;
    bool region;
    std::vector<std::string> options;
    bool tiles;
    std::vector<std::string> messages;  // lines (or their start) the run prints
    bool biomes = false;                // give the world a biome cache and colour maps
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class OneVersusAll : public ::testing::TestWithParam<RunCase> {};

TEST_P(OneVersusAll, SamePicturesAndOutput) {
    const RunCase c = GetParam();
    const std::string base = wb::tempDir("thr-run");
    const std::string world = c.region ? regionWorld(base + "/world") : chunkWorld(base + "/world");
    if (c.biomes) {
        ASSERT_TRUE(wb::addBiomes(world, -1, 0));
    }
    struct Result {
        tu::RunResult run;
        std::string dir;
    };
    std::vector<Result> results;
    for (int cpus : {1, 0}) {
        const std::string cwd = base + "/cpus" + std::to_string(cpus);
        wb::makeDirs(cwd + "/tiles");
        std::vector<std::string> args = c.options;
        args.push_back(world);
        results.push_back({tu::runVorlithOnCpus(args, cwd, cpus), cwd});
        const tu::RunResult& r = results.back().run;
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Job complete.\n"), std::string::npos);
        for (const std::string& m : c.messages)
            EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
    }
    EXPECT_EQ(tu::outputLines(results[0].run.out), tu::outputLines(results[1].run.out));

    const std::string sub = c.tiles ? "/tiles" : "";
    const std::vector<std::string> names = tu::listDir(results[0].dir + sub);
    EXPECT_EQ(names, tu::listDir(results[1].dir + sub));
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        const std::string a = results[0].dir + sub + "/" + name, b = results[1].dir + sub + "/" + name;
        EXPECT_TRUE(wb::readFile(a) == wb::readFile(b)) << name;
        // Decode what is not too large (the big tiles are compared as bytes above).
        if (c.tiles && (name.find("z0.") != std::string::npos || name.find("z1.") != std::string::npos))
            continue;
        tu::Image ia, ib;
        ASSERT_TRUE(tu::readPng(a, ia)) << name;
        ASSERT_TRUE(tu::readPng(b, ib)) << name;
        EXPECT_TRUE(ia.rgba == ib.rgba) << name;
        if (!c.tiles) expectFileLayout(a);
    }
}

const std::string kRegionMessages[] = {"Unsupported McRegion version: 3\n", "No blocks\n",
                                       "Not enough input for chunk in "};

INSTANTIATE_TEST_SUITE_P(
    Renders, OneVersusAll,
    ::testing::Values(
        RunCase{"RegionWholeWorld",
                true,
                {},
                false,
                {"Could not read header from ", kRegionMessages[0], kRegionMessages[1], kRegionMessages[2]}},
        RunCase{"RegionNightSkylightTiles",
                true,
                {"-night", "-skylight", "-split", "tiles"},
                true,
                {kRegionMessages[0], kRegionMessages[1], kRegionMessages[2]}},
        RunCase{"RegionCaveArea",
                true,
                {"-cave", "-from", "-3", "-2", "-to", "2", "1"},
                false,
                {kRegionMessages[0], kRegionMessages[1], kRegionMessages[2]}},
        RunCase{"RegionDiskCache", true, {"-mem", "1"}, false, {"Choosing disk caching strategy...\n"}},
        RunCase{"ChunksNightSkylightArea",
                false,
                {"-night", "-skylight", "-from", "0", "0", "-to", "4", "3"},
                false,
                {"No level\n", "No pos\n", "Chunk is out of bounds. 40 40\n"}},
        RunCase{"ChunksCaveTiles", false, {"-cave", "-split", "tiles"}, true, {"No level\n", "No pos\n"}},
        RunCase{"RegionBiomesBlendCave",
                true,
                {"-biomes", "-blendcave"},
                false,
                {"Loading biome data...\n"},
                true},
        RunCase{"ChunksDiskCacheTiles",
                false,
                {"-mem", "1", "-split", "tiles", "-from", "0", "0", "-to", "4", "3"},
                true,
                {"Choosing disk caching strategy...\n"}}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

}  // namespace
