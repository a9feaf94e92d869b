// Checks the test world builder itself against the file formats, using only
// zlib, byte-level inspection and a small NBT reader of its own (never the
// program's), so that the other tests can trust the worlds it writes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>

#include "worldbuilder.h"

namespace {

// Inflates a gzip or zlib stream (auto-detected); empty on error.
std::vector<uint8_t> inflateAll(const uint8_t* p, size_t n) {
    // Decodes in a single call into a fixed buffer, and any result other than one complete stream
    // becomes an empty vector, so callers can compare it with the expected bytes directly.
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // 47 is 15 + 32: the largest window size, plus the zlib flag that recognises a gzip or zlib
    // header by itself.
    if (inflateInit2(&zs, 47) != Z_OK) return {};
    // This 1 MiB is also the size limit. A longer document leaves inflate without room, rc is then
    // not Z_STREAM_END, and the result is empty.
    std::vector<uint8_t> out(1 << 20);
    zs.next_in = const_cast<Bytef*>(p);
    zs.avail_in = uInt(n);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = out.size() - zs.avail_out;
    bool consumedAll = zs.avail_in == 0;
    inflateEnd(&zs);
    // Bytes left behind the stream count as an error too. That makes the region tests exact about
    // the stored length: one byte too many fails here, one too few ends before Z_STREAM_END.
    if (rc != Z_STREAM_END || !consumedAll) return {};
    out.resize(produced);
    return out;
}
std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& v) { return inflateAll(v.data(), v.size()); }

// Header bytes of a named tag: type, 16-bit big-endian name length, name.
std::vector<uint8_t> tagHeader(uint8_t type, const std::string& name) {
    // The 3 fixed bytes are the type and the two length bytes. For type 7 and "Data" the result is
    // 7, 0, 4, 'D', 'a', 't', 'a'.
    std::vector<uint8_t> h(3 + name.size());
    h[0] = type;
    h[1] = uint8_t(name.size() >> 8);
    h[2] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), h.begin() + 3);
    return h;
}

// Positions of every occurrence of needle in hay.
std::vector<size_t> findAll(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    // This is a plain byte search that knows nothing of tag borders, so array contents that happen
    // to look like a header would be counted too. Callers check the number of matches for that
    // reason.
    std::vector<size_t> at;
    auto it = hay.begin();
    while ((it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end()) {
        at.push_back(size_t(it - hay.begin()));
        // Moving on by one byte rather than by the needle's length also finds overlapping matches.
        ++it;
    }
    return at;
}

// The bytes are widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool isFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bytes of the byte array tag `name` found exactly once in doc, or a
// test failure.
std::vector<uint8_t> byteArrayIn(const std::vector<uint8_t>& doc, const std::string& name) {
    // Type 7 is a byte array: header, 4-byte big-endian count, then the bytes.
    auto at = findAll(doc, tagHeader(7, name));
    EXPECT_EQ(at.size(), 1u) << name;
    // The gtest ASSERT macros need a void function, so the conditions are expected first and then
    // tested again to return early.
    if (at.size() != 1) return {};
    // Skips type, name length and name, which leaves p on the count. For "Data" that is 7 bytes
    // after the match.
    size_t p = at[0] + 3 + name.size();
    uint32_t n = be32(&doc[p]);
    EXPECT_LE(p + 4 + n, doc.size());
    if (p + 4 + n > doc.size()) return {};
    return std::vector<uint8_t>(doc.begin() + long(p + 4), doc.begin() + long(p + 4 + n));
}

// Same search as byteArrayIn, for type 3. The value follows the header directly, and the cast to
// int32_t brings back negative coordinates.
int32_t intIn(const std::vector<uint8_t>& doc, const std::string& name) {
    auto at = findAll(doc, tagHeader(3, name));
    EXPECT_EQ(at.size(), 1u) << name;
    if (at.size() != 1) return 0;
    return int32_t(be32(&doc[at[0] + 3 + name.size()]));
}

// A tag read by the test's own small NBT reader, which knows every type
// from End (0) to LongArray (12).
struct Tag {
    // The type decides which of the fields below is filled; the others keep their defaults. The
    // text of a String is skipped by the reader and not kept.
    uint8_t type = 0;
    int64_t num = 0;                                    // Byte, Short, Int, Long
    std::vector<uint8_t> bytes;                         // ByteArray
    std::vector<int64_t> nums;                          // IntArray, LongArray
    uint8_t elementType = 0;                            // List
    std::vector<Tag> items;                             // List
    std::vector<std::pair<std::string, Tag>> children;  // Compound, in file order

    // Returns the first match. A duplicate name does not show here, so a test that cares counts
    // the entries of names() instead.
    const Tag* find(const std::string& name) const {
        for (const auto& c : children)
            if (c.first == name) return &c.second;
        return nullptr;
    }
    // The child of that name; a test failure and an empty tag when there is none.
    const Tag& at(const std::string& name) const {
        // Static because a reference to it is returned. A missing tag therefore lets chained
        // lookups such as root.at("Level").at("Sections") go on, with a failure reported at each
        // step that finds nothing.
        static const Tag none;
        const Tag* t = find(name);
        if (!t) ADD_FAILURE() << "no tag " << name;
        return t ? *t : none;
    }
    // Keeps file order and duplicates, so comparing with a list checks presence, order and number
    // of tags at once.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& c : children) n.push_back(c.first);
        return n;
    }
};

