// The parallel load queue. A load is queued as a list of items in the order
// a one-by-one load meets them: a progress report, messages from reading
// region tables, and one chunk file or region record to decode. Workers
// decode the items in any order; the loading thread prints each item's
// progress and messages, counts its chunks and collects its torches in list
// order, and lights the torches once every item is done. The output is
// thereby that of a load one chunk after the other.
#ifndef VORLITH_WORLD_LOAD_QUEUE_H
#define VORLITH_WORLD_LOAD_QUEUE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "world/chunk_decoder.h"
#include "world/region_file.h"
#include "world/torch_light.h"
#include "world/world_scan.h"

// One entry of the queue.
struct LoadItem {
    enum class Work : uint8_t { kNone, kChunkFile, kRecord };
    bool progress = false;  // printProgress(done, total) comes first
    unsigned done = 0, total = 0;
    std::string prefix;  // messages printed before the item's own
    Work work = Work::kNone;
    std::string path;                // kChunkFile: the chunk file
    uint32_t region = 0;             // kRecord: the region file in the batch ...
    uint64_t offset = 0;             // ... and the record's offset in it
    int64_t chunkX = 0, chunkZ = 0;  // the chunk the file or record stands for
    LoadOutput out;
};

// A chunk of the load that is there but could not be read.
struct UnreadChunk {
    int64_t x, z;      // where its file name or table entry places it
    std::string file;  // the chunk file or region file
};

// A chunk the load copied with blocks above the stored levels (only the
// formats stored in sections, in region files, store fewer): where it came
// from, to be decoded again once the terrain holds more levels.
struct ClippedChunk {
    std::string path;  // the region file
    uint64_t offset = 0;
    int64_t x = 0, z = 0;              // where its file name or table entry places it
    int32_t storedX = 0, storedZ = 0;  // the position it holds
    uint64_t key = 0;                  // the decode that copied it
    uint32_t reach = 0;                // the levels its columns need
};

// Queues the items of one load and decodes them in batches.
// REQUIRES: resetChunkOwners was called for load, while the queue is used.
class LoadQueue {
public:
    // Decodes into load; loaded counts the chunks copied, as the items are
    // reported. Without keepTorches the torches met are not lit (a load of
    // chunks decoded before, whose torches are lit already).
    LoadQueue(const ChunkLoad& load, int& loaded, bool keepTorches = true)
        : load_(load), loaded_(loaded), keepTorches_(keepTorches) {}
    // A queue for decoding again chunks of an earlier load: its decodes come
    // after that load's in load order (from firstKey), so their copies
    // replace those in place; their torches are not lit again.
    LoadQueue(const ChunkLoad& load, int& loaded, uint64_t firstKey)
        : load_(load), loaded_(loaded), nextKey_(firstKey), keepTorches_(false) {}
    LoadQueue(const LoadQueue&) = delete;
    LoadQueue& operator=(const LoadQueue&) = delete;

    // Queues printProgress(done, total) before what is queued next.
    void progress(unsigned done, unsigned total);
    // Queues messages to print before the next item's own.
    void message(const std::string& text);
    // Queues the decode of the chunk file at path, of chunk (x, z).
    void chunkFile(const std::string& path, int64_t x, int64_t z);
    // Queues every record of an opened region file whose first chunk is
    // (x0, z0), less those an earlier pass found outside the area; the
    // queue closes the file.
    void region(RegionFile&& region, int64_t x0, int64_t z0);
    // Queues the records at offsets of an opened region file whose first
    // chunk is (x0, z0), all of which the file's table names.
    void records(RegionFile&& region, int64_t x0, int64_t z0, const std::vector<uint64_t>& offsets);
    // Decodes everything queued, then reports it in order.
    void flush();
    // Ends the load: everything queued is decoded and the torches are lit.
    void finish();
    // The chunks reported so far that could not be read, in load order.
    const std::vector<UnreadChunk>& unread() const { return unread_; }
    // The chunks decoded with blocks that have no colour, in load order.
    const std::vector<std::pair<ChunkPos, UnknownBlocks>>& unknown() const { return unknown_; }
    // The chunks copied with blocks above the stored levels, in load order.
    const std::vector<ClippedChunk>& clipped() const { return clipped_; }
    // The place in load order that the next decode would have.
    uint64_t nextKey() const { return nextKey_; }

private:
    // A batch holds at most this many items and open region files.
    static constexpr size_t kBatchItems = 16384;
    static constexpr size_t kBatchRegions = 64;

    // Moves what is pending (progress, messages) into a new item.
    void push();
    // Returns a new last item for a decode, holding what was pending.
    LoadItem& next();
    void makeRoom();
    void run();
    // Reports a decoded item (progress, messages, what it loaded) and frees it.
    void report(LoadItem& item);

    const ChunkLoad& load_;
    int& loaded_;
    std::vector<LoadItem> items_;
    LoadItem pending_;
    bool pendingUsed_ = false;
    std::vector<RegionFile> regions_;
    uint64_t nextKey_ = 1;        // place in load order of the next item
    std::vector<Torch> torches_;  // cave mode: of the items reported so far
    std::vector<UnreadChunk> unread_;
    std::vector<std::pair<ChunkPos, UnknownBlocks>> unknown_;
    std::vector<ClippedChunk> clipped_;
    bool keepTorches_ = true;
};

#endif
