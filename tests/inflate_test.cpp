// Inflating region records and whole gzip files: every case gives what the
// loader got from zlib alone (tests/support/zlibref.h) and what is written
// down here, apart from the streams only zlib refuses.
#include "world/inflate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "worldbuilder.h"
#include "zlibref.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRecordBuffer = 1024000;  // the loader's buffer of one decompressed chunk

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n bytes that compress, but not to nothing.
Bytes document(size_t n, unsigned seed = 1) {
    Bytes d(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        d[i] = uint8_t("stone dirt grass water "[(x >> 16) % 23]);
    }
    return d;
}

// A raw deflate stream of data; level 0 gives stored blocks.
Bytes rawDeflate(const Bytes& data, int level = 6) {
    Bytes out = wb::deflateBytes(data, -15, level);
    EXPECT_FALSE(out.empty()) << "zlib could not deflate";
    return out;
}

void putLe32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

void putBe32(Bytes& b, uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}

// How a hand-made gzip member differs from a plain one.
struct GzipOptions {
    uint8_t flags = 0;  // FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16 (the fields are added)
    bool wrongHeaderCrc = false;
    int32_t crcDelta = 0, lengthDelta = 0;
    int level = 6;
};

Bytes gzipMember(const Bytes& data, const GzipOptions& o = GzipOptions()) {
    Bytes m = {0x1F, 0x8B, 8, o.flags, 0, 0, 0, 0, 0, 3};
    if (o.flags & 4) m = m + Bytes{5, 0, 'A', 'B', 1, 0, 'x'};
    if (o.flags & 8) m = m + text("name.dat") + Bytes{0};
    if (o.flags & 16) m = m + text("a comment") + Bytes{0};
    if (o.flags & 2) {
        const uint32_t crc = uint32_t(crc32(0, m.data(), uInt(m.size()))) ^ (o.wrongHeaderCrc ? 1u : 0u);
        m = m + Bytes{uint8_t(crc), uint8_t(crc >> 8)};
    }
    m = m + rawDeflate(data, o.level);
    putLe32(m, uint32_t(crc32(0, data.data(), uInt(data.size()))) + uint32_t(o.crcDelta));
    putLe32(m, uint32_t(data.size()) + uint32_t(o.lengthDelta));
    return m;
}

Bytes zlibStream(const Bytes& data, int level = 6, uint32_t adlerDelta = 0, uint8_t flagBits = 0) {
    // CMF 0x78 (deflate, 32 KiB window); FLG's check bits make CMF.FLG a multiple of 31.
    uint8_t flg = uint8_t(flagBits & 0xE0);
    flg = uint8_t(flg + (31 - (0x78 * 256 + flg) % 31) % 31);
    Bytes s = Bytes{0x78, flg} + rawDeflate(data, level);
    putBe32(s, uint32_t(adler32(1, data.data(), uInt(data.size()))) + adlerDelta);
    return s;
}

Bytes cut(Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

// A deflate stream written bit by bit.
struct BitWriter {
    Bytes raw;
    uint32_t acc = 0;
    int used = 0;
    void bits(uint32_t v, int n) {  // n bits of v, least significant first
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << used;
            if (++used == 8) {
                raw.push_back(uint8_t(acc));
                acc = 0;
                used = 0;
            }
        }
    }
    void code(uint32_t c, int n) {  // a Huffman code, most significant bit first
        for (int i = n - 1; i >= 0; --i) bits((c >> i) & 1u, 1);
    }
    // Starts the last block, with the fixed codes.
    void fixedBlock() {
        bits(1, 1);
        bits(1, 2);
    }
    void literal(uint8_t c) { code(0x30u + c, 8); }
    // Symbol 280 + k (k < 8) at distance 1 (distance code 0).
    void match(uint32_t k) {
        code(0xC0 + k, 8);
        code(0, 5);
    }
    void endOfBlock() { code(0, 7); }
    Bytes finish() {
        if (used > 0) raw.push_back(uint8_t(acc));
        return raw;
    }
};

