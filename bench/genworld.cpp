// genworld: writes a deterministic Beta-style world for benchmarks and the
// demo map. Terrain comes from integer-hashed value noise: grassy hills
// around level 64, beaches and water in the low parts, caves with torches,
// ores, trees, snow on peaks, lava deep down and a few brick-and-wool
// buildings. Block and sky light are filled in so that every drawing mode
// has something to show. Optional nether (DIM-1) and end (DIM1) dimensions.
// The anvil layout holds the same world, every block below level 128, in the
// region files of Minecraft 1.2 to 1.12, converted chunk by chunk as the game
// converts McRegion chunks. The modern layout holds it in the block-state
// chunks of Minecraft 1.18, with the deepslate levels below 0 added.
//
// Usage: genworld OUTDIR SIZE_CHUNKS [--layout region|chunks|anvil|modern] [--seed N]
//                 [--nether] [--end] [--dim-size N] [--island] [--gaps] [--preview FILE.png]
// The chunk area is SIZE_CHUNKS x SIZE_CHUNKS chunks centred on chunk (0, 0).
#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modernchunk.h"
#include "worldbuilder.h"

namespace {

// ------------------------------------------------------------------ blocks

enum : uint8_t {
    // These values are stored directly in a chunk's block bytes and index the tables in
    // BlockTables, so each one has to stay below 256.
    AIR = 0,
    STONE = 1,
    GRASS = 2,
    DIRT = 3,
    COBBLE = 4,
    PLANKS = 5,
    BEDROCK = 7,
    WATER = 9,
    LAVA = 11,
    SAND = 12,
    GRAVEL = 13,
    GOLD_ORE = 14,
    IRON_ORE = 15,
    COAL_ORE = 16,
    LOG = 17,
    LEAVES = 18,
    GLASS = 20,
    LAPIS_ORE = 21,
    TALLGRASS = 31,
    WOOL = 35,
    DANDELION = 37,
    ROSE = 38,
    BROWN_MUSHROOM = 39,
    BRICK = 45,
    MOSSY = 48,
    OBSIDIAN = 49,
    TORCH = 50,
    FIRE = 51,
    DIAMOND_ORE = 56,
    REDSTONE_ORE = 73,
    SNOW = 78,
    CLAY = 82,
    REEDS = 83,
    FENCE = 85,
    NETHERRACK = 87,
    SOULSAND = 88,
    GLOWSTONE = 89,
    ENDSTONE = 121
};

constexpr int kSea = 62;  // highest water level

// Per-id light properties with 256 entries each, so any block byte is a valid index. An id starts
// out opaque, costless and dark; a new see-through or glowing block has to be entered here or
// computeLight treats it as stone.
struct BlockTables {
    bool opaque[256];
    uint8_t skyCost[256];   // extra sky-light loss through a non-opaque block
    uint8_t emission[256];  // block light a block gives off
    BlockTables() {
        for (int i = 0; i < 256; ++i) {
            opaque[i] = true;
            skyCost[i] = 0;
            emission[i] = 0;
        }
        const int clear[] = {0,  6,  8,  9,  10, 11, 18, 20, 27, 28, 30, 31, 32, 37, 38, 39, 40, 50, 51, 55,
                             59, 63, 64, 65, 66, 68, 69, 70, 71, 72, 75, 76, 77, 78, 79, 83, 85, 90, 96};
        for (int id : clear) opaque[id] = false;
        skyCost[LEAVES] = 1;
        // At 3 per block, full sky light of 15 becomes 12, 9, 6, 3 and 0 over the first five water
        // blocks.
        skyCost[8] = skyCost[9] = 3;
        skyCost[10] = skyCost[11] = 3;
        skyCost[79] = 2;
        emission[TORCH] = 14;
        emission[10] = emission[11] = 15;
        emission[FIRE] = 15;
        emission[GLOWSTONE] = 15;
        emission[91] = 15;
    }
};
// Built before main runs and only read afterwards, so the worker threads share it without a lock.
const BlockTables kBlocks;

// Position of a block in the chunk arrays: y fills the low 7 bits, lz the next 4 and lx the top 4.
// For example idx(1, 64, 2) = 64 + 256 + 2048 = 2368. A column is contiguous, so the generators
// take idx(lx, 0, lz) once and add y. The arguments have to be in range, as a y of 128 would land
// in the next column.
inline int idx(int lx, int y, int lz) { return y + 128 * lz + 2048 * lx; }

// ------------------------------------------------------------------- noise

inline uint32_t mix32(uint32_t a) {
    // Each step can be undone, so different inputs give different outputs. Zero maps to zero,
    // which Rng has to guard against.
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}
inline uint32_t hash2(int x, int z, uint32_t s) {
    // z is mixed with the seed before x joins, so (x, z) and (z, x) give unrelated values.
    // Negative coordinates wrap to unsigned, which is well defined.
    return mix32(uint32_t(x) * 0x9E3779B1U ^ mix32(uint32_t(z) * 0x85EBCA77U ^ s));
}
inline uint32_t hash3(int x, int y, int z, uint32_t s) {
    return mix32(hash2(x, z, s) ^ (uint32_t(y) * 0xC2B2AE3DU));
}
// Keeps the top 24 bits, which a float holds exactly. The largest result is therefore 16777215 /
// 16777216 and rounding never yields 1.
inline float unit(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

// Smoothly interpolated lattice noise in [0, 1).
float valueNoise(float x, float z, uint32_t s) {
    // Floor, not truncation, keeps the cells regular across zero: x = -0.25 gives cell -1 with tx
    // = 0.75, where a plain cast would give cell 0.
    float fx = std::floor(x), fz = std::floor(z);
    int ix = int(fx), iz = int(fz);
    float tx = x - fx, tz = z - fz;
    // The smoothstep curve has zero slope at 0 and 1, so neighbouring cells meet without a crease
    // along the lattice lines.
    tx = tx * tx * (3 - 2 * tx);
    tz = tz * tz * (3 - 2 * tz);
    // The corner values depend only on lattice position and seed, so cells that share a corner
    // agree on it and the noise is continuous.
    float a = unit(hash2(ix, iz, s)), b = unit(hash2(ix + 1, iz, s));
    float c = unit(hash2(ix, iz + 1, s)), d = unit(hash2(ix + 1, iz + 1, s));
    float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * tz;
}

// Octave sum normalised to [0, 1).
float fbm(int wx, int wz, float scale, int octaves, uint32_t s) {
    float sum = 0, amp = 1, norm = 0, f = 1.0f / scale;
    for (int o = 0; o < octaves; ++o) {
        // Each octave gets its own seed and a small shift, so that the lattice points of the
        // octaves don't pile up at the same places.
        sum += amp * valueNoise(wx * f + 0.37f * o, wz * f - 0.61f * o, s + uint32_t(o) * 7919U);
        norm += amp;
        amp *= 0.5f;
        f *= 2.0f;
    }
    // Dividing by the summed amplitudes keeps the range whatever the octave count; three octaves
    // add up to 1 + 0.5 + 0.25 = 1.75.
    return sum / norm;
}

// Small xorshift generator. A state of zero would stay zero for good, hence the forced low bit in
// the constructor. Results depend on the order of draws, so adding or removing one changes
// everything later in the same stream.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(mix32(seed) | 1U) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float f() { return unit(next()); }
    // Gives 0 to n - 1. n has to be positive, since zero would divide by zero.
    int range(int n) { return int(next() % uint32_t(n)); }
};

// --------------------------------------------------------------- settings

struct Options {
    std::string outDir;
    int size = 0;     // chunks per side of the overworld
    // Zero means the same size as the overworld; main replaces size with this value for the other
    // two dimensions.
    int dimSize = 0;  // chunks per side of the nether and the end
    // The order of the values matters: main uses them as an index into layoutNames.
    enum class Layout { kRegion, kChunks, kAnvil, kModern } layout = Layout::kRegion;
    uint32_t seed = 1;
    bool nether = false, end = false, island = false;
    bool gaps = false;  // leave out the chunks a player has not been near
    std::string preview;
};

// Whether a dimension has chunk (cx, cz). With gaps, about half of the
// square, in patches tens of chunks wide, as a world that players have
// explored in places: a smooth noise above its median.
bool chunkPresent(const Options& o, int cx, int cz) {
    // Depends on nothing but the position and the seed, and the dimensions share the seed, so a
    // gap in the overworld is also a gap at the same chunk coordinates in the nether and the end.
    return !o.gaps || fbm(cx, cz, 24.0f, 2, o.seed ^ 0x5EEDu) >= 0.5f;
}

// --------------------------------------------------------- shared carving

struct TorchSpot {
    int x, y, z;  // world coordinates
};

// Tunnels in the style of the game's cave carver: a few worms start at a
// random point of some chunks and wander for a bounded number of steps.
// Every chunk replays the worms of all chunks within kCaveReach, so a worm
// that crosses chunk borders is carved identically on both sides.
struct CaveParams {
    // Combined with the seed so that the choice of cave chunks is independent of other hashes of
    // the same coordinates.
    uint32_t salt;
    int percent;       // chance that a chunk starts a cave system
    int yMin, yRange;  // start level range
    float radiusMin, radiusSpread;
    int lavaBelow;  // carved blocks at or below this level become lava (-1: none)
    // Lowest and highest level that may be carved, both inclusive; handed to sphere as its
    // vertical limits.
    int carveMin, carveMax;
    bool torches;
};
// A step moves at most one block sideways and a worm has at most 56 steps. The largest radius is
// 1.3 times the base, 6.5 blocks with the nether's base of 5. That makes 62.5 blocks, just under
// the 64 of four chunks. Longer or wider worms need a larger reach, or tunnels would be cut off at
// chunk borders.
constexpr int kCaveReach = 4;  // chunks; a worm moves at most 56 blocks + radius

// carve receives the centre with x and z relative to this chunk but y as a world level, and x and
// z may lie outside 0 to 16. torches may be null. All random draws depend on the start chunk
// alone, never on (cx, cz), which is what makes every replay of a worm the same.
template <class CarveFn>
void replayWorms(int cx, int cz, uint32_t seed, const CaveParams& p, CarveFn carve,
                 std::vector<TorchSpot>* torches) {
    const float bx0 = cx * 16.0f, bz0 = cz * 16.0f;
    for (int sx = cx - kCaveReach; sx <= cx + kCaveReach; ++sx)
        for (int sz = cz - kCaveReach; sz <= cz + kCaveReach; ++sz) {
            // One hash serves twice: its remainder decides whether the chunk starts a system, and
            // the whole value then seeds the stream for it.
            uint32_t hs = hash2(sx, sz, seed ^ p.salt);
            if (int(hs % 100) >= p.percent) continue;
            Rng r(hs);
            float ox = sx * 16 + r.f() * 16, oz = sz * 16 + r.f() * 16;
            float oy = float(p.yMin + r.range(p.yRange));
            // With p.torches off the draw is skipped altogether, so switching the flag also
            // changes the shape of the worms that follow.
            bool explored = p.torches && r.f() < 0.6f;
            int worms = 1 + r.range(3);
            for (int w = 0; w < worms; ++w) {
                // The worms of a system share one starting point, so their tunnels are connected
                // there.
                float x = ox, y = oy, z = oz;
                float yaw = r.f() * 6.2831853f, pitch = (r.f() - 0.5f) * 0.5f, dyaw = 0, dpitch = 0;
                int len = 30 + r.range(27);
                float base = p.radiusMin + r.f() * p.radiusSpread;
                for (int i = 0; i < len; ++i) {
                    float cp = std::cos(pitch);
                    x += std::cos(yaw) * cp;
                    z += std::sin(yaw) * cp;
                    y += std::sin(pitch);
                    // Pitch loses 30 percent per step and so drifts back to level, while yaw keeps
                    // its value. Tunnels wind sideways much more than they climb.
                    pitch *= 0.7f;
                    pitch += dpitch * 0.1f;
                    yaw += dyaw * 0.1f;
                    dpitch = dpitch * 0.9f + (r.f() - r.f()) * 2.0f;
                    dyaw = dyaw * 0.75f + (r.f() - r.f()) * 4.0f;
                    // The radius swells from a little over 0.55 of the base at the ends to 1.3 in
                    // the middle. With a base of 2 that is about 1.1 to 2.6 blocks.
                    float rad = base * (0.55f + 0.75f * std::sin(3.1415926f * (i + 1) / (len + 1)));
                    // Marks steps 6, 17, 28 and so on of an explored system.
                    bool torchHere = explored && i % 11 == 6;
                    // Skip steps whose sphere misses this chunk.
                    if (x + rad < bx0 || x - rad > bx0 + 16 || z + rad < bz0 || z - rad > bz0 + 16) continue;
                    // The skip above comes after all draws of the step, and nothing from there on
                    // may draw from r. Chunks that replay the same worm skip different steps, so a
                    // draw here would make their streams differ and break the tunnel at the
                    // border.
                    carve(x - bx0, y, z - bz0, rad);
                    // The half-open bounds give each torch spot to exactly one chunk, even when
                    // the tunnel around it spans several.
                    if (torchHere && torches && x >= bx0 && x < bx0 + 16 && z >= bz0 && z < bz0 + 16)
                        torches->push_back({int(std::floor(x)), int(std::floor(y)), int(std::floor(z))});
                }
            }
        }
}

// Carves one sphere (chunk-local centre) with the given per-block rule.
template <class BlockFn>
void sphere(float cx, float cy, float cz, float rad, int yMin, int yMax, BlockFn fn) {
    // Clipping to 0 to 15 makes the range empty when the sphere lies outside the chunk, so the
    // loops then do nothing.
    int x0 = std::max(0, int(std::floor(cx - rad))), x1 = std::min(15, int(std::floor(cx + rad)));
    int z0 = std::max(0, int(std::floor(cz - rad))), z1 = std::min(15, int(std::floor(cz + rad)));
    int y0 = std::max(yMin, int(std::floor(cy - rad))), y1 = std::min(yMax, int(std::floor(cy + rad)));
    float r2 = rad * rad;
    for (int lx = x0; lx <= x1; ++lx) {
        // Distances are measured from the middle of each block, hence the added half.
        float dx = lx + 0.5f - cx;
        for (int lz = z0; lz <= z1; ++lz) {
            float dz = lz + 0.5f - cz;
            for (int y = y0; y <= y1; ++y) {
                // Stretching the vertical distance flattens the sphere: a radius of 2.8 reaches
                // only 2 blocks up and down, which gives tunnels wider than they are high.
                float dy = (y + 0.5f - cy) * 1.4f;
                if (dx * dx + dy * dy + dz * dz < r2) fn(lx, y, lz);
            }
        }
    }
}

// ---------------------------------------------------------------- lighting

void computeLight(wb::Chunk& c) {
    // Sky light: full above the highest opaque block, thinned by water and
    // leaves, none below.
    std::fill(c.skyLight.begin(), c.skyLight.end(), 0);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            // Each column is lit on its own, with no sideways spread, so an overhang leaves full
            // darkness beneath it.
            int level = 15;
            for (int y = 127; y >= 0 && level > 0; --y) {
                uint8_t id = c.blocks[size_t(idx(lx, y, lz))];
                // Leaves before anything is written, so the opaque block and all below it keep the
                // zero from the fill above.
                if (kBlocks.opaque[id]) break;
                // The cost is taken off before storing, so the topmost water block already shows
                // 12 and not 15.
                level = std::max(0, level - kBlocks.skyCost[id]);
                c.setSkyLight(lx, y, lz, uint8_t(level));
            }
        }
    // Block light: breadth-first spread from every emitter through
    // non-opaque blocks, one level less per step, inside the chunk.
    std::vector<uint8_t> light(32768, 0);
    // Holds block indices and is read through the cursor q while it grows at the end, so the loop
    // below must use an index and not iterators.
    std::vector<int> queue;
    queue.reserve(4096);
    for (int i = 0; i < 32768; ++i) {
        uint8_t e = kBlocks.emission[c.blocks[size_t(i)]];
        if (e) {
            // An emitter is lit even if it is opaque itself, as glowstone is; opacity is tested
            // only for the neighbours that light would enter.
            light[size_t(i)] = e;
            queue.push_back(i);
        }
    }
    for (size_t q = 0; q < queue.size(); ++q) {
        int i = queue[q];
        // Reads the present level, which may have risen since the block was queued. A block is
        // queued again only when its level goes up, and levels stop at 15, so the loop ends.
        int l = light[size_t(i)];
        if (l <= 1) continue;
        // Undoes idx.
        int y = i & 127, lz = (i >> 7) & 15, lx = i >> 11;
        int nb[6];
        int n = 0;
        // The edge tests keep the light in the chunk. Without them i + 1 at y = 127 would step to
        // the bottom of the next column.
        if (y > 0) nb[n++] = i - 1;
        if (y < 127) nb[n++] = i + 1;
        if (lz > 0) nb[n++] = i - 128;
        if (lz < 15) nb[n++] = i + 128;
        if (lx > 0) nb[n++] = i - 2048;
        if (lx < 15) nb[n++] = i + 2048;
        for (int k = 0; k < n; ++k) {
            int j = nb[k];
            // Skips a neighbour that is already as bright as this step could make it. With l = 14
            // a neighbour at 13 or more is left alone.
            if (kBlocks.opaque[c.blocks[size_t(j)]] || light[size_t(j)] >= l - 1) continue;
            light[size_t(j)] = uint8_t(l - 1);
            queue.push_back(j);
        }
    }
    // Packs two levels into a byte: even y in the low half, odd y in the high half. y is the
    // lowest part of the index, so the pair comes from the same column.
    for (int i = 0; i < 16384; ++i)
        c.blockLight[size_t(i)] = uint8_t(light[size_t(2 * i)] | (light[size_t(2 * i + 1)] << 4));
}

