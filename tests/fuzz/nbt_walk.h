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

inline unsigned walkTag(const NbtTag* tag, int depth) {
    if (depth > 600) abort();  // the reader limits nesting well below this
    unsigned sum = 0;
    // Only containers have children or elements, each of its own kind.
    if ((tag->type != kTagCompound && !tag->children.empty()) ||
        (tag->type != kTagList && !tag->items.empty()))
        abort();
    switch (tag->type) {
        case kTagByte: sum += tag->data[0]; break;
        case kTagShort: sum += tag->data[0] + tag->data[1]; break;
        case kTagInt:
        case kTagFloat:
            for (int i = 0; i < 4; ++i) sum += tag->data[i];
            break;
        case kTagLong:
        case kTagDouble:
            for (int i = 0; i < 8; ++i) sum += tag->data[i];
            break;
        case kTagByteArray:
            if (tag->length < 0) abort();
            for (int i = 0; i < tag->length; ++i) sum += tag->data[i];
            break;
        case kTagString:
            if (tag->length < 0) abort();
            for (int i = 0; i < tag->length + 2; ++i) sum += tag->data[i];
            break;
        case kTagList:
            // The elements of a list all have the list's element type.
            for (const NbtTag& item : tag->items) {
                if (item.type != tag->items.front().type) abort();
                sum += walkTag(&item, depth + 1);
            }
            break;
        case kTagCompound:
            for (const auto& child : tag->children) sum += walkTag(&child.second, depth + 1);
            break;
        default: abort();  // a parsed tree holds only the ten payload types
    }
    return sum;
}

// Every typed look-up on every child name of a compound, and the chunk
// decoder's names.
inline unsigned lookUps(NbtTag* tag) {
    unsigned sum = 0;
    if (tag->type != kTagCompound) return 0;
    static const char* const kNames[] = {"Level", "xPos",       "zPos",     "Blocks",
                                         "Data",  "BlockLight", "SkyLight", ""};
    std::string names[64];
    int n = 0;
    for (const char* name : kNames) names[n++] = name;
    for (const auto& child : tag->children) {
        if (n == 64) break;
        names[n++] = child.first;
    }
    for (int k = 0; k < n; ++k) {
        NbtTag* sub = nullptr;
        unsigned char* bytes = nullptr;
        int len = -1, i = 0;
        short s = 0;
        long long l = 0;
        if (tag->getCompound(names[k], sub)) {
            if (sub == nullptr || sub->type != kTagCompound) abort();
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
    NbtTag* level = nullptr;
    if (tag->getCompound("Level", level)) sum += lookUps(level);
    return sum;
}

// Everything above on one document; a failed document must still be safe
// to destroy, and a successful one must be a compound.
inline unsigned checkDocument(NbtDocument& doc, bool ok) {
    if (!ok) return 0;
    if (doc.type != kTagCompound) abort();
    return walkTag(&doc, 1) + lookUps(&doc);
}

}  // namespace fz

#endif
