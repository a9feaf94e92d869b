// Picture pieces cached on disk and their composition into the final
// picture or into tiles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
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
#include "output/composition.h"
#include "output/disk_cache.h"
#include "output/picture_output.h"
#include "output/sprites.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

#if defined(__SANITIZE_ADDRESS__)
// One test asks for an absurd piece; let the allocator answer with null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using Px = std::array<int, 4>;

// Needs a piece that load() has reported Ready. The size is taken from canvasState(), so the loops
// cover the clipped piece and never reach a position where canvasPixel() gives null.
void fillPiece(Px c) {
    const CanvasState s = canvasState();
    for (int y = 0; y < s.localHeight; ++y)
        for (int x = 0; x < s.localWidth; ++x)
            for (int i = 0; i < 4; ++i) canvasPixel(x, y)[i] = static_cast<uint8_t>(c[i]);
}

// x and y count from the corner of the clipped piece, not of the picture. The pointer is not
// checked, so both must lie inside the canvas.
void setPiecePixel(int x, int y, Px c) {
    for (int i = 0; i < 4; ++i) canvasPixel(x, y)[i] = static_cast<uint8_t>(c[i]);
}

Px imagePx(const tu::Image& img, int x, int y) {
    const uint8_t* p = img.px(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Widens the four bytes to int, so that a canvas pixel compares directly with the literal colours.
// The pointer must not be null.
Px imagePxOf(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

bool fileExistsAt(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every test runs inside its own temporary working directory.
class DiskCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Canvas, piece records and settings live outside the fixture, so whatever an earlier test
        // left in them has to go before this one starts.
        tu::resetGlobals();
        releaseCanvasState();
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
        oldCwd_ = buf;
        dir_ = wb::tempDir("diskcache");
        // The cache directory and out.png are named by relative paths, so this change of directory
        // is what keeps one test's files apart from another's.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        releaseCanvasState();
        // A test that closes out_ itself must set it to null, or this would close the stream a
        // second time.
        if (out_ != nullptr) fclose(out_);
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    // The final output opened as the driver does with the disk cache.
    void openOutput(int width, int height) {
        out_ = fopen("out.png", "w+b");
        ASSERT_NE(out_, nullptr);
        setOutputName("out.png");
        // The last argument turns the disk cache on: no canvas memory is taken here, and drawing
        // has to wait for load(). A failed ASSERT inside the lambda leaves just the lambda, so the
        // failure is recorded but openOutput() still returns normally.
        tu::capture([&] { ASSERT_TRUE(createImage(out_, width, height, true)); });
    }
    PieceSetup load(int x, int y, int w, int h, std::string* out = nullptr) {
        // Starts as Failed, so a Ready or OffPicture result can come from loadImagePart() alone.
        PieceSetup r = PieceSetup::Failed;
        std::string text = tu::capture([&] { r = loadImagePart(x, y, w, h); });
        if (out) *out = text;
        return r;
    }
    // Drops the printed text. Tests that check the messages call saveImagePart() through
    // tu::capture() themselves.
    bool save() {
        bool ok = false;
        tu::capture([&] { ok = saveImagePart(); });
        return ok;
    }
    std::string oldCwd_, dir_;
    FILE* out_ = nullptr;
};

TEST_F(DiskCacheTest, PiecesAreClippedToThePicture) {
    struct Case {
        int x, y, w, h;
        PieceSetup result;
        int rx, ry, rw, rh;  // the record when the piece is ready
        int offsetX, offsetY;
    };
    // The picture is 200x100. A piece at x -10 of width 100 spans columns -10 to 89, so 90 columns
    // remain from column 0 and the offset becomes -10. Cutting the right or bottom side changes
    // the size but leaves the offset at 0, as with 150 + 100 cut to 50. In the INT_MAX row x + w
    // does not fit an int, and the piece must still count as off the picture.
    const Case cases[] = {
        {-10, 5, 100, 40, PieceSetup::Ready, 0, 5, 90, 40, -10, 0},
        {150, 80, 100, 40, PieceSetup::Ready, 150, 80, 50, 20, 0, 0},
        {5, -7, 30, 20, PieceSetup::Ready, 5, 0, 30, 13, 0, -7},
        {0, 0, 200, 100, PieceSetup::Ready, 0, 0, 200, 100, 0, 0},
        {200, 0, 10, 10, PieceSetup::OffPicture, 0, 0, 0, 0, 0, 0},    // wholly right of the picture
        {-50, 0, 50, 10, PieceSetup::OffPicture, 0, 0, 0, 0, -50, 0},  // ends at the left edge
        {0, 100, 10, 10, PieceSetup::OffPicture, 0, 0, 0, 0, 0, 0},    // wholly below
        {INT_MAX, 0, INT_MAX, 10, PieceSetup::OffPicture, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        releaseCanvasState();
        tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
        std::string out;
        EXPECT_EQ(load(c.x, c.y, c.w, c.h, &out), c.result) << c.x << "," << c.y;
        const CanvasState s = canvasState();
        // Checked for refused pieces too: the one at x -50 reports offset -50 although nothing of
        // it is visible.
        EXPECT_EQ(s.offsetX, c.offsetX) << c.x << "," << c.y;
        EXPECT_EQ(s.offsetY, c.offsetY) << c.x << "," << c.y;
        const std::vector<PieceRecord> recs = pieceRecords();
        if (c.result == PieceSetup::OffPicture) {
            EXPECT_TRUE(recs.empty());
            EXPECT_EQ(out, "");
            // This holds after earlier Ready cases because each of them ends by discarding its
            // piece, which deletes the file.
            EXPECT_TRUE(tu::dirNames("cache").empty());
            continue;
        }
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].x, c.rx);
        EXPECT_EQ(recs[0].y, c.ry);
        EXPECT_EQ(recs[0].width, c.rw);
        EXPECT_EQ(recs[0].height, c.rh);
        EXPECT_EQ(s.localWidth, c.rw);
        EXPECT_EQ(s.localHeight, c.rh);
        const std::string prefix = "cache/" + std::to_string(c.rx) + "." + std::to_string(c.ry) + "." +
                                   std::to_string(c.rw) + "." + std::to_string(c.rh) + ".";
        // The name ends with the creation time in seconds.
        const std::string& path = recs[0].path;
        ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
        const std::string tail = path.substr(prefix.size());
        // More than four characters means that at least one digit stands before ".png".
        ASSERT_GT(tail.size(), 4u);
        EXPECT_EQ(tail.substr(tail.size() - 4), ".png");
        // The first character that is not a digit must be the dot of ".png", so all that precedes
        // it is digits.
        EXPECT_EQ(tail.find_first_not_of("0123456789"), tail.size() - 4) << path;
        EXPECT_TRUE(fileExistsAt(recs[0].path));
        EXPECT_TRUE(discardImagePart());
    }
}

TEST_F(DiskCacheTest, LeftClippedPieceShiftsDrawing) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    std::string out;
    ASSERT_EQ(load(-10, 5, 100, 40, &out), PieceSetup::Ready);
    EXPECT_EQ(out, "Creating temporary image: 90x40, 32bpp, 0.01MiB\n");
    setPixel(10, 0, 1, 0, spriteOptions());  // piece column 10 is canvas column 0
    EXPECT_EQ(canvasPixel(0, 0)[0], 128);
    EXPECT_EQ(canvasPixel(0, 0)[3], 255);
    EXPECT_EQ(canvasPixel(0, 1)[0], 101);
    // A sprite starting left of the clipped piece keeps only its visible part.
    setPixel(8, 10, 1, 0, spriteOptions());
    EXPECT_EQ(canvasPixel(0, 10)[0], 128);
    EXPECT_EQ(canvasPixel(1, 11)[0], 111);
    EXPECT_EQ(canvasPixel(2, 11)[3], 0);
    // Rows are 90 pixels wide and follow one another in memory. Without clipping, column -2 of row
    // 10 would land on column 88 of row 9, so the end of the rows is where a wrapped write would
    // show.
    for (int y = 9; y < 14; ++y) EXPECT_EQ(canvasPixel(88, y)[3] | canvasPixel(89, y)[3], 0) << y;
}

TEST_F(DiskCacheTest, CanvasMemoryIsReusedAndOnlyGrows) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    ASSERT_EQ(load(0, 0, 40, 30), PieceSetup::Ready);
    // 4800 bytes. The 20x10 piece needs 800 and keeps this capacity, while the 60x30 one needs
    // 7200 and makes it grow.
    EXPECT_EQ(canvasState().capacity, 40 * 30 * 4);
    fillPiece({1, 2, 3, 255});
    ASSERT_TRUE(save());
    std::string out;
    ASSERT_EQ(load(50, 0, 20, 10, &out), PieceSetup::Ready);
    EXPECT_EQ(out, "Creating temporary image: 20x10, 32bpp, 0.00MiB\n");
    EXPECT_EQ(canvasState().capacity, 40 * 30 * 4);
    // The previous piece filled this memory with alpha 255, so a reused buffer has to be zeroed
    // before the next piece is drawn.
    EXPECT_EQ(canvasPixel(19, 9)[3], 0);  // cleared
    // Bounds follow the current piece, 20 columns wide, and not the larger memory behind it.
    EXPECT_EQ(canvasPixel(20, 0), nullptr);
    ASSERT_TRUE(save());
    ASSERT_EQ(load(0, 40, 60, 30, &out), PieceSetup::Ready);
    EXPECT_EQ(out, "Creating temporary image: 60x30, 32bpp, 0.01MiB\n");
    EXPECT_EQ(canvasState().capacity, 60 * 30 * 4);
    ASSERT_TRUE(save());
    EXPECT_EQ(pieceRecords().size(), 3u);
}

