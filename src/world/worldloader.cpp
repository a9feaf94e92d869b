// Terrain buffers and chunk decoding, world scanning, the region file
// reader, area loading, the biome map and the whole-world crop.
#include "world/worldloader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "world/filesystem.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "world/terrain.h"
#include "base/helper.h"
#include "world/nbt.h"

namespace {

// Files found by the last scan: chunk files, or region files (x, z: first chunk).
std::vector<WorldFile*> chunks;
// Chunks that the region headers of the last region scan list as present.
std::vector<ChunkPos*> points;

// Bytes allocated for g_Light by the last allocateTerrain.
uint64_t lightsize = 0;

constexpr int kChunkBlocks = 32768;   // 16 x 128 x 16 block ids
constexpr int kChunkNibbles = 16384;  // the same count of 4-bit values
constexpr int kLevels = 128;          // levels of a chunk column
constexpr int kScanLow = -3999, kScanHigh = 3999;

constexpr size_t kRegionHeader = 4096;        // 1024 location entries
constexpr size_t kRegionInput = 102400;       // largest compressed chunk accepted
constexpr size_t kRegionOutput = 1024000;     // largest decompressed chunk accepted

constexpr int kBiomeSide = 512;  // biome cache: one value per column of a region
constexpr size_t kBiomeValues = size_t(kBiomeSide) * kBiomeSide;

// Block ids after applying the chunk's data value: rewrite[id][data]. Only
// the five ids changed here depend on the data value (copyGroups below
// looks for exactly these, and for them only among ids 17 to 44).
struct RewriteTable {
    uint8_t id[256][16];
    RewriteTable() {
        for (int b = 0; b < 256; ++b)
            for (int d = 0; d < 16; ++d) id[b][d] = static_cast<uint8_t>(b);
        for (int d = 1; d < 16; ++d) {
            id[35][d] = static_cast<uint8_t>(239 + d);  // wool colours
            id[17][d] = static_cast<uint8_t>(237 + d);  // log kinds
            id[44][d] = static_cast<uint8_t>(232 + d);  // half-step kinds
        }
        static const uint8_t leaves[4] = {18, 231, 232, 231};
        for (int d = 0; d < 16; ++d) id[18][d] = leaves[d % 4];
        id[43][1] = 24;  // double steps look like the block they are made of
        id[43][2] = 5;
        id[43][3] = 4;
    }
};
const RewriteTable kRewrite;

#if defined(__SSE2__)
// The SSE2 part of copyColumn: whole groups of 16 levels, 64 at a time where
// it can; returns how many levels it copied. Every id the rewrite table
// changes lies in 17 .. 44, and most groups of a column (air, stone, dirt,
// water) have no id in that range, so that range is tested first and the
// five ids themselves only in groups that pass it. The terrain is far
// larger than the caches and read again only later, so with Stream set
// (aligned columns) it is written with streaming stores, which do not read
// the lines they fill.
template <bool Stream>
inline size_t copyGroups(uint8_t* dst, const uint8_t* ids, const uint8_t* data, uint32_t y0, uint32_t n) {
    const __m128i low = _mm_set1_epi8(17), high = _mm_set1_epi8(44);
    const auto candidates = [&](__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, low), high), v); };
    // The 16 ids at level offset at, with the five ids rewritten.
    const auto rewrite = [&](size_t at, __m128i v) {
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(35)), _mm_cmpeq_epi8(v, _mm_set1_epi8(17))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(18)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(44)), _mm_cmpeq_epi8(v, _mm_set1_epi8(43)))));
        unsigned m = unsigned(_mm_movemask_epi8(hit));
        if (m == 0) return v;
        alignas(16) uint8_t rewritten[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(rewritten), v);
        for (; m != 0; m &= m - 1) {
            const size_t k = size_t(__builtin_ctz(m));
            const uint32_t y = y0 + uint32_t(at + k);
            rewritten[k] = kRewrite.id[ids[at + k]][(data[y / 2] >> (4 * (y & 1))) & 0x0F];
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(rewritten));
    };
    const auto store = [&](size_t at, __m128i v) {
        if (Stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + at), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), v);
    };
    const auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + at)); };
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m128i v0 = load(i), v1 = load(i + 16), v2 = load(i + 32), v3 = load(i + 48);
        const __m128i any = _mm_or_si128(_mm_or_si128(candidates(v0), candidates(v1)),
                                         _mm_or_si128(candidates(v2), candidates(v3)));
        if (_mm_movemask_epi8(any) != 0) {
            v0 = rewrite(i, v0);
            v1 = rewrite(i + 16, v1);
            v2 = rewrite(i + 32, v2);
            v3 = rewrite(i + 48, v3);
        }
        store(i, v0);
        store(i + 16, v1);
        store(i + 32, v2);
        store(i + 48, v3);
    }
    for (; i + 16 <= n; i += 16) {
        __m128i v = load(i);
        if (_mm_movemask_epi8(candidates(v)) != 0) v = rewrite(i, v);
        store(i, v);
    }
    return i;
}
#endif

// Copies n levels of a chunk column (ids, the first of them level y0) into
// the buffer, rewriting the ids whose look depends on their data value (the
// five ids the rewrite table changes).
inline void copyColumn(uint8_t* dst, const uint8_t* ids, const uint8_t* data, uint32_t y0, uint32_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0)
        i = copyGroups<true>(dst, ids, data, y0, n);
    else
        i = copyGroups<false>(dst, ids, data, y0, n);
#endif
    for (; i < n; ++i) {
        const uint32_t y = y0 + uint32_t(i);
        dst[i] = kRewrite.id[ids[i]][(data[y / 2] >> (4 * (y & 1))) & 0x0F];
    }
}

// Spreads the 64 bytes of one chunk column's 4-bit values to one byte per
// level: the low half of byte k is level 2k, the high half level 2k + 1.
inline void unpackNibbles(const uint8_t* packed, uint8_t* out) {
    for (int k = 0; k < kLevels / 2; ++k) {
        out[2 * k] = static_cast<uint8_t>(packed[k] & 0x0F);
        out[2 * k + 1] = static_cast<uint8_t>(packed[k] >> 4);
    }
}

// Area extent in blocks along world X and Z (the buffer axes are exchanged
// for East and West).
inline void areaExtent(int64_t& extX, int64_t& extZ) {
    if (g_Settings.orientation == East || g_Settings.orientation == West) {
        extX = g_Pass.mapsizeZ;
        extZ = g_Pass.mapsizeX;
    } else {
        extX = g_Pass.mapsizeX;
        extZ = g_Pass.mapsizeZ;
    }
}

