// Walks a parsed NBT tree and reads every payload byte it points to, plus the
// typed look-ups the chunk decoders make (walking the lists of compounds they
// find), so that a tag whose data or length reaches past its source bytes
// shows up under the address checker.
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
    if ((tag->type != kTagCompound && !tag->children().empty()) ||
        (tag->type != kTagList && !tag->items().empty()))
        abort();
    // A container's tags lie right after it: its extent covers its own and
    // those of everything below it, and no tag is without one.
    if (tag->extent == 0 || ((tag->type != kTagCompound && tag->type != kTagList) && tag->extent != 1))
        abort();
    // Only a list has an element type, and only an empty one has none.
    if (tag->type != kTagList && tag->elementType != kTagEnd) abort();
    if (tag->type == kTagList && tag->elementType == kTagEnd && !tag->items().empty()) abort();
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
        case kTagIntArray:
            if (tag->length < 0) abort();
            for (size_t i = 0; i < 4 * size_t(tag->length); ++i) sum += tag->data[i];
            break;
        case kTagLongArray:
            if (tag->length < 0) abort();
            for (size_t i = 0; i < 8 * size_t(tag->length); ++i) sum += tag->data[i];
            break;
        case kTagList:
        case kTagCompound: {
            // The children (or elements) walked one by one end where the
            // tag's extent says; a list's are all of its element type.
            const NbtTag* next = tag + 1;
            size_t seen = 0;
            for (const NbtTag& c : tag->type == kTagList ? tag->items() : tag->children()) {
                if (&c != next) abort();
                if (tag->type == kTagList && (c.type != tag->elementType || !c.name().empty())) abort();
                next = &c + c.extent;
                ++seen;
                sum += walkTag(&c, depth + 1);
            }
            if (seen != tag->count || next != tag + tag->extent) abort();
            break;
        }
        default: abort();  // a parsed tree holds only the twelve payload types
    }
    return sum;
}

// The look-ups of a list: for each element type, whether getList finds the
// list, and that what it hands out is the list's elements. The compounds of
// the lists found are looked up in turn (to the given depth).
inline unsigned lookUps(const NbtTag* tag, int depth);
inline unsigned listLookUps(const NbtTag* tag, const std::string& name, int depth) {
    unsigned sum = 0;
    const NbtTag* list = tag->child(name);
    for (int type = kTagEnd; type <= kTagLongArray; ++type) {
        NbtRange items;
        const bool got = tag->getList(name, TagType(type), items);
        // Found exactly when the child is a list of that element type, or an
        // empty one without element type.
        const bool expected = list != nullptr && list->type == kTagList &&
                              (list->elementType == type || list->elementType == kTagEnd);
        if (got != expected ||
            (got && (items.size() != list->count || items.begin() != list->items().begin())))
            abort();
        if (!got || type != kTagCompound) continue;
        sum += unsigned(items.size());
        if (depth < 4)
            for (const NbtTag& item : items) sum += lookUps(&item, depth + 1);
    }
    return sum;
}

// Every typed look-up on every child name of a compound, and the chunk
// decoders' names; deeper into "Level" and the compounds of lists.
inline unsigned lookUps(const NbtTag* tag, int depth) {
    unsigned sum = 0;
    if (tag->type != kTagCompound) return 0;
    static const char* const kNames[] = {
        "Level", "xPos", "zPos",   "Blocks",    "Data",     "Sections", "BlockLight",  "SkyLight",
        "Add",   "Y",    "Biomes", "HeightMap", "Entities", "Palette",  "BlockStates", ""};
    std::string names[64];
    int n = 0;
    for (const char* name : kNames) names[n++] = name;
    for (const NbtTag& child : tag->children()) {
        if (n == 64) break;
        // Each name once, so that no list is walked twice.
        bool known = false;
        for (int k = 0; k < n; ++k) known = known || child.name() == names[k];
        if (!known) names[n++] = std::string(child.name());
    }
    for (int k = 0; k < n; ++k) {
        NbtTag* sub = nullptr;
        const NbtTag* constSub = nullptr;
        unsigned char* bytes = nullptr;
        const uint8_t* elements = nullptr;
        int len = -1, count = -1, i = 0;
        int8_t b = 0;
        short s = 0;
        long long l = 0;
        // The document is the fuzz target's own: both overloads may run on it.
        const bool gotCompound = const_cast<NbtTag*>(tag)->getCompound(names[k], sub);
        if (gotCompound != tag->getCompound(names[k], constSub) || sub != constSub) abort();
        if (gotCompound) {
            if (sub == nullptr || sub->type != kTagCompound) abort();
            sum += 1;
        }
        if (tag->getByteArray(names[k], bytes, len)) {
            if (len < 0 || (len > 0 && bytes == nullptr)) abort();
            if (len > 0) sum += bytes[0] + bytes[len - 1];
        }
        if (tag->getIntArray(names[k], elements, count)) {
            if (count < 0 || elements == nullptr) abort();
            if (count > 0)
                sum +=
                    unsigned(intArrayElement(elements, 0)) + unsigned(intArrayElement(elements, count - 1));
        }
        if (tag->getLongArray(names[k], elements, count)) {
            if (count < 0 || elements == nullptr) abort();
            if (count > 0)
                sum +=
                    unsigned(longArrayElement(elements, 0)) + unsigned(longArrayElement(elements, count - 1));
        }
        if (tag->getByte(names[k], b)) sum += unsigned(b);
        if (tag->getInt(names[k], i)) sum += unsigned(i);
        if (tag->getShort(names[k], s)) sum += unsigned(s);
        if (tag->getLong(names[k], l)) sum += unsigned(l);
        sum += listLookUps(tag, names[k], depth);
    }
    const NbtTag* level = nullptr;
    if (depth < 4 && tag->getCompound("Level", level)) sum += lookUps(level, depth + 1);
    return sum;
}

// Everything above on one document; a failed document must still be safe
// to destroy, and a successful one must be a compound.
inline unsigned checkDocument(NbtDocument& doc, bool ok) {
    if (!ok) return 0;
    const NbtTag& root = doc.root();
    if (root.type != kTagCompound) abort();
    return walkTag(&root, 1) + lookUps(&root, 1);
}

}  // namespace fz

#endif