// A cursor over a borrowed document, which has to outlive the reader. The first failed read clears
// ok_, and it stays cleared, so several reads can be made in a row before the result is checked.
class TagReader {
public:
    explicit TagReader(const std::vector<uint8_t>& doc) : p_(doc.data()), end_(doc.data() + doc.size()) {}
    // The root compound; false when the document is damaged or has bytes after it.
    bool root(Tag& out) {
        // Type 10 is Compound. The order matters: take(1) moves past the type byte so that name()
        // starts at the length.
        if (take(1) != 10 || !name()) return false;
        // Without the end check, surplus bytes after the root's End tag would go unnoticed.
        return payload(10, out) && p_ == end_;
    }

private:
    // Reads n big-endian bytes as a signed number. On failure it returns 0 and leaves the cursor
    // where it is.
    int64_t take(int n) {
        if (!ok_ || end_ - p_ < n) return ok_ = false, 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | *p_++;
        // The narrow cast extends the sign: FF FF FF FE read as 4 bytes gives -2. Callers that
        // want an unsigned value cast back, as with uint8_t(take(1)).
        return n == 1 ? int8_t(v) : n == 2 ? int16_t(v) : n == 4 ? int32_t(v) : int64_t(v);
    }
    bool name(std::string* out = nullptr) {
        // Name lengths are unsigned. Without the cast a length of 0x8000 or more would be
        // negative, pass the range check and move the cursor backwards.
        int64_t n = uint16_t(take(2));
        if (!ok_ || end_ - p_ < n) return false;
        if (out) out->assign(p_, p_ + n);
        p_ += n;
        return true;
    }
    // Reads the part of a tag after its name. List elements have neither type byte nor name, so
    // lists call this directly with the element type, while compounds read both first.
    bool payload(uint8_t type, Tag& t) {
        t.type = type;
        // Indexed by type: 1 to 4 are Byte, Short, Int and Long, 5 and 6 are Float and Double,
        // whose raw bits end up in num.
        static const int width[] = {0, 1, 2, 4, 8, 4, 8};
        if (type >= 1 && type <= 6) t.num = take(width[type]);
        if (type == 7 || type == 11 || type == 12) {
            // A negative count reads as an empty array, and a count larger than the remaining data
            // stops at the first take that fails.
            int64_t n = take(4);
            for (int64_t i = 0; ok_ && i < n; ++i)
                type == 7 ? t.bytes.push_back(uint8_t(take(1))) : t.nums.push_back(take(type == 11 ? 4 : 8));
        }
        // A string has the same layout as a name, 16-bit length and bytes, so name() serves to
        // step over it.
        if (type == 8) ok_ = name();
        if (type == 9) {
            t.elementType = uint8_t(take(1));
            int64_t n = take(4);
            for (int64_t i = 0; ok_ && i < n; ++i) {
                // The element is added first and then filled in place. The recursion touches only
                // the vectors of that element, so the reference from back() stays valid.
                t.items.emplace_back();
                ok_ = payload(t.elementType, t.items.back());
            }
        }
        if (type == 10)
            for (uint8_t child; ok_ && (child = uint8_t(take(1))) != 0;) {
                // A failed read of the child type gives 0 and ends the loop just like an End tag;
                // ok_ tells the two apart in the return value.
                t.children.emplace_back();
                ok_ = name(&t.children.back().first) && payload(child, t.children.back().second);
            }
        // The size of an unknown type cannot be known, so nothing behind it could be read
        // correctly. Type 0 passes, having no payload.
        if (type > 12) ok_ = false;
        return ok_;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

// A damaged document is reported as a failure, but what was read up to that point is still
// returned.
Tag parseDoc(const std::vector<uint8_t>& doc) {
    Tag t;
    EXPECT_TRUE(TagReader(doc).root(t));
    return t;
}

// Two values share a byte: the even index has the low four bits, the odd one the high four. Index
// 5 is the high half of byte 2.
int nibble(const std::vector<uint8_t>& a, int i) {
    return i % 2 ? a[size_t(i / 2)] >> 4 : a[size_t(i / 2)] & 15;
}

// The record of entry index in a region file, inflated (types 1 and 2) or
// as stored (type 3), and its type.
std::vector<uint8_t> recordDoc(const std::vector<uint8_t>& f, int index, int& type) {
    // A table entry holds the first sector in its upper three bytes and the sector count in the
    // lowest, so the shift drops the count.
    const uint32_t sector = be32(&f[size_t(index) * 4]) >> 8;
    // Sectors 0 and 1 are the file's header, and an unused entry is 0, so both give an empty
    // result. In that case type keeps the value the caller had in it.
    if (sector < 2 || size_t(sector) * 4096 + 5 > f.size()) return {};
    const uint8_t* rec = &f[size_t(sector) * 4096];
    type = rec[4];
    // The stored length counts the type byte but not itself. The data therefore starts at rec + 5,
    // is length - 1 bytes long and ends at rec + 4 + length.
    return type == 3 ? std::vector<uint8_t>(rec + 5, rec + 4 + be32(rec))
                     : inflateAll(rec + 5, be32(rec) - 1);
}

}  // namespace

TEST(WorldBuilderNbtWriter, WritesBigEndianTagsInsideUnnamedRoot) {
    wb::NbtWriter w;
    w.intTag("a", -2);
    w.shortTag("s", 0x1234);
    w.longTag("L", 0x0102030405060708LL);
    w.stringTag("t", "hi");
    w.byteArrayTag("b", {9, 8});
    // Type 3 and count 2 are declared up front; the two payloadInt calls then supply bare values
    // without type or name.
    w.beginList("l", 3, 2);
    w.payloadInt(1);
    w.payloadInt(256);
    w.beginCompound("c");
    w.byteTag("x", -1);
    w.endCompound();
    std::vector<uint8_t> expect = {10, 0, 0,                                              // root
                                   3,  0, 1, 'a', 0xFF, 0xFF, 0xFF, 0xFE,                 // Int -2
                                   2,  0, 1, 's', 0x12, 0x34,                             // Short
                                   4,  0, 1, 'L', 1,    2,    3,    4,    5,    6, 7, 8,  // Long
                                   8,  0, 1, 't', 0,    2,    'h',  'i',                  // String
                                   7,  0, 1, 'b', 0,    0,    0,    2,    9,    8,        // ByteArray
                                   9,  0, 1, 'l', 3,    0,    0,    0,    2,    0, 0, 0,
                                   1,  0, 0, 1,   0,                                // List of Int
                                   10, 0, 1, 'c', 1,    0,    1,    'x',  0xFF, 0,  // Compound
                                   0};                                              // root end
    // The root compound is not closed by a call above: finish() adds the last 0.
    EXPECT_EQ(w.finish(), expect);
}

// A block's index is y + 128 * z + 2048 * x, so a column lies in one piece. For (1, 2, 3) that is
// 2 + 384 + 2048 = 2434. The light and data arrays pack two such indices into a byte.
TEST(WorldBuilderChunk, PacksBlocksAndNibblesByColumn) {
    struct Case {
        int lx, y, lz;
        size_t index;
    } cases[] = {{0, 0, 0, 0},
                 {0, 1, 0, 1},
                 {1, 2, 3, 2 + 128 * 3 + 2048},
                 {15, 127, 15, 32767},
                 {7, 64, 0, 64 + 2048 * 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        wb::Chunk c(0, 0);
        c.set(k.lx, k.y, k.lz, 35, 0xE);
        c.setBlockLight(k.lx, k.y, k.lz, 0x9);
        c.setSkyLight(k.lx, k.y, k.lz, 0x5);
        EXPECT_EQ(c.blocks[k.index], 35);
        EXPECT_EQ(c.get(k.lx, k.y, k.lz), 35);
        // One of the 32768 blocks was set, so 32767 zeros show that no other position was written.
        EXPECT_EQ(std::count(c.blocks.begin(), c.blocks.end(), 0), 32767);
        int shift = (k.index % 2) ? 4 : 0;
        EXPECT_EQ(c.data[k.index / 2], 0xE << shift);
        EXPECT_EQ(c.blockLight[k.index / 2], 0x9 << shift);
        EXPECT_EQ(c.skyLight[k.index / 2], 0x5 << shift);
        // Setting the neighbour in the same byte keeps the first nibble.
        size_t other = k.index ^ 1;
        // Turns the neighbour's index back into coordinates: 2434 ^ 1 is 2435, which gives x = 1,
        // y = 2435 % 128 = 3 and z = 19 % 16 = 3.
        c.set(int(other / 2048), int(other % 128), int(other / 128 % 16), 1, 0x3);
        // At an even index the byte becomes 0x3E, at an odd one 0xE3.
        EXPECT_EQ(c.data[k.index / 2], (0xE << shift) | (0x3 << (4 - shift)));
    }
    wb::Chunk f(0, 0);
    // The first argument is a height, not a level: fill(3, 7) covers levels 0 to 2, which is 3 *
    // 256 blocks.
    f.fill(3, 7);
    // The first value is block light and the second sky light, written to both halves of each
    // byte.
    f.fillLight(2, 15);
    EXPECT_EQ(f.get(5, 2, 9), 7);
    EXPECT_EQ(f.get(5, 3, 9), 0);
    EXPECT_EQ(std::count(f.blocks.begin(), f.blocks.end(), 7), 3 * 256);
    EXPECT_EQ(f.blockLight[100], 0x22);
    EXPECT_EQ(f.skyLight[16383], 0xFF);
}

TEST(WorldBuilderChunkFile, NamesUseBase36AndPositiveRemainders) {
    wb::World w(wb::tempDir("wbnames"));
    // The folders are x and z modulo 64, taken as positive, in base 36; the file name has the full
    // signed coordinates in base 36. For x = -65 the remainder is 63, or 1r, and the name part is
    // -1t. For z = 1295 they are 15, or f, and zz.
    struct Case {
        int x, z;
        const char* rel;
    } cases[] = {
        {-1, 70, "/1r/6/c.-1.1y.dat"},     {64, -64, "/0/0/c.1s.-1s.dat"},
        {0, 0, "/0/0/c.0.0.dat"},          {35, 36, "/z/10/c.z.10.dat"},
        {-65, 1295, "/1r/f/c.-1t.zz.dat"}, {-3999, 3999, "/x/v/c.-333.333.dat"},
    };
    for (const Case& k : cases) EXPECT_EQ(w.chunkFilePath(k.x, k.z), w.dir() + k.rel) << k.x << " " << k.z;
    EXPECT_EQ(w.regionPath(-1, 0), w.dir() + "/region/r.-1.0.mcr");
}

TEST(WorldBuilderChunkFile, IsGzipOfLevelDocumentWithAllArrays) {
    wb::World w(wb::tempDir("wbchunk"));
    ASSERT_TRUE(isFile(w.dir() + "/level.dat"));
    wb::Chunk c(-1, 70);
    // Makes the stored position differ from the real one: the file name must still come from x =
    // -1, while xPos in the document must be 5.
    c.storedX = 5;
    c.fill(10, 1);
    c.set(2, 10, 3, 17, 2);
    c.setBlockLight(2, 10, 3, 14);
    c.fillLight(0, 0);
    c.setSkyLight(0, 127, 0, 15);
    w.writeChunkFile(c);

    std::vector<uint8_t> file = wb::readFile(w.dir() + "/1r/6/c.-1.1y.dat");
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[0], 0x1f);  // gzip magic
    EXPECT_EQ(file[1], 0x8b);
    std::vector<uint8_t> doc = inflateAll(file);
    ASSERT_FALSE(doc.empty());
    // This compares the builder with itself and proves only that compression and file writing lose
    // nothing. The checks that follow look at the document's contents independently.
    EXPECT_EQ(doc, wb::chunkNbt(c));
    ASSERT_GE(doc.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(doc.begin(), doc.begin() + 11),
              (std::vector<uint8_t>{10, 0, 0, 10, 0, 5, 'L', 'e', 'v', 'e', 'l'}));
    EXPECT_EQ(doc[doc.size() - 2], 0);  // Level end, root end
    EXPECT_EQ(doc[doc.size() - 1], 0);
    EXPECT_EQ(intIn(doc, "xPos"), 5);
    EXPECT_EQ(intIn(doc, "zPos"), 70);
    EXPECT_EQ(byteArrayIn(doc, "Blocks"), c.blocks);
    EXPECT_EQ(byteArrayIn(doc, "Data"), c.data);
    EXPECT_EQ(byteArrayIn(doc, "BlockLight"), c.blockLight);
    EXPECT_EQ(byteArrayIn(doc, "SkyLight"), c.skyLight);
    // Level 10, z = 3, x = 2 is index 10 + 384 + 4096 = 4490, where set() replaced the fill.
    EXPECT_EQ(byteArrayIn(doc, "Blocks")[10 + 128 * 3 + 2048 * 2], 17);
}

TEST(WorldBuilderChunkFile, FlagsLeaveOutTags) {
    struct Case {
        // A pointer to a member, so one loop can switch off a different flag of a fresh chunk in
        // each case.
        bool wb::Chunk::*flag;
        std::vector<std::vector<uint8_t>> gone;
    } cases[] = {
        {&wb::Chunk::withLevel, {tagHeader(10, "Level")}},
        {&wb::Chunk::withPos, {tagHeader(3, "xPos"), tagHeader(3, "zPos")}},
        {&wb::Chunk::withBlocks, {tagHeader(7, "Blocks")}},
        {&wb::Chunk::withData, {tagHeader(7, "Data")}},
        {&wb::Chunk::withBlockLight, {tagHeader(7, "BlockLight")}},
        {&wb::Chunk::withSkyLight, {tagHeader(7, "SkyLight")}},
    };
    // With its flags at their defaults a chunk has each of these headers exactly once. Each case
    // must remove its own and leave the rest, and without Level the inner tags must still be
    // written.
    const std::vector<std::vector<uint8_t>> all = {
        tagHeader(10, "Level"), tagHeader(3, "xPos"),       tagHeader(3, "zPos"),    tagHeader(7, "Blocks"),
        tagHeader(7, "Data"),   tagHeader(7, "BlockLight"), tagHeader(7, "SkyLight")};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        wb::Chunk c(0, 0);
        c.*(cases[i].flag) = false;
        std::vector<uint8_t> doc = wb::chunkNbt(c);
        for (const auto& h : all) {
            bool expectGone = std::find(cases[i].gone.begin(), cases[i].gone.end(), h) != cases[i].gone.end();
            EXPECT_EQ(findAll(doc, h).size(), expectGone ? 0u : 1u);
        }
    }
}

