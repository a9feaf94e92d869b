// A directory's output is replaced as a whole on commit and left alone
// otherwise; the tile file rule claims tile names and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/cleanup.h"
#include "base/replacing_directory.h"
#include "output/tile_writer.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // relative path -> bytes; directories end in '/'

struct NameCase {
    const char* name;
    bool tile;
};

TEST(TileFileName, ClaimsTheTileWritersNamesOnly) {
    // The accepted shape is x, digits, y, digits, z, digits and .png, matched from the first
    // character to the last. Leading zeros pass, as in x007y0z9.png; a sign, a missing number,
    // capitals, swapped axes or anything before or after do not. xylophone-zebra.png has x, y and
    // z in the right order and ends in .png, so a rule that did not insist on digits would claim a
    // user's picture.
    const NameCase cases[] = {
        {"x0y0z0.png", true},      {"x12y345z5.png", true},        {"x007y0z9.png", true},
        {"x0y0z0.png.bak", false}, {"xylophone-zebra.png", false}, {"x0y0z.png", false},
        {"x-1y0z0.png", false},    {"X0Y0Z0.png", false},          {"x0y0z0.PNG", false},
        {"x0y0z0", false},         {".x0y0z0.png", false},         {"x0z0y0.png", false},
        {"x0y0z0png", false},      {"xy0z0.png", false},           {"", false},
    };
    // The quotes keep the empty name visible in a failure message.
    for (const NameCase& c : cases) EXPECT_EQ(isTileFileName(c.name), c.tile) << '"' << c.name << '"';
}

// A folder the user keeps tiles in, among files of their own.
std::string folderWithEarlierTiles() {
    // The four files play different parts: a tile that the tests write again, a tile that no later
    // output names, an ordinary file, and a near miss of a tile name. The last two belong to the
    // user and must survive whatever the tests do.
    const std::string dir = wb::tempDir("tiles-folder");
    wb::writeText(dir + "/x0y0z0.png", "earlier");
    wb::writeText(dir + "/x5y5z5.png", "earlier, larger render");
    wb::writeText(dir + "/notes.txt", "mine");
    wb::writeText(dir + "/xylophone-zebra.png", "mine too");
    return dir;
}

TEST(ReplacingDirectory, CommitPutsTheNewTilesInAndTheStaleOnesOut) {
    const std::string dir = folderWithEarlierTiles();
    const Files before = tu::filesBelow(dir);
    ReplacingDirectory out;
    ASSERT_EQ(out.open(dir, isTileFileName), DirectoryOpen::Opened);
    // One name the folder already has and one it lacks, so the commit must both overwrite and add.
    // x5y5z5.png is not staged and therefore has to go.
    wb::writeText(out.staging() + "/x0y0z0.png", "new");
    wb::writeText(out.staging() + "/x0y1z0.png", "new");
    // Until the commit the folder shows only the earlier tiles (and the
    // hidden staging directory).
    Files during = tu::filesBelow(dir);
    // operator[] adds an empty entry for a name that is missing; the comparison with the earlier
    // bytes then reports it.
    for (const auto& f : before) EXPECT_EQ(during[f.first], f.second) << f.first;
    EXPECT_EQ(during.size(), before.size() + 3);  // staging directory and its two files

    ASSERT_TRUE(out.commit());
    EXPECT_EQ(tu::filesBelow(dir), (Files{{"notes.txt", "mine"},
                                          {"x0y0z0.png", "new"},
                                          {"x0y1z0.png", "new"},
                                          {"xylophone-zebra.png", "mine too"}}));
    EXPECT_TRUE(out.staging().empty());
}

TEST(ReplacingDirectory, DiscardLeavesTheFolderAsItWas) {
    const std::string dir = folderWithEarlierTiles();
    const Files before = tu::filesBelow(dir);
    {
        ReplacingDirectory out;
        ASSERT_EQ(out.open(dir, isTileFileName), DirectoryOpen::Opened);
        wb::writeText(out.staging() + "/x0y0z0.png", "half");
        // discard() must leave the object ready for the second open() below, not just clear the
        // staging directory.
        out.discard();
        EXPECT_EQ(tu::filesBelow(dir), before);
        ASSERT_EQ(out.open(dir, isTileFileName), DirectoryOpen::Opened);
        // This second staging directory is left to the destructor, which has to clean up just as
        // the explicit discard() did.
        wb::writeText(out.staging() + "/x0y0z0.png", "half");
    }  // never committed
    EXPECT_EQ(tu::filesBelow(dir), before);
}