TEST_F(DiskCacheTest, SavedPieceHoldsCanvasRows) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    ASSERT_EQ(load(20, 10, 30, 20), PieceSetup::Ready);
    // Noise and the changing ids make neighbouring pixels differ, so swapped rows or shifted
    // columns would not go unnoticed. Columns 28 and 29 get no sprite and stay transparent.
    g_Settings.noise = 10;
    for (int y = 0; y + 4 <= 20; y += 4)
        for (int x = 0; x + 4 <= 30; x += 4)
            setPixel(x, y, static_cast<unsigned char>(1 + (x + y) % 5), 0, spriteOptions());
    const uint8_t* p = canvasPixel(0, 0);
    // Copied before save(), so the comparison does not depend on what saving does to the canvas.
    // The copy relies on rows lying without gaps, 30 * 4 bytes apart.
    const std::vector<uint8_t> rows(p, p + 30 * 20 * 4);
    ASSERT_TRUE(save());
    const std::string path = pieceRecords()[0].path;
    tu::Image img;
    ASSERT_TRUE(tu::readPng(path, img));
    EXPECT_EQ(img.width, 30);
    EXPECT_EQ(img.height, 20);
    EXPECT_TRUE(img.rgba == rows);
    // Piece files carry no text entries, unlike the final picture, which names its software.
    EXPECT_TRUE(tu::pngTexts(path).empty());
}

