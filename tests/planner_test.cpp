// Pass planner: area order, area bounds, picture start values, edge flags
// and the end of the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/pass_planner.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/terrain.h"

namespace {

struct Area {
    int fromX, fromZ, toX, toZ;
    int startX, startY;
    int bottomLeft, bottomRight;
};

void setMap(int fromX, int fromZ, int toX, int toZ, int orientation) {
    tu::resetGlobals();
    g_Pass.totalFromChunkX = fromX;
    g_Pass.totalFromChunkZ = fromZ;
    g_Pass.totalToChunkX = toX;
    g_Pass.totalToChunkZ = toZ;
    g_Settings.orientation = Orientation(orientation);
}

// Runs the plan to its end; returns the areas and what was printed.
std::vector<Area> runPlan(PassPlanner& planner, std::string& out) {
    std::vector<Area> areas;
    out = tu::capture([&] {
        for (int guard = 0; guard < 100; ++guard) {
            PictureStart start{0, 0};
            if (!planner.nextArea(start)) break;
            areas.push_back({g_Pass.fromChunkX, g_Pass.fromChunkZ, g_Pass.toChunkX, g_Pass.toChunkZ, start.x,
                             start.y, g_Pass.atBottomLeft, g_Pass.atBottomRight});
        }
    });
    return areas;
}

std::vector<Area> runPlan(int splitX, int splitZ, std::string& out) {
    PassPlanner planner(splitX, splitZ);
    return runPlan(planner, out);
}

void expectAreas(const std::vector<Area>& got, const std::vector<Area>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::string(what) + " pass " + std::to_string(i + 1));
        EXPECT_EQ(got[i].fromX, want[i].fromX);
        EXPECT_EQ(got[i].fromZ, want[i].fromZ);
        EXPECT_EQ(got[i].toX, want[i].toX);
        EXPECT_EQ(got[i].toZ, want[i].toZ);
        EXPECT_EQ(got[i].startX, want[i].startX);
        EXPECT_EQ(got[i].startY, want[i].startY);
        EXPECT_EQ(got[i].bottomLeft, want[i].bottomLeft);
        EXPECT_EQ(got[i].bottomRight, want[i].bottomRight);
    }
}

TEST(Planner, OneByTwoEastOnTenByTen) {
    setMap(0, 0, 10, 10, East);
    PassPlanner planner(1, 2);
    std::string out;
    const std::vector<Area> areas = runPlan(planner, out);
    expectAreas(areas, {{0, 0, 10, 5, 3, 5, 1, 0}, {0, 5, 10, 10, 163, 85, 1, 1}}, "East 1x2");
    EXPECT_EQ(out, "Pass 1 of 2...\nPass 2 of 2...\n");

    // After the last area every call ends the plan, prints nothing and
    // leaves the bounds and start values alone.
    for (int i = 0; i < 3; ++i) {
        PictureStart start{7, 9};
        bool more = true;
        const std::string printed = tu::capture([&] { more = planner.nextArea(start); });
        EXPECT_FALSE(more);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(start.x, 7);
        EXPECT_EQ(start.y, 9);
        EXPECT_EQ(g_Pass.fromChunkZ, 5);
        EXPECT_EQ(g_Pass.toChunkZ, 10);
    }
}

TEST(Planner, LastAreaIsCutAtTheMapEdge) {
    // 7 chunks along X in 3 areas: 3, 3 and 1 chunks. North runs X upward.
    setMap(0, 0, 7, 1, North);
    std::string out;
    std::vector<Area> areas = runPlan(3, 1, out);
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(out, "Pass 1 of 3...\nPass 2 of 3...\nPass 3 of 3...\n");
    const int want[3][2] = {{0, 3}, {3, 6}, {6, 7}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(areas[i].fromX, want[i][0]);
        EXPECT_EQ(areas[i].toX, want[i][1]);
        EXPECT_EQ(areas[i].fromZ, 0);
        EXPECT_EQ(areas[i].toZ, 1);
    }
    // East hands out the same areas from the other end.
    setMap(0, 0, 7, 1, East);
    areas = runPlan(3, 1, out);
    ASSERT_EQ(areas.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(areas[i].fromX, want[2 - i][0]);
        EXPECT_EQ(areas[i].toX, want[2 - i][1]);
    }
}

