#include "colors/biome_colors.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/platform.h"
#include "colors/biome_state.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/pack_files.h"
#include "colors/pngreader.h"
#include "colors/texture_pack.h"

namespace {

constexpr size_t kMapPixels = 65536;  // 256 x 256

// The two colour map pictures and the tall-grass copy, kept for the whole run
// because the g_ pointers point into them.
std::unique_ptr<PngReader> pngGrass;
std::unique_ptr<PngReader> pngLeaf;
std::unique_ptr<uint8_t[]> tallGrassBuffer;
// The built-in maps, or those of a jar or resource pack (RGBA), when they
// are the ones installed.
std::unique_ptr<uint8_t[]> builtInGrass;
std::unique_ptr<uint8_t[]> builtInLeaf;
// The brightness the installed maps were shaded with.
int grassShade = 0;
int tallGrassShade = 0;
int leafShade = 0;

// Drops the maps installed so far; nothing may keep pointing into them.
void dropMaps() {
    pngGrass.reset();
    pngLeaf.reset();
    tallGrassBuffer.reset();
    builtInGrass.reset();
    builtInLeaf.reset();
    g_Grasscolor = g_Leafcolor = g_TallGrasscolor = nullptr;
}

// Returns dir/name when that regular file exists, else dir/gameName when
// that one does, else dir/name (whose failure to load then names it).
std::string mapPath(const char* dir, const char* name, const char* gameName) {
    const std::string path = std::string(dir) + "/" + name;
    if (fileExists(path.c_str())) return path;
    const std::string gamePath = std::string(dir) + "/" + gameName;
    return fileExists(gamePath.c_str()) ? gamePath : path;
}

// Returns whether a colour map picture is 256 x 256 8-bit RGB(A).
bool isColorMap(const PngReader& png) {
    return (png.format == PngFormat::kRgb || png.format == PngFormat::kRgba) && png.bitDepth == 8 &&
           png.width == 256 && png.height == 256;
}

// Shades the loaded maps with the brightness the table holds for their
// blocks, then gives those blocks the brightness of the maps' first pixel.
void shadeMaps() {
    // The maps carry the brightness the table held so far.
    grassShade = colors[block::kGrass][BRIGHTNESS];
    tallGrassShade = colors[block::kTallGrass][BRIGHTNESS];
    leafShade = colors[block::kLeaves][BRIGHTNESS];
    const size_t grassBytes = kMapPixels * g_GrasscolorDepth;
    for (size_t k = 0; k < grassBytes; ++k) {
        g_TallGrasscolor[k] = static_cast<uint8_t>(g_Grasscolor[k] * tallGrassShade / 255);
        g_Grasscolor[k] = static_cast<uint8_t>(g_Grasscolor[k] * grassShade / 255);
    }
    const size_t leafBytes = kMapPixels * g_FoliageDepth;
    for (size_t k = 0; k < leafBytes; ++k)
        g_Leafcolor[k] = static_cast<uint8_t>(g_Leafcolor[k] * leafShade / 255);

    // Tinted blocks are shaded with the brightness of the maps' first pixel.
    colors[block::kGrass][BRIGHTNESS] =
        static_cast<uint8_t>(colorBrightness(g_Grasscolor[0], g_Grasscolor[1], g_Grasscolor[2]) - 5);
    const uint8_t leaf =
        static_cast<uint8_t>(colorBrightness(g_Leafcolor[0], g_Leafcolor[1], g_Leafcolor[2]) - 5);
    colors[block::kLeaves][BRIGHTNESS] = leaf;
    colors[block::kSpruceLeaves][BRIGHTNESS] = leaf;
    colors[block::kBirchLeaves][BRIGHTNESS] = leaf;
}

struct Rgb {
    int r, g, b;
};
// The corners of a built-in map: top left, top right, bottom left, bottom
// right. They come near the game's own maps: a warm green where it is hot
// and wet, yellowish where hot and dry, a bluish green where cold. The top
// right is never a biome's pixel (rainfall counts times temperature, so a
// pixel's y is at least its x); it only keeps the gradient even.
struct Corners {
    Rgb hotWet, unused, hotDry, cold;
};
constexpr Corners kGrassCorners = {{71, 205, 51}, {96, 192, 110}, {191, 183, 85}, {128, 180, 151}};
constexpr Corners kFoliageCorners = {{26, 191, 0}, {60, 170, 70}, {174, 164, 42}, {96, 161, 123}};

// Channel value at pixel (x, y): bilinear between the corners, rounded.
int blend(int topLeft, int topRight, int bottomLeft, int bottomRight, int x, int y) {
    const int top = topLeft * (255 - x) + topRight * x;
    const int bottom = bottomLeft * (255 - x) + bottomRight * x;
    return (top * (255 - y) + bottom * y + 255 * 255 / 2) / (255 * 255);
}

// A 256 x 256 RGB map through the four corners.
std::unique_ptr<uint8_t[]> gradientMap(const Corners& c) {
    std::unique_ptr<uint8_t[]> map(new uint8_t[kMapPixels * 3]);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &map[(size_t(y) * 256 + x) * 3];
            p[0] = uint8_t(blend(c.hotWet.r, c.unused.r, c.hotDry.r, c.cold.r, x, y));
            p[1] = uint8_t(blend(c.hotWet.g, c.unused.g, c.hotDry.g, c.cold.g, x, y));
            p[2] = uint8_t(blend(c.hotWet.b, c.unused.b, c.hotDry.b, c.cold.b, x, y));
        }
    }
    return map;
}

