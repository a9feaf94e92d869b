#include "world/unfinished_chunks.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "world/region_file.h"

namespace {

// The statuses of unfinished chunks, without "minecraft:": those of 1.14
// on and those of 1.13 before its last three (which the game draws).
constexpr const char* kUnfinished[] = {
    "empty",
    "structure_starts",
    "structure_references",
    "biomes",
    "noise",
    "surface",
    "carvers",
    "liquid_carvers",
    "features",
    "light",
    "spawn",
    "heightmaps",
    "initialize_light",
    "base",
    "carved",
    "liquid_carved",
    "decorated",
    "lighted",
    "finalized",
};

}  // namespace

bool unfinishedStatus(const unsigned char* document, size_t size) {
    // A string tag named Status: type 8, name length 6, the name, then the
    // value's length (big-endian) and the value. The first one of a chunk
    // is its own (the game writes it before the sections).
    static const unsigned char kTag[] = {8, 0, 6, 'S', 't', 'a', 't', 'u', 's'};
    const unsigned char* end = document + size;
    const unsigned char* p = static_cast<const unsigned char*>(memmem(document, size, kTag, sizeof kTag));
    if (p == nullptr) return false;
    p += sizeof kTag;
    if (end - p < 2) return false;
    const size_t n = size_t(p[0]) << 8 | p[1];
    if (size_t(end - p - 2) < n) return false;
    std::string_view value(reinterpret_cast<const char*>(p + 2), n);
    if (value.substr(0, 10) == "minecraft:") value.remove_prefix(10);
    for (const char* u : kUnfinished)
        if (value == u) return true;
    return false;
}

std::array<bool, 1024> unfinishedEntries(const std::string& path) {
    std::array<bool, 1024> unfinished{};
    RegionFile region;
    std::string log;
    if (!openRegion(path.c_str(), false, region, log)) return unfinished;
    thread_local std::unique_ptr<RegionScratch> scratch;
    if (scratch == nullptr) scratch.reset(new RegionScratch);
    for (size_t i = 0; i < region.offsets.size(); ++i) {
        unsigned char* document = nullptr;
        size_t produced = 0;
        LoadOutput out;
        if (!readRecordDocument(WorldFormat::kAnvil, region, region.offsets[i], *scratch, document, produced,
                                out))
            continue;
        if (unfinishedStatus(document, produced)) unfinished[region.entries[i]] = true;
    }
    return unfinished;
}