TEST(WorldBuilderRegionFile, TableOffsetsAndRecordsMatchChunks) {
    wb::World w(wb::tempDir("wbregion"));
    // Table indices are x + 32 * z within the region: a is 0, b is 1023, c is 37. The chunk d
    // belongs to another region and so to another file.
    wb::Chunk a(0, 0), b(31, 31), c(5, 1), d(-1, -1);
    a.fill(64, 1);
    b.fill(20, 3);
    // Incompressible content makes c's record span several sectors.
    uint32_t r = 12345;
    // A fixed generator, so the content is the same in each run. It wraps in 32 bits, and the top
    // byte is used because the low bits of such a generator repeat quickly.
    for (auto& v : c.blocks) v = uint8_t((r = r * 1103515245u + 12345u) >> 24);
    d.set(0, 0, 0, 7);
    // The second argument is the compression type stored in the record: 1 for gzip, 2 for zlib.
    w.addRegionChunk(a, 2);
    w.addRegionChunk(b, 1);
    w.addRegionChunk(c, 2);
    w.addRegionChunk(d, 2);
    w.flushRegions();
    ASSERT_TRUE(isDir(w.dir() + "/region"));

    std::vector<uint8_t> f = wb::readFile(w.regionPath(0, 0));
    // Two sectors of 4096 bytes come before the records, and the table entries read below lie in
    // the first.
    ASSERT_GE(f.size(), 8192u);
    EXPECT_EQ(f.size() % 4096, 0u);
    struct Expect {
        const wb::Chunk* c;
        int index, version;
    } expects[] = {{&a, 0, 2}, {&b, 31 + 32 * 31, 1}, {&c, 5 + 32, 2}};
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.index);
        const uint8_t* loc = &f[size_t(e.index) * 4];
        uint32_t offset = uint32_t(loc[0]) << 16 | uint32_t(loc[1]) << 8 | loc[2];
        uint32_t count = loc[3];
        ASSERT_GE(offset, 2u);
        ASSERT_LE(size_t(offset + count) * 4096, f.size());
        const uint8_t* rec = &f[size_t(offset) * 4096];
        uint32_t len = be32(rec);
        EXPECT_EQ(rec[4], e.version);
        // The 4 bytes of the length field are added and the sum is rounded up to whole sectors. A
        // length of 5001 gives 9100 / 4096 = 2.
        EXPECT_EQ(count, (len + 4 + 4095) / 4096);
        // A gzip stream starts with 0x1f; in a zlib stream the low half of the first byte is the
        // method, 8 for deflate.
        EXPECT_EQ(e.version == 1 ? rec[5] : rec[5] & 0x0F, e.version == 1 ? 0x1f : 8);  // gzip / zlib deflate
        std::vector<uint8_t> doc = inflateAll(rec + 5, len - 1);  // exactly L - 1 bytes of stream
        EXPECT_EQ(doc, wb::chunkNbt(*e.c));
        spans.emplace_back(offset, offset + count);
    }
    // Has to come before the sort, while position 2 still belongs to c.
    EXPECT_GT(spans[2].second - spans[2].first, 1u);
    std::sort(spans.begin(), spans.end());
    // The spans are half-open, so records may touch but not overlap.
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
    // Only the three entries are used.
    int used = 0;
    for (int i = 0; i < 1024; ++i) used += be32(&f[size_t(i) * 4]) != 0;
    EXPECT_EQ(used, 3);

    // Chunk (-1, -1) lands in region (-1, -1), last table entry.
    std::vector<uint8_t> g = wb::readFile(w.regionPath(-1, -1));
    // Two header sectors and one for the record, whose chunk is nearly empty and compresses well.
    // Both coordinates are -1, which is 31 within the region, hence index 31 + 32 * 31 = 1023.
    ASSERT_EQ(g.size(), 3u * 4096);
    EXPECT_EQ(be32(&g[1023 * 4]), (2u << 8) | 1u);
    EXPECT_EQ(inflateAll(&g[8192 + 5], be32(&g[8192]) - 1), wb::chunkNbt(d));
}

