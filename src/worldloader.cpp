// Terrain buffers and chunk decoding, world scanning, the region file
// reader, area loading, the biome map and the whole-world crop.
#include "worldloader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filesystem.h"
#include "globals.h"
#include "helper.h"
#include "nbt.h"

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
// Both scans skip coordinates outside this range. For regions the test is on the first chunk: 32 *
// 124 = 3968 passes and its last chunk is 3999, while 32 * -125 = -4000 is refused.
constexpr int kScanLow = -3999, kScanHigh = 3999;

// Each entry takes 4 bytes, hence 1024 * 4 = 4096. loadRegion reads the header into its input
// buffer, so kRegionInput must not drop below this.
constexpr size_t kRegionHeader = 4096;        // 1024 location entries
constexpr size_t kRegionInput = 102400;       // largest compressed chunk accepted
constexpr size_t kRegionOutput = 1024000;     // largest decompressed chunk accepted

constexpr int kBiomeSide = 512;  // biome cache: one value per column of a region
constexpr size_t kBiomeValues = size_t(kBiomeSide) * kBiomeSide;

// Block ids after applying the chunk's data value: rewrite[id][data].
struct RewriteTable {
    // Indexed by a whole byte and a 4-bit value, so a lookup needs no range check. The highest id
    // made below is 239 + 15 = 254, which still fits a byte.
    uint8_t id[256][16];
    RewriteTable() {
        for (int b = 0; b < 256; ++b)
            for (int d = 0; d < 16; ++d) id[b][d] = static_cast<uint8_t>(b);
        // Starts at 1 because data value 0 keeps the plain id set by the loop above.
        for (int d = 1; d < 16; ++d) {
            id[35][d] = static_cast<uint8_t>(239 + d);  // wool colours
            id[17][d] = static_cast<uint8_t>(237 + d);  // log kinds
            id[44][d] = static_cast<uint8_t>(232 + d);  // half-step kinds
        }
        // Only the low two bits of the leaf data choose the id: data 5 gives 5 % 4 = 1 and so 231.
        static const uint8_t leaves[4] = {18, 231, 232, 231};
        for (int d = 0; d < 16; ++d) id[18][d] = leaves[d % 4];
        id[43][1] = 24;  // double steps look like the block they are made of
        id[43][2] = 5;
        id[43][3] = 4;
    }
};
const RewriteTable kRewrite;

// Spreads the 64 bytes of one chunk column's 4-bit values to one byte per
// level: the low half of byte k is level 2k, the high half level 2k + 1.
inline void unpackNibbles(const uint8_t* packed, uint8_t* out) {
    for (int k = 0; k < kLevels / 2; ++k) {
        // A packed byte 0xA3 at k = 4 puts 3 in level 8 and 10 in level 9.
        out[2 * k] = static_cast<uint8_t>(packed[k] & 0x0F);
        out[2 * k + 1] = static_cast<uint8_t>(packed[k] >> 4);
    }
}

// Area extent in blocks along world X and Z (the buffer axes are exchanged
// for East and West).
inline void areaExtent(int64_t& extX, int64_t& extZ) {
    if (g_Orientation == East || g_Orientation == West) {
        extX = g_MapsizeZ;
        extZ = g_MapsizeX;
    } else {
        extX = g_MapsizeX;
        extZ = g_MapsizeZ;
    }
}

// Buffer column of the area column (x, z), or -1 when it lies outside the buffers.
inline int64_t columnIndex(int64_t x, int64_t z) {
    // Takes block coordinates relative to the area's corner, in world directions, and turns them
    // for the view. Signed 64-bit values let coordinates outside the area go negative and be
    // caught below instead of wrapping.
    const int64_t mx = g_MapsizeX, mz = g_MapsizeZ;
    int64_t bx, bz;
    // With g_MapsizeX = 32 and g_MapsizeZ = 48, East maps (x 0, z 0) to bx = 0, bz = 47 and so to
    // index 47; x then runs to 47 and z to 31.
    switch (g_Orientation) {
        case East: bx = z; bz = mz - 1 - x; break;
        case South: bx = mx - 1 - x; bz = mz - 1 - z; break;
        case West: bx = mx - 1 - z; bz = x; break;
        default: bx = x; bz = z; break;
    }
    if (bx < 0 || bz < 0 || bx >= mx || bz >= mz) return -1;
    // Columns with the same bx lie next to each other. Callers multiply the index by g_MapsizeY
    // for g_Terrain, or by the bytes per column for g_Light.
    return bx * mz + bz;
}