// A zlib stream of one fixed-code block: the literal 'a', then the
// literal/length symbol 286, which the format does not have, at distance
// 1, then the end of the block. libdeflate reads 286 as length 258.
Bytes symbol286Stream() {
    BitWriter w;
    w.fixedBlock();
    w.literal('a');
    w.match(286 - 280);
    w.endOfBlock();
    const Bytes out(259, 'a');
    Bytes s = Bytes{0x78, 0x01} + w.finish();
    putBe32(s, uint32_t(adler32(1, out.data(), uInt(out.size()))));
    return s;
}

// A gzip member cut short right after its matches: the literal 'a' and
// then matches of 258 bytes (symbol 285) at distance 1, no end of block,
// no trailer. Inflated whole it gives 1 + 258 * matches bytes of 'a'.
Bytes cutRunOfMatches(uint32_t matches) {
    BitWriter w;
    w.fixedBlock();
    w.literal('a');
    for (uint32_t k = 0; k < matches; ++k) w.match(285 - 280);
    return Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3} + w.finish();
}

struct RecordCase {
    const char* name;
    Bytes in;
    size_t capacity;
    bool ok;
    Bytes out;  // when ok
};

}  // namespace

TEST(RecordInflate, AcceptsAndRefusesLikeZlib) {
    const Bytes doc = document(20000);
    const Bytes z = zlibStream(doc), g = gzipMember(doc);
    const std::vector<RecordCase> cases = {
        {"zlib", z, kRecordBuffer, true, doc},
        {"gzip", g, kRecordBuffer, true, doc},
        {"stored blocks", zlibStream(doc, 0), kRecordBuffer, true, doc},
        {"zlib, bytes after the stream", z + text("trailing"), kRecordBuffer, true, doc},
        {"gzip, bytes after the member", g + text("trailing"), kRecordBuffer, true, doc},
        {"two gzip members: the first counts", g + gzipMember(text("second")), kRecordBuffer, true, doc},
        {"zlib of nothing", zlibStream({}), kRecordBuffer, true, {}},
        {"gzip of nothing", gzipMember({}), kRecordBuffer, true, {}},
        {"output fills the buffer", z, doc.size(), true, doc},
        {"output one byte over the buffer", z, doc.size() - 1, false, {}},
        {"gzip name, comment and extra field", gzipMember(doc, {4 | 8 | 16}), kRecordBuffer, true, doc},
        {"gzip header check right", gzipMember(doc, {2 | 8}), kRecordBuffer, true, doc},
        {"gzip header check wrong", gzipMember(doc, {2 | 8, true}), kRecordBuffer, false, {}},
        {"gzip reserved flag", gzipMember(doc, {0x20}), kRecordBuffer, false, {}},
        {"zlib preset dictionary flag", zlibStream(doc, 6, 0, 0x20), kRecordBuffer, false, {}},
        {"zlib wrong check value", zlibStream(doc, 6, 1), kRecordBuffer, false, {}},
        {"gzip wrong CRC", gzipMember(doc, {0, false, 1}), kRecordBuffer, false, {}},
        {"gzip wrong length", gzipMember(doc, {0, false, 0, 1}), kRecordBuffer, false, {}},
        {"zlib cut in half", cut(z, z.size() / 2), kRecordBuffer, false, {}},
        {"zlib check value cut short", cut(z, z.size() - 1), kRecordBuffer, false, {}},
        {"gzip trailer cut short", cut(g, g.size() - 1), kRecordBuffer, false, {}},
        {"gzip header only", cut(g, 10), kRecordBuffer, false, {}},
        {"neither zlib nor gzip", Bytes(300, 0x5A), kRecordBuffer, false, {}},
        {"no bytes", {}, kRecordBuffer, false, {}},
        {"one byte", {0x78}, kRecordBuffer, false, {}},
        {"gzip magic alone", {0x1F, 0x8B}, kRecordBuffer, false, {}},
    };
    compressed::RecordInflater inflater;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const zref::Result ref = zref::inflateRecord(c.in.data(), c.in.size(), c.capacity);
        ASSERT_EQ(ref.ok, c.ok);
        Bytes out(c.capacity + 1, 0xEE);
        size_t produced = 12345;
        ASSERT_EQ(inflater.inflate(c.in.data(), c.in.size(), out.data(), c.capacity, produced), c.ok);
        if (!c.ok) continue;
        ASSERT_EQ(produced, c.out.size());
        EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), out.begin()));
        EXPECT_EQ(out[c.capacity], 0xEE);  // nothing written past the buffer
        EXPECT_EQ(ref.bytes, c.out);
    }
}

