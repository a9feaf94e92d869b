// Command line, render driver, map information file and pass planner.
//
// runVorlith() is the whole program: it parses the arguments into the global
// settings, prepares the colour table, checks the world, settles the map's
// bounds and picture size, plans memory and passes, opens the output and runs
// the passes. Further down: the terrain preprocessing (cave carving,
// occlusion culling) and the isometric scene drawing of one pass.
#include "app/main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "colors/biome_colors.h"
#include "output/draw_png.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "world/terrain.h"
#include "base/numbers.h"
#include "base/platform.h"
#include "base/profile.h"
#include "base/progress.h"
#include "base/workers.h"
#include "world/world_scan.h"
#include "colors/biome_map.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/world_crop.h"

namespace {

constexpr uint64_t kMiB = 1048576ull;
constexpr uint64_t kMaxBudget = 1800ull * kMiB;
constexpr uint64_t kDiskCacheReserve = 220ull * kMiB;
// Memory a disk-cache pass needs besides its piece and its terrain: the
// program's own pages, the region reader's buffers, the output encoder and
// the composition's piece decoders (about 5 MiB measured, with room to
// spare). Small budgets reserve only what an area of one chunk leaves, so
// that the plan still ends there.
constexpr uint64_t kPassFixedReserve = 8ull * kMiB;
// Budget share that allows one more worker thread.
constexpr uint64_t kBudgetPerWorker = 16ull * kMiB;

// Chunk coordinates beyond this are refused: the loaders turn chunk
// coordinates into block coordinates (16 per chunk) in 32-bit arithmetic,
// and every pass widens its area by one chunk.
constexpr int64_t kMaxChunkCoord = 67108864;  // 2^26 chunks = 2^30 blocks
// libpng's default limit for the width and height of a picture it writes.
constexpr int64_t kMaxPictureSide = 1000000;

const char* const kUsage =
    "\n"
    "vorlith by Orvel - an isometric minecraft map rendering tool. Version 2.2\n"
    "\n"
    "Usage: %s [-from X Z -to X Z] [-night] [-cave] [-noise VAL] [...] WORLDPATH\n"
    "\n"
    "  -from X Z     sets the coordinate of the chunk to start rendering at\n"
    "  -to X Z       sets the coordinate of the chunk to end rendering at\n"
    "                Note: Currently you need both -from and -to to define\n"
    "                bounds, otherwise the entire world will be rendered.\n"
    "  -cave         renders a map of all caves that have been explored by players\n"
    "  -blendcave    overlay caves over normal map; doesn't work with incremental\n"
    "                rendering (some parts will be hidden)\n"
    "  -night        renders the world at night using blocklight (torches)\n"
    "  -skylight     use skylight when rendering map (shadows below trees etc.)\n"
    "                hint: using this with -night makes a difference\n"
    "  -noise VAL    adds some noise to certain blocks, reasonable values are 0-20\n"
    "  -height VAL   maximum height at which blocks will be rendered (1-128)\n"
    "  -min/max VAL  minimum/maximum Y index (height) of blocks to render (0-127)\n"
    "  -file NAME    sets the output filename to 'NAME'; default is output.png\n"
    "  -mem VAL      sets the amount of memory (in MiB) used for rendering. vorlith\n"
    "                will use incremental rendering or disk caching to stick to\n"
    "                this limit. Default is 1800.\n"
    "  -colors NAME  loads user defined colors from file 'NAME'\n"
    "  -dumpcolors   creates a file which contains the default colors being used\n"
    "                for rendering. Can be used to modify them and then use -colors\n"
    "  -north -east -south -west\n"
    "                controls which direction will point to the *top left* corner\n"
    "                it only makes sense to pass one of them; East is default\n"
    "  -blendall     always use blending mode for blocks\n"
    "  -hell         render the hell/nether dimension of the given world\n"
    "  -end          render the end dimension of the given world\n"
    "  -serverhell   force cropping of blocks at the top (use for nether servers)\n"
    "  -texture NAME extract colors from png file 'NAME'; eg. terrain.png\n"
    "  -biomes       apply biome colors to grass/leaves; requires that you run\n"
    "                Tamsk's biome extractor first on your world\n"
    "  -biomecolors PATH  load grasscolor.png and foliagecolor.png from 'PATH'\n"
    "  -info NAME    Write information about map to file 'NAME' You can choose the\n"
    "                format by using file extensions .xml, .json or .txt (default)\n"
    "  -split PATH   create tiled output (128x128 to 4096x4096) in given PATH\n"
    "  -marker c x z place marker at x z with color c (r g b w)\n"
    "\n"
    "    WORLDPATH is the path of the desired alpha/beta world.\n"
    "\n"
    "Examples:\n"
    "\n"
    "%s %%APPDATA%%\\.minecraft\\saves\\World1\n"
    "  - This would render your entire singleplayer world in slot 1\n"
    "%s -night -from -10 -10 -to 10 10 %%APPDATA%%\\.minecraft\\saves\\World1\n"
    "  - This would render the same world but at night, and only\n"
    "    from chunk (-10 -10) to chunk (10 10)\n";

// x + 1 without signed overflow: the exclusive upper bound of an inclusive
// chunk coordinate. INT32_MAX wraps to INT32_MIN, which the range check of
// the driver then refuses as an empty area.
int32_t plusOne(int v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

// Floor division by 16 for block coordinates (negative values round down).
int32_t floorDiv16(int v) { return v >= 0 ? v / 16 : -((15 - static_cast<int64_t>(v)) / 16); }

bool endsWith(const char* s, const char* suffix) {
    const size_t n = strlen(s), m = strlen(suffix);
    return n >= m && strcmp(s + n - m, suffix) == 0;
}

// The legacy mode argument: 1 night, 2 caves.
void applyLegacyMode(const char* arg, Settings& out) {
    const int m = atoi(arg);
    out.nightmode = (m == 1);
    out.underground = (m == 2);
}

void addMarker(const char* letter, const char* xs, const char* zs, Settings& out) {
    Marker m{};
    switch (letter[0]) {
        case 'r': m.color = 253; break;
        case 'g': m.color = 244; break;
        case 'b': m.color = 242; break;
        default: m.color = 35; break;
    }
    const int x = atoi(xs), z = atoi(zs);
    m.chunkX = floorDiv16(x);
    m.chunkZ = floorDiv16(z);
    m.offsetX = static_cast<int32_t>(static_cast<int64_t>(x) - 16 * static_cast<int64_t>(m.chunkX));
    m.offsetZ = static_cast<int32_t>(static_cast<int64_t>(z) - 16 * static_cast<int64_t>(m.chunkZ));
    out.markers.push_back(m);
}

// Flags and values an option sets when it takes no arguments.
bool simpleOption(const char* a, Settings& out) {
    if (!strcmp(a, "-night")) out.nightmode = true;
    else if (!strcmp(a, "-cave") || !strcmp(a, "-caves") || !strcmp(a, "-underground")) out.underground = true;
    else if (!strcmp(a, "-blendcave") || !strcmp(a, "-blendcaves")) out.blendUnderground = true;
    else if (!strcmp(a, "-skylight")) out.skylight = true;
    else if (!strcmp(a, "-nether") || !strcmp(a, "-hell") || !strcmp(a, "-slip")) out.hell = true;
    else if (!strcmp(a, "-end")) out.endDimension = true;
    else if (!strcmp(a, "-serverhell")) out.serverHell = true;
    else if (!strcmp(a, "-biomes")) out.useBiomes = true;
    else if (!strcmp(a, "-png")) { /* accepted for compatibility, PNG is the only format */ }
    else if (!strcmp(a, "-blendall")) out.blendAll = true;
    else if (!strcmp(a, "-infoonly")) out.infoOnly = true;
    else if (!strcmp(a, "-dumpcolors")) out.dumpColors = true;
    else if (!strcmp(a, "-north")) out.orientation = North;
    else if (!strcmp(a, "-south")) out.orientation = South;
    else if (!strcmp(a, "-east")) out.orientation = East;
    else if (!strcmp(a, "-west")) out.orientation = West;
    else if (!strcmp(a, "-3")) out.offsetY = 3;
    else return false;
    return true;
}

// Options with exactly one argument that is taken as it is.
struct StringOption {
    const char* name;
    const char* error;
};
const StringOption kStringOptions[] = {
    {"-file", "Error: %s needs one argument, ie: %s myworld.bmp\n"},
    {"-colors", "Error: %s needs one argument, ie: %s colors.txt\n"},
    {"-texture", "Error: %s needs one argument, ie: %s terrain.png\n"},
    {"-info", "Error: %s needs one argument, ie: %s data.json\n"},
    {"-split", "Error: %s needs a path argument, ie: %s tiles/\n"},
    {"-biomecolors",
     "Error: %s needs path to grasscolor.png and foliagecolor.png, ie: %s ./subdir\n"},
};

// Options with one integer argument.
struct NumberOption {
    const char* name;
    const char* error;
};
const NumberOption kNumberOptions[] = {
    {"-noise", "Error: %s needs an integer argument, ie: %s 10\n"},
    {"-dither", "Error: %s needs an integer argument, ie: %s 10\n"},
    {"-height", "Error: %s needs an integer argument, ie: %s 100\n"},
    {"-max", "Error: %s needs an integer argument, ie: %s 100\n"},
    {"-min", "Error: %s needs an integer argument, ie: %s 50\n"},
    {"-mem", "Error: %s needs a positive integer argument, ie: %s 1000\n"},
};

int optionError(const char* fmt, const char* option) {
    printf(fmt, option, option);
    return 1;
}

}  // namespace

void printHelp(char* self) { printf(kUsage, self, self, self); }

int parseCommandLine(int argc, char** argv, Settings& out) {
    out = Settings{};
    if (argc < 2) {
        printHelp(argv[0]);
        return 1;
    }

    if (argc >= 7 && isNumeric(argv[1]) && isNumeric(argv[2]) && isNumeric(argv[3]) &&
        isNumeric(argv[4])) {
        // Legacy form: FROMX FROMZ TOX TOZ HEIGHT WORLD [MODE]
        out.fromChunkX = atoi(argv[1]);
        out.fromChunkZ = atoi(argv[2]);
        out.toChunkX = plusOne(atoi(argv[3]));
        out.toChunkZ = plusOne(atoi(argv[4]));
        out.mapsizeY = static_cast<uint32_t>(atoi(argv[5]));
        out.worldPath = argv[6];
        if (argc >= 8) applyLegacyMode(argv[7], out);
        out.wholeWorld = false;
    } else if (argc == 3 && isNumeric(argv[2])) {
        // Legacy form: WORLD MODE
        out.worldPath = argv[1];
        applyLegacyMode(argv[2], out);
        out.wholeWorld = true;
    } else {
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            const int left = argc - 1 - i;  // arguments after this one
            if (!strcmp(a, "-from") || !strcmp(a, "-to")) {
                const bool from = a[1] == 'f';
                if (left < 2 || !isNumeric(argv[i + 1]) || !isNumeric(argv[i + 2]))
                    return optionError(from ? "Error: %s needs two integer arguments, ie: %s -10 5\n"
                                            : "Error: %s needs two integer arguments, ie: %s -5 20\n",
                                       a);
                const int x = atoi(argv[i + 1]), z = atoi(argv[i + 2]);
                if (from) {
                    out.fromChunkX = x;
                    out.fromChunkZ = z;
                } else {
                    out.toChunkX = plusOne(x);
                    out.toChunkZ = plusOne(z);
                }
                i += 2;
                continue;
            }
            if (!strcmp(a, "-help") || !strcmp(a, "-h") || !strcmp(a, "-?")) {
                printHelp(argv[0]);
                return 0;
            }
            if (!strcmp(a, "-marker")) {
                if (out.markers.size() >= size_t(kMaxMarkers)) {
                    puts("Too many markers, ignoring additional ones");
                    // The ignored marker's letter and numbers are skipped with
                    // it when they are there, so that they do not end up as the
                    // world path.
                    if (left >= 3 && isNumeric(argv[i + 2]) && isNumeric(argv[i + 3])) i += 3;
                    continue;
                }
                if (left < 3 || !isNumeric(argv[i + 2]) || !isNumeric(argv[i + 3]))
                    return optionError(
                        "Error: %s needs a char and two integer arguments, ie: %s r -15 240\n", a);
                addMarker(argv[i + 1], argv[i + 2], argv[i + 3], out);
                i += 3;
                continue;
            }
            if (simpleOption(a, out)) continue;

            bool handled = false;
            for (const StringOption& o : kStringOptions) {
                if (strcmp(a, o.name)) continue;
                if (left < 1) return optionError(o.error, a);
                char* v = argv[++i];
                if (!strcmp(o.name, "-file")) out.outputFile = v;
                else if (!strcmp(o.name, "-colors")) out.colorsFile = v;
                else if (!strcmp(o.name, "-texture")) out.textureFile = v;
                else if (!strcmp(o.name, "-info")) out.infoFile = v;
                else if (!strcmp(o.name, "-split")) out.tilePath = v;
                else {
                    out.useBiomes = true;
                    out.biomeColorsDir = v;
                }
                handled = true;
                break;
            }
            if (handled) continue;

            for (const NumberOption& o : kNumberOptions) {
                if (strcmp(a, o.name)) continue;
                if (left < 1 || !isNumeric(argv[i + 1])) return optionError(o.error, a);
                const int v = atoi(argv[++i]);
                if (!strcmp(o.name, "-noise") || !strcmp(o.name, "-dither")) out.noise = v;
                else if (!strcmp(o.name, "-height")) out.mapsizeY = static_cast<uint32_t>(v);
                else if (!strcmp(o.name, "-max")) out.mapsizeY = static_cast<uint32_t>(plusOne(v));
                else if (!strcmp(o.name, "-min")) out.mapminY = static_cast<uint32_t>(v);
                else {
                    if (v <= 0) return optionError(o.error, a);
                    out.memoryBudget = static_cast<uint64_t>(v) * kMiB;
                }
                handled = true;
                break;
            }
            if (handled) continue;

            out.worldPath = argv[i];  // anything else is the world
        }
        out.wholeWorld = (out.fromChunkX == kNoBound || out.toChunkX == kNoBound);
    }

