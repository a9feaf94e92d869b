// The run is a sequence of steps, each with one job. A step returns what the
// run does next; the rule for messages is that the step that meets a
// failure prints its line (or leaves it to the function it called, which
// prints its own), and the driver only turns the results into the exit
// code.
#include "app/driver.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/info_file.h"
#include "app/layer_options.h"
#include "app/memory_plan.h"
#include "app/pass_loop.h"
#include "app/settings.h"
#include "app/web_map_info.h"
#include "base/cleanup.h"
#include "base/interrupt.h"
#include "base/output_target.h"
#include "base/platform.h"
#include "base/profile.h"
#include "base/replacing_directory.h"
#include "base/replacing_file.h"
#include "base/workers.h"
#include "colors/biome_colors.h"
#include "colors/block_slots.h"
#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "colors/pack_files.h"
#include "colors/texture_pack.h"
#include "output/canvas.h"
#include "output/composition.h"
#include "output/disk_cache.h"
#include "output/picture_file.h"
#include "output/picture_output.h"
#include "output/tile_writer.h"
#include "output/web_map_output.h"
#include "render/biome_tint.h"
#include "world/anvil_chunk.h"
#include "world/area_loader.h"
#include "world/dimension_probe.h"
#include "world/terrain.h"
#include "world/world_crop.h"
#include "world/world_scan.h"

