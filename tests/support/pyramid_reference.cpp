/*
 * Checks tile files on disk against pictures computed in memory. A picture and its successive
 * halvings from halve can each be passed to expectLevel, which cuts them into kSide squares and
 * reads the file that belongs to each square. Both rely on Picture::px giving a transparent pixel
 * outside the picture, so odd sizes and partly filled edge tiles need no special case.
 */
#include "pyramid_reference.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testutil.h"

namespace pr {

namespace {

int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

}  // namespace

// Sizes round up: a 5 x 3 picture becomes 3 x 2, and its last column and row average in
// transparent pixels from beyond the edge.
Picture halve(const Picture& p) {
    Picture h;
    h.width = (p.width + 1) / 2;
    h.height = (p.height + 1) / 2;
    h.rgba.assign(size_t(h.width * h.height) * 4, 0);
    for (int64_t y = 0; y < h.height; ++y) {
        for (int64_t x = 0; x < h.width; ++x) {
            const uint8_t* q[4] = {p.px(2 * x, 2 * y), p.px(2 * x + 1, 2 * y), p.px(2 * x, 2 * y + 1),
                                   p.px(2 * x + 1, 2 * y + 1)};
            double alpha = 0, sum[3] = {0, 0, 0};
            for (const uint8_t* c : q) {
                alpha += c[3];
                // One opaque pixel of red 200 beside three transparent ones sums to 200 * 255 over
                // an alpha of 255: red stays 200, alpha becomes 63.75 and rounds to 64.
                for (int k = 0; k < 3; ++k) sum[k] += double(c[k]) * c[3];
            }
            uint8_t* o = &h.rgba[size_t(y * h.width + x) * 4];
            if (alpha > 0)
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(roundHalfUp(sum[k] / alpha));
            o[3] = uint8_t(roundHalfUp(alpha / 4));
        }
    }
    return h;
}

// A failed ASSERT returns from here at once, so tiles grows only when the checks ran through to
// the end.
void expectLevel(const std::string& dir, int z, const Picture& ref, int64_t& tiles) {
    const int64_t across = (ref.width + kSide - 1) / kSide, down = (ref.height + kSide - 1) / kSide;
    int64_t expected = 0;
    for (int64_t ty = 0; ty < down; ++ty) {
        for (int64_t tx = 0; tx < across; ++tx) {
            bool any = false;
            for (int y = 0; y < kSide && !any; ++y)
                for (int x = 0; x < kSide && !any; ++x) any = ref.px(tx * kSide + x, ty * kSide + y)[3] != 0;
            const std::string path =
                dir + "/" + std::to_string(z) + "/" + std::to_string(tx) + "/" + std::to_string(ty) + ".png";
            if (!any) {
                EXPECT_FALSE(tu::exists(path)) << path << " is wholly transparent and should not exist";
                continue;
            }
            ++expected;
            tu::Image tile;
            ASSERT_TRUE(tu::readPng(path, tile)) << path;
            ASSERT_EQ(tile.width, kSide);
            ASSERT_EQ(tile.height, kSide);
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    const uint8_t* want = ref.px(tx * kSide + x, ty * kSide + y);
                    const uint8_t* got = tile.px(x, y);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(int(got[k]), int(want[k]))
                            << path << " pixel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
    // Nothing beyond the level's tiles.
    int64_t found = 0;
    for (const std::string& column : tu::listDir(dir + "/" + std::to_string(z))) {
        ASSERT_LT(std::stoll(column), across) << "level " << z;
        for (const std::string& name : tu::listDir(dir + "/" + std::to_string(z) + "/" + column)) {
            // stoll stops at the first non-digit, so "12.png" counts as row 12; a name without a
            // leading number throws.
            ASSERT_LT(std::stoll(name), down) << "level " << z << " column " << column;
            ++found;
        }
    }
    EXPECT_EQ(found, expected) << "level " << z;
    tiles += found;
}

}  // namespace pr