    if (out.hell || out.serverHell || out.endDimension) out.useBiomes = 0;
    return -1;
}

// ---------------------------------------------------------------------------
// Map information file

bool writeInfoFile(const char* path, int a, int b, int width, int height) {
    // 64-bit arithmetic: the chunk bounds may lie far from the origin.
    const int64_t o = g_Settings.offsetY;
    const int64_t tfx = g_Pass.totalFromChunkX, tfz = g_Pass.totalFromChunkZ;
    const int64_t ttx = g_Pass.totalToChunkX, ttz = g_Pass.totalToChunkZ;
    int64_t x, y;
    const char* orientation;
    switch (g_Settings.orientation) {
        case North:
            x = a + 32 * (ttz - tfx) + 4;
            y = b + 16 * (8 * o - tfx - tfz) + 4;
            orientation = "North";
            break;
        case South:
            x = a + 32 * (ttx - tfz) + 4;
            y = b + 16 * (ttx + ttz + 8 * o) + 4;
            orientation = "South";
            break;
        case West:
            x = a + 32 * (ttx + ttz) + 2;
            y = b + 16 * (8 * o - tfx + ttz) + 4;
            orientation = "West";
            break;
        default:
            x = a - 32 * (tfx + tfz) + 6;
            y = b + 16 * (8 * o - tfz + ttx) + 4;
            orientation = "East";
            break;
    }

    FILE* f = fopen(path, "w");
    if (f == nullptr) return false;
    const time_t now = time(nullptr);
    const long long ox = x, oy = y;
    if (endsWith(path, ".json")) {
        fprintf(f,
                "{\n"
                " \"origin\" : {\n"
                "  \"x\" : %lld,\n"
                "  \"y\" : %lld\n"
                " },\n"
                " \"geometry\" : {\n"
                "  \"scaling\" : %d,\n"
                "  \"orientation\" : \"%s\"\n"
                " },\n"
                " \"image\" : {\n"
                "  \"x\" : %d,\n"
                "  \"y\" : %d\n"
                " },\n"
                " \"meta\" : {\n"
                "  \"timestamp\" : %lu\n"
                " }\n"
                "}\n",
                ox, oy, g_Settings.offsetY, orientation, width, height, static_cast<unsigned long>(now));
    } else if (endsWith(path, ".xml")) {
        fprintf(f,
                "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                "<map>\n"
                " <origin x=\"%lld\" y=\"%lld\" />\n"
                " <geometry scaling=\"%d\" orientation=\"%s\" />\n"
                " <image x=\"%d\" y=\"%d\" />\n"
                " <meta timestamp=\"%lu\" />\n"
                "</map>\n",
                ox, oy, g_Settings.offsetY, orientation, width, height, static_cast<unsigned long>(now));
    } else {
        const struct tm* local = localtime(&now);
        const char* when = local != nullptr ? asctime(local) : "\n";
        fprintf(f,
                "Origin at %lld, %lld\n"
                "Y-Offset: %d, Orientation: %s\n"
                "Image resolution: %dx%d\n"
                "Rendered on: %s\n",
                ox, oy, g_Settings.offsetY, orientation, width, height, when);
    }
    const bool writeFailed = ferror(f) != 0;
    const bool closeFailed = fclose(f) != 0;
    return !writeFailed && !closeFailed;
}

