// The program only reads the world: after a render in any mode, nothing
// below the world directory has changed (content, modification time, type)
// and nothing has been added, while the outputs went to the working
// directory outside the world.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "output/canvas.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr unsigned kTimeout = 300;
constexpr uint64_t kMiB = 1048576;

// What is kept of one entry below the world directory.
struct Entry {
    mode_t mode;
    off_t size;
    long long mtimeNs;
    std::string content;  // file bytes, or the target of a link
    bool operator==(const Entry& o) const {
        return mode == o.mode && size == o.size && mtimeNs == o.mtimeNs && content == o.content;
    }
};
using Snapshot = std::map<std::string, Entry>;

Snapshot* g_snapshot = nullptr;

int record(const char* path, const struct stat* st, int, struct FTW*) {
    Entry e{st->st_mode, st->st_size, (long long)st->st_mtim.tv_sec * 1000000000LL + st->st_mtim.tv_nsec, {}};
    if (S_ISREG(st->st_mode)) {
        const Bytes b = wb::readFile(path);
        e.content.assign(b.begin(), b.end());
    } else if (S_ISLNK(st->st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path, target, sizeof target);
        if (n > 0) e.content.assign(target, size_t(n));
    }
    (*g_snapshot)[path] = e;
    return 0;
}

Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    g_snapshot = &s;
    nftw(dir.c_str(), record, 16, FTW_PHYS);
    g_snapshot = nullptr;
    return s;
}

// Hilly ground with grass, a tree trunk, leaves, water and a torch in a cave.
wb::Chunk groundChunk(int cx, int cz, uint8_t stone, uint8_t top) {
    wb::Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int h = 50 + (lx * 3 + lz * 5 + cx * 7 + cz * 11) % 9;
            for (int y = 0; y < h; ++y) c.set(lx, y, lz, stone);
            c.set(lx, h, lz, top);
            for (int y = 0; y <= h; ++y) c.setSkyLight(lx, y, lz, y == h ? 15 : 0);
        }
    for (int y = 58; y < 64; ++y) c.set(5, y, 5, 17, 1);
    c.set(5, 64, 5, 18, 2);
    c.set(9, 55, 9, 9);
    for (int y = 20; y < 24; ++y)
        for (int x = 3; x < 12; ++x) c.set(x, y, 7, 0);  // a cave
    c.set(6, 20, 7, 50);
    c.setBlockLight(6, 20, 7, 14);
    return c;
}

bool writeColourMap(const std::string& path) {
    Bytes px(256 * 256 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 5 + i / 256);
    return tu::writePng(path, 256, 256, 2, px);
}

// The world, its nether and end, and a biome directory, in one layout.
std::string buildWorld(const std::string& base, bool region) {
    wb::World w(base + "/world");
    wb::World nether = w.subworld("DIM-1");
    wb::World end = w.subworld("DIM1");
    struct Dim {
        wb::World* world;
        uint8_t stone, top;
    };
    for (const Dim& d : {Dim{&w, 1, 2}, Dim{&nether, 87, 88}, Dim{&end, 121, 121}}) {
        for (int x = -1; x < 1; ++x)
            for (int z = -1; z < 1; ++z) d.world->addChunk(groundChunk(x, z, d.stone, d.top), region);
        d.world->flushRegions();
    }
    const std::string biomes = w.dir() + "/biomes";
    wb::makeDirs(biomes);
    writeColourMap(biomes + "/grasscolor.png");
    writeColourMap(biomes + "/foliagecolor.png");
    Bytes cache(524288);
    for (size_t i = 0; i < cache.size(); ++i) cache[i] = uint8_t(i / 1024);
    wb::writeFile(biomes + "/b.-1.-1.biome", cache);
    return w.dir();
}

// The smallest square area whose terrain and picture exceed a budget that
// still holds the picture with the 220 MiB the plan keeps free, and whose
// half fits it: drawn in two passes into the picture held in memory.
int passesInMemoryArea(uint64_t& budgetMiB) {
    tu::resetGlobals();
    for (int n = 20; n < 400; ++n) {
        int w, h;
        const uint64_t picture = calcImageSize(n, n, 128, 2, w, h, false);
        const uint64_t b = (tu::terrainSize(n, n) + picture - 1) / kMiB;
        if (b * kMiB >= picture + 220 * kMiB && tu::terrainSize(n, (n + 1) / 2) + picture <= b * kMiB) {
            budgetMiB = b;
            return n;
        }
    }
    return 0;
}

