// Walks a parsed NBT tree and reads every payload byte it points to, plus the
// typed look-ups the chunk decoder makes, so that a tag whose data or length
// reaches past its source bytes shows up under the address checker.
#ifndef VORLITH_FUZZ_NBT_WALK_H
#define VORLITH_FUZZ_NBT_WALK_H

#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/nbt.h"

namespace fz {

inline unsigned walkTag(const NBT_Tag* tag, int depth) {
    if (depth > 600) abort();  // the reader limits nesting well below this
    unsigned sum = 0;
    switch (tag->type) {
        case tagByte: sum += tag->data[0]; break;
        case tagShort: sum += tag->data[0] + tag->data[1]; break;
        case tagInt:
        case tagFloat:
            for (int i = 0; i < 4; ++i) sum += tag->data[i];
            break;
        case tagLong:
        case tagDouble:
            for (int i = 0; i < 8; ++i) sum += tag->data[i];
            break;
        case tagByteArray:
            if (tag->length < 0) abort();
            for (int i = 0; i < tag->length; ++i) sum += tag->data[i];
            break;
        case tagString:
            if (tag->length < 0) abort();
            for (int i = 0; i < tag->length + 2; ++i) sum += tag->data[i];
            break;
        case tagList:
            if (tag->items == nullptr) abort();
            for (const NBT_Tag* item : *tag->items) sum += walkTag(item, depth + 1);
            break;
        case tagCompound:
            if (tag->children == nullptr) abort();
            for (const auto& child : *tag->children) sum += walkTag(child.second, depth + 1);
            break;
        default:
            abort();  // a parsed tree holds only the ten payload types
    }
    return sum;
}

// Every typed look-up on every child name of a compound, and the chunk
// decoder's names.
inline unsigned lookUps(NBT_Tag* tag) {
    unsigned sum = 0;
    if (tag->type != tagCompound || tag->children == nullptr) return 0;
    static const char* const kNames[] = {"Level", "xPos", "zPos", "Blocks", "Data",
                                         "BlockLight", "SkyLight", ""};
    std::string names[64];
    int n = 0;
    for (const char* name : kNames) names[n++] = name;
    for (const auto& child : *tag->children) {
        if (n == 64) break;
        names[n++] = child.first;
    }
    for (int k = 0; k < n; ++k) {
        NBT_Tag* sub = nullptr;
        unsigned char* bytes = nullptr;
        int len = -1, i = 0;
        short s = 0;
        long long l = 0;
        if (tag->getCompound(names[k], sub)) {
            if (sub == nullptr || sub->type != tagCompound) abort();
            sum += 1;
        }
        if (tag->getByteArray(names[k], bytes, len)) {
            if (len < 0 || (len > 0 && bytes == nullptr)) abort();
            if (len > 0) sum += bytes[0] + bytes[len - 1];
        }
        if (tag->getInt(names[k], i)) sum += unsigned(i);
        if (tag->getShort(names[k], s)) sum += unsigned(s);
        if (tag->getLong(names[k], l)) sum += unsigned(l);
    }
    NBT_Tag* level = nullptr;
    if (tag->getCompound("Level", level)) sum += lookUps(level);
    return sum;
}

// Everything above on one document; a failed document must still be safe
// to destroy, and a successful one must be a compound.
inline unsigned checkDocument(NBT& doc, bool ok) {
    if (!ok) return 0;
    if (doc.type != tagCompound || doc.children == nullptr) abort();
    return walkTag(&doc, 1) + lookUps(&doc);
}

}  // namespace fz

#endif
