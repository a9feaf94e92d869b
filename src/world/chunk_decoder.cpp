#include "world/chunk_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/numbers.h"
#include "colors/biome_state.h"
#include "colors/biome_table.h"
#include "colors/block_ids.h"
#include "colors/block_states.h"
#include "colors/mcregion_kinds.h"
#include "world/anvil_chunk.h"
#include "world/chunk_columns.h"
#include "world/chunk_rows.h"
#include "world/level_range.h"
#include "world/nbt.h"
#include "world/palette_chunk.h"
#include "world/terrain.h"

namespace {

constexpr int kChunkBlocks = 32768;   // 16 x 128 x 16 block ids
constexpr int kChunkNibbles = 16384;  // the same count of 4-bit values

// Block ids after applying the chunk's data value: rewrite[id][data]. Only
// the five ids changed here depend on the data value (copyGroups below
// looks for exactly these, and for them only among ids kLog to kStep).
struct RewriteTable {
    uint8_t id[256][16];
    RewriteTable() {
        for (int b = 0; b < 256; ++b)
            for (int d = 0; d < 16; ++d) id[b][d] = mcRegionKind(b, d);
    }
};
const RewriteTable kRewrite;

#if defined(__SSE2__)
// The SSE2 part of copyColumn: whole groups of 16 levels, 64 at a time where
// it can; returns how many levels it copied. Every id the rewrite table
// changes lies in kLog .. kStep (17 .. 44), and most groups of a column (air, stone, dirt,
// water) have no id in that range, so that range is tested first and the
// five ids themselves only in groups that pass it. The terrain is far
// larger than the caches and read again only later, so with Stream set
// (aligned columns) it is written with streaming stores, which do not read
// the lines they fill.
template <bool Stream>
inline size_t copyGroups(uint8_t* dst, const uint8_t* ids, const uint8_t* data, uint32_t y0, uint32_t n) {
    const __m128i low = _mm_set1_epi8(block::kLog), high = _mm_set1_epi8(block::kStep);
    const auto candidates = [&](__m128i v) {
        return _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, low), high), v);
    };
    // The 16 ids at level offset at, with the five ids rewritten.
    const auto rewrite = [&](size_t at, __m128i v) {
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(block::kWool)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8(block::kLog))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(block::kLeaves)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(block::kStep)),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(block::kDoubleStep)))));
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
// five ids the rewrite table changes); without data the ids are cell values
// already and are copied as they are.
inline void copyColumn(uint8_t* dst, const uint8_t* ids, const uint8_t* data, uint32_t y0, uint32_t n) {
    if (data == nullptr) {
        memcpy(dst, ids, n);
        return;
    }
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

// Appends the torches among the n ids of a column, the first of them level
// y0, lowest first; (x, z) is the column's area position. Cave mode looks at
// every level of every column, so the ids are compared 16 at a time.
inline void findTorches(const uint8_t* ids, uint32_t y0, uint32_t n, int64_t x, int64_t z,
                        std::vector<Torch>& out) {
    uint32_t o = 0;
#if defined(__SSE2__)
    const __m128i torch = _mm_set1_epi8(static_cast<char>(block::kTorch));
    for (; o + 16 <= n; o += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + o));
        for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, torch))); m != 0; m &= m - 1)
            out.push_back(Torch{x, z, int(y0 + o + uint32_t(__builtin_ctz(m)))});
    }
#endif
    for (; o < n; ++o) {
        if (ids[o] == block::kTorch) out.push_back(Torch{x, z, int(y0 + o)});
    }
}

// Spreads the levels / 2 bytes of one chunk column's 4-bit values to one
// byte per level: the low half of byte k is level 2k, the high half level
// 2k + 1.
inline void unpackNibbles(const uint8_t* packed, uint8_t* out, uint32_t levels) {
    for (uint32_t k = 0; k < levels / 2; ++k) {
        out[2 * k] = static_cast<uint8_t>(packed[k] & 0x0F);
        out[2 * k + 1] = static_cast<uint8_t>(packed[k] >> 4);
    }
}