// A 2 x 2 grid on a map of chunks X 0..3 and Z 0..5 (areas of 2 x 3
// chunks), in all four orientations: the areas run from the picture's top
// to its bottom, and the edge flags mark the areas at the bottom edges.
TEST(Planner, TwoByTwoGridInEveryOrientation) {
    struct Case {
        int orientation;
        std::vector<Area> areas;
    };
    const char* const names[] = {"North", "East", "South", "West"};
    // The grid's cells by their chunks, named for their lowest chunk: c20 is X 2..3, Z 0..2.
    struct Cell {
        int fromX, fromZ, toX, toZ;
    };
    const Cell c00{0, 0, 2, 3}, c20{2, 0, 4, 3}, c03{0, 3, 2, 6}, c23{2, 3, 4, 6};
    // The cell's area with its picture start and edge flags.
    const auto at = [](const Cell& c, int startX, int startY, int bottomLeft, int bottomRight) {
        return Area{c.fromX, c.fromZ, c.toX, c.toZ, startX, startY, bottomLeft, bottomRight};
    };
    const std::vector<Case> cases = {
        {North, {at(c00, 99, 5, 0, 0), at(c20, 163, 37, 0, 1), at(c03, 3, 53, 1, 0), at(c23, 67, 85, 1, 1)}},
        {East, {at(c20, 67, 5, 0, 0), at(c00, 3, 37, 1, 0), at(c23, 163, 53, 0, 1), at(c03, 99, 85, 1, 1)}},
        {South, {at(c23, 99, 5, 0, 0), at(c03, 163, 37, 0, 1), at(c20, 3, 53, 1, 0), at(c00, 67, 85, 1, 1)}},
        {West, {at(c03, 67, 5, 0, 0), at(c23, 3, 37, 1, 0), at(c00, 163, 53, 0, 1), at(c20, 99, 85, 1, 1)}},
    };
    for (const Case& c : cases) {
        setMap(0, 0, 4, 6, c.orientation);
        std::string out;
        expectAreas(runPlan(2, 2, out), c.areas, names[c.orientation]);
        EXPECT_EQ(out, "Pass 1 of 4...\nPass 2 of 4...\nPass 3 of 4...\nPass 4 of 4...\n");
    }
}

// 7 chunks in 5 areas of 2: the fifth cell lies past the map (it is empty),
// so the map's far edge belongs to the fourth area, which gets the flag.
TEST(Planner, EdgeFlagGoesToTheAreaThatReachesTheEdge) {
    struct Case {
        int orientation;
        std::vector<int> fromX, bottomLeft, bottomRight;
    };
    const std::vector<Case> cases = {
        {North, {0, 2, 4, 6, 8}, {1, 1, 1, 1, 1}, {0, 0, 0, 1, 1}},
        {West, {0, 2, 4, 6, 8}, {0, 0, 0, 1, 1}, {1, 1, 1, 1, 1}},
        {East, {8, 6, 4, 2, 0}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
        {South, {8, 6, 4, 2, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        setMap(0, 0, 7, 1, c.orientation);
        std::string out;
        const std::vector<Area> areas = runPlan(5, 1, out);
        ASSERT_EQ(areas.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " pass " + std::to_string(i + 1));
            EXPECT_EQ(areas[i].fromX, c.fromX[i]);
            EXPECT_EQ(areas[i].toX, std::min(c.fromX[i] + 2, 7));
            EXPECT_EQ(areas[i].bottomLeft, c.bottomLeft[i]);
            EXPECT_EQ(areas[i].bottomRight, c.bottomRight[i]);
        }
    }
}

TEST(Planner, OffsetMapKeepsDistancesToItsEdges) {
    // The same 1 x 2 plan on a map that does not start at chunk 0.
    setMap(-20, 7, -10, 17, East);
    std::string out;
    expectAreas(runPlan(1, 2, out), {{-20, 7, -10, 12, 3, 5, 1, 0}, {-20, 12, -10, 17, 163, 85, 1, 1}},
                "offset");
}

}  // namespace
