#include "planfixture.h"

#include "app/settings.h"
#include "output/canvas.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace pf {

Render render(std::vector<std::string> args, const std::string& world, const std::string& tag) {
    Render r;
    const std::string cwd = wb::tempDir(tag);
    args.push_back(world);
    r.run = tu::runVorlith(args, cwd);
    r.read = tu::readPng(cwd + "/output.png", r.image);
    return r;
}

int twoPassSide(const std::vector<std::string>& options, uint64_t& budgetMiB) {
    tu::resetGlobals();
    g_Pass.levels = 128;
    for (const std::string& o : options) {
        if (o == "-3") g_Settings.offsetY = 3;
        if (o == "-night") g_Settings.nightmode = true;
        if (o == "-skylight") g_Settings.skylight = true;
        if (o == "-cave") g_Settings.underground = true;
        if (o == "-blendcave") g_Settings.blendUnderground = true;
        if (o == "-biomes") g_Settings.useBiomes = true;
    }
    constexpr uint64_t kMiB = 1048576;
    for (int n = 20; n < 400; ++n) {
        int w, h;
        const uint64_t picture = calcImageSize(n, n, 128, w, h, false);
        const uint64_t total = calcTerrainSize(n, n) + picture;
        const uint64_t b = (total - 1) / kMiB;
        if (b * kMiB >= picture + 220 * kMiB && calcTerrainSize(n, (n + 1) / 2) + picture <= b * kMiB) {
            budgetMiB = b;
            return n;
        }
    }
    return 0;
}

}  // namespace pf
