#include "world/nbt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "world/inflate.h"

namespace {

// Every bounds check below compares a byte count against the number of bytes
// left (end - cursor, with cursor <= end at all times), so no pointer beyond
// end is ever formed and no sum can overflow.

inline size_t remaining(const unsigned char* cursor, const unsigned char* end) {
    return static_cast<size_t>(end - cursor);
}

inline uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t readU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t readU64(const unsigned char* p) { return (uint64_t(readU32(p)) << 32) | readU32(p + 4); }

// The recursive descent over a document's bytes. Each tag is appended to
// the array before the tags below it; a tag is named by its index there, as
// the array moves when it grows.
class Parser {
public:
    Parser(std::vector<NbtTag>& tags, const unsigned char* end) : tags_(tags), end_(end) {}

    // Parses the payload of tags[index], whose type is set, from cursor;
    // depth is the nesting level of the tag (the root compound is level 1).
    // Containers deeper than kMaxDepth fail. Leaves cursor after the
    // payload, or null when the payload is damaged or runs past the end.
    void payload(size_t index, unsigned char*& cursor, int depth);

private:
    static constexpr int kMaxDepth = 512;

    // The payloads of a list and of a compound, as payload.
    void list(size_t index, unsigned char*& cursor, int depth);
    void compound(size_t index, unsigned char*& cursor, int depth);
    // Parses a named tag (type, name, payload) from cursor into tags[index].
    void named(size_t index, unsigned char*& cursor, int depth);
    // Appends a tag, returning its index.
    size_t append() {
        tags_.emplace_back();
        return tags_.size() - 1;
    }
    // Sets the extent of tags[index] to the tags appended since it.
    void close(size_t index) { tags_[index].extent = static_cast<uint32_t>(tags_.size() - index); }