TEST(RecordInflate, StreamsOnlyZlibRefusesInflate) {
    const Bytes s = symbol286Stream();
    const zref::Result ref = zref::inflateRecord(s.data(), s.size(), kRecordBuffer);
    EXPECT_FALSE(ref.ok);
    EXPECT_EQ(ref.error, "invalid literal/length code");
    EXPECT_TRUE(zref::refusedByZlibOnly(ref.error));
    EXPECT_FALSE(zref::refusedByZlibOnly("invalid distance too far back"));
    compressed::RecordInflater inflater;
    Bytes out(kRecordBuffer);
    size_t produced = 0;
    ASSERT_TRUE(inflater.inflate(s.data(), s.size(), out.data(), out.size(), produced));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + long(produced)), Bytes(259, 'a'));
}

// One inflater, used in turn on records that libdeflate and zlib each
// decide, keeps nothing of one record for the next.
TEST(RecordInflate, EachRecordStandsAlone) {
    const Bytes a = document(5000, 2), b = document(7000, 3);
    const struct {
        Bytes in;
        bool ok;
        Bytes out;
    } sequence[] = {
        {zlibStream(a), true, a},
        {cut(gzipMember(b), 100), false, {}},
        {gzipMember(b, {2, false}), true, b},
        {zlibStream(b, 6, 1), false, {}},
        {gzipMember(a), true, a},
        {gzipMember(a, {2, true}), false, {}},
        {zlibStream(b, 0), true, b},
    };
    compressed::RecordInflater inflater;
    Bytes out(kRecordBuffer);
    for (int round = 0; round < 2; ++round) {
        for (const auto& step : sequence) {
            size_t produced = 0;
            ASSERT_EQ(inflater.inflate(step.in.data(), step.in.size(), out.data(), out.size(), produced),
                      step.ok);
            if (step.ok) {
                EXPECT_EQ(Bytes(out.begin(), out.begin() + long(produced)), step.out);
            }
        }
    }
}

// The start of a stream, inflated alone: the start of what the whole
// stream gives, up to a full buffer or the stream's end; refused on a data
// error within what is read and when the input runs out first.
TEST(RecordInflate, PrefixIsTheStartOfTheWholeStream) {
    const Bytes doc = document(20000), small = document(100, 4);
    const Bytes z = zlibStream(doc), g = gzipMember(doc), s = symbol286Stream();
    const Bytes start(doc.begin(), doc.begin() + 256);
    const std::vector<RecordCase> cases = {
        {"zlib", z, 256, true, start},
        {"gzip", g, 256, true, start},
        {"stored blocks", zlibStream(doc, 0), 256, true, start},
        {"gzip name, comment, extra field and header check", gzipMember(doc, {2 | 4 | 8 | 16}), 256, true,
         start},
        {"the stream's first bytes only", cut(z, 1019), 256, true, start},
        {"a wrong check value past the start", zlibStream(doc, 6, 1), 256, true, start},
        {"one byte", z, 1, true, {doc[0]}},
        {"the stream ends within the buffer", zlibStream(small), 256, true, small},
        {"the stream ends as the buffer fills", zlibStream(small), 100, true, small},
        {"gzip ends within the buffer, bytes after it", gzipMember(small) + text("trailing"), 256, true,
         small},
        {"zlib of nothing", zlibStream({}), 256, true, {}},
        {"a code zlib refuses within the start", s, 256, false, {}},
        {"wrong check value within the buffer", zlibStream(small, 6, 1), 256, false, {}},
        {"gzip wrong CRC within the buffer", gzipMember(small, {0, false, 1}), 256, false, {}},
        {"gzip header check wrong", gzipMember(doc, {2, true}), 256, false, {}},
        {"zlib preset dictionary flag", zlibStream(doc, 6, 0, 0x20), 256, false, {}},
        {"the input runs out first", cut(zlibStream(small), 30), 256, false, {}},
        {"neither zlib nor gzip", Bytes(300, 0x5A), 256, false, {}},
        {"no bytes", {}, 256, false, {}},
    };
    compressed::RecordInflater inflater;
    for (int round = 0; round < 2; ++round) {
        for (const RecordCase& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes out(c.capacity + 1, 0xEE);
            size_t produced = 12345;
            ASSERT_EQ(inflater.inflatePrefix(c.in.data(), c.in.size(), out.data(), c.capacity, produced),
                      c.ok);
            if (!c.ok) continue;
            ASSERT_EQ(produced, c.out.size());
            EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), out.begin()));
            EXPECT_EQ(out[c.capacity], 0xEE);  // nothing written past the buffer
        }
        // Whole inflates between the rounds leave nothing behind either.
        size_t produced = 0;
        Bytes whole(kRecordBuffer);
        ASSERT_TRUE(inflater.inflate(g.data(), g.size(), whole.data(), whole.size(), produced));
        ASSERT_FALSE(inflater.inflate(s.data(), s.size() - 4, whole.data(), whole.size(), produced));
    }
}

