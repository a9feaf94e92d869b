// Reader for NBT documents (gzip file or decompressed bytes in memory).
// The tags of a document lie in one array, each followed by the tags below
// it, and point into the source bytes; names and payloads are never
// copied. A chunk's document of a few hundred tags costs one allocation
// (none, mostly: a thread keeps the array of its last document).
#ifndef VORLITH_NBT_H
#define VORLITH_NBT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The type byte of a tag.
enum TagType : uint8_t {
    kTagEnd = 0,
    kTagByte = 1,
    kTagShort = 2,
    kTagInt = 3,
    kTagLong = 4,
    kTagFloat = 5,
    kTagDouble = 6,
    kTagByteArray = 7,
    kTagString = 8,
    kTagList = 9,
    kTagCompound = 10,
    kTagIntArray = 11,
    kTagLongArray = 12,
};

// Element i (0 to count - 1) of an int array or a long array as getIntArray
// and getLongArray hand it out: big-endian, where it lies in the source.
inline int32_t intArrayElement(const uint8_t* bytes, int i) {
    const uint8_t* p = bytes + 4 * static_cast<size_t>(i);
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                                uint32_t(p[3]));
}
inline int64_t longArrayElement(const uint8_t* bytes, int i) {
    const uint8_t* p = bytes + 8 * static_cast<size_t>(i);
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];
    return static_cast<int64_t>(v);
}

class NbtTag;

// The children of a compound or the elements of a list, in the order the
// document holds them. Stepping to the next one skips the tags below the
// current one, so a walk costs one step per child.
class NbtRange {
public:
    class Iterator {
    public:
        explicit Iterator(const NbtTag* at) : at_(at) {}
        const NbtTag& operator*() const { return *at_; }
        const NbtTag* operator->() const { return at_; }
        Iterator& operator++();
        bool operator==(const Iterator& o) const { return at_ == o.at_; }
        bool operator!=(const Iterator& o) const { return at_ != o.at_; }

    private:
        const NbtTag* at_;
    };

    NbtRange() = default;
    NbtRange(const NbtTag* first, const NbtTag* past, uint32_t count)
        : first_(first), past_(past), count_(count) {}
    Iterator begin() const { return Iterator(first_); }
    Iterator end() const { return Iterator(past_); }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // REQUIRES: !empty().
    const NbtTag& front() const { return *first_; }
    // Element k, reached by walking the ones before it.
    // REQUIRES: k < size().
    const NbtTag& at(size_t k) const;

private:
    const NbtTag* first_ = nullptr;
    const NbtTag* past_ = nullptr;
    uint32_t count_ = 0;
};

// One parsed tag: its type, name and where its payload lies; for a compound
// its named children, for a list its elements, both right after it in the
// document's array.
class NbtTag {
public:
    // The child of a compound by name, of any type (the last of that name:
    // a later child replaces an earlier one); null unless this tag is a
    // compound with such a child.
    const NbtTag* child(std::string_view name) const;
    NbtTag* child(std::string_view name) { return const_cast<NbtTag*>(std::as_const(*this).child(name)); }

    // The typed look-ups of a compound's children by name. Each one:
    // Returns false, leaving its outputs alone, unless this tag is a
    // compound with a child of that name and type; then true with the
    // outputs set.
    // getCompound: out points to the child (held by the document).
    bool getCompound(std::string_view name, NbtTag*& out);
    bool getCompound(std::string_view name, const NbtTag*& out) const;
    // getByteArray: data points to the array's bytes, length its count.
    bool getByteArray(std::string_view name, unsigned char*& data, int& length) const;
    // getIntArray, getLongArray: bytes points to the first element, count is
    // the number of elements; read them with intArrayElement and
    // longArrayElement.
    bool getIntArray(std::string_view name, const uint8_t*& bytes, int& count) const;
    bool getLongArray(std::string_view name, const uint8_t*& bytes, int& count) const;
    // getList: items are the elements of a list child whose elements have
    // type elementType. An empty list written without an element type
    // (End, as the game writes its empty lists) is an empty list of any type.
    bool getList(std::string_view name, TagType elementType, NbtRange& items) const;
    bool getByte(std::string_view name, int8_t& out) const;
    bool getInt(std::string_view name, int& out) const;
    bool getShort(std::string_view name, short& out) const;
    bool getLong(std::string_view name, long long& out) const;

    // A compound's children (empty for any other type) and a list's
    // elements (empty for any other type).
    NbtRange children() const { return type == kTagCompound ? below() : NbtRange(); }
    NbtRange items() const { return type == kTagList ? below() : NbtRange(); }
    // The tag's name; empty for list elements and the root.
    std::string_view name() const { return {nameBytes, nameLength}; }

    TagType type = kTagEnd;
    TagType elementType = kTagEnd;  // kTagList: the type of its elements; End only when empty
    uint16_t nameLength = 0;
    // kTagByteArray, kTagIntArray, kTagLongArray: elements; kTagString:
    // characters after the 2-byte prefix.
    int length = 0;
    // The payload in the source bytes: the value of a number, the first
    // element of an array, the length prefix of a string; null for containers.
    unsigned char* data = nullptr;
    const char* nameBytes = nullptr;  // the name in the source bytes
    uint32_t count = 0;               // kTagCompound: children; kTagList: elements
    // This tag and every tag below it: the step from it to its next sibling
    // in the document's array.
    uint32_t extent = 1;

private:
    NbtRange below() const { return NbtRange(this + 1, this + extent, count); }
};

inline NbtRange::Iterator& NbtRange::Iterator::operator++() {
    at_ += at_->extent;
    return *this;
}

// A whole document: its tags, the root compound first, and the bytes they
// point into.
class NbtDocument {
public:
    // Reads and parses the gzip file at path (retrying the open for a while,
    // as another process may hold the file for a moment).
    // Sets success to whether the file could be read and its root compound parsed.
    NbtDocument(const char* path, bool& success);
    // Parses byteCount bytes of a decompressed document: in place (the tree
    // points into bytes, which must outlive the document), or from a copy.
    // A null bytes with byteCount 0 is an empty document.
    // Sets success to whether the root compound parsed.
    NbtDocument(unsigned char* bytes, unsigned int byteCount, bool inPlace, bool& success);
    ~NbtDocument();
    NbtDocument(const NbtDocument&) = delete;
    NbtDocument& operator=(const NbtDocument&) = delete;

    // The root compound: with the tags that parsed before any damage, when
    // the document failed.
    NbtTag& root() { return tags_.front(); }
    const NbtTag& root() const { return tags_.front(); }

    std::unique_ptr<unsigned char[]> buffer;  // the document's own bytes; null when parsed in place
    std::string filename;                     // the file read; empty for bytes in memory
    unsigned int size = 0;                    // bytes of the document

private:
    // Parses the root compound's payload from start to end into tags_.
    bool parseRoot(unsigned char* start, const unsigned char* end);

    std::vector<NbtTag> tags_;
};

#endif
