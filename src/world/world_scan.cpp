#include "world/world_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "base/format.h"
#include "base/numbers.h"
#include "base/platform.h"
#include "base/progress.h"
#include "base/workers.h"
#include "world/filesystem.h"
#include "world/region_file.h"
#include "world/unfinished_chunks.h"

namespace {

// Files found by the last scan: chunk files, or region files (x, z: first chunk).
std::vector<WorldFile> files;
// Region files of the other format that the last region scan passed over:
// the McRegion files left beside an Anvil world's.
int leftBehindFiles = 0;
// Chunks that the region headers of the last region scan list as present.
std::vector<ChunkPos> points;

constexpr int kScanLow = -3999, kScanHigh = 3999;

void startBounds(ChunkArea& bounds) {
    bounds.fromX = bounds.fromZ = 10000000;
    bounds.toX = bounds.toZ = -10000000;
}

void widenBounds(ChunkArea& bounds, int32_t x, int32_t z) {
    bounds.fromX = std::min<int64_t>(bounds.fromX, x);
    bounds.fromZ = std::min<int64_t>(bounds.fromZ, z);
    bounds.toX = std::max<int64_t>(bounds.toX, x);
    bounds.toZ = std::max<int64_t>(bounds.toZ, z);
}

// Makes the upper bounds exclusive and prints them; a scan that found no
// chunk prints no bounds (its From lies above its To).
void finishBounds(ChunkArea& bounds) {
    ++bounds.toX;
    ++bounds.toZ;
    if (bounds.toX <= bounds.fromX) return;
    printf("Min: (%d|%d) Max: (%d|%d)\n", int(bounds.fromX), int(bounds.fromZ), int(bounds.toX),
           int(bounds.toZ));
}

inline int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

// What the listing of one top directory of a world of chunk files found.
struct Listing {
    std::vector<WorldFile> files;
    std::string log;
};

// Lists the chunk files "c.X.Z.dat" in the directories of world/top.
void listTopDirectory(const std::string& world, const std::string& top, Listing& out) {
    const std::string d1 = world + "/" + top;
    std::vector<std::string> second;
    listDirectory(d1, [&](const DirEntry& e) {
        if (e.isdir) second.push_back(e.name);
    });
    for (const std::string& name2 : second) {
        const std::string d2 = d1 + "/" + name2;
        listDirectory(d2, [&](const DirEntry& e) {
            if (e.isdir || strncmp(e.name, "c.", 2) != 0) return;
            const char* name = e.name;
            const int x = base10(name + 2);
            int z = 0;
            if (name[2] == '.') {
                z = base10(name + 3);
            } else if (name[2] != '\0') {
                const char* dot = strchr(name + 3, '.');
                if (dot != nullptr) z = base10(dot + 1);
            }
            if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
                say(out.log, "Ignoring bad chunk at %d %d\n", x, z);
                return;
            }
            out.files.push_back(WorldFile{x, z, d2 + "/" + name});
        });
    }
}

bool scanChunkFiles(const std::string& world, ChunkArea& bounds) {
    std::vector<std::string> top;
    const bool listed = listDirectory(world, [&](const DirEntry& e) {
        if (e.isdir && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0) top.push_back(e.name);
    });
    if (!listed || top.empty()) return false;

    files.clear();
    startBounds(bounds);
    puts("Scanning world...");
    // The top directories are listed side by side; what each holds is taken
    // into the list, and its messages printed, in directory order.
    std::vector<Listing> listings(top.size());
    parallelForOrdered(
        top.size(), [&](size_t n, unsigned) { listTopDirectory(world, top[n], listings[n]); },
        [&](size_t n) {
            printProgress(unsigned(n), unsigned(top.size()));
            Listing& in = listings[n];
            if (!in.log.empty()) fputs(in.log.c_str(), stdout);
            for (WorldFile& f : in.files) {
                widenBounds(bounds, f.x, f.z);
                files.push_back(std::move(f));
            }
            Listing().files.swap(in.files);
        });
    printProgress(10, 10);
    finishBounds(bounds);
    return true;
}

// The kind of region file the dimension is drawn from.
RegionFileKind drawnKind(const ScanOptions& options) {
    return options.format == WorldFormat::kAnvil ? RegionFileKind::kAnvil : RegionFileKind::kMcRegion;
}