namespace {

// Chunk coordinates beyond this are refused: the loaders turn chunk
// coordinates into block coordinates (16 per chunk) in 32-bit arithmetic,
// and every pass widens its area by one chunk.
constexpr int64_t kMaxChunkCoord = 67108864;  // 2^26 chunks = 2^30 blocks

// What a step of the run leaves the run to do.
enum class Step {
    Continue,  // go on with the next step
    Finished,  // the run did all it was asked to (the picture, -dumpcolors, -infoonly); exit code 0
    Failed,    // the step printed why; exit code 1
};

// The picture of the whole map: its size after the whole-world crop, and
// the crop.
struct PictureLayout {
    int width = 0, height = 0;
    uint64_t bytes = 0;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
};

// What the steps of one run hand on to each other.
struct RunRecord {
    std::string world;     // the world's (dimension's) directory
    std::string biomeDir;  // its biome cache directory, with -biomes
    uint64_t budget = 0;   // the memory budget in force
    PictureLayout picture;
    MemoryPlan plan;
    // The outputs, each replacing the earlier one only when the run is
    // complete; discarded on every other way out of the run.
    ReplacingFile output;      // the picture; not open when it goes to tiles
    ReplacingDirectory tiles;  // the tile directory, with -split
    ReplacingFile info;        // the information file, with -info
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    WebMapOutput webMap;  // with -webmap
    Terrain terrain;      // the terrain of the current pass
};

// Loads one colour source: file not found, or the loader failed.
Step loadColorSource(const char* path, bool (*load)(const char*), const char* failure) {
    if (!fileExists(path)) {
        printf("Error loading colors from %s: File not found.\n", path);
        return Step::Failed;
    }
    if (!load(path)) {
        printf(failure, path);
        return Step::Failed;
    }
    return Step::Continue;
}

// The -texture sources in the order given, each over the ones before: a
// jar or resource pack (a zip, or a folder, which must hold pack.mcmeta),
// else a texture atlas.
Step loadTextures() {
    for (const char* path : g_Settings.textureFiles) {
        if (dirExists(path) || isPackPath(path)) {
            if (!applyTexturePack(path)) return Step::Failed;
            continue;
        }
        if (loadColorSource(
                path, extractColors,
                "Error extracting colors from %s: Opening failed (not a valid terrain png?).\n") ==
            Step::Failed)
            return Step::Failed;
    }
    return Step::Continue;
}

// The colour table: defaults, then -colors, then -texture; -dumpcolors
// writes it and ends the run.
Step prepareColors() {
    loadColors();
    if (g_Settings.colorsFile != nullptr &&
        loadColorSource(g_Settings.colorsFile, loadColorsFromFile,
                        "Error loading colors from %s: Opening failed.\n") == Step::Failed)
        return Step::Failed;
    if (loadTextures() == Step::Failed) return Step::Failed;
    resetBlockSlots();
    if (!g_Settings.dumpColors) return Step::Continue;
    if (dumpColorsToFile("defaultcolors.txt")) {
        cleanup::setRunComplete(true);
        puts("Colors written to defaultcolors.txt");
        return Step::Finished;
    }
    puts("Could not dump colors to defaultcolors.txt, error opening file.");
    return Step::Failed;
}

// The levels of an Anvil dimension and whether its chunks name their
// blocks, from a few of its chunks; says so when they do.
void settleAnvilLevels(RunRecord& run) {
    const DimensionProbe probe = probeDimension(run.world + "/region");
    g_Pass.world = probe.levels;
    g_Pass.blockStates = probe.blockStates;
    g_Pass.probedBlocksEnd = probe.blocksEnd;
    if (probe.blockStates)
        printf("Blocks named by block states (Minecraft 1.13 or later), levels %d to %d.\n",
               probe.levels.lowest, probe.levels.end() - 1);
}

// The world and the dimension to render; detects the region layout.
Step checkWorld(RunRecord& run) {
    if (g_Settings.worldPath == nullptr) {
        puts("Error: No world given. Please add the path to your world to the command line.");
        return Step::Failed;
    }
    if (!isAlphaWorld(g_Settings.worldPath)) {
        puts("Error: Given path does not contain an alpha/beta world.");
        puts(whyNoWorld(g_Settings.worldPath).c_str());
        return Step::Failed;
    }
    run.world = g_Settings.worldPath;
    if (g_Settings.hell) {
        run.world += "/DIM-1";
        if (!dirExists(run.world.c_str())) {
            puts("Error: This world does not have a hell world yet. Build a portal first!");
            return Step::Failed;
        }
    } else if (g_Settings.endDimension) {
        run.world += "/DIM1";
        if (!dirExists(run.world.c_str())) {
            puts("Error: This world does not have an end-world yet. Find an ender portal first!");
            return Step::Failed;
        }
    }
    if (dirExists((run.world + "/region").c_str())) {
        // Minecraft 1.2 converts a world to Anvil and leaves the McRegion
        // files beside the new ones: the Anvil files are the world as it is.
        const RegionFolder regions = countRegionFiles(run.world.c_str());
        g_Pass.regionFormat = true;
        if (regions.anvil > 0) {
            puts("Anvil world format detected.");
            g_Pass.format = WorldFormat::kAnvil;
            settleAnvilLevels(run);
            // The whole-world scan prints the note beside its bounds.
            if (regions.mcRegion > 0 && !g_Settings.wholeWorld) printLeftBehindNote(regions.mcRegion);
        } else {
            puts("McRegion world format detected.");
            g_Pass.format = WorldFormat::kMcRegion;
        }
    }
    return Step::Continue;
}

// The whole world as the scan finds it, into g_Pass; a world without a
// chunk has nothing to render.
Step scanWholeWorld(const RunRecord& run) {
    ChunkArea found = passArea();
    const bool scanned = VORLITH_TIMED(Scan, scanWorldDirectory(run.world.c_str(), scanOptions(), found));
    g_Pass.fromChunkX = int32_t(found.fromX);
    g_Pass.fromChunkZ = int32_t(found.fromZ);
    g_Pass.toChunkX = int32_t(found.toX);
    g_Pass.toChunkZ = int32_t(found.toZ);
    if (scanned) {
        if (g_Pass.toChunkX > g_Pass.fromChunkX && g_Pass.toChunkZ > g_Pass.fromChunkZ) return Step::Continue;
        puts("Nothing to render: the world has no chunks.");
        return Step::Failed;
    }
    // A world of chunk files whose folder can be listed but holds no chunk
    // folder has no chunks either.
    DIR* dir = opendir(run.world.c_str());
    if (dir != nullptr) {
        closedir(dir);
        puts("Nothing to render: the world has no chunks.");
        return Step::Failed;
    }
    const int error = errno;
    printf("Error accessing terrain at '%s'\n", run.world.c_str());
    printf("%s: %s\n", run.world.c_str(), strerror(error));
    return Step::Failed;
}

// The drawn range within the levels the world holds, into g_Pass, counted
// from the world's lowest level (levels holds the top until the range
// checks are done). A value given beyond the world's levels is taken as its
// nearest one, with a note; a -min above them leaves nothing to draw, which
// the range check says.
void clampLevels(const LevelRange& world) {
    const Settings& s = g_Settings;
    const int64_t lowest = world.lowest, end = world.end();
    // A top below the lowest level is taken as the top, as one beyond it.
    const bool topOutside = s.mapsizeY > end || s.mapsizeY < lowest;
    const int64_t top = topOutside ? end : s.mapsizeY;
    const int64_t min = std::clamp<int64_t>(s.mapminY, lowest, end);
    g_Pass.levels = static_cast<uint32_t>(top - lowest);
    g_Pass.minLevel = static_cast<uint32_t>(min - lowest);
    if (topOutside && s.mapsizeY != kAllLevels) {
        const bool max = s.heightOption != nullptr && !strcmp(s.heightOption, "-max");
        if (max)
            printf("Note: -max %d is outside the world's levels %lld-%lld; %lld is used.\n", s.mapsizeY - 1,
                   static_cast<long long>(lowest), static_cast<long long>(end - 1),
                   static_cast<long long>(end - 1));
        else
            printf("Note: %s %d is outside the world's heights %lld-%lld; %lld is used.\n",
                   s.heightOption != nullptr ? s.heightOption : "the height", s.mapsizeY,
                   static_cast<long long>(lowest + 1), static_cast<long long>(end),
                   static_cast<long long>(end));
    }
    if (s.mapminY >= end)
        printf("Note: -min %d is outside the world's levels %lld-%lld.\n", s.mapminY,
               static_cast<long long>(lowest), static_cast<long long>(end - 1));
    else if (s.mapminY < lowest && s.mapminY != kLowestLevel)
        printf("Note: -min %d is outside the world's levels %lld-%lld; %lld is used.\n", s.mapminY,
               static_cast<long long>(lowest), static_cast<long long>(end - 1),
               static_cast<long long>(lowest));
}

// The map's area (given, or the whole world as the scan finds it) and the
// drawn levels, checked, into g_Pass.
Step settleArea(const RunRecord& run) {
    // The drawn range, clamped to the levels of the dimension's chunks;
    // g_Pass.levels holds the top level until the range checks are done.
    clampLevels(g_Pass.world);
    if (!g_Settings.wholeWorld) {
        g_Pass.fromChunkX = g_Settings.fromChunkX;
        g_Pass.fromChunkZ = g_Settings.fromChunkZ;
        g_Pass.toChunkX = g_Settings.toChunkX;
        g_Pass.toChunkZ = g_Settings.toChunkZ;
    }
    if (g_Settings.wholeWorld && scanWholeWorld(run) == Step::Failed) return Step::Failed;
    if (!(g_Pass.toChunkX > g_Pass.fromChunkX && g_Pass.toChunkZ > g_Pass.fromChunkZ)) {
        puts("Nothing to render: -from X Z has to be <= -to X Z");
        return Step::Failed;
    }
    if (g_Pass.minLevel >= g_Pass.levels) {
        puts("Nothing to render: -min Y has to be < -max/-height Y");
        return Step::Failed;
    }
    if (g_Pass.fromChunkX < -kMaxChunkCoord || g_Pass.fromChunkZ < -kMaxChunkCoord ||
        g_Pass.toChunkX > kMaxChunkCoord || g_Pass.toChunkZ > kMaxChunkCoord) {
        printf("Error: chunk coordinates have to lie between %lld and %lld.\n",
               static_cast<long long>(-kMaxChunkCoord), static_cast<long long>(kMaxChunkCoord - 1));
        return Step::Failed;
    }
    if (!g_Settings.wholeWorld && !worldHasChunkIn(run.world.c_str(), scanOptions(), passArea())) {
        puts("Nothing to render: no chunk of the world lies in the area.");
        return Step::Failed;
    }
    g_Pass.levels -= g_Pass.minLevel;
    // A terrain that holds as many levels as the probed chunks' blocks
    // reach from the start seldom grows in the first pass (which decodes
    // the chunks above it again), and the memory plan counts those levels.
    const int64_t reach = int64_t(g_Pass.probedBlocksEnd) - g_Pass.world.lowest - int64_t(g_Pass.minLevel);
    g_Pass.storedGuess = std::max(g_Pass.storedGuess, firstStoredLevels(reach, g_Pass.world.lowest));
    g_Pass.totalFromChunkX = g_Pass.fromChunkX;
    g_Pass.totalFromChunkZ = g_Pass.fromChunkZ;
    g_Pass.totalToChunkX = g_Pass.toChunkX;
    g_Pass.totalToChunkZ = g_Pass.toChunkZ;
    return Step::Continue;
}

// The note on a marker's colour that is none of r, g, b and w: only its
// first letter counts.
void noteMarkerColour(const char* name, long long x, long long z) {
    if (name[0] == '\0' || strchr("rgbw", name[0]) == nullptr)
        printf("Note: marker colour '%s' is none of r, g, b and w; the marker at %lld %lld is drawn white.\n",
               name, x, z);
    else if (name[1] != '\0')
        printf("Note: marker colour '%s' is taken as '%c'.\n", name, name[0]);
}

// Notes on the markers the map will not show as asked: their colour, and a
// marker off the drawn area or on a chunk the world does not have.
Step noteMarkers(const RunRecord& run) {
    const ChunkArea area = g_Pass.totalArea();
    for (const Marker& m : g_Settings.markers) {
        const long long x = 16ll * m.chunkX + m.offsetX, z = 16ll * m.chunkZ + m.offsetZ;
        noteMarkerColour(m.colorName != nullptr ? m.colorName : "", x, z);
        const ChunkArea chunk{m.chunkX, m.chunkZ, m.chunkX + 1ll, m.chunkZ + 1ll};
        if (!area.contains(m.chunkX, m.chunkZ))
            printf(
                "Note: the marker at %lld %lld lies outside the drawn area (chunks %lld %lld to %lld %lld) "
                "and is not drawn.\n",
                x, z, static_cast<long long>(area.fromX), static_cast<long long>(area.fromZ),
                static_cast<long long>(area.toX - 1), static_cast<long long>(area.toZ - 1));
        else if (!worldHasChunkIn(run.world.c_str(), scanOptions(), chunk))
            printf("Note: the marker at %lld %lld lies on no chunk of the world and is not drawn.\n", x, z);
    }
    return Step::Continue;
}

// The budget in force, and as many workers as it allows.
Step limitWorkers(RunRecord& run) {
    run.budget = clampBudget(g_Settings.memoryBudget);
    setWorkerLimit(workerLimitFor(run.budget));
    return Step::Continue;
}

// With -biomes in a world that keeps a biome id per column: the colour maps
// of -biomecolors or the world folder, else built-in ones.
Step loadBiomeIdColors(const RunRecord& run) {
    const std::string dir = g_Settings.biomeColorsDir != nullptr ? g_Settings.biomeColorsDir : run.world;
    // The tints take the maps' own colours, and the tinted blocks keep the
    // brightness of their table colour, so that grass is as bright as
    // untinted grass.
    if (!hasGrassColorMap(dir.c_str()) || !loadBiomeColors(dir.c_str(), false)) useBuiltInBiomeColors(false);
    startBiomeIdTints(g_Pass.blockStates ? BiomeTintRule::kFrom1_13 : BiomeTintRule::kUpTo1_12);
    return Step::Continue;
}

// With -biomes: the biome cache directory and the biome colour maps.
Step loadBiomes(RunRecord& run) {
    stopBiomeIdTints();
    if (!g_Settings.useBiomes) return Step::Continue;
    if (g_Pass.format == WorldFormat::kAnvil) return loadBiomeIdColors(run);
    run.biomeDir = run.world + "/biomes";
    if (!dirExists(run.biomeDir.c_str())) {
        printf("Error loading biome information. '%s' does not exist.\n", run.biomeDir.c_str());
        return Step::Failed;
    }
    // loadBiomeColors names its own failure.
    const char* colorsDir =
        g_Settings.biomeColorsDir != nullptr ? g_Settings.biomeColorsDir : run.biomeDir.c_str();
    return loadBiomeColors(colorsDir) ? Step::Continue : Step::Failed;
}

// The picture's size and crop.
Step layOutPicture(RunRecord& run) {
    // First in 64 bits: a picture the PNG output cannot hold is refused
    // before any file exists (a whole-world picture only shrinks by its
    // crop, so testing the uncropped size is enough).
    const int64_t dX = static_cast<int64_t>(g_Pass.toChunkX) - g_Pass.fromChunkX;
    const int64_t dZ = static_cast<int64_t>(g_Pass.toChunkZ) - g_Pass.fromChunkZ;
    const PictureExtent whole = pictureExtent(dX, dZ, g_Pass.levels, g_Settings.offsetY, false);
    const bool onlyTiles =
        g_Settings.tilePath != nullptr || (g_Settings.webMapPath != nullptr && !g_Settings.outputFileGiven);
    if (!pictureSizeOk(whole.width, whole.height, onlyTiles)) {
        printf(
            "Error: the map would be a picture of %lldx%lld pixels, more than PNG output "
            "can hold. Render a smaller area.\n",
            static_cast<long long>(whole.width), static_cast<long long>(whole.height));
        return Step::Failed;
    }
    PictureLayout& p = run.picture;
    p.bytes = calcImageSize(static_cast<int>(dX), static_cast<int>(dZ), g_Pass.levels, g_Settings.offsetY,
                            p.width, p.height, false);
    if (g_Settings.wholeWorld) {
        calcBitmapOverdraw(g_Settings.orientation, passArea(), scanOptions(), p.cropLeft, p.cropRight,
                           p.cropTop, p.cropBottom);
        p.width -= p.cropLeft + p.cropRight;
        p.height -= p.cropTop + p.cropBottom;
        p.bytes = static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height) * 4ull;
    }
    return Step::Continue;
}