// Buffer column of the area column (x, z), or -1 when it lies outside the buffers.
inline int64_t columnIndex(int64_t x, int64_t z) {
    const int64_t mx = g_Pass.mapsizeX, mz = g_Pass.mapsizeZ;
    int64_t bx, bz;
    switch (g_Settings.orientation) {
        case East: bx = z; bz = mz - 1 - x; break;
        case South: bx = mx - 1 - x; bz = mz - 1 - z; break;
        case West: bx = mx - 1 - z; bz = x; break;
        default: bx = x; bz = z; break;
    }
    if (bx < 0 || bz < 0 || bx >= mx || bz >= mz) return -1;
    return bx * mz + bz;
}

inline bool inArea(int64_t cx, int64_t cz) {
    return cx >= g_Pass.fromChunkX && cx < g_Pass.toChunkX && cz >= g_Pass.fromChunkZ && cz < g_Pass.toChunkZ;
}

// floor(v / 32) for negative values too.
inline int64_t regionOf(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Opens a regular file for binary reading; anything else (missing, a
// directory, a device) counts as a file that cannot be opened.
FILE* openRegularFile(const char* path) {
    if (path == nullptr || !fileExists(path)) return nullptr;
    return fopen(path, "rb");
}

void releaseChunkList() {
    for (WorldFile* f : chunks) {
        free(f->path);
        delete f;
    }
    chunks.clear();
}

void releasePoints() {
    for (ChunkPos* p : points) delete p;
    points.clear();
}

void addWorldFile(int32_t x, int32_t z, const std::string& path) {
    WorldFile* f = new WorldFile;
    f->x = x;
    f->z = z;
    f->path = strdup(path.c_str());
    chunks.push_back(f);
}

void startBounds() {
    g_Pass.fromChunkX = g_Pass.fromChunkZ = 10000000;
    g_Pass.toChunkX = g_Pass.toChunkZ = -10000000;
}

void widenBounds(int32_t x, int32_t z) {
    g_Pass.fromChunkX = std::min(g_Pass.fromChunkX, x);
    g_Pass.fromChunkZ = std::min(g_Pass.fromChunkZ, z);
    g_Pass.toChunkX = std::max(g_Pass.toChunkX, x);
    g_Pass.toChunkZ = std::max(g_Pass.toChunkZ, z);
}

void finishBounds() {
    ++g_Pass.toChunkX;
    ++g_Pass.toChunkZ;
    printf("Min: (%d|%d) Max: (%d|%d)\n", g_Pass.fromChunkX, g_Pass.fromChunkZ, g_Pass.toChunkX, g_Pass.toChunkZ);
}

// Calls fn for every entry of the directory at path; false when it cannot be listed.
template <class F>
bool listDirectory(const std::string& path, F&& fn) {
    std::vector<char> p(path.begin(), path.end());
    p.push_back('\0');
    myFile entry;
    DIR* dir = Dir::open(p.data(), entry);
    if (dir == nullptr) return false;
    do {
        fn(entry);
    } while (Dir::next(dir, p.data(), entry));
    Dir::close(dir);
    return true;
}

// Decimal number with an optional sign, stopping at the first non-digit;
// saturates far outside the range any region name can use.
int64_t readDecimal(const char* s) {
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v < (int64_t(1) << 40)) v = v * 10 + (*s - '0');
    }
    return negative ? -v : v;
}

inline int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// ---------------------------------------------------------------------------
// Terrain buffers

// Sets n bytes to value, in pieces spread over the workers (the first touch
// of freshly allocated memory is most of the cost of filling it).
void fillInParallel(void* buffer, uint8_t value, uint64_t n) {
    constexpr uint64_t kPiece = uint64_t(4) << 20;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    parallelFor(size_t((n + kPiece - 1) / kPiece), [&](size_t i) {
        const uint64_t start = uint64_t(i) * kPiece;
        memset(p + start, value, size_t(std::min(kPiece, n - start)));
    });
}

}  // namespace

void releaseTerrain() {
    free(g_Terrain);
    free(g_Light);
    free(g_HeightMap);
    g_Terrain = nullptr;
    g_Light = nullptr;
    g_HeightMap = nullptr;
}