// --------------------------------------------------------------- overworld

struct Column {
    int h;         // top solid level
    float forest;  // tree density factor
    float temp;    // low: spruce and snow
    // Density of tall grass; its square scales the chance.
    float grassy;
};

// Computes a column from world coordinates and the options alone. Chunks can therefore be
// generated in any order and on any thread, and their ground still meets at the borders. Each
// noise field has its own seed offset, so that the fields vary independently.
Column overworldColumn(const Options& o, int wx, int wz) {
    uint32_t s = o.seed;
    float cont = fbm(wx, wz, 110, 3, s + 11);
    float hills = fbm(wx, wz, 36, 3, s + 23);
    float detail = valueNoise(wx / 7.0f, wz / 7.0f, s + 37);
    // Hills grow with the broad noise, from a swing of 10 levels where cont is 0 up to nearly 32.
    // With cont 0.7, hills 0.8 and detail 0.5 the sum is 63.5 + 6.8 + 7.62 + 0 = 77.92, so the top
    // block is at level 77.
    float h = 63.5f + (cont - 0.5f) * 34 + (hills - 0.5f) * (10 + 22 * cont) + (detail - 0.5f) * 3;
    if (o.island) {
        // Land in the middle of the map falling into the sea at the edges,
        // with a lake basin west of the centre.
        float radius = o.size * 8.0f;
        // Varies the coast distance between 0.85 and 1.2 of the radius so the island is not a
        // plain circle.
        float coast = 0.85f + 0.35f * fbm(wx, wz, 24, 2, s + 41);
        float d = std::sqrt(float(wx) * wx + float(wz) * wz) / (radius * coast);
        h = 67 + (hills - 0.5f) * 30 + (detail - 0.5f) * 3;
        // Beyond 0.72 of the way to the coast the land drops by 75 levels per unit of d. At d = 1
        // that is 21, which takes a base of 67 down to 46, well below the sea.
        if (d > 0.72f) h -= (d - 0.72f) * 75;
        float lx = wx + radius * 0.28f, lz = wz - radius * 0.2f;
        float ld = std::sqrt(lx * lx + lz * lz) / (radius * 0.26f);
        // The bowl is 14 levels deep in the middle and 0 at its rim, so the lake has no step
        // around it.
        if (ld < 1) h -= 14 * (1 - ld * ld);
    }
    Column c;
    // The cap of 118 leaves nine levels above the ground; the floor of 4 keeps some ground above
    // the bedrock.
    c.h = std::max(4, std::min(118, int(h)));
    c.forest = fbm(wx, wz, 48, 2, s + 53);
    // Height cools a column by 0.012 per level, so 25 levels above 64 lower the value by 0.3.
    c.temp = fbm(wx, wz, 90, 2, s + 67) - (c.h - 64) * 0.012f;
    c.grassy = fbm(wx, wz, 20, 2, s + 71);
    return c;
}