// Nether maps: clears the ceiling of one chunk column of the given levels.
void removeCeiling(uint8_t* column, int levels) {
    int r = 0;
    int y3 = -1;
    for (int y = levels - 1; y >= 0; --y) {
        const uint8_t id = column[y];
        if (id != block::kAir && id != block::kLavaFlowing && id != block::kLava) {
            r = 3;
        } else if (r > 0 && --r == 0) {
            y3 = y;
            break;
        }
    }
    if (y3 >= 57)
        memset(column + y3 + 1, 0, size_t(levels - 1 - y3));
    else if (levels > 83)
        memset(column + 83, 0, size_t(levels - 83));
}

// Which decode last copied each chunk of the area, by its place in load
// order (0: none yet).
std::vector<uint64_t> chunkOwner;
int64_t ownerFromX = 0, ownerFromZ = 0, ownerSpanZ = 0;
// Whether the light of each slot's columns has been set to the mode's
// start (with Terrain::lightByChunk), under the slot's lock; and, never
// changed during a load, whether the slot lies in a dense row, whose light
// the allocation set.
std::vector<uint8_t> lightSet;
std::vector<bool> denseSlot;
// A copy holds the lock of its chunk's slot while it writes, so that of two
// decodes of one chunk the later one's blocks stay. Neighbouring chunks,
// which the workers copy at the same time, get different locks: the slot
// is hashed, since the slots of one row of chunks (a batch of region
// records) would otherwise share a lock whenever the area's width is a
// multiple of the lock count.
constexpr size_t kOwnerLocks = 256;
std::mutex ownerLocks[kOwnerLocks];
std::mutex& ownerLock(size_t slot) { return ownerLocks[(uint64_t(slot) * 0x9E3779B97F4A7C15ull) >> 56]; }

// Sets markerColor[lx][lz] to the colour of the marker of markers on each
// column of chunk c, -1 for none (a later marker wins).
// Returns whether any column has one.
bool findMarkers(const ChunkArrays& c, const std::vector<Marker>& markers, int (&markerColor)[16][16]) {
    bool anyMarker = false;
    for (auto& row : markerColor)
        for (int& v : row) v = -1;
    for (const Marker& m : markers) {
        if (m.chunkX != c.x || m.chunkZ != c.z) continue;
        if (m.offsetX < 0 || m.offsetX > 15 || m.offsetZ < 0 || m.offsetZ > 15) continue;
        markerColor[m.offsetX][m.offsetZ] = m.color;
        anyMarker = true;
    }
    return anyMarker;
}

// What copying the columns of one chunk needs that is the same for all of them.
struct ColumnCopy {
    uint32_t minY;    // world level of a buffer column's first entry
    uint64_t stride;  // light map bytes per buffer column
    bool writeLight;  // the light values are copied (night, sky light)
    // Sky light as it is shaded: at night the sky only contributes a little.
    uint8_t skyShade[16];
    // The same for both levels of a packed byte (sky light only).
    uint8_t skyShadeBytes[256];
};

// Set up by resetChunkOwners on the loading thread before any decode of the
// load starts, and only read by the decodes: it depends only on the
// options and the terrain of the load, so the tables are built once per load
// rather than once per chunk.
ColumnCopy columnCopy;

void setUpColumnCopy(const ChunkLoad& load, ColumnCopy& k) {
    const LightOptions& light = load.options.light;
    k.minY = load.terrain.minLevel;
    k.stride = (uint64_t(load.terrain.storedLevels) + 1) / 2;
    k.writeLight = load.terrain.light != nullptr && !light.underground && (light.skylight || light.nightmode);
    for (int v = 0; v < 16; ++v) k.skyShade[v] = light.nightmode ? clamp(v / 3 - 2) : uint8_t(v);
    if (k.writeLight && light.skylight)
        for (int b = 0; b < 256; ++b)
            k.skyShadeBytes[b] = static_cast<uint8_t>(k.skyShade[b & 0x0F] | k.skyShade[b >> 4] << 4);
}

// Sets out[i] to the larger of a[i] and b[i] in each half byte, for whole
// groups of 16 bytes of n; returns how many bytes it set.
inline size_t maxOfNibbles(const uint8_t* a, const uint8_t* b, size_t n, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x0F), high = _mm_set1_epi8(static_cast<char>(0xF0));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_max_epu8(_mm_and_si128(x, low), _mm_and_si128(y, low));
        const __m128i hi = _mm_max_epu8(_mm_and_si128(x, high), _mm_and_si128(y, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(lo, hi));
    }