Lines passesInMemory() {
    uint64_t mem = 0;
    const int n = passesInMemoryArea(mem);
    const std::string to = std::to_string(n - 2);  // chunks -1 .. n - 2
    return {"-mem", std::to_string(mem), "-from", "-1", "-1", "-to", to, to};
}

struct Mode {
    const char* name;
    std::function<Lines()> args;
    const char* expect;  // a line the mode prints
};

std::function<Lines()> fixed(Lines args) {
    return [args] { return args; };
}

const std::vector<Mode>& modes() {
    static const std::vector<Mode> list = {
        {"Day", fixed({}), "Drawing map..."},
        {"Night", fixed({"-night"}), "Drawing map..."},
        {"Skylight", fixed({"-skylight"}), "Drawing map..."},
        {"NightSkylight", fixed({"-night", "-skylight"}), "Drawing map..."},
        {"Cave", fixed({"-cave"}), "Exploring underground..."},
        {"BlendCave", fixed({"-blendcave"}), "Creating cave overlay..."},
        {"Hell", fixed({"-hell"}), "Drawing map..."},
        {"End", fixed({"-end"}), "Drawing map..."},
        {"Biomes", fixed({"-biomes"}), "Loading biome data..."},
        {"Split", fixed({"-split", "tiles"}), "Writing to files..."},
        {"Info", fixed({"-info", "map.json"}), "Drawing map..."},
        {"PassesInMemory", passesInMemory, "Pass 2 of 2..."},
        {"DiskCache", fixed({"-mem", "1", "-from", "-3", "-3", "-to", "2", "2"}),
         "Choosing disk caching strategy..."},
    };
    return list;
}

struct Param {
    size_t mode;
    bool region;
};

// The mode and the layout, e.g. Night_Regions.
std::string caseName(const Param& p) {
    return std::string(modes()[p.mode].name) + (p.region ? "_Regions" : "_ChunkFiles");
}
void PrintTo(const Param& p, std::ostream* os) { *os << caseName(p); }

std::vector<Param> allParams() {
    std::vector<Param> out;
    for (bool region : {false, true})
        for (size_t m = 0; m < modes().size(); ++m) out.push_back({m, region});
    return out;
}

class WorldUntouched : public ::testing::TestWithParam<Param> {};

TEST_P(WorldUntouched, NothingBelowTheWorldChanges) {
    const Mode& mode = modes()[GetParam().mode];
    const std::string base = wb::tempDir("untouched");
    const std::string world = buildWorld(base, GetParam().region);
    const std::string cwd = base + "/run";  // beside the world, not in it
    wb::makeDirs(cwd);
    const Snapshot before = snapshot(world);
    ASSERT_GT(before.size(), 10u);

    const Lines opts = mode.args();
    Lines args = opts;
    args.push_back(world);
    tu::RunLimits limits;
    limits.timeoutSeconds = kTimeout;
    const tu::RunResult r = tu::runVorlithLimited(args, cwd, limits);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(mode.expect) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Job complete.\n"), std::string::npos) << r.out;

    const Snapshot after = snapshot(world);
    for (const auto& [path, entry] : after) {
        auto it = before.find(path);
        if (it == before.end()) {
            ADD_FAILURE() << "new in the world: " << path;
        } else if (!(it->second == entry)) {
            ADD_FAILURE() << "changed in the world: " << path;
        }
    }
    for (const auto& [path, entry] : before)
        if (after.find(path) == after.end()) ADD_FAILURE() << "gone from the world: " << path;

    // The outputs are where they were asked for.
    const bool tiles = !opts.empty() && opts[0] == "-split";
    tu::Image img;
    EXPECT_TRUE(tu::readPng(cwd + (tiles ? "/tiles/x0y0z0.png" : "/output.png"), img));
    if (!opts.empty() && opts[0] == "-info") {
        EXPECT_FALSE(tu::slurp(cwd + "/map.json").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WorldUntouched, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<Param>& info) { return caseName(info.param); });

}  // namespace