// base is the first trunk level, one above the ground. kind is also stored as the data value of
// logs and leaves, where previewColor picks it up: 1 is spruce, 2 a slightly taller round tree, 0
// the ordinary one.
void placeTree(wb::Chunk& c, Rng& r, int lx, int base, int lz, int kind) {
    auto leaf = [&](int x, int y, int z) {
        if (x < 0 || x > 15 || z < 0 || z > 15 || y > 127) return;
        // Leaves replace only air and tall grass, so a crown never eats into a trunk or the
        // ground. Those outside the chunk are dropped.
        if (c.get(x, y, z) == AIR || c.get(x, y, z) == TALLGRASS) c.set(x, y, z, LEAVES, uint8_t(kind));
    };
    if (kind == 1) {  // spruce: tall trunk, cone of leaves
        int hgt = 6 + r.range(3);
        for (int y = base; y < base + hgt && y < 128; ++y) c.set(lx, y, lz, LOG, 1);
        int top = base + hgt;
        leaf(lx, top, lz);
        leaf(lx, top + 1 > 127 ? 127 : top + 1, lz);
        // k counts the layers downwards from the tip. Even layers have radius 1, odd ones 1 + k /
        // 3 up to 2. A trunk of 6 has layers k = 0 to 3 with radii 1, 1, 1 and 2.
        for (int y = top - 1, k = 0; y >= base + 2; --y, ++k) {
            int rad = (k % 2 == 0) ? 1 : std::min(2, 1 + k / 3);
            // Cuts the corners of layers with radius 2, where 2 + 2 exceeds 3, but keeps them at
            // radius 1. The middle is left out because the trunk is there.
            for (int dx = -rad; dx <= rad; ++dx)
                for (int dz = -rad; dz <= rad; ++dz)
                    if (std::abs(dx) + std::abs(dz) <= rad + 1 && (dx || dz)) leaf(lx + dx, y, lz + dz);
        }
        return;
    }
    int hgt = (kind == 2 ? 5 : 4) + r.range(3);
    int top = base + hgt - 1;
    // Four crown layers: radius 2 for the lower two, radius 1 for the trunk's top level and the
    // one above it.
    for (int y = top - 2; y <= top + 1; ++y) {
        int rad = y <= top - 1 ? 2 : 1;
        for (int dx = -rad; dx <= rad; ++dx)
            for (int dz = -rad; dz <= rad; ++dz) {
                bool corner = std::abs(dx) == rad && std::abs(dz) == rad;
                // Corners are missing from the highest layer, which becomes a plus shape, and are
                // dropped by chance in half the cases below it.
                if (corner && (y == top + 1 || r.range(2))) continue;
                leaf(lx + dx, y, lz + dz);
            }
    }
    // The trunk goes in last and replaces the leaves set in its place.
    for (int y = base; y <= top && y < 128; ++y) c.set(lx, y, lz, LOG, uint8_t(kind));
}