#else
    (void)a;
    (void)b;
    (void)n;
    (void)out;
#endif
    return i;
}

// Copies the light values of the chunk column at base (index of its first
// block) into buffer column col, as the mode shades them.
// levels: those that both the buffer column and the chunk column have.
inline void copyLightColumn(const ChunkLoad& load, const ChunkArrays& c, const ColumnCopy& k, uint32_t levels,
                            int base, int64_t col) {
    const LightOptions& mode = load.options.light;
    const uint32_t minY = k.minY;
    uint8_t values[kMaxLevels];  // light levels, one per level
    uint8_t sky[kMaxLevels];
    uint8_t light[kMaxLevels / 2];
    // Bytes this column's levels occupy; checked against the buffer.
    const uint64_t first = uint64_t(col) * k.stride;
    const size_t touched = (levels + 1) / 2;
    if (first + touched > load.terrain.lightSize) return;
    uint8_t* ldst = load.terrain.light + first;
    if ((minY & 1) == 0) {
        // The buffer packs levels two to a byte as the chunk does,
        // so the bytes are combined as they stand.
        const uint8_t* blockBytes = c.blockLight + base / 2 + minY / 2;
        const uint8_t* skyBytes = mode.skylight ? c.skyLight + base / 2 + minY / 2 : nullptr;
        size_t i = 0;
        // In the day the sky light is taken as it is, the larger of the two
        // values per level, 32 levels at a time.
        if (skyBytes != nullptr && !mode.nightmode) i = maxOfNibbles(blockBytes, skyBytes, touched, light);
        for (; i < touched; ++i) {
            uint8_t v = blockBytes[i];
            if (skyBytes != nullptr) {
                const uint8_t sk = k.skyShadeBytes[skyBytes[i]];
                v = static_cast<uint8_t>(std::max(v & 0x0F, sk & 0x0F) | std::max(v & 0xF0, sk & 0xF0));
            }
            light[i] = v;
        }
        if (levels & 1)
            light[touched - 1] =
                static_cast<uint8_t>((ldst[touched - 1] & 0xF0) | (light[touched - 1] & 0x0F));
        memcpy(ldst, light, touched);
        return;
    }
    // Levels from 0 to the last one copied (an Anvil buffer holds no more).
    const uint32_t read = std::min(c.levels, (minY + levels + 1) & ~1u);
    unpackNibbles(c.blockLight + base / 2, values, read);
    if (mode.skylight) {
        unpackNibbles(c.skyLight + base / 2, sky, read);
        for (uint32_t y = 0; y < read; ++y) values[y] = std::max(values[y], k.skyShade[sky[y]]);
    }
    const uint8_t* v = values + minY;
    for (uint32_t o = 0; o + 1 < levels; o += 2) light[o / 2] = static_cast<uint8_t>(v[o] | (v[o + 1] << 4));
    // An odd level count leaves the high half of the last byte as it was.
    if (levels & 1) light[touched - 1] = static_cast<uint8_t>((ldst[touched - 1] & 0xF0) | v[levels - 1]);
    memcpy(ldst, light, touched);
}

// Returns one past the highest non-air one of the n levels of a column.
inline uint32_t columnTop(const uint8_t* ids, uint32_t n) {
    while (n > 0 && ids[n - 1] == 0) --n;
    return n;
}

// Notes in out whether the chunk has blocks that the stored levels of
// terrain do not hold, and how many levels from minY its columns need.
void noteReach(const Terrain& terrain, const ChunkArrays& c, uint32_t minY, LoadOutput& out) {
    const uint32_t stored = terrain.storedLevels;
    if (stored >= terrain.levels || c.top + kLevelsAboveTop <= minY + stored) return;
    // Levels from the top of the highest section up are air.
    const uint32_t drawn = std::min<uint32_t>(terrain.levels, c.top - minY);
    const int L = int(c.levels);
    uint32_t reach = 0;
    for (int col = 0; col < 256; ++col) reach = std::max(reach, columnTop(c.blocks + col * L + minY, drawn));
    reach += kLevelsAboveTop;
    if (reach <= stored) return;
    out.clipped = true;
    out.reach = std::max(out.reach, reach);
}

