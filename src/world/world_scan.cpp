#include "world/world_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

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

// Reads the location table of every listed region file into the chunk
// list, widening bounds; a file whose table cannot be read loses its path.
// With blockStates the chunks the game has not finished are left out (their
// records are read, the files side by side).
void readRegionTables(ChunkArea& bounds, bool blockStates) {
    points.clear();
    std::vector<std::array<bool, kRegionEntries>> unfinished(blockStates ? files.size() : 0);
    if (blockStates)
        parallelFor(files.size(), [&](size_t f) { unfinished[f] = unfinishedEntries(files[f].path); });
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
            if (table.sector[i] == 0 || (blockStates && unfinished[f][i])) continue;
            const ChunkPos p{r.x + int32_t(i % 32), r.z + int32_t(i / 32)};
            points.push_back(p);
            widenBounds(bounds, p.x, p.z);
        }
    }
}

bool scanRegionFiles(const std::string& world, RegionFileKind drawn, bool blockStates, ChunkArea& bounds) {
    files.clear();
    startBounds(bounds);
    puts("Scanning world...");
    listRegionFiles(world, drawn);
    readRegionTables(bounds, blockStates);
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