// A brick house with a stepped wool roof, glass windows, an open door and
// a torch inside; or a striped wool tower. Returns false when the ground is
// too uneven.
bool placeBuilding(wb::Chunk& c, const int (&hgt)[16][16], Rng& r) {
    bool tower = r.range(3) == 0;
    int size = tower ? 5 : 7;
    // The start is chosen so that x0 + size and z0 + size are at most 13. The roof overhang, the
    // lamp and the garden row at z0 + size + 1 then all stay inside the chunk.
    int x0 = 3 + r.range(16 - size - 5), z0 = 3 + r.range(16 - size - 5);
    int lo = 999, hi = -1;
    for (int x = x0; x < x0 + size; ++x)
        for (int z = z0; z < z0 + size; ++z) {
            lo = std::min(lo, hgt[x][z]);
            hi = std::max(hi, hgt[x][z]);
            uint8_t top = c.get(x, hgt[x][z], z);
            // Both refusals come before the first change, so a failed attempt leaves the chunk as
            // it was. Dirt is accepted because the ground under a tree has been turned into it.
            if (top != GRASS && top != DIRT && top != SAND) return false;
        }
    // Needs dry ground with a height difference of at most 3. The 16 levels above are enough for
    // the tallest tower, whose battlements end at f + 13.
    if (lo <= kSea || hi - lo > 3 || hi + 16 > 127) return false;
    // Taking the highest ground as floor means no earth sticks up inside the building; lower spots
    // are filled up below.
    int f = hi;  // floor level
    // Clear the volume (trees, grass) and lay the foundation.
    for (int x = x0 - 1; x <= x0 + size; ++x)
        for (int z = z0 - 1; z <= z0 + size; ++z)
            for (int y = f + 1; y <= f + 14 && y < 128; ++y) c.set(x, y, z, AIR);
    for (int x = x0; x < x0 + size; ++x)
        for (int z = z0; z < z0 + size; ++z) {
            // Closes the space between lower ground and the floor so that no corner of the
            // building hangs in the air.
            for (int y = hgt[x][z] + 1; y < f; ++y) c.set(x, y, z, COBBLE);
            c.set(x, f, z, tower ? COBBLE : PLANKS);
        }
    auto edge = [&](int x, int z) { return x == x0 || x == x0 + size - 1 || z == z0 || z == z0 + size - 1; };
    if (tower) {
        uint8_t ca = uint8_t(1 + r.range(15)), cb = uint8_t(1 + r.range(15));
        int height = 9 + r.range(4);
        for (int y = f + 1; y <= f + height; ++y)
            for (int x = x0; x < x0 + size; ++x)
                for (int z = z0; z < z0 + size; ++z) {
                    if (!edge(x, z)) continue;
                    // Counted from the floor, the levels run brick, cb, brick, ca and then repeat.
                    int band = (y - f) % 4;
                    if (band == 0)
                        c.set(x, y, z, WOOL, ca);
                    else if (band == 2)
                        c.set(x, y, z, WOOL, cb);
                    else
                        c.set(x, y, z, BRICK);
                }
        int mid = size / 2;
        c.set(x0 + mid, f + 1, z0, AIR);  // doorway
        c.set(x0 + mid, f + 2, z0, AIR);
        for (int x = x0; x < x0 + size; ++x)  // battlements
            for (int z = z0; z < z0 + size; ++z)
                if (edge(x, z) && (x + z) % 2 == 0) c.set(x, f + height + 1, z, BRICK);
        // The torch stands on the planks set by the next line, level with the top ring of the
        // wall.
        c.set(x0 + mid, f + height, z0 + mid, TORCH);
        c.set(x0 + mid, f + height - 1, z0 + mid, PLANKS);
        c.set(x0 + 1, f + 1, z0 + 1, TORCH);
        return true;
    }
    uint8_t roof = uint8_t(r.range(2) ? 14 : 11);  // red or blue wool
    for (int y = f + 1; y <= f + 4; ++y)
        for (int x = x0; x < x0 + size; ++x)
            for (int z = z0; z < z0 + size; ++z)
                if (edge(x, z)) {
                    bool cornerPost = (x == x0 || x == x0 + size - 1) && (z == z0 || z == z0 + size - 1);
                    c.set(x, y, z, cornerPost ? LOG : BRICK);
                }
    int mid = size / 2;
    // With size 7 the two offsets are 2 and 4, on either side of the middle at 3, so no window
    // falls on the door column.
    for (int k : {x0 + 2, x0 + size - 3}) {  // windows
        c.set(k, f + 2, z0, GLASS);
        c.set(k, f + 2, z0 + size - 1, GLASS);
        c.set(x0, f + 2, k - x0 + z0, GLASS);
        c.set(x0 + size - 1, f + 2, k - x0 + z0, GLASS);
    }
    c.set(x0 + mid, f + 1, z0 + size - 1, AIR);  // door
    c.set(x0 + mid, f + 2, z0 + size - 1, AIR);
    // Each step is a ring one block further in and one level higher. With size 7 it begins one
    // block outside the walls at f + 5 and closes at step 4 as the single block x0 + 3 at f + 9.
    for (int step = 0; step <= size / 2 + 1; ++step) {  // stepped roof with overhang
        int a = x0 - 1 + step, b = x0 + size - step;
        int za = z0 - 1 + step, zb = z0 + size - step;
        if (a > b || za > zb) break;
        for (int x = a; x <= b; ++x)
            for (int z = za; z <= zb; ++z)
                if (x == a || x == b || z == za || z == zb || step == size / 2 + 1)
                    c.set(x, f + 5 + step, z, WOOL, roof);
    }
    c.set(x0 + 1, f + 1, z0 + 1, TORCH);
    c.set(x0 + size - 2, f + 1, z0 + 1, TORCH);
    c.set(x0 + mid, f + 3, z0 + size, TORCH);  // lamp by the door
    // A fenced garden strip in front of the door.
    for (int x = x0; x < x0 + size; ++x) {
        int z = z0 + size + 1;
        // Leaves a gap in line with the door. The row lies just outside the cleared volume and
        // follows the natural ground, so each fence post stands at its own column's height.
        if (z <= 15 && x != x0 + mid && hgt[x][z] + 1 < 128) {
            int y = hgt[x][z] + 1;
            if (c.get(x, y - 1, z) == GRASS) c.set(x, y, z, FENCE);
        }
    }
    return true;
}