// Sets the light of the columns of chunk slot (sx, sz) of the area to the
// mode's start, once. REQUIRES: the slot's lock held.
void setSlotLight(const ChunkLoad& load, size_t slot, int64_t sx, int64_t sz) {
    if (lightSet[slot] != 0) return;
    lightSet[slot] = 1;
    const Terrain& terrain = load.terrain;
    const uint64_t stride = columnCopy.stride;
    for (int64_t x = 16 * sx; x < 16 * sx + 16; ++x)
        for (int64_t z = 16 * sz; z < 16 * sz + 16; ++z) {
            const int64_t col = terrain.column(x, z);
            if (col >= 0 && (uint64_t(col) + 1) * stride <= terrain.lightSize)
                memset(terrain.light + uint64_t(col) * stride, terrain.lightFill, size_t(stride));
        }
}

// The light of the slots around chunk slot (sx, sz) that hold no chunk
// yet: the scene shades a block by the light up to two columns away.
// Takes each slot's lock in turn.
void setNeighbourLight(const ChunkLoad& load, int64_t sx, int64_t sz) {
    const int64_t spanX = int64_t(lightSet.size()) / std::max<int64_t>(ownerSpanZ, 1);
    for (int64_t nx = sx - 1; nx <= sx + 1; ++nx)
        for (int64_t nz = sz - 1; nz <= sz + 1; ++nz) {
            if (nx < 0 || nz < 0 || nx >= spanX || nz >= ownerSpanZ || (nx == sx && nz == sz)) continue;
            const size_t slot = size_t(nx * ownerSpanZ + nz);
            if (denseSlot[slot]) continue;
            std::lock_guard<std::mutex> lock(ownerLock(slot));
            if (chunkOwner[slot] == 0) setSlotLight(load, slot, nx, nz);
        }
}

// Copies one validated chunk into the terrain of load: column by column,
// each column of its cells (and of its light) written as one run. key is
// the decode's place in load order.
void copyChunk(const ChunkLoad& load, const ChunkArrays& c, uint64_t key, LoadOutput& out) {
    Terrain& terrain = load.terrain;
    const bool torches = terrain.light != nullptr && load.options.light.underground;
    const size_t slot = size_t((int64_t(c.x) - ownerFromX) * ownerSpanZ + (int64_t(c.z) - ownerFromZ));
    std::unique_lock<std::mutex> lock(ownerLock(slot));
    const bool write = slot < chunkOwner.size() && key > chunkOwner[slot];
    if (write) {
        chunkOwner[slot] = key;
    } else {
        // A later chunk is already in place; the torches of this one still
        // light the caves, as they do when it is decoded first.
        lock.unlock();
        if (!torches) return;
    }

    const bool lightByChunk = write && terrain.lightByChunk;
    if (write) {
        out.key = key;
        noteReach(terrain, c, columnCopy.minY, out);
        if (lightByChunk) setSlotLight(load, slot, c.x - ownerFromX, c.z - ownerFromZ);
    }
    int markerColor[16][16];
    const bool anyMarker = findMarkers(c, load.options.markers, markerColor);
    const bool nether = load.options.nether;
    const ColumnCopy& k = columnCopy;
    const uint32_t minY = k.minY;
    // The levels that both the buffer column and the chunk column have.
    const uint32_t levels = minY >= c.levels ? 0 : std::min<uint32_t>(terrain.storedLevels, c.levels - minY);
    const int64_t baseX = 16 * (int64_t(c.x) - load.area.fromX);
    const int64_t baseZ = 16 * (int64_t(c.z) - load.area.fromZ);

    uint8_t column[kMaxLevels];  // block ids of the chunk column, after markers and ceiling
    const int L = int(c.levels);
    for (int lx = 0; lx < 16; ++lx) {
        for (int lz = 0; lz < 16; ++lz) {
            const int base = L * lz + 16 * L * lx;
            // The chunk's own ids, or a changed copy of them.
            const uint8_t* ids = c.blocks + base;
            const bool marked = anyMarker && markerColor[lx][lz] >= 0;
            if (marked || nether) {
                // Levels from the chunk's top up are air (and need not be
                // filled in where the chunk came from).
                memcpy(column, ids, c.top);
                memset(column + c.top, 0, size_t(L) - c.top);
                if (marked) memset(column, markerColor[lx][lz], size_t(L));
                if (nether) removeCeiling(column, L);
                ids = column;
            }

            const int64_t X = baseX + lx, Z = baseZ + lz;
            const int64_t col = terrain.column(X, Z);
            if (col < 0 || levels == 0) continue;

            // Cave mode reads no light from the chunk; its torches are lit
            // by the loading thread once the task is done.
            if (torches) findTorches(ids + minY, minY, levels, X, Z, out.torches);
            if (!write) continue;

            if (c.biomes != nullptr && g_BiomeMap != nullptr) g_BiomeMap[col] = c.biomes[lz * 16 + lx];
            copyColumn(terrain.cells + uint64_t(col) * terrain.storedLevels, ids + minY,
                       c.data != nullptr ? c.data + base / 2 : nullptr, minY, levels);
            // A chunk whose light was never computed leaves the area's first light.
            if (k.writeLight && c.blockLight != nullptr) copyLightColumn(load, c, k, levels, base, col);
        }
    }
#if defined(__SSE2__)
    // The streaming stores of copyColumn are complete before the chunk counts as copied.
    _mm_sfence();
#endif
    if (lightByChunk) {
        lock.unlock();
        setNeighbourLight(load, c.x - ownerFromX, c.z - ownerFromZ);
    }
}