// With -info: the map information file; -infoonly ends the run there. A
// file that cannot be written ends the run before anything is drawn.
Step writeInfo(RunRecord& run) {
    if (g_Settings.infoFile == nullptr) return Step::Continue;
    const PictureLayout& p = run.picture;
    // With a picture to follow, the file takes its place with the picture.
    bool written = startInfoFile(run.info, g_Settings.infoFile, -p.cropLeft, -p.cropTop, p.width, p.height);
    int error = errno;
    if (written && g_Settings.infoOnly) {
        cleanup::Guard guard(cleanup::lock());
        written = run.info.commit();
        error = errno;
        if (written) cleanup::setRunComplete(true);
    }
    if (!written) {
        printf("Error: could not write '%s'.\n", g_Settings.infoFile);
        if (error != 0) printf("%s: %s\n", g_Settings.infoFile, strerror(error));
        return Step::Failed;
    }
    if (!g_Settings.infoOnly) return Step::Continue;
    pauseForTestAt("in-place");
    return Step::Finished;
}

// One pass, passes into the picture held in memory, or passes whose pieces
// are cached on disk, for the levels a pass's terrain stores at first.
void makePlan(RunRecord& run) {
    const ChunkArea total = g_Pass.totalArea();
    run.plan = planPasses(total.toX - total.fromX, total.toZ - total.fromZ, g_Pass.levels,
                          levelsToPlan(storedAtFirst(), g_Pass.levels), run.budget, run.picture.bytes);
    g_Pass.storedLimit = run.plan.storedLimit;
    setPieceWindowBits(pieceWindowBitsFor(run.budget));
    // The colour noise of every run starts from the same seed.
    srand(1337);
}