// Fills a chunk in steps that build on each other: ground, ores, caves, torches, plants,
// buildings, snow and finally light. hgt keeps the ground level from before carving and is used by
// almost all later steps. Nothing is written above ground and sea level at first, so c has to come
// in filled with air.
void generateOverworld(const Options& o, int cx, int cz, wb::Chunk& c) {
    uint32_t s = o.seed;
    Column col[16][16];
    int hgt[16][16];
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            col[lx][lz] = overworldColumn(o, cx * 16 + lx, cz * 16 + lz);
            hgt[lx][lz] = col[lx][lz].h;
        }
    // Ground.
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int wx = cx * 16 + lx, wz = cz * 16 + lz;
            int h = hgt[lx][lz];
            uint32_t hc = hash2(wx, wz, s + 101);
            // Sand always covers ground up to level 63, and about half of the columns at 64, which
            // frays the edge of the beach.
            bool beach = h <= kSea + 1 + int(hc % 2);
            uint8_t top, filler;
            if (h < kSea - 3) {
                // Shifting by 2 gives blocks of 4 x 4 columns the same hash, so the sea floor
                // changes in patches. Of eight values three are gravel, one clay, two sand and two
                // dirt.
                uint32_t k = hash2(wx >> 2, wz >> 2, s + 103) % 8;
                top = k < 3 ? GRAVEL : k < 4 ? CLAY : k < 6 ? SAND : DIRT;
                filler = top;
            } else if (beach) {
                top = filler = SAND;
            } else {
                top = GRASS;
                filler = DIRT;
            }
            size_t b = size_t(idx(lx, 0, lz));
            c.blocks[b] = BEDROCK;
            for (int y = 1; y <= h; ++y) {
                // With h = 64 this gives stone up to 60, filler from 61 to 63 and the top block at
                // 64.
                uint8_t id = y <= h - 4 ? uint8_t(STONE) : (y < h ? filler : top);
                // Bedrock thins out upwards with a chance of 1 in y + 1: one half at level 1, one
                // fifth at level 4.
                if (y <= 4 && hash3(wx, y, wz, s + 107) % uint32_t(y + 1) == 0) id = BEDROCK;
                c.blocks[b + size_t(y)] = id;
            }
            for (int y = h + 1; y <= kSea; ++y) c.blocks[b + size_t(y)] = WATER;
        }
    // Ores and pockets of dirt and gravel inside the stone.
    {
        // count is the number of veins tried per chunk, len the steps of each one, yMax the
        // highest level at which it may start.
        struct Vein {
            uint8_t id;
            int count, len, yMax;
        } const veins[] = {{COAL_ORE, 18, 8, 110},   {IRON_ORE, 12, 6, 64},   {GOLD_ORE, 2, 6, 32},
                           {REDSTONE_ORE, 5, 6, 16}, {DIAMOND_ORE, 1, 5, 16}, {LAPIS_ORE, 1, 5, 30},
                           {GRAVEL, 5, 16, 100},     {DIRT, 6, 16, 100}};
        // A single stream runs through the whole table, so changing or moving an entry also moves
        // the veins of the entries after it.
        Rng r(hash2(cx, cz, s + 211));
        for (const Vein& v : veins)
            for (int n = 0; n < v.count; ++n) {
                int x = r.range(16), y = 1 + r.range(v.yMax), z = r.range(16);
                for (int k = 0; k < v.len; ++k) {
                    for (int d = 0; d < 2; ++d) {
                        // The second block of a step is offset by the low bits of k: none for 0,
                        // along x for 1, along z for 2, diagonal for 3. This thickens the vein.
                        int xx = x + d * (k & 1), zz = z + d * ((k >> 1) & 1);
                        // Replaces stone only, so bedrock, soil and earlier veins stay. Parts that
                        // wander out of the chunk are lost, since the neighbour doesn't replay
                        // them as it does caves.
                        if (xx >= 0 && xx < 16 && zz >= 0 && zz < 16 && y > 0 && y < 128 &&
                            c.get(xx, y, zz) == STONE)
                            c.blocks[size_t(idx(xx, y, zz))] = v.id;
                    }
                    x += r.range(3) - 1;
                    y += r.range(3) - 1;
                    z += r.range(3) - 1;
                }
            }
    }
    // Caves: air above level 10, lava pools below; never reaching the
    // ground's top blocks or the sea floor.
    std::vector<TorchSpot> torches;
    {
        // About a quarter of the chunks start a system, at levels 12 to 49, with base radii from
        // 1.3 to 3.0 and carving limited to levels 1 to 56.
        CaveParams p{0xCA7E5u, 26, 12, 38, 1.3f, 1.7f, 10, 1, 56, true};
        replayWorms(
            cx, cz, s, p,
            [&](float x, float y, float z, float rad) {
                sphere(x, y, z, rad, p.carveMin, p.carveMax, [&](int lx, int yy, int lz) {
                    // Measures from the height before carving, so overlapping spheres can't work
                    // their way up. With ground at 64 the highest block carved is 59.
                    if (yy >= hgt[lx][lz] - 4) return;
                    uint8_t& b = c.blocks[size_t(idx(lx, yy, lz))];
                    if (b == BEDROCK || b == WATER) return;
                    b = yy <= p.lavaBelow ? LAVA : AIR;
                });
            },
            &torches);
    }
    // Torches on cave floors mark the explored tunnels.
    for (const TorchSpot& t : torches) {
        // replayWorms reports only spots inside this chunk, so both results are in 0 to 15.
        int lx = t.x - cx * 16, lz = t.z - cz * 16;
        int y = std::min(t.y, 120);
        // A spot is the middle of the tunnel, which may have become lava or been spared by the
        // carving rule; neither gets a torch.
        if (y < 2 || c.get(lx, y, lz) != AIR) continue;
        while (y > 1 && c.get(lx, y - 1, lz) == AIR) --y;
        uint8_t below = c.get(lx, y - 1, lz);
        // The torch needs something solid beneath it, not a lava pool.
        if (below != LAVA && below != WATER && kBlocks.opaque[below]) c.set(lx, y, lz, TORCH);
    }
    // Surface plants: trees, tall grass, flowers, reeds, mushrooms, snow.
    Rng r(hash2(cx, cz, s + 307));
    std::vector<std::pair<int, int>> trunks;
    // The margin of two lets a crown of radius 2 fit into the chunk, so trees are not cut at its
    // borders.
    for (int lx = 2; lx <= 13; ++lx)
        for (int lz = 2; lz <= 13; ++lz) {
            const Column& k = col[lx][lz];
            int h = hgt[lx][lz];
            if (c.get(lx, h, lz) != GRASS || h + 10 > 127) continue;
            // Below a forest value of 0.42 only the stray-tree chance of 0.004 is left. A value of
            // 0.7 gives 0.28 * 0.35 + 0.004, about one column in ten.
            float density = std::max(0.0f, k.forest - 0.42f) * 0.35f + 0.004f;
            if (unit(hash2(cx * 16 + lx, cz * 16 + lz, s + 311)) >= density) continue;
            bool clear = true;
            // Refuses a trunk that is less than 4 blocks from another along both axes.
            for (auto& t : trunks)
                if (std::abs(t.first - lx) < 4 && std::abs(t.second - lz) < 4) clear = false;
            if (!clear) continue;
            trunks.push_back({lx, lz});
            // Cold columns get spruce without a draw; elsewhere one tree in five is of kind 2.
            int kind = k.temp < 0.38f ? 1 : (r.range(5) == 0 ? 2 : 0);
            c.set(lx, h, lz, DIRT);
            placeTree(c, r, lx, h + 1, lz, kind);
        }
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int h = hgt[lx][lz];
            // Skips columns under water and those with a trunk or leaves right above the ground.
            if (h >= 127 || c.get(lx, h + 1, lz) != AIR) continue;
            uint8_t top = c.get(lx, h, lz);
            int wx = cx * 16 + lx, wz = cz * 16 + lz;
            // One value decides among all plants. Tall grass takes the low end, always below 0.25,
            // flowers the range above 0.985 and mushrooms the narrow band just beneath that.
            float u = unit(hash2(wx, wz, s + 401));
            if (top == GRASS) {
                if (u < 0.25f * col[lx][lz].grassy * col[lx][lz].grassy)
                    c.set(lx, h + 1, lz, TALLGRASS, 1);
                else if (u > 0.985f)
                    c.set(lx, h + 1, lz, u > 0.993f ? ROSE : DANDELION);
                else if (u > 0.98f && col[lx][lz].forest > 0.6f)
                    c.set(lx, h + 1, lz, BROWN_MUSHROOM);
            }
            // Reeds use the same low values as tall grass and come later, so they replace grass
            // set a moment ago.
            if ((top == SAND || top == GRASS) && h == kSea + 1 && u < 0.2f) {
                bool wet = false;
                const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& e : d) {
                    int x = lx + e[0], z = lz + e[1];
                    // Only neighbours inside the chunk are looked at, so a column at the border
                    // can miss water that lies across it.
                    if (x >= 0 && x < 16 && z >= 0 && z < 16 && c.get(x, kSea, z) == WATER) wet = true;
                }
                if (wet)
                    for (int y = h + 1; y <= h + 1 + int(hash2(wx, wz, s + 403) % 3); ++y)
                        c.set(lx, y, lz, REEDS);
            }
        }
    // A few buildings.
    {
        // A stream of its own, so the number of trees drawn above has no effect on where buildings
        // stand.
        Rng br(hash2(cx, cz, s + 503));
        // About one chunk in 14 tries to build, and an island's centre chunk does so every time.
        // The attempt may still fail on uneven or wet ground, which is fine.
        if (br.range(14) == 0 || (o.island && cx == 0 && cz == 0)) placeBuilding(c, hgt, br);
    }
    // Snow on the peaks and over cold hill tops.
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int y = 127;
            while (y > 0 && !kBlocks.opaque[c.get(lx, y, lz)] && c.get(lx, y, lz) != LEAVES) --y;
            // (tree tops stay green; only open ground gets snow)
            float snowLine = 76 + col[lx][lz].temp * 8;
            // The line rises with warmth: a temp of 0.2 puts it at 77.6, so ground from level 78
            // up gets snow. Leaves, wool and brick fail the test on top, which keeps trees and
            // buildings free of it.
            if (y >= snowLine && y < 127) {
                uint8_t top = c.get(lx, y, lz);
                if ((top == GRASS || top == STONE || top == DIRT) && c.get(lx, y + 1, lz) == AIR)
                    c.set(lx, y + 1, lz, SNOW);
            }
        }
    // Has to come last, because it derives all light from the finished blocks.
    computeLight(c);
}

