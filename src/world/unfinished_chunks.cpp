#include "world/unfinished_chunks.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "world/palette_chunk.h"
#include "world/region_file.h"

bool unfinishedStatus(const unsigned char* document, size_t size) {
    // A string tag named Status: type 8, name length 6, the name, then the
    // value's length (big-endian) and the value. The first one met is taken
    // for the chunk's own: no other tag of the chunk formats has the name.
    static const unsigned char kTag[] = {8, 0, 6, 'S', 't', 'a', 't', 'u', 's'};
    const unsigned char* end = document + size;
    const unsigned char* p = static_cast<const unsigned char*>(memmem(document, size, kTag, sizeof kTag));
    if (p == nullptr) return false;
    p += sizeof kTag;
    if (end - p < 2) return false;
    const size_t n = size_t(p[0]) << 8 | p[1];
    if (size_t(end - p - 2) < n) return false;
    return !finishedStatus(std::string_view(reinterpret_cast<const char*>(p + 2), n));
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