// Lists the region files of world/region that are drawn into the file list
// and counts the McRegion files left beside an Anvil world's.
void listRegionFiles(const std::string& world, RegionFileKind drawn) {
    const std::string regionDir = world + "/region";
    leftBehindFiles = 0;
    listDirectory(regionDir, [&](const DirEntry& e) {
        if (e.isdir) return;
        const RegionFileKind kind = regionFileKind(e.name);
        if (kind == RegionFileKind::kMcRegion && drawn == RegionFileKind::kAnvil) ++leftBehindFiles;
        int64_t rx, rz;
        if (kind != drawn || !parseRegionName(e.name, rx, rz)) return;
        const int64_t x = 32 * rx, z = 32 * rz;
        if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
            printf("Ignoring bad region at %d %d\n", toInt32(x), toInt32(z));
            return;
        }
        files.push_back(WorldFile{int32_t(x), int32_t(z), regionDir + "/" + e.name});
    });
}

// A chunk that a region table lists: where it lies, and the file and table
// entry of its record.
struct Candidate {
    int32_t x, z;
    uint32_t file;
    uint16_t entry;
};

// Reads the location table of every listed region file; a file whose table
// cannot be read loses its path. Returns the chunks the tables list, file
// by file in table order.
std::vector<Candidate> readRegionTables() {
    std::vector<Candidate> candidates;
    LocationTable table;
    for (size_t f = 0; f < files.size(); ++f) {
        WorldFile& r = files[f];
        const TableRead read = readLocationTable(r.path.c_str(), table);
        if (read != TableRead::kRead) {
            if (read == TableRead::kCannotOpen) printf("Cannot scan region %s\n", r.path.c_str());
            if (read == TableRead::kTooShort) printf("Could not read header from %s\n", r.path.c_str());
            r.path.clear();
            continue;
        }
        for (size_t i = 0; i < kRegionEntries; ++i) {
            if (table.sector[i] == 0) continue;
            candidates.push_back({r.x + int32_t(i % 32), r.z + int32_t(i / 32), uint32_t(f), uint16_t(i)});
        }
    }
    return candidates;
}

// What the scan knows of a listed chunk's Status.
enum class Verdict : uint8_t { kUndecided, kFinished, kUnfinished };

// Decides the Status of the picked candidates that are not decided yet. The
// records are read file by file, the files side by side, each held open
// only while its entries are read.
void decideStatus(const std::vector<Candidate>& candidates, std::vector<uint32_t> picked,
                  std::vector<Verdict>& verdicts) {
    picked.erase(std::remove_if(picked.begin(), picked.end(),
                                [&](uint32_t c) { return verdicts[c] != Verdict::kUndecided; }),
                 picked.end());
    if (picked.empty()) return;
    std::sort(picked.begin(), picked.end(), [&](uint32_t a, uint32_t b) {
        return candidates[a].file != candidates[b].file ? candidates[a].file < candidates[b].file
                                                        : candidates[a].entry < candidates[b].entry;
    });
    std::vector<size_t> starts;  // where the candidates of each file begin in picked
    for (size_t n = 0; n < picked.size(); ++n)
        if (n == 0 || candidates[picked[n]].file != candidates[picked[n - 1]].file) starts.push_back(n);
    starts.push_back(picked.size());
    parallelFor(starts.size() - 1, [&](size_t b) {
        std::vector<uint16_t> entries;
        for (size_t n = starts[b]; n < starts[b + 1]; ++n) entries.push_back(candidates[picked[n]].entry);
        const std::vector<bool> unfinished =
            unfinishedEntries(files[candidates[picked[starts[b]]].file].path, entries);
        for (size_t n = starts[b]; n < starts[b + 1]; ++n)
            verdicts[picked[n]] = unfinished[n - starts[b]] ? Verdict::kUnfinished : Verdict::kFinished;
    });
}