// ---------------------------------------------------------------------------
// Pass planner

namespace {
// Grid position of the area handed out last; a run plans its passes once.
int32_t currentAreaX = -1;
int32_t currentAreaZ = 0;
}  // namespace

void resetPassPlanner() {
    currentAreaX = -1;
    currentAreaZ = 0;
}

bool prepareNextArea(int splitX, int splitZ, int& startX, int& startY) {
    if (currentAreaZ >= splitZ) return true;  // all handed out; stay there
    if (++currentAreaX >= splitX) {
        currentAreaX = 0;
        ++currentAreaZ;
    }
    if (currentAreaZ >= splitZ) return true;

    const int64_t tfx = g_Pass.totalFromChunkX, tfz = g_Pass.totalFromChunkZ;
    const int64_t ttx = g_Pass.totalToChunkX, ttz = g_Pass.totalToChunkZ;
    const int64_t sX = (ttx - 1 - tfx + splitX) / splitX;
    const int64_t sZ = (ttz - 1 - tfz + splitZ) / splitZ;

    // Areas run from the picture's top towards its bottom.
    const bool xReversed = g_Settings.orientation == East || g_Settings.orientation == South;
    const bool zReversed = g_Settings.orientation == South || g_Settings.orientation == West;
    const int64_t iX = xReversed ? splitX - 1 - currentAreaX : currentAreaX;
    const int64_t iZ = zReversed ? splitZ - 1 - currentAreaZ : currentAreaZ;

    const int64_t fromX = tfx + sX * iX, fromZ = tfz + sZ * iZ;
    g_Pass.fromChunkX = static_cast<int32_t>(fromX);
    g_Pass.fromChunkZ = static_cast<int32_t>(fromZ);
    g_Pass.toChunkX = static_cast<int32_t>(fromX + sX < ttx ? fromX + sX : ttx);
    g_Pass.toChunkZ = static_cast<int32_t>(fromZ + sZ < ttz ? fromZ + sZ : ttz);

    // Edge flags: whether the area reaches the map's edge that lies at the
    // bottom of the picture (last grid column or row in drawing order).
    // Tested on the bounds rather than the grid position: when the grid has
    // more cells than the rounded-up area size needs, the last cells lie
    // past the map and the edge belongs to an earlier area.
    const bool lastX = xReversed ? g_Pass.fromChunkX <= tfx : g_Pass.toChunkX >= ttx;
    const bool lastZ = zReversed ? g_Pass.fromChunkZ <= tfz : g_Pass.toChunkZ >= ttz;
    if (g_Settings.orientation == East || g_Settings.orientation == West) {
        g_Pass.atBottomRight = lastZ;
        g_Pass.atBottomLeft = lastX;
    } else {
        g_Pass.atBottomLeft = lastZ;
        g_Pass.atBottomRight = lastX;
    }

    printf("Pass %d of %d...\n", currentAreaZ * splitX + currentAreaX + 1, splitX * splitZ);

    const int64_t a = g_Pass.fromChunkX - tfx, b = ttx - g_Pass.toChunkX;
    const int64_t c = g_Pass.fromChunkZ - tfz, d = ttz - g_Pass.toChunkZ;
    int64_t sx, sy;
    switch (g_Settings.orientation) {
        case North: sx = 32 * (a + d); sy = 16 * (a + c); break;
        case South: sx = 32 * (b + c); sy = 16 * (b + d); break;
        case West: sx = 32 * (b + d); sy = 16 * (a + d); break;
        default: sx = 32 * (a + c); sy = 16 * (b + c); break;
    }
    startX = static_cast<int>(sx + 3);
    startY = static_cast<int>(sy + 5);
    return false;
}

// ---------------------------------------------------------------------------
// Render driver