Step planMemory(RunRecord& run) {
    makePlan(run);
    if (run.plan.diskCache) puts("Choosing disk caching strategy...");
    return Step::Continue;
}

// The tile directory or the output file can take the picture: the run
// stops before opening anything when it cannot.
Step checkOutputTarget() {
    // -webmap without -file writes no picture file.
    if (g_Settings.webMapPath != nullptr && !g_Settings.outputFileGiven) return Step::Continue;
    const char* file = g_Settings.outputFile;
    // The web map makes its folder before the picture is opened, and puts
    // its own files in place after it.
    const char* webMap = g_Settings.tilePath == nullptr ? g_Settings.webMapPath : nullptr;
    const std::string name = std::string(file).substr(std::string(file).find_last_of('/') + 1);
    if (webMap != nullptr && isWebMapFile(name) && liesDirectlyIn(file, webMap)) {
        printf("Error: the web map's own '%s' in '%s' would replace the picture '%s'.\n", name.c_str(),
               webMap, file);
        return Step::Failed;
    }
    const std::vector<std::string> problem = g_Settings.tilePath != nullptr
                                                 ? tileDirectoryProblem(g_Settings.tilePath)
                                                 : outputFileProblem(file, webMap);
    for (const std::string& line : problem) puts(line.c_str());
    return problem.empty() ? Step::Continue : Step::Failed;
}

