#include "world/nbt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "world/inflate.h"

namespace {

// Every bounds check below compares a byte count against the number of bytes
// left (end - cursor, with cursor <= end at all times), so no pointer beyond
// end is ever formed and no sum can overflow.

// The most elements a list reserves room for before they are read.
constexpr size_t kListReserve = 256;

inline size_t remaining(const unsigned char* cursor, const unsigned char* end) {
    return static_cast<size_t>(end - cursor);
}

inline uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t readU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t readU64(const unsigned char* p) { return (uint64_t(readU32(p)) << 32) | readU32(p + 4); }

}  // namespace

NbtTag::NbtTag(unsigned char*& cursor, const unsigned char* end, std::string& name, int depth) {
    // Header: type byte, 16-bit name length, name bytes.
    if (cursor == nullptr || cursor >= end || remaining(cursor, end) < 3 || cursor[0] < kTagByte ||
        cursor[0] > kTagLongArray) {
        cursor = nullptr;
        return;
    }
    size_t nameLength = readU16(cursor + 1);
    if (3 + nameLength > remaining(cursor, end)) {
        cursor = nullptr;
        return;
    }
    type = static_cast<TagType>(cursor[0]);
    name.assign(reinterpret_cast<const char*>(cursor + 3), nameLength);
    cursor += 3 + nameLength;
    parsePayload(cursor, end, depth);
}

NbtTag::NbtTag(unsigned char*& cursor, const unsigned char* end, TagType payloadType, int depth) {
    type = payloadType;
    if (cursor == nullptr) return;
    parsePayload(cursor, end, depth);
}

void NbtTag::parsePayload(unsigned char*& cursor, const unsigned char* end, int depth) {
    if (cursor == nullptr || cursor > end) {
        cursor = nullptr;
        return;
    }
    const size_t left = remaining(cursor, end);
    switch (type) {
        case kTagByte:
        case kTagShort:
        case kTagInt:
        case kTagFloat:
        case kTagLong:
        case kTagDouble: {
            size_t width = (type == kTagByte)                       ? 1
                           : (type == kTagShort)                    ? 2
                           : (type == kTagInt || type == kTagFloat) ? 4
                                                                    : 8;
            if (width > left) {
                cursor = nullptr;
                return;
            }
            data = cursor;
            cursor += width;
            return;
        }
        case kTagByteArray: {
            if (left < 4) {
                cursor = nullptr;
                return;
            }
            int32_t n = static_cast<int32_t>(readU32(cursor));
            length = n;
            // At least one byte has to follow the array.
            if (n < 0 || 4 + static_cast<size_t>(n) >= left) {
                cursor = nullptr;
                return;
            }
            data = cursor + 4;
            cursor += 4 + static_cast<size_t>(n);
            return;
        }
        case kTagIntArray:
        case kTagLongArray: {
            // The elements need only fit: unlike a byte array, no byte has to
            // follow them.
            const size_t width = type == kTagIntArray ? 4 : 8;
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
            length = n;
            data = cursor + 4;
            cursor += 4 + static_cast<size_t>(n) * width;
            return;
        }
        case kTagString: {
            if (left < 2) {
                cursor = nullptr;
                return;
            }
            size_t n = readU16(cursor);
            length = static_cast<int>(n);
            if (2 + n >= left) {
                cursor = nullptr;
                return;
            }
            data = cursor;
            cursor += 2 + n;
            return;
        }
        case kTagList: parseList(cursor, end, depth); return;
        case kTagCompound: parseCompound(cursor, end, depth); return;
        case kTagEnd:
        default: cursor = nullptr; return;
    }
}

void NbtTag::parseList(unsigned char*& cursor, const unsigned char* end, int depth) {
    const size_t left = remaining(cursor, end);
    if (depth > kMaxDepth || left < 5 || cursor[0] > kTagLongArray) {
        cursor = nullptr;
        return;
    }
    elementType = static_cast<TagType>(cursor[0]);
    const uint32_t count = readU32(cursor + 1);
    cursor += 5;
    // The game writes an empty list with element type End; there are no
    // elements of that type, so any other count is damage.
    if (elementType == kTagEnd) {
        if (count != 0) cursor = nullptr;
        return;
    }
    // Room for the elements up front, so that they are not moved as the
    // list grows; bounded by the bytes left (an element takes at least one)
    // and by kListReserve, so that a count that damaged data claims takes
    // little memory.
    items.reserve(std::min<size_t>({count, remaining(cursor, end), kListReserve}));
    // Every element consumes at least one byte or fails, so the loop
    // is bounded by the data, whatever the stored count says.
    for (uint32_t done = 0; done < count && cursor < end; ++done) {
        NbtTag element(cursor, end, elementType, depth + 1);
        if (cursor == nullptr) return;
        items.push_back(std::move(element));
    }
}