// A web map: page files and a tiles/ tree of its own, replaced as a whole.
TEST(ReplacingDirectory, ASubtreeOfTheOutputIsReplacedWhole) {
    const std::string dir = wb::tempDir("webmap-folder");
    wb::writeText(dir + "/index.html", "earlier page");
    wb::writeText(dir + "/tiles/0/0/0.png", "earlier");
    wb::writeText(dir + "/tiles/3/9/9.png", "earlier, deeper zoom");
    wb::writeText(dir + "/mine.txt", "mine");
    // The rule is asked about names directly inside the folder, so claiming "tiles" covers the
    // whole tree below it, although it would refuse "3" or "9.png". leaflet.css is claimed but
    // neither present nor staged, and that must not make the commit fail.
    const auto page = [](const std::string& name) {
        return name == "index.html" || name == "leaflet.js" || name == "leaflet.css" || name == "tiles";
    };
    ReplacingDirectory out;
    ASSERT_EQ(out.open(dir, page), DirectoryOpen::Opened);
    wb::writeText(out.staging() + "/index.html", "page");
    wb::writeText(out.staging() + "/leaflet.js", "script");
    wb::writeText(out.staging() + "/tiles/0/0/0.png", "tile");
    ASSERT_TRUE(out.commit());
    // tiles/3/ is gone: the old and new trees are not merged, so no deeper zoom level of the
    // earlier map remains beside the new page.
    EXPECT_EQ(tu::filesBelow(dir), (Files{{"index.html", "page"},
                                          {"leaflet.js", "script"},
                                          {"mine.txt", "mine"},
                                          {"tiles/", ""},
                                          {"tiles/0/", ""},
                                          {"tiles/0/0/", ""},
                                          {"tiles/0/0/0.png", "tile"}}));
}

// What a failed or interrupted run removes: the staging directory, and the
// folder when the run created it.
TEST(ReplacingDirectory, RegisteredForRemovalUntilCommitted) {
    const std::string base = wb::tempDir("tiles-cleanup");
    const std::string existing = folderWithEarlierTiles();
    const Files before = tu::filesBelow(existing);
    ReplacingDirectory created, kept;
    // base/new does not exist yet, so open() creates it and cleanup has to remove it again; the
    // folder opened next was there before and may lose only its staging directory.
    ASSERT_EQ(created.open(base + "/new", isTileFileName), DirectoryOpen::Opened);
    ASSERT_EQ(kept.open(existing, isTileFileName), DirectoryOpen::Opened);
    wb::writeText(created.staging() + "/x0y0z0.png", "half");
    wb::writeText(kept.staging() + "/x0y0z0.png", "half");
    // Both objects are still open here, so the removal has to work from what they registered and
    // not from their destructors.
    cleanup::removeRegistered();
    EXPECT_EQ(tu::listDir(base), Lines{});
    EXPECT_EQ(tu::filesBelow(existing), before);

    // A committed folder the run created stays.
    ReplacingDirectory done;
    ASSERT_EQ(done.open(base + "/done", isTileFileName), DirectoryOpen::Opened);
    wb::writeText(done.staging() + "/x0y0z0.png", "new");
    ASSERT_TRUE(done.commit());
    // Were anything of this output still registered after commit(), this call would take the
    // finished folder away.
    cleanup::removeRegistered();
    EXPECT_EQ(tu::filesBelow(base), (Files{{"done/", ""}, {"done/x0y0z0.png", "new"}}));
}

TEST(ReplacingDirectory, APathThatIsNoDirectoryIsRefusedWithItsReason) {
    const std::string dir = wb::tempDir("tiles-refused");
    wb::writeText(dir + "/afile", "mine");
    ReplacingDirectory out;
    // Cleared first, so that a value left by an earlier call cannot satisfy the check on the
    // reason.
    errno = 0;
    EXPECT_EQ(out.open(dir + "/afile", isTileFileName), DirectoryOpen::NoDirectory);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    // Only the last part of a path may be created: base/new worked above because base existed,
    // while here the parent is absent too.
    EXPECT_EQ(out.open(dir + "/missing/tiles", isTileFileName), DirectoryOpen::NoDirectory);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(tu::filesBelow(dir), (Files{{"afile", "mine"}}));
}

}  // namespace