namespace {

// n zeroed bytes, in large pages (the columns are read with long strides
// later). A large buffer is a fresh mapping from the system, zero already,
// so nothing is written here: its pages are first touched when the chunks
// are copied in, and those of missing chunks never.
void* zeroedBuffer(uint64_t n) {
    void* p = calloc(n > 0 ? size_t(n) : 1, 1);
    if (p == nullptr) throw std::bad_alloc();
    adviseLargePages(p, size_t(n));
    return p;
}

void allocateTerrain() {
    releaseTerrain();

    const uint64_t columns = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    g_HeightMap = static_cast<uint16_t*>(zeroedBuffer(columns * sizeof(uint16_t)));

    const uint64_t terrainSize = columns * g_Pass.levels;
    printf("Terrain takes up %.2fMiB", double(terrainSize) / 1048576.0);
    g_Terrain = static_cast<uint8_t*>(zeroedBuffer(terrainSize));

    if (g_Settings.nightmode || g_Settings.underground || g_Settings.blendUnderground || g_Settings.skylight) {
        lightsize = columns * ((uint64_t(g_Pass.levels) + 1 + (g_Pass.minLevel % 2)) / 2);
        printf(", lightmap %.2fMiB", double(lightsize) / 1048576.0);
        g_Light = static_cast<uint8_t*>(zeroedBuffer(lightsize));
        const uint8_t initial = g_Settings.nightmode ? 0x11 : (g_Settings.underground ? 0x00 : 0xFF);
        if (initial != 0) fillInParallel(g_Light, initial, lightsize);
    } else {
        lightsize = 0;
    }
    printf("\n");
}

// ---------------------------------------------------------------------------
// Chunk decoding

struct ChunkArrays {
    int32_t x, z;
    const uint8_t* blocks;      // 32768 ids, index y + 128 * lz + 2048 * lx
    const uint8_t* data;        // 16384 bytes of 4-bit data values
    const uint8_t* blockLight;  // null unless night or sky light shading
    const uint8_t* skyLight;    // null unless sky light shading
};

// Nether maps: clears the ceiling of one chunk column.
void removeCeiling(uint8_t* column) {
    int r = 0;
    int y3 = -1;
    for (int y = kLevels - 1; y >= 0; --y) {
        const uint8_t id = column[y];
        if (id != 0 && id != 10 && id != 11) {
            r = 3;
        } else if (r > 0 && --r == 0) {
            y3 = y;
            break;
        }
    }
    if (y3 >= 57)
        memset(column + y3 + 1, 0, size_t(kLevels - 1 - y3));
    else
        memset(column + 83, 0, kLevels - 83);
}

// Cave mode: a torch at level y of area column (X, Z) lights the columns
// around it, but only those at least one chunk inside the area; of those,
// only the ones with xMin <= x <= xMax are done here.
void markTorch(int64_t X, int64_t Z, int y, int64_t xMin, int64_t xMax) {
    int64_t extX, extZ;
    areaExtent(extX, extZ);
    const int64_t x0 = std::max<int64_t>({X - 18, 16, xMin}), x1 = std::min<int64_t>({X + 17, extX - 17, xMax});
    const int64_t z0 = std::max<int64_t>(Z - 18, 16), z1 = std::min<int64_t>(Z + 17, extZ - 17);
    if (x0 > x1 || z0 > z1) return;
    const uint64_t stride = (uint64_t(g_Pass.levels) + 1) / 2;
    // The bytes of a column that hold the lit levels.
    uint64_t bytes[9];
    int count = 0;
    for (int k = 0; k < 9; ++k) {
        const int64_t oo = int64_t(y) - 9 + 2 * k - int64_t(g_Pass.minLevel);
        if (oo < 0) continue;
        if (oo >= int64_t(g_Pass.levels)) break;
        bytes[count++] = uint64_t(oo) / 2;
    }
    if (count == 0) return;
    for (int64_t x = x0; x <= x1; ++x) {
        for (int64_t z = z0; z <= z1; ++z) {
            const int64_t col = columnIndex(x, z);
            if (col < 0) continue;
            for (int k = 0; k < count; ++k) {
                const uint64_t idx = uint64_t(col) * stride + bytes[k];
                if (idx < lightsize) g_Light[idx] = 0xFF;
            }
        }
    }
}

// A torch met while loading in cave mode.
struct Torch {
    int64_t x, z;  // area column
    int y;         // world level
};

// Lights the torches met while loading, in bands of area columns side by
// side (each byte is only ever set to 0xFF, so the order does not matter).
void lightTorches(const std::vector<Torch>& torches) {
    if (torches.empty() || g_Light == nullptr) return;
    int64_t extX, extZ;
    areaExtent(extX, extZ);
    constexpr int64_t kBand = 64;  // area columns along X per task
    const size_t bands = size_t((extX + kBand - 1) / kBand);
    // The torches whose light reaches each band.
    std::vector<std::vector<const Torch*>> reach(bands);
    for (const Torch& t : torches) {
        const int64_t from = std::max<int64_t>(0, t.x - 18) / kBand;
        const int64_t to = std::min<int64_t>(extX - 1, t.x + 17) / kBand;
        for (int64_t b = from; b <= to && b < int64_t(bands); ++b) reach[size_t(b)].push_back(&t);
    }
    parallelFor(bands, [&](size_t b) {
        const int64_t xMin = int64_t(b) * kBand, xMax = xMin + kBand - 1;
        for (const Torch* t : reach[b]) markTorch(t->x, t->z, t->y, xMin, xMax);
    });
}

// What one decode task hands back. Tasks run on worker threads; the thread
// that runs the load prints their messages, counts their chunks and collects
// their torches in load order, so the output is that of a load one chunk
// after the other.
struct LoadOutput {
    std::string log;             // the task's messages, each with its line end
    std::vector<Torch> torches;  // cave mode: torches met while copying
    int loaded = 0;              // chunks copied into the buffers
    bool placed = false;         // the chunk's position was read: x, z
    int32_t x = 0, z = 0;
};

// Appends one formatted message to a task's log.
void say(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(std::string& log, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof(small)) {
        log.append(small, size_t(n));
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    log.append(big.data(), size_t(n));
}

// Which decode last copied each chunk of the area, by its place in load
// order (0: none yet). Two sources can carry the same chunk (the .mcr and
// .data file of one region, a chunk stored with another chunk's position);
// a one-by-one load leaves the one decoded last, so a decode copies its
// chunk only when it comes later in load order than the one already there.
std::vector<uint64_t> chunkOwner;
int64_t ownerFromX = 0, ownerFromZ = 0, ownerSpanZ = 0;
constexpr size_t kOwnerLocks = 64;
std::mutex ownerLocks[kOwnerLocks];

void resetOwners() {
    const int64_t dx = std::max<int64_t>(0, int64_t(g_Pass.toChunkX) - g_Pass.fromChunkX);
    const int64_t dz = std::max<int64_t>(0, int64_t(g_Pass.toChunkZ) - g_Pass.fromChunkZ);
    ownerFromX = g_Pass.fromChunkX;
    ownerFromZ = g_Pass.fromChunkZ;
    ownerSpanZ = dz;
    chunkOwner.assign(size_t(dx * dz), 0);
}

void releaseOwners() { std::vector<uint64_t>().swap(chunkOwner); }

// Copies one validated chunk into the terrain buffers: column by column,
// each column of g_Terrain (and of g_Light) written as one run. key is the
// decode's place in load order.
void copyChunk(const ChunkArrays& c, uint64_t key, LoadOutput& out) {
    const bool torches = g_Light != nullptr && g_Settings.underground;
    const size_t slot = size_t((int64_t(c.x) - ownerFromX) * ownerSpanZ + (int64_t(c.z) - ownerFromZ));
    std::unique_lock<std::mutex> lock(ownerLocks[slot % kOwnerLocks]);
    const bool write = slot < chunkOwner.size() && key > chunkOwner[slot];
    if (write) {
        chunkOwner[slot] = key;
    } else {
        // A later chunk is already in place; the torches of this one still
        // light the caves, as they do when it is decoded first.
        lock.unlock();
        if (!torches) return;
    }

    // Marker colour per chunk column, -1 for none; a later marker wins.
    int markerColor[16][16];
    bool anyMarker = false;
    for (auto& row : markerColor)
        for (int& v : row) v = -1;
    for (const Marker& m : g_Settings.markers) {
        if (m.chunkX != c.x || m.chunkZ != c.z) continue;
        if (m.offsetX < 0 || m.offsetX > 15 || m.offsetZ < 0 || m.offsetZ > 15) continue;
        markerColor[m.offsetX][m.offsetZ] = m.color;
        anyMarker = true;
    }

    const bool nether = g_Settings.hell || g_Settings.serverHell;
    const uint32_t minY = g_Pass.minLevel;
    // Levels that both the buffer column and the chunk column have.
    const uint32_t levels = minY >= uint32_t(kLevels) ? 0 : std::min<uint32_t>(g_Pass.levels, kLevels - minY);
    const uint64_t stride = (uint64_t(g_Pass.levels) + 1) / 2;
    const bool writeLight = g_Light != nullptr && !g_Settings.underground && (g_Settings.skylight || g_Settings.nightmode);
    const int64_t baseX = 16 * (int64_t(c.x) - g_Pass.fromChunkX);
    const int64_t baseZ = 16 * (int64_t(c.z) - g_Pass.fromChunkZ);

    // Sky light as it is shaded: at night the sky only contributes a little.
    uint8_t skyShade[16];
    for (int v = 0; v < 16; ++v) skyShade[v] = g_Settings.nightmode ? clamp(v / 3 - 2) : uint8_t(v);
    // The same for both levels of a packed byte.
    uint8_t skyShadeBytes[256];
    if (writeLight && g_Settings.skylight)
        for (int b = 0; b < 256; ++b) skyShadeBytes[b] = static_cast<uint8_t>(skyShade[b & 0x0F] | skyShade[b >> 4] << 4);

    uint8_t column[kLevels];   // block ids of the chunk column, after markers and ceiling
    uint8_t values[kLevels];   // data values, then light levels, one per level
    uint8_t sky[kLevels];
    uint8_t light[kLevels / 2];
    for (int lx = 0; lx < 16; ++lx) {
        for (int lz = 0; lz < 16; ++lz) {
            const int base = 128 * lz + 2048 * lx;
            // The chunk's own ids, or a changed copy of them.
            const uint8_t* ids = c.blocks + base;
            const bool marked = anyMarker && markerColor[lx][lz] >= 0;
            if (marked || nether) {
                memcpy(column, ids, kLevels);
                if (marked) memset(column, markerColor[lx][lz], kLevels);
                if (nether) removeCeiling(column);
                ids = column;
            }

            const int64_t X = baseX + lx, Z = baseZ + lz;
            const int64_t col = columnIndex(X, Z);
            if (col < 0 || levels == 0) continue;

            if (torches) {
                // Cave mode reads no light from the chunk; its torches are
                // lit by the loading thread once the task is done.
                for (uint32_t o = 0; o < levels; ++o) {
                    if (ids[minY + o] == 50) out.torches.push_back(Torch{X, Z, int(minY + o)});
                }
            }
            if (!write) continue;

            copyColumn(g_Terrain + uint64_t(col) * g_Pass.levels, ids + minY, c.data + base / 2, minY, levels);

            if (writeLight) {
                // Bytes this column's levels occupy; checked against the buffer.
                const uint64_t first = uint64_t(col) * stride;
                const size_t touched = (levels + 1) / 2;
                if (first + touched > lightsize) continue;
                uint8_t* ldst = g_Light + first;
                if ((minY & 1) == 0) {
                    // The buffer packs levels two to a byte as the chunk does,
                    // so the bytes are combined as they stand.
                    const uint8_t* blockBytes = c.blockLight + base / 2 + minY / 2;
                    const uint8_t* skyBytes = g_Settings.skylight ? c.skyLight + base / 2 + minY / 2 : nullptr;
                    for (size_t k = 0; k < touched; ++k) {
                        uint8_t v = blockBytes[k];
                        if (skyBytes != nullptr) {
                            const uint8_t sk = skyShadeBytes[skyBytes[k]];
                            v = static_cast<uint8_t>(std::max(v & 0x0F, sk & 0x0F) | std::max(v & 0xF0, sk & 0xF0));
                        }
                        light[k] = v;
                    }
                    if (levels & 1)
                        light[touched - 1] = static_cast<uint8_t>((ldst[touched - 1] & 0xF0) | (light[touched - 1] & 0x0F));
                    memcpy(ldst, light, touched);
                    continue;
                }
                unpackNibbles(c.blockLight + base / 2, values);
                if (g_Settings.skylight) {
                    unpackNibbles(c.skyLight + base / 2, sky);
                    for (int y = 0; y < kLevels; ++y) values[y] = std::max(values[y], skyShade[sky[y]]);
                }
                const uint8_t* v = values + minY;
                for (uint32_t o = 0; o + 1 < levels; o += 2)
                    light[o / 2] = static_cast<uint8_t>(v[o] | (v[o + 1] << 4));
                // An odd level count leaves the high half of the last byte as it was.
                if (levels & 1)
                    light[touched - 1] = static_cast<uint8_t>((ldst[touched - 1] & 0xF0) | v[levels - 1]);
                memcpy(ldst, light, touched);
            }
        }
    }
#if defined(__SSE2__)
    // The streaming stores of copyColumn are complete before the chunk counts as copied.
    _mm_sfence();
#endif
}

// Finds and checks the tags of a parsed chunk document, then copies it.
bool decodeChunk(NBT& doc, bool fromFile, uint64_t key, LoadOutput& out) {
    NBT_Tag* level = nullptr;
    if (!doc.getCompound("Level", level)) {
        say(out.log, "No level\n");
        return false;
    }
    ChunkArrays c{};
    if (!level->getInt("xPos", c.x) || !level->getInt("zPos", c.z)) {
        say(out.log, "No pos\n");
        return false;
    }
    out.placed = true;
    out.x = c.x;
    out.z = c.z;
    if (!inArea(c.x, c.z)) {
        if (fromFile) say(out.log, "Chunk is out of bounds. %d %d\n", c.x, c.z);
        return false;
    }
    unsigned char* bytes = nullptr;
    int len = 0;
    if (!level->getByteArray("Blocks", bytes, len) || len < kChunkBlocks) {
        say(out.log, "No blocks\n");
        return false;
    }
    c.blocks = bytes;
    if (!level->getByteArray("Data", bytes, len) || len < kChunkNibbles) {
        say(out.log, "No block data\n");
        return false;
    }
    c.data = bytes;
    if (g_Settings.nightmode || g_Settings.skylight) {
        if (!level->getByteArray("BlockLight", bytes, len) || len < kChunkNibbles) {
            say(out.log, "No block light\n");
            return false;
        }
        c.blockLight = bytes;
        if (g_Settings.skylight) {
            if (!level->getByteArray("SkyLight", bytes, len) || len < kChunkNibbles) return false;
            c.skyLight = bytes;
        }
    }
    copyChunk(c, key, out);
    return true;
}

// Decodes one chunk: with length 0 source is the path of a gzip chunk file,
// otherwise length bytes of decompressed NBT (parsed in place). Touches
// nothing shared but the chunk's own columns, so decodes of different
// chunks run side by side.
bool loadChunk(const char* source, unsigned int length, uint64_t key, LoadOutput& out) {
    bool ok = false;
    if (length == 0) {
        NBT doc(source, ok);
        return ok && decodeChunk(doc, true, key, out);
    }
    NBT doc(reinterpret_cast<unsigned char*>(const_cast<char*>(source)), length, true, ok);
    return ok && decodeChunk(doc, false, key, out);
}

// ---------------------------------------------------------------------------
// Region files

inline uint32_t sectorOf(const unsigned char* entry) {
    return (uint32_t(entry[0]) << 16) | (uint32_t(entry[1]) << 8) | entry[2];
}

// A region file whose location table has been read. The decode tasks read
// its records through the open file with positioned reads.
struct KnownRecords;

struct RegionFile {
    std::string path;
    FILE* file = nullptr;
    uint64_t size = 0;              // bytes in the file
    std::vector<uint64_t> offsets;  // distinct record offsets, in file order
    std::vector<uint32_t> sectors;  // the location table's sector of every entry
    KnownRecords* known = nullptr;  // what earlier passes learned of the file
};

// Records whose chunk an earlier pass found, so that a render in several
// passes reads each region file's records once rather than once per pass
// (a pass keeps only the chunks in its area, and whether a record's chunk
// lies there is known only after inflating it). For every location-table
// entry i: the sector its record started at when that record turned out to
// hold the chunk of the entry's own slot, (rx * 32 + i % 32, rz * 32 + i / 32);
// 0 when not known. A record whose position could not be read, or that
// holds some other chunk, is never skipped, so every pass still reads it and
// reports what it reported before.
struct KnownRecords {
    bool haveOrigin = false;
    int64_t rx = 0, rz = 0;
    std::vector<uint32_t> sector = std::vector<uint32_t>(1024, 0);
};

bool gRememberRecords = false;
std::mutex gKnownMutex;
std::map<std::string, KnownRecords> gKnownRecords;

void closeRegion(RegionFile& region) {
    if (region.file != nullptr) fclose(region.file);
    region.file = nullptr;
}

// Opens a region file and reads its location table; messages go to log.
// False, with the file closed, when it cannot be opened, when the table is
// incomplete or when it lists no chunk.
bool openRegion(const char* path, bool reportOpenError, RegionFile& region, std::string& log) {
    FILE* file = openRegularFile(path);
    if (file == nullptr) {
        if (reportOpenError) say(log, "Error opening region file %s\n", path);
        return false;
    }
    unsigned char header[kRegionHeader];
    if (fread(header, 1, kRegionHeader, file) != kRegionHeader) {
        say(log, "Header too short in %s\n", path);
        fclose(file);
        return false;
    }
    // Distinct record offsets in file order; a sector shared by entries is read once.
    std::vector<uint64_t> offsets;
    for (int i = 0; i < 1024; ++i) {
        const uint32_t sector = sectorOf(header + 4 * i);
        if (sector != 0) offsets.push_back(uint64_t(sector) * 4096);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    if (offsets.empty()) {
        fclose(file);
        return false;
    }
    struct stat st;
    region.size = fstat(fileno(file), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    if (gRememberRecords) {
        region.sectors.resize(1024);
        for (int i = 0; i < 1024; ++i) region.sectors[size_t(i)] = sectorOf(header + 4 * i);
        std::lock_guard<std::mutex> lock(gKnownMutex);
        region.known = &gKnownRecords[path];
    }
    region.path = path;
    region.file = file;
    region.offsets = std::move(offsets);
    return true;
}

// Reads n bytes at offset; the number of bytes read (short at the end of the file).
size_t readAt(int fd, unsigned char* buffer, size_t n, uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, buffer + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

// The fixed buffers of one worker: one compressed record, one decompressed chunk.
struct RegionScratch {
    std::unique_ptr<unsigned char[]> input{new unsigned char[kRegionInput]};
    std::unique_ptr<unsigned char[]> output{new unsigned char[kRegionOutput]};
    z_stream zs;
    bool zReady;
    RegionScratch() {
        memset(&zs, 0, sizeof(zs));
        zReady = inflateInit2(&zs, 15 + 32) == Z_OK;
    }
    ~RegionScratch() {
        if (zReady) inflateEnd(&zs);
    }
    RegionScratch(const RegionScratch&) = delete;
    RegionScratch& operator=(const RegionScratch&) = delete;
};

// Reads, decompresses and decodes the record at offset of a region file.
void decodeRecord(const RegionFile& region, uint64_t offset, RegionScratch& s, uint64_t key,
                  LoadOutput& out) {
    const char* path = region.path.c_str();
    const int fd = fileno(region.file);
    if (offset > region.size) {
        say(out.log, "Error seeking to chunk in region file %s\n", path);
        return;
    }
    unsigned char head[5];
    if (readAt(fd, head, 5, offset) != 5) {
        say(out.log, "Error reading chunk size from region file %s\n", path);
        return;
    }
    const int64_t recordLength = int32_t((uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                                         (uint32_t(head[2]) << 8) | head[3]);
    if (recordLength == 0) return;
    if (recordLength < 0 || recordLength - 1 > int64_t(kRegionInput)) {
        say(out.log, "Chunk too big in %s\n", path);
        return;
    }
    const size_t need = size_t(recordLength - 1);
    if (readAt(fd, s.input.get(), need, offset + 5) != need) {
        say(out.log, "Not enough input for chunk in %s\n", path);
        return;
    }
    const int version = head[4];
    if (version != 1 && version != 2) {
        say(out.log, "Unsupported McRegion version: %d\n", version);
        return;
    }
    if (!s.zReady || inflateReset(&s.zs) != Z_OK) {
        say(out.log, "Error decompressing chunk from %s\n", path);
        return;
    }
    s.zs.next_in = s.input.get();
    s.zs.avail_in = uInt(need);
    s.zs.next_out = s.output.get();
    s.zs.avail_out = uInt(kRegionOutput);
    if (inflate(&s.zs, Z_FINISH) != Z_STREAM_END) {
        say(out.log, "Error decompressing chunk from %s\n", path);
        return;
    }
    const unsigned int produced = unsigned(kRegionOutput - s.zs.avail_out);
    if (produced == 0) return;
    if (loadChunk(reinterpret_cast<const char*>(s.output.get()), produced, key, out)) ++out.loaded;
}

// ---------------------------------------------------------------------------
// Loading in parallel
//
// A load is queued as a list of items in the order a one-by-one load meets
// them: a progress report, messages from reading region tables, and one
// chunk file or region record to decode. Workers decode the items in any
// order; the loading thread prints each item's progress and messages,
// counts its chunks and collects its torches in list order, and lights the
// torches once every item is done.

struct LoadItem {
    enum Work : uint8_t { None, ChunkFile, Record };
    bool progress = false;  // printProgress(done, total) comes first
    unsigned done = 0, total = 0;
    std::string prefix;     // messages printed before the item's own
    Work work = None;
    std::string path;       // ChunkFile: the chunk file
    uint32_t region = 0;    // Record: the region file in the batch ...
    uint64_t offset = 0;    // ... and the record's offset in it
    LoadOutput out;
};

class LoadQueue {
public:
    explicit LoadQueue(int& loaded) : loaded_(loaded) {}
    ~LoadQueue() { closeRegions(); }
    LoadQueue(const LoadQueue&) = delete;
    LoadQueue& operator=(const LoadQueue&) = delete;

    void progress(unsigned done, unsigned total) {
        if (pendingUsed_) push();
        pending_.progress = true;
        pending_.done = done;
        pending_.total = total;
        pendingUsed_ = true;
    }
    void message(const std::string& text) {
        if (text.empty()) return;
        pending_.prefix += text;
        pendingUsed_ = true;
    }
    void chunkFile(const std::string& path) {
        makeRoom();
        pending_.work = LoadItem::ChunkFile;
        pending_.path = path;
        push();
    }
    // Queues every record of an opened region file; the queue closes it.
    void region(RegionFile&& region) {
        makeRoom();
        const uint32_t index = uint32_t(regions_.size());
        regions_.push_back(std::move(region));
        RegionFile& r = regions_.back();
        region.file = nullptr;
        const std::vector<uint64_t> skip = knownOutside(r);
        for (uint64_t offset : r.offsets) {
            if (std::binary_search(skip.begin(), skip.end(), offset)) continue;
            pending_.work = LoadItem::Record;
            pending_.region = index;
            pending_.offset = offset;
            push();
        }
    }
    // Decodes everything queued, then reports it in order.
    void flush() {
        if (pendingUsed_) push();
        if (!items_.empty()) run();
        items_.clear();
        closeRegions();
    }
    // Ends the load: everything queued is decoded and the torches are lit.
    void finish() {
        flush();
        lightTorches(torches_);
        std::vector<Torch>().swap(torches_);
    }

private:
    // A batch holds at most this many items and open region files.
    static constexpr size_t kBatchItems = 16384;
    static constexpr size_t kBatchRegions = 64;

    void push() {
        items_.push_back(std::move(pending_));
        pending_ = LoadItem();
        pendingUsed_ = false;
    }
    void makeRoom() {
        if (items_.size() >= kBatchItems || regions_.size() >= kBatchRegions) flush();
    }
    void closeRegions() {
        for (RegionFile& r : regions_) closeRegion(r);
        regions_.clear();
    }

    // Offsets of the records an earlier pass found to hold chunks outside
    // the current area, in increasing order.
    static std::vector<uint64_t> knownOutside(const RegionFile& r) {
        std::vector<uint64_t> skip;
        if (r.known == nullptr || !r.known->haveOrigin) return skip;
        for (size_t i = 0; i < r.sectors.size(); ++i) {
            const uint32_t sector = r.sectors[i];
            if (sector == 0 || r.known->sector[i] != sector) continue;
            if (!inArea(r.known->rx * 32 + int64_t(i % 32), r.known->rz * 32 + int64_t(i / 32)))
                skip.push_back(uint64_t(sector) * 4096);
        }
        std::sort(skip.begin(), skip.end());
        return skip;
    }

    // Notes where a decoded record's chunk lies, when it is its own slot's.
    static void learn(RegionFile& r, const LoadItem& item) {
        if (r.known == nullptr || !item.out.placed) return;
        const size_t i = size_t(item.out.x & 31) + 32 * size_t(item.out.z & 31);
        if (i >= r.sectors.size() || uint64_t(r.sectors[i]) * 4096 != item.offset) return;
        const int64_t rx = regionOf(item.out.x), rz = regionOf(item.out.z);
        KnownRecords& k = *r.known;
        if (!k.haveOrigin) {
            k.haveOrigin = true;
            k.rx = rx;
            k.rz = rz;
        }
        if (k.rx == rx && k.rz == rz) k.sector[i] = r.sectors[i];
    }

    void run() {
        std::vector<std::unique_ptr<RegionScratch>> scratch(workersFor(items_.size()));
        const uint64_t firstKey = nextKey_;
        nextKey_ += items_.size();
        parallelForOrdered(
            items_.size(),
            [&](size_t i, unsigned w) {
                LoadItem& item = items_[i];
                const uint64_t key = firstKey + i;
                if (item.work == LoadItem::ChunkFile) {
                    if (loadChunk(item.path.c_str(), 0, key, item.out)) ++item.out.loaded;
                } else if (item.work == LoadItem::Record) {
                    if (!scratch[w]) scratch[w].reset(new RegionScratch);
                    decodeRecord(regions_[item.region], item.offset, *scratch[w], key, item.out);
                }
            },
            [&](size_t i) {
                LoadItem& item = items_[i];
                if (item.work == LoadItem::Record) learn(regions_[item.region], item);
                if (item.progress) printProgress(item.done, item.total);
                if (!item.prefix.empty()) fputs(item.prefix.c_str(), stdout);
                if (!item.out.log.empty()) fputs(item.out.log.c_str(), stdout);
                loaded_ += item.out.loaded;
                torches_.insert(torches_.end(), item.out.torches.begin(), item.out.torches.end());
                item = LoadItem();
            });
    }

    int& loaded_;
    std::vector<LoadItem> items_;
    LoadItem pending_;
    bool pendingUsed_ = false;
    std::vector<RegionFile> regions_;
    uint64_t nextKey_ = 1;  // place in load order of the next item
    std::vector<Torch> torches_;  // cave mode: of the items reported so far
};

// ---------------------------------------------------------------------------
// World scanning

bool scanChunkFiles(const std::string& world) {
    std::vector<std::string> top;
    const bool listed = listDirectory(world, [&](const myFile& e) {
        if (e.isdir && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0) top.push_back(e.name);
    });
    if (!listed || top.empty()) return false;

    releaseChunkList();
    startBounds();
    puts("Scanning world...");
    // The top directories are listed side by side; what each holds is taken
    // into the list, and its messages printed, in directory order.
    struct Found {
        int32_t x, z;
        std::string path;
    };
    struct Listing {
        std::vector<Found> files;
        std::string log;
    };
    std::vector<Listing> listings(top.size());
    parallelForOrdered(
        top.size(),
        [&](size_t n, unsigned) {
            Listing& out = listings[n];
            const std::string d1 = world + "/" + top[n];
            std::vector<std::string> second;
            listDirectory(d1, [&](const myFile& e) {
                if (e.isdir) second.push_back(e.name);
            });
            for (const std::string& name2 : second) {
                const std::string d2 = d1 + "/" + name2;
                listDirectory(d2, [&](const myFile& e) {
                    if (e.isdir || strncmp(e.name, "c.", 2) != 0) return;
                    const char* name = e.name;
                    const int x = base10(name + 2);
                    int z = 0;
                    if (name[2] == '.') {
                        z = base10(name + 3);
                    } else if (name[2] != '\0') {
                        const char* dot = strchr(name + 3, '.');
                        if (dot != nullptr) z = base10(dot + 1);
                    }
                    if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
                        say(out.log, "Ignoring bad chunk at %d %d\n", x, z);
                        return;
                    }
                    out.files.push_back(Found{x, z, d2 + "/" + name});
                });
            }
        },
        [&](size_t n) {
            printProgress(unsigned(n), unsigned(top.size()));
            Listing& in = listings[n];
            if (!in.log.empty()) fputs(in.log.c_str(), stdout);
            for (const Found& f : in.files) {
                widenBounds(f.x, f.z);
                addWorldFile(f.x, f.z, f.path);
            }
            Listing().files.swap(in.files);
        });
    printProgress(10, 10);
    finishBounds();
    return true;
}

bool scanRegionFiles(const std::string& world) {
    releaseChunkList();
    startBounds();
    puts("Scanning world...");
    const std::string regionDir = world + "/region";
    listDirectory(regionDir, [&](const myFile& e) {
        if (e.isdir || strncmp(e.name, "r.", 2) != 0) return;
        const char* name = e.name;
        if (name[2] == '\0') return;
        const char* zText;
        if (name[2] == '.') {
            zText = name + 3;
        } else {
            const char* dot = strchr(name + 3, '.');
            if (dot == nullptr) return;
            zText = dot + 1;
        }
        const int64_t x = 32 * readDecimal(name + 2);
        const int64_t z = 32 * readDecimal(zText);
        if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
            printf("Ignoring bad region at %d %d\n", toInt32(x), toInt32(z));
            return;
        }
        addWorldFile(int32_t(x), int32_t(z), regionDir + "/" + name);
    });

    releasePoints();
    unsigned char header[kRegionHeader];
    for (WorldFile* r : chunks) {
        FILE* file = openRegularFile(r->path);
        if (file == nullptr) {
            printf("Cannot scan region %s\n", r->path);
            r->path[0] = '\0';
            continue;
        }
        const size_t got = fread(header, 1, kRegionHeader, file);
        fclose(file);
        if (got != kRegionHeader) {
            printf("Could not read header from %s\n", r->path);
            r->path[0] = '\0';
            continue;
        }
        for (int i = 0; i < 1024; ++i) {
            if (sectorOf(header + 4 * i) == 0) continue;
            ChunkPos* p = new ChunkPos{r->x + i % 32, r->z + i / 32};
            points.push_back(p);
            widenBounds(p->x, p->z);
        }
    }
    finishBounds();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entries

uint64_t calcTerrainSize(int chunksX, int chunksZ) {
    const uint64_t n = uint64_t(int64_t(chunksX) + 2) * uint64_t(int64_t(chunksZ) + 2);
    uint64_t size = n * 256 * g_Pass.levels;
    if (g_Settings.nightmode || g_Settings.underground || g_Settings.skylight || g_Settings.blendUnderground) size += size / 2;
    if (g_Settings.useBiomes) size += 512 * n;
    return size;
}

void rememberRecordPlaces(bool on) {
    std::lock_guard<std::mutex> lock(gKnownMutex);
    gRememberRecords = on;
    if (!on) gKnownRecords.clear();
}

void clearLightmap() {
    if (g_Light != nullptr) memset(g_Light, 0, lightsize);
}

bool scanWorldDirectory(const char* path) {
    const std::string world = path == nullptr ? std::string() : std::string(path);
    return g_Pass.regionFormat ? scanRegionFiles(world) : scanChunkFiles(world);
}

bool loadTerrain(const char* path, int& loaded) {
    loaded = 0;
    if (path == nullptr || *path == '\0') return false;
    allocateTerrain();
    resetOwners();

    if (!g_Pass.regionFormat) {
        std::string base(path);
        if (base.back() != '/') base += '/';
        puts("Loading all chunks..");
        const int64_t fromX = g_Pass.fromChunkX, toX = g_Pass.toChunkX;
        const int64_t fromZ = g_Pass.fromChunkZ, toZ = g_Pass.toChunkZ;
        LoadQueue queue(loaded);
        std::string name;
        for (int64_t cz = fromZ; cz < toZ; ++cz) {
            queue.progress(unsigned(cz - fromZ), unsigned(toZ - fromZ));
            for (int64_t cx = fromX; cx < toX; ++cx) {
                name = base;
                name += base36(int(((cx % 64) + 64) % 64));
                name += '/';
                name += base36(int(((cz % 64) + 64) % 64));
                name += "/c.";
                name += base36(int(cx));
                name += '.';
                name += base36(int(cz));
                name += ".dat";
                queue.chunkFile(name);
            }
        }
        queue.finish();
        releaseOwners();
        printProgress(10, 10);
        return true;
    }

    const size_t size = strlen(path) + 40;
    std::unique_ptr<char[]> name(new char[size]);
    puts("Loading all chunks..");
    const int64_t x0 = 32 * regionOf(g_Pass.fromChunkX), x1 = 32 * regionOf(g_Pass.toChunkX);
    const int64_t z0 = 32 * regionOf(g_Pass.fromChunkZ), z1 = 32 * regionOf(g_Pass.toChunkZ);
    LoadQueue queue(loaded);
    for (int64_t x = x0; x <= x1; x += 32) {
        queue.progress(unsigned(x - x0), unsigned(x1 - x0));
        for (int64_t z = z0; z <= z1; z += 32) {
            const int rx = int(x / 32), rz = int(z / 32);
            // The .data name is only tried when the .mcr file cannot be read
            // or lists no chunk.
            RegionFile region;
            std::string log;
            snprintf(name.get(), size, "%s/region/r.%d.%d.mcr", path, rx, rz);
            bool opened = openRegion(name.get(), false, region, log);
            if (!opened) {
                snprintf(name.get(), size, "%s/region/r.%d.%d.data", path, rx, rz);
                opened = openRegion(name.get(), false, region, log);
            }
            queue.message(log);
            if (opened) queue.region(std::move(region));
        }
    }
    queue.finish();
    releaseOwners();
    return true;
}

bool loadEntireTerrain() {
    if (chunks.empty()) return false;
    allocateTerrain();
    resetOwners();
    const unsigned n = unsigned(chunks.size());
    puts("Loading all chunks..");
    int counter = 0;
    LoadQueue queue(counter);
    for (unsigned i = 0; i < n; ++i) {
        queue.progress(i, n);
        if (g_Pass.regionFormat) {
            RegionFile region;
            std::string log;
            const bool opened = openRegion(chunks[i]->path, true, region, log);
            queue.message(log);
            if (opened) queue.region(std::move(region));
        } else {
            queue.chunkFile(chunks[i]->path);
        }
    }
    queue.finish();
    releaseOwners();
    printProgress(10, 10);
    return true;
}

void loadBiomeMap(const char* dir) {
    puts("Loading biome data...");
    const uint64_t needed = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    if (g_BiomeMapSize == 0 || g_BiomeMapSize < needed) {
        free(g_BiomeMap);
        g_BiomeMap = static_cast<uint16_t*>(malloc(size_t(std::max<uint64_t>(needed, 1)) * sizeof(uint16_t)));
        g_BiomeMapSize = needed;
    }
    if (needed > 0) memset(g_BiomeMap, 0, needed * sizeof(uint16_t));

    // The area in world block columns.
    const int64_t areaX0 = 16 * int64_t(g_Pass.fromChunkX), areaX1 = 16 * int64_t(g_Pass.toChunkX);
    const int64_t areaZ0 = 16 * int64_t(g_Pass.fromChunkZ), areaZ1 = 16 * int64_t(g_Pass.toChunkZ);
    const int64_t rx0 = regionOf(g_Pass.fromChunkX), rx1 = regionOf(g_Pass.toChunkX);
    const int64_t rz0 = regionOf(g_Pass.fromChunkZ), rz1 = regionOf(g_Pass.toChunkZ);
    const std::string base = dir == nullptr ? std::string() : std::string(dir);
    std::vector<unsigned char> values;
    std::vector<char> pathBuffer(base.size() + 40);
    char* path = pathBuffer.data();
    for (int64_t rx = rx0; rx <= rx1; ++rx) {
        printProgress(unsigned(32 * (rx - rx0)), unsigned(32 * (rx1 - rx0)));
        for (int64_t rz = rz0; rz <= rz1; ++rz) {
            snprintf(path, pathBuffer.size(), "%s/b.%d.%d.biome", base.c_str(), int(rx), int(rz));
            FILE* file = fileExists(path) ? fopen(path, "rb") : nullptr;
            if (file == nullptr) {
                printf("'%s' doesn't exist. Please update biome cache.\n", path);
                continue;
            }
            values.resize(kBiomeValues * 2);
            const size_t got = fread(values.data(), 2, kBiomeValues, file);
            fclose(file);
            if (got < kBiomeValues) {
                printf("'%s' seems to be truncated. Try rebuilding biome cache.\n", path);
                continue;
            }
            // Only the part of the region that lies inside the area.
            const int64_t wx0 = std::max(areaX0, rx * kBiomeSide);
            const int64_t wx1 = std::min(areaX1, (rx + 1) * kBiomeSide);
            const int64_t wz0 = std::max(areaZ0, rz * kBiomeSide);
            const int64_t wz1 = std::min(areaZ1, (rz + 1) * kBiomeSide);
            for (int64_t wz = wz0; wz < wz1; ++wz) {
                const int64_t i = wz - rz * kBiomeSide;
                for (int64_t wx = wx0; wx < wx1; ++wx) {
                    const int64_t j = wx - rx * kBiomeSide;
                    const int64_t col = columnIndex(wx - areaX0, wz - areaZ0);
                    if (col < 0) continue;
                    const unsigned char* v = &values[size_t(i * kBiomeSide + j) * 2];
                    g_BiomeMap[col] = uint16_t((v[0] << 8) | v[1]);
                }
            }
        }
    }
    printProgress(10, 10);
}

void calcBitmapOverdraw(int& left, int& right, int& top, int& bottom) {
    left = right = top = bottom = 268435455;
    const int64_t fx = g_Pass.fromChunkX, fz = g_Pass.fromChunkZ, tx = g_Pass.toChunkX, tz = g_Pass.toChunkZ;
    auto visit = [&](int64_t cx, int64_t cz) {
        // Chunk steps to the four picture edges, in the picture's own directions.
        const int64_t a = tz - 1 - fx + cx - cz;   // North left
        const int64_t b = tx - 1 - fz + cz - cx;   // North right
        const int64_t c = cx - fx + cz - fz;       // North top
        const int64_t d = tx + tz - 2 - cx - cz;   // North bottom
        int64_t l, r, t, u;
        switch (g_Settings.orientation) {
            case East: l = 32 * c; r = 32 * d; t = 16 * b; u = 16 * a; break;
            case South: l = 32 * b; r = 32 * a; t = 16 * d; u = 16 * c; break;
            case West: l = 32 * d; r = 32 * c; t = 16 * a; u = 16 * b; break;
            default: l = 32 * a; r = 32 * b; t = 16 * c; u = 16 * d; break;
        }
        if (l < left) left = int(l);
        if (r < right) right = int(r);
        if (t < top) top = int(t);
        if (u < bottom) bottom = int(u);
    };
    if (g_Pass.regionFormat) {
        for (const ChunkPos* p : points) visit(p->x, p->z);
    } else {
        for (const WorldFile* f : chunks) visit(f->x, f->z);
    }
}
