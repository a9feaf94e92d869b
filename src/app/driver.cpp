// The run is a sequence of steps, each with one job. A step returns what the
// run does next; the rule for messages is that the step that meets a
// failure prints its line (or leaves it to the function it called, which
// prints its own), and the driver only turns the results into the exit
// code.
#include "app/driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/info_file.h"
#include "app/memory_plan.h"
#include "app/pass_planner.h"
#include "app/settings.h"
#include "base/orientation.h"
#include "base/platform.h"
#include "base/profile.h"
#include "base/progress.h"
#include "base/workers.h"
#include "colors/biome_colors.h"
#include "colors/biome_map.h"
#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "output/canvas.h"
#include "output/composition.h"
#include "output/disk_cache.h"
#include "output/picture_output.h"
#include "render/cave_carving.h"
#include "render/culling.h"
#include "render/scene.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/terrain.h"
#include "world/torch_light.h"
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

// What a pass did.
enum class PassResult {
    Drawn,    // the pass's area is drawn (and its piece saved)
    Skipped,  // a disk-cache pass whose area holds no chunk; nothing drawn
    Failed,   // the pass printed why; the run fails
};

// The single output file of the run; closed on every way out of the run.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() {
        if (file_ != nullptr) fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path with the fopen mode; false when it cannot be opened.
    bool open(const char* path, const char* mode) {
        file_ = fopen(path, mode);
        return file_ != nullptr;
    }
    FILE* file() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    // Closes the file; false when the close failed (buffered writes lost).
    bool close() {
        const bool closed = fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    }

private:
    FILE* file_ = nullptr;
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
    OutputFile output;  // null when the picture goes to tiles
};