// A chunk whose data cannot be used: prints line (if any) and marks it unreadable.
bool unreadable(LoadOutput& out, const char* line) {
    if (line != nullptr) say(out.log, "%s", line);
    out.unreadable = true;
    return false;
}

// Points c at the arrays of a chunk-file or McRegion chunk's Level compound.
// Returns false, with the line that says why, when one the mode needs is missing.
bool readColumnArrays(const LightOptions& light, NbtTag& level, ChunkArrays& c, LoadOutput& out) {
    unsigned char* bytes = nullptr;
    int len = 0;
    if (!level.getByteArray("Blocks", bytes, len) || len < kChunkBlocks)
        return unreadable(out, "No blocks\n");
    c.blocks = bytes;
    if (!level.getByteArray("Data", bytes, len) || len < kChunkNibbles)
        return unreadable(out, "No block data\n");
    c.data = bytes;
    if (light.nightmode || light.skylight) {
        if (!level.getByteArray("BlockLight", bytes, len) || len < kChunkNibbles)
            return unreadable(out, "No block light\n");
        c.blockLight = bytes;
        if (light.skylight) {
            if (!level.getByteArray("SkyLight", bytes, len) || len < kChunkNibbles)
                return unreadable(out, nullptr);
            c.skyLight = bytes;
        }
    }
    return true;
}

// The column form of the calling worker's Anvil chunks.
AnvilScratch& anvilScratch() {
    thread_local std::unique_ptr<AnvilScratch> scratch;
    if (scratch == nullptr) scratch.reset(new AnvilScratch);
    return *scratch;
}

// What the mode needs of a chunk stored in sections, and which of its
// levels, for either section decoder (AnvilRequest, PaletteRequest).
template <class Request>
Request sectionRequest(const ChunkLoad& load) {
    const LightOptions& light = load.options.light;
    Request request;
    request.from = load.terrain.minLevel;
    request.count = load.terrain.levels;
    request.stored = load.terrain.storedLevels;
    request.blockLight = light.nightmode || light.skylight;
    request.skyLight = light.skylight;
    request.biomes = load.options.biomes;
    return request;
}

// A numeric chunk in a dimension whose levels start below 0: a chunk of
// 1.2 to 1.17 that a world of 1.18 on still holds as it was saved (the game
// converts a chunk only when it loads it). Its columns, levels 0 to 255,
// are moved up by the levels below 0, which are air without light.
struct RaisedColumns {
    std::vector<uint8_t> cells, blockLight, skyLight;
};

