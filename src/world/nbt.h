// Reader for NBT documents (gzip file or decompressed bytes in memory).
// The tree points into the source bytes; payloads are never copied. Every
// tag owns its children by value.
#ifndef VORLITH_NBT_H
#define VORLITH_NBT_H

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
};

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
    // getByteArray: data points to the array's bytes, length its count.
    bool getByteArray(const std::string& name, unsigned char*& data, int& length) const;
    bool getInt(const std::string& name, int& out) const;
    bool getShort(const std::string& name, short& out) const;
    bool getLong(const std::string& name, long long& out) const;

    std::map<std::string, NbtTag> children;  // kTagCompound: the children by name (a later one wins)
    std::vector<NbtTag> items;               // kTagList: the elements in order
    TagType type = kTagEnd;
    // The payload in the source bytes: the value of a number, the bytes of
    // an array, the length prefix of a string; null for containers.
    unsigned char* data = nullptr;
    int length = 0;  // kTagByteArray: bytes; kTagString: characters after the 2-byte prefix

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
    NbtTag(unsigned char*& cursor, const unsigned char* end, TagType elementType, int depth);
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