// With several passes the loader learns which chunk each region record
// holds, so that a pass reads only the records of its own area.
class RecordMemory {
public:
    explicit RecordMemory(bool on) { rememberRecordPlaces(on); }
    ~RecordMemory() { rememberRecordPlaces(false); }
    RecordMemory(const RecordMemory&) = delete;
    RecordMemory& operator=(const RecordMemory&) = delete;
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

// The colour table: defaults, then -colors, then -texture; -dumpcolors
// writes it and ends the run.
Step prepareColors() {
    loadColors();
    if (g_Settings.colorsFile != nullptr &&
        loadColorSource(g_Settings.colorsFile, loadColorsFromFile,
                        "Error loading colors from %s: Opening failed.\n") == Step::Failed)
        return Step::Failed;
    if (g_Settings.textureFile != nullptr &&
        loadColorSource(g_Settings.textureFile, extractColors,
                        "Error extracting colors from %s: Opening failed (not a valid terrain png?).\n") ==
            Step::Failed)
        return Step::Failed;
    if (!g_Settings.dumpColors) return Step::Continue;
    if (dumpColorsToFile("defaultcolors.txt")) {
        puts("Colors written to defaultcolors.txt");
        return Step::Finished;
    }
    puts("Could not dump colors to defaultcolors.txt, error opening file.");
    return Step::Failed;
}

// The world and the dimension to render; detects the region layout.
Step checkWorld(RunRecord& run) {
    if (g_Settings.worldPath == nullptr) {
        puts("Error: No world given. Please add the path to your world to the command line.");
        return Step::Failed;
    }
    if (!isAlphaWorld(g_Settings.worldPath)) {
        puts("Error: Given path does not contain an alpha/beta world.");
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
        puts("McRegion world format detected.");
        g_Pass.regionFormat = true;
    }
    return Step::Continue;
}

// The map's area (given, or the whole world as the scan finds it) and the
// drawn levels, checked, into g_Pass.
Step settleArea(const RunRecord& run) {
    // The drawn range, clamped to the 128 levels of a chunk; levels holds
    // the top level until the range checks are done.
    g_Pass.levels = std::min<uint32_t>(g_Settings.mapsizeY, 128);
    g_Pass.minLevel = std::min<uint32_t>(g_Settings.mapminY, 128);
    if (!g_Settings.wholeWorld) {
        g_Pass.fromChunkX = g_Settings.fromChunkX;
        g_Pass.fromChunkZ = g_Settings.fromChunkZ;
        g_Pass.toChunkX = g_Settings.toChunkX;
        g_Pass.toChunkZ = g_Settings.toChunkZ;
    }
    if (g_Settings.wholeWorld && !VORLITH_TIMED(Scan, scanWorldDirectory(run.world.c_str()))) {
        printf("Error accessing terrain at '%s'\n", run.world.c_str());
        return Step::Failed;
    }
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
    g_Pass.levels -= g_Pass.minLevel;
    g_Pass.totalFromChunkX = g_Pass.fromChunkX;
    g_Pass.totalFromChunkZ = g_Pass.fromChunkZ;
    g_Pass.totalToChunkX = g_Pass.toChunkX;
    g_Pass.totalToChunkZ = g_Pass.toChunkZ;
    return Step::Continue;
}

// The budget in force, and as many workers as it allows.
Step limitWorkers(RunRecord& run) {
    run.budget = clampBudget(g_Settings.memoryBudget);
    setWorkerLimit(workerLimitFor(run.budget));
    return Step::Continue;
}

// With -biomes: the biome cache directory and the biome colour maps.
Step loadBiomes(RunRecord& run) {
    if (!g_Settings.useBiomes) return Step::Continue;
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
    const int64_t w = 32 * (dX + dZ) + 10;
    const int64_t h = static_cast<int64_t>(g_Pass.levels) * g_Settings.offsetY + 16 * (dX + dZ) + 10;
    if (!pictureSizeOk(w, h, g_Settings.tilePath != nullptr)) {
        printf(
            "Error: the map would be a picture of %lldx%lld pixels, more than PNG output "
            "can hold. Render a smaller area.\n",
            static_cast<long long>(w), static_cast<long long>(h));
        return Step::Failed;
    }
    PictureLayout& p = run.picture;
    p.bytes =
        calcImageSize(static_cast<int>(dX), static_cast<int>(dZ), g_Pass.levels, p.width, p.height, false);
    if (g_Settings.wholeWorld) {
        calcBitmapOverdraw(p.cropLeft, p.cropRight, p.cropTop, p.cropBottom);
        p.width -= p.cropLeft + p.cropRight;
        p.height -= p.cropTop + p.cropBottom;
        p.bytes = static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height) * 4ull;
    }
    return Step::Continue;
}

// With -info: the map information file; -infoonly ends the run there.
Step writeInfo(const RunRecord& run) {
    if (g_Settings.infoFile == nullptr) return Step::Continue;
    const PictureLayout& p = run.picture;
    if (!writeInfoFile(g_Settings.infoFile, -p.cropLeft, -p.cropTop, p.width, p.height)) {
        printf("Error: could not write '%s'.\n", g_Settings.infoFile);
        return g_Settings.infoOnly ? Step::Failed : Step::Continue;
    }
    return g_Settings.infoOnly ? Step::Finished : Step::Continue;
}

// One pass, passes into the picture held in memory, or passes whose pieces
// are cached on disk.
Step planMemory(RunRecord& run) {
    const int64_t chunksX = static_cast<int64_t>(g_Pass.totalToChunkX) - g_Pass.totalFromChunkX;
    const int64_t chunksZ = static_cast<int64_t>(g_Pass.totalToChunkZ) - g_Pass.totalFromChunkZ;
    run.plan = planPasses(chunksX, chunksZ, g_Pass.levels, run.budget, run.picture.bytes);
    if (run.plan.diskCache) puts("Choosing disk caching strategy...");
    // The colour noise of every run starts from the same seed.
    srand(1337);
    return Step::Continue;
}

