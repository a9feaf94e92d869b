/*
 * Builds small worlds from lists of blocks, runs the program on a world and turns the picture and
 * its JSON description into values a test can compare. Both world writers collect blocks per chunk
 * in a map, hand each finished chunk to a wb::World and flush the regions last. render names both
 * output files itself, then reads them back, the JSON through readInfoJson. That JSON is searched
 * as text, not parsed, so the lookups depend on the exact spacing of "key" : value.
 */
#include "mapfixture.h"

#include <cstdlib>
#include <map>

#include "worldbuilder.h"

namespace mf {

namespace {

// The integer after "key" : in text, searching from the position of after
// (empty: from the start); false when missing.
bool jsonNumber(const std::string& text, const std::string& after, const std::string& key, long long& v) {
    // The section name only sets where the search starts, not where it ends: "x" after "image"
    // skips the origin's "x", but a key missing from its section would match in a later one.
    size_t from = after.empty() ? 0 : text.find("\"" + after + "\"");
    if (from == std::string::npos) return false;
    const size_t k = text.find("\"" + key + "\" : ", from);
    if (k == std::string::npos) return false;
    char* end = nullptr;
    // The 5 covers two quotes, two spaces and the colon, so for key x the number starts 6
    // characters after k.
    const char* start = text.c_str() + k + key.size() + 5;
    v = std::strtoll(start, &end, 10);
    return end != start;
}

}  // namespace

void writeWorld(const std::string& dir, const std::vector<Block>& blocks,
                const std::vector<std::pair<int, int>>& emptyChunks) {
    wb::World w(dir);
    std::map<std::pair<int, int>, wb::Chunk> chunks;
    for (const auto& c : emptyChunks) chunks.emplace(c, wb::Chunk(c.first, c.second));
    for (const Block& b : blocks) {
        // Rounding down keeps local coordinates in 0..15 for negative positions: x = -1 falls in
        // chunk -1 and becomes -1 + 16 = 15.
        const int cx = wb::floorDiv(b.x, 16), cz = wb::floorDiv(b.z, 16);
        // emplace leaves a chunk that is already there alone, so earlier blocks survive and a
        // chunk also listed as empty is simply filled.
        auto it = chunks.emplace(std::make_pair(cx, cz), wb::Chunk(cx, cz)).first;
        it->second.set(b.x - 16 * cx, b.level, b.z - 16 * cz, b.id);
    }
    for (const auto& c : chunks) w.addRegionChunk(c.second);
    w.flushRegions();
}

void writeWorld1_18(const std::string& dir, const std::vector<Block>& blocks,
                    const std::vector<std::pair<int, int>>& emptyChunks) {
    wb::World w(dir);
    std::map<std::pair<int, int>, wb::PaletteChunk> chunks;
    const auto chunkAt = [&](int cx, int cz) -> wb::PaletteChunk& {
        return chunks
            .emplace(std::make_pair(cx, cz), wb::PaletteChunk(cx, cz, wb::PaletteLayout::kRoot, -64, 384))
            .first->second;
    };
    for (const auto& c : emptyChunks) chunkAt(c.first, c.second);
    for (const Block& b : blocks) {
        const int cx = wb::floorDiv(b.x, 16), cz = wb::floorDiv(b.z, 16);
        chunkAt(cx, cz).set(b.x - 16 * cx, b.level, b.z - 16 * cz, "minecraft:stone");
    }
    for (const auto& c : chunks) w.addPaletteChunk(c.second);
    w.flushRegions();
}

bool readInfoJson(const std::string& path, MapGeometry& g, int& width, int& height) {
    const std::string text = tu::slurp(path);
    long long ox, oy, scaling, w, h;
    if (!jsonNumber(text, "origin", "x", ox) || !jsonNumber(text, "origin", "y", oy) ||
        !jsonNumber(text, "geometry", "scaling", scaling) || !jsonNumber(text, "image", "x", w) ||
        !jsonNumber(text, "image", "y", h))
        return false;
    const size_t k = text.find("\"orientation\" : \"");
    if (k == std::string::npos) return false;
    // 17 is the length of the searched text, including the quote that opens the value.
    const std::string name = text.substr(k + 17, text.find('"', k + 17) - (k + 17));
    const char* names[] = {"North", "East", "South", "West"};
    // An unknown name leaves -1, which makes the result false although the other fields are
    // filled.
    g.orientation = -1;
    for (int i = 0; i < 4; ++i)
        if (name == names[i]) g.orientation = i;
    g.originX = ox;
    g.originY = oy;
    g.scaling = int(scaling);
    width = int(w);
    height = int(h);
    return g.orientation >= 0;
}

Render render(const std::string& world, const std::vector<std::string>& options) {
    Render r;
    const std::string dir = wb::tempDir("render");
    r.dir = dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-info", dir + "/info.json", "-file", dir + "/map.png", world});
    const tu::RunResult run = tu::runVorlith(args, dir);
    r.out = run.out;
    // The checks stop at the first failure, so after a failed run neither file is read.
    r.ok = run.exitCode == 0 && tu::readPng(dir + "/map.png", r.picture) &&
           readInfoJson(dir + "/info.json", r.geometry, r.width, r.height);
    return r;
}

const char* orientationOption(int o) {
    static const char* const names[] = {"-north", "-east", "-south", "-west"};
    return o >= 0 && o < 4 ? names[o] : "";
}

bool opaqueBox(const tu::Image& image, Box& box) {
    // Starting inside out lets the first opaque pixel set all four edges; with none, right stays
    // -1.
    box = Box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.px(x, y)[3] == 0) continue;
            if (x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            if (y < box.top) box.top = y;
            if (y > box.bottom) box.bottom = y;
        }
    }
    return box.right >= 0;
}

}  // namespace mf