// The To bounds are exclusive, which is why finishBounds adds one to the last chunk found.
inline bool inArea(int64_t cx, int64_t cz) {
    return cx >= g_FromChunkX && cx < g_ToChunkX && cz >= g_FromChunkZ && cz < g_ToChunkZ;
}

// floor(v / 32) for negative values too.
inline int64_t regionOf(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Opens a regular file for binary reading; anything else (missing, a
// directory, a device) counts as a file that cannot be opened.
FILE* openRegularFile(const char* path) {
    if (path == nullptr || !fileExists(path)) return nullptr;
    return fopen(path, "rb");
}

// The list owns its entries: the path comes from strdup and needs free, the struct comes from new
// and needs delete.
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

// The bounds start inverted, so the first widenBounds call sets both ends. If nothing is found,
// From stays above To.
void startBounds() {
    g_FromChunkX = g_FromChunkZ = 10000000;
    g_ToChunkX = g_ToChunkZ = -10000000;
}

// During a scan the To bounds hold the last chunk itself; they become exclusive in finishBounds.
void widenBounds(int32_t x, int32_t z) {
    g_FromChunkX = std::min(g_FromChunkX, x);
    g_FromChunkZ = std::min(g_FromChunkZ, z);
    g_ToChunkX = std::max(g_ToChunkX, x);
    g_ToChunkZ = std::max(g_ToChunkZ, z);
}

// Must run exactly once per scan, after the last widenBounds, since another call would move the To
// bounds again.
void finishBounds() {
    ++g_ToChunkX;
    ++g_ToChunkZ;
    printf("Min: (%d|%d) Max: (%d|%d)\n", g_FromChunkX, g_FromChunkZ, g_ToChunkX, g_ToChunkZ);
}

// Calls fn for every entry of the directory at path; false when it cannot be listed.
template <class F>
bool listDirectory(const std::string& path, F&& fn) {
    // Open and next both receive this writable, terminated copy of the path, so it has to live
    // until the directory is closed.
    std::vector<char> p(path.begin(), path.end());
    p.push_back('\0');
    myFile entry;
    DIR* dir = Dir::open(p.data(), entry);
    if (dir == nullptr) return false;
    // Open already delivers the first entry, so fn runs before the first call of next.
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
        // Beyond 2^40 further digits are read but no longer added. The result stays below about
        // 1.1e13, so the callers' multiplication by 32 cannot overflow.
        if (v < (int64_t(1) << 40)) v = v * 10 + (*s - '0');
    }
    return negative ? -v : v;
}

// Clamps instead of truncating, so a message about a huge region coordinate does not show a
// wrapped, plausible-looking number.
inline int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// ---------------------------------------------------------------------------
// Terrain buffers

void allocateTerrain() {
    // The g_Mapsize values must be set before this runs, because they fix all buffer sizes. The
    // old buffers are deleted before the new ones are made, which keeps the peak memory use down.
    delete[] g_Terrain;
    delete[] g_Light;
    delete[] g_HeightMap;
    g_Terrain = nullptr;
    g_Light = nullptr;
    g_HeightMap = nullptr;

    const uint64_t columns = uint64_t(g_MapsizeX) * g_MapsizeZ;
    g_HeightMap = new uint16_t[columns]();

    // The product is formed in 64 bits because columns is a uint64_t; large worlds exceed 32 bits.
    // The buffer starts zeroed, so places without a loaded chunk hold id 0.
    const uint64_t terrainSize = columns * g_MapsizeY;
    printf("Terrain takes up %.2fMiB", double(terrainSize) / 1048576.0);
    g_Terrain = new uint8_t[terrainSize]();

    if (g_Nightmode || g_Underground || g_BlendUnderground || g_Skylight) {
        // A byte holds two light levels. With g_MapsizeY = 128 and g_MapminY = 0 a column takes
        // 129 / 2 = 64 bytes; an odd g_MapminY makes it 130 / 2 = 65.
        lightsize = columns * ((uint64_t(g_MapsizeY) + 1 + (g_MapminY % 2)) / 2);
        printf(", lightmap %.2fMiB", double(lightsize) / 1048576.0);
        g_Light = new uint8_t[lightsize];
        // The value fills both halves of each byte: 0x11 is level 1 at night, 0x00 is darkness
        // that markTorch later lights, and 0xFF is full light. Night mode wins when cave mode is
        // set as well.
        const uint8_t initial = g_Nightmode ? 0x11 : (g_Underground ? 0x00 : 0xFF);
        memset(g_Light, initial, lightsize);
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
    // r counts down the open levels still needed below the last solid one. It stays 0 until a
    // solid block is met, so open space above the ceiling is ignored.
    int r = 0;
    int y3 = -1;
    // Finds the third open level in a row under something solid; ids 0, 10 and 11 count as open.
    // With solid levels 127 to 120 and open ones from 119 down, r goes 3, 2, 1, 0 and y3 becomes
    // 117.
    for (int y = kLevels - 1; y >= 0; --y) {
        const uint8_t id = column[y];
        if (id != 0 && id != 10 && id != 11) {
            r = 3;
        } else if (r > 0 && --r == 0) {
            y3 = y;
            break;
        }
    }
    // For y3 = 117 this clears the 10 levels 118 to 127. When no gap is found (y3 = -1) or it lies
    // below level 57, a fixed cut from level 83 up is used instead.
    if (y3 >= 57)
        memset(column + y3 + 1, 0, size_t(kLevels - 1 - y3));
    else
        memset(column + 83, 0, kLevels - 83);
}

// Cave mode: a torch at level y of area column (X, Z) lights the columns
// around it, but only those at least one chunk inside the area.
void markTorch(int64_t X, int64_t Z, int y) {
    int64_t extX, extZ;
    areaExtent(extX, extZ);
    // The clamps keep a 16-block border unlit. A torch at X = 20 reaches 16 to 37; an area 32
    // blocks wide gives at least 16 against at most 15, so the function returns without lighting
    // anything.
    const int64_t x0 = std::max<int64_t>(X - 18, 16), x1 = std::min<int64_t>(X + 17, extX - 17);
    const int64_t z0 = std::max<int64_t>(Z - 18, 16), z1 = std::min<int64_t>(Z + 17, extZ - 17);
    if (x0 > x1 || z0 > z1) return;
    const uint64_t stride = (uint64_t(g_MapsizeY) + 1) / 2;
    // Each step covers one light byte, that is two levels. For y = 64 and g_MapminY = 0, oo runs
    // 55, 57 to 71, which sets bytes 27 to 35 and so lights levels 54 to 71.
    for (int k = 0; k < 9; ++k) {
        const int64_t oo = int64_t(y) - 9 + 2 * k - int64_t(g_MapminY);
        if (oo < 0) continue;
        // Since oo only grows, later steps would lie above the buffer too; a negative oo is merely
        // skipped because later steps may still fit.
        if (oo >= int64_t(g_MapsizeY)) break;
        for (int64_t x = x0; x <= x1; ++x) {
            for (int64_t z = z0; z <= z1; ++z) {
                // Looked up for each column, because the view direction decides where neighbouring
                // world columns lie in the buffer.
                const int64_t col = columnIndex(x, z);
                if (col < 0) continue;
                const uint64_t idx = uint64_t(col) * stride + uint64_t(oo) / 2;
                if (idx < lightsize) g_Light[idx] = 0xFF;
            }
        }
    }
}

// Copies one validated chunk into the terrain buffers: column by column,
// each column of g_Terrain (and of g_Light) written as one run.
void copyChunk(const ChunkArrays& c) {
    // Marker colour per chunk column, -1 for none; a later marker wins.
    int markerColor[16][16];
    bool anyMarker = false;
    for (auto& row : markerColor)
        for (int& v : row) v = -1;
    // Bounded by the array size as well as by the count, so a count above kMaxMarkers does not
    // read past g_Markers.
    for (int i = 0; i < g_MarkerCount && i < kMaxMarkers; ++i) {
        const Marker& m = g_Markers[i];
        if (m.chunkX != c.x || m.chunkZ != c.z) continue;
        if (m.offsetX < 0 || m.offsetX > 15 || m.offsetZ < 0 || m.offsetZ > 15) continue;
        markerColor[m.offsetX][m.offsetZ] = m.color;
        anyMarker = true;
    }

    const bool nether = g_Hell || g_ServerHell;
    const uint32_t minY = g_MapminY;
    // Levels that both the buffer column and the chunk column have.
    const uint32_t levels = minY >= uint32_t(kLevels) ? 0 : std::min<uint32_t>(g_MapsizeY, kLevels - minY);
    // Bytes per column in g_Light. markTorch uses the same formula, and the two must stay equal or
    // torches would light the wrong columns.
    const uint64_t stride = (uint64_t(g_MapsizeY) + 1) / 2;
    // In cave mode the stored light levels are not copied; there the buffer is filled by torches
    // alone.
    const bool writeLight = g_Light != nullptr && !g_Underground && (g_Skylight || g_Nightmode);
    const bool torches = g_Light != nullptr && g_Underground;
    // Block position of the chunk relative to the area. decodeChunk has already checked the chunk
    // against the bounds, so neither value is negative.
    const int64_t baseX = 16 * (int64_t(c.x) - g_FromChunkX);
    const int64_t baseZ = 16 * (int64_t(c.z) - g_FromChunkZ);

    // Sky light as it is shaded: at night the sky only contributes a little.
    uint8_t skyShade[16];
    // At night level 15 becomes 15 / 3 - 2 = 3 and level 9 becomes 1. Levels below 6 come out
    // negative before clamp.
    for (int v = 0; v < 16; ++v) skyShade[v] = g_Nightmode ? clamp(v / 3 - 2) : uint8_t(v);

    uint8_t column[kLevels];   // block ids of the chunk column, after markers and ceiling
    uint8_t values[kLevels];   // data values, then light levels, one per level
    uint8_t sky[kLevels];
    uint8_t light[kLevels / 2];
    for (int lx = 0; lx < 16; ++lx) {
        for (int lz = 0; lz < 16; ++lz) {
            // Index of the column's level 0 among the block ids. For lx = 1, lz = 2 it is 2048 +
            // 256 = 2304; the 4-bit arrays hold two levels per byte, so they use base / 2 = 1152.
            const int base = 128 * lz + 2048 * lx;
            // Works on a copy because markers and the ceiling cut change the ids, while the
            // chunk's own data stays untouched.
            memcpy(column, c.blocks + base, kLevels);
            if (anyMarker && markerColor[lx][lz] >= 0)
                memset(column, markerColor[lx][lz], kLevels);
            // Runs after the marker. A column filled with one solid marker id has no gap, so it
            // loses levels 83 to 127 like other columns without one.
            if (nether) removeCeiling(column);

            const int64_t X = baseX + lx, Z = baseZ + lz;
            const int64_t col = columnIndex(X, Z);
            // levels is 0 when the area starts at level 128 or higher, where a chunk has nothing
            // to copy.
            if (col < 0 || levels == 0) continue;

            unpackNibbles(c.data + base / 2, values);
            // Level minY of the chunk lands at offset 0 of the buffer column. When the buffer
            // column is taller than the copied levels, the rest keeps its zeros.
            uint8_t* dst = g_Terrain + uint64_t(col) * g_MapsizeY;
            for (uint32_t o = 0; o < levels; ++o) {
                const uint32_t y = minY + o;
                dst[o] = kRewrite.id[column[y]][values[y]];
            }

            if (writeLight) {
                // Bytes this column's levels occupy; checked against the buffer.
                const uint64_t first = uint64_t(col) * stride;
                // Rounds up for an odd count: 5 levels occupy 3 bytes.
                const size_t touched = (levels + 1) / 2;
                // The blocks of this column are already written at this point; only its light is
                // skipped.
                if (first + touched > lightsize) continue;
                unpackNibbles(c.blockLight + base / 2, values);
                if (g_Skylight) {
                    unpackNibbles(c.skyLight + base / 2, sky);
                    // The brighter of block light and shaded sky light wins. Night mode without
                    // sky light skips this step and needs no sky array.
                    for (int y = 0; y < kLevels; ++y) values[y] = std::max(values[y], skyShade[sky[y]]);
                }
                const uint8_t* v = values + minY;
                uint8_t* ldst = g_Light + first;
                // The first copied level goes to the low half of byte 0 whatever minY is. Levels 3
                // and 12 in a row pack to 0xC3. Stopping at o + 1 < levels leaves a single last
                // level to the odd case below.
                for (uint32_t o = 0; o + 1 < levels; o += 2)
                    light[o / 2] = static_cast<uint8_t>(v[o] | (v[o + 1] << 4));
                // An odd level count leaves the high half of the last byte as it was.
                if (levels & 1)
                    light[touched - 1] = static_cast<uint8_t>((ldst[touched - 1] & 0xF0) | v[levels - 1]);
                memcpy(ldst, light, touched);
            } else if (torches) {
                for (uint32_t o = 0; o < levels; ++o) {
                    // Tests the chunk's own id, not the rewritten one. A torch may light columns
                    // of neighbouring chunks; as cave mode copies no stored light, loading those
                    // chunks later does not undo it, and load order does not matter.
                    if (column[minY + o] == 50) markTorch(X, Z, int(minY + o));
                }
            }
        }
    }
}

// Finds and checks the tags of a parsed chunk document, then copies it.
bool decodeChunk(NBT& doc, bool fromFile) {
    NBT_Tag* level = nullptr;
    if (!doc.getCompound("Level", level)) {
        puts("No level");
        return false;
    }
    ChunkArrays c{};
    if (!level->getInt("xPos", c.x) || !level->getInt("zPos", c.z)) {
        puts("No pos");
        return false;
    }
    // Checked before the block arrays, so chunks outside the area cost little more than parsing.
    // For a region record this is normal and stays silent, since a region can reach past the area.
    if (!inArea(c.x, c.z)) {
        if (fromFile) printf("Chunk is out of bounds. %d %d\n", c.x, c.z);
        return false;
    }
    unsigned char* bytes = nullptr;
    int len = 0;
    // A longer array is accepted, because copyChunk reads exactly the first 32768 ids. A shorter
    // one would be read past its end.
    if (!level->getByteArray("Blocks", bytes, len) || len < kChunkBlocks) {
        puts("No blocks");
        return false;
    }
    c.blocks = bytes;
    if (!level->getByteArray("Data", bytes, len) || len < kChunkNibbles) {
        puts("No block data");
        return false;
    }
    c.data = bytes;
    // The light arrays are required under the same settings that make copyChunk read them.
    // Changing one condition without the other would let it use a null pointer.
    if (g_Nightmode || g_Skylight) {
        if (!level->getByteArray("BlockLight", bytes, len) || len < kChunkNibbles) {
            puts("No block light");
            return false;
        }
        c.blockLight = bytes;
        if (g_Skylight) {
            if (!level->getByteArray("SkyLight", bytes, len) || len < kChunkNibbles) return false;
            c.skyLight = bytes;
        }
    }
    copyChunk(c);
    return true;
}

// Decodes one chunk: with length 0 source is the path of a gzip chunk file,
// otherwise length bytes of decompressed NBT (parsed in place).
bool loadChunk(const char* source, unsigned int length) {
    bool ok = false;
    if (length == 0) {
        NBT doc(source, ok);
        return ok && decodeChunk(doc, true);
    }
    // The parser takes a writable buffer, so source must really be writable here despite its const
    // type, as the output buffer of loadRegion is.
    NBT doc(reinterpret_cast<unsigned char*>(const_cast<char*>(source)), length, true, ok);
    return ok && decodeChunk(doc, false);
}

// ---------------------------------------------------------------------------
// Region files

inline uint32_t sectorOf(const unsigned char* entry) {
    // Reads a big-endian 24-bit number and leaves the entry's fourth byte out. Bytes 00 00 02 01
    // give sector 2, which is file offset 2 * 4096 = 8192.
    return (uint32_t(entry[0]) << 16) | (uint32_t(entry[1]) << 8) | entry[2];
}

// Returns true once the file has at least one listed record, even if no chunk could be decoded,
// and false otherwise. loaded is added to and not reset, so a caller can sum over several regions.
bool loadRegion(const char* path, bool reportOpenError, int& loaded) {
    FILE* file = openRegularFile(path);
    if (file == nullptr) {
        if (reportOpenError) printf("Error opening region file %s\n", path);
        return false;
    }
    // Holds the header first and then each compressed record in turn; the offsets are taken out of
    // it before the first record overwrites it.
    std::unique_ptr<unsigned char[]> input(new unsigned char[kRegionInput]);
    if (fread(input.get(), 1, kRegionHeader, file) != kRegionHeader) {
        printf("Header too short in %s\n", path);
        fclose(file);
        return false;
    }
    // Distinct record offsets in file order; a sector shared by entries is read once.
    uint64_t offsets[1024];
    int count = 0;
    for (int i = 0; i < 1024; ++i) {
        const uint32_t sector = sectorOf(input.get() + 4 * i);
        if (sector != 0) offsets[count++] = uint64_t(sector) * 4096;
    }
    // Sorting makes the file be read in one forward pass, and it is needed for unique, which
    // removes only neighbouring duplicates.
    std::sort(offsets, offsets + count);
    count = int(std::unique(offsets, offsets + count) - offsets);
    if (count == 0) {
        fclose(file);
        return false;
    }

    // Stays 0 if the size cannot be found. Then every offset, being at least 4096, fails the test
    // in the loop and no record is read.
    uint64_t fileSize = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        if (end > 0) fileSize = uint64_t(end);
    }

    std::unique_ptr<unsigned char[]> output(new unsigned char[kRegionOutput]);
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    // Adding 32 to the window bits makes zlib detect a gzip or zlib header itself, so versions 1
    // and 2 need no separate handling. The one stream is reset for each record instead of being
    // set up again.
    const bool zReady = inflateInit2(&zs, 15 + 32) == Z_OK;

    for (int k = 0; k < count; ++k) {
        const uint64_t offset = offsets[k];
        // The size test is needed because seeking beyond the end of a file normally succeeds.
        if (offset > fileSize || fseeko(file, off_t(offset), SEEK_SET) != 0) {
            printf("Error seeking to chunk in region file %s\n", path);
            continue;
        }
        unsigned char head[5];
        if (fread(head, 1, 5, file) != 5) {
            printf("Error reading chunk size from region file %s\n", path);
            continue;
        }
        // The stored length is big-endian and counts the version byte: 00 00 10 00 means 4096, of
        // which 4095 bytes are compressed data. The signed cast turns lengths from 2^31 up
        // negative, and the range check then refuses them.
        const int64_t recordLength = int32_t((uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                                             (uint32_t(head[2]) << 8) | head[3]);
        if (recordLength == 0) continue;
        if (recordLength < 0 || recordLength - 1 > int64_t(kRegionInput)) {
            printf("Chunk too big in %s\n", path);
            continue;
        }
        const size_t need = size_t(recordLength - 1);
        if (fread(input.get(), 1, need, file) != need) {
            printf("Not enough input for chunk in %s\n", path);
            continue;
        }
        const int version = head[4];
        if (version != 1 && version != 2) {
            printf("Unsupported McRegion version: %d\n", version);
            continue;
        }
        if (!zReady || inflateReset(&zs) != Z_OK) {
            printf("Error decompressing chunk from %s\n", path);
            continue;
        }
        zs.next_in = input.get();
        zs.avail_in = uInt(need);
        zs.next_out = output.get();
        zs.avail_out = uInt(kRegionOutput);
        // Everything is inflated in one call, so anything but Z_STREAM_END means damaged or cut
        // data, or a chunk larger than the output buffer.
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END) {
            printf("Error decompressing chunk from %s\n", path);
            continue;
        }
        const unsigned int produced = unsigned(kRegionOutput - zs.avail_out);
        // Must not reach loadChunk: a length of 0 there means that source is a file path.
        if (produced == 0) continue;
        if (loadChunk(reinterpret_cast<const char*>(output.get()), produced)) ++loaded;
    }
    if (zReady) inflateEnd(&zs);
    fclose(file);
    return true;
}

// ---------------------------------------------------------------------------
// World scanning

bool scanChunkFiles(const std::string& world) {
    std::vector<std::string> top;
    const bool listed = listDirectory(world, [&](const myFile& e) {
        if (e.isdir && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0) top.push_back(e.name);
    });
    // Returns before the old list is released, so a folder that cannot be listed or has no
    // subfolders leaves the previous scan and bounds in place.
    if (!listed || top.empty()) return false;

    releaseChunkList();
    startBounds();
    puts("Scanning world...");
    for (size_t n = 0; n < top.size(); ++n) {
        printProgress(unsigned(n), unsigned(top.size()));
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
                // Searching for the second dot starts at name + 3, so an empty first number, as in
                // "c..5", needs its own case. Without a second dot z stays 0.
                if (name[2] == '.') {
                    z = base10(name + 3);
                } else if (name[2] != '\0') {
                    const char* dot = strchr(name + 3, '.');
                    if (dot != nullptr) z = base10(dot + 1);
                }
                if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
                    printf("Ignoring bad chunk at %d %d\n", x, z);
                    return;
                }
                // The bounds come from file names alone; the files are not opened during this
                // scan.
                widenBounds(x, z);
                addWorldFile(x, z, d2 + "/" + name);
            });
        }
    }
    printProgress(10, 10);
    finishBounds();
    return true;
}