// ------------------------------------------------------------------ nether

void generateNether(const Options& o, int cx, int cz, wb::Chunk& c) {
    // A different seed keeps the nether from repeating the patterns of the overworld.
    uint32_t s = o.seed ^ 0x5EED0001u;
    int floorH[16][16], ceilH[16][16];
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int wx = cx * 16 + lx, wz = cz * 16 + lz;
            float fl = fbm(wx, wz, 22, 3, s + 1), ce = fbm(wx, wz, 30, 3, s + 2),
                  pillar = fbm(wx, wz, 14, 2, s + 3);
            // The floor lies between 10 and 65 and the roof starts between 62 and 105. Where they
            // overlap the column is solid.
            int f = 38 + int((fl - 0.5f) * 56);
            int top = 62 + int(ce * 44);
            if (pillar > 0.76f) f = top;  // netherrack pillars joining floor and roof
            floorH[lx][lz] = f;
            ceilH[lx][lz] = std::min(top, 104);
            size_t b = size_t(idx(lx, 0, lz));
            for (int y = 0; y < 128; ++y) {
                uint8_t id;
                if (y == 0 || y == 127)
                    id = BEDROCK;
                else if ((y <= 4 || y >= 123) && hash3(wx, y, wz, s + 5) % 3 == 0)
                    id = BEDROCK;
                else if (y <= f || y >= ceilH[lx][lz])
                    id = NETHERRACK;
                else
                    id = y <= 31 ? LAVA : AIR;
                c.blocks[b + size_t(y)] = id;
            }
            // Soul sand and gravel patches on the floor above the lava sea.
            float patch = fbm(wx, wz, 12, 2, s + 7);
            if (f > 31 && f < 120 && patch > 0.66f) {
                for (int y = std::max(1, f - 2); y <= f; ++y) c.blocks[b + size_t(y)] = SOULSAND;
            } else if (f > 31 && f < 120 && patch < 0.3f) {
                c.blocks[b + size_t(f)] = GRAVEL;
            } else if (f > 31 && f < 120 && unit(hash2(wx, wz, s + 9)) < 0.012f &&
                       c.blocks[b + size_t(f + 1)] == AIR) {
                // Fire is set only where the block above the floor is open, which rules out
                // pillars.
                c.blocks[b + size_t(f + 1)] = FIRE;
            }
        }
    // Wide tunnels through floor and roof.
    CaveParams p{0x4E7Au, 30, 40, 60, 2.5f, 2.5f, 31, 5, 118, false};
    replayWorms(
        cx, cz, s, p,
        [&](float x, float y, float z, float rad) {
            sphere(x, y, z, rad, p.carveMin, p.carveMax, [&](int lx, int yy, int lz) {
                uint8_t& b = c.blocks[size_t(idx(lx, yy, lz))];
                // Leaves bedrock, lava and fire as they are. Below level 32 a tunnel fills with
                // lava and so joins the lava sea.
                if (b == NETHERRACK || b == SOULSAND || b == GRAVEL) b = yy <= p.lavaBelow ? LAVA : AIR;
            });
        },
        nullptr);
    // Glowstone clusters hanging from the roof.
    Rng r(hash2(cx, cz, s + 11));
    int clusters = 1 + r.range(3);
    for (int n = 0; n < clusters; ++n) {
        int x = 2 + r.range(12), z = 2 + r.range(12);
        int y = ceilH[x][z] - 1;
        // Skips places where the gap is too low or the roof comes close to the lava sea.
        if (y <= floorH[x][z] + 2 || y <= 32) continue;
        for (int k = 0; k < 24; ++k) {
            if (y > 1 && y < 127 && c.get(x, y, z) == AIR) c.set(x, y, z, GLOWSTONE);
            // The walk is held at the chunk's edge, while y falls by 0 or 1 per step, so 24 steps
            // hang down about 12 levels on average.
            x = std::max(0, std::min(15, x + r.range(3) - 1));
            z = std::max(0, std::min(15, z + r.range(3) - 1));
            y -= r.range(2);
        }
    }
    computeLight(c);
}

// --------------------------------------------------------------------- end

void generateEnd(const Options& o, int cx, int cz, wb::Chunk& c) {
    uint32_t s = o.seed ^ 0x5EED0002u;
    // o.size is the size of this dimension here, not of the overworld. The island takes 35 percent
    // of the width as its radius, 44.8 blocks for 8 chunks, and stops growing at 120.
    float radius = std::min(o.size * 16 * 0.35f, 120.0f);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int wx = cx * 16 + lx, wz = cz * 16 + lz;
            float d = std::sqrt(float(wx) * wx + float(wz) * wz) /
                      (radius * (0.85f + 0.3f * fbm(wx, wz, 20, 2, s + 1)));
            // A top of -1 makes the fill loop below empty, which leaves the column as void.
            int top = -1, bottom = 0;
            if (d < 1) {
                top = 60 + int(fbm(wx, wz, 16, 2, s + 2) * 6 - d * 5);
                // The underside is deepest in the middle, up to about 34 levels, and tapers to two
                // blocks at the rim.
                bottom =
                    top - int((1 - d) * 34 * (0.6f + 0.4f * valueNoise(wx / 5.0f, wz / 5.0f, s + 3))) - 1;
            } else {
                float n = fbm(wx, wz, 28, 3, s + 4);
                if (n > 0.66f) {
                    top = 50 + int(fbm(wx, wz, 60, 2, s + 5) * 20);
                    // Outer islands thicken with the noise: n = 0.70 gives an int(3.6) = 3 level
                    // difference, so four blocks.
                    bottom = top - int((n - 0.66f) * 90);
                }
            }
            size_t b = size_t(idx(lx, 0, lz));
            for (int y = std::max(1, bottom); y <= top && y < 128; ++y) c.blocks[b + size_t(y)] = ENDSTONE;
        }
    // Obsidian pillars with a fire on top on the main island.
    Rng r(hash2(cx, cz, s + 7));
    if (r.range(5) == 0) {
        int x = 3 + r.range(10), z = 3 + r.range(10);
        // Scans down from the top for the surface; in a void column it ends at 0, which the test
        // below rejects.
        int ground = 127;
        while (ground > 0 && c.get(x, ground, z) == AIR) --ground;
        if (ground > 40) {
            int tall = 18 + r.range(22);
            for (int dx = -1; dx <= 1; ++dx)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int y = ground; y <= std::min(125, ground + tall); ++y)
                        c.set(x + dx, y, z + dz, OBSIDIAN);
            // The limit of 125 leaves room for the bedrock at 126 and the fire at 127.
            int y = std::min(125, ground + tall);
            c.set(x, y + 1, z, BEDROCK);
            if (y + 2 < 128) c.set(x, y + 2, z, FIRE);
        }
    }
    computeLight(c);
}