// With -webmap: its temporary directory, and its tiles as a destination of
// the picture's rows.
bool startWebMap(RunRecord& run) {
    if (!run.webMap.begin(g_Settings.webMapPath, run.picture.width, run.picture.height)) return false;
    setWebMapTiles(&run.webMap.tiles());
    return true;
}

// The tile directory or the output file, and the canvas. -webmap without
// -file writes no picture file: its tiles are the output.
Step openOutput(RunRecord& run) {
    const PictureLayout& p = run.picture;
    const bool diskCache = run.plan.diskCache;
    if (g_Settings.webMapPath != nullptr) {
        if (!startWebMap(run)) return Step::Failed;
        if (!g_Settings.outputFileGiven)
            return createImageBuffer(p.width, p.height, diskCache) ? Step::Continue : Step::Failed;
    }
    if (g_Settings.tilePath != nullptr) {
        const char* path = g_Settings.tilePath;
        const DirectoryOpen opened = run.tiles.open(path, isTileFileName);
        if (opened == DirectoryOpen::NoDirectory) {
            printf("Error: '%s' does not exist.\n", path);
            return Step::Failed;
        }
        if (opened == DirectoryOpen::NotWritable) {
            puts("Error: Could not write the tiles.");
            printf("%s: %s\n", path, strerror(errno));
            return Step::Failed;
        }
        setTileDirectory(run.tiles.staging(), path);
        // createImageBuffer names the failure (picture size or memory) itself.
        if (!createImageBuffer(p.width, p.height, diskCache)) return Step::Failed;
        pauseForTestAt("output-open");
        return Step::Continue;
    }
    const char* name = g_Settings.outputFile;
    if (!run.output.open(name, diskCache ? "w+b" : "wb")) {
        const int error = errno;
        printf("Error opening '%s' for writing.\n", name);
        printf("%s: %s\n", name, strerror(error));
        return Step::Failed;
    }
    setOutputName(name);
    if (!createImage(run.output.file(), p.width, p.height, diskCache)) {
        // A header that could not be written is named as such, once.
        if (!g_PictureFile.headerWriteFailed())
            puts("Error allocating bitmap. Check if you have enough free disk space.");
        return Step::Failed;
    }
    pauseForTestAt("output-open");
    return Step::Continue;
}

