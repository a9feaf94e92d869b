/*
 * Turns the settled state of a run into the plain values shown on the web map's page.
 * describeWebMap reads g_Settings and g_Pass without changing them, takes size, crop and time from
 * the picture it is given, and leaves the wording to the helpers above it. Level bounds are kept
 * as an offset from the dimension's lowest level and become world levels only here.
 */
#include "app/web_map_info.h"

#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "base/orientation.h"
#include "colors/colors.h"

namespace {

// The name of the folder path names: the last component of the path with
// links, "." and ".." resolved (of path itself when that fails).
std::string folderName(std::string path) {
    // With a null buffer realpath allocates the result, so it is copied into path and then freed.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        path = resolved;
        free(resolved);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    // The root "/" is returned whole, since cutting after its slash would leave an empty name.
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

const char* dimensionName(const Settings& s) {
    if (s.hell) return "Nether";
    if (s.endDimension) return "The End";
    return "Overworld";
}

// The options that change what the map shows, in words; empty: none.
std::string modeNames(const Settings& s, const PassState& pass) {
    std::string out;
    const auto add = [&out](const std::string& word) { out += (out.empty() ? "" : ", ") + word; };
    if (s.nightmode) add("night");
    if (s.underground) add("caves");
    if (s.blendUnderground && !s.underground) add("caves blended over the map");
    if (s.skylight) add("skylight");
    if (s.useBiomes) add("biomes");
    if (s.blendAll) add("blend all");
    if (s.serverHell) add("server nether");
    if (s.noise != 0) add("noise " + std::to_string(s.noise));
    if (s.offsetY != 2) add(std::to_string(s.offsetY) + " pixels a level");
    const uint32_t top = pass.levels + pass.minLevel;
    // A range covering the whole dimension adds nothing. With lowest -64, count 384, minLevel 64
    // and levels 128, top is 192 and the text reads "levels 0 to 127".
    if (pass.minLevel != 0 || top != pass.world.count)
        add("levels " + std::to_string(pass.world.lowest + int32_t(pass.minLevel)) + " to " +
            std::to_string(pass.world.lowest + int32_t(top) - 1));
    return out;
}

}  // namespace

WebMapInfo describeWebMap(const RenderedPicture& picture) {
    const Settings& s = g_Settings;
    WebMapInfo info;
    const ChunkArea total = g_Pass.totalArea();
    const PixelOffset origin = mapOrigin(s.orientation, total, s.offsetY, g_Pass.world.count);
    // The origin is computed for the uncropped map, so the crop is taken off: 500 with 120 pixels
    // cut gives 380.
    info.geometry.originX = origin.x - picture.cropLeft;
    info.geometry.originY = origin.y - picture.cropTop;
    info.geometry.scaling = s.offsetY;
    info.geometry.orientation = s.orientation;
    // One past the highest drawn level, unlike the inclusive bound modeNames prints.
    info.geometry.topLevel = g_Pass.world.lowest + static_cast<int>(g_Pass.levels + g_Pass.minLevel);
    info.geometry.worldLevels = static_cast<int>(g_Pass.world.count);
    info.width = picture.width;
    info.height = picture.height;
    info.worldName = s.worldPath != nullptr ? folderName(s.worldPath) : "";
    info.dimension = dimensionName(s);
    info.modes = modeNames(s, g_Pass);
    info.renderSeconds = picture.seconds;
    for (const Marker& m : s.markers) {
        const uint8_t* c = colors[m.color];
        // Widened before multiplying so that a far chunk cannot overflow; chunk -2 with offset 5
        // gives block -27.
        info.markers.push_back({int64_t(m.chunkX) * 16 + m.offsetX, int64_t(m.chunkZ) * 16 + m.offsetZ,
                                c[PRED], c[PGREEN], c[PBLUE]});
    }
    if (s.outputFileGiven && s.webMapPath != nullptr) info.pictureFile = pageLink(s.webMapPath, s.outputFile);
    return info;
}