bool scanRegionFiles(const std::string& world) {
    releaseChunkList();
    // Here the bounds are widened from the region headers and not from the names, because a region
    // may be only partly filled.
    startBounds();
    puts("Scanning world...");
    const std::string regionDir = world + "/region";
    listDirectory(regionDir, [&](const myFile& e) {
        if (e.isdir || strncmp(e.name, "r.", 2) != 0) return;
        const char* name = e.name;
        // Without this, name + 3 below would point past the terminator of a file called just "r.".
        if (name[2] == '\0') return;
        const char* zText;
        if (name[2] == '.') {
            zText = name + 3;
        } else {
            const char* dot = strchr(name + 3, '.');
            if (dot == nullptr) return;
            zText = dot + 1;
        }
        // Region numbers become the coordinates of the first chunk: "r.-1.2.mcr" gives x = -32 and
        // z = 64.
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
            // A region that cannot be read keeps its list entry but loses its path, and it adds
            // neither points nor bounds. Erasing it would upset the loop running over the list.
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
            // The header lists chunks row by row along x: entry 33 is the chunk one step in x and
            // one in z from the region's first chunk.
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
    // Adds one border chunk on each side. A single chunk gives n = 3 * 3 = 9, and with 128 levels
    // 9 * 256 * 128 = 294912 bytes of blocks.
    const uint64_t n = uint64_t(int64_t(chunksX) + 2) * uint64_t(int64_t(chunksZ) + 2);
    uint64_t size = n * 256 * g_MapsizeY;
    // Light needs half a byte per block, so the same example grows to 442368 bytes. Biomes then
    // add 2 bytes for each of a chunk's 256 columns.
    if (g_Nightmode || g_Underground || g_Skylight || g_BlendUnderground) size += size / 2;
    if (g_UseBiomes) size += 512 * n;
    return size;
}

void clearLightmap() {
    if (g_Light != nullptr) memset(g_Light, 0, lightsize);
}

bool scanWorldDirectory(const char* path) {
    const std::string world = path == nullptr ? std::string() : std::string(path);
    // g_RegionFormat also decides how the list is read later, so it must not change between a scan
    // and loadEntireTerrain or calcBitmapOverdraw.
    return g_RegionFormat ? scanRegionFiles(world) : scanChunkFiles(world);
}

bool loadTerrain(const char* path, int& loaded) {
    loaded = 0;
    if (path == nullptr || *path == '\0') return false;
    allocateTerrain();

    if (!g_RegionFormat) {
        std::string base(path);
        if (base.back() != '/') base += '/';
        puts("Loading all chunks..");
        const int64_t fromX = g_FromChunkX, toX = g_ToChunkX;
        const int64_t fromZ = g_FromChunkZ, toZ = g_ToChunkZ;
        std::string name;
        for (int64_t cz = fromZ; cz < toZ; ++cz) {
            printProgress(unsigned(cz - fromZ), unsigned(toZ - fromZ));
            for (int64_t cx = fromX; cx < toX; ++cx) {
                name = base;
                // Chunk files lie in folders named after the coordinates modulo 64. The extra + 64
                // keeps the remainder positive: for cx = -13 it is 51, where plain % would give
                // -13.
                name += base36(int(((cx % 64) + 64) % 64));
                name += '/';
                name += base36(int(((cz % 64) + 64) % 64));
                name += "/c.";
                name += base36(int(cx));
                name += '.';
                name += base36(int(cz));
                name += ".dat";
                // Builds a path for each position in the area, whether or not a file exists there;
                // a failed load just is not counted.
                if (loadChunk(name.c_str(), 0)) ++loaded;
            }
        }
        printProgress(10, 10);
        return true;
    }

    // 40 is enough for the longest name: "/region/r." takes 10, two numbers up to 22, the dot 1,
    // ".data" 5 and the terminator 1, together 39.
    const size_t size = strlen(path) + 40;
    std::unique_ptr<char[]> name(new char[size]);
    puts("Loading all chunks..");
    // The exclusive To bound is used as if it were inclusive, so a bound of 64 also visits the
    // region starting at 64. inArea then drops that region's chunks.
    const int64_t x0 = 32 * regionOf(g_FromChunkX), x1 = 32 * regionOf(g_ToChunkX);
    const int64_t z0 = 32 * regionOf(g_FromChunkZ), z1 = 32 * regionOf(g_ToChunkZ);
    for (int64_t x = x0; x <= x1; x += 32) {
        printProgress(unsigned(x - x0), unsigned(x1 - x0));
        for (int64_t z = z0; z <= z1; z += 32) {
            // x and z are multiples of 32, so the division is exact for negative values too.
            const int rx = int(x / 32), rz = int(z / 32);
            snprintf(name.get(), size, "%s/region/r.%d.%d.mcr", path, rx, rz);
            // The .data name is tried when the .mcr file is absent, has a short header or lists no
            // chunks.
            if (loadRegion(name.get(), false, loaded)) continue;
            snprintf(name.get(), size, "%s/region/r.%d.%d.data", path, rx, rz);
            loadRegion(name.get(), false, loaded);
        }
    }
    return true;
}

bool loadEntireTerrain() {
    // Needs a scan first, and the map size set from its bounds, because the buffers are allocated
    // right after this. Success does not mean that chunks were decoded.
    if (chunks.empty()) return false;
    allocateTerrain();
    const unsigned n = unsigned(chunks.size());
    puts("Loading all chunks..");
    int counter = 0;
    for (unsigned i = 0; i < n; ++i) {
        printProgress(i, n);
        if (g_RegionFormat)
            loadRegion(chunks[i]->path, true, counter);
        else
            loadChunk(chunks[i]->path, 0);
    }
    printProgress(10, 10);
    return true;
}

void loadBiomeMap(const char* dir) {
    puts("Loading biome data...");
    const uint64_t needed = uint64_t(g_MapsizeX) * g_MapsizeZ;
    // g_BiomeMapSize counts values, not bytes. A buffer that is large enough is reused; otherwise
    // it is replaced using malloc and free, so it must not be released with delete[].
    if (g_BiomeMapSize == 0 || g_BiomeMapSize < needed) {
        free(g_BiomeMap);
        g_BiomeMap = static_cast<uint16_t*>(malloc(size_t(std::max<uint64_t>(needed, 1)) * sizeof(uint16_t)));
        g_BiomeMapSize = needed;
    }
    // Columns whose cache file is missing or too short keep this 0.
    if (needed > 0) memset(g_BiomeMap, 0, needed * sizeof(uint16_t));

    // The area in world block columns.
    const int64_t areaX0 = 16 * int64_t(g_FromChunkX), areaX1 = 16 * int64_t(g_ToChunkX);
    const int64_t areaZ0 = 16 * int64_t(g_FromChunkZ), areaZ1 = 16 * int64_t(g_ToChunkZ);
    const int64_t rx0 = regionOf(g_FromChunkX), rx1 = regionOf(g_ToChunkX);
    const int64_t rz0 = regionOf(g_FromChunkZ), rz1 = regionOf(g_ToChunkZ);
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
            // Reading in units of 2 bytes makes got a count of values, which can be compared with
            // kBiomeValues directly.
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
            // For chunks 3 to 40 the area covers blocks 48 to 639: region 0 supplies 48 to 511 and
            // region 1 the rest. A region that only touches the exclusive end gives an empty
            // range.
            for (int64_t wz = wz0; wz < wz1; ++wz) {
                const int64_t i = wz - rz * kBiomeSide;
                for (int64_t wx = wx0; wx < wx1; ++wx) {
                    const int64_t j = wx - rx * kBiomeSide;
                    const int64_t col = columnIndex(wx - areaX0, wz - areaZ0);
                    if (col < 0) continue;
                    // The file is stored row by row along z, with the high byte first: bytes 01 02
                    // give 258. Combining the bytes by hand keeps this independent of the
                    // machine's byte order.
                    const unsigned char* v = &values[size_t(i * kBiomeSide + j) * 2];
                    g_BiomeMap[col] = uint16_t((v[0] << 8) | v[1]);
                }
            }
        }
    }
    printProgress(10, 10);
}

