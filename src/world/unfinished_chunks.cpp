#include "world/unfinished_chunks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "world/palette_chunk.h"
#include "world/region_file.h"

namespace {

// What the first Status tag of some bytes says: none there, one whose
// value runs past their end, or the status of a finished or an unfinished
// chunk.
enum class FirstStatus { kNone, kCut, kFinished, kUnfinished };

FirstStatus firstStatus(const unsigned char* document, size_t size) {
    // A string tag named Status: type 8, name length 6, the name, then the
    // value's length (big-endian) and the value. The first one met is taken
    // for the chunk's own: no other tag of the chunk formats has the name.
    static const unsigned char kTag[] = {8, 0, 6, 'S', 't', 'a', 't', 'u', 's'};
    if (size < sizeof kTag) return FirstStatus::kNone;
    const unsigned char* end = document + size;
    const unsigned char* p = static_cast<const unsigned char*>(memmem(document, size, kTag, sizeof kTag));
    if (p == nullptr) return FirstStatus::kNone;
    p += sizeof kTag;
    if (end - p < 2) return FirstStatus::kCut;
    const size_t n = size_t(p[0]) << 8 | p[1];
    if (size_t(end - p - 2) < n) return FirstStatus::kCut;
    const std::string_view status(reinterpret_cast<const char*>(p + 2), n);
    return finishedStatus(status) ? FirstStatus::kFinished : FirstStatus::kUnfinished;
}

// Decides from the start of the record at offset whether it holds an
// unfinished chunk, setting unfinished; false when the start does not tell.
// It tells when it is the whole document, and when the whole of the first
// Status tag lies in it: that tag is the document's first too. A record
// whose start reads but whose rest is damaged is judged by that Status: an
// unfinished one is not drawn even where its record is sound, so leaving it
// out changes nothing drawn (a load that reads the record still reports
// the damage), and a finished one stays in the extent as before.
bool decidedFromStart(const RegionFile& region, uint64_t offset, RegionScratch& scratch, bool& unfinished) {
    unsigned char* document = nullptr;
    size_t produced = 0;
    bool whole = false;
    if (!readRecordStart(region, offset, scratch, document, produced, whole)) return false;
    const FirstStatus status = firstStatus(document, produced);
    if (!whole && (status == FirstStatus::kNone || status == FirstStatus::kCut)) return false;
    unfinished = status == FirstStatus::kUnfinished;
    return true;
}

// Whether the record at offset holds an unfinished chunk, from its whole
// document; false when it cannot be read.
bool unfinishedRecord(const RegionFile& region, uint64_t offset, RegionScratch& scratch) {
    unsigned char* document = nullptr;
    size_t produced = 0;
    LoadOutput out;
    return readRecordDocument(WorldFormat::kAnvil, region, offset, scratch, document, produced, out) &&
           unfinishedStatus(document, produced);
}

// Whether the record at offset holds an unfinished chunk. Most records tell
// from their first KiB (the game writes the Status near the document's
// start); the others are read whole.
bool unfinishedRecordAt(const RegionFile& region, uint64_t offset, RegionScratch& scratch) {
    bool verdict = false;
    if (!decidedFromStart(region, offset, scratch, verdict))
        verdict = unfinishedRecord(region, offset, scratch);
    return verdict;
}

}  // namespace

bool unfinishedStatus(const unsigned char* document, size_t size) {
    return firstStatus(document, size) == FirstStatus::kUnfinished;
}

std::vector<bool> unfinishedEntries(const std::string& path, const std::vector<uint16_t>& entries) {
    std::vector<bool> unfinished(entries.size(), false);
    RegionFile region;
    std::string log;
    if (!openRegion(path.c_str(), false, region, log)) return unfinished;
    // The record (index into region.offsets) each table entry stands for;
    // an entry that shares an earlier entry's record stands for none.
    std::array<int, kRegionEntries> recordOf;
    recordOf.fill(-1);
    for (size_t k = 0; k < region.entries.size(); ++k) recordOf[region.entries[k]] = int(k);
    // The records asked for, in file order, with the places of their verdicts.
    std::vector<std::pair<int, size_t>> asked;
    for (size_t n = 0; n < entries.size(); ++n)
        if (entries[n] < kRegionEntries && recordOf[entries[n]] >= 0)
            asked.emplace_back(recordOf[entries[n]], n);
    std::sort(asked.begin(), asked.end());
    thread_local std::unique_ptr<RegionScratch> scratch;
    if (scratch == nullptr) scratch.reset(new RegionScratch);
    for (size_t a = 0; a < asked.size(); ++a) {
        const bool again = a > 0 && asked[a].first == asked[a - 1].first;
        unfinished[asked[a].second] =
            again ? bool(unfinished[asked[a - 1].second])
                  : unfinishedRecordAt(region, region.offsets[asked[a].first], *scratch);
    }
    return unfinished;
}
