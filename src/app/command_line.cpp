#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/numbers.h"
#include "base/platform.h"

// The build passes the project's version; a build of the units on their own
// (the fuzz targets) may not.
#ifndef VORLITH_VERSION
#define VORLITH_VERSION "unknown"
#endif

namespace {

constexpr uint64_t kMiB = 1048576ull;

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
    "  -texture PATH extract colors from a texture atlas (terrain.png), the game's\n"
    "                jar or a resource pack (zip or folder); given again, a later\n"
    "                one overrides an earlier one\n"
    "  -biomes       apply biome colors to grass/leaves; requires that you run\n"
    "                Tamsk's biome extractor first on your world\n"
    "  -biomecolors PATH  load grasscolor.png and foliagecolor.png from 'PATH', or\n"
    "                the colour maps of a jar or resource pack\n"
    "  -info NAME    Write information about map to file 'NAME' You can choose the\n"
    "                format by using file extensions .xml, .json or .txt (default)\n"
    "  -split PATH   create tiled output (128x128 to 4096x4096) in given PATH\n"
    "  -marker c x z place marker at x z with color c (r g b w)\n"
    "  -3            draws levels 3 pixels apart instead of 2 (a taller map)\n"
    "  -infoonly     with -info: writes only the information file, no picture\n"
    "  -webmap PATH  create a zoomable web map (index.html and tiles) in given PATH\n"
    "                without -file no picture file is written; with -file NAME\n"
    "                the page links the picture\n"
    "  -h, --help    prints this text\n"
    "  --version     prints the version of vorlith\n"
    "                Also taken: -caves and -underground for -cave, -blendcaves\n"
    "                for -blendcave, -nether and -slip for -hell, -dither for\n"
    "                -noise, -help and -? for -h; -png is ignored.\n"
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

// The legacy mode argument: 1 night, 2 caves.
void applyLegacyMode(const char* arg, Settings& out) {
    const int m = atoi(arg);
    out.nightmode = (m == 1);
    out.underground = (m == 2);
}

void addMarker(const char* letter, const char* xs, const char* zs, Settings& out) {
    Marker m{};
    m.colorName = letter;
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

// Flags and values an option sets when it takes no arguments. Returns
// whether a is such an option.
bool simpleOption(const char* a, Settings& out) {
    if (!strcmp(a, "-night"))
        out.nightmode = true;
    else if (!strcmp(a, "-cave") || !strcmp(a, "-caves") || !strcmp(a, "-underground"))
        out.underground = true;
    else if (!strcmp(a, "-blendcave") || !strcmp(a, "-blendcaves"))
        out.blendUnderground = true;
    else if (!strcmp(a, "-skylight"))
        out.skylight = true;
    else if (!strcmp(a, "-nether") || !strcmp(a, "-hell") || !strcmp(a, "-slip"))
        out.hell = true;
    else if (!strcmp(a, "-end"))
        out.endDimension = true;
    else if (!strcmp(a, "-serverhell"))
        out.serverHell = true;
    else if (!strcmp(a, "-biomes"))
        out.useBiomes = true;
    else if (!strcmp(a, "-png")) { /* accepted for compatibility, PNG is the only format */
    } else if (!strcmp(a, "-blendall"))
        out.blendAll = true;
    else if (!strcmp(a, "-infoonly"))
        out.infoOnly = true;
    else if (!strcmp(a, "-dumpcolors"))
        out.dumpColors = true;
    else if (!strcmp(a, "-north"))
        out.orientation = North;
    else if (!strcmp(a, "-south"))
        out.orientation = South;
    else if (!strcmp(a, "-east"))
        out.orientation = East;
    else if (!strcmp(a, "-west"))
        out.orientation = West;
    else if (!strcmp(a, "-3"))
        out.offsetY = 3;
    else
        return false;
    return true;
}

// An option with its error line (printf format naming the option twice).
struct OptionWithError {
    const char* name;
    const char* error;
};

// Options with exactly one argument that is taken as it is.
const OptionWithError kStringOptions[] = {
    {"-file", "Error: %s needs one argument, ie: %s myworld.bmp\n"},
    {"-colors", "Error: %s needs one argument, ie: %s colors.txt\n"},
    {"-texture", "Error: %s needs one argument, ie: %s terrain.png\n"},
    {"-info", "Error: %s needs one argument, ie: %s data.json\n"},
    {"-split", "Error: %s needs a path argument, ie: %s tiles/\n"},
    {"-webmap", "Error: %s needs a path argument, ie: %s map/\n"},
    {"-biomecolors", "Error: %s needs path to grasscolor.png and foliagecolor.png, ie: %s ./subdir\n"},
};

// Options with one integer argument.
const OptionWithError kNumberOptions[] = {
    {"-noise", "Error: %s needs an integer argument, ie: %s 10\n"},
    {"-dither", "Error: %s needs an integer argument, ie: %s 10\n"},
    {"-height", "Error: %s needs an integer argument, ie: %s 100\n"},
    {"-max", "Error: %s needs an integer argument, ie: %s 100\n"},
    {"-min", "Error: %s needs an integer argument, ie: %s 50\n"},
    {"-mem", "Error: %s needs a positive integer argument, ie: %s 1000\n"},
};

// What one option handler did with the argument at the cursor.
enum class OptionStep {
    NotMine,  // the argument is not this handler's option
    Taken,    // the option (and its arguments) were consumed
    Failed,   // the option is malformed; its error line was printed
};

// The arguments of the option form and where the parse stands in them.
struct Cursor {
    char** argv;
    int argc;
    int i;  // the argument being looked at
    const char* arg() const { return argv[i]; }
    int left() const { return argc - 1 - i; }  // arguments after this one
};

OptionStep optionError(const char* fmt, const char* option) {
    printf(fmt, option, option);
    return OptionStep::Failed;
}

// -from X Z and -to X Z (the "to" chunk is inclusive on the command line).
OptionStep areaOption(Cursor& c, Settings& out) {
    const char* a = c.arg();
    if (strcmp(a, "-from") && strcmp(a, "-to")) return OptionStep::NotMine;
    const bool from = a[1] == 'f';
    if (c.left() < 2 || !isNumeric(c.argv[c.i + 1]) || !isNumeric(c.argv[c.i + 2]))
        return optionError(from ? "Error: %s needs two integer arguments, ie: %s -10 5\n"
                                : "Error: %s needs two integer arguments, ie: %s -5 20\n",
                           a);
    const int x = atoi(c.argv[c.i + 1]), z = atoi(c.argv[c.i + 2]);
    if (from) {
        out.fromChunkX = x;
        out.fromChunkZ = z;
    } else {
        out.toChunkX = plusOne(x);
        out.toChunkZ = plusOne(z);
    }
    c.i += 2;
    return OptionStep::Taken;
}

// -marker COLOUR X Z, at most kMaxMarkers of them.
OptionStep markerOption(Cursor& c, Settings& out) {
    const char* a = c.arg();
    if (strcmp(a, "-marker")) return OptionStep::NotMine;
    if (out.markers.size() >= size_t(kMaxMarkers)) {
        puts("Too many markers, ignoring additional ones");
        // The ignored marker's letter and numbers are skipped with it when
        // they are there, so that they do not end up as the world path.
        if (c.left() >= 3 && isNumeric(c.argv[c.i + 2]) && isNumeric(c.argv[c.i + 3])) c.i += 3;
        return OptionStep::Taken;
    }
    if (c.left() < 3 || !isNumeric(c.argv[c.i + 2]) || !isNumeric(c.argv[c.i + 3]))
        return optionError("Error: %s needs a char and two integer arguments, ie: %s r -15 240\n", a);
    addMarker(c.argv[c.i + 1], c.argv[c.i + 2], c.argv[c.i + 3], out);
    c.i += 3;
    return OptionStep::Taken;
}

OptionStep stringOption(Cursor& c, Settings& out) {
    const char* a = c.arg();
    for (const OptionWithError& o : kStringOptions) {
        if (strcmp(a, o.name)) continue;
        if (c.left() < 1) return optionError(o.error, a);
        char* v = c.argv[++c.i];
        if (!strcmp(o.name, "-file")) {
            out.outputFile = v;
            out.outputFileGiven = true;
        } else if (!strcmp(o.name, "-webmap"))
            out.webMapPath = v;
        else if (!strcmp(o.name, "-colors"))
            out.colorsFile = v;
        else if (!strcmp(o.name, "-texture"))
            out.textureFiles.push_back(v);
        else if (!strcmp(o.name, "-info"))
            out.infoFile = v;
        else if (!strcmp(o.name, "-split"))
            out.tilePath = v;
        else {
            out.useBiomes = true;
            out.biomeColorsDir = v;
        }
        return OptionStep::Taken;
    }
    return OptionStep::NotMine;
}

OptionStep numberOption(Cursor& c, Settings& out) {
    const char* a = c.arg();
    for (const OptionWithError& o : kNumberOptions) {
        if (strcmp(a, o.name)) continue;
        if (c.left() < 1 || !isNumeric(c.argv[c.i + 1])) return optionError(o.error, a);
        const int v = atoi(c.argv[++c.i]);
        if (!strcmp(o.name, "-noise") || !strcmp(o.name, "-dither"))
            out.noise = v;
        else if (!strcmp(o.name, "-height")) {
            out.mapsizeY = v;
            out.heightOption = o.name;
        } else if (!strcmp(o.name, "-max")) {
            out.mapsizeY = plusOne(v);
            out.heightOption = o.name;
        } else if (!strcmp(o.name, "-min"))
            out.mapminY = v;
        else {
            if (v <= 0) return optionError(o.error, a);
            out.memoryBudget = static_cast<uint64_t>(v) * kMiB;
        }
        return OptionStep::Taken;
    }
    return OptionStep::NotMine;
}

bool isHelpOption(const char* a) {
    return !strcmp(a, "-help") || !strcmp(a, "-h") || !strcmp(a, "-?") || !strcmp(a, "--help");
}

// The world path: every argument that is no option. A second one is
// refused, since which of the two was meant cannot be known.
OptionStep worldArgument(const char* a, Settings& out) {
    if (out.worldPath != nullptr) {
        printf("Error: two world paths given, '%s' and '%s'. Give one world.\n", out.worldPath, a);
        return OptionStep::Failed;
    }
    out.worldPath = a;
    return OptionStep::Taken;
}

OptionStep unknownOption(const char* a) {
    printf("Error: Unknown option '%s'. Run vorlith without arguments for the list of options.\n", a);
    return OptionStep::Failed;
}

// The option form: options in any order, anything that is not an option is
// the world path, given once. An argument that starts with '-'
// and names no existing path is a mistyped option, refused before the run
// does anything.
ParseResult parseOptions(int argc, char** argv, Settings& out) {
    Cursor c{argv, argc, 1};
    for (; c.i < argc; ++c.i) {
        if (isHelpOption(c.arg())) {
            printHelp(argv[0]);
            return ParseResult::HelpShown;
        }
        if (!strcmp(c.arg(), "--version")) {
            puts("vorlith " VORLITH_VERSION);
            return ParseResult::HelpShown;
        }
        OptionStep step = areaOption(c, out);
        if (step == OptionStep::NotMine) step = markerOption(c, out);
        if (step == OptionStep::NotMine && simpleOption(c.arg(), out)) step = OptionStep::Taken;
        if (step == OptionStep::NotMine) step = stringOption(c, out);
        if (step == OptionStep::NotMine) step = numberOption(c, out);
        if (step == OptionStep::NotMine && looksLikeUnknownOption(c.arg())) step = unknownOption(c.arg());
        if (step == OptionStep::NotMine) step = worldArgument(c.arg(), out);
        if (step == OptionStep::Failed) return ParseResult::Failed;
    }
    out.wholeWorld = (out.fromChunkX == kNoBound || out.toChunkX == kNoBound);
    // Both cut the picture into tiles, in layouts of their own: one render
    // makes one of them.
    if (out.webMapPath != nullptr && out.tilePath != nullptr) {
        puts("Error: -webmap and -split cannot be used together.");
        return ParseResult::Failed;
    }
    return ParseResult::Run;
}

}  // namespace

void printHelp(const char* self) { printf(kUsage, self, self, self); }

bool looksLikeUnknownOption(const char* arg) {
    FileStatus st;
    return arg[0] == '-' && _stat(arg, &st) != 0;
}

ParseResult parseArguments(int argc, char** argv, Settings& out) {
    out = Settings{};
    if (argc < 2) {
        printHelp(argv[0]);
        return ParseResult::Failed;
    }

    if (argc >= 7 && isNumeric(argv[1]) && isNumeric(argv[2]) && isNumeric(argv[3]) && isNumeric(argv[4])) {
        // Legacy form: FROMX FROMZ TOX TOZ HEIGHT WORLD [MODE]
        out.fromChunkX = atoi(argv[1]);
        out.fromChunkZ = atoi(argv[2]);
        out.toChunkX = plusOne(atoi(argv[3]));
        out.toChunkZ = plusOne(atoi(argv[4]));
        out.mapsizeY = atoi(argv[5]);
        out.worldPath = argv[6];
        if (argc >= 8) applyLegacyMode(argv[7], out);
        out.wholeWorld = false;
    } else if (argc == 3 && isNumeric(argv[2]) && !looksLikeUnknownOption(argv[1])) {
        // Legacy form: WORLD MODE (not for "-nigth 1" or "-noise 5", which
        // the option form takes or refuses)
        out.worldPath = argv[1];
        applyLegacyMode(argv[2], out);
        out.wholeWorld = true;
    } else {
        const ParseResult r = parseOptions(argc, argv, out);
        if (r != ParseResult::Run) return r;
    }

    if (out.hell || out.serverHell || out.endDimension) out.useBiomes = 0;
    return ParseResult::Run;
}

int exitCodeOf(ParseResult result) {
    switch (result) {
        case ParseResult::Run: return -1;
        case ParseResult::HelpShown: return 0;
        default: return 1;
    }
}

int parseCommandLine(int argc, char** argv, Settings& out) {
    return exitCodeOf(parseArguments(argc, argv, out));
}
