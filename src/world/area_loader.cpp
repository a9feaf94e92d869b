#include "world/area_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/progress.h"
#include "world/area.h"
#include "world/chunk_decoder.h"
#include "world/chunk_rows.h"
#include "world/load_queue.h"
#include "world/region_file.h"
#include "world/terrain.h"
#include "world/world_scan.h"

namespace {

// What the loads since forgetUnreadChunks could not read, each chunk once
// (the cave overlay and neighbouring passes load a chunk again).
UnreadChunks tally;
std::set<std::pair<int64_t, int64_t>> unreadSeen;
// The chunks with blocks without a colour, in the order first loaded.
std::vector<std::pair<ChunkPos, UnknownBlocks>> unknownChunks;
std::set<std::pair<int64_t, int64_t>> unknownSeen;

// Adds the chunks of the map (load.map) that the load could not read and
// did not take from another file either.
void tallyUnread(const ChunkLoad& load, const LoadQueue& queue) {
    for (const UnreadChunk& u : queue.unread()) {
        if (!load.map.contains(u.x, u.z) || chunkCopied(u.x, u.z)) continue;
        if (!unreadSeen.insert({u.x, u.z}).second) continue;
        if (tally.chunks++ == 0) tally.firstFile = u.file;
    }
    for (const auto& u : queue.unknown()) {
        if (!load.map.contains(u.first.x, u.first.z)) continue;
        if (unknownSeen.insert({u.first.x, u.first.z}).second) unknownChunks.push_back(u);
    }
}

// Decodes again the chunks of a region file that the first load copied
// with blocks above the stored levels.
void queueClippedRecords(const std::string& path, const std::vector<const ClippedChunk*>& chunks,
                         LoadQueue& queue) {
    RegionFile region;
    std::string log;
    const bool opened = openRegion(path.c_str(), true, region, log);
    queue.message(log);
    if (!opened) return;
    std::vector<uint64_t> offsets;
    for (const ClippedChunk* c : chunks) offsets.push_back(c->offset);
    std::sort(offsets.begin(), offsets.end());
    const ClippedChunk& first = *chunks.front();
    queue.records(std::move(region), 32 * regionOf(first.x), 32 * regionOf(first.z), offsets);
}

// When the load copied chunks with blocks above the stored levels: grows
// the terrain to the levels they need, and decodes them again (those whose
// copy is still the one in place). Past the terrain's growth limit it only
// notes the levels wanted.
void holdClippedChunks(const ChunkLoad& load, const LoadQueue& first) {
    if (first.clipped().empty()) return;
    uint32_t reach = 0;
    for (const ClippedChunk& c : first.clipped()) reach = std::max(reach, c.reach);
    const uint32_t levels = std::min(load.terrain.levels, (reach + 15) / 16 * 16);
    if (levels > load.terrain.growthLimit) {
        load.terrain.levelsWanted = levels;
        return;
    }
    growTerrain(load.terrain, levels);
    refreshColumnCopy(load);
    std::map<std::string, std::vector<const ClippedChunk*>> records;
    int again = 0;
    LoadQueue queue(load, again, first.nextKey());
    for (const ClippedChunk& c : first.clipped())
        if (chunkOwnerKey(c.storedX, c.storedZ) == c.key) records[c.path].push_back(&c);
    for (const auto& file : records) queueClippedRecords(file.first, file.second, queue);
    queue.finish();
}

// Sets name to the path of chunk file (cx, cz) under base, which ends in '/'.
void chunkFilePath(const std::string& base, int64_t cx, int64_t cz, std::string& name) {
    name = base;
    name += base36(int(((cx % 64) + 64) % 64));
    name += '/';
    name += base36(int(((cz % 64) + 64) % 64));
    name += "/c.";
    name += base36(int(cx));
    name += '.';
    name += base36(int(cz));
    name += ".dat";
}

// Queues the chunk files of the area of load, row by row.
void loadChunkFileArea(const char* path, const ChunkLoad& load, int& loaded) {
    std::string base(path);
    if (base.back() != '/') base += '/';
    puts("Loading all chunks..");
    const int64_t fromX = load.area.fromX, toX = load.area.toX;
    const int64_t fromZ = load.area.fromZ, toZ = load.area.toZ;
    LoadQueue queue(load, loaded);
    std::string name;
    for (int64_t cz = fromZ; cz < toZ; ++cz) {
        queue.progress(unsigned(cz - fromZ), unsigned(toZ - fromZ));
        for (int64_t cx = fromX; cx < toX; ++cx) {
            chunkFilePath(base, cx, cz, name);
            queue.chunkFile(name, cx, cz);
        }
    }
    queue.finish();
    tallyUnread(load, queue);
}

// Queues the region files that cover the area of load, column by column.
void loadRegionArea(const char* path, const ChunkLoad& load, int& loaded) {
    const size_t size = strlen(path) + 40;
    std::unique_ptr<char[]> name(new char[size]);
    puts("Loading all chunks..");
    const int64_t x0 = 32 * regionOf(load.area.fromX), x1 = 32 * regionOf(load.area.toX);
    const int64_t z0 = 32 * regionOf(load.area.fromZ), z1 = 32 * regionOf(load.area.toZ);
    LoadQueue queue(load, loaded);
    for (int64_t x = x0; x <= x1; x += 32) {
        queue.progress(unsigned(x - x0), unsigned(x1 - x0));
        for (int64_t z = z0; z <= z1; z += 32) {
            const int rx = int(x / 32), rz = int(z / 32);
            // The .data name is only tried when the .mcr file cannot be read
            // or lists no chunk.
            RegionFile region;
            std::string log;
            const bool anvil = load.options.scan.format == WorldFormat::kAnvil;
            snprintf(name.get(), size, "%s/region/r.%d.%d.%s", path, rx, rz, anvil ? "mca" : "mcr");
            bool opened = openRegion(name.get(), false, region, log);
            if (!opened && !anvil) {
                snprintf(name.get(), size, "%s/region/r.%d.%d.data", path, rx, rz);
                opened = openRegion(name.get(), false, region, log);
            }
            queue.message(log);
            if (opened) queue.region(std::move(region), x, z);
        }
    }
    queue.finish();
    holdClippedChunks(load, queue);
    tallyUnread(load, queue);
}

// The chunks the last whole-world scan found: those its region tables
// list, or its chunk files.
std::vector<ChunkPos> scannedPositions(bool regionFormat) {
    if (regionFormat) return scannedChunks();
    std::vector<ChunkPos> out;
    for (const WorldFile& f : scannedFiles()) out.push_back(ChunkPos{f.x, f.z});
    return out;
}

}  // namespace