// Forgets what the passes drew and where they were, so that a new plan
// draws the map from the start.
void startOver() {
    dropImageParts();
    g_Canvas.clearPicture();
    g_Pass.fromChunkX = g_Pass.totalFromChunkX;
    g_Pass.fromChunkZ = g_Pass.totalFromChunkZ;
    g_Pass.toChunkX = g_Pass.totalToChunkX;
    g_Pass.toChunkZ = g_Pass.totalToChunkZ;
    g_Pass.atBottomLeft = g_Pass.atBottomRight = true;
}

// Every pass of the plan in turn. Where the chunks reach higher than the
// plan left room for, the map is planned again for the levels they need
// and drawn from the start; a third plan counts every level, which always
// fits.
Step renderAllPasses(RunRecord& run) {
    for (int plans = 1;; ++plans) {
        const PassRun passes{run.world,           run.biomeDir, run.plan, run.picture.cropLeft,
                             run.picture.cropTop, run.terrain};
        const PassesEnd end = runPasses(passes);
        if (end != PassesEnd::TooTall) return end == PassesEnd::Drawn ? Step::Continue : Step::Failed;
        if (plans == 2) g_Pass.storedGuess = g_Pass.levels;
        printf(
            "Note: the blocks reach above the %u levels the memory plan has room for; the map is planned "
            "again for %u.\n",
            run.plan.storedLimit, storedAtFirst());
        startOver();
        makePlan(run);
    }
}