// The tile directory or the output file, and the canvas.
Step openOutput(RunRecord& run) {
    const PictureLayout& p = run.picture;
    const bool diskCache = run.plan.diskCache;
    if (g_Settings.tilePath != nullptr) {
        _mkdir(g_Settings.tilePath);
        if (!dirExists(g_Settings.tilePath)) {
            printf("Error: '%s' does not exist.\n", g_Settings.tilePath);
            return Step::Failed;
        }
        // createImageBuffer names the failure (picture size or memory) itself.
        return createImageBuffer(p.width, p.height, diskCache) ? Step::Continue : Step::Failed;
    }
    const char* name = g_Settings.outputFile;
    if (!run.output.open(name, diskCache ? "w+b" : "wb")) {
        printf("Error opening '%s' for writing.\n", name);
        return Step::Failed;
    }
    setOutputName(name);
    if (!createImage(run.output.file(), p.width, p.height, diskCache)) {
        puts("Error allocating bitmap. Check if you have enough free disk space.");
        return Step::Failed;
    }
    return Step::Continue;
}

// Widens the pass's area by one chunk on every side (the neighbours of its
// edge columns) and sets the buffer extents for it.
void widenPassArea() {
    --g_Pass.fromChunkX;
    --g_Pass.fromChunkZ;
    ++g_Pass.toChunkX;
    ++g_Pass.toChunkZ;
    const uint32_t spanX = 16u * static_cast<uint32_t>(g_Pass.toChunkX - g_Pass.fromChunkX);
    const uint32_t spanZ = 16u * static_cast<uint32_t>(g_Pass.toChunkZ - g_Pass.fromChunkZ);
    const BufferExtent extent = bufferExtent(g_Settings.orientation, spanX, spanZ);
    g_Pass.mapsizeX = extent.first;
    g_Pass.mapsizeZ = extent.second;
}

// The terrain of the current (widened) area: the whole world at once when
// it is drawn in one pass, else the area's files. loaded: the chunks loaded.
bool loadPassTerrain(const RunRecord& run, int& loaded) {
    bool ok;
    try {
        ok = VORLITH_TIMED(Load, (run.plan.splitX == 0 && g_Settings.wholeWorld)
                                     ? loadEntireTerrain()
                                     : loadTerrain(run.world.c_str(), loaded));
    } catch (const std::bad_alloc&) {
        printf(
            "Error allocating terrain of %ux%u columns. Not enough memory; try a lower "
            "-mem value.\n",
            g_Pass.mapsizeX, g_Pass.mapsizeZ);
        return false;
    }
    if (!ok) printf("Error loading terrain from '%s'\n", run.world.c_str());
    return ok;
}

// Occlusion culling at the run's scale.
void cullTerrain() {
    if (g_Settings.offsetY == 2)
        VORLITH_TIMED(Cull, optimizeTerrain2());
    else
        VORLITH_TIMED(Cull, optimizeTerrain3());
}

// A thread that is joined when the object goes, whatever way the scope is
// left.
class JoinedThread {
public:
    JoinedThread() = default;
    ~JoinedThread() {
        if (thread_.joinable()) thread_.join();
    }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    template <class Fn>
    void start(Fn fn) {
        thread_ = std::thread(fn);
    }

private:
    std::thread thread_;
};

// What a pass draws: the scene of its area, or the cave overlay over the
// scenes of the whole map.
enum class PassLayer {
    Scene,
    CaveOverlay,
};

// The torches of the whole map, for the passes that light caves with them.
struct TorchCensuses {
    std::vector<WorldTorch> cave;     // -cave: those the loads meet
    std::vector<WorldTorch> overlay;  // -blendcave: those that light the overlay
    bool used = false;                // the run has several passes that need them
};

