/*
 * Runs the program for tests that compare memory plans, searches for map sizes and budgets that
 * lead to a wanted plan, and compares the resulting pictures. The two searches first set the
 * global settings from the options, because the size calculations depend on them, then try
 * candidates in ascending order and return the first that fits, or 0. The picture comparisons work
 * on four-byte pixels and describe the first difference for a failure message.
 */
#include "planfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/memory_plan.h"
#include "app/settings.h"
#include "output/canvas.h"
#include "world/dimension_probe.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace pf {

Render render(std::vector<std::string> args, const std::string& world, const std::string& tag) {
    Render r;
    const std::string cwd = wb::tempDir(tag);
    args.push_back(world);
    r.run = tu::runVorlith(args, cwd);
    // The picture is read whatever the exit code was, so r.read alone does not show that the run
    // succeeded.
    r.read = tu::readPng(cwd + "/output.png", r.image);
    return r;
}

// Resets the globals and sets the settings that size the picture and the
// terrain from options.
void applySizingOptions(const std::vector<std::string>& options) {
    // Without the reset, a setting switched on by an earlier call would stay on, as the loop below
    // never switches one off.
    tu::resetGlobals();
    for (const std::string& o : options) {
        if (o == "-3") g_Settings.offsetY = 3;
        if (o == "-night") g_Settings.nightmode = true;
        if (o == "-skylight") g_Settings.skylight = true;
        if (o == "-cave") g_Settings.underground = true;
        if (o == "-blendcave") g_Settings.blendUnderground = true;
        if (o == "-biomes") g_Settings.useBiomes = true;
    }
}

int twoPassSide(const std::vector<std::string>& options, uint64_t& budgetMiB, uint32_t levels,
                uint32_t stored) {
    applySizingOptions(options);
    // The terrain's size follows the levels the plan counts for it.
    g_Pass.levels = stored != 0 ? levelsToPlan(stored, levels) : levels;
    constexpr uint64_t kMiB = 1048576;
    for (int n = 20; n < 400; ++n) {
        int w, h;
        const uint64_t picture = calcImageSize(n, n, levels, g_Settings.offsetY, w, h, false);
        const uint64_t total = tu::terrainSize(n, n) + picture;
        // This is the largest whole number of MiB below total, so the whole map never fits: a
        // total of exactly 300 MiB gives 299, one byte more gives 300.
        const uint64_t b = (total - 1) / kMiB;
        // The half is rounded up, since the larger pass must fit too: 21 chunks split into 11 and
        // 10. With a 100 MiB picture, b must be at least 320. budgetMiB is written only when a
        // size is found.
        if (b * kMiB >= picture + 220 * kMiB && tu::terrainSize(n, (n + 1) / 2) + picture <= b * kMiB) {
            budgetMiB = b;
            return n;
        }
    }
    return 0;
}

uint64_t diskCacheBudget(const std::vector<std::string>& options, int n, uint32_t levels, uint32_t stored) {
    applySizingOptions(options);
    g_Pass.levels = levels;
    int w, h;
    const uint64_t picture = calcImageSize(n, n, levels, g_Settings.offsetY, w, h, false);
    // Going up one MiB at a time makes the first hit the smallest budget. It must use the disk
    // cache, split the map into more than one piece and store fewer levels than are drawn.
    for (uint64_t mib = 1; mib < 256; ++mib) {
        const MemoryPlan plan =
            planPasses(n, n, levels, levelsToPlan(stored, levels), mib * 1048576, picture);
        if (plan.diskCache && plan.splitX * plan.splitZ > 1 && plan.storedLimit < levels) return mib;
    }
    return 0;
}

uint32_t storedAtFirstOf(const std::string& dimensionDir, uint32_t levels, uint32_t minLevel) {
    const DimensionProbe probe = probeDimension(dimensionDir + "/region");
    // Widening to signed 64 bits first lets the reach go negative, when the blocks end below
    // minLevel, instead of wrapping to a huge value.
    const int64_t reach = int64_t(probe.blocksEnd) - probe.levels.lowest - minLevel;
    return std::min(levels, firstStoredLevels(reach, probe.levels.lowest));
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Stepping by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

bool hasDrawnPixels(const tu::Image& img) {
    // Index 3 is the alpha byte of the first pixel, and steps of 4 visit only alpha bytes.
    for (size_t i = 3; i < img.rgba.size(); i += 4)
        if (img.rgba[i] != 0) return true;
    return false;
}

std::string mismatch(const tu::Image& a, const tu::Image& b) {
    if (a.width != b.width || a.height != b.height) return "size differs";
    size_t n = 0;
    std::string first;
    // n++ runs only for differing pixels, so n counts them all while just the first, in row order,
    // is formatted. Equal pictures give "0 pixels differ; " and not an empty string.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (memcmp(a.px(x, y), b.px(x, y), 4) != 0 && n++ == 0) {
                char buf[160];
                snprintf(buf, sizeof buf, "first at (%d, %d): %u %u %u %u vs %u %u %u %u", x, y,
                         a.px(x, y)[0], a.px(x, y)[1], a.px(x, y)[2], a.px(x, y)[3], b.px(x, y)[0],
                         b.px(x, y)[1], b.px(x, y)[2], b.px(x, y)[3]);
                first = buf;
            }
    return std::to_string(n) + " pixels differ; " + first;
}

bool movedDown(const tu::Image& above, const tu::Image& below, int rows, std::string& why) {
    // Checking the sizes first keeps y + rows inside below in the loops that follow: 400 rows
    // moved by 128 need a height of 528.
    if (below.width != above.width || below.height != above.height + rows) {
        why = "the pictures are " + std::to_string(above.width) + "x" + std::to_string(above.height) +
              " and " + std::to_string(below.width) + "x" + std::to_string(below.height);
        return false;
    }
    size_t drawnAbove = 0, differ = 0;
    std::string first;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < below.width; ++x) drawnAbove += below.px(x, y)[3] != 0;
    for (int y = 0; y < above.height; ++y)
        for (int x = 0; x < above.width; ++x) {
            const uint8_t *a = above.px(x, y), *b = below.px(x, y + rows);
            // The count goes up for each differing pixel, but only the first gets past this line
            // to be described.
            if (memcmp(a, b, 4) == 0 || differ++ > 0) continue;
            char buf[160];
            snprintf(buf, sizeof buf, " (first at (%d, %d): %u %u %u %u moved to %u %u %u %u)", x, y, a[0],
                     a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
            first = buf;
        }
    // why is filled on success as well, with both counts at 0, so callers must go by the return
    // value.
    why = std::to_string(drawnAbove) + " pixels drawn in the added rows, " + std::to_string(differ) +
          " pixels differ" + first;
    return drawnAbove == 0 && differ == 0;
}

uint32_t hash(int x, int z, int salt) {
    // The casts make negative coordinates and large products wrap modulo 2^32, where signed
    // overflow would be undefined.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(z) * 19349663u ^
                 static_cast<uint32_t>(salt) * 83492791u;
    // Multiplication carries changes only towards higher bits; the shifts bring them back down,
    // which matters to callers that take a small remainder. All-zero arguments still give 0.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

}  // namespace pf
