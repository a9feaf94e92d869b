// Test support: LZ4 chunk records as the game writes them (lz4-java's block
// stream) and the external chunk files of Anvil region folders.
//
// Usage:
//   rw::lz4Stream(doc)                        // 64 KiB blocks and the end block
//   rw::lz4Stream(doc, 4096)                  // smaller blocks, more of them
//   rw::joined({rw::lz4Block(a, rw::kRawBlock), rw::lz4Block(b), rw::lz4EndBlock()})
//   wb::regionRecord({}, 2 + 128)             // the stub of an external zlib chunk
//   wb::writeFile(rw::externalChunkPath(w.dir(), -29, 69), wb::zlibBytes(doc));
#ifndef VORLITH_TESTS_RECORD_WRITER_H
#define VORLITH_TESTS_RECORD_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rw {

using Bytes = std::vector<uint8_t>;

// The offsets of a block's header fields.
constexpr size_t kTokenAt = 8, kCompressedAt = 9, kDecompressedAt = 13, kChecksumAt = 17;
constexpr size_t kBlockHeader = 21;

// How a block holds its bytes: compressed by LZ4_compress_default when that
// makes them smaller (else stored), always stored, or always compressed.
enum class BlockKind { kAsTheGame, kRaw, kLz4 };
constexpr BlockKind kRawBlock = BlockKind::kRaw;

// XXH32 of p[0, n) with the stream's seed, kept to its low 28 bits.
uint32_t lz4Checksum(const uint8_t* p, size_t n);
// One block of bytes (not empty) with its header right; level is the token's
// low nibble (6: blocks of up to 64 KiB).
Bytes lz4Block(const Bytes& bytes, BlockKind kind = BlockKind::kAsTheGame, int level = 6);
// The block that ends a stream (its token carries the stream's level).
Bytes lz4EndBlock(int level = 0);
// raw cut into blocks of blockSize (a power of two, 1 KiB to 32 MiB) and
// the end block, as the game's writer makes them.
Bytes lz4Stream(const Bytes& raw, size_t blockSize = 65536);

// Reads and writes a little-endian u32 at p.
uint32_t get32le(const Bytes& b, size_t at);
void put32le(Bytes& b, size_t at, uint32_t v);
// The pieces one after the other.
Bytes joined(const std::vector<Bytes>& pieces);
// n bytes that hardly compress (the same for every n's start).
Bytes noise(size_t n);

// The external file of chunk (cx, cz) in the region folder of world.
std::string externalChunkPath(const std::string& world, int cx, int cz);

}  // namespace rw

#endif
