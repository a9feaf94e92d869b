// NBT reader: parsing rules, failure rules, look-ups and file loading.
// The file loader's opens are intercepted below, which the checked
// wrappers of open would get in the way of.
#undef _FORTIFY_SOURCE
#include "world/nbt.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "worldbuilder.h"

// Counts the sleeps of the file loader's open retries; still sleeps for real.
static int g_sleepCalls = 0;
static unsigned long g_sleptMicros = 0;
extern "C" int usleep(useconds_t micros) {
    ++g_sleepCalls;
    g_sleptMicros += micros;
    struct timespec ts = {static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    return nanosleep(&ts, nullptr);
}

// Every open of the process goes through here. Those of the watched path
// are counted, and refused on demand to stand for a file that exists but
// cannot be opened yet. (A plain array: opens may come before the static
// constructors have run.)
static char g_watchedPath[4096];
static int g_openCalls = 0;
static bool g_refuseOpens = false;
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (g_watchedPath[0] != '\0' && strcmp(path, g_watchedPath) == 0) {
        ++g_openCalls;
        if (g_refuseOpens) {
            errno = EACCES;
            return -1;
        }
    }
    using OpenFn = int (*)(const char*, int, ...);
    static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}

// Watches path (see open above) and resets the counters.
static void watchOpens(const std::string& path) {
    snprintf(g_watchedPath, sizeof g_watchedPath, "%s", path.c_str());
    g_openCalls = 0;
    g_sleepCalls = 0;
    g_sleptMicros = 0;
}

namespace {

// Big-endian byte builder for hand-made documents.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(unsigned x) {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    Bytes& u16(unsigned x) { return u8(x >> 8).u8(x); }
    Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x & 0xFFFF); }
    Bytes& u64(uint64_t x) { return u32(static_cast<uint32_t>(x >> 32)).u32(static_cast<uint32_t>(x)); }
    Bytes& raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& add(const Bytes& b) {
        v.insert(v.end(), b.v.begin(), b.v.end());
        return *this;
    }
    // Type byte, name length and name of a named tag.
    Bytes& tag(unsigned type, const std::string& name) { return u8(type).u16(name.size()).raw(name); }
    // The root compound's header: type 10 and an empty name.
    Bytes& root() { return u8(10).u16(0); }
    size_t size() const { return v.size(); }
};

// A document parsed in place from an exactly sized heap copy of the bytes,
// so that any read past the end hits the sanitizer's red zone.
struct Doc {
    std::unique_ptr<unsigned char[]> mem;
    std::unique_ptr<NbtDocument> nbt;
    bool ok = false;
    explicit Doc(const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX) {
        if (count > bytes.size()) count = bytes.size();
        mem.reset(new unsigned char[count > 0 ? count : 1]);
        if (count > 0) memcpy(mem.get(), bytes.data(), count);
        nbt.reset(new NbtDocument(mem.get(), static_cast<unsigned int>(count), true, ok));
    }
};

// Every data pointer of the tree lies inside [begin, end) with its payload;
// an int or long array of no elements may also point at end.
void expectInside(const NbtTag* tag, const unsigned char* begin, const unsigned char* end) {
    if (tag->data != nullptr) {
        ASSERT_GE(tag->data, begin);
        const bool mayEnd = (tag->type == kTagIntArray || tag->type == kTagLongArray) && tag->length == 0;
        if (mayEnd) {
            ASSERT_LE(tag->data, end);
        } else {
            ASSERT_LT(tag->data, end);
        }
        size_t avail = static_cast<size_t>(end - tag->data);
        if (tag->type == kTagByteArray) {
            ASSERT_LE(static_cast<size_t>(tag->length), avail);
        }
        if (tag->type == kTagString) {
            ASSERT_LE(2 + static_cast<size_t>(tag->length), avail);
        }
        if (tag->type == kTagIntArray) {
            ASSERT_LE(4 * static_cast<size_t>(tag->length), avail);
        }
        if (tag->type == kTagLongArray) {
            ASSERT_LE(8 * static_cast<size_t>(tag->length), avail);
        }
    }
    for (const NbtTag& c : tag->children()) expectInside(&c, begin, end);
    for (const NbtTag& i : tag->items()) expectInside(&i, begin, end);
}

bool writeGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1 << 20));
        if (gzwrite(f, bytes.data() + done, chunk) != static_cast<int>(chunk)) {
            gzclose(f);
            return false;
        }
        done += chunk;
    }
    return gzclose(f) == Z_OK;
}