// Says how many chunks of the map the passes could not read.
void reportUnreadChunks() {
    const UnreadChunks& unread = unreadChunks();
    if (unread.chunks == 0) return;
    printf("Warning: %d chunks could not be read and are missing from the map (the first in %s).\n",
           unread.chunks, unread.firstFile.c_str());
}

// Says how many blocks had no colour and were left out, and how many kinds
// of block share a cell value with another.
void reportUnknownBlocks() {
    const UnknownBlockTally u = unknownBlocks();
    if (u.blocks > 0)
        printf(
            "Note: %llu blocks of %llu unknown kinds were not drawn (the first: %s at %lld, %lld, %lld).\n",
            static_cast<unsigned long long>(u.blocks), static_cast<unsigned long long>(u.kinds),
            u.first.c_str(), static_cast<long long>(u.x), static_cast<long long>(u.y),
            static_cast<long long>(u.z));
    const int shared = sharedCellAppearances();
    if (shared > 0)
        printf(
            "Note: the map shows more than 255 kinds of block; %d kinds are drawn in the colour of a similar "
            "one.\n",
            shared);
}

// Every pass of the plan in turn, then the count of chunks they could not read.
Step renderPasses(RunRecord& run) {
    forgetUnreadChunks();
    const Step step = renderAllPasses(run);
    if (step == Step::Continue) {
        reportUnreadChunks();
        reportUnknownBlocks();
    }
    return step;
}

// The output that could not be put in place, and the reason.
enum class Unplaced {
    None,
    Tiles,
    Picture,
    WebMap,
    Info,
};

// Puts the complete outputs in place of the earlier ones, the picture (or
// tiles) first, the information file that describes it last; stops at the
// first that fails, with error its errno. Prints nothing.
Unplaced placeOutputs(RunRecord& run, int& error) {
    Unplaced failed = Unplaced::None;
    if (g_Settings.tilePath != nullptr) {
        if (!run.tiles.commit()) failed = Unplaced::Tiles;
    } else if (run.output.file() != nullptr && !run.output.commit()) {
        failed = Unplaced::Picture;
    }
    if (failed == Unplaced::None && g_Settings.webMapPath != nullptr && !run.webMap.commit())
        failed = Unplaced::WebMap;
    if (failed == Unplaced::None && run.info.file() != nullptr && !run.info.commit()) failed = Unplaced::Info;
    error = errno;
    return failed;
}

