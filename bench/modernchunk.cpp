// Conversion of the bench world's McRegion chunks to 1.18 block states.
#include "modernchunk.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LegacyState {
    int id, data;
    const char* name;
    const char* properties;
};
#include "colors/generated/legacy_states.inc"

using Properties = std::vector<std::pair<std::string, std::string>>;

// "key=value,key=value" as pairs, in their order.
Properties parseProperties(const std::string& text) {
    Properties out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        const size_t eq = item.find('=');
        out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        at = end + 1;
    }
    return out;
}

// The state of every id:data (index id * 16 + data). A data value 1.12
// does not use takes the state of the block's default: the entry without
// properties if the block has one (a torch of data 0 stands), else data 0,
// else the block's first entry.
struct LegacyTable {
    std::vector<wb::BlockState> states;
    LegacyTable() : states(4096, wb::BlockState{"minecraft:air", {}}) {
        std::vector<const LegacyState*> exact(4096, nullptr), fallback(256, nullptr);
        auto rank = [](const LegacyState& s) { return s.properties[0] == '\0' ? 2 : s.data == 0 ? 1 : 0; };
        for (const LegacyState& s : kLegacyStates) {
            exact[size_t(s.id * 16 + s.data)] = &s;
            const LegacyState*& f = fallback[size_t(s.id)];
            if (!f || rank(s) > rank(*f)) f = &s;
        }
        for (size_t i = 0; i < 4096; ++i) {
            const LegacyState* s = exact[i] ? exact[i] : fallback[i / 16];
            if (s) states[i] = {std::string("minecraft:") + s->name, parseProperties(s->properties)};
        }
    }
};

const LegacyTable& legacyTable() {
    static const LegacyTable table;
    return table;
}

uint8_t nibble(const std::vector<uint8_t>& a, int i) {
    return uint8_t((a[size_t(i / 2)] >> ((i & 1) * 4)) & 15);
}

// Fills the section Ys that get no SkyLight or BlockLight: from the top
// down, the sections of air in full sky light (the reader takes the light
// of the open sky for them), and every section without block light.
void leaveOutLight(wb::PaletteChunk& p, bool sky) {
    const int first = p.lowest / 16, last = (p.lowest + p.levels) / 16 - 1;
    bool openSky = sky;
    for (int y = last; y >= first; --y) {
        const size_t base = size_t(y * 16 - p.lowest) * 256;
        const auto block = p.blockLight.begin() + long(base);
        if (std::all_of(block, block + 4096, [](uint8_t v) { return v == 0; })) p.noBlockLight.push_back(y);
        const auto states = p.blocks.begin() + long(base);
        const auto skyLight = p.skyLight.begin() + long(base);
        openSky = openSky && std::all_of(states, states + 4096, [](uint16_t b) { return b == 0; }) &&
                  std::all_of(skyLight, skyLight + 4096, [](uint8_t v) { return v == 15; });
        if (!sky || openSky) p.noSkyLight.push_back(y);
    }
}

}  // namespace

wb::PaletteChunk toModern(const wb::Chunk& c, ModernDimension dimension) {
    const bool overworld = dimension == ModernDimension::kOverworld;
    wb::PaletteChunk p(c.x, c.z, wb::PaletteLayout::kRoot, overworld ? -64 : 0, overworld ? 384 : 256);
    p.status = "minecraft:full";
    p.biomeNames = {overworld                               ? "minecraft:plains"
                    : dimension == ModernDimension::kNether ? "minecraft:nether_wastes"
                                                            : "minecraft:the_end"};
    const LegacyTable& table = legacyTable();
    std::vector<int> local(4096, -1);  // id * 16 + data -> index in p.states
    auto stateOf = [&](int key) {
        if (local[size_t(key)] < 0) {
            const wb::BlockState& s = table.states[size_t(key)];
            local[size_t(key)] = p.state(s.name, s.properties);
        }
        return uint16_t(local[size_t(key)]);
    };
    if (overworld) {
        const uint16_t deepslate = p.state("minecraft:deepslate", {{"axis", "y"}});
        const uint16_t bedrock = p.state("minecraft:bedrock");
        std::fill(p.blocks.begin(), p.blocks.begin() + 256, bedrock);
        std::fill(p.blocks.begin() + 256, p.blocks.begin() + 64 * 256, deepslate);
        std::fill(p.skyLight.begin(), p.skyLight.begin() + 64 * 256, 0);
    }
    const int base = -p.lowest;  // level 0
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < 128; ++y) {
                const int i = y + 128 * lz + 2048 * lx;
                const size_t to = size_t((base + y) * 256 + lz * 16 + lx);
                p.blocks[to] = stateOf(c.blocks[size_t(i)] * 16 + nibble(c.data, i));
                p.blockLight[to] = nibble(c.blockLight, i);
                p.skyLight[to] = nibble(c.skyLight, i);
            }
    leaveOutLight(p, overworld);
    return p;
}