namespace {

struct FileCase {
    const char* name;
    Bytes file;
    size_t limit;
    bool ok;
    Bytes out;  // when ok
};

std::vector<FileCase> fileCases() {
    const Bytes doc = document(30000), small = text("second member");
    const Bytes g = gzipMember(doc), stored = gzipMember(doc, {0, false, 0, 0, 0});
    const size_t big = compressed::kFileLimit;
    // Stored blocks put the bytes of doc right after a 10-byte header and
    // the 5-byte head of the first block, so a cut gives a known prefix.
    const Bytes prefix(doc.begin(), doc.begin() + 4000);
    const Bytes huge = document(3000000, 5);
    Bytes claimsHuge = g + text("xx");
    putLe32(claimsHuge, 0xFFFFFFF0u);
    Bytes claimsLarge = g + text("xx");
    putLe32(claimsLarge, 5000000u);
    return {
        {"one member", g, big, true, doc},
        {"two members", g + gzipMember(small), big, true, doc + small},
        {"three members, last one empty", g + gzipMember(small) + gzipMember({}), big, true, doc + small},
        {"a small member before a large one", gzipMember(small) + gzipMember(huge), big, true, small + huge},
        {"a large member before a small one", gzipMember(huge) + gzipMember(small), big, true, huge + small},
        {"garbage after the member", g + text("garbage"), big, true, doc},
        {"one byte 1f after the member", g + Bytes{0x1F}, big, true, doc},
        {"a damaged member after the first", g + Bytes{0x1F, 0x8B, 0, 0}, big, false, {}},
        {"trailer of garbage claiming 4 GiB", claimsHuge, big, true, doc},
        {"trailer of garbage claiming 5 MB", claimsLarge, big, true, doc},
        {"not gzip: as it is", text("this is not a chunk\n"), big, true, text("this is not a chunk\n")},
        {"not gzip, gzip further on", text("x") + g, big, true, text("x") + g},
        {"1f alone", {0x1F}, big, true, {0x1F}},
        {"1f then not 8b", {0x1F, 0x8C, 1}, big, true, {0x1F, 0x8C, 1}},
        {"empty file", {}, big, true, {}},
        {"cut inside the data: what it gives", cut(stored, 15 + prefix.size()), big, true, prefix},
        {"cut inside the trailer", cut(g, g.size() - 3), big, true, doc},
        {"cut inside the header", cut(g, 6), big, true, {}},
        {"second member cut", g + cut(gzipMember(small), 11), big, true, doc},
        {"wrong CRC", gzipMember(doc, {0, false, 1}), big, false, {}},
        {"wrong length", gzipMember(doc, {0, false, 0, -1}), big, false, {}},
        {"header check wrong", gzipMember(doc, {2, true}), big, false, {}},
        {"header check right, all fields", gzipMember(doc, {2 | 4 | 8 | 16}), big, true, doc},
        {"second member's header check wrong", g + gzipMember(small, {2, true}), big, false, {}},
        {"neither gzip data nor a stored block",
         Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF},
         big,
         false,
         {}},
        {"output one byte below the limit", g, doc.size() + 1, true, doc},
        {"output at the limit", g, doc.size(), false, {}},
        {"header-checked member at the limit", gzipMember(doc, {2}), doc.size(), false, {}},
        {"header-checked member below the limit", gzipMember(doc, {2}), doc.size() + 1, true, doc},
        {"two members reaching the limit", g + gzipMember(small), doc.size() + small.size(), false, {}},
        {"cut member reaching the limit", cut(stored, 15 + prefix.size()), prefix.size(), false, {}},
        {"cut member below the limit", cut(stored, 15 + prefix.size()), prefix.size() + 1, true, prefix},
        {"plain file at the limit", text("plain"), 5, false, {}},
        {"plain file below the limit", text("plain"), 6, true, text("plain")},
        // zlib's reader inflates a member's start into a buffer of 16384
        // bytes, then straight into the caller's buffer (150000 bytes at
        // first, doubled when full); where one of them fills in the middle of a match just as
        // the input runs out, the rest of the match is not read.
        {"cut in a match across the reader's first 16384 bytes", cutRunOfMatches(64), big, true,
         Bytes(16384, 'a')},
        {"cut in a match across the caller's first 150000 bytes", cutRunOfMatches(582), big, true,
         Bytes(150000, 'a')},
        {"cut in a match across the caller's buffer doubled", cutRunOfMatches(1163), big, true,
         Bytes(300000, 'a')},
        {"cut after a match within the first 16384 bytes", cutRunOfMatches(63), big, true, Bytes(16255, 'a')},
    };
}

}  // namespace

