/*
 * Turns a named block state into an appearance index, and that into a cell entry. The name is
 * split at its namespace and looked up in the generated table; when it is unknown or belongs to
 * another namespace, its words are matched against families of similar blocks. The chosen block's
 * key properties then select one appearance from its run in kStateAppearances, and
 * appearanceCellEntry supplies the cell. The tables used here stay constant once built, but the
 * cells are state shared with the numeric blocks, so resetBlockSlots has to run before the first
 * cell is requested.
 */
#include "colors/block_states.h"

#include <string>
#include <unordered_map>

#include "colors/block_slots.h"

#include "colors/generated/block_states.inc"

namespace {

constexpr std::string_view kVanilla = "minecraft";

// The index of every block name in kBlockStates.
const std::unordered_map<std::string_view, uint16_t>& nameIndex() {
    // Built on the first call; C++ makes other threads wait until the initializer has finished.
    // The keys are views of the names in kBlockStates, so those strings must outlive the map.
    static const std::unordered_map<std::string_view, uint16_t> index = [] {
        std::unordered_map<std::string_view, uint16_t> m;
        m.reserve(kBlockStateCount);
        for (uint16_t i = 0; i < kBlockStateCount; ++i) m.emplace(kBlockStates[i].name, i);
        return m;
    }();
    return index;
}

const BlockStateEntry* findBlock(std::string_view name) {
    const auto& index = nameIndex();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &kBlockStates[it->second];
}

// The index among p's values of the value props give it, else its default.
uint32_t valueOf(const StateKeyProperty& p, const StateProperty* props, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (props[i].key != p.name) continue;
        for (uint32_t v = 0; v < p.valueCount; ++v)
            if (props[i].value == kStateValues[p.firstValue + v]) return v;
        // The first property with the right key decides: a value the table does not list gives the
        // default, even if the key occurs again later.
        break;
    }
    return p.defaultValue;
}

// Treats the value indices as digits of a mixed-radix number, the first property being the lowest
// digit. With properties of 3 and 2 values at indices 2 and 1, the offset is 2 + 1 * 3 = 5. A
// block without key properties has offset 0.
uint16_t appearanceOf(const BlockStateEntry& block, const StateProperty* props, size_t count) {
    uint32_t combination = 0, stride = 1;
    for (uint32_t k = 0; k < block.propertyCount; ++k) {
        const StateKeyProperty& p = kStateKeyProperties[kBlockKeyProperties[block.firstProperty + k]];
        combination += valueOf(p, props, count) * stride;
        stride *= p.valueCount;
    }
    return kStateAppearances[block.firstAppearance + combination];
}

// Whether name is word or ends with "_" word.
bool endsWithWord(std::string_view name, std::string_view word) {
    if (name.size() < word.size() || name.substr(name.size() - word.size()) != word) return false;
    // The equal-length test comes first because there is no character before the word to look at
    // then. "sandstone" does not end with the word "stone", as a "d" precedes it.
    return name.size() == word.size() || name[name.size() - word.size() - 1] == '_';
}

// Whether word is one of name's words (or runs of words) between underscores.
bool hasWord(std::string_view name, std::string_view word) {
    // The search resumes one character after a rejected hit: in "bored_red" the "red" at 2 follows
    // an "o", and the one at 6 counts.
    for (size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || name[at - 1] == '_') && (end == name.size() || name[end] == '_')) return true;
    }
    return false;
}

// The dye colour a name shows, or empty. Two-word colours come first, so
// that "light_blue" is not taken for "blue".
std::string_view colourWordOf(std::string_view name) {
    static const char* const kColours[] = {"light_blue", "light_gray", "white", "orange", "magenta", "yellow",
                                           "lime",       "pink",       "gray",  "cyan",   "purple",  "blue",
                                           "brown",      "green",      "red",   "black"};
    // The list order decides, not the position in the name: "black_white_wool" gives "white".
    for (const char* c : kColours)
        if (hasWord(name, c)) return c;
    return {};
}

