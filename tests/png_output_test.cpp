// Writing the canvas as one PNG file or as tiles of six sizes, and the
// failures of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "output/canvas.h"
#include "output/picture_output.h"
#include "output/sprites.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

// Width and height from a PNG file's IHDR chunk, without decoding it.
std::pair<int, int> pngSize(const std::string& path) {
    std::vector<uint8_t> b = wb::readFile(path);
    // The width and height fields end at byte 24: 8 bytes of signature, 4 of chunk length, 4 of
    // chunk type, then two 4-byte numbers. A shorter file, or one that could not be read into 24
    // bytes, gives {-1, -1}, which equals no real tile size.
    if (b.size() < 24) return {-1, -1};
    // PNG stores its integers with the highest byte first, so the bytes are put together by hand
    // and the result does not depend on the machine's byte order.
    auto be = [&](size_t i) {
        return int(b[i]) << 24 | int(b[i + 1]) << 16 | int(b[i + 2]) << 8 | int(b[i + 3]);
    };
    return {be(16), be(20)};
}

// Copies the canvas as one block starting at pixel (0, 0), which relies on rows of width * 4 bytes
// with no padding between them. The tests take this copy before saveImage(), so the expected
// pixels do not depend on what saving does to the canvas.
std::vector<uint8_t> canvasCopy() {
    const CanvasState s = canvasState();
    const uint8_t* p = canvasPixel(0, 0);
    return std::vector<uint8_t>(p, p + size_t(s.width) * s.height * 4);
}

// Scatters sprites of several shapes over the canvas.
void drawSomething(int width, int height) {
    const unsigned char ids[] = {1, 2, 9, 51, 18, 38, 4};
    int n = 0;
    // The + 4 in both loops keeps a 4 x 4 box at (x, y) inside the canvas. At width 74, x stops at
    // 69, giving 24 calls per row; as 24 % 7 is 3, each row starts three ids further on. The
    // colour offset runs from -20 to 19.
    for (int y = 0; y + 4 <= height; y += 5)
        for (int x = 0; x + 4 <= width; x += 3)
            setPixel(x, y, ids[n++ % 7], float((x + y) % 40 - 20), spriteOptions());
}

// The canvas and the settings are global, so they are reset before each test and the canvas is
// released again afterwards; otherwise one test's picture would carry over into the next.
class PngOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        tu::resetGlobals();
        releaseCanvasState();
        dir_ = wb::tempDir("png_output");
    }
    void TearDown() override { releaseCanvasState(); }
    // The path is kept in a member as a writable, zero-terminated buffer, so the pointers handed
    // over stay valid after this call returns. A second call replaces the buffer, and must hand
    // over the new pointers as it does here.
    void useTiles(const std::string& path) {
        tilePath_.assign(path.begin(), path.end());
        tilePath_.push_back('\0');
        setTileDirectory(tilePath_.data(), tilePath_.data());
    }
    std::string dir_;
    std::vector<char> tilePath_;
};

TEST_F(PngOutputTest, SingleFileHoldsCanvasAndOneTextChunk) {
    const std::string path = dir_ + "/out.png";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    setOutputName(path.c_str());
    std::string out = tu::capture([&] { EXPECT_TRUE(createImage(f, 74, 298, false)); });
    // 74 * 298 * 4 is 88208 bytes, which is 0.084 MiB and prints as 0.08.
    EXPECT_EQ(out, "Image dimensions are 74x298, 32bpp, 0.08MiB\n");
    g_Settings.noise = 10;
    drawSomething(74, 298);
    const std::vector<uint8_t> pixels = canvasCopy();
    out = tu::capture([] { EXPECT_TRUE(saveImage()); });
    // The test still owns the stream after saveImage(). Closing it flushes what stdio holds, so it
    // has to come before the file is read back.
    fclose(f);
    EXPECT_EQ(out.rfind("Writing to file...\n", 0), 0u) << out;
    EXPECT_NE(out.find("[100.00%]\n"), std::string::npos);
    EXPECT_EQ(out.find("Error"), std::string::npos);

    tu::Image img;
    ASSERT_TRUE(tu::readPng(path, img));
    EXPECT_EQ(img.width, 74);
    EXPECT_EQ(img.height, 298);
    EXPECT_TRUE(img.rgba == pixels);
    EXPECT_EQ(tu::pngTexts(path),
              (std::vector<std::pair<std::string, std::string>>{{"Software", "vorlith"}}));
}

