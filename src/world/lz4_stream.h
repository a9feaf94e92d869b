// LZ4 chunk records: lz4-java's block stream, the framing the game writes
// them in (not the LZ4 frame format). The stream is a run of blocks, each
//   "LZ4Block"                   8 bytes
//   token                        high nibble 0x10 stored, 0x20 LZ4; low nibble
//                                the level: a block holds at most 1 << (10 + level) bytes
//   compressed length            u32, little-endian, as all three
//   decompressed length          u32
//   checksum                     u32: XXH32 of the decompressed bytes, seed
//                                0x9747b28c, low 28 bits
//   the compressed bytes
// up to an end block, whose two lengths and checksum are 0; what follows it
// is ignored. The decoder is strict: any block that lies about itself, and
// a stream that stops without its end block, fail.
#ifndef VORLITH_WORLD_LZ4_STREAM_H
#define VORLITH_WORLD_LZ4_STREAM_H

#include <cstddef>

namespace compressed {

// How decoding an LZ4 block stream went.
enum class Lz4Stream {
    kDecoded,        // every block up to the end block decoded, its checksum right
    kBadMagic,       // a block does not start with "LZ4Block"
    kUnknownMethod,  // a token whose high nibble is neither 0x10 nor 0x20
    kCutShort,       // a block's header or compressed bytes run past the input
    kTooLarge,       // the blocks decompress to more than the output holds
    kBadLengths,     // a stored block whose two lengths differ, a block larger
                     // than its level allows, one of the lengths 0 and the other not
    kBadData,        // LZ4 data that does not decode to exactly its stated length
    kBadChecksum,    // a block whose bytes do not match its checksum (an end block's is 0)
    kNoEnd,          // the input ends after whole blocks, without the end block
};

// Decodes the stream in[0, size) into out[0, capacity). Needs in readable
// for size bytes and out writable for capacity bytes. Returns kDecoded with
// produced set to the bytes written (possibly 0); otherwise what is wrong
// with the first block that fails, with produced and out's contents
// undefined. Nothing is written past capacity.
Lz4Stream decodeLz4Stream(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                          size_t& produced);

}  // namespace compressed

#endif
