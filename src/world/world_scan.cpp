#include "world/world_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "base/format.h"
#include "base/numbers.h"
#include "base/platform.h"
#include "base/progress.h"
#include "base/workers.h"
#include "world/filesystem.h"
#include "world/region_file.h"

namespace {

// Files found by the last scan: chunk files, or region files (x, z: first chunk).
std::vector<WorldFile> files;
// Chunks that the region headers of the last region scan list as present.
std::vector<ChunkPos> points;

constexpr int kScanLow = -3999, kScanHigh = 3999;

void startBounds() {
    g_Pass.fromChunkX = g_Pass.fromChunkZ = 10000000;
    g_Pass.toChunkX = g_Pass.toChunkZ = -10000000;
}

void widenBounds(int32_t x, int32_t z) {
    g_Pass.fromChunkX = std::min(g_Pass.fromChunkX, x);
    g_Pass.fromChunkZ = std::min(g_Pass.fromChunkZ, z);
    g_Pass.toChunkX = std::max(g_Pass.toChunkX, x);
    g_Pass.toChunkZ = std::max(g_Pass.toChunkZ, z);
}

void finishBounds() {
    ++g_Pass.toChunkX;
    ++g_Pass.toChunkZ;
    printf("Min: (%d|%d) Max: (%d|%d)\n", g_Pass.fromChunkX, g_Pass.fromChunkZ, g_Pass.toChunkX,
           g_Pass.toChunkZ);
}

// Calls fn for every entry of the directory at path; false when it cannot be listed.
template <class F>
bool listDirectory(const std::string& path, F&& fn) {
    DirEntry entry;
    DIR* dir = Dir::open(path.c_str(), entry);
    if (dir == nullptr) return false;
    do {
        fn(entry);
    } while (Dir::next(dir, path.c_str(), entry));
    Dir::close(dir);
    return true;
}

// Decimal number with an optional sign, stopping at the first non-digit;
// saturates far outside the range any region name can use.
int64_t readDecimal(const char* s) {
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v < (int64_t(1) << 40)) v = v * 10 + (*s - '0');
    }
    return negative ? -v : v;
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

bool scanChunkFiles(const std::string& world) {
    std::vector<std::string> top;
    const bool listed = listDirectory(world, [&](const DirEntry& e) {
        if (e.isdir && strcmp(e.name, ".") != 0 && strcmp(e.name, "..") != 0) top.push_back(e.name);
    });
    if (!listed || top.empty()) return false;

    files.clear();
    startBounds();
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
                widenBounds(f.x, f.z);
                files.push_back(std::move(f));
            }
            Listing().files.swap(in.files);
        });
    printProgress(10, 10);
    finishBounds();
    return true;
}

// Lists the region files "r.X.Z.*" of world/region into the file list.
void listRegionFiles(const std::string& world) {
    const std::string regionDir = world + "/region";
    listDirectory(regionDir, [&](const DirEntry& e) {
        if (e.isdir || strncmp(e.name, "r.", 2) != 0) return;
        const char* name = e.name;
        if (name[2] == '\0') return;
        const char* zText;
        if (name[2] == '.') {
            zText = name + 3;
        } else {
            const char* dot = strchr(name + 3, '.');
            if (dot == nullptr) return;
            zText = dot + 1;
        }
        const int64_t x = 32 * readDecimal(name + 2);
        const int64_t z = 32 * readDecimal(zText);
        if (x < kScanLow || x > kScanHigh || z < kScanLow || z > kScanHigh) {
            printf("Ignoring bad region at %d %d\n", toInt32(x), toInt32(z));
            return;
        }
        files.push_back(WorldFile{int32_t(x), int32_t(z), regionDir + "/" + name});
    });
}

// Reads the location table of every listed region file into the chunk
// list; a file whose table cannot be read loses its path.
void readRegionTables() {
    points.clear();
    unsigned char header[kRegionHeader];
    for (WorldFile& r : files) {
        FILE* file = openRegularFile(r.path.c_str());
        if (file == nullptr) {
            printf("Cannot scan region %s\n", r.path.c_str());
            r.path.clear();
            continue;
        }
        const size_t got = fread(header, 1, kRegionHeader, file);
        fclose(file);
        if (got != kRegionHeader) {
            printf("Could not read header from %s\n", r.path.c_str());
            r.path.clear();
            continue;
        }
        for (int i = 0; i < 1024; ++i) {
            if (sectorOf(header + 4 * i) == 0) continue;
            const ChunkPos p{r.x + i % 32, r.z + i / 32};
            points.push_back(p);
            widenBounds(p.x, p.z);
        }
    }
}

bool scanRegionFiles(const std::string& world) {
    files.clear();
    startBounds();
    puts("Scanning world...");
    listRegionFiles(world);
    readRegionTables();
    finishBounds();
    return true;
}

}  // namespace

bool isAlphaWorld(const char* path) { return fileExists((std::string(path) + "/level.dat").c_str()); }

bool scanWorldDirectory(const char* path) {
    const std::string world = path == nullptr ? std::string() : std::string(path);
    return g_Pass.regionFormat ? scanRegionFiles(world) : scanChunkFiles(world);
}

const std::vector<WorldFile>& scannedFiles() { return files; }

const std::vector<ChunkPos>& scannedChunks() { return points; }
