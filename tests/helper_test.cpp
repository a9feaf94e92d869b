// Utilities: clamp, base-36 names, numeric test, file tests, progress lines.
#include "base/numbers.h"
#include "base/platform.h"
#include "base/progress.h"
#include "world/world_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testutil.h"
#include "worldbuilder.h"

// The progress printer reads the clock through time(); this test program
// supplies its own so that the once-per-second throttling can be driven
// without waiting. When no fake time is set, the real clock is used.
static bool g_fakeClock = false;
static time_t g_fakeNow = 0;
extern "C" time_t time(time_t* out) {
    time_t now;
    if (g_fakeClock) {
        now = g_fakeNow;
    } else {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out) *out = now;
    return now;
}

namespace {

struct FakeClock {
    FakeClock() { g_fakeClock = true; }
    ~FakeClock() { g_fakeClock = false; }
};

std::string progress(unsigned int current, unsigned int total) {
    return tu::capture([&] { printProgress(current, total); });
}

}  // namespace

TEST(Helper, Clamp) {
    const std::pair<int, int> cases[] = {{-5, 0},    {INT32_MIN, 0}, {0, 0},     {1, 1},          {254, 254},
                                         {255, 255}, {256, 255},     {300, 255}, {INT32_MAX, 255}};
    for (const auto& c : cases) EXPECT_EQ(clamp(c.first), c.second) << c.first;
}

TEST(Helper, Base36AndBack) {
    const std::pair<int, const char*> cases[] = {
        {0, "0"},     {9, "9"},     {10, "a"},  {35, "z"},       {36, "10"},
        {-37, "-11"}, {1295, "zz"}, {-1, "-1"}, {46656, "1000"}, {INT32_MAX, "zik0zj"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base36(c.first), c.second) << c.first;
        EXPECT_EQ(base10(c.second), c.first) << c.second;
    }
    EXPECT_EQ(base36(INT32_MIN), "-zik0zk");
}

TEST(Helper, Base10ReadsTheLeadingBase36Part) {
    const std::pair<const char*, int> cases[] = {
        {"-11", -37}, {"1A", 46}, {"1a", 46},  {"zz.dat", 1295}, {"Zz", 1295},
        {"", 0},      {"-", 0},   {".dat", 0}, {"12-3", 38},     {"-z.", -35},
    };
    for (const auto& c : cases) EXPECT_EQ(base10(c.first), c.second) << c.first;
}

TEST(Helper, IsNumeric) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},     {"0", true},   {"12", true},   {"-12", true},  {"-", false},
        {"12a", false}, {"+5", false}, {"1-2", false}, {"--1", false}, {" 1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isNumeric(c.first), c.second) << '"' << c.first << '"';
}

TEST(Helper, FileAndDirectoryTests) {
    const std::string tmp = wb::tempDir("helper");
    ASSERT_FALSE(tmp.empty());
    std::string world = tmp + "/world";
    std::string fake = tmp + "/fake";
    std::string file = tmp + "/plain.txt";
    std::filesystem::create_directory(world);
    std::filesystem::create_directories(fake + "/level.dat");  // a directory, not a file
    FILE* f = fopen((world + "/level.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string missing = tmp + "/missing";

    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_FALSE(fileExists(world.c_str()));
    EXPECT_FALSE(fileExists(missing.c_str()));
    EXPECT_TRUE(dirExists(world.c_str()));
    EXPECT_FALSE(dirExists(file.c_str()));
    EXPECT_FALSE(dirExists(missing.c_str()));
    EXPECT_TRUE(isAlphaWorld(world.c_str()));
    EXPECT_FALSE(isAlphaWorld(fake.c_str()));
    EXPECT_FALSE(isAlphaWorld(tmp.c_str()));
    EXPECT_FALSE(isAlphaWorld(missing.c_str()));
}

// Each step: the clock, the call, and the line it must print (or nothing).
TEST(Helper, ProgressIsThrottledPerSecondAndPercent) {
    FakeClock clock;
    struct Step {
        time_t now;
        unsigned int current, total;
        const char* out;
    };
    const Step steps[] = {
        {1000, 0, 200, "[0.00%]\n"},  // a new loop always starts with a line
        {1000, 100, 200, ""},         // same second
        {1001, 1, 200, ""},           // new second, but only 0.5 points more
        {1001, 2, 200, "[1.00%]\n"},  // more than 0.99 points
        {1001, 150, 200, ""},         // same second again
        {999, 150, 200, ""},          // the clock going back does not print
        {1002, 150, 200, "[75.00%]\n"},
        {1002, 200, 200, "[100.00%]\n"},  // the final call prints in the same second
        {1002, 10, 10, "[100.00%]\n"},    // and again, at the same percentage
        {1003, 1, 3, ""},                 // a lower share waits for a new loop
        {1003, 0, 3, "[0.00%]\n"},        // which current 0 starts
        {1003, 1, 3, ""},
        {1004, 1, 3, "[33.33%]\n"},
        {1004, 0, 0, "[100.00%]\n"},  // an empty loop is complete, not nan
    };
    for (const Step& s : steps) {
        g_fakeNow = s.now;
        EXPECT_EQ(progress(s.current, s.total), s.out)
            << "at " << s.now << ": " << s.current << "/" << s.total;
    }
}

TEST(Helper, ProgressRestartsWithEveryLoop) {
    FakeClock clock;
    g_fakeNow = 5000;
    EXPECT_EQ(progress(0, 4), "[0.00%]\n");
    EXPECT_EQ(progress(3, 4), "");
    EXPECT_EQ(progress(4, 4), "[100.00%]\n");
    // current 0 forgets the last time and percentage, so it prints at once.
    EXPECT_EQ(progress(0, 4), "[0.00%]\n");
    EXPECT_EQ(progress(0, 4), "[0.00%]\n");
}
