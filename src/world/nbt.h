// Reader for NBT documents (gzip file or decompressed bytes in memory).
// The tree points into the source bytes; payloads are never copied. Every
// tag owns its children by value.
#ifndef VORLITH_NBT_H
#define VORLITH_NBT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

// One parsed tag: its type, where its payload lies, and for a compound its
// named children, for a list its elements.
class NbtTag {
public:
    NbtTag() = default;
    NbtTag(NbtTag&&) = default;
    NbtTag& operator=(NbtTag&&) = default;
    NbtTag(const NbtTag&) = delete;
    NbtTag& operator=(const NbtTag&) = delete;

    // The typed look-ups of a compound's children by name. Each one:
    // Returns false, leaving its outputs alone, unless this tag is a
    // compound with a child of that name and type; then true with the
    // outputs set.
    // getCompound: out points to the child (owned by this tag).
    bool getCompound(const std::string& name, NbtTag*& out);
    bool getCompound(const std::string& name, const NbtTag*& out) const;
    // getByteArray: data points to the array's bytes, length its count.
    bool getByteArray(const std::string& name, unsigned char*& data, int& length) const;
    // getIntArray, getLongArray: bytes points to the first element, count is
    // the number of elements; read them with intArrayElement and
    // longArrayElement.
    bool getIntArray(const std::string& name, const uint8_t*& bytes, int& count) const;
    bool getLongArray(const std::string& name, const uint8_t*& bytes, int& count) const;
    // getList: items points to the elements of a list child whose elements
    // have type elementType. An empty list written without an element type
    // (End, as the game writes its empty lists) is an empty list of any type.
    bool getList(const std::string& name, TagType elementType, const std::vector<NbtTag>*& items) const;
    bool getByte(const std::string& name, int8_t& out) const;
    bool getInt(const std::string& name, int& out) const;
    bool getShort(const std::string& name, short& out) const;
    bool getLong(const std::string& name, long long& out) const;

    std::map<std::string, NbtTag> children;  // kTagCompound: the children by name (a later one wins)
    std::vector<NbtTag> items;               // kTagList: the elements in order
    TagType type = kTagEnd;
    TagType elementType = kTagEnd;  // kTagList: the type of its elements; End only when empty
    // The payload in the source bytes: the value of a number, the first
    // element of an array, the length prefix of a string; null for containers.
    unsigned char* data = nullptr;
    // kTagByteArray, kTagIntArray, kTagLongArray: elements; kTagString:
    // characters after the 2-byte prefix.
    int length = 0;

protected:
    // Parses this tag's payload of type `type` from cursor; depth is the
    // nesting level of this tag (the root compound is level 1). Containers
    // deeper than kMaxDepth fail. Leaves cursor after the payload, or null
    // when the payload is damaged or runs past end.
    void parsePayload(unsigned char*& cursor, const unsigned char* end, int depth);

    static constexpr int kMaxDepth = 512;

private:
    // The payloads of a list and of a compound, as parsePayload.
    void parseList(unsigned char*& cursor, const unsigned char* end, int depth);
    void parseCompound(unsigned char*& cursor, const unsigned char* end, int depth);

    // Parses a named tag (type, name, payload) from cursor into this one and name.
    NbtTag(unsigned char*& cursor, const unsigned char* end, std::string& name, int depth);
    // Parses the payload of a list element of the given type.
    NbtTag(unsigned char*& cursor, const unsigned char* end, TagType payloadType, int depth);
};

// A whole document: the root compound and the bytes its tags point into.
class NbtDocument : public NbtTag {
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
    NbtDocument(const NbtDocument&) = delete;
    NbtDocument& operator=(const NbtDocument&) = delete;

    std::unique_ptr<unsigned char[]> buffer;  // the document's own bytes; null when parsed in place
    std::string filename;                     // the file read; empty for bytes in memory
    unsigned int size = 0;                    // bytes of the document
};

#endif
