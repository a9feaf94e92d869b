#include "app/pass_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/layer_options.h"
#include "app/pass_planner.h"
#include "app/settings.h"
#include "base/interrupt.h"
#include "base/orientation.h"
#include "base/profile.h"
#include "base/progress.h"
#include "colors/biome_map.h"
#include "output/disk_cache.h"
#include "render/biome_tint.h"
#include "render/cave_carving.h"
#include "render/culling.h"
#include "render/scene.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/torch_light.h"

namespace {

// What a pass did.
enum class PassResult {
    Drawn,    // the pass's area is drawn (and its piece saved)
    Skipped,  // a disk-cache pass whose area holds no chunk; nothing drawn
    Failed,   // the pass printed why; the run fails
    TooTall,  // chunks need more levels than the plan leaves room for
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

void setBufferExtent();

// Whether the passes stop at a pass that ended so.
bool endsRun(PassResult r) { return r == PassResult::Failed || r == PassResult::TooTall; }

// Prints line and, when a piece file could not be created, the line that
// says why.
void reportPieceFailure(const char* line) {
    puts(line);
    const std::string why = pieceFileFailure();
    if (!why.empty()) puts(why.c_str());
}

// Widens the pass's area by one chunk on every side (the neighbours of its
// edge columns) and sets the buffer extents for it.
void widenPassArea() {
    --g_Pass.fromChunkX;
    --g_Pass.fromChunkZ;
    ++g_Pass.toChunkX;
    ++g_Pass.toChunkZ;
    setBufferExtent();
}

// Sets the area to be loaded to chunks fromX .. toX - 1 by fromZ .. toZ - 1
// as it is (no chunk around it), and the buffer extents for it.
void setLoadArea(int32_t fromX, int32_t fromZ, int32_t toX, int32_t toZ) {
    g_Pass.fromChunkX = fromX;
    g_Pass.fromChunkZ = fromZ;
    g_Pass.toChunkX = toX;
    g_Pass.toChunkZ = toZ;
    setBufferExtent();
}

// The buffer extents of the current area.
void setBufferExtent() {
    const uint32_t spanX = 16u * static_cast<uint32_t>(g_Pass.toChunkX - g_Pass.fromChunkX);
    const uint32_t spanZ = 16u * static_cast<uint32_t>(g_Pass.toChunkZ - g_Pass.fromChunkZ);
    const BufferExtent extent = bufferExtent(g_Settings.orientation, spanX, spanZ);
    g_Pass.mapsizeX = extent.first;
    g_Pass.mapsizeZ = extent.second;
}

// The terrain of the current (widened) area: the whole world at once when
// it is drawn in one pass, else the area's files. loaded: the chunks loaded.
// Returns Drawn when the terrain is loaded (nothing is drawn yet), TooTall
// when its chunks need more levels than the plan leaves room for, Failed
// after printing why.
PassResult loadPassTerrain(const PassRun& run, int& loaded) {
    bool ok;
    const TerrainShape shape = passShape();
    // Worlds with a biome id per column hand them over while loading.
    if (g_Settings.useBiomes && tintsByBiomeId()) clearBiomeMap(shape, kNoBiome);
    const LoadOptions options = loadOptions();
    const ChunkLoad load{run.terrain, passArea(), g_Pass.totalArea(), options};
    try {
        ok = VORLITH_TIMED(Load, (run.plan.splitX == 0 && g_Settings.wholeWorld)
                                     ? loadEntireTerrain(shape, load)
                                     : loadTerrain(run.world.c_str(), shape, load, loaded));
        // A terrain that grew for its chunks: the next passes start with
        // the levels it needed.
        g_Pass.storedGuess = std::max(g_Pass.storedGuess, run.terrain.storedLevels);
    } catch (const std::bad_alloc&) {
        printf(
            "Error allocating terrain of %ux%u columns. Not enough memory; try a lower "
            "-mem value.\n",
            g_Pass.mapsizeX, g_Pass.mapsizeZ);
        return PassResult::Failed;
    }
    if (!ok) {
        printf("Error loading terrain from '%s'\n", run.world.c_str());
        return PassResult::Failed;
    }
    if (run.terrain.levelsWanted != 0) {
        g_Pass.storedGuess = std::max(g_Pass.storedGuess, run.terrain.levelsWanted);
        return PassResult::TooTall;
    }
    return PassResult::Drawn;
}

// The drawn levels a pass's terrain can store within the plan: those a
// disk-cache piece holds the rows of.
uint32_t pieceLevels(const PassRun& run) { return std::min(g_Pass.levels, run.plan.storedLimit); }

// The rows of a disk-cache piece's area that lie above the levels its
// terrain can store within the plan: left out of the piece.
int rowsAboveStored(const PassRun& run) {
    return static_cast<int>(g_Pass.levels - pieceLevels(run)) * g_Settings.offsetY;
}

// Occlusion culling at the run's scale.
void cullTerrain(Terrain& terrain) {
    if (g_Settings.offsetY == 2)
        VORLITH_TIMED(Cull, optimizeTerrain2(terrain));
    else
        VORLITH_TIMED(Cull, optimizeTerrain3(terrain));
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
PassResult renderPass(const PassRun& run, const PictureStart& start, PassLayer layer, TorchCensuses& census) {
    const bool diskCache = run.plan.diskCache;
    const int cropLeft = run.cropLeft, cropTop = run.cropTop;
    widenPassArea();
    int loaded = 0;
    PassResult loadedAs;
    bool underlaid = true;
    {
        // The piece reads what the pieces before it left while the terrain
        // loads.
        JoinedThread underlay;
        if (diskCache) underlay.start([&underlaid] { underlaid = underlayImagePart(true); });
        loadedAs = loadPassTerrain(run, loaded);
    }
    if (loadedAs == PassResult::TooTall && diskCache) discardImagePart();
    if (loadedAs != PassResult::Drawn) return loadedAs;
    if (diskCache && loaded == 0) {
        puts("Section is empty, skipping...");
        discardImagePart();
        return PassResult::Skipped;
    }
    if (!underlaid) {
        reportPieceFailure("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    Terrain& terrain = run.terrain;
    const ChunkArea area = passArea();
    if (layer == PassLayer::Scene) {
        if (g_Settings.useBiomes && !tintsByBiomeId())
            VORLITH_TIMED(Load, loadBiomeMap(run.biomeDir.c_str(), terrain, area));
        if (census.used && g_Settings.blendUnderground && !g_Settings.underground)
            gatherOverlayTorches(terrain, area, census.overlay);
        if (g_Settings.underground) VORLITH_TIMED(Carve, undergroundMode(terrain, area, false));
        cullTerrain(terrain);
        puts("Drawing map...");
        VORLITH_TIMED(Draw, drawScene(terrain, sceneOptions(), start.x, start.y, cropLeft, cropTop, diskCache,
                                      diskCache ? rowsAboveStored(run) : 0));
    } else {
        VORLITH_TIMED(Carve, undergroundMode(terrain, area, true, census.used ? &census.overlay : nullptr));
        cullTerrain(terrain);
        puts("Creating cave overlay...");
        VORLITH_TIMED(
            Draw, drawCaveOverlay(terrain, sceneOptions(), start.x, start.y, cropLeft, cropTop, diskCache));
    }
    printProgress(10, 10);

    if (diskCache && !VORLITH_TIMED(Piece, saveImagePart())) {
        reportPieceFailure("Error saving partially rendered image.");
        return PassResult::Failed;
    }
    return PassResult::Drawn;
}

// Sets up the piece a disk-cache pass draws into; start moves to the
// piece's own margin. The piece covers the rows of the levels the pass's
// terrain can store (within the plan), not the empty ones above them.
PieceSetup setUpPiece(const PassRun& run, PictureStart& start) {
    start.x += 2;
    const int chunks = (g_Pass.toChunkX - g_Pass.fromChunkX) + (g_Pass.toChunkZ - g_Pass.fromChunkZ);
    const int width = 32 * chunks;
    const int height = 16 * chunks + static_cast<int>(pieceLevels(run)) * g_Settings.offsetY + 3;
    const int y = start.y - run.cropTop + rowsAboveStored(run);
    const PieceSetup r = loadImagePart(start.x - run.cropLeft, y, width, height);
    if (r == PieceSetup::Failed) reportPieceFailure("Error loading partial image to render to.");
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
PassResult drawPassLayer(const PassRun& run, const PlannedPass& pass, PassLayer layer,
                         TorchCensuses& census) {
    pauseForTestAt("pass");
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

// With -cave in several passes: the torches of the second chunk around
// every pass's area (its own load meets those of the first), so that each
// pass lights its caves with every torch whose light reaches its area, as a
// single pass does. Only chunks of the map and the chunk around it count,
// the ones a single pass loads.
PassResult takeCaveCensus(const PassRun& run, const std::vector<PlannedPass>& passes, TorchCensuses& census) {
    const CensusUse gathering(&census.cave, true);
    const int32_t mapX0 = g_Pass.totalFromChunkX - 1, mapX1 = g_Pass.totalToChunkX + 1;
    const int32_t mapZ0 = g_Pass.totalFromChunkZ - 1, mapZ1 = g_Pass.totalToChunkZ + 1;
    for (const PlannedPass& pass : passes) {
        const int32_t x0 = pass.fromX - 2, x1 = pass.toX + 2, z0 = pass.fromZ - 2, z1 = pass.toZ + 2;
        // The ring as four strips: the rows along its two X edges, then the
        // columns along its Z edges between them.
        const int32_t strips[4][4] = {{x0, z0, x1, z0 + 1},
                                      {x0, z1 - 1, x1, z1},
                                      {x0, z0 + 1, x0 + 1, z1 - 1},
                                      {x1 - 1, z0 + 1, x1, z1 - 1}};
        for (const auto& strip : strips) {
            const int32_t fx = std::max(strip[0], mapX0), fz = std::max(strip[1], mapZ0);
            const int32_t tx = std::min(strip[2], mapX1), tz = std::min(strip[3], mapZ1);
            if (fx >= tx || fz >= tz) continue;
            setLoadArea(fx, fz, tx, tz);
            int loaded = 0;
            const PassResult r = loadPassTerrain(run, loaded);
            if (r != PassResult::Drawn) return r;
        }
    }
    return PassResult::Drawn;
}

// The passes of the planner's grid that hold chunks, in its order; with
// announce the planner prints the line of each as it hands it out, and
// each is drawn (draw) right then. Returns the first result of draw that
// is not Drawn or Skipped, else Drawn.
template <class Draw>
PassResult planPassAreas(const PassRun& run, bool announce, std::vector<PlannedPass>& passes,
                         const Draw& draw) {
    PassPlanner planner(run.plan.splitX, run.plan.splitZ);
    PictureStart start{3, 5};
    while (planner.nextArea(start, announce)) {
        // Grid cells past the map's far edge (more cells than chunks along
        // an axis) hold no chunk and nothing to draw.
        if (g_Pass.toChunkX <= g_Pass.fromChunkX || g_Pass.toChunkZ <= g_Pass.fromChunkZ) continue;
        passes.push_back(PlannedPass::current(start));
        const PassResult r = draw(passes.back());
        if (endsRun(r)) return r;
    }
    return PassResult::Drawn;
}

// The cave overlay of a disk-cache pass: once its terrain is carved, drawn
// into a piece of just the rectangle its sprites cover (none when they
// cover nothing).
PassResult renderOverlayPiece(const PassRun& run, const PlannedPass& pass, TorchCensuses& census) {
    pass.restore();
    widenPassArea();
    int loaded = 0;
    const PassResult loadedAs = loadPassTerrain(run, loaded);
    if (loadedAs != PassResult::Drawn) return loadedAs;
    // The scene pass said so when the section is empty.
    if (loaded == 0) return PassResult::Skipped;
    VORLITH_TIMED(Carve,
                  undergroundMode(run.terrain, passArea(), true, census.used ? &census.overlay : nullptr));
    cullTerrain(run.terrain);
    const PieceBounds b = caveOverlayBounds(run.terrain, g_Settings.offsetY);
    if (b.x0 == b.x1) return PassResult::Skipped;
    const int x = pass.start.x + 2 - run.cropLeft, y = pass.start.y - run.cropTop;
    const PieceSetup piece = loadImagePart(x + b.x0, y + b.y0, b.x1 - b.x0, b.y1 - b.y0);
    if (piece == PieceSetup::Failed) {
        reportPieceFailure("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    if (piece == PieceSetup::OffPicture) return PassResult::Skipped;
    if (!VORLITH_TIMED(Piece, underlayImagePart())) {
        reportPieceFailure("Error loading partial image to render to.");
        return PassResult::Failed;
    }
    puts("Creating cave overlay...");
    VORLITH_TIMED(Draw, drawCaveOverlay(run.terrain, sceneOptions(), 0, 0, 0, 0, true, b.x0, b.y0));
    printProgress(10, 10);
    if (!VORLITH_TIMED(Piece, saveImagePart())) {
        reportPieceFailure("Error saving partially rendered image.");
        return PassResult::Failed;
    }
    return PassResult::Drawn;
}

// The scenes of every pass of the plan, with -cave after the census of
// the torches around each.
PassResult drawScenes(const PassRun& run, std::vector<PlannedPass>& passes, TorchCensuses& census) {
    const auto scene = [&](const PlannedPass& pass) {
        return drawPassLayer(run, pass, PassLayer::Scene, census);
    };
    if (!census.used) {
        passes.push_back(PlannedPass::current(PictureStart{3, 5}));
        return scene(passes.back());
    }
    if (!g_Settings.underground) return planPassAreas(run, true, passes, scene);
    planPassAreas(run, false, passes, [](const PlannedPass&) { return PassResult::Drawn; });
    const PassResult r = takeCaveCensus(run, passes, census);
    if (r != PassResult::Drawn) return r;
    const CensusUse lighting(&census.cave, false);
    std::vector<PlannedPass> again;
    return planPassAreas(run, true, again, scene);
}

}  // namespace

PassesEnd runPasses(const PassRun& run) {
    const RecordMemory recordMemory(run.plan.splitX != 0 && g_Pass.regionFormat);
    TorchCensuses census;
    census.used = run.plan.splitX != 0;
    std::vector<PlannedPass> passes;
    PassResult r = drawScenes(run, passes, census);
    if (g_Settings.blendUnderground && !g_Settings.underground) {
        for (const PlannedPass& pass : passes) {
            if (endsRun(r)) break;
            // Without a torch near it, a pass's caves are all unexplored and
            // its overlay empty.
            if (census.used && !torchNear(census.overlay, pass)) continue;
            r = run.plan.diskCache ? renderOverlayPiece(run, pass, census)
                                   : drawPassLayer(run, pass, PassLayer::CaveOverlay, census);
        }
    }
    if (r == PassResult::TooTall) return PassesEnd::TooTall;
    return r == PassResult::Failed ? PassesEnd::Failed : PassesEnd::Drawn;
}