namespace {

// Everything after the parse phase. Returns the exit code.
int runDriver(const Settings& cl) {
    puts("vorlith 2.2 by Orvel");
    loadColors();

    if (cl.colorsFile != nullptr) {
        if (!fileExists(cl.colorsFile)) {
            printf("Error loading colors from %s: File not found.\n", cl.colorsFile);
            return 1;
        }
        if (!loadColorsFromFile(cl.colorsFile)) {
            printf("Error loading colors from %s: Opening failed.\n", cl.colorsFile);
            return 1;
        }
    }
    if (cl.textureFile != nullptr) {
        if (!fileExists(cl.textureFile)) {
            printf("Error loading colors from %s: File not found.\n", cl.textureFile);
            return 1;
        }
        if (!extractColors(cl.textureFile)) {
            printf("Error extracting colors from %s: Opening failed (not a valid terrain png?).\n",
                   cl.textureFile);
            return 1;
        }
    }
    if (cl.dumpColors) {
        if (dumpColorsToFile("defaultcolors.txt")) {
            puts("Colors written to defaultcolors.txt");
            return 0;
        }
        puts("Could not dump colors to defaultcolors.txt, error opening file.");
        return 1;
    }

    if (cl.worldPath == nullptr) {
        puts("Error: No world given. Please add the path to your world to the command line.");
        return 1;
    }
    if (!isAlphaWorld(cl.worldPath)) {
        puts("Error: Given path does not contain an alpha/beta world.");
        return 1;
    }
    std::string world = cl.worldPath;
    if (g_Settings.hell) {
        world += "/DIM-1";
        if (!dirExists(world.c_str())) {
            puts("Error: This world does not have a hell world yet. Build a portal first!");
            return 1;
        }
    } else if (cl.endDimension) {
        world += "/DIM1";
        if (!dirExists(world.c_str())) {
            puts("Error: This world does not have an end-world yet. Find an ender portal first!");
            return 1;
        }
    }
    if (dirExists((world + "/region").c_str())) {
        puts("McRegion world format detected.");
        g_Pass.regionFormat = true;
    }

    // The drawn range, clamped to the 128 levels of a chunk; levels holds
    // the top level until the range checks are done.
    g_Pass.levels = std::min<uint32_t>(cl.mapsizeY, 128);
    g_Pass.minLevel = std::min<uint32_t>(cl.mapminY, 128);
    if (!cl.wholeWorld) {
        g_Pass.fromChunkX = cl.fromChunkX;
        g_Pass.fromChunkZ = cl.fromChunkZ;
        g_Pass.toChunkX = cl.toChunkX;
        g_Pass.toChunkZ = cl.toChunkZ;
    }

    if (cl.wholeWorld && !VORLITH_TIMED(Scan, scanWorldDirectory(world.c_str()))) {
        printf("Error accessing terrain at '%s'\n", world.c_str());
        return 1;
    }
    if (!(g_Pass.toChunkX > g_Pass.fromChunkX && g_Pass.toChunkZ > g_Pass.fromChunkZ)) {
        puts("Nothing to render: -from X Z has to be <= -to X Z");
        return 1;
    }
    if (g_Pass.minLevel >= g_Pass.levels) {
        puts("Nothing to render: -min Y has to be < -max/-height Y");
        return 1;
    }
    if (g_Pass.fromChunkX < -kMaxChunkCoord || g_Pass.fromChunkZ < -kMaxChunkCoord ||
        g_Pass.toChunkX > kMaxChunkCoord || g_Pass.toChunkZ > kMaxChunkCoord) {
        printf("Error: chunk coordinates have to lie between %lld and %lld.\n",
               static_cast<long long>(-kMaxChunkCoord), static_cast<long long>(kMaxChunkCoord - 1));
        return 1;
    }

    uint64_t budget = cl.memoryBudget;
    if (budget > kMaxBudget) budget = kMaxBudget;
    // Every worker thread brings its own loading and encoding buffers (about
    // 2 MiB); small budgets get fewer workers so that the run stays within.
    setWorkerLimit(static_cast<unsigned>(std::max<uint64_t>(1, budget / kBudgetPerWorker)));

    g_Pass.levels -= g_Pass.minLevel;
    g_Pass.totalFromChunkX = g_Pass.fromChunkX;
    g_Pass.totalFromChunkZ = g_Pass.fromChunkZ;
    g_Pass.totalToChunkX = g_Pass.toChunkX;
    g_Pass.totalToChunkZ = g_Pass.toChunkZ;

    std::string biomeDir;
    if (g_Settings.useBiomes) {
        biomeDir = world + "/biomes";
        if (!dirExists(biomeDir.c_str())) {
            printf("Error loading biome information. '%s' does not exist.\n", biomeDir.c_str());
            return 1;
        }
        if (!loadBiomeColors(cl.biomeColorsDir != nullptr ? cl.biomeColorsDir : biomeDir.c_str()))
            return 1;
    }

    // Picture size, first in 64 bits: a picture the PNG output cannot hold is
    // refused before any file exists (a whole-world picture only shrinks by
    // its crop, so testing the uncropped size is enough).
    const int64_t dX = static_cast<int64_t>(g_Pass.toChunkX) - g_Pass.fromChunkX;
    const int64_t dZ = static_cast<int64_t>(g_Pass.toChunkZ) - g_Pass.fromChunkZ;
    {
        const int64_t w = 32 * (dX + dZ) + 10;
        const int64_t h = static_cast<int64_t>(g_Pass.levels) * g_Settings.offsetY + 16 * (dX + dZ) + 10;
        if (!pictureSizeOk(w, h, g_Settings.tilePath != nullptr)) {
            printf("Error: the map would be a picture of %lldx%lld pixels, more than PNG output "
                   "can hold. Render a smaller area.\n",
                   static_cast<long long>(w), static_cast<long long>(h));
            return 1;
        }
    }
    int width = 0, height = 0;
    uint64_t pictureBytes =
        calcImageSize(static_cast<int>(dX), static_cast<int>(dZ), g_Pass.levels, width, height, false);
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (cl.wholeWorld) {
        calcBitmapOverdraw(cropLeft, cropRight, cropTop, cropBottom);
        width -= cropLeft + cropRight;
        height -= cropTop + cropBottom;
        pictureBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4ull;
    }

    if (cl.infoFile != nullptr) {
        if (!writeInfoFile(cl.infoFile, -cropLeft, -cropTop, width, height)) {
            printf("Error: could not write '%s'.\n", cl.infoFile);
            if (cl.infoOnly) return 1;
        } else if (cl.infoOnly) {
            return 0;
        }
    }

    // Memory plan: one pass; passes into the picture held in memory; or
    // passes whose pieces are cached on disk.
    int splitX = 0, splitZ = 0;
    bool diskCache = false;
    if (calcTerrainSize(static_cast<int>(dX), static_cast<int>(dZ)) + pictureBytes > budget) {
        if (pictureBytes + kDiskCacheReserve > budget) {
            diskCache = true;
            puts("Choosing disk caching strategy...");
        }
        const int64_t totalX = static_cast<int64_t>(g_Pass.totalToChunkX) - g_Pass.totalFromChunkX;
        const int64_t totalZ = static_cast<int64_t>(g_Pass.totalToChunkZ) - g_Pass.totalFromChunkZ;
        int w1, h1;
        const uint64_t oneChunk = calcImageSize(1, 1, g_Pass.levels, w1, h1, true) + calcTerrainSize(1, 1);
        const uint64_t spare = budget > oneChunk ? budget - oneChunk : 0;
        const uint64_t fixedReserve = spare < kPassFixedReserve ? spare : kPassFixedReserve;
        splitX = 1;
        splitZ = 2;
        for (;;) {
            const int pX = static_cast<int>((totalX - 1 + splitX) / splitX);
            const int pZ = static_cast<int>((totalZ - 1 + splitZ) / splitZ);
            uint64_t need;
            if (diskCache) {
                int w, h;
                need = calcImageSize(pX, pZ, g_Pass.levels, w, h, true) + calcTerrainSize(pX, pZ) +
                       fixedReserve;
            } else {
                need = calcTerrainSize(pX, pZ) + pictureBytes;
            }
            if (need <= budget) break;
            if (splitX >= splitZ) ++splitZ;
            else ++splitX;
        }
    }
    srand(1337);

    // Output.
    const char* outputName = cl.outputFile;
    // The single output file; closed on every way out of the run.
    struct OutputFile {
        FILE* f = nullptr;
        ~OutputFile() {
            if (f != nullptr) fclose(f);
        }
    } out;
    FILE*& output = out.f;
    if (g_Settings.tilePath != nullptr) {
        _mkdir(g_Settings.tilePath);
        if (!dirExists(g_Settings.tilePath)) {
            printf("Error: '%s' does not exist.\n", g_Settings.tilePath);
            return 1;
        }
        // createImageBuffer names the failure (picture size or memory) itself.
        if (!createImageBuffer(width, height, diskCache)) return 1;
    } else {
        output = fopen(outputName, diskCache ? "w+b" : "wb");
        if (output == nullptr) {
            printf("Error opening '%s' for writing.\n", outputName);
            return 1;
        }
        setOutputName(outputName);
        if (!createImage(output, width, height, diskCache)) {
            puts("Error allocating bitmap. Check if you have enough free disk space.");
            return 1;
        }
    }

    // The terrain of the current (widened) area: the whole world at once when
    // it is drawn in one pass, else the area's files.
    int loaded = 0;
    auto loadArea = [&]() -> bool {
        bool ok;
        try {
            ok = VORLITH_TIMED(Load, (splitX == 0 && cl.wholeWorld)
                                         ? loadEntireTerrain()
                                         : loadTerrain(world.c_str(), loaded));
        } catch (const std::bad_alloc&) {
            printf("Error allocating terrain of %ux%u columns. Not enough memory; try a lower "
                   "-mem value.\n",
                   g_Pass.mapsizeX, g_Pass.mapsizeZ);
            return false;
        }
        if (!ok) printf("Error loading terrain from '%s'\n", world.c_str());
        return ok;
    };
    auto preprocess = [&]() {
        if (g_Settings.offsetY == 2) {
            if (splitX == 0) VORLITH_TIMED(Cull, optimizeTerrain2(cropLeft, cropRight));
            else VORLITH_TIMED(Cull, optimizeTerrain2(0, 0));
        } else {
            VORLITH_TIMED(Cull, optimizeTerrain3());
        }
    };

    resetPassPlanner();  // one plan per run, also when runs share a process
    // With several passes the loader learns which chunk each region record
    // holds, so that a pass reads only the records of its own area.
    struct RecordMemory {
        explicit RecordMemory(bool on) { rememberRecordPlaces(on); }
        ~RecordMemory() { rememberRecordPlaces(false); }
        RecordMemory(const RecordMemory&) = delete;
        RecordMemory& operator=(const RecordMemory&) = delete;
    } recordMemory(splitX != 0 && g_Pass.regionFormat);
    for (;;) {
        int startX = 3, startY = 5;
        if (splitX != 0) {
            if (prepareNextArea(splitX, splitZ, startX, startY)) break;
            // Grid cells past the map's far edge (more cells than chunks
            // along an axis) hold no chunk and nothing to draw.
            if (g_Pass.toChunkX <= g_Pass.fromChunkX || g_Pass.toChunkZ <= g_Pass.fromChunkZ) continue;
            if (diskCache) {
                startX += 2;
                const int s = (g_Pass.toChunkX - g_Pass.fromChunkX) + (g_Pass.toChunkZ - g_Pass.fromChunkZ);
                const int w = 32 * s;
                const int h = 16 * s + static_cast<int>(g_Pass.levels) * g_Settings.offsetY + 3;
                const PieceSetup r = loadImagePart(startX - cropLeft, startY - cropTop, w, h);
                if (r == PieceSetup::Failed) {
                    puts("Error loading partial image to render to.");
                    return 1;
                }
                if (r == PieceSetup::OffPicture) continue;
            }
        }

        --g_Pass.fromChunkX;
        --g_Pass.fromChunkZ;
        ++g_Pass.toChunkX;
        ++g_Pass.toChunkZ;
        const uint32_t spanX = 16u * static_cast<uint32_t>(g_Pass.toChunkX - g_Pass.fromChunkX);
        const uint32_t spanZ = 16u * static_cast<uint32_t>(g_Pass.toChunkZ - g_Pass.fromChunkZ);
        if (g_Settings.orientation == North || g_Settings.orientation == South) {
            g_Pass.mapsizeX = spanX;
            g_Pass.mapsizeZ = spanZ;
        } else {
            g_Pass.mapsizeX = spanZ;
            g_Pass.mapsizeZ = spanX;
        }

        if (!loadArea()) return 1;
        if (diskCache && loaded == 0) {
            puts("Section is empty, skipping...");
            discardImagePart();
            continue;
        }
        if (g_Settings.useBiomes) VORLITH_TIMED(Load, loadBiomeMap(biomeDir.c_str()));
        if (g_Settings.underground) VORLITH_TIMED(Carve, undergroundMode(false));
        preprocess();

        puts("Drawing map...");
        VORLITH_TIMED(Draw, drawScene(startX, startY, cropLeft, cropTop, diskCache));
        printProgress(10, 10);

        if (g_Settings.blendUnderground && !g_Settings.underground) {
            if (!loadArea()) return 1;
            VORLITH_TIMED(Carve, undergroundMode(true));
            preprocess();
            puts("Creating cave overlay...");
            VORLITH_TIMED(Draw, drawCaveOverlay(startX, startY, cropLeft, cropTop, diskCache));
            printProgress(10, 10);
        }

        if (diskCache && !VORLITH_TIMED(Piece, saveImagePart())) {
            puts("Error saving partially rendered image.");
            return 1;
        }
        if (splitX == 0) break;
    }

    // Finish. Success only when the picture was written completely; the
    // writers name the file that failed, the close is checked here.
    bool written;
    if (!diskCache) {
        written = VORLITH_TIMED(Encode, saveImage());
    } else {
        // The last pass's terrain is not needed any more; its memory goes
        // back before the composition, whose piece decoders and encoder need
        // room of their own within the budget.
        releaseTerrain();
        written = VORLITH_TIMED(Encode, composeFinalImage());
        if (!written) puts("Aborted.");
    }
    if (output != nullptr) {
        const bool closed = fclose(output) == 0;
        output = nullptr;
        if (!closed && written) {
            printf("Error writing to '%s'.\n", outputName);
            written = false;
        }
    }
    if (!written) return 1;
    puts("Job complete.");
    return 0;
}

}  // namespace

