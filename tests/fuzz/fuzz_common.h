// Shared pieces of the fuzz targets: a scratch directory per process, file
// writing, quiet standard output, checksum repair for mutated PNG, region,
// gzip files and LZ4 streams, the run settings the world targets take from the first bytes of
// their input, and buffer-length checks.
#ifndef VORLITH_FUZZ_COMMON_H
#define VORLITH_FUZZ_COMMON_H

#include <fcntl.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLITH_FUZZ_ASAN 1
#endif
#endif
#if !defined(VORLITH_FUZZ_ASAN) && defined(__SANITIZE_ADDRESS__)
#define VORLITH_FUZZ_ASAN 1
#endif
#ifndef VORLITH_FUZZ_ASAN
#define VORLITH_FUZZ_ASAN 0
#endif
#if VORLITH_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <libdeflate.h>
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_map.h"
#include "colors/biome_state.h"
#include "colors/block_slots.h"
#include "record_writer.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace fz {

// The program reports every step on standard output; the fuzzer's own
// messages go to standard error, so standard output is simply dropped.
inline void quietStdout() {
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

// Scratch files of the fuzz processes go to memory when /dev/shm is there.
inline void preferMemoryTmp() {
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
}

// A fresh directory for this process and tag (removed again when the process
// exits normally).
inline std::string scratchDir(const char* tag) {
    std::string dir = wb::tempDir(std::string("fuzz-") + tag);
    if (dir.empty()) abort();
    return dir;
}

// Writes the bytes to path, replacing the file; aborts when that fails, since
// a target that silently tests nothing is worse than one that stops.
inline void writeOrDie(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
}

// gzip at the fastest level: the targets compress every input.
inline std::vector<uint8_t> gzipFast(const uint8_t* data, size_t size) {
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
    std::vector<uint8_t> out(deflateBound(&zs, uLong(size)) + 64);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

// The formats carry checksums that almost every mutation breaks, which
// would stop the readers at the checksum test. The fixers below recompute
// them, so that mutated content reaches the code behind the test.

inline void put32be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t get32be(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// PNG: the CRC of every complete chunk after the signature.
inline void fixPngCrcs(std::vector<uint8_t>& b) {
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint32_t len = get32be(&b[pos]);
        if (len > b.size() - pos - 12) break;
        const uint32_t crc = uint32_t(crc32(0, &b[pos + 4], uInt(len + 4)));
        put32be(&b[pos + 8 + len], crc);
        pos += 12 + size_t(len);
    }
}

// Inflates a raw deflate stream with zlib, or with libdeflate when fast is
// set; returns the bytes it took (0 when it does not end within the data or
// the output limit) and the checksums of what it produced.
inline size_t rawInflate(const uint8_t* in, size_t n, uint32_t& adler, uint32_t& crc, uint32_t& outSize,
                         bool fast = false) {
    static std::vector<uint8_t> out(1024000);
    size_t used = 0;
    if (fast) {
        static libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
        size_t produced = 0;
        if (d == nullptr || libdeflate_deflate_decompress_ex(d, in, n, out.data(), out.size(), &used,
                                                             &produced) != LIBDEFLATE_SUCCESS)
            return 0;
        outSize = uint32_t(produced);
    } else {
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) return 0;
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = uInt(n);
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        used = n - zs.avail_in;
        outSize = uint32_t(out.size() - zs.avail_out);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return 0;
    }
    adler = uint32_t(adler32(1, out.data(), outSize));
    crc = uint32_t(crc32(0, out.data(), outSize));
    return used;
}

inline void put32le(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

// One record's stream at p[0, n): the zlib (Adler-32) or gzip (CRC-32 and
// length) trailer, when its stream decodes (with libdeflate when fast).
inline void fixRecordChecksums(uint8_t* p, size_t n, bool fast = false) {
    uint32_t adler = 0, crc = 0, outSize = 0;
    if (n >= 2 && (p[0] & 0x0F) == 8 && (p[1] & 0x20) == 0 && ((p[0] << 8) | p[1]) % 31 == 0) {
        const size_t used = rawInflate(p + 2, n - 2, adler, crc, outSize, fast);
        if (used != 0 && 2 + used + 4 <= n) put32be(p + 2 + used, adler);
    } else if (n >= 10 && p[0] == 0x1F && p[1] == 0x8B && p[2] == 8 && p[3] == 0) {
        const size_t used = rawInflate(p + 10, n - 10, adler, crc, outSize, fast);
        if (used != 0 && 10 + used + 8 <= n) {
            put32le(p + 10 + used, crc);
            put32le(p + 14 + used, outSize);
        }
    }
}

// Region file: the trailer of every record the location table points to.
inline void fixRegionChecksums(std::vector<uint8_t>& f) {
    if (f.size() < 4096) return;
    for (int i = 0; i < 1024; ++i) {
        const uint64_t offset = 4096ull * (get32be(&f[4 * i]) >> 8);
        if (offset == 0 || offset + 5 > f.size()) continue;
        const uint32_t length = get32be(&f[offset]);
        if (length < 1 || length - 1 > f.size() - offset - 5) continue;
        fixRecordChecksums(&f[offset + 5], length - 1);
    }
}

// A whole gzip file: the header check (when the header has one) and the
// trailer of every member in a row from the start, as long as the members
// decode (with libdeflate when fast).
inline void fixGzipFileChecksums(std::vector<uint8_t>& f, bool fast) {
    size_t pos = 0;
    while (f.size() - pos >= 10 && f[pos] == 0x1F && f[pos + 1] == 0x8B && f[pos + 2] == 8) {
        const uint8_t flags = f[pos + 3];
        size_t h = pos + 10;
        if (flags & 4) {
            if (f.size() - h < 2) return;
            h += 2 + size_t(f[h] | (f[h + 1] << 8));
        }
        for (const uint8_t text : {uint8_t(8), uint8_t(16)}) {
            if (!(flags & text)) continue;
            while (h < f.size() && f[h] != 0) ++h;
            ++h;
        }
        if (flags & 2) {
            if (h + 2 > f.size()) return;
            const uint32_t c = uint32_t(crc32(0, &f[pos], uInt(h - pos)));
            f[h] = uint8_t(c);
            f[h + 1] = uint8_t(c >> 8);
            h += 2;
        }
        if (h >= f.size()) return;
        uint32_t adler = 0, crc = 0, outSize = 0;
        const size_t used = rawInflate(&f[h], f.size() - h, adler, crc, outSize, fast);
        if (used == 0 || f.size() - h - used < 8) return;
        put32le(&f[h + used], crc);
        put32le(&f[h + used + 4], outSize);
        pos = h + used + 8;
    }
}

// An LZ4 block stream: the checksum of every block in a row from the start
// whose header is whole and whose bytes decode to its stated length.
inline void fixLz4Checksums(std::vector<uint8_t>& s) {
    static std::vector<uint8_t> out(32u << 20);
    size_t pos = 0;
    while (s.size() - pos >= rw::kBlockHeader) {
        const unsigned method = s[pos + rw::kTokenAt] & 0xF0;
        const uint32_t compressed = rw::get32le(s, pos + rw::kCompressedAt);
        const uint32_t decompressed = rw::get32le(s, pos + rw::kDecompressedAt);
        const uint8_t* data = &s[pos] + rw::kBlockHeader;
        if (decompressed == 0 || decompressed > out.size()) return;
        if (compressed > s.size() - pos - rw::kBlockHeader || compressed > uint32_t(INT32_MAX)) return;
        if (method == 0x10) {
            if (compressed != decompressed) return;
            memcpy(out.data(), data, decompressed);
        } else if (method != 0x20 || LZ4_decompress_safe(reinterpret_cast<const char*>(data),
                                                         reinterpret_cast<char*>(out.data()), int(compressed),
                                                         int(decompressed)) != int(decompressed)) {
            return;
        }
        rw::put32le(s, pos + rw::kChecksumAt, rw::lz4Checksum(out.data(), decompressed));
        pos += rw::kBlockHeader + compressed;
    }
}

// Number of input bytes the world targets take as run settings.
constexpr size_t kSettingBytes = 2;

// Sets the globals the way the driver leaves them before a terrain load of
// the widened area of chunks -1..1 (pass area: chunk 0), with the switches
// taken from two setting bytes:
//   a: bits 0-1 orientation, 2 night, 3 sky light, 4 cave map, 5 cave
//      blending, 6 nether (hell or server hell by bit 7), 7 marker in chunk 0
//   b: low 4 bits: lowest level 7 * n; high 4 bits: top 128 - 8 * n
//      (a range that leaves nothing falls back to all 128 levels)
inline void applySettings(uint8_t a, uint8_t b) {
    tu::resetGlobals();
    g_Settings.orientation = Orientation(a & 3);
    g_Settings.nightmode = (a >> 2) & 1;
    g_Settings.skylight = (a >> 3) & 1;
    g_Settings.underground = (a >> 4) & 1;
    g_Settings.blendUnderground = (a >> 5) & 1;
    if ((a >> 6) & 1) {
        if ((a >> 7) & 1)
            g_Settings.serverHell = 1;
        else
            g_Settings.hell = 1;
    }
    if ((a >> 7) & 1) {
        g_Settings.markers = {Marker{0, 0, b & 15, b >> 4, 253}};
    }
    uint32_t minY = 7u * (b & 15), top = 128u - 8u * (b >> 4);
    if (minY >= top) {
        minY = 0;
        top = 128;
    }
    g_Pass.minLevel = minY;
    g_Pass.levels = top - minY;

    g_Pass.fromChunkX = g_Pass.fromChunkZ = -1;
    g_Pass.toChunkX = g_Pass.toChunkZ = 2;
    g_Pass.totalFromChunkX = g_Pass.totalFromChunkZ = 0;
    g_Pass.totalToChunkX = g_Pass.totalToChunkZ = 1;
    const uint32_t span = 16u * uint32_t(g_Pass.toChunkX - g_Pass.fromChunkX);
    g_Pass.mapsizeX = span;
    g_Pass.mapsizeZ = span;
}

// Number of input bytes the Anvil target takes as run settings.
constexpr size_t kAnvilSettingBytes = 3;

// applySettings(a, b) for a dimension of Anvil chunks, with b's level range
// over their 256 levels, on section bounds and off them (lowest 17 * n from
// the low 4 bits; top 256 - 15 * n from the high 4 bits; a range that
// leaves nothing: all 256), and the switches of c:
//   bit 0 biome tints from the chunk's Biomes, bit 1 (read by the target)
//   a zlib-compressed record rather than a stored one
// Every Anvil block starts without a cell, as at the start of a run.
inline void applyAnvilSettings(uint8_t a, uint8_t b, uint8_t c) {
    applySettings(a, b);
    resetBlockSlots();
    g_Pass.regionFormat = true;
    g_Pass.format = WorldFormat::kAnvil;
    g_Pass.world = LevelRange{0, 256};
    g_Pass.storedGuess = 128;  // every input starts as a run does
    uint32_t minY = 17u * (b & 15), top = 256u - 15u * (b >> 4);
    if (minY >= top) {
        minY = 0;
        top = 256;
    }
    g_Pass.minLevel = minY;
    g_Pass.levels = top - minY;
    g_Settings.useBiomes = c & 1;
    if (g_Settings.useBiomes) clearBiomeMap(passShape(), kNoBiome);
}

// Checks that the terrain buffers are as long as their extents say. Under
// the address checker its shadow memory answers at once (reading every byte
// under coverage tracing would cost more than the load); elsewhere every
// byte is read.
inline void checkRegion(const void* p, uint64_t bytes) {
    if (bytes == 0) return;
    if (p == nullptr) abort();
#if VORLITH_FUZZ_ASAN
    if (__asan_region_is_poisoned(const_cast<void*>(p), size_t(bytes)) != nullptr) abort();
#else
    volatile uint8_t sink = 0;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (uint64_t i = 0; i < bytes; ++i) sink = sink ^ b[i];
#endif
}

inline void checkTerrain(uint64_t lightBytes) {
    const uint64_t columns = uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ;
    checkRegion(tu::terrain().cells, columns * tu::terrain().storedLevels);
    checkRegion(tu::terrain().heightMap, columns * sizeof(uint32_t));
    if (tu::terrain().light != nullptr) checkRegion(tu::terrain().light, lightBytes);
}

// Bytes of the light buffer the layout uses: (stored levels + 1) / 2 per column.
inline uint64_t usedLightBytes() {
    return uint64_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * ((uint64_t(tu::terrain().storedLevels) + 1) / 2);
}

}  // namespace fz

#endif
