#include "world/lz4_stream.h"

#include <lz4.h>
#include <xxhash.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace compressed {

namespace {

constexpr unsigned char kMagic[8] = {'L', 'Z', '4', 'B', 'l', 'o', 'c', 'k'};
constexpr size_t kHeaderBytes = 21;
constexpr unsigned kStored = 0x10, kLz4 = 0x20;
constexpr unsigned kLevelBase = 10;  // a block of level n holds at most 1 << (10 + n) bytes
constexpr uint32_t kSeed = 0x9747b28c;
constexpr uint32_t kChecksumMask = 0x0FFFFFFF;

uint32_t get32le(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header of one block.
struct Block {
    unsigned method, level;
    uint32_t compressed, decompressed, checksum;
};

// Reads the header at in[0, left) into block; kDecoded when it is whole
// and its fields go together.
Lz4Stream readHeader(const unsigned char* in, size_t left, Block& block) {
    if (left == 0) return Lz4Stream::kNoEnd;
    if (memcmp(in, kMagic, left < sizeof(kMagic) ? left : sizeof(kMagic)) != 0) return Lz4Stream::kBadMagic;
    if (left < kHeaderBytes) return Lz4Stream::kCutShort;
    block.method = in[8] & 0xF0;
    block.level = in[8] & 0x0F;
    block.compressed = get32le(in + 9);
    block.decompressed = get32le(in + 13);
    block.checksum = get32le(in + 17);
    if (block.method != kStored && block.method != kLz4) return Lz4Stream::kUnknownMethod;
    if ((block.compressed == 0) != (block.decompressed == 0)) return Lz4Stream::kBadLengths;
    if (block.method == kStored && block.compressed != block.decompressed) return Lz4Stream::kBadLengths;
    if (block.decompressed > uint32_t(1) << (kLevelBase + block.level)) return Lz4Stream::kBadLengths;
    return Lz4Stream::kDecoded;
}

// Decodes the bytes of block from data into out, which has room for them.
Lz4Stream decodeBlock(const Block& block, const unsigned char* data, unsigned char* out) {
    if (block.method == kStored) {
        memcpy(out, data, block.decompressed);
    } else {
        // The level bounds the decompressed length to 32 MiB; LZ4 data
        // cannot take more than about that much either.
        if (block.compressed > uint32_t(INT_MAX)) return Lz4Stream::kBadData;
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out),
                                            int(block.compressed), int(block.decompressed));
        if (got < 0 || uint32_t(got) != block.decompressed) return Lz4Stream::kBadData;
    }
    if ((XXH32(out, block.decompressed, kSeed) & kChecksumMask) != block.checksum)
        return Lz4Stream::kBadChecksum;
    return Lz4Stream::kDecoded;
}

}  // namespace

Lz4Stream decodeLz4Stream(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                          size_t& produced) {
    size_t pos = 0, written = 0;
    for (;;) {
        Block block;
        const Lz4Stream header = readHeader(in + pos, size - pos, block);
        if (header != Lz4Stream::kDecoded) return header;
        pos += kHeaderBytes;
        if (block.decompressed == 0) {
            if (block.checksum != 0) return Lz4Stream::kBadChecksum;
            produced = written;
            return Lz4Stream::kDecoded;
        }
        if (block.compressed > size - pos) return Lz4Stream::kCutShort;
        if (block.decompressed > capacity - written) return Lz4Stream::kTooLarge;
        const Lz4Stream decoded = decodeBlock(block, in + pos, out + written);
        if (decoded != Lz4Stream::kDecoded) return decoded;
        pos += block.compressed;
        written += block.decompressed;
    }
}

}  // namespace compressed