// Moves n levels per column of 4-bit values (packed two a byte) or of cells
// up by below levels into dst, columns of levels values.
void raiseColumns(const uint8_t* src, uint32_t n, uint32_t below, uint32_t levels, bool packed,
                  std::vector<uint8_t>& dst) {
    const uint32_t div = packed ? 2 : 1;
    dst.assign(size_t(levels) * 256 / div, 0);
    for (uint32_t col = 0; col < 256; ++col)
        memcpy(dst.data() + (size_t(col) * levels + below) / div, src + size_t(col) * n / div, n / div);
}

void raiseIntoRange(const LevelRange& range, RaisedColumns& raised, ChunkArrays& c) {
    const uint32_t below = uint32_t(-range.lowest), n = c.levels;
    raiseColumns(c.blocks, n, below, range.count, false, raised.cells);
    c.blocks = raised.cells.data();
    if (c.blockLight != nullptr) {
        raiseColumns(c.blockLight, n, below, range.count, true, raised.blockLight);
        c.blockLight = raised.blockLight.data();
    }
    if (c.skyLight != nullptr) {
        raiseColumns(c.skyLight, n, below, range.count, true, raised.skyLight);
        c.skyLight = raised.skyLight.data();
    }
    c.levels = range.count;
    c.top += below;
}

// Points c at the sections of an Anvil chunk's Level compound, turned into
// columns of the dimension's levels. Returns false when they are damaged.
bool readSections(const ChunkLoad& load, NbtTag& level, ChunkArrays& c, LoadOutput& out) {
    const LevelRange& range = load.options.scan.world;
    const bool raise = range.lowest < 0 && range.end() >= int32_t(kAnvilLevels);
    AnvilRequest request = sectionRequest<AnvilRequest>(load);
    if (raise)
        request = AnvilRequest{0,
                               kAnvilLevels,
                               kAnvilLevels,
                               request.blockLight,
                               request.skyLight,
                               request.biomes};  // every level, moved below
    if (!readAnvilSections(level, request, anvilScratch(), c, out.unknown))
        return unreadable(out, "Damaged sections\n");
    if (raise) {
        thread_local RaisedColumns raised;
        raiseIntoRange(range, raised, c);
    }
    return true;
}

// The column form of the calling worker's block-state chunks.
PaletteScratch& paletteScratch() {
    thread_local std::unique_ptr<PaletteScratch> scratch;
    if (scratch == nullptr) scratch.reset(new PaletteScratch);
    return *scratch;
}

// Where the names of block-state chunks become cells and biome ids.
const BlockStateLookup kBlockStateLookup{blockStateCell, biomeIdOfName};

// Points c at the sections of a block-state chunk (root: the document, or
// its Level compound before 1.18), turned into columns. Returns whether the
// chunk is drawn: a damaged one says so, one the game has not finished
// generating is passed over without a word.
bool readBlockStates(const ChunkLoad& load, const NbtTag& root, ChunkArrays& c, LoadOutput& out) {
    PaletteRequest request = sectionRequest<PaletteRequest>(load);
    request.range = load.options.scan.world;
    const PaletteResult r =
        readPaletteChunk(root, request, kBlockStateLookup, paletteScratch(), c, out.unknown);
    if (r.outcome == ChunkOutcome::kDamaged) return unreadable(out, "Damaged sections\n");
    return r.outcome == ChunkOutcome::kDrawn;
}