TEST_F(DiskCacheTest, EmptySectionIsDiscarded) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    ASSERT_EQ(load(0, 0, 40, 30), PieceSetup::Ready);
    ASSERT_TRUE(save());
    // Overlaps the saved piece, so the test also shows that discarding takes away the newest
    // record and file and leaves the older ones.
    ASSERT_EQ(load(10, 10, 40, 30), PieceSetup::Ready);
    const std::string discarded = pieceRecords().back().path;
    EXPECT_TRUE(fileExistsAt(discarded));
    EXPECT_TRUE(discardImagePart());
    EXPECT_FALSE(fileExistsAt(discarded));
    ASSERT_EQ(pieceRecords().size(), 1u);
    EXPECT_EQ(pieceRecords()[0].x, 0);
    EXPECT_EQ(tu::dirNames("cache").size(), 1u);
}

TEST_F(DiskCacheTest, MisusedStatesAreRefused) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    // Starts as true, so the false checked below must come from the call.
    bool ok = true;
    std::string out = tu::capture([&] { ok = saveImagePart(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "saveImagePart() called in bad state.\n");
    out = tu::capture([&] { ok = discardImagePart(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "discardImagePart() called in bad state.\n");

    ASSERT_EQ(load(0, 0, 40, 30), PieceSetup::Ready);
    // A piece is already open, and a second one may not begin before it is saved or discarded. The
    // refusal leaves the open piece intact: save() still succeeds afterwards and the record count
    // stays at 1.
    EXPECT_EQ(load(0, 0, 40, 30, &out), PieceSetup::Failed);
    EXPECT_EQ(out, "Something wrong with disk caching.\n");
    EXPECT_TRUE(save());
    out = tu::capture([&] { ok = saveImagePart(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "saveImagePart() called in bad state.\n");
    EXPECT_EQ(pieceRecords().size(), 1u);

    // The canvas holds a piece, not the picture: it cannot be written as tiles.
    std::vector<char> path(dir_.begin(), dir_.end());
    path.push_back('\0');
    setTileDirectory(path.data(), path.data());
    out = tu::capture([&] { ok = saveImage(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "saveImage() called in bad state.\n");
}

TEST_F(DiskCacheTest, InMemoryPictureRefusesPieces) {
    FILE* f = fopen("whole.png", "wb");
    ASSERT_NE(f, nullptr);
    // With false as the last argument the whole canvas is in memory from the start, so there is no
    // place for pieces and both calls answer as they do for misuse.
    tu::capture([&] { ASSERT_TRUE(createImage(f, 74, 298, false)); });
    std::string out;
    EXPECT_EQ(load(0, 0, 40, 30, &out), PieceSetup::Failed);
    EXPECT_EQ(out, "Something wrong with disk caching.\n");
    bool ok = true;
    out = tu::capture([&] { ok = saveImagePart(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "saveImagePart() called in bad state.\n");
    // The canvas state is released while the stream it was created with is still open.
    releaseCanvasState();
    fclose(f);
}

TEST_F(DiskCacheTest, UnwritableCacheIsReported) {
    ASSERT_TRUE(wb::writeFile("cache", {1}));  // a file where the directory should be
    tu::capture([] { ASSERT_TRUE(createImageBuffer(200, 100, true)); });
    std::string out;
    EXPECT_EQ(load(0, 0, 40, 30, &out), PieceSetup::Failed);
    // The record exists although its file could not be created, and the message is checked against
    // its path. at() throws on an empty list, which fails the test instead of reading past the
    // end.
    const std::string path = pieceRecords().at(0).path;
    EXPECT_NE(
        out.find("Could not create temporary image at " + path + "; check permissions in current dir.\n"),
        std::string::npos)
        << out;
}

TEST_F(DiskCacheTest, PieceOutOfMemoryFails) {
    // This succeeds because the disk cache takes no memory for the whole picture. A row is
    // 536870911 * 4 = 2147483644 bytes, just below 2^31, so the size itself is accepted and the
    // allocation in load() is what fails.
    tu::capture([] { ASSERT_TRUE(createImageBuffer(536870911u, 2147483647u, true)); });
    std::string out;
    EXPECT_EQ(load(0, 0, 536870911, 2147483647, &out), PieceSetup::Failed);
    EXPECT_NE(out.find("Error: not enough memory for a 536870911x2147483647 picture.\n"), std::string::npos)
        << out;
    // In contrast to an unwritable cache, running out of memory leaves no record behind.
    EXPECT_TRUE(pieceRecords().empty());
    EXPECT_FALSE(canvasState().allocated);
}

// Two overlapping pieces: an opaque one, then a half transparent one.
// A piece starts from what the pieces before it left in its rectangle (the
// last piece to cover a pixel gives it), and the composition takes every
// piece as it is, later pieces replacing earlier ones.
TEST_F(DiskCacheTest, PiecesStartFromEarlierPiecesAndComposeAsTheyAre) {
    openOutput(40, 30);
    const Px first = {200, 100, 50, 255}, second = {10, 20, 250, 128}, third = {1, 2, 3, 4};
    ASSERT_EQ(load(0, 0, 30, 20), PieceSetup::Ready);
    // With no earlier piece the call succeeds, prints nothing and leaves the canvas empty.
    ASSERT_TRUE(tu::capture([] { EXPECT_TRUE(underlayImagePart()); }).empty());
    EXPECT_EQ(imagePxOf(canvasPixel(3, 3)), (Px{0, 0, 0, 0}));  // nothing before it
    fillPiece(first);
    ASSERT_TRUE(save());

    ASSERT_EQ(load(10, 5, 30, 20), PieceSetup::Ready);
    ASSERT_TRUE(underlayImagePart());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Canvas pixel (x, y) is picture pixel (x + 10, y + 5), so the first piece shows
            // through for x below 20 and y below 15.
            const bool underFirst = x + 10 < 30 && y + 5 < 20;
            EXPECT_EQ(imagePxOf(canvasPixel(x, y)), (underFirst ? first : Px{0, 0, 0, 0})) << x << "," << y;
        }
    fillPiece(second);
    setPiecePixel(0, 0, {0, 0, 0, 0});  // a transparent pixel replaces what lay there
    ASSERT_TRUE(save());

    // A piece over the first one's rectangle: the first piece is not needed
    // any more, and the second one's pixels lie where it covered the first.
    ASSERT_EQ(load(0, 0, 30, 20), PieceSetup::Ready);
    ASSERT_TRUE(underlayImagePart());
    EXPECT_EQ(imagePxOf(canvasPixel(5, 2)), first);
    // This pixel was opaque in the first piece and transparent in the second. The later piece
    // decides, so the older colour must not come back.
    EXPECT_EQ(imagePxOf(canvasPixel(10, 5)), (Px{0, 0, 0, 0}));
    EXPECT_EQ(imagePxOf(canvasPixel(12, 6)), second);
    setPiecePixel(29, 19, third);
    ASSERT_TRUE(save());
    const std::vector<PieceRecord> pieces = pieceRecords();
    // The third piece covers the whole of the first, whose record and file are gone. The order of
    // the remaining records is the order of composition.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].x, 10);
    EXPECT_EQ(pieces[1].x, 0);
    EXPECT_EQ(tu::dirNames("cache").size(), 2u);

    bool ok = false;
    std::string out = tu::capture([&] { ok = composeFinalImage(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.rfind("Composing final png file...\n", 0), 0u) << out;
    EXPECT_NE(out.find("[100.00%]\n"), std::string::npos);
    // Closing writes out what the stream still buffers, so that the file can be read back by name.
    // The null keeps TearDown from closing it again.
    fclose(out_);
    out_ = nullptr;

    tu::Image img;
    ASSERT_TRUE(tu::readPng("out.png", img));
    ASSERT_EQ(img.width, 40);
    ASSERT_EQ(img.height, 30);
    EXPECT_EQ(tu::pngTexts("out.png"),
              (std::vector<std::pair<std::string, std::string>>{{"Software", "vorlith"}}));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inFirst = x < 30 && y < 20;
            const bool inSecond = x >= 10 && y >= 5 && y < 25;
            Px expected = {0, 0, 0, 0};
            // The second piece is tested first because it lies above the first one. The third,
            // saved last, holds the same pixels through its underlay except for the one at (29,
            // 19).
            if (inSecond)
                expected = second;
            else if (inFirst)
                expected = first;
            if (x == 10 && y == 5) expected = {0, 0, 0, 0};
            if (x == 29 && y == 19) expected = third;
            EXPECT_EQ(imagePx(img, x, y), expected) << x << "," << y;
        }
    }
    // A successful composition also deletes the piece files.
    EXPECT_TRUE(tu::dirNames("cache").empty());
}

TEST_F(DiskCacheTest, ComposeIntoTiles) {
    const std::string tiles = dir_ + "/tiles";
    wb::makeDirs(tiles);
    std::vector<char> path(tiles.begin(), tiles.end());
    path.push_back('\0');
    setTileDirectory(path.data(), path.data());
    tu::capture([] { ASSERT_TRUE(createImageBuffer(74, 298, true)); });
    ASSERT_EQ(load(0, 0, 74, 200), PieceSetup::Ready);
    fillPiece({1, 2, 3, 255});
    ASSERT_TRUE(save());
    // Starts at row 150 and so overlaps the first piece in rows 150 to 199, where the later colour
    // must win.
    ASSERT_EQ(load(0, 150, 74, 148), PieceSetup::Ready);
    fillPiece({7, 8, 9, 255});
    ASSERT_TRUE(save());
    bool ok = false;
    std::string out = tu::capture([&] { ok = composeFinalImage(); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.rfind("Composing final png files...\n", 0), 0u) << out;
    // At z5 a tile spans 128 picture rows, so 298 rows need three tiles. z4 needs two, and z3 down
    // to z0 need one. The width of 74 fits one tile throughout.
    EXPECT_EQ(tu::dirNames(tiles),
              (std::set<std::string>{"x0y0z0.png", "x0y0z1.png", "x0y0z2.png", "x0y0z3.png", "x0y0z4.png",
                                     "x0y1z4.png", "x0y0z5.png", "x0y1z5.png", "x0y2z5.png"}));
    tu::Image img;
    ASSERT_TRUE(tu::readPng(tiles + "/x0y1z5.png", img));  // picture rows 128..255
    EXPECT_EQ(imagePx(img, 0, 0), (Px{1, 2, 3, 255}));
    EXPECT_EQ(imagePx(img, 73, 21), (Px{1, 2, 3, 255}));  // row 149
    EXPECT_EQ(imagePx(img, 73, 22), (Px{7, 8, 9, 255}));  // row 150
    // Column 74 lies right of the picture, so it is padding too.
    EXPECT_EQ(imagePx(img, 74, 22), (Px{0, 0, 0, 0}));
    ASSERT_TRUE(tu::readPng(tiles + "/x0y2z5.png", img));  // rows 256..383
    EXPECT_EQ(imagePx(img, 5, 41), (Px{7, 8, 9, 255}));    // row 297
    EXPECT_EQ(imagePx(img, 5, 42), (Px{0, 0, 0, 0}));      // padding
    EXPECT_TRUE(tu::dirNames("cache").empty());
}

TEST_F(DiskCacheTest, BrokenPiecesAbortComposition) {
    enum Damage { Removed, OtherSize, Garbage };
    for (Damage damage : {Removed, OtherSize, Garbage}) {
        releaseCanvasState();
        // openOutput() overwrites out_, so the stream of the previous round is closed first. In
        // the first round it is still null.
        if (out_ != nullptr) fclose(out_);
        openOutput(40, 30);
        ASSERT_EQ(load(0, 0, 30, 20), PieceSetup::Ready);
        ASSERT_TRUE(save());
        ASSERT_EQ(load(5, 5, 30, 20), PieceSetup::Ready);
        fillPiece({9, 9, 9, 255});
        ASSERT_TRUE(save());
        // The second piece is the damaged one, so composition has a good piece to begin with and
        // must still report failure.
        const std::string path = pieceRecords()[1].path;
        std::string expected;
        switch (damage) {
            case Removed:
                remove(path.c_str());
                expected = "Error opening temporary image " + path + "\n";
                break;
            case OtherSize:
                // A readable image of 5 * 5 * 4 = 100 bytes whose size disagrees with the record,
                // which is a different path from data that is no PNG at all.
                ASSERT_TRUE(tu::writePng(path, 5, 5, 6, std::vector<uint8_t>(100, 0)));
                expected = "Temp image " + path + " has wrong dimensions; expected 30x20, got 5x5\n";
                break;
            case Garbage:
                ASSERT_TRUE(wb::writeFile(path, std::vector<uint8_t>(64, 'x')));
                expected = "Error reading data from temporary image " + path + "\n";
                break;
        }
        bool ok = true;
        std::string out = tu::capture([&] { ok = composeFinalImage(); });
        EXPECT_FALSE(ok) << damage;
        EXPECT_NE(out.find(expected), std::string::npos) << out;
        // out_ is still open. Without the flush the file could look incomplete merely because its
        // last bytes were buffered.
        fflush(out_);
        tu::Image img;
        EXPECT_FALSE(tu::readPng("out.png", img)) << "the final picture must stay incomplete";
    }
}

TEST_F(DiskCacheTest, ComposeReportsFailedWrites) {
    // Bytes the stream takes before writes fail. createImage() still succeeds within them, so the
    // error has to surface during composition. The variable is passed by address and outlives the
    // stream.
    size_t budget = 200;
    FILE* f = tu::fullAfter(&budget);
    ASSERT_NE(f, nullptr);
    setOutputName("limited.png");
    tu::capture([&] { ASSERT_TRUE(createImage(f, 300, 200, true)); });
    ASSERT_EQ(load(0, 0, 300, 200), PieceSetup::Ready);
    // Noise keeps the pixels from compressing well, so that the picture data goes beyond the
    // budget.
    g_Settings.noise = 10;
    for (int y = 0; y + 4 <= 200; y += 3)
        for (int x = 0; x + 4 <= 300; x += 3) setPixel(x, y, 1, 0, spriteOptions());
    ASSERT_TRUE(save());
    bool ok = true;
    std::string out = tu::capture([&] { ok = composeFinalImage(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Error writing to 'limited.png'.\n"), std::string::npos) << out;
    // f is not held in out_, so the test releases the state and closes the stream itself.
    releaseCanvasState();
    fclose(f);
}

}  // namespace