// One side of the extent: the side where a * x + b * z is least.
struct Side {
    int a, b;
};
// The least and the greatest x, z, x + z and x - z: the bounds, and the
// diagonals that the crop of the whole-world picture measures.
constexpr Side kSides[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

// Walks the candidates from side inward, one line (one value of
// a * x + b * z) at a time, deciding the Status of those on it, and stops at
// the first line that holds a finished chunk: every chunk of the lines
// before it is unfinished.
void walkFromSide(Side side, const std::vector<Candidate>& candidates, std::vector<Verdict>& verdicts) {
    // A heap of (line, candidate), least line on top; the line's sign bit
    // is flipped so that it orders as an unsigned number.
    std::vector<uint64_t> heap;
    heap.reserve(candidates.size());
    for (uint32_t c = 0; c < candidates.size(); ++c) {
        const int32_t line = side.a * candidates[c].x + side.b * candidates[c].z;
        heap.push_back(uint64_t(uint32_t(line) ^ 0x80000000u) << 32 | c);
    }
    const std::greater<uint64_t> later;
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<uint32_t> onLine;
    while (!heap.empty()) {
        onLine.clear();
        const uint64_t line = heap.front() >> 32;
        while (!heap.empty() && heap.front() >> 32 == line) {
            std::pop_heap(heap.begin(), heap.end(), later);
            onLine.push_back(uint32_t(heap.back()));
            heap.pop_back();
        }
        decideStatus(candidates, onLine, verdicts);
        for (uint32_t c : onLine)
            if (verdicts[c] == Verdict::kFinished) return;
    }
}

// Takes the candidates into the chunk list, widening bounds. With
// blockStates the chunks found unfinished are left out, and only the
// records that can bound the extent are read to find them: from each side
// inward, up to the first line with a finished chunk. A chunk never decided
// lies beyond that line from every side, so it is kept as finished: the
// bounds and the least value on each diagonal are those that reading every
// record would give.
void listChunks(const std::vector<Candidate>& candidates, bool blockStates, ChunkArea& bounds) {
    std::vector<Verdict> verdicts(candidates.size(), Verdict::kUndecided);
    if (blockStates)
        for (const Side& side : kSides) walkFromSide(side, candidates, verdicts);
    points.clear();
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (verdicts[c] == Verdict::kUnfinished) continue;
        points.push_back(ChunkPos{candidates[c].x, candidates[c].z});
        widenBounds(bounds, candidates[c].x, candidates[c].z);
    }
}

bool scanRegionFiles(const std::string& world, RegionFileKind drawn, bool blockStates, ChunkArea& bounds) {
    files.clear();
    startBounds(bounds);
    puts("Scanning world...");
    listRegionFiles(world, drawn);
    listChunks(readRegionTables(), blockStates, bounds);
    if (leftBehindFiles > 0) printLeftBehindNote(leftBehindFiles);
    finishBounds(bounds);
    return true;
}

// The path without trailing slashes ("/" stays).
std::string trimSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The last component of a trimmed path, and the path before it ("." for none).
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDimensionName(const std::string& name) { return name == "DIM-1" || name == "DIM1"; }

// The option that renders the dimension folder name.
const char* dimensionOption(const std::string& name) { return name == "DIM-1" ? "-hell" : "-end"; }

// Whether name, listed in the chunk-file folder of the residues (rx, rz),
// is the file the loader reads for a chunk of the area.
bool chunkFileInArea(const char* name, int rx, int rz, const ChunkArea& area) {
    if (strncmp(name, "c.", 2) != 0 || name[2] == '\0') return false;
    const char* dot = strchr(name + 3, '.');
    if (dot == nullptr) return false;
    const int x = base10(name + 2), z = base10(dot + 1);
    if (!area.contains(x, z)) return false;
    if (((x % 64) + 64) % 64 != rx || ((z % 64) + 64) % 64 != rz) return false;
    return ("c." + base36(x) + "." + base36(z) + ".dat") == name;
}

// The residues modulo 64 that the chunk coordinates from..to-1 take.
std::vector<int> residues(int64_t from, int64_t to) {
    std::vector<int> out;
    for (int64_t v = from; v < to && out.size() < 64; ++v) out.push_back(int(((v % 64) + 64) % 64));
    return out;
}

// Whether a chunk file of the area exists where the loader looks for it.
bool chunkFilesInArea(const std::string& world, const ChunkArea& area) {
    for (int rx : residues(area.fromX, area.toX)) {
        for (int rz : residues(area.fromZ, area.toZ)) {
            bool found = false;
            listDirectory(world + "/" + base36(rx) + "/" + base36(rz), [&](const DirEntry& e) {
                if (!e.isdir && chunkFileInArea(e.name, rx, rz, area)) found = true;
            });
            if (found) return true;
        }
    }
    return false;
}

// Whether the location table of the region file at path, whose first chunk
// is (x0, z0), lists a chunk of the area.
bool regionTableInArea(const std::string& path, int64_t x0, int64_t z0, const ChunkArea& area) {
    LocationTable table;
    if (readLocationTable(path.c_str(), table) != TableRead::kRead) return false;
    for (size_t i = 0; i < kRegionEntries; ++i) {
        const int64_t x = x0 + int64_t(i % 32), z = z0 + int64_t(i / 32);
        if (table.sector[i] != 0 && area.contains(x, z)) return true;
    }
    return false;
}