TEST(WorldBuilderRegionFile, ExplicitRecordsTakeWholeSectorsFromSectorTwo) {
    std::vector<uint8_t> big(5000, 0xAB);
    auto bytes =
        wb::regionBytes({{7, wb::regionRecord(big, 3)}, {9, {}}, {7 + 32, wb::regionRecord({1, 2}, 2)}});
    // Two header sectors, two for the big record, one for the empty one and one for the last.
    ASSERT_EQ(bytes.size(), 6u * 4096);
    EXPECT_EQ(be32(&bytes[7 * 4]), (2u << 8) | 2u);         // 5005 bytes: sectors 2-3
    EXPECT_EQ(be32(&bytes[9 * 4]), (4u << 8) | 1u);         // empty record: one zero sector
    EXPECT_EQ(be32(&bytes[(7 + 32) * 4]), (5u << 8) | 1u);  // sector 5
    // 5000 bytes of data and the type byte; the length field does not count itself.
    EXPECT_EQ(be32(&bytes[2 * 4096]), 5001u);
    EXPECT_EQ(bytes[2 * 4096 + 4], 3);
    EXPECT_EQ(bytes[2 * 4096 + 5 + 4999], 0xAB);
    EXPECT_EQ(bytes[2 * 4096 + 5 + 5000], 0);  // padding
    EXPECT_EQ(be32(&bytes[4 * 4096]), 0u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5 * 4096, bytes.begin() + 5 * 4096 + 7),
              (std::vector<uint8_t>{0, 0, 0, 3, 2, 1, 2}));
}