// A small document with one tag of every kind.
Bytes sampleDocument() {
    Bytes b;
    b.root();
    b.tag(1, "b").u8(0xFE);
    b.tag(2, "s").u16(0xFFFE);
    b.tag(3, "i").u32(0x80000001u);
    b.tag(4, "l").u64(0x0000000100000002ull);
    b.tag(5, "f").u32(0x3F800000u);
    b.tag(6, "d").u64(0x3FF0000000000000ull);
    b.tag(7, "arr").u32(3).u8(7).u8(8).u8(9);
    b.tag(8, "str").u16(5).raw("hello");
    b.tag(9, "list").u8(3).u32(2).u32(11).u32(12);
    b.tag(10, "Level").tag(3, "xPos").u32(0xFFFFFFFDu).tag(2, "h").u16(300).u8(0);
    b.tag(3, std::string("a\0b", 3)).u32(42);
    b.tag(11, "ints").u32(3).u32(0xFFFFFFFEu).u32(0x7FFFFFFFu).u32(5);
    b.tag(12, "longs").u32(2).u64(0x8000000000000001ull).u64(0x0000000100000002ull);
    b.tag(9, "none").u8(0).u32(0);  // an empty list as the game writes it
    b.u8(0);
    return b;
}

}  // namespace

TEST(Nbt, ParsesEveryKindAndLooksUpByTypeAndName) {
    Bytes b = sampleDocument();
    Doc doc(b.v);
    ASSERT_TRUE(doc.ok);
    NbtTag& n = doc.nbt->root();
    EXPECT_EQ(n.type, kTagCompound);
    EXPECT_EQ(doc.nbt->buffer, nullptr);
    EXPECT_TRUE(doc.nbt->filename.empty());
    EXPECT_EQ(doc.nbt->size, b.size());
    EXPECT_EQ(n.children().size(), 14u);
    // The children in the document's order, each with its name.
    std::vector<std::string> names;
    for (const NbtTag& c : n.children()) names.emplace_back(c.name());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "s", "i", "l", "f", "d", "arr", "str", "list", "Level",
                                               std::string("a\0b", 3), "ints", "longs", "none"}));

    int i = 0;
    short s = 0;
    long long l = 0;
    EXPECT_TRUE(n.getInt("i", i));
    EXPECT_EQ(i, INT32_MIN + 1);
    EXPECT_TRUE(n.getShort("s", s));
    EXPECT_EQ(s, -2);
    EXPECT_TRUE(n.getLong("l", l));
    EXPECT_EQ(l, 4294967298LL);
    EXPECT_TRUE(n.getInt(std::string("a\0b", 3), i));
    EXPECT_EQ(i, 42);

    unsigned char* arr = nullptr;
    int len = -1;
    ASSERT_TRUE(n.getByteArray("arr", arr, len));
    EXPECT_EQ(len, 3);
    // In place: the array is handed out as a pointer into the caller's bytes.
    EXPECT_GE(arr, doc.mem.get());
    EXPECT_LT(arr, doc.mem.get() + b.size());
    EXPECT_EQ(arr[0], 7);
    EXPECT_EQ(arr[2], 9);

    NbtTag* level = nullptr;
    ASSERT_TRUE(n.getCompound("Level", level));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->getInt("xPos", i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(level->getShort("h", s));
    EXPECT_EQ(s, 300);

    const NbtTag* str = n.child("str");
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->length, 5);
    EXPECT_EQ(str->data[0], 0);  // data points at the length prefix
    EXPECT_EQ(str->data[1], 5);
    EXPECT_EQ(memcmp(str->data + 2, "hello", 5), 0);

    const NbtTag* list = n.child("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->data, nullptr);
    EXPECT_TRUE(list->children().empty());
    ASSERT_EQ(list->items().size(), 2u);
    EXPECT_EQ(list->items().front().type, kTagInt);
    EXPECT_EQ(list->items().at(1).data[3], 12);
    EXPECT_TRUE(list->items().front().name().empty());

    const uint8_t* ints = nullptr;
    int count = -1;
    ASSERT_TRUE(n.getIntArray("ints", ints, count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(intArrayElement(ints, 0), -2);
    EXPECT_EQ(intArrayElement(ints, 1), INT32_MAX);
    EXPECT_EQ(intArrayElement(ints, 2), 5);
    const uint8_t* longs = nullptr;
    ASSERT_TRUE(n.getLongArray("longs", longs, count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(longArrayElement(longs, 0), INT64_MIN + 1);
    EXPECT_EQ(longArrayElement(longs, 1), 4294967298LL);
    // In place: both arrays lie in the caller's bytes.
    EXPECT_GE(ints, doc.mem.get());
    EXPECT_LE(longs + 16, doc.mem.get() + b.size());

    int8_t byte = 0;
    EXPECT_TRUE(n.getByte("b", byte));
    EXPECT_EQ(byte, -2);
    NbtRange items;
    ASSERT_TRUE(n.getList("list", kTagInt, items));
    EXPECT_EQ(&items.front(), &list->items().front());
    EXPECT_EQ(items.size(), 2u);
    // The typeless empty list is an empty list of whatever the caller wants.
    for (TagType wanted : {kTagCompound, kTagInt, kTagLongArray}) {
        items = list->items();
        ASSERT_TRUE(n.getList("none", wanted, items)) << wanted;
        EXPECT_TRUE(items.empty());
        EXPECT_TRUE(items.begin() == items.end());
    }
    const NbtTag* level2 = nullptr;
    ASSERT_TRUE(static_cast<const NbtTag&>(n).getCompound("Level", level2));
    EXPECT_EQ(level2, level);
    expectInside(&n, doc.mem.get(), doc.mem.get() + b.size());
}

TEST(Nbt, FailedLookupsLeaveOutputsUntouched) {
    Doc doc(sampleDocument().v);
    ASSERT_TRUE(doc.ok);
    NbtTag& n = doc.nbt->root();
    int i = 77;
    short s = 77;
    long long l = 77;
    unsigned char marker = 0;
    unsigned char* arr = &marker;
    int len = 77;
    NbtTag* tag = nullptr;
    const NbtTag* constTag = nullptr;
    const uint8_t* elements = &marker;
    int count = 77;
    int8_t byte = 77;
    const NbtRange none = n.child("list")->items();
    NbtRange items = none;
    EXPECT_FALSE(n.getIntArray("longs", elements, count));
    EXPECT_FALSE(n.getLongArray("ints", elements, count));
    EXPECT_FALSE(n.getIntArray("arr", elements, count));
    EXPECT_FALSE(n.getByteArray("ints", arr, len));
    EXPECT_FALSE(n.getIntArray("list", elements, count));  // a list of ints is no int array
    EXPECT_FALSE(n.getList("list", kTagLong, items));      // elements of another type
    EXPECT_FALSE(n.getList("ints", kTagInt, items));
    EXPECT_FALSE(n.getByte("s", byte));
    EXPECT_FALSE(static_cast<const NbtTag&>(n).getCompound("list", constTag));
    EXPECT_FALSE(n.getInt("s", i));    // Short, not Int
    EXPECT_FALSE(n.getShort("i", s));  // Int, not Short
    EXPECT_FALSE(n.getLong("d", l));   // Double, not Long
    EXPECT_FALSE(n.getInt("f", i));    // Float, not Int
    EXPECT_FALSE(n.getByteArray("str", arr, len));
    EXPECT_FALSE(n.getCompound("list", tag));
    EXPECT_FALSE(n.getInt("I", i));  // names compare exactly
    EXPECT_FALSE(n.getInt("a", i));  // no prefix match on "a\0b"
    EXPECT_FALSE(n.getInt("", i));
    // Look-ups on tags that are not compounds.
    NbtTag* list = n.child("list");
    EXPECT_FALSE(list->getInt("i", i));
    EXPECT_FALSE(list->items().front().getInt("i", i));
    EXPECT_EQ(list->child("i"), nullptr);
    NbtTag empty;
    EXPECT_FALSE(empty.getInt("i", i));
    EXPECT_EQ(i, 77);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(l, 77);
    EXPECT_EQ(arr, &marker);
    EXPECT_EQ(len, 77);
    EXPECT_EQ(tag, nullptr);
    EXPECT_EQ(constTag, nullptr);
    EXPECT_EQ(elements, &marker);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(byte, 77);
    EXPECT_EQ(&items.front(), &none.front());
}

// Cutting a document after every byte: only cuts that fall between two tags
// of a compound or list parse; cuts inside a header or payload fail.
TEST(Nbt, TruncatedDataAtEveryTagKind) {
    struct Case {
        const char* kind;
        Bytes tag;
        std::set<size_t> okCuts;  // cut offsets from the tag's first byte that parse
    };
    std::vector<Case> cases = {
        {"byte", Bytes().tag(1, "v").u8(1), {0, 5}},
        {"short", Bytes().tag(2, "v").u16(1), {0, 6}},
        {"int", Bytes().tag(3, "v").u32(1), {0, 8}},
        {"long", Bytes().tag(4, "v").u64(1), {0, 12}},
        {"float", Bytes().tag(5, "v").u32(1), {0, 8}},
        {"double", Bytes().tag(6, "v").u64(1), {0, 12}},
        // Arrays and strings need one more byte after them.
        {"bytearray", Bytes().tag(7, "v").u32(3).u8(1).u8(2).u8(3), {0}},
        {"string", Bytes().tag(8, "v").u16(3).raw("abc"), {0}},
        // Int and long arrays may end the data.
        {"intarray", Bytes().tag(11, "v").u32(2).u32(1).u32(2), {0, 16}},
        {"longarray", Bytes().tag(12, "v").u32(1).u64(1), {0, 16}},
        {"typeless empty list", Bytes().tag(9, "v").u8(0).u32(0), {0, 9}},
        // A list ends without error at the end of the data, after any element.
        {"list", Bytes().tag(9, "v").u8(3).u32(2).u32(1).u32(2), {0, 9, 13, 17}},
        // A compound may run to the end of the data without its End byte.
        {"compound", Bytes().tag(10, "v").tag(3, "i").u32(1).u8(0), {0, 4, 12, 13}},
    };
    for (const Case& c : cases) {
        Bytes full;
        full.root().add(c.tag).u8(0);
        for (size_t cut = 3; cut <= full.size(); ++cut) {
            size_t offset = cut - 3;
            bool expected = cut == full.size() || c.okCuts.count(offset) > 0;
            Doc doc(full.v, cut);
            EXPECT_EQ(doc.ok, expected) << c.kind << " cut at tag offset " << offset;
        }
    }
}

TEST(Nbt, LengthsAndCountsThatRunPastTheEndFail) {
    struct Case {
        const char* what;
        Bytes body;  // after the root header
        bool ok;
    };
    std::vector<Case> cases = {
        {"array length past end", Bytes().tag(7, "a").u32(1000).u8(1).u8(0), false},
        {"array length 2^31-1", Bytes().tag(7, "a").u32(0x7FFFFFFF).u8(1).u8(0), false},
        {"array length -1", Bytes().tag(7, "a").u32(0xFFFFFFFF).u8(1).u8(0), false},
        {"array length -2^31", Bytes().tag(7, "a").u32(0x80000000).u8(1).u8(0), false},
        {"array length 0", Bytes().tag(7, "a").u32(0).u8(0), true},
        {"array length field cut", Bytes().tag(7, "a").u16(0), false},
        {"string length 65535", Bytes().tag(8, "s").u16(0xFFFF).raw("abc").u8(0), false},
        {"name length past end", Bytes().u8(3).u16(0xFFFF).raw("xy"), false},
        {"list header cut", Bytes().tag(9, "l").u8(1).u16(0), false},
        // The count says more than the data holds: the list stops at the end.
        {"byte list count 2^32-1", Bytes().tag(9, "l").u8(1).u32(0xFFFFFFFF).u8(1).u8(2).u8(3), true},
        {"compound list count 2^32-1", Bytes().tag(9, "l").u8(10).u32(0xFFFFFFFF).u8(0).u8(0), true},
        {"int list element cut", Bytes().tag(9, "l").u8(3).u32(0xFFFFFFFF).u32(1).u16(2), false},
        {"array list huge lengths", Bytes().tag(9, "l").u8(7).u32(0xFFFFFFFF).u32(0x7FFFFFFF).u8(0), false},
        {"list of lists count 2^32-1", Bytes().tag(9, "l").u8(9).u32(0xFFFFFFFF).u8(1).u32(0), true},
        {"int array count past end", Bytes().tag(11, "a").u32(3).u32(1).u32(2).u8(0), false},
        {"int array exact fit", Bytes().tag(11, "a").u32(2).u32(1).u32(2), true},
        {"int array count 0", Bytes().tag(11, "a").u32(0).u8(0), true},
        {"int array count -1", Bytes().tag(11, "a").u32(0xFFFFFFFF).u32(1).u8(0), false},
        {"int array count -2^31", Bytes().tag(11, "a").u32(0x80000000).u32(1).u8(0), false},
        {"int array count 2^31-1", Bytes().tag(11, "a").u32(0x7FFFFFFF).u32(1).u8(0), false},
        // 2^30 ints are 2^32 bytes: zero in 32-bit arithmetic.
        {"int array count 2^30", Bytes().tag(11, "a").u32(0x40000000).u32(1).u8(0), false},
        {"int array count field cut", Bytes().tag(11, "a").u16(0), false},
        {"long array count past end", Bytes().tag(12, "a").u32(2).u64(1).u32(0).u8(0), false},
        {"long array exact fit", Bytes().tag(12, "a").u32(2).u64(1).u64(2), true},
        {"long array count -1", Bytes().tag(12, "a").u32(0xFFFFFFFF).u64(1).u8(0), false},
        {"long array count 2^29", Bytes().tag(12, "a").u32(0x20000000).u64(1).u8(0), false},
        {"long array count 2^31-1", Bytes().tag(12, "a").u32(0x7FFFFFFF).u64(1).u8(0), false},
        {"int array list huge counts", Bytes().tag(9, "l").u8(11).u32(0xFFFFFFFF).u32(0x40000000).u8(0),
         false},
        {"long array list count 2^32-1", Bytes().tag(9, "l").u8(12).u32(0xFFFFFFFF).u32(0).u32(0), true},
        {"named tag type 13", Bytes().tag(13, "x").u8(0), false},
        // Damage inside the compounds of a list fails the whole document.
        {"sections well formed",
         Bytes().tag(9, "S").u8(10).u32(2).tag(1, "Y").u8(0).u8(0).tag(11, "H").u32(1).u32(9).u8(0).u8(0),
         true},
        {"typeless list of one in a section",
         Bytes().tag(9, "S").u8(10).u32(1).tag(9, "x").u8(0).u32(1).u8(0), false},
        {"int array count 2^30 in a section",
         Bytes().tag(9, "S").u8(10).u32(2).tag(1, "Y").u8(0).u8(0).tag(11, "H").u32(0x40000000).u32(9).u8(0),
         false},
        {"long array cut in a nested list",
         Bytes().tag(9, "S").u8(9).u32(1).u8(10).u32(1).tag(12, "L").u32(2).u64(1).u8(0).u8(0), false},
        {"named tag type 255", Bytes().tag(255, "x").u8(0), false},
    };
    for (const Case& c : cases) {
        Bytes full;
        full.root().add(c.body);
        Doc doc(full.v);
        EXPECT_EQ(doc.ok, c.ok) << c.what;
        if (doc.ok) expectInside(&doc.nbt->root(), doc.mem.get(), doc.mem.get() + full.size());
    }
}

TEST(Nbt, ListCountBeyondDataKeepsTheElementsThatFit) {
    Bytes b;
    b.root().tag(9, "l").u8(1).u32(0xFFFFFFFF).u8(5).u8(6).u8(7);
    Doc doc(b.v);
    ASSERT_TRUE(doc.ok);
    const NbtTag* list = doc.nbt->root().child("l");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items().size(), 3u);
    EXPECT_EQ(list->items().at(2).data[0], 7);
}

// Each element, where there is one, is four zero bytes: an int, or an
// array of no elements.
TEST(Nbt, ListElementTypes) {
    struct Case {
        unsigned elementType;
        uint32_t count;
        bool ok;
    };
    const Case cases[] = {
        {0, 0, true},  {0, 1, false},  {0, 0xFFFFFFFF, false}, {0, 0x80000000, false},
        {3, 0, true},  {3, 1, true},   {11, 0, true},          {11, 1, true},
        {12, 1, true}, {13, 0, false}, {13, 1, false},         {255, 0, false},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.root().tag(9, "l").u8(c.elementType).u32(c.count);
        if (c.count > 0) b.u32(0);
        b.u8(0);
        Doc doc(b.v);
        EXPECT_EQ(doc.ok, c.ok) << "element type " << c.elementType << " count " << c.count;
        if (c.ok) {
            const NbtTag* list = doc.nbt->root().child("l");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->type, kTagList);
            EXPECT_EQ(list->elementType, c.elementType);
            ASSERT_EQ(list->items().size(), c.count);
            for (const NbtTag& item : list->items()) EXPECT_EQ(item.type, c.elementType);
        }
    }
}

// A chunk laid out as the game's later versions save it, written by the
// test world builder: sections in a list of compounds, an int array height
// map, an empty list without element type, lists of compounds inside the
// compounds of a list and a list of lists.
TEST(Nbt, WalksListsOfCompounds) {
    wb::NbtWriter w;
    w.beginCompound("Level");
    w.intTag("xPos", -3);
    w.beginList("Sections", kTagCompound, 2);
    for (int8_t y : {0, 5}) {
        w.byteTag("Y", y);
        w.byteArrayTag("Blocks", std::vector<uint8_t>(4096, static_cast<uint8_t>(y + 1)));
        if (y == 5) w.byteArrayTag("Add", std::vector<uint8_t>(2048, 0x21));
        w.byteArrayTag("Data", std::vector<uint8_t>(2048, 0));
        w.endCompound();
    }
    std::vector<int32_t> heights(256);
    for (int i = 0; i < 256; ++i) heights[i] = i * 3 - 100;
    w.intArrayTag("HeightMap", heights);
    w.beginList("Entities", kTagEnd, 0);
    w.beginList("TileEntities", kTagCompound, 1);
    w.stringTag("id", "Chest");
    w.beginList("Items", kTagCompound, 2);
    for (int8_t slot : {0, 9}) {
        w.byteTag("Slot", slot);
        w.endCompound();
    }
    w.endCompound();
    // A list of two lists: an empty one without element type, and one of a
    // single compound.
    w.beginList("Lists", kTagList, 2);
    w.raw({kTagEnd, 0, 0, 0, 0, kTagCompound, 0, 0, 0, 1});
    w.intTag("v", 17);
    w.endCompound();
    w.longArrayTag("States", {-1, INT64_MAX});
    w.intTag("zPos", 7);
    w.endCompound();
    const std::vector<uint8_t> bytes = w.finish();

    Doc doc(bytes);
    ASSERT_TRUE(doc.ok);
    expectInside(&doc.nbt->root(), doc.mem.get(), doc.mem.get() + bytes.size());
    const NbtTag* level = nullptr;
    ASSERT_TRUE(std::as_const(*doc.nbt).root().getCompound("Level", level));
    int z = 0;
    EXPECT_TRUE(level->getInt("zPos", z));
    EXPECT_EQ(z, 7);

    NbtRange sections;
    ASSERT_TRUE(level->getList("Sections", kTagCompound, sections));
    ASSERT_EQ(sections.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const NbtTag& section = sections.at(k);
        int8_t y = -1;
        ASSERT_TRUE(section.getByte("Y", y));
        EXPECT_EQ(y, k == 0 ? 0 : 5);
        unsigned char* blocks = nullptr;
        int len = 0;
        ASSERT_TRUE(section.getByteArray("Blocks", blocks, len));
        EXPECT_EQ(len, 4096);
        EXPECT_EQ(blocks[4095], y + 1);
        unsigned char* add = nullptr;
        EXPECT_EQ(section.getByteArray("Add", add, len), k == 1);
        if (add != nullptr) {
            EXPECT_EQ(add[2047], 0x21);
        }
    }

    const uint8_t* heightMap = nullptr;
    int count = 0;
    ASSERT_TRUE(level->getIntArray("HeightMap", heightMap, count));
    ASSERT_EQ(count, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(intArrayElement(heightMap, i), i * 3 - 100) << i;
    const uint8_t* states = nullptr;
    ASSERT_TRUE(level->getLongArray("States", states, count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(longArrayElement(states, 0), -1);
    EXPECT_EQ(longArrayElement(states, 1), INT64_MAX);

    NbtRange entities;
    ASSERT_TRUE(level->getList("Entities", kTagCompound, entities));
    EXPECT_TRUE(entities.empty());

    NbtRange tiles;
    ASSERT_TRUE(level->getList("TileEntities", kTagCompound, tiles));
    ASSERT_EQ(tiles.size(), 1u);
    NbtRange chestItems;
    ASSERT_TRUE(tiles.front().getList("Items", kTagCompound, chestItems));
    ASSERT_EQ(chestItems.size(), 2u);
    int8_t slot = -1;
    EXPECT_TRUE(chestItems.at(1).getByte("Slot", slot));
    EXPECT_EQ(slot, 9);

    NbtRange lists;
    ASSERT_TRUE(level->getList("Lists", kTagList, lists));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.at(0).elementType, kTagEnd);
    EXPECT_TRUE(lists.at(0).items().empty());
    ASSERT_EQ(lists.at(1).elementType, kTagCompound);
    ASSERT_EQ(lists.at(1).items().size(), 1u);
    int v = 0;
    EXPECT_TRUE(lists.at(1).items().front().getInt("v", v));
    EXPECT_EQ(v, 17);
}

// levels counts the root compound; deeper documents than 512 levels fail
// like malformed ones instead of exhausting the stack.
TEST(Nbt, NestingDepthLimit) {
    auto nestedCompounds = [](int levels) {
        Bytes b;
        b.root();
        for (int i = 1; i < levels; ++i) b.tag(10, "c");
        b.tag(3, "deep").u32(5);
        for (int i = 0; i < levels; ++i) b.u8(0);
        return b;
    };
    auto nestedLists = [](int levels) {
        Bytes b;
        b.root();
        if (levels > 1) b.tag(9, "l");
        for (int i = 2; i < levels; ++i) b.u8(9).u32(1);  // a list holding one list
        if (levels > 1) b.u8(1).u32(0);                   // the innermost, empty
        b.u8(0);
        return b;
    };
    struct Case {
        bool lists;
        int levels;
        bool ok;
    };
    const Case cases[] = {{false, 511, true},     {false, 512, true}, {false, 513, false},
                          {false, 200000, false}, {true, 512, true},  {true, 513, false},
                          {true, 200000, false}};
    for (const Case& c : cases) {
        Bytes b = c.lists ? nestedLists(c.levels) : nestedCompounds(c.levels);
        Doc doc(b.v);
        EXPECT_EQ(doc.ok, c.ok) << (c.lists ? "lists " : "compounds ") << c.levels;
    }
    // The deepest accepted compound is still reachable.
    Doc doc(nestedCompounds(512).v);
    ASSERT_TRUE(doc.ok);
    NbtTag* t = &doc.nbt->root();
    for (int i = 1; i < 512; ++i) ASSERT_TRUE(t->getCompound("c", t));
    int v = 0;
    EXPECT_TRUE(t->getInt("deep", v));
    EXPECT_EQ(v, 5);
}

TEST(Nbt, LaterDuplicateReplacesEarlier) {
    Bytes b;
    b.root().tag(3, "a").u32(1).tag(10, "a").tag(3, "x").u32(9).u8(0).tag(3, "a").u32(2);
    b.tag(3, "k").u32(3).tag(2, "k").u16(4).u8(0);
    Doc doc(b.v);
    ASSERT_TRUE(doc.ok);
    // Every child stays in the document; the look-ups see the later one.
    const NbtTag& root = doc.nbt->root();
    EXPECT_EQ(root.children().size(), 5u);
    int i = 0;
    short s = 0;
    EXPECT_TRUE(root.getInt("a", i));
    EXPECT_EQ(i, 2);
    EXPECT_FALSE(root.getInt("k", i));
    EXPECT_TRUE(root.getShort("k", s));
    EXPECT_EQ(s, 4);
}

TEST(Nbt, InPlaceAndCopiedMemoryDocuments) {
    Bytes b = sampleDocument();
    for (bool inPlace : {true, false}) {
        std::vector<uint8_t> caller = b.v;
        bool ok = false;
        NbtDocument n(caller.data(), static_cast<unsigned int>(caller.size()), inPlace, ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(n.size, caller.size());
        unsigned char* arr = nullptr;
        int len = 0;
        ASSERT_TRUE(n.root().getByteArray("arr", arr, len));
        bool intoCaller = arr >= caller.data() && arr < caller.data() + caller.size();
        if (inPlace) {
            EXPECT_EQ(n.buffer, nullptr);
            EXPECT_TRUE(intoCaller);
        } else {
            ASSERT_NE(n.buffer, nullptr);
            EXPECT_FALSE(intoCaller);
            EXPECT_TRUE(arr >= n.buffer.get() && arr < n.buffer.get() + n.size);
            // The copy does not depend on the caller's bytes any more.
            std::fill(caller.begin(), caller.end(), 0xAA);
            caller.clear();
            caller.shrink_to_fit();
            int i = 0;
            EXPECT_TRUE(n.root().getInt("i", i));
            EXPECT_EQ(i, INT32_MIN + 1);
            EXPECT_EQ(arr[1], 8);
        }
    }
}

TEST(Nbt, ShortMemorySourcesAreEmptyDocuments) {
    // The first three bytes are skipped unchecked; up to three bytes is an
    // empty root compound, and the memory loader does not check byte 0.
    const std::vector<std::vector<uint8_t>> sources = {{}, {99}, {10, 0}, {1, 2, 3}};
    for (const auto& src : sources) {
        for (bool inPlace : {true, false}) {
            Doc doc(src);
            EXPECT_TRUE(doc.ok) << src.size() << " bytes";
            EXPECT_EQ(doc.nbt->root().type, kTagCompound);
            EXPECT_TRUE(doc.nbt->root().children().empty());
            bool ok = false;
            std::vector<uint8_t> copy = src;
            NbtDocument n(copy.empty() ? nullptr : copy.data(), static_cast<unsigned int>(copy.size()),
                          inPlace, ok);
            EXPECT_TRUE(ok) << src.size() << " bytes, in place " << inPlace;
        }
    }
    Bytes b;
    b.u8(7).u16(0).tag(3, "i").u32(4).u8(0);
    Doc doc(b.v);
    EXPECT_TRUE(doc.ok);
    int i = 0;
    EXPECT_TRUE(doc.nbt->root().getInt("i", i));
}

// Flipping bytes of a valid document never crashes the reader or lets it
// hand out pointers outside the source.
TEST(Nbt, MutatedDocumentsStayInsideTheBuffer) {
    Bytes base = sampleDocument();
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = base.v;
        int flips = 1 + next() % 4;
        for (int k = 0; k < flips; ++k) bytes[3 + next() % (bytes.size() - 3)] = static_cast<uint8_t>(next());
        size_t cut = 3 + next() % (bytes.size() - 2);
        Doc doc(bytes, cut);
        if (doc.ok) {
            ++parsed;
            expectInside(&doc.nbt->root(), doc.mem.get(), doc.mem.get() + cut);
        }
    }
    EXPECT_GT(parsed, 0);
}

TEST(NbtFile, LargeDocumentIsReadWhole) {
    const std::string dir = wb::tempDir("nbt");
    ASSERT_FALSE(dir.empty());
    // A chunk whose entity list pushes the block data far beyond the first
    // 150000 decompressed bytes, across several buffer growths.
    Bytes b;
    b.root().tag(10, "Level").tag(3, "xPos").u32(7);
    const uint32_t entities = 40000;
    b.tag(9, "Entities").u8(10).u32(entities);
    for (uint32_t e = 0; e < entities; ++e) b.tag(8, "id").u16(4).raw("Item").tag(4, "UUID").u64(e).u8(0);
    std::vector<uint8_t> blocks(32768);
    for (size_t k = 0; k < blocks.size(); ++k) blocks[k] = static_cast<uint8_t>(k * 7);
    b.tag(7, "Blocks").u32(static_cast<uint32_t>(blocks.size()));
    b.v.insert(b.v.end(), blocks.begin(), blocks.end());
    b.tag(3, "zPos").u32(0xFFFFFFFF).u8(0).u8(0);
    ASSERT_GT(b.size(), 4u * 150000u);
    std::string path = dir + "/c.7.-1.dat";
    ASSERT_TRUE(writeGzip(path, b.v));

    bool ok = false;
    NbtDocument n(path.c_str(), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(n.size, b.size());
    EXPECT_EQ(n.filename, path);
    NbtTag* level = nullptr;
    ASSERT_TRUE(n.root().getCompound("Level", level));
    int z = 0;
    EXPECT_TRUE(level->getInt("zPos", z));
    EXPECT_EQ(z, -1);
    unsigned char* data = nullptr;
    int len = 0;
    ASSERT_TRUE(level->getByteArray("Blocks", data, len));
    ASSERT_EQ(len, 32768);
    EXPECT_EQ(memcmp(data, blocks.data(), blocks.size()), 0);
    ASSERT_NE(level->child("Entities"), nullptr);
    EXPECT_EQ(level->child("Entities")->items().size(), entities);
}

TEST(NbtFile, FileFailures) {
    const std::string dir = wb::tempDir("nbt");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"empty.dat", {}, false},
        {"notcompound.dat", {8, 0, 0, 0, 1, 'x'}, false},
        {"rootonly.dat", {10, 0, 0}, true},
        {"short.dat", {10}, true},
        {"badlist.dat", Bytes().root().tag(9, "l").u8(0).u32(1).u8(0).v, false},
        {"good.dat", Bytes().root().tag(3, "i").u32(1).u8(0).v, true},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        ASSERT_TRUE(writeGzip(path, c.bytes));
        bool ok = !c.ok;
        NbtDocument n(path.c_str(), ok);
        EXPECT_EQ(ok, c.ok) << c.name;
    }
    // Not a regular file, null and empty paths.
    for (const char* path : {dir.c_str(), static_cast<const char*>(nullptr), ""}) {
        bool ok = true;
        NbtDocument n(path, ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(n.filename.empty());
    }
}

TEST(NbtFile, MissingPathFailsWithoutRetrying) {
    const std::string dir = wb::tempDir("nbt");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/absent.dat";
    watchOpens(path);
    bool ok = true;
    NbtDocument n(path.c_str(), ok);
    EXPECT_FALSE(ok);
    EXPECT_LE(g_openCalls, 1);
    EXPECT_EQ(g_sleepCalls, 0);
    EXPECT_TRUE(n.filename.empty());
    EXPECT_EQ(n.buffer, nullptr);
}

TEST(NbtFile, UnopenableFileIsRetriedThenFails) {
    const std::string dir = wb::tempDir("nbt");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/busy.dat";
    ASSERT_TRUE(writeGzip(path, Bytes().root().u8(0).v));
    watchOpens(path);
    g_refuseOpens = true;
    bool ok = true;
    { NbtDocument n(path.c_str(), ok); }
    g_refuseOpens = false;
    EXPECT_FALSE(ok);
    // 20 open attempts with a 5000 microsecond pause between them.
    EXPECT_EQ(g_openCalls, 20);
    EXPECT_GE(g_sleepCalls, 19);
    EXPECT_LE(g_sleepCalls, 20);
    EXPECT_EQ(g_sleptMicros, 5000ul * g_sleepCalls);
    // Once the file can be opened, the same path loads.
    NbtDocument again(path.c_str(), ok);
    EXPECT_TRUE(ok);
}