// Puts the complete outputs in place of the earlier ones and marks the run
// complete. Returns false after printing which could not be put in place.
bool commitOutputs(RunRecord& run) {
    pauseForTestAt("finishing");
    int error = 0;
    Unplaced failed;
    {
        // All in one hold of the cleanup lock: an interrupt finds every
        // output still to be put in place (and removes them all) or every
        // one in place (and lets the run end as it does).
        cleanup::Guard guard(cleanup::lock());
        failed = placeOutputs(run, error);
        if (failed == Unplaced::None) cleanup::setRunComplete(true);
    }
    switch (failed) {
        case Unplaced::None: return true;
        case Unplaced::Tiles:
            puts("Error: Could not write the tiles.");
            printf("%s: %s\n", g_Settings.tilePath, strerror(error));
            break;
        case Unplaced::Picture:
            puts("Error: Could not write the picture.");
            printf("%s: %s\n", g_Settings.outputFile, strerror(error));
            break;
        case Unplaced::WebMap: run.webMap.reportCommitFailure(error); break;
        case Unplaced::Info:
            printf("Error: could not write '%s'.\n", g_Settings.infoFile);
            printf("%s: %s\n", g_Settings.infoFile, strerror(error));
            break;
    }
    return false;
}

// Writes the picture (or composes it from the pieces) and puts it in place.
// Success only when the picture was written completely; the writers name
// the file that failed, the outputs' commit is checked here.
Step finishOutput(RunRecord& run) {
    bool written;
    if (!run.plan.diskCache) {
        written = VORLITH_TIMED(Encode, saveImage());
    } else {
        // The last pass's terrain is not needed any more; its memory goes
        // back before the composition, whose piece decoders and encoder need
        // room of their own within the budget.
        releaseTerrain(run.terrain);
        written = VORLITH_TIMED(Encode, composeFinalImage());
        if (!written) puts("Aborted.");
    }
    if (!written) return Step::Failed;
    if (g_Settings.webMapPath != nullptr) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - run.started;
        const PictureLayout& p = run.picture;
        if (!run.webMap.finish(describeWebMap({p.width, p.height, p.cropLeft, p.cropTop, took.count()})))
            return Step::Failed;
    }
    if (!commitOutputs(run)) return Step::Failed;
    pauseForTestAt("in-place");
    puts("Job complete.");
    return Step::Finished;
}

int exitCodeOf(Step step) { return step == Step::Failed ? 1 : 0; }

// Everything after the parse. Returns the exit code.
int runDriver() {
    puts("vorlith 2.2 by Orvel");
    RunRecord run;
    // The workers are limited before the first chunk is read: a thread that
    // reads one keeps its buffers (and its share of the heap) to the end.
    Step step = limitWorkers(run);
    if (step == Step::Continue) step = prepareColors();
    if (step == Step::Continue) step = checkWorld(run);
    if (step == Step::Continue) step = settleArea(run);
    if (step == Step::Continue) step = noteMarkers(run);
    if (step == Step::Continue) step = loadBiomes(run);
    if (step == Step::Continue) step = layOutPicture(run);
    if (step == Step::Continue) step = writeInfo(run);
    if (step == Step::Continue) step = planMemory(run);
    if (step == Step::Continue) step = checkOutputTarget();
    if (step == Step::Continue) step = openOutput(run);
    if (step == Step::Continue) step = renderPasses(run);
    if (step == Step::Continue) step = finishOutput(run);
    return exitCodeOf(step);
}

}  // namespace

int runVorlith(int argc, char** argv) {
    VORLITH_PROFILE_RUN(profileRun);  // phase times, profiling builds only
    g_Pass = PassState{};
    cleanup::setRunComplete(false);
    const ParseResult parsed = parseArguments(argc, argv, g_Settings);
    if (parsed != ParseResult::Run) return exitCodeOf(parsed);
    int rc;
    try {
        rc = runDriver();
    } catch (const std::bad_alloc&) {
        // The terrain buffers and the canvas are the large allocations.
        puts("Error: out of memory. Try a smaller area or a lower -mem value.");
        rc = 1;
    }
    // A failed run leaves nothing of its own behind: no temporary file or
    // directory, no cache piece, no cache/ it created.
    if (rc != 0) cleanup::removeRegistered();
    // The picture is out (or the run failed): release the canvas, the PNG
    // structures and the piece records, so that the run leaves nothing behind
    // when it is called within a longer-lived process.
    releaseCanvasState();
    return rc;
}