// Shades the maps as shadeMaps does, or leaves them as they are with
// shades of 255.
void installMaps(bool shade) {
    if (shade) {
        shadeMaps();
        return;
    }
    memcpy(g_TallGrasscolor, g_Grasscolor, kMapPixels * size_t(g_GrasscolorDepth));
    grassShade = tallGrassShade = leafShade = 255;
}

// A colour map of a jar or resource pack, copied into a buffer of its own;
// null, with why, when it cannot be read or is not 256 x 256.
std::unique_ptr<uint8_t[]> packMap(const char* path, const std::string& entry, std::string& why) {
    RgbaImage image;
    if (!readPackPicture(path, entry, image, why)) return nullptr;
    if (image.width != 256 || image.height != 256) {
        why = entry + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels, not 256 x 256";
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> map(new uint8_t[kMapPixels * 4]);
    memcpy(map.get(), image.rgba.data(), kMapPixels * 4);
    return map;
}

// Points the maps in use at grass and leaf (depth bytes a pixel each), with
// a tall-grass map of their own, and shades them as installMaps does.
void useMaps(uint8_t* grass, int grassDepth, uint8_t* leaf, int leafDepth, bool shade) {
    g_GrasscolorDepth = grassDepth;
    g_FoliageDepth = leafDepth;
    g_Grasscolor = grass;
    tallGrassBuffer.reset(new uint8_t[kMapPixels * size_t(grassDepth)]);
    g_TallGrasscolor = tallGrassBuffer.get();
    g_Leafcolor = leaf;
    installMaps(shade);
}

// loadBiomeColors for a jar or resource pack.
bool loadPackColors(const char* path, bool shade) {
    std::string why;
    builtInGrass = packMap(path, "assets/minecraft/textures/colormap/grass.png", why);
    if (builtInGrass != nullptr)
        builtInLeaf = packMap(path, "assets/minecraft/textures/colormap/foliage.png", why);
    if (builtInLeaf == nullptr) {
        builtInGrass.reset();
        puts("Could not load the biome color maps of a resource pack or jar. Biomes disabled.");
        printf("%s: %s\n", path, why.c_str());
        return false;
    }
    useMaps(builtInGrass.get(), 4, builtInLeaf.get(), 4, shade);
    printf("Loaded biome color maps from %s\n", path);
    return true;
}

}  // namespace

bool hasGrassColorMap(const char* dir) {
    // A pack that lacks the map is told by loadBiomeColors.
    return isPackPath(dir) || fileExists(mapPath(dir, "grasscolor.png", "grass.png").c_str());
}

bool loadBiomeColors(const char* dir, bool shade) {
    dropMaps();
    if (isPackPath(dir)) return loadPackColors(dir, shade);
    const std::string grassPath = mapPath(dir, "grasscolor.png", "grass.png");
    const std::string leafPath = mapPath(dir, "foliagecolor.png", "foliage.png");
    pngGrass.reset(new PngReader(grassPath.c_str()));
    pngLeaf.reset(new PngReader(leafPath.c_str()));
    if (pngGrass->imageData == nullptr || pngLeaf->imageData == nullptr) {
        pngGrass.reset();
        pngLeaf.reset();
        printf("Could not load %s and %s: no valid PNG files. Biomes disabled.\n", grassPath.c_str(),
               leafPath.c_str());
        return false;
    }
    if (!isColorMap(*pngGrass) || !isColorMap(*pngLeaf)) {
        pngGrass.reset();
        pngLeaf.reset();
        printf("Could not load %s and %s; Expecting RGB(A), 8 bits per channel.\n", grassPath.c_str(),
               leafPath.c_str());
        return false;
    }

    useMaps(pngGrass->imageData.get(), pngGrass->bytesPerPixel, pngLeaf->imageData.get(),
            pngLeaf->bytesPerPixel, shade);

    printf("Loaded biome color maps from %s\n", dir);
    return true;
}

void useBuiltInBiomeColors(bool shade) {
    dropMaps();
    builtInGrass = gradientMap(kGrassCorners);
    builtInLeaf = gradientMap(kFoliageCorners);
    useMaps(builtInGrass.get(), 3, builtInLeaf.get(), 3, shade);
    puts("Note: no biome color maps found; using built-in ones.");
}

BiomeColorMaps biomeColorMaps() {
    BiomeColorMaps maps;
    if (g_Grasscolor == nullptr || g_TallGrasscolor == nullptr || g_Leafcolor == nullptr) return maps;
    maps.grass = g_Grasscolor;
    maps.tallGrass = g_TallGrasscolor;
    maps.foliage = g_Leafcolor;
    maps.grassDepth = g_GrasscolorDepth;
    maps.foliageDepth = g_FoliageDepth;
    maps.grassShade = grassShade;
    maps.tallGrassShade = tallGrassShade;
    maps.foliageShade = leafShade;
    return maps;
}