// Finds and checks the tags of a parsed chunk document, then copies it.
// Anvil chunks of 1.18 on have no Level compound: their tags lie in the
// document itself.
bool decodeChunk(const ChunkLoad& load, NbtDocument& doc, bool fromFile, uint64_t key, LoadOutput& out) {
    const bool anvil = load.options.scan.format == WorldFormat::kAnvil;
    NbtTag* level = nullptr;
    if (!doc.root().getCompound("Level", level) && !(anvil && doc.root().child("sections") != nullptr))
        return unreadable(out, "No level\n");
    NbtTag& tags = level != nullptr ? *level : doc.root();
    ChunkArrays c{};
    if (!tags.getInt("xPos", c.x) || !tags.getInt("zPos", c.z)) return unreadable(out, "No pos\n");
    out.placed = true;
    out.x = c.x;
    out.z = c.z;
    if (!load.area.contains(c.x, c.z)) {
        if (fromFile) say(out.log, "Chunk is out of bounds. %d %d\n", c.x, c.z);
        return false;
    }
    bool drawn = false;
    if (!anvil)
        drawn = readColumnArrays(load.options.light, tags, c, out);
    else if (level != nullptr && chunkLayout(doc.root()) == ChunkLayout::kNumeric)
        drawn = readSections(load, *level, c, out);
    else
        drawn = readBlockStates(load, doc.root(), c, out);
    if (!drawn) return false;
    copyChunk(load, c, key, out);
    return true;
}

// Sets up lightSet and denseSlot for the dx x dz slots of a load: the
// slots of the terrain's dense rows count as set already.
void markDenseSlots(const ChunkLoad& load, int64_t dx, int64_t dz) {
    const Terrain& terrain = load.terrain;
    const size_t n = terrain.lightByChunk ? size_t(dx * dz) : 0;
    lightSet.assign(n, 0);
    denseSlot.assign(n, false);
    for (int64_t sx = 0; n > 0 && sx < dx; ++sx)
        for (int64_t sz = 0; sz < dz; ++sz) {
            const int64_t row = chunkRow(terrain, sx, sz);
            if (row < 0 || size_t(row) >= terrain.denseRows.size() || !terrain.denseRows[size_t(row)])
                continue;
            denseSlot[size_t(sx * dz + sz)] = true;
            lightSet[size_t(sx * dz + sz)] = 1;
        }
}

}  // namespace

void resetChunkOwners(const ChunkLoad& load) {
    const int64_t dx = std::max<int64_t>(0, load.area.toX - load.area.fromX);
    const int64_t dz = std::max<int64_t>(0, load.area.toZ - load.area.fromZ);
    ownerFromX = load.area.fromX;
    ownerFromZ = load.area.fromZ;
    ownerSpanZ = dz;
    chunkOwner.assign(size_t(dx * dz), 0);
    markDenseSlots(load, dx, dz);
    setUpColumnCopy(load, columnCopy);
}

void releaseChunkOwners() {
    std::vector<uint64_t>().swap(chunkOwner);
    std::vector<uint8_t>().swap(lightSet);
    std::vector<bool>().swap(denseSlot);
}

void refreshColumnCopy(const ChunkLoad& load) { setUpColumnCopy(load, columnCopy); }

uint64_t chunkOwnerKey(int64_t x, int64_t z) {
    if (x < ownerFromX || z < ownerFromZ || z >= ownerFromZ + ownerSpanZ) return 0;
    const size_t slot = size_t((x - ownerFromX) * ownerSpanZ + (z - ownerFromZ));
    std::lock_guard<std::mutex> lock(ownerLock(slot));
    return slot < chunkOwner.size() ? chunkOwner[slot] : 0;
}

bool chunkCopied(int64_t x, int64_t z) {
    if (x < ownerFromX || z < ownerFromZ || z >= ownerFromZ + ownerSpanZ) return false;
    const size_t slot = size_t((x - ownerFromX) * ownerSpanZ + (z - ownerFromZ));
    std::lock_guard<std::mutex> lock(ownerLock(slot));
    return slot < chunkOwner.size() && chunkOwner[slot] != 0;
}

bool loadChunkFile(const ChunkLoad& load, const char* path, uint64_t key, LoadOutput& out) {
    bool ok = false;
    NbtDocument doc(path, ok);
    // A document that names its file failed after the file was found: the
    // chunk is there but cannot be read (a missing file is no chunk at all).
    if (!ok) return doc.filename.empty() ? false : unreadable(out, nullptr);
    return decodeChunk(load, doc, true, key, out);
}

bool loadChunkRecord(const ChunkLoad& load, unsigned char* bytes, unsigned int length, uint64_t key,
                     LoadOutput& out) {
    bool ok = false;
    NbtDocument doc(bytes, length, true, ok);
    if (!ok) return unreadable(out, nullptr);
    return decodeChunk(load, doc, false, key, out);
}