TEST(WorldBuilderCompression, GzipAndZlibRoundTrip) {
    std::vector<uint8_t> raw(70000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7 % 251);
    auto gz = wb::gzipBytes(raw);
    auto zl = wb::zlibBytes(raw);
    ASSERT_GE(gz.size(), 2u);
    ASSERT_GE(zl.size(), 2u);
    EXPECT_EQ(gz[0], 0x1f);
    EXPECT_EQ(gz[1], 0x8b);
    EXPECT_EQ(zl[0], 0x78);
    // The zlib format requires the first two bytes, read as one big-endian number, to be a
    // multiple of 31.
    EXPECT_EQ((zl[0] * 256 + zl[1]) % 31, 0);
    EXPECT_EQ(inflateAll(gz), raw);
    EXPECT_EQ(inflateAll(zl), raw);
}

TEST(WorldBuilderWorld, LevelDatSubworldAndTempDirs) {
    // Both calls use the same name, yet must give separate directories so that tests do not meet
    // each other's files.
    std::string t1 = wb::tempDir("wbworld"), t2 = wb::tempDir("wbworld");
    ASSERT_FALSE(t1.empty());
    EXPECT_NE(t1, t2);
    EXPECT_TRUE(isDir(t1));
    // Neither "deep" nor "world" exists yet, so the constructor has to create the whole path
    // before it writes level.dat.
    wb::World w(t1 + "/deep/world");
    std::vector<uint8_t> level = inflateAll(wb::readFile(w.dir() + "/level.dat"));
    ASSERT_GE(level.size(), 3u);
    EXPECT_EQ(level[0], 10);
    EXPECT_EQ(findAll(level, tagHeader(10, "Data")).size(), 1u);

    wb::World nether = w.subworld("DIM-1");
    EXPECT_EQ(nether.dir(), w.dir() + "/DIM-1");
    EXPECT_TRUE(isDir(nether.dir()));
    EXPECT_FALSE(isFile(nether.dir() + "/level.dat"));
    wb::Chunk c(3, 4);
    nether.addRegionChunk(c);
    nether.flushRegions();
    EXPECT_TRUE(isFile(w.dir() + "/DIM-1/region/r.0.0.mcr"));
    // Writing through the subworld must leave the parent's own region directory uncreated.
    EXPECT_FALSE(isDir(w.dir() + "/region"));
}

TEST(WorldBuilderNbtWriter, WritesIntAndLongArraysAndTheGamesLists) {
    wb::NbtWriter w;
    w.intArrayTag("i", {1, -2});
    w.longArrayTag("L", {0x0102030405060708LL});
    w.emptyList("e");
    w.beginCompoundList("c", 2);
    w.byteTag("y", 3);
    // List elements have no header, so an element begins without a call. This first end closes {y:
    // 3}, and the next closes an element with nothing in it.
    w.endCompound();
    w.endCompound();
    std::vector<uint8_t> expect = {10,   0,    0,                                                // root
                                   11,   0,    1,    'i',  0,  0, 0, 2, 0, 0, 0, 1,              // IntArray
                                   0xFF, 0xFF, 0xFF, 0xFE,                                       //
                                   12,   0,    1,    'L',  0,  0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8,  // LongArray
                                   9,    0,    1,    'e',  0,  0, 0, 0, 0,  // List of End
                                   9,    0,    1,    'c',  10, 0, 0, 0, 2,  // List of Compound
                                   1,    0,    1,    'y',  3,  0,           // {y: 3}
                                   0,                                       // {}
                                   0};                                      // root end
    EXPECT_EQ(w.finish(), expect);
}

