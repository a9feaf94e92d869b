/*
 * Builds a batch of decode items, runs it on the worker pool and folds the results into the load's
 * lists and count. Progress and messages collect in pending_ until next() turns them into the head
 * of a decode item, or push() makes them an item without work. Records name their region file by
 * its index in regions_, so both lists are filled and emptied together. The queueing calls flush
 * by themselves when a batch is full, but only finish() decodes the last batch and lights the
 * torches.
 */
#include "world/load_queue.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/progress.h"
#include "base/workers.h"

void LoadQueue::progress(unsigned done, unsigned total) {
    // An item prints its progress before its prefix, so messages already pending must go into an
    // earlier item to keep their place.
    if (pendingUsed_) push();
    pending_.progress = true;
    pending_.done = done;
    pending_.total = total;
    pendingUsed_ = true;
}

void LoadQueue::message(const std::string& text) {
    if (text.empty()) return;
    pending_.prefix += text;
    pendingUsed_ = true;
}

void LoadQueue::chunkFile(const std::string& path, int64_t x, int64_t z) {
    makeRoom();
    LoadItem& item = next();
    item.work = LoadItem::Work::kChunkFile;
    item.path = path;
    item.chunkX = x;
    item.chunkZ = z;
}

void LoadQueue::region(RegionFile&& region, int64_t x0, int64_t z0) {
    // This must precede taking the index: a flush empties regions_, and an index taken before it
    // would name the wrong file.
    makeRoom();
    const uint32_t index = uint32_t(regions_.size());
    regions_.push_back(std::move(region));
    RegionFile& r = regions_.back();
    const std::vector<uint64_t> skip = recordsKnownOutside(r, load_.area);
    for (size_t k = 0; k < r.offsets.size(); ++k) {
        const uint64_t offset = r.offsets[k];
        // The binary search relies on skip being in ascending order.
        if (std::binary_search(skip.begin(), skip.end(), offset)) continue;
        LoadItem& item = next();
        item.work = LoadItem::Work::kRecord;
        item.region = index;
        item.offset = offset;
        // Entries number the chunks row by row, 32 to a row: entry 70 is chunk (x0 + 6, z0 + 2).
        item.chunkX = x0 + r.entries[k] % 32;
        item.chunkZ = z0 + r.entries[k] / 32;
    }
}

void LoadQueue::records(RegionFile&& region, int64_t x0, int64_t z0, const std::vector<uint64_t>& offsets) {
    makeRoom();
    const uint32_t index = uint32_t(regions_.size());
    regions_.push_back(std::move(region));
    const RegionFile& r = regions_.back();
    for (const uint64_t offset : offsets) {
        const auto at = std::lower_bound(r.offsets.begin(), r.offsets.end(), offset);
        // An offset the table does not hold is passed over without an item or a message.
        if (at == r.offsets.end() || *at != offset) continue;
        const uint16_t entry = r.entries[size_t(at - r.offsets.begin())];
        LoadItem& item = next();
        item.work = LoadItem::Work::kRecord;
        item.region = index;
        item.offset = offset;
        item.chunkX = x0 + entry % 32;
        item.chunkZ = z0 + entry / 32;
    }
}

void LoadQueue::flush() {
    if (pendingUsed_) push();
    if (!items_.empty()) run();
    items_.clear();
    regions_.clear();
}

void LoadQueue::finish() {
    flush();
    if (keepTorches_) lightTorches(load_.terrain, load_.area, load_.map, torches_);
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<Torch>().swap(torches_);
}

void LoadQueue::push() {
    items_.push_back(std::move(pending_));
    // A move leaves the flags and numbers as they were, so they are reset here.
    pending_ = LoadItem();
    pendingUsed_ = false;
}

// The reference holds only until the list grows or is flushed.
LoadItem& LoadQueue::next() {
    if (pendingUsed_)
        push();
    else
        items_.emplace_back();
    return items_.back();
}

void LoadQueue::makeRoom() {
    // The limits are tested only between files, so one region's records share a batch: 16383 items
    // and 1000 records make 17383.
    if (items_.size() >= kBatchItems || regions_.size() >= kBatchRegions) flush();
    // Room for a whole batch at once (a full batch and one more region
    // file's 1024 records and messages) spares the copies of a growing list;
    // memory a small batch does not fill is never touched.
    if (items_.capacity() == 0) items_.reserve(kBatchItems + 2048);
}

void LoadQueue::run() {
    // Items go to the workers a few at a time: one item (a chunk file or a
    // record) takes tens of microseconds, and every task is taken and handed
    // back under the pool's lock, which the workers otherwise queue for.
    // At least 16 tasks per worker remain, so that they still share the
    // work evenly.
    const size_t n = items_.size();
    // With 8 workers, 1000 items give 1000 / 128 = 7 per task and 143 tasks, the last one short;
    // 100 items give 0, raised to 1.
    const size_t perTask = std::max<size_t>(1, std::min<size_t>(8, n / (size_t(workerCount()) * 16)));
    const size_t tasks = (n + perTask - 1) / perTask;
    std::vector<std::unique_ptr<RegionScratch>> scratch(workersFor(tasks));
    // Keys follow list position, not the order in which workers finish, and items without work use
    // one up too.
    const uint64_t firstKey = nextKey_;
    nextKey_ += n;
    parallelForOrdered(
        tasks,
        [&](size_t t, unsigned w) {
            for (size_t i = t * perTask; i < std::min(n, (t + 1) * perTask); ++i) {
                LoadItem& item = items_[i];
                const uint64_t key = firstKey + i;
                if (item.work == LoadItem::Work::kChunkFile) {
                    if (loadChunkFile(load_, item.path.c_str(), key, item.out)) ++item.out.loaded;
                } else if (item.work == LoadItem::Work::kRecord) {
                    // Each worker creates its scratch at its first record, so a batch of chunk
                    // files allocates none.
                    if (!scratch[w]) scratch[w].reset(new RegionScratch);
                    decodeRecord(load_, regions_[item.region], item.offset, *scratch[w], key, item.out);
                }
            }
        },
        [&](size_t t) {
            for (size_t i = t * perTask; i < std::min(n, (t + 1) * perTask); ++i) report(items_[i]);
        });
}

void LoadQueue::report(LoadItem& item) {
    if (item.work == LoadItem::Work::kRecord) learnRecordPlace(regions_[item.region], item.offset, item.out);
    if (item.progress) printProgress(item.done, item.total);
    if (!item.prefix.empty()) fputs(item.prefix.c_str(), stdout);
    if (!item.out.log.empty()) fputs(item.out.log.c_str(), stdout);
    loaded_ += item.out.loaded;
    if (item.out.unreadable) {
        const std::string& file =
            item.work == LoadItem::Work::kRecord ? regions_[item.region].path : item.path;
        unread_.push_back(UnreadChunk{item.chunkX, item.chunkZ, file});
    }
    // The path is copied because the region file is gone after the flush.
    if (item.out.clipped && item.work == LoadItem::Work::kRecord)
        clipped_.push_back(ClippedChunk{regions_[item.region].path, item.offset, item.chunkX, item.chunkZ,
                                        item.out.x, item.out.z, item.out.key, item.out.reach});
    if (item.out.unknown.count > 0 && item.out.placed)
        unknown_.emplace_back(ChunkPos{item.out.x, item.out.z}, std::move(item.out.unknown));
    torches_.insert(torches_.end(), item.out.torches.begin(), item.out.torches.end());
    // This comes last, as it frees the item's strings and output before the rest of the batch is
    // reported.
    item = LoadItem();
}