// The families an unknown name can show by its last words: the block drawn
// for it, and for the families that come in the dye colours, the ending
// that a colour word makes a block of ("red" + "_stained_glass").
struct Family {
    const char* suffix;
    const char* block;
    const char* colouredEnding;
};
// The first matching row wins, so a longer ending must stand before its own tail: with "sign"
// above "hanging_sign", hanging signs would be drawn as oak_sign.
constexpr Family kFamilies[] = {
    {"stained_glass_pane", "glass_pane", "_stained_glass_pane"},
    {"glass_pane", "glass_pane", "_stained_glass_pane"},
    {"stained_glass", "glass", "_stained_glass"},
    {"glass", "glass", "_stained_glass"},
    {"concrete_powder", "white_concrete_powder", "_concrete_powder"},
    {"glazed_terracotta", "white_glazed_terracotta", "_glazed_terracotta"},
    {"terracotta", "terracotta", "_terracotta"},
    {"concrete", "white_concrete", "_concrete"},
    {"wool", "white_wool", "_wool"},
    {"carpet", "white_carpet", "_carpet"},
    {"bed", "red_bed", "_bed"},
    {"candle", "candle", "_candle"},
    {"banner", "white_banner", "_banner"},
    {"shulker_box", "shulker_box", "_shulker_box"},
    {"planks", "oak_planks", nullptr},
    {"log", "oak_log", nullptr},
    {"stem", "oak_log", nullptr},
    {"wood", "oak_wood", nullptr},
    {"hyphae", "oak_wood", nullptr},
    {"leaves", "oak_leaves", nullptr},
    {"sapling", "oak_sapling", nullptr},
    {"ore", "iron_ore", nullptr},
    {"slab", "stone_slab", nullptr},
    {"stairs", "stone_stairs", nullptr},
    {"fence_gate", "oak_fence_gate", nullptr},
    {"fence", "oak_fence", nullptr},
    {"wall", "cobblestone_wall", nullptr},
    {"bricks", "stone_bricks", nullptr},
    {"tiles", "stone_bricks", nullptr},
    {"trapdoor", "oak_trapdoor", nullptr},
    {"door", "oak_door", nullptr},
    {"button", "stone_button", nullptr},
    {"pressure_plate", "stone_pressure_plate", nullptr},
    {"hanging_sign", "oak_hanging_sign", nullptr},
    {"sign", "oak_sign", nullptr},
    {"torch", "torch", nullptr},
    {"lantern", "lantern", nullptr},
    {"bars", "iron_bars", nullptr},
    {"rail", "rail", nullptr},
    {"mushroom", "brown_mushroom", nullptr},
    {"grass", "short_grass", nullptr},
    {"fern", "fern", nullptr},
    {"vines", "vine", nullptr},
    {"vine", "vine", nullptr},
    {"cobblestone", "cobblestone", nullptr},
    {"sandstone", "sandstone", nullptr},
    {"sand", "sand", nullptr},
    {"gravel", "gravel", nullptr},
    {"dirt", "dirt", nullptr},
    {"stone", "stone", nullptr},
    {"ice", "ice", nullptr},
};
// Words anywhere in a name that make it a flower.
constexpr const char* kFlowerWords[] = {"flower", "tulip", "rose",    "daisy",
                                        "orchid", "lily",  "blossom", "bloom"};

// The known block an unknown name (without its namespace) is drawn as.
const BlockStateEntry* familyBlock(std::string_view name) {
    for (const Family& f : kFamilies) {
        if (!endsWithWord(name, f.suffix)) continue;
        // Families without a coloured ending ignore colour words, so "mod:red_sand" is drawn as
        // plain sand.
        const std::string_view colour = f.colouredEnding != nullptr ? colourWordOf(name) : std::string_view();
        if (!colour.empty()) {
            // The joined string is gone after this statement, but the result points into
            // kBlockStates, not into the string.
            const BlockStateEntry* coloured = findBlock(std::string(colour) + f.colouredEnding);
            if (coloured != nullptr) return coloured;
        }
        return findBlock(f.block);
    }
    // Reached only when no ending matched: "rose_planks" is drawn as planks, not as a flower.
    for (const char* word : kFlowerWords)
        if (hasWord(name, word)) return findBlock("poppy");
    return nullptr;
}

}  // namespace

uint16_t blockStateAppearance(std::string_view name, const StateProperty* props, size_t count) {
    const size_t colon = name.find(':');
    const std::string_view space = colon == std::string_view::npos ? kVanilla : name.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    const BlockStateEntry* block = findBlock(local);
    // Outside the vanilla namespace the family goes before an exact match, so "mod:birch_planks"
    // becomes oak_planks; the exact match remains when the name shows no family.
    if (block == nullptr || space != kVanilla) {
        const BlockStateEntry* family = familyBlock(local);
        if (family != nullptr) block = family;
    }
    return block == nullptr ? kNoAppearance : appearanceOf(*block, props, count);
}

uint16_t blockStateCell(std::string_view name, const StateProperty* props, size_t count) {
    const uint16_t appearance = blockStateAppearance(name, props, count);
    // kNoAppearance is no index into the appearance table, so it must not reach
    // appearanceCellEntry. The low byte stays 0, the cell of air.
    if (appearance == kNoAppearance) return kCellResolved | kCellUnknown;
    return appearanceCellEntry(appearance);
}