// Loads the current area and draws one layer of it starting at start in
// the picture: the scene (carved for the cave map, culled), or the cave
// overlay (carved to the explored caves, culled); saves a disk-cache piece.
// census: the torches of the whole map when the run has several passes.
PassResult renderPass(const RunRecord& run, const PictureStart& start, PassLayer layer,
                      TorchCensuses& census) {
    const bool diskCache = run.plan.diskCache;
    const int cropLeft = run.picture.cropLeft, cropTop = run.picture.cropTop;
    widenPassArea();
    int loaded = 0;
    bool loadedOk, underlaid = true;
    {
        // The piece reads what the pieces before it left while the terrain
        // loads.
        JoinedThread underlay;
        if (diskCache) underlay.start([&underlaid] { underlaid = underlayImagePart(true); });
        loadedOk = loadPassTerrain(run, loaded);
    }
    if (!loadedOk) return PassResult::Failed;
    if (diskCache && loaded == 0) {
        puts("Section is empty, skipping...");
        discardImagePart();
        return PassResult::Skipped;
    }
    if (!underlaid) {
        puts("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    if (layer == PassLayer::Scene) {
        if (g_Settings.useBiomes) VORLITH_TIMED(Load, loadBiomeMap(run.biomeDir.c_str()));
        if (census.used && g_Settings.blendUnderground && !g_Settings.underground)
            gatherOverlayTorches(census.overlay);
        if (g_Settings.underground) VORLITH_TIMED(Carve, undergroundMode(false));
        cullTerrain();
        puts("Drawing map...");
        VORLITH_TIMED(Draw, drawScene(start.x, start.y, cropLeft, cropTop, diskCache));
    } else {
        VORLITH_TIMED(Carve, undergroundMode(true, census.used ? &census.overlay : nullptr));
        cullTerrain();
        puts("Creating cave overlay...");
        VORLITH_TIMED(Draw, drawCaveOverlay(start.x, start.y, cropLeft, cropTop, diskCache));
    }
    printProgress(10, 10);

    if (diskCache && !VORLITH_TIMED(Piece, saveImagePart())) {
        puts("Error saving partially rendered image.");
        return PassResult::Failed;
    }
    return PassResult::Drawn;
}

// Sets up the piece a disk-cache pass draws into; start moves to the
// piece's own margin.
PieceSetup setUpPiece(const RunRecord& run, PictureStart& start) {
    start.x += 2;
    const int chunks = (g_Pass.toChunkX - g_Pass.fromChunkX) + (g_Pass.toChunkZ - g_Pass.fromChunkZ);
    const int width = 32 * chunks;
    const int height = 16 * chunks + static_cast<int>(g_Pass.levels) * g_Settings.offsetY + 3;
    const PieceSetup r =
        loadImagePart(start.x - run.picture.cropLeft, start.y - run.picture.cropTop, width, height);
    if (r == PieceSetup::Failed) puts("Error loading partial image to render to.");
    return r;
}

// A pass as the planner handed it out: its area (not widened), edges and
// picture start.
struct PlannedPass {
    int32_t fromX, fromZ, toX, toZ;
    bool atBottomLeft, atBottomRight;
    PictureStart start;

    static PlannedPass current(const PictureStart& start) {
        return PlannedPass{g_Pass.fromChunkX,
                           g_Pass.fromChunkZ,
                           g_Pass.toChunkX,
                           g_Pass.toChunkZ,
                           g_Pass.atBottomLeft,
                           g_Pass.atBottomRight,
                           start};
    }
    void restore() const {
        g_Pass.fromChunkX = fromX;
        g_Pass.fromChunkZ = fromZ;
        g_Pass.toChunkX = toX;
        g_Pass.toChunkZ = toZ;
        g_Pass.atBottomLeft = atBottomLeft;
        g_Pass.atBottomRight = atBottomRight;
    }
};

// Whether a torch of census may mark a column of the pass's area (a torch
// marks up to 18 columns away along each axis).
bool torchNear(const std::vector<WorldTorch>& census, const PlannedPass& pass) {
    const int64_t x0 = 16 * int64_t(pass.fromX), x1 = 16 * int64_t(pass.toX) - 1;
    const int64_t z0 = 16 * int64_t(pass.fromZ), z1 = 16 * int64_t(pass.toZ) - 1;
    return std::any_of(census.begin(), census.end(), [&](const WorldTorch& t) {
        return t.x + 18 >= x0 && t.x - 18 <= x1 && t.z + 18 >= z0 && t.z - 18 <= z1;
    });
}

// Draws one layer of the pass: into its own piece with the disk cache
// (skipped when the piece lies off the picture).
PassResult drawPassLayer(const RunRecord& run, const PlannedPass& pass, PassLayer layer,
                         TorchCensuses& census) {
    pass.restore();
    PictureStart start = pass.start;
    if (run.plan.diskCache) {
        const PieceSetup piece = setUpPiece(run, start);
        if (piece == PieceSetup::Failed) return PassResult::Failed;
        if (piece == PieceSetup::OffPicture) return PassResult::Skipped;
    }
    return renderPass(run, start, layer, census);
}

// The loads gather into, or light from, a census while the object lives.
class CensusUse {
public:
    CensusUse(std::vector<WorldTorch>* census, bool gather) : gather_(gather) {
        if (gather_)
            TorchCensus::gatherInto(census);
        else
            TorchCensus::lightFrom(census);
    }
    ~CensusUse() {
        if (gather_)
            TorchCensus::gatherInto(nullptr);
        else
            TorchCensus::lightFrom(nullptr);
    }
    CensusUse(const CensusUse&) = delete;
    CensusUse& operator=(const CensusUse&) = delete;

private:
    bool gather_;
};

// With -cave in several passes: every pass's terrain loaded once to learn
// the torches of the whole map, as a single pass meets them.
bool takeCaveCensus(const RunRecord& run, const std::vector<PlannedPass>& passes, TorchCensuses& census) {
    const CensusUse gathering(&census.cave, true);
    for (const PlannedPass& pass : passes) {
        pass.restore();
        widenPassArea();
        int loaded = 0;
        if (!loadPassTerrain(run, loaded)) return false;
    }
    return true;
}

// The passes of the planner's grid that hold chunks, in its order; with
// announce the planner prints the line of each as it hands it out, and
// each is drawn (draw) right then.
template <class Draw>
bool planPassAreas(const RunRecord& run, bool announce, std::vector<PlannedPass>& passes, const Draw& draw) {
    PassPlanner planner(run.plan.splitX, run.plan.splitZ);
    PictureStart start{3, 5};
    while (planner.nextArea(start, announce)) {
        // Grid cells past the map's far edge (more cells than chunks along
        // an axis) hold no chunk and nothing to draw.
        if (g_Pass.toChunkX <= g_Pass.fromChunkX || g_Pass.toChunkZ <= g_Pass.fromChunkZ) continue;
        passes.push_back(PlannedPass::current(start));
        if (!draw(passes.back())) return false;
    }
    return true;
}

// The cave overlay of a disk-cache pass: once its terrain is carved, drawn
// into a piece of just the rectangle its sprites cover (none when they
// cover nothing).
PassResult renderOverlayPiece(const RunRecord& run, const PlannedPass& pass, TorchCensuses& census) {
    pass.restore();
    widenPassArea();
    int loaded = 0;
    if (!loadPassTerrain(run, loaded)) return PassResult::Failed;
    // The scene pass said so when the section is empty.
    if (loaded == 0) return PassResult::Skipped;
    VORLITH_TIMED(Carve, undergroundMode(true, census.used ? &census.overlay : nullptr));
    cullTerrain();
    const PieceBounds b = caveOverlayBounds();
    if (b.x0 == b.x1) return PassResult::Skipped;
    const int x = pass.start.x + 2 - run.picture.cropLeft, y = pass.start.y - run.picture.cropTop;
    const PieceSetup piece = loadImagePart(x + b.x0, y + b.y0, b.x1 - b.x0, b.y1 - b.y0);
    if (piece == PieceSetup::Failed) {
        puts("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    if (piece == PieceSetup::OffPicture) return PassResult::Skipped;
    if (!VORLITH_TIMED(Piece, underlayImagePart())) {
        puts("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    puts("Creating cave overlay...");
    VORLITH_TIMED(Draw, drawCaveOverlay(0, 0, 0, 0, true, b.x0, b.y0));
    printProgress(10, 10);
    if (!VORLITH_TIMED(Piece, saveImagePart())) {
        puts("Error saving partially rendered image.");
        return PassResult::Failed;
    }
    return PassResult::Drawn;
}

// Every pass of the plan in turn; the cave overlay goes over the scenes of
// all passes, in passes of its own, so that no scene of a later pass covers
// the overlay of an earlier one.
Step renderPasses(const RunRecord& run) {
    const RecordMemory recordMemory(run.plan.splitX != 0 && g_Pass.regionFormat);
    const bool overlay = g_Settings.blendUnderground && !g_Settings.underground;
    TorchCensuses census;
    census.used = run.plan.splitX != 0;
    std::vector<PlannedPass> passes;
    const auto scene = [&](const PlannedPass& pass) {
        return drawPassLayer(run, pass, PassLayer::Scene, census) != PassResult::Failed;
    };
    bool ok;
    if (!census.used) {
        passes.push_back(PlannedPass::current(PictureStart{3, 5}));
        ok = scene(passes.back());
    } else if (g_Settings.underground) {
        ok = planPassAreas(run, false, passes, [](const PlannedPass&) { return true; }) &&
             takeCaveCensus(run, passes, census);
        const CensusUse lighting(&census.cave, false);
        std::vector<PlannedPass> again;
        ok = ok && planPassAreas(run, true, again, scene);
    } else {
        ok = planPassAreas(run, true, passes, scene);
    }
    if (!ok) return Step::Failed;
    if (overlay) {
        for (const PlannedPass& pass : passes) {
            // Without a torch near it, a pass's caves are all unexplored and
            // its overlay empty.
            if (census.used && !torchNear(census.overlay, pass)) continue;
            const PassResult r = run.plan.diskCache
                                     ? renderOverlayPiece(run, pass, census)
                                     : drawPassLayer(run, pass, PassLayer::CaveOverlay, census);
            if (r == PassResult::Failed) return Step::Failed;
        }
    }
    return Step::Continue;
}

// Writes the picture (or composes it from the pieces) and closes the file.
// Success only when the picture was written completely; the writers name
// the file that failed, the close is checked here.
Step finishOutput(RunRecord& run) {
    bool written;
    if (!run.plan.diskCache) {
        written = VORLITH_TIMED(Encode, saveImage());
    } else {
        // The last pass's terrain is not needed any more; its memory goes
        // back before the composition, whose piece decoders and encoder need
        // room of their own within the budget.
        releaseTerrain();
        written = VORLITH_TIMED(Encode, composeFinalImage());
        if (!written) puts("Aborted.");
    }
    if (run.output.isOpen() && !run.output.close() && written) {
        printf("Error writing to '%s'.\n", g_Settings.outputFile);
        written = false;
    }
    if (!written) return Step::Failed;
    puts("Job complete.");
    return Step::Finished;
}

int exitCodeOf(Step step) { return step == Step::Failed ? 1 : 0; }

// Everything after the parse. Returns the exit code.
int runDriver() {
    puts("vorlith 2.2 by Orvel");
    RunRecord run;
    Step step = prepareColors();
    if (step == Step::Continue) step = checkWorld(run);
    if (step == Step::Continue) step = settleArea(run);
    if (step == Step::Continue) step = limitWorkers(run);
    if (step == Step::Continue) step = loadBiomes(run);
    if (step == Step::Continue) step = layOutPicture(run);
    if (step == Step::Continue) step = writeInfo(run);
    if (step == Step::Continue) step = planMemory(run);
    if (step == Step::Continue) step = openOutput(run);
    if (step == Step::Continue) step = renderPasses(run);
    if (step == Step::Continue) step = finishOutput(run);
    return exitCodeOf(step);
}

}  // namespace

int runVorlith(int argc, char** argv) {
    VORLITH_PROFILE_RUN(profileRun);  // phase times, profiling builds only
    g_Pass = PassState{};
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
    // The picture is out (or the run failed): release the canvas, the PNG
    // structures and the piece records, so that the run leaves nothing behind
    // when it is called within a longer-lived process.
    releaseCanvasState();
    return rc;
}
