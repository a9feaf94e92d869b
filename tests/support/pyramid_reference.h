// The web map's tile pyramid computed the plain way, for the tests that
// check the tiles the program writes: a picture of any size, its halving
// to the level below, and the comparison of one level's tile files with it.
#ifndef VORLITH_TESTS_PYRAMID_REFERENCE_H
#define VORLITH_TESTS_PYRAMID_REFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pr {

constexpr int kSide = 256;

// A picture as the reference sees it: any size, transparent beyond.
struct Picture {
    int64_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
    const uint8_t* px(int64_t x, int64_t y) const {
        static const uint8_t none[4] = {0, 0, 0, 0};
        if (x < 0 || y < 0 || x >= width || y >= height) return none;
        return &rgba[size_t(y * width + x) * 4];
    }
};

// The level below: each pixel from the 2 x 2 above it, colour weighted by
// alpha, alpha the mean, both rounded to nearest (halves up).
Picture halve(const Picture& p);

// Compares the tiles of level z under dir (dir/z/x/y.png) with the
// reference picture of that level: each tile that has a pixel is there and
// equal (transparent beyond the picture), every other tile is absent, and
// the level has no other tile. Adds the tiles found to tiles.
void expectLevel(const std::string& dir, int z, const Picture& ref, int64_t& tiles);

}  // namespace pr

#endif
