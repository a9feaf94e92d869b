// The settings of a run and the state the driver derives from them.
//
// g_Settings is filled once by the command line (parseCommandLine) and read
// by the app; nothing writes it after the parse. g_Pass belongs to the
// driver: it settles the run's bounds and levels before the first pass and
// sets the area, buffer extents and edge flags of every pass. The layers
// below the app read neither: the app hands them what they use
// (app/layer_options.h).
#ifndef VORLITH_APP_SETTINGS_H
#define VORLITH_APP_SETTINGS_H

#include <cstdint>
#include <vector>

#include "base/orientation.h"
#include "world/level_range.h"
#include "world/marker.h"
#include "world/world_format.h"

// An area bound that was not given on the command line.
constexpr int32_t kNoBound = 2147483647;
constexpr int kMaxMarkers = 200;
// Vertical bounds that were not given: every level the dimension holds,
// up to its top and down to its lowest.
constexpr int32_t kAllLevels = INT32_MAX;
constexpr int32_t kLowestLevel = INT32_MIN;
constexpr uint64_t kDefaultMemoryBudget = 1500ull * 1048576ull;

struct Settings {
    // Area in chunks as given with -from/-to; the "to" bounds are exclusive.
    // kNoBound: not given, the whole world is rendered.
    int32_t fromChunkX = kNoBound;
    int32_t fromChunkZ = kNoBound;
    int32_t toChunkX = kNoBound;
    int32_t toChunkZ = kNoBound;
    bool wholeWorld = false;  // no complete area was given

    // One past the highest world level drawn (-height, -max); kAllLevels:
    // the dimension's top.
    int32_t mapsizeY = kAllLevels;
    int32_t mapminY = kLowestLevel;  // lowest world level drawn (-min)
    // The option that set mapsizeY last ("-height" or "-max"), for the note
    // when the world holds fewer levels; null: the default, or the height
    // of the legacy form.
    const char* heightOption = nullptr;
    int32_t offsetY = 2;  // pixels between two levels: 2, or 3 with -3

    Orientation orientation = East;  // direction at the picture's top left

    bool nightmode = false;         // -night: lit by block light only
    bool underground = false;       // -cave: explored caves only
    bool blendUnderground = false;  // -blendcave: caves blended over the map
    bool skylight = false;          // -skylight: sky-light shadows
    int32_t noise = 0;              // -noise: colour noise amount
    bool blendAll = false;          // -blendall: every block blended
    bool hell = false;              // -hell: the nether (DIM-1)
    bool endDimension = false;      // -end: the end (DIM1)
    bool serverHell = false;        // -serverhell: nether cropped at the top
    bool useBiomes = false;         // -biomes or -biomecolors

    std::vector<Marker> markers;  // -marker, at most kMaxMarkers

    // Paths point into argv; nothing is copied.
    const char* worldPath = nullptr;
    const char* outputFile = "output.png";  // -file
    bool outputFileGiven = false;           // -file was given
    const char* tilePath = nullptr;         // -split directory; null: one file
    const char* webMapPath = nullptr;       // -webmap directory; null: no web map
    const char* colorsFile = nullptr;       // -colors
    // -texture, in the order given: atlases, jars and resource packs, each
    // over the ones before it.
    std::vector<const char*> textureFiles;
    const char* infoFile = nullptr;        // -info
    const char* biomeColorsDir = nullptr;  // -biomecolors: a folder, a jar or a resource pack
    bool infoOnly = false;                 // -infoonly: stop after -info
    bool dumpColors = false;               // -dumpcolors

    uint64_t memoryBudget = kDefaultMemoryBudget;  // -mem, in bytes
};

struct PassState {
    // Settled by the driver before the first pass.
    bool regionFormat = false;                      // the world (dimension) has a region directory
    WorldFormat format = WorldFormat::kChunkFiles;  // how the dimension's chunks are stored
    LevelRange world;                               // the levels the dimension's chunks hold
    bool blockStates = false;                       // its chunks name their blocks (1.13 on)
    uint32_t levels = 128;                          // levels of the drawn range
    // What a pass's terrain of a world stored in sections stores at first
    // (world/terrain.h): the levels the probed chunks' blocks reach, or an
    // earlier pass's blocks reached, and at least 128.
    uint32_t storedGuess = 128;
    // The most levels a pass's terrain may grow to within the memory plan.
    uint32_t storedLimit = UINT32_MAX;
    // One past the highest level holding blocks in the chunks the probe of
    // a .mca dimension read; world.lowest without any.
    int32_t probedBlocksEnd = 0;
    // The drawn level of a column's first entry, counted from the
    // dimension's lowest level (world.lowest).
    uint32_t minLevel = 0;
    // The whole map's area in chunks, "to" exclusive.
    int32_t totalFromChunkX = 0;
    int32_t totalFromChunkZ = 0;
    int32_t totalToChunkX = 0;
    int32_t totalToChunkZ = 0;
    // Returns the whole map's area, as the orientation functions take it.
    ChunkArea totalArea() const {
        return ChunkArea{totalFromChunkX, totalFromChunkZ, totalToChunkX, totalToChunkZ};
    }

    // Set for every pass: the current area in chunks ("to" exclusive),
    // widened by one chunk on every side before it is loaded.
    int32_t fromChunkX = kNoBound;
    int32_t fromChunkZ = kNoBound;
    int32_t toChunkX = kNoBound;
    int32_t toChunkZ = kNoBound;
    uint32_t mapsizeX = 0;  // terrain extent along the first buffer axis, in blocks
    uint32_t mapsizeZ = 0;  // terrain extent along the second buffer axis, in blocks
    // Whether the pass reaches the map edge at the picture's bottom left or
    // bottom right.
    bool atBottomLeft = true;
    bool atBottomRight = true;
};

extern Settings g_Settings;
extern PassState g_Pass;

#endif