int runVorlith(int argc, char** argv) {
    VORLITH_PROFILE_RUN(profileRun);  // phase times, profiling builds only
    g_Pass = PassState{};
    const int parsed = parseCommandLine(argc, argv, g_Settings);
    if (parsed >= 0) return parsed;
    int rc;
    try {
        rc = runDriver(g_Settings);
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

// ---------------------------------------------------------------------------
// Terrain preprocessing and scene drawing
// ---------------------------------------------------------------------------

// Every drawn column lies at least this far inside the terrain buffers.
constexpr int kBorder = 16;

static inline bool isOpaque(uint8_t id) { return colors[id][PALPHA] == 255; }

// Light nibble of level y in the light column starting at byte lightCol.
static inline int lightAt(const uint8_t* lightCol, int y) {
    const uint8_t v = lightCol[y >> 1];
    return (y & 1) ? (v >> 4) : (v & 0x0F);
}

// Read-only view of the current pass's buffers with the index rules of the
// terrain layout, for the neighbour look-ups of the scene loop.
struct SceneTerrainView {
    int H;            // levels per column
    int MZ;           // columns along the second axis
    int lightStride;  // light bytes per column

    int col(int x, int z) const { return x * MZ + z; }
    uint8_t block(int x, int z, int y) const {
        return g_Terrain[size_t(col(x, z)) * H + y];
    }
    int light(int x, int z, int y) const {
        return lightAt(g_Light + size_t(col(x, z)) * lightStride, y);
    }
    // Levels above the top of the column count as opaque.
    bool opaque(int x, int z, int y) const { return y >= H || isOpaque(block(x, z, y)); }
};

// Light level of a block whose own light may be 0: estimated from the
// neighbours towards the viewer (+x, +z, up), the second ring with a
// deduction. May return a value below 0, which the caller treats as 0.
static int estimateLight(const SceneTerrainView& tv, int x, int z, int y) {
    const int H = tv.H;
    int L = tv.light(x, z, y);
    if (L > 0) return L;
    if (y + 1 == H) return g_Settings.nightmode ? 3 : 15;

    // Ring 1 (y + 1 < H here).
    const bool A = tv.opaque(x + 1, z, y);
    const bool B = tv.opaque(x, z + 1, y);
    const bool C = tv.opaque(x, z, y + 1);
    bool D;
    if (A && B && C) {
        D = tv.opaque(x + 1, z + 1, y + 1);
        if (D) return 0;
    } else {
        if (!C) L = tv.light(x, z, y + 1);
        if (!A && L == 0) L = tv.light(x + 1, z, y);
        if (!B && L == 0) L = tv.light(x, z + 1, y);
        if (L > 0) return L;
        D = tv.opaque(x + 1, z + 1, y + 1);
    }
    if (!D) {
        // Ring-1 fallback: the light above, one less.
        L = tv.light(x, z, y + 1) - 1;
        if (L > 0) return L;
    }

    // Ring 2 (L <= 0 here).
    const bool A2 = A || tv.opaque(x + 2, z, y);
    const bool B2 = B || tv.opaque(x, z + 2, y);
    const bool C2 = C || tv.opaque(x, z, y + 2);
    if (A2 && B2 && C2) {
        if (D || tv.opaque(x + 2, z + 2, y + 2)) return 0;
    } else {
        if (!C2) L = tv.light(x, z, y + 2);  // not C2 implies y + 2 < H
        if (!A2 && L <= 0) L = tv.light(x + 2, z, y) - 1;
        if (!B2 && L <= 0) L = tv.light(x, z + 2, y) - 1;
        if (L > 0 || D || tv.opaque(x + 2, z + 2, y + 2)) return L;
    }
    // Ring-2 fallback: diagonally above, two less.
    if (y + 2 >= H) return L;
    return tv.light(x + 1, z + 1, y + 2) - 2;
}

static inline void setRgb(uint8_t (*table)[8], uint8_t id, int r, int g, int b) {
    table[id][PRED] = uint8_t(r);
    table[id][PGREEN] = uint8_t(g);
    table[id][PBLUE] = uint8_t(b);
}

// Tints grass, leaves and the related plants for the biome of one column, in
// the colour table the calling thread draws with.
static void tintColumn(int c) {
    uint8_t (*table)[8] = drawingColors();
    const unsigned i = g_BiomeMap[c];
    if (g_Grasscolor != nullptr) {
        const uint8_t* g = g_Grasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {uint8_t(2), uint8_t(106), uint8_t(111)}) setRgb(table, id, g[0], g[1], g[2]);
    }
    if (g_TallGrasscolor != nullptr) {
        const uint8_t* t = g_TallGrasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {uint8_t(31), uint8_t(104), uint8_t(105)}) setRgb(table, id, t[0], t[1], t[2]);
    }
    if (g_Leafcolor != nullptr) {
        const uint8_t* f = g_Leafcolor + size_t(i) * g_FoliageDepth;
        const int r = f[0], gr = f[1], b = f[2];
        setRgb(table, 18, r, gr, b);
        setRgb(table, 231, clamp(r - 17), clamp(gr - 12), b);
        const int l = colorBrightness(r, gr, b);
        setRgb(table, 232, clamp(r + (l - r) / 2 + 15), clamp(gr + (l - gr) / 2 + 16),
               clamp(b + (l - b) / 2 + 15));
    }
}

