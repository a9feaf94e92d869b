#include "colors/biome_colors.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "colors/biome_state.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/pngreader.h"

namespace {

constexpr size_t kMapPixels = 65536;  // 256 x 256

// The two colour map pictures and the tall-grass copy, kept for the whole run
// because the g_ pointers point into them.
std::unique_ptr<PngReader> pngGrass;
std::unique_ptr<PngReader> pngLeaf;
std::unique_ptr<uint8_t[]> tallGrassBuffer;

// Returns whether a colour map picture is 256 x 256 8-bit RGB(A).
bool isColorMap(const PngReader& png) {
    return (png.format == PngFormat::kRgb || png.format == PngFormat::kRgba) && png.bitDepth == 8 &&
           png.width == 256 && png.height == 256;
}

// Shades the loaded maps with the brightness the table holds for their
// blocks, then gives those blocks the brightness of the maps' first pixel.
void shadeMaps() {
    // The maps carry the brightness the table held so far.
    const int grassBrightness = colors[block::kGrass][BRIGHTNESS];
    const int tallGrassBrightness = colors[block::kTallGrass][BRIGHTNESS];
    const int leafBrightness = colors[block::kLeaves][BRIGHTNESS];
    const size_t grassBytes = kMapPixels * g_GrasscolorDepth;
    for (size_t k = 0; k < grassBytes; ++k) {
        g_TallGrasscolor[k] = static_cast<uint8_t>(g_Grasscolor[k] * tallGrassBrightness / 255);
        g_Grasscolor[k] = static_cast<uint8_t>(g_Grasscolor[k] * grassBrightness / 255);
    }
    const size_t leafBytes = kMapPixels * g_FoliageDepth;
    for (size_t k = 0; k < leafBytes; ++k)
        g_Leafcolor[k] = static_cast<uint8_t>(g_Leafcolor[k] * leafBrightness / 255);

    // Tinted blocks are shaded with the brightness of the maps' first pixel.
    colors[block::kGrass][BRIGHTNESS] =
        static_cast<uint8_t>(colorBrightness(g_Grasscolor[0], g_Grasscolor[1], g_Grasscolor[2]) - 5);
    const uint8_t leaf =
        static_cast<uint8_t>(colorBrightness(g_Leafcolor[0], g_Leafcolor[1], g_Leafcolor[2]) - 5);
    colors[block::kLeaves][BRIGHTNESS] = leaf;
    colors[block::kSpruceLeaves][BRIGHTNESS] = leaf;
    colors[block::kBirchLeaves][BRIGHTNESS] = leaf;
}

}  // namespace

bool loadBiomeColors(const char* dir) {
    // A second load replaces the maps of the first one; nothing may keep
    // pointing into the old ones.
    pngGrass.reset();
    pngLeaf.reset();
    tallGrassBuffer.reset();
    g_Grasscolor = g_Leafcolor = g_TallGrasscolor = nullptr;

    const std::string grassPath = std::string(dir) + "/grasscolor.png";
    const std::string leafPath = std::string(dir) + "/foliagecolor.png";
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

    g_GrasscolorDepth = pngGrass->bytesPerPixel;
    g_FoliageDepth = pngLeaf->bytesPerPixel;
    g_Grasscolor = pngGrass->imageData.get();
    tallGrassBuffer.reset(new uint8_t[kMapPixels * g_GrasscolorDepth]);
    g_TallGrasscolor = tallGrassBuffer.get();
    g_Leafcolor = pngLeaf->imageData.get();
    shadeMaps();

    printf("Loaded biome color maps from %s\n", dir);
    return true;
}