TEST_F(PngOutputTest, TilesOfSmallPicture) {
    useTiles(dir_);
    tu::capture([] { ASSERT_TRUE(createImageBuffer(74, 298, false)); });
    drawSomething(74, 298);
    const std::vector<uint8_t> pixels = canvasCopy();
    std::string out = tu::capture([] { EXPECT_TRUE(saveImage()); });
    EXPECT_EQ(out.rfind("Writing to files...\n", 0), 0u) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos);

    struct Tile {
        const char* name;
        int k, r, side;
    };
    // The side is 4096 >> z. A width of 74 needs one column at each level, while 298 rows need two
    // tiles of 256 and three of 128.
    const Tile tiles[] = {{"x0y0z0.png", 0, 0, 4096}, {"x0y0z1.png", 0, 0, 2048}, {"x0y0z2.png", 0, 0, 1024},
                          {"x0y0z3.png", 0, 0, 512},  {"x0y0z4.png", 0, 0, 256},  {"x0y1z4.png", 0, 1, 256},
                          {"x0y0z5.png", 0, 0, 128},  {"x0y1z5.png", 0, 1, 128},  {"x0y2z5.png", 0, 2, 128}};
    std::set<std::string> expectedNames;
    for (const Tile& t : tiles) expectedNames.insert(t.name);
    // Comparing whole sets also catches surplus files, such as an empty tile beyond the picture.
    EXPECT_EQ(tu::dirNames(dir_), expectedNames);

    for (const Tile& t : tiles) {
        const std::string path = dir_ + "/" + t.name;
        tu::Image img;
        ASSERT_TRUE(tu::readPng(path, img)) << t.name;
        ASSERT_EQ(img.width, t.side) << t.name;
        ASSERT_EQ(img.height, t.side) << t.name;
        EXPECT_TRUE(tu::pngTexts(path).empty()) << t.name;
        // Picture pixels where the tile covers the picture, transparent black elsewhere.
        std::vector<uint8_t> expectedRow(size_t(t.side) * 4);
        int mismatches = 0;
        for (int y = 0; y < t.side; ++y) {
            std::fill(expectedRow.begin(), expectedRow.end(), 0);
            // Tile x0y2z5 starts at picture row 2 * 128 = 256, so its rows 0 to 41 hold picture
            // rows 256 to 297 and the rows from 42 on must stay zero.
            const int py = t.r * t.side + y;
            if (py < 298) {
                const int x0 = t.k * t.side;
                const int n = std::min(74 - x0, t.side);
                if (n > 0) std::copy_n(&pixels[(size_t(py) * 74 + x0) * 4], n * 4, expectedRow.begin());
            }
            // Bad rows are counted, so a broken tile gives one failure instead of thousands.
            mismatches += memcmp(img.px(0, y), expectedRow.data(), expectedRow.size()) != 0;
        }
        EXPECT_EQ(mismatches, 0) << t.name;
    }
}