TEST(ReadFile, ReadsLikeZlibsGzipReader) {
    const std::string dir = wb::tempDir("inflate");
    ASSERT_FALSE(dir.empty());
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/case.dat";
        ASSERT_TRUE(wb::writeFile(path, c.file));
        const zref::Result ref = zref::readGzipFile(path, c.limit);
        ASSERT_EQ(ref.ok, c.ok) << ref.error;
        if (c.ok) {
            ASSERT_EQ(ref.bytes, c.out);
        }
        compressed::Bytes read;
        ASSERT_EQ(compressed::readFile(path.c_str(), read, c.limit),
                  c.ok ? compressed::FileRead::kRead : compressed::FileRead::kFailed);
        if (c.ok) {
            ASSERT_EQ(read.size, c.out.size());
            EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), read.data.get()));
        }
    }
}

// Paths where no regular file lies are told apart from files that fail,
// at once: nothing there is waited for (a FIFO would block an open).
TEST(ReadFile, PathsWithoutARegularFileAreAbsent) {
    const std::string dir = wb::tempDir("inflate-paths");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(wb::writeFile(dir + "/plain.dat", text("plain")));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir + "/absent.dat", dir, dir + "/fifo", dir + "/plain.dat/below"}) {
        compressed::Bytes out;
        EXPECT_EQ(compressed::readFile(path.c_str(), out), compressed::FileRead::kAbsent) << path;
        EXPECT_EQ(out.size, 0u) << path;
    }
}

// Chunk files are read by several workers at once, each thread with its
// own decompressor.
TEST(ReadFile, ThreadsInflateSideBySide) {
    constexpr int kThreads = 8;
    const std::string dir = wb::tempDir("inflate-threads");
    ASSERT_FALSE(dir.empty());
    std::vector<Bytes> docs;
    for (int t = 0; t < kThreads; ++t) {
        docs.push_back(document(50000 + 1000 * size_t(t), unsigned(t + 7)));
        ASSERT_TRUE(wb::writeFile(dir + "/" + std::to_string(t), gzipMember(docs.back())));
    }
    std::vector<int> right(kThreads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            const std::string path = dir + "/" + std::to_string(t);
            const Bytes& want = docs[size_t(t)];
            for (int k = 0; k < 50; ++k) {
                compressed::Bytes got;
                if (compressed::readFile(path.c_str(), got) == compressed::FileRead::kRead &&
                    got.size == want.size() && std::equal(want.begin(), want.end(), got.data.get()))
                    ++right[size_t(t)];
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(right[size_t(t)], 50) << "thread " << t;
}
