// The cost of looking up the cell of a named block state, as the decoder
// does once per palette entry of every section: a mix of names without key
// properties, with them, with a namespace, and of unknown mod blocks.
// Prints nanoseconds per lookup.
#include <chrono>
#include <cstdio>
#include <vector>

#include "colors/block_slots.h"
#include "colors/block_states.h"
#include "colors/colors.h"

int main() {
    loadColors();
    resetBlockSlots();
    const StateProperty slab[] = {{"type", "top"}, {"waterlogged", "false"}};
    const StateProperty stairs[] = {
        {"facing", "east"}, {"half", "bottom"}, {"shape", "straight"}, {"waterlogged", "false"}};
    const StateProperty grass[] = {{"snowy", "false"}};
    const StateProperty wheat[] = {{"age", "7"}};
    struct Lookup {
        const char* name;
        const StateProperty* props;
        size_t count;
    };
    const std::vector<Lookup> mix = {
        {"minecraft:stone", nullptr, 0},
        {"minecraft:deepslate", nullptr, 0},
        {"minecraft:air", nullptr, 0},
        {"minecraft:grass_block", grass, 1},
        {"minecraft:dirt", nullptr, 0},
        {"minecraft:oak_slab", slab, 2},
        {"minecraft:oak_stairs", stairs, 4},
        {"minecraft:wheat", wheat, 1},
        {"minecraft:water", nullptr, 0},
        {"minecraft:copper_ore", nullptr, 0},
        {"minecraft:tuff", nullptr, 0},
        {"minecraft:cave_air", nullptr, 0},
        {"biomesoplenty:fir_planks", nullptr, 0},
    };
    constexpr int kRounds = 200000;
    unsigned sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (const Lookup& l : mix) sum += blockStateCell(l.name, l.props, l.count);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f ns per lookup (%zu lookups, check %u)\n", ns / (double(kRounds) * double(mix.size())),
                size_t(kRounds) * mix.size(), sum);
    return 0;
}