// Height shade of level y: a sigmoid from about -90.75 at level 0 to about
// +7.69 at level 127.
static inline float heightShade(int y) {
    return float(100.0 / (1.0 + std::exp(6.0 - y * 1.3f * 0.0625)) - 91.0);
}

// One past the highest non-air level of a column (0 for an empty column).
static inline int topOfColumn(const uint8_t* column, int H) {
    int end = H;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + end - 16));
        const unsigned blocks = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
        if (blocks != 0) return end - 16 + (31 - __builtin_clz(blocks)) + 1;
        end -= 16;
    }
#endif
    while (end >= 8) {
        uint64_t word;
        std::memcpy(&word, column + end - 8, 8);
        if (word != 0) break;
        end -= 8;
    }
    while (end > 0 && column[end - 1] == 0) --end;
    return end;
}

// The integers first .. last cut into runs of `per` (the last one may be
// shorter), one run per task handed to the workers.
struct Runs {
    int first = 0, last = -1, per = 1;
    size_t count = 0;
    Runs(int lo, int hi, int perRun) : first(lo), last(hi), per(std::max(1, perRun)) {
        if (hi >= lo) count = size_t((hi - lo + per) / per);
    }
    int from(size_t i) const { return first + int(i) * per; }
    int to(size_t i) const { return std::min(last, from(i) + per - 1); }
};

// Rows of the map per carving task.
constexpr int kRowsPerTask = 16;

void undergroundMode(bool explore) {
    printf("Exploring underground...\n");
    const int MX = int(g_Pass.mapsizeX), MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    const int S = (H + 1) / 2;
    if (explore) {
        // Rebuild the explored mask from the torches of the loaded terrain:
        // the torches are taken out of the terrain row by row, then the
        // boxes around them are marked in bands of rows of the mask (every
        // mark is the same value, so the order does not matter).
        clearLightmap();
        const int yEnd = (H < 64 ? H : 64) - 1;
        const int xLo = kBorder, xHi = MX - kBorder - 1, zLo = kBorder, zHi = MZ - kBorder - 1;
        struct TorchAt {
            int x, z, y;
        };
        const Runs blocks(xLo, xHi, kRowsPerTask);
        std::vector<std::vector<TorchAt>> found(blocks.count);
        parallelForOrdered(
            blocks.count,
            [&](size_t i, unsigned) {
                for (int x = blocks.from(i); x <= blocks.to(i); ++x)
                    for (int z = zLo; z <= zHi; ++z) {
                        uint8_t* column = g_Terrain + size_t(x * MZ + z) * H;
                        for (int y = 0; y < yEnd; ++y) {
                            if (column[y] != 50) continue;
                            column[y] = 0;
                            found[i].push_back(TorchAt{x, z, y});
                        }
                    }
            },
            [&](size_t i) {
                for (int x = blocks.from(i); x <= blocks.to(i); ++x) printProgress(unsigned(x - kBorder), unsigned(MX));
            });
        std::vector<TorchAt> torches;  // in order of x
        for (const auto& list : found) torches.insert(torches.end(), list.begin(), list.end());
        if (g_Light != nullptr && !torches.empty()) {
            parallelFor(blocks.count, [&](size_t i) {
                // Mask rows xa .. xb; a torch at x marks rows x - 18 .. x + 17.
                const int xa = blocks.from(i), xb = blocks.to(i);
                auto t = std::lower_bound(torches.begin(), torches.end(), xa - 17,
                                          [](const TorchAt& a, int x) { return a.x < x; });
                for (; t != torches.end() && t->x - 18 <= xb; ++t) {
                    const int lx0 = std::max({t->x - 18, kBorder, xa});
                    const int lx1 = std::min({t->x + 17, xHi, xb});
                    const int lz0 = std::max(t->z - 18, zLo);
                    const int lz1 = std::min(t->z + 17, zHi);
                    for (int ly = t->y - 9; ly <= t->y + 7; ly += 2) {
                        if (ly < 0) continue;
                        if (ly >= H - 1) break;
                        for (int lx = lx0; lx <= lx1; ++lx)
                            for (int lz = lz0; lz <= lz1; ++lz) g_Light[size_t(lx * MZ + lz) * S + ly / 2] = 0xFF;
                    }
                }
            });
        }
    }

    // Carve every column: keep only explored cave floors. Columns are carved
    // on their own, so blocks of rows go to the workers.
    const auto carveRow = [&](int x) {
        for (int z = 0; z < MZ; ++z) {
            const size_t c = size_t(x * MZ + z);
            uint8_t* column = g_Terrain + c * H;
            const uint8_t* mask = g_Light != nullptr ? g_Light + c * S : nullptr;
            int removed = 0, floor = 0;
            // The air above the highest block changes nothing.
            for (int y = topOfColumn(column, H) - 1; y >= 0; --y) {
                const uint8_t b = column[y];
                if (b == 0) {
                    if (removed > 2)
                        floor = 2;
                    else
                        removed = 0;
                } else if (floor == 0) {
                    // The whole run of blocks down to the next air goes at once.
                    int run = y;
                    while (run > 0 && column[run - 1] != 0) --run;
                    std::memset(column + run, 0, size_t(y - run + 1));
                    removed += y - run + 1;
                    y = run;
                } else if (b == 2 || b == 18 || b == 78) {
                    column[y] = 0;
                    --floor;
                } else if (mask == nullptr || lightAt(mask, y) == 0) {
                    column[y] = 0;
                    --floor;
                } else if (b != 8 && b != 9) {
                    --floor;
                }
            }
        }
    };
    const Runs rows(0, MX - 1, kRowsPerTask);
    parallelForOrdered(
        rows.count,
        [&](size_t i, unsigned) {
            for (int x = rows.from(i); x <= rows.to(i); ++x) carveRow(x);
        },
        [&](size_t i) {
            for (int x = rows.from(i); x <= rows.to(i); ++x) {
                if (explore)
                    printProgress(unsigned(MX + x), unsigned(2 * MX));
                else
                    printProgress(unsigned(x), unsigned(MX));
            }
        });
    printProgress(10, 10);
}