// Here the index is x + 16 * z + 256 * y, so a whole level lies in one piece. For (3, 130, 5) that
// is 3 + 80 + 33280 = 33363.
TEST(WorldBuilderAnvilChunk, PacksTwelveBitIdsAndNibblesBySection) {
    struct Case {
        int lx, y, lz;
        size_t index;
    } cases[] = {
        {0, 0, 0, 0},        {1, 0, 0, 1}, {0, 0, 1, 16}, {0, 1, 0, 256}, {3, 130, 5, 3 + 16 * 5 + 256 * 130},
        {15, 255, 15, 65535}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        wb::AnvilChunk c(0, 0);
        EXPECT_EQ(c.getSkyLight(k.lx, k.y, k.lz), 15);  // what a left-out section reads as
        EXPECT_EQ(c.getBlockLight(k.lx, k.y, k.lz), 0);
        c.set(k.lx, k.y, k.lz, 0x1FA3, 0xB);  // keeps the low 12 bits
        c.setBlockLight(k.lx, k.y, k.lz, 0x9);
        c.setSkyLight(k.lx, k.y, k.lz, 0x5);
        EXPECT_EQ(c.blocks[k.index], 0xFA3);
        EXPECT_EQ(c.get(k.lx, k.y, k.lz), 0xFA3);
        EXPECT_EQ(std::count(c.blocks.begin(), c.blocks.end(), 0), 65535);
        int shift = (k.index % 2) ? 4 : 0;
        EXPECT_EQ(c.data[k.index / 2], 0xB << shift);
        EXPECT_EQ(c.blockLight[k.index / 2], 0x9 << shift);
        // Sky light starts at 15, not 0, so the other half of the byte stays F: 0xF5 at an even
        // index, 0x5F at an odd one.
        EXPECT_EQ(c.skyLight[k.index / 2], (0x5 << shift) | (0xF << (4 - shift)));
        EXPECT_EQ(c.getData(k.lx, k.y, k.lz), 0xB);
        EXPECT_EQ(c.getBlockLight(k.lx, k.y, k.lz), 0x9);
        EXPECT_EQ(c.getSkyLight(k.lx, k.y, k.lz), 0x5);
    }
    wb::AnvilChunk f(0, 0);
    // An id above 255 shows that blocks are held wider than a byte; levels 0 to 199 are filled.
    f.fill(200, 4000);
    f.fillLight(2, 7);
    EXPECT_EQ(f.get(5, 199, 9), 4000);
    EXPECT_EQ(f.get(5, 200, 9), 0);
    EXPECT_EQ(std::count(f.blocks.begin(), f.blocks.end(), 4000), 200 * 256);
    EXPECT_EQ(f.blockLight[100], 0x22);
    EXPECT_EQ(f.skyLight[32767], 0x77);
    // No biome has been set, so all 256 columns still hold the default of 255.
    EXPECT_EQ(std::count(f.biomes.begin(), f.biomes.end(), 255), 256);
}

TEST(WorldBuilderAnvilChunk, DocumentHoldsOnlySectionsWithBlocksInTheGamesLayout) {
    wb::AnvilChunk c(-3, 40);
    c.set(0, 0, 0, 1);          // section 0
    c.set(2, 50, 7, 35, 14);    // section 3
    // 0x2A7 does not fit a byte: A7 goes to Blocks and the upper 2 to Add.
    c.set(3, 51, 7, 0x2A7, 5);  // section 3: an id that needs Add
    c.setBlockLight(3, 51, 7, 12);
    c.setSkyLight(2, 50, 7, 4);
    c.set(15, 255, 15, 7);  // section 15, the top level
    // Biomes are indexed z * 16 + x, here for the column of the block at level 50.
    c.biomes[7 * 16 + 2] = 21;
    c.dataVersion = 1343;
    const Tag root = parseDoc(wb::anvilNbt(c));
    EXPECT_EQ(root.names(), (std::vector<std::string>{"DataVersion", "Level"}));
    ASSERT_NE(root.find("Level"), nullptr);
    EXPECT_EQ(root.at("DataVersion").num, 1343);
    const Tag& level = root.at("Level");
    EXPECT_EQ(level.names(),
              (std::vector<std::string>{"xPos", "zPos", "LastUpdate", "HeightMap", "TerrainPopulated",
                                        "LightPopulated", "Sections", "Biomes", "Entities", "TileEntities"}));
    EXPECT_EQ(level.at("xPos").num, -3);
    EXPECT_EQ(level.at("zPos").num, 40);
    for (const char* list : {"Entities", "TileEntities"}) {
        EXPECT_EQ(level.at(list).type, 9) << list;
        EXPECT_EQ(level.at(list).elementType, 0) << list;
        EXPECT_TRUE(level.at(list).items.empty()) << list;
    }
    const Tag& hm = level.at("HeightMap");
    EXPECT_EQ(hm.type, 11);
    ASSERT_EQ(hm.nums.size(), 256u);
    // The height is the level of the topmost block plus one: 1 for a block at level 0, 256 for one
    // at level 255, and 0 for an empty column.
    EXPECT_EQ(hm.nums[0], 1);
    EXPECT_EQ(hm.nums[7 * 16 + 2], 51);
    EXPECT_EQ(hm.nums[7 * 16 + 3], 52);
    EXPECT_EQ(hm.nums[255], 256);
    EXPECT_EQ(hm.nums[1], 0);
    EXPECT_EQ(level.at("Biomes").bytes, c.biomes);

    const Tag& sections = level.at("Sections");
    EXPECT_EQ(sections.elementType, 10);
    ASSERT_EQ(sections.items.size(), 3u);
    const int ys[] = {0, 3, 15};
    for (int k = 0; k < 3; ++k) {
        const Tag& s = sections.items[size_t(k)];
        SCOPED_TRACE(ys[k]);
        EXPECT_EQ(s.at("Y").type, 1);
        EXPECT_EQ(s.at("Y").num, ys[k]);
        // Only the middle section has an id above 255, so it alone may carry an Add tag.
        const bool add = ys[k] == 3;
        EXPECT_EQ(s.names(),
                  add ? (std::vector<std::string>{"Y", "Blocks", "Add", "Data", "BlockLight", "SkyLight"})
                      : (std::vector<std::string>{"Y", "Blocks", "Data", "BlockLight", "SkyLight"}));
        ASSERT_EQ(s.at("Blocks").bytes.size(), 4096u);
        for (const char* n : {"Data", "BlockLight", "SkyLight"}) ASSERT_EQ(s.at(n).bytes.size(), 2048u) << n;
        if (add) {
            ASSERT_EQ(s.at("Add").bytes.size(), 2048u);
        }
    }
    const Tag& s0 = sections.items[0];
    EXPECT_EQ(s0.at("Blocks").bytes[0], 1);
    // No sky light was set in this section, so its 2048 bytes hold the default of 15 in both
    // halves.
    EXPECT_EQ(std::count(s0.at("SkyLight").bytes.begin(), s0.at("SkyLight").bytes.end(), 0xFF), 2048);
    const Tag& s3 = sections.items[1];
    // Indices start again at 0 in each section: level 50 is 2 in section 3 and level 51 is 3,
    // giving a = 626 and b = 883.
    const int a = 2 + 7 * 16 + 2 * 256, b = 3 + 7 * 16 + 3 * 256;  // levels 50 and 51 within the section
    EXPECT_EQ(s3.at("Blocks").bytes[size_t(a)], 35);
    EXPECT_EQ(s3.at("Blocks").bytes[size_t(b)], 0xA7);
    EXPECT_EQ(s3.at("Add").bytes[size_t(b / 2)], 0x20);  // b is odd: the high nibble
    EXPECT_EQ(std::count(s3.at("Add").bytes.begin(), s3.at("Add").bytes.end(), 0), 2047);
    EXPECT_EQ(s3.at("Data").bytes[size_t(a / 2)], 0x0E);  // a is even: the low nibble
    EXPECT_EQ(s3.at("Data").bytes[size_t(b / 2)], 0x50);
    EXPECT_EQ(nibble(s3.at("BlockLight").bytes, b), 12);
    EXPECT_EQ(nibble(s3.at("BlockLight").bytes, a), 0);
    // The set value 4 is in the low half; its neighbour keeps the default F.
    EXPECT_EQ(s3.at("SkyLight").bytes[size_t(a / 2)], 0xF4);
    EXPECT_EQ(sections.items[2].at("Blocks").bytes[4095], 7);
}