// Whether a drawn region file of world/region lists a chunk of the area.
bool regionFilesInArea(const std::string& world, RegionFileKind drawn, const ChunkArea& area) {
    const std::string regionDir = world + "/region";
    std::vector<std::string> candidates;
    std::vector<std::pair<int64_t, int64_t>> origins;
    listDirectory(regionDir, [&](const DirEntry& e) {
        int64_t rx, rz;
        if (e.isdir || regionFileKind(e.name) != drawn || !parseRegionName(e.name, rx, rz)) return;
        if (32 * rx + 32 <= area.fromX || 32 * rx >= area.toX || 32 * rz + 32 <= area.fromZ ||
            32 * rz >= area.toZ)
            return;
        candidates.push_back(regionDir + "/" + e.name);
        origins.emplace_back(32 * rx, 32 * rz);
    });
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (regionTableInArea(candidates[i], origins[i].first, origins[i].second, area)) return true;
    }
    return false;
}

}  // namespace

bool isAlphaWorld(const char* path) { return fileExists((std::string(path) + "/level.dat").c_str()); }

bool scanWorldDirectory(const char* path, const ScanOptions& options, ChunkArea& bounds) {
    const std::string world = path == nullptr ? std::string() : std::string(path);
    return options.regionFormat ? scanRegionFiles(world, drawnKind(options), options.blockStates, bounds)
                                : scanChunkFiles(world, bounds);
}

const std::vector<WorldFile>& scannedFiles() { return files; }

const std::vector<ChunkPos>& scannedChunks() { return points; }

RegionFileKind regionFileKind(const char* name) {
    if (strncmp(name, "r.", 2) != 0) return RegionFileKind::kOther;
    if (endsWith(name, ".mcr") || endsWith(name, ".data")) return RegionFileKind::kMcRegion;
    if (endsWith(name, ".mca")) return RegionFileKind::kAnvil;
    return RegionFileKind::kOther;
}

bool parseRegionName(const char* name, int64_t& rx, int64_t& rz) {
    if (strncmp(name, "r.", 2) != 0 || name[2] == '\0') return false;
    const char* zText;
    if (name[2] == '.') {
        zText = name + 3;
    } else {
        const char* dot = strchr(name + 3, '.');
        if (dot == nullptr) return false;
        zText = dot + 1;
    }
    rx = readDecimal(name + 2);
    rz = readDecimal(zText);
    return true;
}

RegionFolder countRegionFiles(const char* world) {
    RegionFolder count;
    listDirectory(std::string(world) + "/region", [&](const DirEntry& e) {
        if (e.isdir) return;
        const RegionFileKind kind = regionFileKind(e.name);
        if (kind == RegionFileKind::kMcRegion) ++count.mcRegion;
        if (kind == RegionFileKind::kAnvil) ++count.anvil;
    });
    return count;
}

void printLeftBehindNote(int mcRegion) {
    printf("Note: %d McRegion files (.mcr) from before the world's conversion to Anvil are not drawn.\n",
           mcRegion);
}

std::string whyNoWorld(const char* path) {
    const std::string given(path);
    // Without its trailing slashes, so that "afile/" is a file, not a
    // missing directory.
    const std::string trimmed = trimSlashes(given);
    FileStatus st;
    if (_stat(trimmed.c_str(), &st) != 0) return "'" + given + "' does not exist.";
    if ((st.st_mode & kModeTypeMask) != kModeDirectory) return "'" + given + "' is not a directory.";
    // A folder inside a world given in place of the world: its region
    // folder, a dimension folder, or a dimension's region folder.
    const std::string name = baseName(trimmed), parent = parentOf(trimmed);
    if (name == "region" && isAlphaWorld(parent.c_str()))
        return "'" + given + "' is the region folder of a world; give the world folder '" + parent +
               "' instead.";
    if (isDimensionName(name) && isAlphaWorld(parent.c_str()))
        return "'" + given + "' is a dimension folder of a world; give the world folder '" + parent +
               "' with " + dimensionOption(name) + " instead.";
    const std::string dimension = baseName(parent), world = parentOf(parent);
    if (name == "region" && isDimensionName(dimension) && isAlphaWorld(world.c_str()))
        return "'" + given + "' is the region folder of a world's dimension; give the world folder '" +
               world + "' with " + dimensionOption(dimension) + " instead.";
    return "'" + given + "' has no level.dat.";
}

bool worldHasChunkIn(const char* world, const ScanOptions& options, const ChunkArea& area) {
    if (area.toX <= area.fromX || area.toZ <= area.fromZ) return false;
    return options.regionFormat ? regionFilesInArea(world, drawnKind(options), area)
                                : chunkFilesInArea(world, area);
}