bool loadTerrain(const char* path, const TerrainShape& shape, const ChunkLoad& load, int& loaded) {
    loaded = 0;
    if (path == nullptr || *path == '\0') return false;
    const bool anvil = load.options.scan.format == WorldFormat::kAnvil;
    load.terrain.denseRows.clear();
    if (load.options.scan.regionFormat)
        load.terrain.denseRows = denseChunkRows(shape, load.area, tabledChunks(path, load.area, anvil));
    allocateTerrain(load.terrain, shape, load.options.light);
    resetChunkOwners(load);
    if (!load.options.scan.regionFormat) {
        loadChunkFileArea(path, load, loaded);
        releaseChunkOwners();
        printProgress(10, 10);
        return true;
    }
    loadRegionArea(path, load, loaded);
    releaseChunkOwners();
    return true;
}

bool loadEntireTerrain(const TerrainShape& shape, const ChunkLoad& load) {
    const std::vector<WorldFile>& files = scannedFiles();
    if (files.empty()) return false;
    load.terrain.denseRows =
        denseChunkRows(shape, load.area, scannedPositions(load.options.scan.regionFormat));
    allocateTerrain(load.terrain, shape, load.options.light);
    resetChunkOwners(load);
    const unsigned n = unsigned(files.size());
    puts("Loading all chunks..");
    int counter = 0;
    LoadQueue queue(load, counter);
    for (unsigned i = 0; i < n; ++i) {
        queue.progress(i, n);
        if (load.options.scan.regionFormat) {
            RegionFile region;
            std::string log;
            const bool opened = openRegion(files[i].path.c_str(), true, region, log);
            queue.message(log);
            if (opened) queue.region(std::move(region), files[i].x, files[i].z);
        } else {
            queue.chunkFile(files[i].path, files[i].x, files[i].z);
        }
    }
    queue.finish();
    holdClippedChunks(load, queue);
    tallyUnread(load, queue);
    releaseChunkOwners();
    printProgress(10, 10);
    return true;
}

void forgetUnreadChunks() {
    tally = UnreadChunks();
    unreadSeen.clear();
    unknownChunks.clear();
    unknownSeen.clear();
}

UnknownBlockTally unknownBlocks() {
    UnknownBlockTally t;
    std::set<uint16_t> ids;
    std::set<std::string> names;
    for (const auto& c : unknownChunks) {
        const UnknownBlocks& u = c.second;
        if (t.blocks == 0) {
            t.first = u.ids.empty() ? u.names.front() : "id " + std::to_string(u.ids.front());
            t.x = int64_t(c.first.x) * 16 + u.x;
            t.y = u.y;
            t.z = int64_t(c.first.z) * 16 + u.z;
        }
        t.blocks += u.count;
        ids.insert(u.ids.begin(), u.ids.end());
        names.insert(u.names.begin(), u.names.end());
    }
    t.kinds = ids.size() + names.size();
    return t;
}

const UnreadChunks& unreadChunks() { return tally; }