// ---------------------------------------------------------------- preview

// Top-down colour preview, one pixel per column, shaded by height.
struct Preview {
    int size = 0;  // pixels per side
    std::vector<uint8_t> rgb;
};

// data matters only for leaves and wool. Ids without a case, such as ores, come out as plain grey.
void previewColor(uint8_t id, uint8_t data, uint8_t out[3]) {
    uint8_t r = 255, g = 0, b = 255;
    switch (id) {
        case STONE:
        case COBBLE:
        case GRAVEL:
            r = 128;
            g = 128;
            b = 128;
            break;
        case GRASS:
            r = 102;
            g = 142;
            b = 62;
            break;
        case TALLGRASS:
            r = 110;
            g = 166;
            b = 68;
            break;
        case DIRT:
            r = 134;
            g = 96;
            b = 67;
            break;
        case PLANKS:
            r = 157;
            g = 128;
            b = 79;
            break;
        case WATER:
            r = 38;
            g = 92;
            b = 225;
            break;
        case LAVA:
        case FIRE:
            r = 255;
            g = 90;
            b = 0;
            break;
        case SAND:
            r = 220;
            g = 212;
            b = 160;
            break;
        case CLAY:
            r = 160;
            g = 166;
            b = 180;
            break;
        case LOG:
            r = 102;
            g = 81;
            b = 51;
            break;
        case LEAVES:
            r = data == 1 ? 44 : data == 2 ? 85 : 54;
            g = data == 1 ? 84 : data == 2 ? 124 : 135;
            b = data == 1 ? 44 : data == 2 ? 60 : 40;
            break;
        case GLASS:
            r = 200;
            g = 220;
            b = 255;
            break;
        case WOOL:
            // 14 and 11 are the two roof colours of the houses; the other colours of the towers
            // are all drawn in the same light grey.
            r = data == 14 ? 173 : data == 11 ? 40 : 222;
            g = data == 14 ? 44 : data == 11 ? 60 : 222;
            b = data == 14 ? 40 : data == 11 ? 160 : 222;
            break;
        case DANDELION:
            r = 255;
            g = 255;
            b = 0;
            break;
        case ROSE:
            r = 255;
            g = 0;
            b = 0;
            break;
        case BRICK:
            r = 170;
            g = 86;
            b = 62;
            break;
        case TORCH:
        case GLOWSTONE:
            r = 245;
            g = 220;
            b = 50;
            break;
        case SNOW:
            r = 245;
            g = 246;
            b = 245;
            break;
        case REEDS:
            r = 148;
            g = 192;
            b = 101;
            break;
        case FENCE:
            r = 120;
            g = 90;
            b = 50;
            break;
        case NETHERRACK:
            r = 110;
            g = 53;
            b = 51;
            break;
        case SOULSAND:
            r = 84;
            g = 64;
            b = 51;
            break;
        case ENDSTONE:
            r = 221;
            g = 223;
            b = 165;
            break;
        case OBSIDIAN:
            r = 20;
            g = 18;
            b = 29;
            break;
        case BEDROCK:
            r = 84;
            g = 84;
            b = 84;
            break;
        default:
            r = 150;
            g = 150;
            b = 150;
            break;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// x0 is the first chunk on both axes, as the area is square and centred. Each chunk writes only
// its own 16 x 16 pixels, so worker threads can call this at the same time without a lock. Pixels
// of absent chunks stay black.
void previewChunk(Preview& p, int x0, int cx, int cz, const wb::Chunk& c) {
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            int y = 127;
            while (y > 0 && c.get(lx, y, lz) == AIR) --y;
            int i = y + 128 * lz + 2048 * lx;
            // Data values are packed two to a byte like the light: even y in the low half, odd y
            // in the high half.
            uint8_t data = uint8_t((c.data[size_t(i / 2)] >> ((i & 1) * 4)) & 15);
            uint8_t col[3];
            previewColor(c.get(lx, y, lz), data, col);
            // Brightness is 0.86 at sea level 62 and 1 at level 90. Higher ground goes beyond 1,
            // hence the cap at 255 below.
            float shade = 0.55f + 0.45f * (y / 90.0f);
            int px = (cx - x0) * 16 + lx, pz = (cz - x0) * 16 + lz;
            uint8_t* o = &p.rgb[(size_t(pz) * size_t(p.size) + size_t(px)) * 3];
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::min(255.0f, col[k] * shade));
        }
}

void putBE(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
// Appends one PNG chunk. The length counts the data alone, while the checksum covers the four type
// letters and the data.
void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBE(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBE(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

bool writePreview(const Preview& p, const std::string& path) {
    std::vector<uint8_t> rows;
    for (int y = 0; y < p.size; ++y) {
        // Every PNG row starts with a filter byte; 0 means the pixels are stored unfiltered.
        rows.push_back(0);
        rows.insert(rows.end(), p.rgb.begin() + long(size_t(y) * size_t(p.size) * 3),
                    p.rgb.begin() + long(size_t(y + 1) * size_t(p.size) * 3));
    }
    // compress2 needs the worst-case size up front and then sets zlen to the size used, to which
    // the buffer is cut.
    uLongf zlen = compressBound(uLong(rows.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, rows.data(), uLong(rows.size()), 6) != Z_OK) return false;
    z.resize(zlen);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    putBE(ihdr, uint32_t(p.size));
    putBE(ihdr, uint32_t(p.size));
    // Eight bits per sample, colour type 2 for RGB, then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", z);
    pngChunk(png, "IEND", {});
    return wb::writeFile(path, png);
}

// ---------------------------------------------------------------- writing

int floorDiv32(int v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Runs fn(0) to fn(n - 1) on several threads, in no fixed order, and returns once all are done. fn
// has to keep its writes apart or atomic, and must not throw, as that would end the program.
void parallelFor(int n, const std::function<void(int)>& fn) {
    // hardware_concurrency may return 0 when it can't tell, so at least one thread is used.
    unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 64u));
    if (n < int(threads)) threads = unsigned(std::max(1, n));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // Threads take the next free index instead of a fixed share, so slow chunks don't hold
            // up the rest.
            for (int i; (i = next.fetch_add(1)) < n;) fn(i);
        });
    // The join has to come before returning because the threads refer to next, fn and n on this
    // stack frame.
    for (auto& th : pool) th.join();
}

using GenFn = void (*)(const Options&, int, int, wb::Chunk&);

// The chunk's document in the layout of o.
std::vector<uint8_t> chunkDocument(const Options& o, const wb::Chunk& c, ModernDimension dimension) {
    switch (o.layout) {
        case Options::Layout::kAnvil: return wb::anvilNbt(wb::toAnvil(c));
        case Options::Layout::kModern: return wb::paletteNbt(toModern(c, dimension));
        // Serves the region layout; the one-file-per-chunk layout is handled by writeDimension
        // itself and doesn't come through here.
        default: return wb::chunkNbt(c);
    }
}