    std::vector<NbtTag>& tags_;
    const unsigned char* end_;
};

void Parser::named(size_t index, unsigned char*& cursor, int depth) {
    // Header: type byte, 16-bit name length, name bytes.
    if (cursor >= end_ || remaining(cursor, end_) < 3 || cursor[0] < kTagByte || cursor[0] > kTagLongArray) {
        cursor = nullptr;
        return;
    }
    const size_t nameLength = readU16(cursor + 1);
    if (3 + nameLength > remaining(cursor, end_)) {
        cursor = nullptr;
        return;
    }
    NbtTag& tag = tags_[index];
    tag.type = static_cast<TagType>(cursor[0]);
    tag.nameBytes = reinterpret_cast<const char*>(cursor + 3);
    tag.nameLength = static_cast<uint16_t>(nameLength);
    cursor += 3 + nameLength;
    payload(index, cursor, depth);
}

void Parser::payload(size_t index, unsigned char*& cursor, int depth) {
    if (cursor == nullptr || cursor > end_) {
        cursor = nullptr;
        return;
    }
    NbtTag& tag = tags_[index];
    const size_t left = remaining(cursor, end_);
    switch (tag.type) {
        case kTagByte:
        case kTagShort:
        case kTagInt:
        case kTagFloat:
        case kTagLong:
        case kTagDouble: {
            const size_t width = (tag.type == kTagByte)                           ? 1
                                 : (tag.type == kTagShort)                        ? 2
                                 : (tag.type == kTagInt || tag.type == kTagFloat) ? 4
                                                                                  : 8;
            if (width > left) {
                cursor = nullptr;
                return;
            }
            tag.data = cursor;
            cursor += width;
            return;
        }
        case kTagByteArray: {
            if (left < 4) {
                cursor = nullptr;
                return;
            }
            const int32_t n = static_cast<int32_t>(readU32(cursor));
            tag.length = n;
            // At least one byte has to follow the array.
            if (n < 0 || 4 + static_cast<size_t>(n) >= left) {
                cursor = nullptr;
                return;
            }
            tag.data = cursor + 4;
            cursor += 4 + static_cast<size_t>(n);
            return;
        }
        case kTagIntArray:
        case kTagLongArray: {
            // The elements need only fit: unlike a byte array, no byte has to
            // follow them.
            const size_t width = tag.type == kTagIntArray ? 4 : 8;
            if (left < 4) {
                cursor = nullptr;
                return;
            }
            const int32_t n = static_cast<int32_t>(readU32(cursor));
            // The count is compared with the room left divided by the element
            // width, so no count can overflow the product.
            if (n < 0 || static_cast<size_t>(n) > (left - 4) / width) {
                cursor = nullptr;
                return;
            }
            tag.length = n;
            tag.data = cursor + 4;
            cursor += 4 + static_cast<size_t>(n) * width;
            return;
        }
        case kTagString: {
            if (left < 2) {
                cursor = nullptr;
                return;
            }
            const size_t n = readU16(cursor);
            tag.length = static_cast<int>(n);
            if (2 + n >= left) {
                cursor = nullptr;
                return;
            }
            tag.data = cursor;
            cursor += 2 + n;
            return;
        }
        case kTagList: list(index, cursor, depth); return;
        case kTagCompound: compound(index, cursor, depth); return;
        case kTagEnd:
        default: cursor = nullptr; return;
    }
}

void Parser::list(size_t index, unsigned char*& cursor, int depth) {
    if (depth > kMaxDepth || remaining(cursor, end_) < 5 || cursor[0] > kTagLongArray) {
        cursor = nullptr;
        return;
    }
    const TagType elementType = static_cast<TagType>(cursor[0]);
    const uint32_t count = readU32(cursor + 1);
    cursor += 5;
    tags_[index].elementType = elementType;
    // The game writes an empty list with element type End; there are no
    // elements of that type, so any other count is damage.
    if (elementType == kTagEnd) {
        if (count != 0) cursor = nullptr;
        return;
    }
    // Every element consumes at least one byte or fails, so the loop is
    // bounded by the data, whatever the stored count says. A failed element
    // is dropped with the tags below it.
    for (uint32_t done = 0; done < count && cursor < end_; ++done) {
        const size_t element = append();
        tags_[element].type = elementType;
        payload(element, cursor, depth + 1);
        if (cursor == nullptr) {
            tags_.resize(element);
            break;
        }
        ++tags_[index].count;
    }
    close(index);
}

void Parser::compound(size_t index, unsigned char*& cursor, int depth) {
    if (depth > kMaxDepth) {
        cursor = nullptr;
        return;
    }
    for (;;) {
        // A compound that runs to the end of the data counts as closed.
        if (cursor >= end_) break;
        if (*cursor == kTagEnd) {
            ++cursor;
            break;
        }
        const size_t child = append();
        named(child, cursor, depth + 1);
        if (cursor == nullptr) {
            tags_.resize(child);
            break;
        }
        ++tags_[index].count;
    }
    close(index);
}

// The tags a thread keeps from its last document for the next one; a
// document of more gives its array back to the allocator.
constexpr size_t kKeptTags = size_t(1) << 15;
thread_local std::vector<NbtTag> t_spareTags;

}  // namespace

const NbtTag& NbtRange::at(size_t k) const {
    Iterator it = begin();
    for (; k > 0; --k) ++it;
    return *it;
}

const NbtTag* NbtTag::child(std::string_view name) const {
    const NbtTag* found = nullptr;
    for (const NbtTag& c : children())
        if (c.nameLength == name.size() && memcmp(c.nameBytes, name.data(), name.size()) == 0) found = &c;
    return found;
}

namespace {

// Finds a child of the given type in a compound; null when there is none.
const NbtTag* findChild(const NbtTag* tag, std::string_view name, TagType wanted) {
    const NbtTag* found = tag->child(name);
    return found != nullptr && found->type == wanted ? found : nullptr;
}

}  // namespace

bool NbtTag::getCompound(std::string_view name, NbtTag*& out) {
    NbtTag* child = const_cast<NbtTag*>(findChild(this, name, kTagCompound));
    if (child == nullptr) return false;
    out = child;
    return true;
}

bool NbtTag::getCompound(std::string_view name, const NbtTag*& out) const {
    const NbtTag* child = findChild(this, name, kTagCompound);
    if (child == nullptr) return false;
    out = child;
    return true;
}

bool NbtTag::getByteArray(std::string_view name, unsigned char*& outData, int& outLength) const {
    const NbtTag* child = findChild(this, name, kTagByteArray);
    if (child == nullptr) return false;
    outData = child->data;
    outLength = child->length;
    return true;
}

