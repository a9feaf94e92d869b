// The LZ4 block stream decoder: the streams the game's writer makes, of one
// block or many, compressed and stored, decode to their bytes, into a buffer
// just large enough and not into one a byte smaller; each way a block can
// lie about itself, and a stream without its end block, fails with its
// reason, and nothing is written past the buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "record_writer.h"
#include "world/lz4_stream.h"
#include "worldbuilder.h"

namespace {

using compressed::Lz4Stream;
using rw::Bytes;

// Not zero, so that stray zeros written past the end are noticed too.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// A chunk document of the game's kind: long runs and some variety.
Bytes chunkDocument(int sections) {
    // Every third level gets one differing block, which breaks up the long runs. For y = 18 the
    // call passes 2, 18, 14, then 20 and 2. More sections give a longer document, which is how the
    // tests choose between one block and several.
    wb::AnvilChunk c(3, -4);
    c.fill(16 * sections, 1);
    for (int y = 0; y < 16 * sections; y += 3)
        c.set(y % 16, y, (y * 7) % 16, uint16_t(y + 2), uint8_t(y % 16));
    c.fillLight(3, 15);
    return wb::anvilNbt(c);
}

// The bytes are filled only when the result is kDecoded; after a failure they stay empty, whatever
// the decoder had already written.
struct Decoded {
    Lz4Stream result = Lz4Stream::kNoEnd;
    Bytes bytes;
};

// Decodes in (held in a buffer of exactly its size) into a buffer of
// capacity bytes; the guard bytes after it must stay as they are.
Decoded decode(const Bytes& in, size_t capacity) {
    // Buffer and guard are one allocation, but the decoder is told only of capacity, so an overrun
    // of up to 64 bytes lands in memory the test owns and can inspect.
    Bytes out(capacity + kGuardBytes, kGuard);
    size_t produced = 0;
    Decoded d;
    d.result = compressed::decodeLz4Stream(in.data(), in.size(), out.data(), capacity, produced);
    for (size_t k = 0; k < kGuardBytes; ++k)
        EXPECT_EQ(out[capacity + k], kGuard) << "written past the buffer";
    if (d.result == Lz4Stream::kDecoded) {
        EXPECT_LE(produced, capacity);
        d.bytes.assign(out.begin(), out.begin() + long(produced));
    }
    return d;
}

TEST(Lz4Stream, DecodesWhatTheWriterMakes) {
    // 70000 bytes of noise exceed 64 KiB, so the default stream has to split them over two blocks,
    // 65536 and 4464 bytes.
    const Bytes small = chunkDocument(3), large = chunkDocument(16), random = rw::noise(70000);
    ASSERT_GT(large.size(), 2u * 65536);  // three blocks of 64 KiB
    const Bytes exactlyOneKiB(1024, 7);
    // A level allows 1024 << level bytes: level 0 just fits the 1024 equal bytes, and the 70000
    // bytes of noise need level 7, since level 6 ends at 65536. A lone end block is a valid empty
    // stream, and whatever follows an end block is ignored.
    const struct {
        const char* name;
        Bytes raw, stream;
    } cases[] = {
        {"one block", small, rw::lz4Stream(small)},
        {"blocks of 64 KiB", large, rw::lz4Stream(large)},
        {"blocks of 1 KiB", large, rw::lz4Stream(large, 1024)},
        {"stored blocks", random, rw::lz4Stream(random)},
        {"stored and compressed blocks", rw::joined({random, small}),
         rw::joined({rw::lz4Block(random, rw::kRawBlock, 7), rw::lz4Block(small, rw::BlockKind::kLz4),
                     rw::lz4EndBlock()})},
        {"a block as large as its level allows", exactlyOneKiB,
         rw::joined({rw::lz4Block(exactlyOneKiB, rw::BlockKind::kLz4, 0), rw::lz4EndBlock()})},
        {"only the end block", {}, rw::lz4EndBlock(6)},
        {"bytes after the end block", small, rw::joined({rw::lz4Stream(small), rw::noise(40)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded roomy = decode(c.stream, c.raw.size() + 1000);
        EXPECT_EQ(roomy.result, Lz4Stream::kDecoded);
        EXPECT_TRUE(roomy.bytes == c.raw);
        const Decoded exact = decode(c.stream, c.raw.size());
        EXPECT_EQ(exact.result, Lz4Stream::kDecoded);
        EXPECT_TRUE(exact.bytes == c.raw);
        // For an empty document size() - 1 would wrap around to the largest size_t, and no buffer
        // is smaller than empty anyway.
        if (!c.raw.empty()) {
            EXPECT_EQ(decode(c.stream, c.raw.size() - 1).result, Lz4Stream::kTooLarge);
        }
    }
}

TEST(Lz4Stream, EachLieFailsWithItsReason) {
    // A compressed block, a stored block and the end block.
    const Bytes doc = chunkDocument(2), random = rw::noise(3000);
    const Bytes first = rw::lz4Block(doc, rw::BlockKind::kLz4);
    const Bytes good = rw::joined({first, rw::lz4Block(random, rw::kRawBlock), rw::lz4EndBlock()});
    // These are the offsets of the second block and of the end block, which is a header without
    // data. Edits add them to a field's position to reach a block other than the first.
    const size_t second = first.size(), end = good.size() - rw::kBlockHeader;
    ASSERT_LT(first.size(), doc.size());
    // The unedited stream must decode, so that each failure below is due to its edit alone.
    ASSERT_EQ(decode(good, doc.size() + random.size()).result, Lz4Stream::kDecoded);

    using Edit = std::function<void(Bytes&)>;
    // Captures by value, because the edit is called long after at and change have gone out of
    // scope.
    const auto field = [](size_t at, std::function<uint32_t(uint32_t)> change) -> Edit {
        return [at, change](Bytes& s) { rw::put32le(s, at, change(rw::get32le(s, at))); };
    };
    // Where the cut falls decides the reason: at end it lies between two blocks and gives kNoEnd,
    // one byte before the full length it lies inside the end block and gives kCutShort.
    const auto cutTo = [](size_t n) -> Edit { return [n](Bytes& s) { s.resize(n); }; };
    const auto byte = [](size_t at, uint8_t value) -> Edit {
        return [at, value](Bytes& s) { s[at] = value; };
    };
    // The sum is made in 64 bits and then cut to 32, so a step of -1 works on the unsigned field.
    const auto plus = [](int64_t d) { return [d](uint32_t v) { return uint32_t(int64_t(v) + d); }; };
    const auto set = [](uint32_t x) { return [x](uint32_t) { return x; }; };
    // The token's high half is the method and its low half the level: 0x36 is the unknown method
    // 0x30 at level 6, while 0x20 keeps the LZ4 method but lowers the level to 0, too small for
    // the document. A compressed length of 0xFFFFFFFF must not wrap when compared with the input
    // left.
    const struct {
        const char* name;
        Edit edit;
        Lz4Stream result;
        size_t capacity;  // 0: room for everything
    } cases[] = {
        {"bad magic", byte(0, 'l'), Lz4Stream::kBadMagic, 0},
        {"bad magic in the second block", byte(second + 7, 'K'), Lz4Stream::kBadMagic, 0},
        {"bad magic cut short",
         [](Bytes& s) {
             // A wrong byte among the few present is reported as bad magic, ahead of the missing
             // rest.
             s = {'L', 'Z', '4', 'b'};
         },
         Lz4Stream::kBadMagic, 0},
        {"magic cut short",
         [](Bytes& s) {
             // The same length with the right letters could still become a valid block, so this
             // counts as cut short.
             s = {'L', 'Z', '4', 'B'};
         },
         Lz4Stream::kCutShort, 0},
        {"header cut short", cutTo(second + 15), Lz4Stream::kCutShort, 0},
        {"end block cut short", cutTo(good.size() - 1), Lz4Stream::kCutShort, 0},
        {"method 0x30", byte(rw::kTokenAt, 0x36), Lz4Stream::kUnknownMethod, 0},
        {"method 0x00", byte(second + rw::kTokenAt, 0x06), Lz4Stream::kUnknownMethod, 0},
        {"compressed bytes past the input", cutTo(second + rw::kBlockHeader + 100), Lz4Stream::kCutShort, 0},
        {"compressed length of 4 GiB", field(rw::kCompressedAt, set(0xFFFFFFFF)), Lz4Stream::kCutShort, 0},
        {"more than the output holds", [](Bytes&) {}, Lz4Stream::kTooLarge, doc.size() + random.size() - 1},
        {"first block more than the output holds", [](Bytes&) {}, Lz4Stream::kTooLarge, doc.size() - 1},
        {"decompressed length one more", field(rw::kDecompressedAt, plus(1)), Lz4Stream::kBadData, 0},
        {"decompressed length one less", field(rw::kDecompressedAt, plus(-1)), Lz4Stream::kBadData, 0},
        {"compressed length one less", field(rw::kCompressedAt, plus(-1)), Lz4Stream::kBadData, 0},
        {"compressed length one more", field(rw::kCompressedAt, plus(1)), Lz4Stream::kBadData, 0},
        {"stored block with lengths that differ", field(second + rw::kCompressedAt, plus(1)),
         Lz4Stream::kBadLengths, 0},
        {"block above its level", byte(rw::kTokenAt, 0x20), Lz4Stream::kBadLengths, 0},
        {"decompressed length 0 only", field(rw::kDecompressedAt, set(0)), Lz4Stream::kBadLengths, 0},
        {"compressed length 0 only", field(rw::kCompressedAt, set(0)), Lz4Stream::kBadLengths, 0},
        {"wrong checksum", field(rw::kChecksumAt, plus(1)), Lz4Stream::kBadChecksum, 0},
        {"checksum with its top bits", field(rw::kChecksumAt, [](uint32_t v) { return v | 0xF0000000u; }),
         Lz4Stream::kBadChecksum, 0},
        {"stored byte changed", byte(second + rw::kBlockHeader + 5, uint8_t(~random[5])),
         Lz4Stream::kBadChecksum, 0},
        {"end block with a checksum", field(end + rw::kChecksumAt, set(1)), Lz4Stream::kBadChecksum, 0},
        {"no end block", cutTo(end), Lz4Stream::kNoEnd, 0},
        {"nothing at all", cutTo(0), Lz4Stream::kNoEnd, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so no lie carries over to the next.
        Bytes s = good;
        c.edit(s);
        // The 100 spare bytes keep kTooLarge out of the cases that are about another lie.
        EXPECT_EQ(decode(s, c.capacity ? c.capacity : doc.size() + random.size() + 100).result, c.result);
    }
}

}  // namespace
