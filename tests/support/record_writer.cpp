/*
 * Builds LZ4 block streams in memory for tests that need chunk records with known contents.
 * lz4Stream cuts its input, passes each piece to lz4Block and closes with lz4EndBlock; both get
 * their fixed fields from header. A block is therefore one header followed by its body, and a
 * stream is blocks laid end to end.
 */
#include "record_writer.h"

#include <lz4.h>
#include <xxhash.h>

namespace rw {

uint32_t lz4Checksum(const uint8_t* p, size_t n) { return XXH32(p, n, 0x9747b28c) & 0x0FFFFFFF; }

uint32_t get32le(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

namespace {

Bytes header(uint8_t token, uint32_t compressed, uint32_t decompressed, uint32_t checksum) {
    // Eight letters and the token fill bytes 0 to 8; the resize adds zeros up to 21, so the three
    // fields can be written in place at 9, 13 and 17.
    Bytes h = {'L', 'Z', '4', 'B', 'l', 'o', 'c', 'k', token};
    h.resize(kBlockHeader);
    put32le(h, kCompressedAt, compressed);
    put32le(h, kDecompressedAt, decompressed);
    put32le(h, kChecksumAt, checksum);
    return h;
}

Bytes compressLz4(const Bytes& bytes) {
    Bytes out(size_t(LZ4_compressBound(int(bytes.size()))));
    const int n =
        LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<char*>(out.data()),
                             int(bytes.size()), int(out.size()));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

}  // namespace

Bytes lz4Block(const Bytes& bytes, BlockKind kind, int level) {
    Bytes body = kind == BlockKind::kRaw ? bytes : compressLz4(bytes);
    bool raw = kind == BlockKind::kRaw;
    // Input that does not shrink is stored as it is, and the token has to say so.
    if (kind == BlockKind::kAsTheGame && body.size() >= bytes.size()) {
        body = bytes;
        raw = true;
    }
    // Both the checksum and the last size describe the uncompressed bytes, even when the body is
    // compressed.
    Bytes b = header(uint8_t((raw ? 0x10 : 0x20) | level), uint32_t(body.size()), uint32_t(bytes.size()),
                     lz4Checksum(bytes.data(), bytes.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes lz4EndBlock(int level) { return header(uint8_t(0x10 | level), 0, 0, 0); }

Bytes lz4Stream(const Bytes& raw, size_t blockSize) {
    // The smallest level whose 1024 << level reaches blockSize: 4096 gives 2, 65536 gives 6.
    int level = 0;
    while ((size_t(1024) << level) < blockSize) ++level;
    Bytes out;
    for (size_t at = 0; at < raw.size(); at += blockSize) {
        const size_t n = raw.size() - at < blockSize ? raw.size() - at : blockSize;
        const Bytes block =
            lz4Block(Bytes(raw.begin() + long(at), raw.begin() + long(at + n)), BlockKind::kAsTheGame, level);
        out.insert(out.end(), block.begin(), block.end());
    }
    const Bytes end = lz4EndBlock(level);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Bytes joined(const std::vector<Bytes>& pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes noise(size_t n) {
    Bytes b(n);
    uint32_t s = 12345;
    for (uint8_t& v : b) {
        s = s * 1103515245u + 12345u;
        // The high bits are taken because the low bits of such a generator repeat after short
        // cycles.
        v = uint8_t(s >> 23);
    }
    return b;
}

std::string externalChunkPath(const std::string& world, int cx, int cz) {
    return world + "/region/c." + std::to_string(cx) + "." + std::to_string(cz) + ".mcc";
}

}  // namespace rw
