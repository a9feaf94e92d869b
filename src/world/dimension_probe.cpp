/*
 * Samples a dimension's region files and merges what their chunks state into one summary.
 * probeDimension steps through the sorted file names and through each file's records, and hands
 * every document it could read to gather, which widens the level range and raises the maxima in
 * the shared probe. Messages from failed reads are dropped, and a folder that cannot be listed
 * leaves the defaults.
 */
#include "world/dimension_probe.h"

#include <algorithm>
#include <vector>

#include "world/filesystem.h"
#include "world/nbt.h"
#include "world/palette_chunk.h"
#include "world/region_file.h"
#include "world/world_scan.h"

namespace {

constexpr size_t kFilesRead = 6;       // region files read, spread over the list
constexpr size_t kChunksPerFile = 16;  // chunks read of each, spread over its records

// The .mca files of the folder, sorted by name.
std::vector<std::string> anvilFiles(const std::string& dir) {
    std::vector<std::string> names;
    listDirectory(dir, [&](const DirEntry& e) {
        if (!e.isdir && regionFileKind(e.name) == RegionFileKind::kAnvil) names.push_back(e.name);
    });
    // A directory lists its entries in no set order; sorting makes the same folder give the same
    // sample each time.
    std::sort(names.begin(), names.end());
    return names;
}

// Adds what one chunk document says to probe.
void gather(unsigned char* bytes, size_t size, DimensionProbe& probe) {
    bool ok = false;
    NbtDocument doc(bytes, unsigned(size), true, ok);
    if (!ok) return;
    const ChunkLevels levels = chunkLevels(doc.root());
    if (levels.layout == ChunkLayout::kNone) return;
    int32_t version = 0;
    if (doc.root().getInt("DataVersion", version)) probe.dataVersion = std::max(probe.dataVersion, version);
    const bool names = levels.layout != ChunkLayout::kNumeric;
    // Numeric chunks count as levels 0 to 255, whatever range chunkLevels reports for them.
    const int32_t lowest = names ? levels.lowest : 0;
    const int32_t end = names ? levels.end : 256;
    const int32_t blocksEnd = std::clamp(levels.blocksEnd, lowest, end);
    // The first chunk replaces the defaults instead of merging with them; otherwise a blocksEnd of
    // -32 would be lost to the initial 0.
    if (probe.chunks == 0) {
        probe.levels = LevelRange{lowest, uint32_t(end - lowest)};
        probe.blocksEnd = blocksEnd;
    } else {
        probe.blocksEnd = std::max(probe.blocksEnd, blocksEnd);
        // Both ends are taken before levels is overwritten: 0 to 255 joined with -64 to 319 gives
        // lowest -64 and 384 levels.
        const int32_t lo = std::min(probe.levels.lowest, lowest);
        const int32_t hi = std::max(probe.levels.end(), end);
        probe.levels = LevelRange{lo, uint32_t(hi - lo)};
    }
    probe.blockStates = probe.blockStates || names;
    ++probe.chunks;
}

}  // namespace

DimensionProbe probeDimension(const std::string& regionDir) {
    DimensionProbe probe;
    const std::vector<std::string> files = anvilFiles(regionDir);
    // At least 1, or the loop would not advance; 20 files give step 3, visiting indexes 0, 3 and
    // so on to 18.
    const size_t step = std::max<size_t>(1, files.size() / kFilesRead);
    RegionScratch scratch;
    for (size_t f = 0; f < files.size(); f += step) {
        RegionFile region;
        std::string log;
        const std::string path = regionDir + "/" + files[f];
        if (!openRegion(path.c_str(), false, region, log)) continue;
        // The chunks of a file differ in height (hills, sea): the ones read
        // lie across it, not together.
        const size_t every = std::max<size_t>(1, region.offsets.size() / kChunksPerFile);
        size_t read = 0;
        // Unreadable records do not count towards the 16: with 40 records the stride is 2, and a
        // failure lets the loop go on past index 30.
        for (size_t i = 0; i < region.offsets.size() && read < kChunksPerFile; i += every) {
            unsigned char* bytes = nullptr;
            size_t size = 0;
            LoadOutput out;
            if (!readRecordDocument(WorldFormat::kAnvil, region, region.offsets[i], scratch, bytes, size,
                                    out))
                continue;
            gather(bytes, size, probe);
            ++read;
        }
    }
    return probe;
}
