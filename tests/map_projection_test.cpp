// The projection between world blocks and picture pixels, checked against
// pictures the program draws: a lone block's sprite must start where
// blockToPicture says, in every orientation and scaling, and with fewer
// levels; pictureToBlock must undo it for every pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapfixture.h"
#include "output/map_projection.h"
#include "worldbuilder.h"

namespace {

struct LoneBlock {
    int x, z, level;
    std::vector<std::string> extra;  // options besides orientation and scaling
    int topLevel;                    // the geometry's topLevel for those options
    bool levels1_18 = false;         // a world of 1.18: levels -64 to 319
};

// A single stone block drawn alone is a 4 x 4 sprite whose first row is its
// top face; the picture holds nothing else.
TEST(MapProjection, LoneBlockLandsWhereTheFormulaSays) {
    const std::vector<LoneBlock> cases = {
        {0, 0, 64, {}, 128},
        {5, -3, 64, {}, 128},
        {-7, 12, 64, {}, 128},
        {650, -481, 64, {}, 128},
        {3, 9, 70, {}, 128},
        {-2, -5, 40, {}, 128},
        {4, 1, 64, {"-max", "99"}, 100},
        {-6, 2, 64, {"-height", "80", "-min", "10"}, 80},
        {5, -3, 64, {}, 320, true},
        {-7, 12, -40, {}, 320, true},
        {3, 9, 70, {"-max", "99", "-min", "-20"}, 100, true},
    };
    for (const LoneBlock& c : cases) {
        const std::string world = wb::tempDir("lone");
        // An empty chunk far off, so that the crop is not just around the block.
        if (c.levels1_18)
            mf::writeWorld1_18(world, {{c.x, c.z, c.level, 1}}, {{-3, 2}});
        else
            mf::writeWorld(world, {{c.x, c.z, c.level, 1}}, {{-3, 2}});
        for (int o = 0; o < 4; ++o) {
            for (int scaling : {2, 3}) {
                SCOPED_TRACE("block " + std::to_string(c.x) + "," + std::to_string(c.z) + " level " +
                             std::to_string(c.level) + " orientation " + std::to_string(o) + " scaling " +
                             std::to_string(scaling) + (c.extra.empty() ? "" : " " + c.extra[0]));
                std::vector<std::string> options = c.extra;
                options.push_back(mf::orientationOption(o));
                if (scaling == 3) options.push_back("-3");
                mf::Render r = mf::render(world, options);
                ASSERT_TRUE(r.ok) << r.out;
                ASSERT_EQ(r.geometry.orientation, o);
                ASSERT_EQ(r.geometry.scaling, scaling);
                r.geometry.topLevel = c.topLevel;
                r.geometry.worldLevels = c.levels1_18 ? 384 : 128;
                mf::Box box;
                ASSERT_TRUE(mf::opaqueBox(r.picture, box));
                EXPECT_EQ(box.right - box.left, 3);
                EXPECT_EQ(box.bottom - box.top, 3);
                const PicturePoint p = blockToPicture(r.geometry, c.x, c.z, c.level);
                EXPECT_EQ(p.x, box.left);
                EXPECT_EQ(p.y, box.top);
                for (int dx = 0; dx < 4; ++dx) {
                    const BlockColumn b = pictureToBlock(r.geometry, box.left + dx, box.top, c.level);
                    EXPECT_EQ(b.x, c.x) << "pixel " << dx;
                    EXPECT_EQ(b.z, c.z) << "pixel " << dx;
                }
            }
        }
    }
}

// Every pixel of a window, at both parities of every offset, belongs to
// the block whose top-face row holds it, in every orientation.
TEST(MapProjection, EveryPixelBelongsToTheBlockWhoseRowHoldsIt) {
    for (int o = 0; o < 4; ++o) {
        for (int scaling : {2, 3}) {
            const MapGeometry g{101, -37, scaling, o, 128};
            for (int64_t py = -40; py < 40; ++py) {
                for (int64_t px = -40; px < 40; ++px) {
                    const BlockColumn b = pictureToBlock(g, px, py);
                    const PicturePoint p = blockToPicture(g, b.x, b.z);
                    ASSERT_EQ(p.y, py) << "o " << o << " pixel " << px << "," << py;
                    ASSERT_LE(p.x, px) << "o " << o << " pixel " << px << "," << py;
                    ASSERT_GE(p.x + 3, px) << "o " << o << " pixel " << px << "," << py;
                }
            }
        }
    }
}

}  // namespace