// 4106 is a width the program makes; 4100 is not, and its row must still fit
// the tile writer's row buffer.
TEST_F(PngOutputTest, TilesOfWidePicture) {
    for (int width : {4106, 4100}) {
        const std::string dir = dir_ + "/w" + std::to_string(width);
        wb::makeDirs(dir);
        useTiles(dir);
        tu::capture([&] { ASSERT_TRUE(createImageBuffer(width, 10, false)); });
        setPixel(4096, 2, 1, 0, spriteOptions());  // the first pixels of the last level-5 column
        EXPECT_TRUE(saveImage());

        std::set<std::string> expected;
        for (int z = 0; z < 6; ++z) {
            const int side = 4096 >> z;
            // Rounds the column count up: at width 4106 level 0 has columns 0 and 1, and level 5
            // has 0 to 32, since 32 * 128 = 4096 is still inside. The height of 10 fits in tile
            // row 0 at each level.
            for (int k = 0; k * side < width; ++k)
                expected.insert("x" + std::to_string(k) + "y0z" + std::to_string(z) + ".png");
        }
        const std::set<std::string> names = tu::dirNames(dir);
        EXPECT_EQ(names, expected) << width;
        EXPECT_TRUE(names.count("x1y0z0.png") && !names.count("x2y0z0.png")) << width;
        EXPECT_TRUE(names.count("x32y0z5.png") && !names.count("x33y0z5.png")) << width;
        for (const std::string& n : names) {
            // The level is a single digit right before ".png", hence the fifth character from the
            // end.
            const int z = n[n.size() - 5] - '0';
            EXPECT_EQ(pngSize(dir + "/" + n), std::make_pair(4096 >> z, 4096 >> z)) << n;
        }
        tu::Image img;
        ASSERT_TRUE(tu::readPng(dir + "/x32y0z5.png", img));
        EXPECT_EQ(img.px(0, 2)[0], 128) << width;
        EXPECT_EQ(img.px(0, 2)[3], 255) << width;
        // Column 10 or 4 of this tile, the first one past the picture's right edge.
        EXPECT_EQ(img.px(width - 4096, 2)[3], 0) << width;  // right of the picture
        EXPECT_EQ(img.px(0, 20)[3], 0) << width;            // below the picture
    }
}

TEST_F(PngOutputTest, MissingTileDirectoryFails) {
    useTiles(dir_ + "/missing");
    // Creating the canvas succeeds even though the directory is absent; the error appears when the
    // tiles are opened in saveImage().
    tu::capture([] { ASSERT_TRUE(createImageBuffer(74, 298, false)); });
    std::string out = tu::capture([] { EXPECT_FALSE(saveImage()); });
    EXPECT_NE(out.find("Error opening file!\n"), std::string::npos) << out;
}

TEST_F(PngOutputTest, FullDeviceFailsAtHeader) {
    // On Linux this device opens normally but fails writes as if the disk were full. As stdio
    // buffers small writes, createImage() can report this only if the header is pushed out before
    // it returns.
    FILE* f = fopen("/dev/full", "wb");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    setOutputName("/dev/full");
    std::string out = tu::capture([&] { EXPECT_FALSE(createImage(f, 74, 298, false)); });
    fclose(f);
    EXPECT_NE(out.find("Error writing to '/dev/full'.\n"), std::string::npos) << out;
}

TEST_F(PngOutputTest, FailedRowWritesAreReported) {
    size_t budget = 200;  // the header fits, the rows do not
    FILE* f = tu::fullAfter(&budget);
    ASSERT_NE(f, nullptr);
    setOutputName("limited.png");
    tu::capture([&] { ASSERT_TRUE(createImage(f, 74, 298, false)); });
    g_Settings.noise = 10;
    drawSomething(74, 298);
    std::string out = tu::capture([] { EXPECT_FALSE(saveImage()); });
    EXPECT_NE(out.find("Error writing to 'limited.png'.\n"), std::string::npos) << out;
    // The stream is gone; a second attempt is refused.
    out = tu::capture([] { EXPECT_FALSE(saveImage()); });
    EXPECT_EQ(out, "saveImage() called in bad state.\n");
    fclose(f);
}

TEST_F(PngOutputTest, UnnamedOutputStillReportsFailure) {
    // With no bytes allowed even the header fails. No output name is set here, so the general
    // message is expected; a name left over from an earlier test would change it.
    size_t budget = 0;
    FILE* f = tu::fullAfter(&budget);
    ASSERT_NE(f, nullptr);
    std::string out = tu::capture([&] { EXPECT_FALSE(createImage(f, 74, 298, false)); });
    fclose(f);
    EXPECT_NE(out.find("Error writing the picture file.\n"), std::string::npos) << out;
}

TEST_F(PngOutputTest, PictureTooLargeForPngIsRefused) {
    const std::string path = dir_ + "/big.png";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string out = tu::capture([&] { EXPECT_FALSE(createImage(f, 1000001, 10, true)); });
    fclose(f);
    // The whole output must be this one line, so the refusal has to come before the "Image
    // dimensions" line that an accepted picture prints.
    EXPECT_EQ(out, "Error: a 1000001x10 picture is too large for a PNG file.\n");
}

}  // namespace