TEST(WorldBuilderAnvilChunk, SwitchesAndHooksShapeDamagedDocuments) {
    // Each block below takes a fresh copy, so switches set in one do not reach the next.
    auto chunk = [] {
        wb::AnvilChunk c(1, 2);
        c.fill(20, 1);  // sections 0 and 1
        return c;
    };
    {
        wb::AnvilChunk c = chunk();
        c.withLevel = false;
        c.withBiomes = false;
        const Tag root = parseDoc(wb::anvilNbt(c));
        // Without Level its tags move up into the root, which is why xPos and Sections are looked
        // up there.
        EXPECT_EQ(root.find("Level"), nullptr);
        EXPECT_EQ(root.find("DataVersion"), nullptr);
        EXPECT_EQ(root.find("Biomes"), nullptr);
        EXPECT_EQ(root.at("xPos").num, 1);
        EXPECT_EQ(root.at("Sections").items.size(), 2u);
    }
    {
        wb::AnvilChunk c = chunk();
        c.withSections = false;
        c.storedZ = 9;
        // The regular Sections tag is switched off and one of the wrong type is written in its
        // place. The count below makes sure that the two do not both appear.
        c.extraLevelTags = [](wb::NbtWriter& w) { w.intArrayTag("Sections", {1, 2}); };
        const Tag root = parseDoc(wb::anvilNbt(c));
        const Tag& level = root.at("Level");
        EXPECT_EQ(level.at("zPos").num, 9);
        EXPECT_EQ(level.at("Sections").type, 11);
        const std::vector<std::string> names = level.names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "Sections"), 1);
    }
    {
        wb::AnvilChunk c = chunk();
        // The hook gets the finished list before it is written, so it can put in what set() cannot
        // produce: a section number of 16, a short array, a repeated section.
        c.editSections = [](std::vector<wb::AnvilSection>& s) {
            s[0].y = 16;
            s[1].blocks.resize(4095);
            // An emptied array is left out of the document, which makes room for the Data tag of
            // another type that extra writes at the end of the section.
            s[1].data.clear();
            s[1].extra = [](wb::NbtWriter& w) { w.intArrayTag("Data", {0}); };
            s.push_back(s[1]);
        };
        const Tag root = parseDoc(wb::anvilNbt(c));
        const Tag& sections = root.at("Level").at("Sections");
        ASSERT_EQ(sections.items.size(), 3u);
        EXPECT_EQ(sections.items[0].at("Y").num, 16);
        EXPECT_EQ(sections.items[2].at("Y").num, 1);
        EXPECT_EQ(sections.items[1].at("Blocks").bytes.size(), 4095u);
        EXPECT_EQ(sections.items[2].at("Data").type, 11);
        EXPECT_EQ(sections.items[2].names(),
                  (std::vector<std::string>{"Y", "Blocks", "BlockLight", "SkyLight", "Data"}));
    }
}