void NbtTag::parseCompound(unsigned char*& cursor, const unsigned char* end, int depth) {
    if (depth > kMaxDepth) {
        cursor = nullptr;
        return;
    }
    for (;;) {
        // A compound that runs to the end of the data counts as closed.
        if (cursor >= end) return;
        if (*cursor == kTagEnd) {
            ++cursor;
            return;
        }
        std::string childName;
        NbtTag child(cursor, end, childName, depth + 1);
        if (cursor == nullptr) return;
        // A later child of the same name replaces the earlier one.
        auto place = children.lower_bound(childName);
        if (place != children.end() && place->first == childName)
            place->second = std::move(child);
        else
            children.emplace_hint(place, std::move(childName), std::move(child));
    }
}

namespace {

// Finds a child of the given type in a compound; null when there is none.
template <class Tag>
Tag* findChild(Tag* tag, const std::string& name, TagType wanted) {
    if (tag->type != kTagCompound) return nullptr;
    auto found = tag->children.find(name);
    if (found == tag->children.end() || found->second.type != wanted) return nullptr;
    return &found->second;
}

}  // namespace

bool NbtTag::getCompound(const std::string& name, NbtTag*& out) {
    NbtTag* child = findChild(this, name, kTagCompound);
    if (child == nullptr) return false;
    out = child;
    return true;
}

bool NbtTag::getCompound(const std::string& name, const NbtTag*& out) const {
    const NbtTag* child = findChild(this, name, kTagCompound);
    if (child == nullptr) return false;
    out = child;
    return true;
}

bool NbtTag::getByteArray(const std::string& name, unsigned char*& outData, int& outLength) const {
    const NbtTag* child = findChild(this, name, kTagByteArray);
    if (child == nullptr) return false;
    outData = child->data;
    outLength = child->length;
    return true;
}

bool NbtTag::getIntArray(const std::string& name, const uint8_t*& outBytes, int& outCount) const {
    const NbtTag* child = findChild(this, name, kTagIntArray);
    if (child == nullptr) return false;
    outBytes = child->data;
    outCount = child->length;
    return true;
}

bool NbtTag::getLongArray(const std::string& name, const uint8_t*& outBytes, int& outCount) const {
    const NbtTag* child = findChild(this, name, kTagLongArray);
    if (child == nullptr) return false;
    outBytes = child->data;
    outCount = child->length;
    return true;
}

bool NbtTag::getList(const std::string& name, TagType wanted, const std::vector<NbtTag>*& outItems) const {
    const NbtTag* child = findChild(this, name, kTagList);
    if (child == nullptr || (child->elementType != wanted && child->elementType != kTagEnd)) return false;
    outItems = &child->items;
    return true;
}

bool NbtTag::getByte(const std::string& name, int8_t& out) const {
    const NbtTag* child = findChild(this, name, kTagByte);
    if (child == nullptr) return false;
    out = static_cast<int8_t>(child->data[0]);
    return true;
}

bool NbtTag::getInt(const std::string& name, int& out) const {
    const NbtTag* child = findChild(this, name, kTagInt);
    if (child == nullptr) return false;
    out = static_cast<int32_t>(readU32(child->data));
    return true;
}

bool NbtTag::getShort(const std::string& name, short& out) const {
    const NbtTag* child = findChild(this, name, kTagShort);
    if (child == nullptr) return false;
    out = static_cast<int16_t>(readU16(child->data));
    return true;
}

bool NbtTag::getLong(const std::string& name, long long& out) const {
    const NbtTag* child = findChild(this, name, kTagLong);
    if (child == nullptr) return false;
    out = static_cast<int64_t>(readU64(child->data));
    return true;
}

NbtDocument::NbtDocument(const char* path, bool& success) {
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
    type = kTagCompound;
    unsigned char* cursor = buffer.get() + (size < 3 ? size : 3);
    parsePayload(cursor, buffer.get() + size, 1);
    success = cursor != nullptr;
}

NbtDocument::NbtDocument(unsigned char* bytes, unsigned int byteCount, bool inPlace, bool& success) {
    success = false;
    type = kTagCompound;
    if (bytes == nullptr) {
        // No bytes at all: an empty document, unless a length was claimed.
        if (byteCount != 0) return;
        success = true;
        return;
    }
    unsigned char* source = bytes;
    if (!inPlace) {
        buffer.reset(new unsigned char[byteCount > 0 ? byteCount : 1]);
        memcpy(buffer.get(), bytes, byteCount);
        source = buffer.get();
    }
    size = byteCount;
    // The first three bytes are the root's type and its empty name.
    unsigned char* cursor = source + (size < 3 ? size : 3);
    parsePayload(cursor, source + size, 1);
    success = cursor != nullptr;
}