// Writes one dimension below dir; returns the number of chunks written.
int writeDimension(const Options& o, const wb::World& world, GenFn gen, ModernDimension dimension,
                   Preview* preview) {
    const int n = o.size;
    // Integer division puts the extra chunk of an even size on the negative side: 5 chunks run
    // from -2 to 2, 4 from -2 to 1.
    const int x0 = -n / 2, z0 = -n / 2;  // first chunk of the area
    std::atomic<int> written{0};
    if (o.layout == Options::Layout::kChunks) {
        parallelFor(n * n, [&](int i) {
            int cx = x0 + i % n, cz = z0 + i / n;
            if (!chunkPresent(o, cx, cz)) return;
            ++written;
            wb::Chunk c(cx, cz);
            gen(o, cx, cz, c);
            if (preview) previewChunk(*preview, x0, cx, cz, c);
            wb::writeFile(world.chunkFilePath(cx, cz), wb::gzipBytes(wb::chunkNbt(c)));
        });
        return written;
    }
    const bool anvil = o.layout == Options::Layout::kAnvil || o.layout == Options::Layout::kModern;
    // Floor division is needed for negative chunks. With 32 chunks from -16 to 15 the regions are
    // -1 and 0, so a world of one region's size touches four files.
    int rx0 = floorDiv32(x0), rx1 = floorDiv32(x0 + n - 1);
    int rz0 = floorDiv32(z0), rz1 = floorDiv32(z0 + n - 1);
    for (int rx = rx0; rx <= rx1; ++rx)
        for (int rz = rz0; rz <= rz1; ++rz) {
            // The part of this region that lies inside the area, with the upper ends exclusive.
            int ax = std::max(x0, rx * 32), bx = std::min(x0 + n, rx * 32 + 32);
            int az = std::max(z0, rz * 32), bz = std::min(z0 + n, rz * 32 + 32);
            int w = bx - ax, h = bz - az;
            // One slot per chunk, and each task fills only its own, so no lock is needed. Only one
            // region's records are in memory at a time.
            std::vector<std::pair<int, std::vector<uint8_t>>> records(size_t(w * h));
            parallelFor(w * h, [&](int i) {
                int cx = ax + i % w, cz = az + i / w;
                // Marks the slot as absent until the chunk is made; these are removed before the
                // file is put together.
                records[size_t(i)].first = -1;
                if (!chunkPresent(o, cx, cz)) return;
                ++written;
                wb::Chunk c(cx, cz);
                gen(o, cx, cz, c);
                if (preview) previewChunk(*preview, x0, cx, cz, c);
                // Place in the region, 0 to 1023 with x running fastest. Chunk (-3, 2) in region
                // (-1, 0) has 29 + 32 * 2 = 93.
                int entry = (cx - rx * 32) + 32 * (cz - rz * 32);
                records[size_t(i)] = {entry,
                                      wb::regionRecord(wb::zlibBytes(chunkDocument(o, c, dimension)), 2)};
            });
            records.erase(
                std::remove_if(records.begin(), records.end(), [](const auto& r) { return r.first < 0; }),
                records.end());
            // A region that lies wholly in a gap gets no file.
            if (records.empty()) continue;
            std::sort(records.begin(), records.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            wb::writeFile(anvil ? world.anvilRegionPath(rx, rz) : world.regionPath(rx, rz),
                          wb::regionBytes(records));
        }
    return written;
}

bool dirHasEntries(const std::string& path) {
    DIR* d = opendir(path.c_str());
    // A directory that can't be opened counts as empty, which lets main accept an output path that
    // doesn't exist yet.
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) any = true;
    closedir(d);
    return any;
}

int usage() {
    std::printf(
        "Usage: genworld OUTDIR SIZE_CHUNKS [--layout region|chunks|anvil|modern] [--seed N] [--nether]\n"
        "                [--end] [--dim-size N] [--island] [--gaps] [--preview FILE.png]\n"
        "  Writes a SIZE_CHUNKS x SIZE_CHUNKS chunk world centred on chunk (0, 0) into the\n"
        "  new or empty directory OUTDIR. --nether adds DIM-1, --end adds DIM1 (both\n"
        "  SIZE_CHUNKS or --dim-size N chunks wide), --island shapes the land as an island\n"
        "  with a lake, --gaps leaves out about half of the chunks in patches tens of chunks\n"
        "  wide, --preview writes a top-down picture of the overworld. --layout anvil\n"
        "  writes the same world in the Anvil region files (.mca) of Minecraft 1.2 to 1.12,\n"
        "  --layout modern in the block-state chunks of 1.18 (deepslate below level 0).\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that lacks its value fails this test and ends up in the branch for unknown
        // options, which prints the usage.
        if (a == "--layout" && i + 1 < argc) {
            std::string v = argv[++i];
            if (v == "region")
                o.layout = Options::Layout::kRegion;
            else if (v == "chunks")
                o.layout = Options::Layout::kChunks;
            else if (v == "anvil")
                o.layout = Options::Layout::kAnvil;
            else if (v == "modern")
                o.layout = Options::Layout::kModern;
            else
                return usage();
        } else if (a == "--seed" && i + 1 < argc) {
            o.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--dim-size" && i + 1 < argc) {
            o.dimSize = std::atoi(argv[++i]);
            if (o.dimSize < 1 || o.dimSize > 7000) return usage();
        } else if (a == "--preview" && i + 1 < argc) {
            o.preview = argv[++i];
        } else if (a == "--nether") {
            o.nether = true;
        } else if (a == "--end") {
            o.end = true;
        } else if (a == "--island") {
            o.island = true;
        } else if (a == "--gaps") {
            o.gaps = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) return usage();
    o.outDir = pos[0];
    char* endp = nullptr;
    long size = std::strtol(pos[1].c_str(), &endp, 10);
    // A character left after the number, as in 12x, is refused; an empty argument reads as 0 and
    // fails the lower limit.
    if (*endp || size < 1 || size > 7000) {
        std::printf("SIZE_CHUNKS must be a number from 1 to 7000\n");
        return 1;
    }
    o.size = int(size);
    // Checked before anything is written, so the new world isn't mixed with files already there.
    if (dirHasEntries(o.outDir)) {
        std::printf("%s exists and is not empty\n", o.outDir.c_str());
        return 1;
    }

    auto t0 = std::chrono::steady_clock::now();
    wb::World world(o.outDir);
    Preview preview;
    if (!o.preview.empty()) {
        preview.size = o.size * 16;
        // The product is formed in size_t because 7000 chunks make 112000 pixels per side, whose
        // square doesn't fit an int.
        preview.rgb.assign(size_t(preview.size) * size_t(preview.size) * 3, 0);
    }
    // A null sub stands for the overworld, which is written to the world directory itself and is
    // the only dimension drawn in the preview.
    struct Dim {
        bool on;
        const char* sub;
        GenFn gen;
        ModernDimension dimension;
    } dims[] = {{true, nullptr, generateOverworld, ModernDimension::kOverworld},
                {o.nether, "DIM-1", generateNether, ModernDimension::kNether},
                {o.end, "DIM1", generateEnd, ModernDimension::kEnd}};
    // Indexed by the Layout value, so both lists have to keep the same order.
    const char* const layoutNames[] = {"region", "chunk-file", "anvil", "modern"};
    for (const Dim& d : dims) {
        if (!d.on) continue;
        auto t = std::chrono::steady_clock::now();
        wb::World target = d.sub ? world.subworld(d.sub) : world;
        // A copy, so that the size set for one dimension doesn't carry over to the next.
        Options od = o;
        if (d.sub && o.dimSize) od.size = o.dimSize;
        int count =
            writeDimension(od, target, d.gen, d.dimension, d.sub || o.preview.empty() ? nullptr : &preview);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        std::printf("%s: %d chunks (%s layout) in %.2f s\n", d.sub ? d.sub : "overworld", count,
                    layoutNames[int(o.layout)], secs);
    }
    // The world is already complete here; a failed preview changes only the exit status.
    if (!o.preview.empty() && !writePreview(preview, o.preview)) {
        std::printf("Cannot write %s\n", o.preview.c_str());
        return 1;
    }
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("World written to %s in %.2f s\n", o.outDir.c_str(), total);
    return 0;
}