TEST(WorldBuilderAnvilChunk, ConversionKeepsBlocksDataAndLightBelowLevel128) {
    wb::Chunk m(5, -7);
    m.storedX = 6;
    m.fill(3, 1);
    m.set(4, 0, 9, 7);
    m.set(1, 100, 2, 35, 11);
    m.set(15, 127, 15, 89, 3);
    m.setBlockLight(1, 101, 2, 13);
    m.setBlockLight(15, 127, 15, 15);
    m.setSkyLight(0, 127, 0, 15);
    m.setSkyLight(1, 99, 2, 6);
    const wb::AnvilChunk a = wb::toAnvil(m);
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.z, -7);
    EXPECT_EQ(a.storedX, 6);
    EXPECT_EQ(a.storedZ, -7);
    EXPECT_FALSE(a.withBiomes);
    // Reads the source chunk in its own order, y + 128 * z + 2048 * x, so the comparison also
    // proves that the conversion reorders the values.
    auto nib = [](const std::vector<uint8_t>& arr, int lx, int y, int lz) {
        return nibble(arr, y + 128 * lz + 2048 * lx);
    };
    // Mismatches are added up over 65536 positions and four arrays, so an error gives one failure
    // instead of a flood.
    int differ = 0;
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < 256; ++y) {
                const bool old = y < 128;
                differ += a.get(lx, y, lz) != (old ? m.get(lx, y, lz) : 0);
                differ += a.getData(lx, y, lz) != (old ? nib(m.data, lx, y, lz) : 0);
                differ += a.getBlockLight(lx, y, lz) != (old ? nib(m.blockLight, lx, y, lz) : 0);
                // Above level 127 the source has nothing: blocks, data and block light must be 0
                // there, but sky light 15.
                differ += a.getSkyLight(lx, y, lz) != (old ? nib(m.skyLight, lx, y, lz) : 15);
            }
    EXPECT_EQ(differ, 0);
    // Fixed numbers for a few positions, since the loop would also pass if both chunks had lost
    // the same value.
    EXPECT_EQ(a.get(1, 100, 2), 35);
    EXPECT_EQ(a.getData(1, 100, 2), 11);
    EXPECT_EQ(a.getBlockLight(1, 101, 2), 13);
    EXPECT_EQ(a.getSkyLight(1, 99, 2), 6);
    // Sky light left at 0 in the source must stay 0 and not turn into the Anvil default of 15.
    EXPECT_EQ(a.getSkyLight(1, 98, 2), 0);

    const Tag root = parseDoc(wb::anvilNbt(a));
    const Tag& level = root.at("Level");
    EXPECT_EQ(level.find("Biomes"), nullptr);
    std::vector<int64_t> ys;
    for (const Tag& s : level.at("Sections").items) ys.push_back(s.at("Y").num);
    // Levels 0 to 2 lie in section 0, level 100 in section 6 and level 127 in section 7. The empty
    // sections between them are left out.
    ASSERT_EQ(ys, (std::vector<int64_t>{0, 6, 7}));
    const Tag& top = level.at("Sections").items[2];  // levels 112-127
    EXPECT_EQ(top.at("Blocks").bytes[4095], 89);
    EXPECT_EQ(nibble(top.at("Data").bytes, 4095), 3);
    EXPECT_EQ(nibble(top.at("BlockLight").bytes, 4095), 15);
    // 15 * 256 is x = 0, z = 0 on the section's top level, which is level 127.
    EXPECT_EQ(nibble(top.at("SkyLight").bytes, 15 * 256), 15);
    // The same height map as the McRegion document's.
    const std::vector<uint8_t> old = byteArrayIn(wb::chunkNbt(m), "HeightMap");
    ASSERT_EQ(old.size(), 256u);
    // The old document stores heights as bytes and the new one as ints, so the bytes are widened
    // for the comparison. The highest here is 128, from the block at level 127.
    EXPECT_EQ(level.at("HeightMap").nums, std::vector<int64_t>(old.begin(), old.end()));
}

TEST(WorldBuilderAnvilWorld, WritesMcaFilesBesideMcrInEveryCompression) {
    wb::World w(wb::tempDir("wbanvil"));
    wb::Chunk old(0, 0);
    old.fill(10, 3);
    w.addRegionChunk(old);
    // The chunk a has the same position as old, to show that the two formats do not mix. For d, z
    // = -33 falls in region -2, at 31 within it.
    wb::AnvilChunk a(0, 0), b(31, 1), c(2, 0), d(-1, -33);
    a.fill(10, 3);
    b.set(0, 200, 0, 4017);
    c.fill(1, 7);
    d.fill(2, 1);
    w.addAnvilChunk(a);
    w.addAnvilChunk(b, 1);
    w.addAnvilChunk(c, 3);
    w.addAnvilChunk(d);
    // A record with its header given by hand: length 3, type 9 and two bytes of data.
    w.addAnvilRecord(4, 4, wb::rawRecord(3, 9, {1, 2}));
    w.flushRegions();
    EXPECT_EQ(w.anvilRegionPath(-1, -2), w.dir() + "/region/r.-1.-2.mca");

    int type = 0;
    EXPECT_EQ(recordDoc(wb::readFile(w.regionPath(0, 0)), 0, type), wb::chunkNbt(old));
    EXPECT_EQ(type, 2);
    const std::vector<uint8_t> f = wb::readFile(w.anvilRegionPath(0, 0));
    ASSERT_GE(f.size(), 8192u);
    struct Expect {
        const wb::AnvilChunk* c;
        int index, type;
    } expects[] = {{&a, 0, 2}, {&b, 31 + 32, 1}, {&c, 2, 3}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.index);
        // The type is overwritten by each call and compared right after it, so a value from the
        // previous record cannot pass for this one unless that call found no record, which already
        // fails here.
        EXPECT_EQ(recordDoc(f, e.index, type), wb::anvilNbt(*e.c));
        EXPECT_EQ(type, e.type);
    }
    // Read by hand, because recordDoc would try to inflate type 9. The entry of chunk (4, 4) is 4
    // + 4 * 32 = 132.
    const uint32_t sector = be32(&f[(4 + 4 * 32) * 4]) >> 8;
    ASSERT_LE(size_t(sector) * 4096 + 7, f.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + sector * 4096, f.begin() + sector * 4096 + 7),
              (std::vector<uint8_t>{0, 0, 0, 3, 9, 1, 2}));
    const std::vector<uint8_t> g = wb::readFile(w.anvilRegionPath(-1, -2));
    ASSERT_GE(g.size(), 8192u);
    EXPECT_EQ(recordDoc(g, 31 + 32 * 31, type), wb::anvilNbt(d));
    // Only an Anvil chunk was added in this region, so no .mcr file may appear beside it.
    EXPECT_FALSE(isFile(w.regionPath(-1, -2)));
}