// Opaque flag of every block id, for the culling loops.
static void opaqueTable(uint8_t (&opaque)[256]) {
    for (int id = 0; id < 256; ++id) opaque[id] = isOpaque(uint8_t(id)) ? 1 : 0;
}

// Culls n consecutive levels, the first of them level y0, whose lines of
// sight have consecutive flags: a block on an open line (flag 0) is visible
// and widens lowest..highest, and an opaque one closes the line. Levels of
// one column lie on distinct lines, so the levels can be tested in any
// order; sixteen at a time where SSE2 is there, the visible ones (few: most
// lines through a column are closed already or pass through air) then one
// by one. With window set, the column has at least 16 levels and the flags
// may be read (never written) up to 15 bytes before and after the run, so
// the last levels of the run are tested in one 16-byte window too.
static inline void cullRun(const uint8_t* column, uint8_t* flag, int n, int y0, bool window,
                           const uint8_t* opaque, int& lowest, int& highest) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Levels o .. o + 15 of the run, those outside mask left out.
    const auto block = [&](int o, unsigned mask) {
        const __m128i open = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flag + o)), zero);
        const __m128i air = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + o)), zero);
        unsigned m = unsigned(_mm_movemask_epi8(_mm_andnot_si128(air, open))) & mask;
        if (m == 0) return;
        if (lowest == 255) lowest = y0 + o + __builtin_ctz(m);
        highest = y0 + o + 31 - __builtin_clz(m);
        for (; m != 0; m &= m - 1) {
            const int k = o + __builtin_ctz(m);
            flag[k] = opaque[column[k]];
        }
    };
    for (; i + 16 <= n; i += 16) block(i, 0xFFFFu);
    if (window && i < n) {
        // The window ends where the run ends, or starts at level 0 of the
        // column when the run ends below level 16.
        const int o = std::max(n - 16, -y0);
        block(o, (0xFFFFu >> (16 - (n - o))) & (0xFFFFu << (i - o)));
        i = n;
    }
#else
    (void)window;
#endif
    for (; i < n; ++i) {
        if (flag[i]) continue;
        const uint8_t b = column[i];
        if (b == 0) continue;
        if (lowest == 255) lowest = y0 + i;
        flag[i] = opaque[b];
        highest = y0 + i;
    }
}

// Culls levels 0 to end - 1 of one column: level y lies on the line of sight
// with flag group[(base + y) % H], so the levels form two runs of
// consecutive flags. Levels from end up are air and change nothing. The
// flag groups have 16 readable bytes before and after them.
static inline void cullColumn(const uint8_t* column, int end, uint8_t* group, int base, int H,
                              const uint8_t* opaque, int& lowest, int& highest) {
    const int first = end < H - base ? end : H - base;
    const bool window = H >= 16;
    cullRun(column, group + base, first, 0, window, opaque, lowest, highest);
    if (end > first) cullRun(column + first, group, end - first, first, window, opaque, lowest, highest);
}

// Lines of sight run along the diagonals x - z = const, so each run of
// diagonals is culled on its own (with the same flags as one pass over the
// whole map would have), in the same row order, by any worker.
void optimizeTerrain2(int, int) {
    printf("Optimizing terrain...\n");
    const int MX = int(g_Pass.mapsizeX), MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    const int rows = MX - kBorder;
    printProgress(0, unsigned(rows));
    if (MX > 2 * kBorder && MZ > 2 * kBorder && H > 0) {
        uint8_t opaque[256];
        opaqueTable(opaque);
        const int zLo = kBorder, zHi = MZ - kBorder - 1;
        // A few runs of diagonals per worker, so that the long diagonals in
        // the middle of the map do not leave the others waiting; one run on
        // one worker, which then walks the rows in one piece.
        const int workers = int(workerCount());
        const int dLo = kBorder - zHi, dHi = MX - kBorder - 1 - zLo;
        const int want = workers > 1 ? workers * 4 : 1;
        const Runs runs(dLo, dHi, std::max(16, (dHi - dLo + want) / want));
        parallelForOrdered(
            runs.count,
            [&](size_t i, unsigned) {
                const int d0 = runs.from(i), d1 = runs.to(i);
                // One group of H flags per diagonal, the open lines of sight
                // (x - t, y - t, z - t) through its columns.
                // (with 16 bytes to spare at both ends, which cullColumn reads)
                std::vector<uint8_t> flags(size_t(d1 - d0 + 1) * H + 32, 0);
                for (int x = MX - kBorder - 1; x >= kBorder; --x) {
                    const int base = (MX - kBorder - 1 - x) % H;
                    const int z0 = std::max(zLo, x - d1), z1 = std::min(zHi, x - d0);
                    for (int z = z0; z <= z1; ++z) {
                        const int c = x * MZ + z;
                        uint8_t* group = flags.data() + 16 + size_t(d1 - (x - z)) * H;
                        const uint8_t* column = g_Terrain + size_t(c) * H;
                        int lowest = 255, highest = 0;
                        cullColumn(column, topOfColumn(column, H), group, base, H, opaque, lowest, highest);
                        g_HeightMap[c] = uint16_t(((highest + 1) << 8) | lowest);
                        group[base] = 0;  // the line through level 0 ends here
                    }
                }
            },
            [&](size_t i) { printProgress(unsigned(uint64_t(i + 1) * unsigned(rows - kBorder - 1) / runs.count), unsigned(rows)); });
    } else {
        for (int s = 1; s < rows - kBorder; ++s) printProgress(unsigned(s), unsigned(rows));
    }
    printProgress(10, 10);
}

// Culls one diagonal of columns (x0 - t, z0 - t), t < len, walking from its
// near end; a line of sight is (x - 3k, y - 2k, z - 3k).
static void cullDiagonal3(int x0, int z0, int len) {
    const int MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    // Three groups of flags, with 16 bytes to spare at both ends (cullColumn reads them).
    uint8_t storage[16 + 3 * 128 + 16];
    std::memset(storage, 0, sizeof storage);
    uint8_t* const flags = storage + 16;
    uint8_t opaque[256];
    opaqueTable(opaque);
    int shift = 0;
    for (int t = 0; t < len; ++t) {
        const int c = (x0 - t) * MZ + (z0 - t);
        uint8_t* group = flags + (t % 3) * 128;
        const uint8_t* column = g_Terrain + size_t(c) * H;
        const int base = shift % H;
        int lowest = 255, highest = 0;
        cullColumn(column, topOfColumn(column, H), group, base, H, opaque, lowest, highest);
        g_HeightMap[c] = uint16_t(((highest + 1) << 8) | lowest);
        // The lines through levels 0 and 1 end here.
        group[base] = 0;
        group[(shift + 1) % H] = 0;
        if (t % 3 == 2) shift += 2;
    }
}

