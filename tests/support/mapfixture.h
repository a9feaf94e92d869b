// Small rendered maps for the web-map tests: a world of a few blocks,
// rendered by the program with an -info file, and the geometry read back
// from that file.
#ifndef VORLITH_TESTS_MAPFIXTURE_H
#define VORLITH_TESTS_MAPFIXTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output/map_projection.h"
#include "testutil.h"

namespace mf {

// One block of the world: world block coordinates, level and block id.
struct Block {
    int x, z, level;
    uint8_t id;
};

// Writes a McRegion world into dir (which tempDir made): the chunks that
// hold the blocks, plus the empty chunks listed (chunk coordinates), so that
// the picture's whole-world crop is not just around the blocks.
void writeWorld(const std::string& dir, const std::vector<Block>& blocks,
                const std::vector<std::pair<int, int>>& emptyChunks = {});
// The same as a world of Minecraft 1.18 (levels -64 to 319, the blocks by
// name: only stone, id 1, is written).
void writeWorld1_18(const std::string& dir, const std::vector<Block>& blocks,
                    const std::vector<std::pair<int, int>>& emptyChunks = {});

struct Render {
    std::string dir;            // the directory of the files below
    bool ok = false;            // the program succeeded and both files were read
    std::string out;            // what it printed
    tu::Image picture;          // the single-file picture
    MapGeometry geometry;       // from the -info file (topLevel stays 128)
    int width = 0, height = 0;  // the picture size the -info file gives
};

// Renders the world with the given options plus "-info DIR/info.json -file
// DIR/map.png" (DIR a fresh temp directory, the working directory of the
// run), reads both files back. Options may name files in DIR by relative
// paths.
Render render(const std::string& world, const std::vector<std::string>& options);

// Reads a JSON -info file: origin, scaling, orientation and image size;
// false when a field is missing.
bool readInfoJson(const std::string& path, MapGeometry& g, int& width, int& height);

// The orientation option of Orientation value o (0 North .. 3 West).
const char* orientationOption(int o);

// Bounding box of the pixels with alpha > 0; false for an empty picture.
struct Box {
    int left, top, right, bottom;  // inclusive
};
bool opaqueBox(const tu::Image& image, Box& box);

}  // namespace mf

#endif