void calcBitmapOverdraw(int& left, int& right, int& top, int& bottom) {
    // Starting value for the minimum search; if the scan found no chunks, all four results keep
    // it.
    left = right = top = bottom = 268435455;
    const int64_t fx = g_FromChunkX, fz = g_FromChunkZ, tx = g_ToChunkX, tz = g_ToChunkZ;
    auto visit = [&](int64_t cx, int64_t cz) {
        // Chunk steps to the four picture edges, in the picture's own directions.
        const int64_t a = tz - 1 - fx + cx - cz;   // North left
        const int64_t b = tx - 1 - fz + cz - cx;   // North right
        const int64_t c = cx - fx + cz - fz;       // North top
        const int64_t d = tx + tz - 2 - cx - cz;   // North bottom
        int64_t l, r, t, u;
        // A chunk step is 32 pixels sideways and 16 up or down. In a 4 x 4 area from 0, chunk (0,
        // 0) has a = 3, b = 3, c = 0, d = 6, so facing North it leaves 96 left, 96 right, 0 above
        // and 96 below. Other directions assign the same four distances to other edges.
        switch (g_Orientation) {
            case East: l = 32 * c; r = 32 * d; t = 16 * b; u = 16 * a; break;
            case South: l = 32 * b; r = 32 * a; t = 16 * d; u = 16 * c; break;
            case West: l = 32 * d; r = 32 * c; t = 16 * a; u = 16 * b; break;
            default: l = 32 * a; r = 32 * b; t = 16 * c; u = 16 * d; break;
        }
        // The chunk nearest to an edge decides the width of that edge's empty band, so each edge
        // keeps its own minimum.
        if (l < left) left = int(l);
        if (r < right) right = int(r);
        if (t < top) top = int(t);
        if (u < bottom) bottom = int(u);
    };
    // In region format the file list holds only each region's first chunk, so the chunks from the
    // headers are used instead.
    if (g_RegionFormat) {
        for (const ChunkPos* p : points) visit(p->x, p->z);
    } else {
        for (const WorldFile* f : chunks) visit(f->x, f->z);
    }
}