bool NbtTag::getIntArray(std::string_view name, const uint8_t*& outBytes, int& outCount) const {
    const NbtTag* child = findChild(this, name, kTagIntArray);
    if (child == nullptr) return false;
    outBytes = child->data;
    outCount = child->length;
    return true;
}

bool NbtTag::getLongArray(std::string_view name, const uint8_t*& outBytes, int& outCount) const {
    const NbtTag* child = findChild(this, name, kTagLongArray);
    if (child == nullptr) return false;
    outBytes = child->data;
    outCount = child->length;
    return true;
}

bool NbtTag::getList(std::string_view name, TagType wanted, NbtRange& outItems) const {
    const NbtTag* child = findChild(this, name, kTagList);
    if (child == nullptr || (child->elementType != wanted && child->elementType != kTagEnd)) return false;
    outItems = child->items();
    return true;
}

bool NbtTag::getByte(std::string_view name, int8_t& out) const {
    const NbtTag* child = findChild(this, name, kTagByte);
    if (child == nullptr) return false;
    out = static_cast<int8_t>(child->data[0]);
    return true;
}

bool NbtTag::getInt(std::string_view name, int& out) const {
    const NbtTag* child = findChild(this, name, kTagInt);
    if (child == nullptr) return false;
    out = static_cast<int32_t>(readU32(child->data));
    return true;
}

bool NbtTag::getShort(std::string_view name, short& out) const {
    const NbtTag* child = findChild(this, name, kTagShort);
    if (child == nullptr) return false;
    out = static_cast<int16_t>(readU16(child->data));
    return true;
}

bool NbtTag::getLong(std::string_view name, long long& out) const {
    const NbtTag* child = findChild(this, name, kTagLong);
    if (child == nullptr) return false;
    out = static_cast<int64_t>(readU64(child->data));
    return true;
}

NbtDocument::NbtDocument(const char* path, bool& success) {
    tags_.swap(t_spareTags);
    tags_.clear();
    tags_.emplace_back().type = kTagCompound;
    success = false;
    if (path == nullptr || *path == '\0') return;
    // The whole document, decompressed (a file that is not gzip as it is);
    // the open is retried for a while.
    compressed::Bytes document;
    const compressed::FileRead read = compressed::readFile(path, document);
    if (read == compressed::FileRead::kAbsent) return;
    filename = path;
    if (read != compressed::FileRead::kRead || document.size == 0 || document.data[0] != kTagCompound) return;
    buffer = std::move(document.data);
    size = static_cast<unsigned int>(document.size);
    success = parseRoot(buffer.get(), buffer.get() + size);
}

NbtDocument::NbtDocument(unsigned char* bytes, unsigned int byteCount, bool inPlace, bool& success) {
    tags_.swap(t_spareTags);
    tags_.clear();
    tags_.emplace_back().type = kTagCompound;
    success = false;
    if (bytes == nullptr) {
        // No bytes at all: an empty document, unless a length was claimed.
        success = byteCount == 0;
        return;
    }
    unsigned char* source = bytes;
    if (!inPlace) {
        buffer.reset(new unsigned char[byteCount > 0 ? byteCount : 1]);
        memcpy(buffer.get(), bytes, byteCount);
        source = buffer.get();
    }
    size = byteCount;
    success = parseRoot(source, source + size);
}

NbtDocument::~NbtDocument() {
    if (tags_.capacity() > kKeptTags || tags_.capacity() <= t_spareTags.capacity()) return;
    tags_.clear();
    tags_.swap(t_spareTags);
}

bool NbtDocument::parseRoot(unsigned char* start, const unsigned char* end) {
    // Room for the tags of a typical chunk at once (about one tag in every
    // few dozen bytes), so that the array seldom moves while it fills.
    tags_.reserve(std::min<size_t>(size / 24 + 16, kKeptTags));
    // The first three bytes are the root's type and its empty name.
    unsigned char* cursor = start + (size < 3 ? size : 3);
    Parser(tags_, end).payload(0, cursor, 1);
    return cursor != nullptr;
}
