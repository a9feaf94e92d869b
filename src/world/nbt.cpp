#include "world/nbt.h"

#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

// Every bounds check below compares a byte count against the number of bytes
// left (end - cursor, with cursor <= end at all times), so no pointer beyond
// end is ever formed and no sum can overflow.

static inline size_t remaining(const unsigned char* cursor, const unsigned char* end) {
    return static_cast<size_t>(end - cursor);
}

static inline uint16_t readU16(const unsigned char* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

static inline uint32_t readU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

static inline uint64_t readU64(const unsigned char* p) {
    return (uint64_t(readU32(p)) << 32) | readU32(p + 4);
}

NBT_Tag::NBT_Tag() {}

NBT_Tag::NBT_Tag(unsigned char*& cursor, const unsigned char* end, std::string& name)
    : NBT_Tag(cursor, end, name, 1) {}

NBT_Tag::NBT_Tag(unsigned char*& cursor, const unsigned char* end, TagType type)
    : NBT_Tag(cursor, end, type, 1) {}

NBT_Tag::NBT_Tag(unsigned char*& cursor, const unsigned char* end, std::string& name, int depth) {
    // Header: type byte, 16-bit name length, name bytes.
    if (cursor == nullptr || cursor >= end || remaining(cursor, end) < 3 || cursor[0] < tagByte ||
        cursor[0] > tagCompound) {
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

NBT_Tag::NBT_Tag(unsigned char*& cursor, const unsigned char* end, TagType elementType, int depth) {
    type = elementType;
    if (cursor == nullptr) return;
    parsePayload(cursor, end, depth);
}

NBT_Tag::~NBT_Tag() {
    if (children != nullptr) {
        for (auto& entry : *children) delete entry.second;
        delete children;
    }
    if (items != nullptr) {
        for (NBT_Tag* item : *items) delete item;
        delete items;
    }
}

void NBT_Tag::parseData(unsigned char*& cursor, const unsigned char* end, std::string* /*name*/) {
    parsePayload(cursor, end, 1);
}

void NBT_Tag::parsePayload(unsigned char*& cursor, const unsigned char* end, int depth) {
    if (cursor == nullptr || cursor > end) {
        cursor = nullptr;
        return;
    }
    const size_t left = remaining(cursor, end);
    switch (type) {
        case tagByte:
        case tagShort:
        case tagInt:
        case tagFloat:
        case tagLong:
        case tagDouble: {
            size_t width = (type == tagByte) ? 1 : (type == tagShort) ? 2 : (type == tagInt || type == tagFloat) ? 4 : 8;
            if (width > left) {
                cursor = nullptr;
                return;
            }
            data = cursor;
            cursor += width;
            return;
        }
        case tagByteArray: {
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
        case tagString: {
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
        case tagList: {
            if (depth > kMaxDepth || left < 5 || cursor[0] < tagByte || cursor[0] > tagCompound) {
                cursor = nullptr;
                return;
            }
            TagType elementType = static_cast<TagType>(cursor[0]);
            uint32_t count = readU32(cursor + 1);
            cursor += 5;
            items = new std::list<NBT_Tag*>();
            // Every element consumes at least one byte or fails, so the loop
            // is bounded by the data, whatever the stored count says.
            for (uint32_t done = 0; done < count && cursor < end; ++done) {
                NBT_Tag* element = new NBT_Tag(cursor, end, elementType, depth + 1);
                if (cursor == nullptr) {
                    delete element;
                    return;
                }
                items->push_back(element);
            }
            return;
        }
        case tagCompound: {
            if (depth > kMaxDepth) {
                cursor = nullptr;
                return;
            }
            children = new std::map<std::string, NBT_Tag*>();
            for (;;) {
                // A compound that runs to the end of the data counts as closed.
                if (cursor >= end) return;
                if (*cursor == tagEnd) {
                    ++cursor;
                    return;
                }
                std::string childName;
                NBT_Tag* child = new NBT_Tag(cursor, end, childName, depth + 1);
                if (cursor == nullptr) {
                    delete child;
                    return;
                }
                auto found = children->find(childName);
                if (found != children->end()) {
                    delete found->second;
                    found->second = child;
                } else {
                    children->emplace(std::move(childName), child);
                }
            }
        }
        case tagEnd:
        default:
            cursor = nullptr;
            return;
    }
}

// Finds a child of the given type in this compound; null when there is none.
static NBT_Tag* findChild(const NBT_Tag* tag, const std::string& name, TagType wanted) {
    if (tag->type != tagCompound || tag->children == nullptr) return nullptr;
    auto found = tag->children->find(name);
    if (found == tag->children->end() || found->second->type != wanted) return nullptr;
    return found->second;
}

bool NBT_Tag::getCompound(std::string name, NBT_Tag*& out) {
    NBT_Tag* child = findChild(this, name, tagCompound);
    if (child == nullptr) return false;
    out = child;
    return true;
}

bool NBT_Tag::getByteArray(std::string name, unsigned char*& outData, int& outLength) {
    NBT_Tag* child = findChild(this, name, tagByteArray);
    if (child == nullptr) return false;
    outData = child->data;
    outLength = child->length;
    return true;
}

bool NBT_Tag::getInt(std::string name, int& out) {
    NBT_Tag* child = findChild(this, name, tagInt);
    if (child == nullptr) return false;
    out = static_cast<int32_t>(readU32(child->data));
    return true;
}

bool NBT_Tag::getShort(std::string name, short& out) {
    NBT_Tag* child = findChild(this, name, tagShort);
    if (child == nullptr) return false;
    out = static_cast<int16_t>(readU16(child->data));
    return true;
}

bool NBT_Tag::getLong(std::string name, long long& out) {
    NBT_Tag* child = findChild(this, name, tagLong);
    if (child == nullptr) return false;
    out = static_cast<int64_t>(readU64(child->data));
    return true;
}

NBT::NBT() {}

NBT::NBT(const char* path, bool& success) {
    success = false;
    if (path == nullptr || *path == '\0' || !fileExists(path)) return;
    filename = strdup(path);

    // The file may be held by another process for a moment; retry the open.
    gzFile file = nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        file = gzopen(path, "rb");
        if (file != nullptr) break;
        if (attempt + 1 < 20) usleep(5000);
    }
    if (file == nullptr) return;

    // Read the whole document, growing the buffer as needed.
    size_t capacity = 150000;
    size_t total = 0;
    buffer = new unsigned char[capacity];
    bool readError = false;
    for (;;) {
        if (total == capacity) {
            // size is 32 bits wide; a larger document cannot be held.
            if (capacity >= UINT32_MAX) {
                readError = true;
                break;
            }
            size_t grown = capacity * 2;
            if (grown > UINT32_MAX) grown = UINT32_MAX;
            unsigned char* bigger = new unsigned char[grown];
            memcpy(bigger, buffer, total);
            delete[] buffer;
            buffer = bigger;
            capacity = grown;
        }
        size_t want = capacity - total;
        if (want > static_cast<size_t>(INT_MAX)) want = INT_MAX;
        int got = gzread(file, buffer + total, static_cast<unsigned int>(want));
        if (got < 0) {
            readError = true;
            break;
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    gzclose(file);
    if (readError || total == 0 || buffer[0] != tagCompound) return;

    size = static_cast<unsigned int>(total);
    type = tagCompound;
    unsigned char* cursor = buffer + (size < 3 ? size : 3);
    parsePayload(cursor, buffer + size, 1);
    success = cursor != nullptr;
}

NBT::NBT(unsigned char* bytes, unsigned int byteCount, bool inPlace, bool& success) {
    success = false;
    type = tagCompound;
    if (bytes == nullptr) {
        // No bytes at all: an empty document, unless a length was claimed.
        if (byteCount != 0) return;
        children = new std::map<std::string, NBT_Tag*>();
        success = true;
        return;
    }
    unsigned char* source = bytes;
    if (!inPlace) {
        buffer = new unsigned char[byteCount > 0 ? byteCount : 1];
        memcpy(buffer, bytes, byteCount);
        source = buffer;
    }
    size = byteCount;
    // The first three bytes are the root's type and its empty name.
    unsigned char* cursor = source + (size < 3 ? size : 3);
    parsePayload(cursor, source + size, 1);
    success = cursor != nullptr;
}

NBT::~NBT() {
    delete[] buffer;
    buffer = nullptr;
    free(filename);
    filename = nullptr;
}