// Every diagonal is culled on its own, so the diagonals go to the workers.
void optimizeTerrain3() {
    printf("Optimizing terrain...\n");
    printProgress(0, 10);
    const int MX = int(g_Pass.mapsizeX), MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    const int total = MX + MZ - 34;
    const int maxLen = (MX < MZ ? MX : MZ) - 2 * kBorder;
    const bool work = maxLen > 0 && H > 0 && H <= 128;
    // Diagonals starting on the far z edge (a = kBorder .. MX - kBorder - 1),
    // then those starting on the far x edge (a = kBorder .. MZ - kBorder - 2).
    const int alongZ = std::max(0, MX - 2 * kBorder);
    const int alongX = std::max(0, MZ - 2 * kBorder - 1);
    parallelForOrdered(
        size_t(alongZ + alongX),
        [&](size_t i, unsigned) {
            if (!work) return;
            const bool zEdge = int(i) < alongZ;
            const int a = kBorder + (zEdge ? int(i) : int(i) - alongZ);
            const int len = maxLen < a - 15 ? maxLen : a - 15;
            if (zEdge) cullDiagonal3(a, MZ - kBorder - 1, len);
            else cullDiagonal3(MX - kBorder - 1, a, len);
        },
        [&](size_t i) {
            if (int(i) < alongZ) printProgress(unsigned(kBorder + int(i)), unsigned(total));
            else printProgress(unsigned(MX - 17 + kBorder + int(i) - alongZ), unsigned(total));
        });
    printProgress(10, 10);
}

// Draws the map's columns in their order (x, then z, ascending), through
// drawColumn(x, z, px) with px the column's picture x. A column's sprites
// cover picture columns px .. px + 3 whatever its level, and px depends on
// x - z alone. Without noise (whose random numbers follow the drawing order)
// the canvas is cut into bands of columns drawn side by side: each worker
// draws, in the same order, just the map columns whose sprites reach its
// band, clipped to it, so every pixel sees the same sprites in the same
// order as when one thread draws everything. Biome tints recolour the
// colour table for every column before it is drawn, so each band is drawn
// with a copy of the table of its own.
template <class DrawColumn>
static void drawColumns(int offX, const DrawColumn& drawColumn) {
    const int MX = int(g_Pass.mapsizeX), MZ = int(g_Pass.mapsizeZ);
    if (MX <= 2 * kBorder) return;
    const int zLo = kBorder, zHi = MZ - kBorder - 1;
    const CanvasState canvas = canvasState();
    const int64_t width = canvas.localWidth;
    constexpr int64_t kMinBand = 64;
    const bool bands = g_Settings.noise == 0 && MZ > 2 * kBorder && workerCount() > 1 && width >= 2 * kMinBand;
    if (!bands) {
        for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
            printProgress(unsigned(x - kBorder), unsigned(MX));
            for (int z = zLo; z <= zHi; ++z) drawColumn(x, z, 2 * (MZ + x - z) + offX);
        }
        return;
    }
    // Canvas x of a column = 2 * (x - z) + shift.
    const int64_t shift = int64_t(2) * MZ + offX + canvas.offsetX;
    const int64_t want = int64_t(workerCount()) * 4;
    const int64_t bandWidth = std::max(kMinBand, (width + want - 1) / want);
    const size_t count = size_t((width + bandWidth - 1) / bandWidth);
    const auto floorHalf = [](int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    printProgress(0, unsigned(MX));
    parallelForOrdered(
        count,
        [&](size_t i, unsigned) {
            const int64_t left = int64_t(i) * bandWidth;
            const int64_t right = std::min(width, left + bandWidth);
            // Sprites at canvas x from left - 3 to right - 1 reach the band.
            const int64_t dLo = -floorHalf(shift - (left - 3)), dHi = floorHalf(right - 1 - shift);
            uint8_t table[256][8];
            if (g_BiomeMap != nullptr) {
                memcpy(table, colors, sizeof table);
                setDrawingColors(table);
            }
            setDrawingBand(left, right);
            for (int x = kBorder; x <= MX - kBorder - 1; ++x) {
                const int64_t z0 = std::max<int64_t>(zLo, x - dHi), z1 = std::min<int64_t>(zHi, x - dLo);
                for (int64_t z = z0; z <= z1; ++z) drawColumn(x, int(z), 2 * (MZ + x - int(z)) + offX);
            }
            clearDrawingBand();
            setDrawingColors(nullptr);
        },
        [&](size_t i) { printProgress(unsigned(uint64_t(i + 1) * unsigned(MX - 2 * kBorder - 1) / count), unsigned(MX)); });
}

void drawScene(int startX, int startY, int cropLeft, int cropTop, bool diskCache) {
    const int MX = int(g_Pass.mapsizeX), MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    const SceneTerrainView tv{H, MZ, (H + 1) / 2};
    // Picture position = column part + level part + these offsets.
    const int offX = diskCache ? -66 : startX - cropLeft - 64;
    const int offY = diskCache ? -30 : startY - cropTop - 30;

    float shades[128];
    const int levels = H < 128 ? H : 128;
    for (int y = 0; y < levels; ++y) shades[y] = heightShade(y);

    const bool lightAny = (g_Settings.nightmode || g_Settings.skylight) && g_Light != nullptr;
    drawColumns(offX, [&](int x, int z, int px) {
        const int c = x * MZ + z;
        if (g_BiomeMap != nullptr) tintColumn(c);
        const uint16_t range = g_HeightMap[c];
        const int bottom = range & 0xFF;
        int top = range >> 8;
        if (top > levels) top = levels;
        if (top <= bottom) return;

        // With sky light alone the last row along each bottom edge of the
        // picture keeps its height shade.
        bool applyLight = lightAny;
        if (applyLight && !g_Settings.nightmode &&
            ((z == MZ - kBorder - 1 && g_Pass.atBottomLeft) || (x == MX - kBorder - 1 && g_Pass.atBottomRight)))
            applyLight = false;

        const uint8_t* column = g_Terrain + size_t(c) * H;
        const int pyBase = x + z + g_Settings.offsetY * (H - 1) + offY;
        // The column's sprites, bottom up, drawn in one call.
        ColumnSprite sprites[128];
        size_t count = 0;
        for (int y = bottom; y < top; ++y) {
            const uint8_t b = column[y];
            if (b == 0) continue;
            float shade = shades[y];
            if (g_Settings.blendUnderground) shade -= 168;
            if (applyLight) {
                int L = estimateLight(tv, x, z, y);
                if (L < 0) L = 0;
                if (g_Settings.skylight)
                    shade -= 210 - 14 * L;
                else
                    shade -= 125 - 9 * L;
            }
            // Highlight a top edge that is open towards the column drawn
            // just above this one in the picture.
            if (y >= 1 && y + 1 < H && column[y + 1] == 0 && tv.block(x - 1, z - 1, y + 1) == 0) {
                const uint8_t behindBelow = tv.block(x - 1, z - 1, y - 1);
                if ((behindBelow == 0 || behindBelow == b) &&
                    (tv.block(x - 1, z, y) == 0 || tv.block(x, z - 1, y) == 0))
                    shade += 13;
            }
            sprites[count++] = ColumnSprite{unsigned(pyBase - g_Settings.offsetY * y), b, shade};
        }
        setColumnPixels(unsigned(px), sprites, count);
    });
    // The shared table ends tinted for the last column, as when one thread
    // draws everything (the cave overlay draws with it).
    if (g_BiomeMap != nullptr && MX > 2 * kBorder && MZ > 2 * kBorder)
        tintColumn((MX - kBorder - 1) * MZ + (MZ - kBorder - 1));
}

void drawCaveOverlay(int startX, int startY, int cropLeft, int cropTop, bool diskCache) {
    const int MZ = int(g_Pass.mapsizeZ), H = int(g_Pass.levels);
    const int offX = diskCache ? -66 : startX - cropLeft - 64;
    const int offY = diskCache ? -32 : startY - cropTop - 32;
    const int levels = H < 64 ? H : 64;
    drawColumns(offX, [&](int x, int z, int px) {
        const uint8_t* column = g_Terrain + size_t(x * MZ + z) * H;
        const int qyBase = x + z + g_Settings.offsetY * H + offY;
        for (int k = 0; k < levels; ++k) {
            const uint8_t b = column[k];
            if (b == 0) continue;
            const float a = float((k + 30) * 0.0048);
            blendPixel(unsigned(px), unsigned(qyBase - g_Settings.offsetY * k), b, a);
        }
    });
}
