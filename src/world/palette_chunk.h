// Decoding the chunks of the block-state formats (Minecraft 1.13 on): the
// sections of 16 levels with their palettes of blocks by name, turned into
// the column form the terrain copy takes (world/chunk_columns.h), each
// palette entry looked up once per section through a BlockStateLookup.
//
// Three layouts, told apart by the tags present:
// - Level -> Sections[] of Palette and BlockStates (1.13 to 1.17), biomes
//   in Level's Biomes int array (256 columns before 3-D biomes, then cells
//   of 4 x 4 x 4 blocks);
// - Level -> Sections[] of block_states and biomes (snapshots before 1.18);
// - the root's sections[] of block_states and biomes (1.18 on).
#ifndef VORLITH_WORLD_PALETTE_CHUNK_H
#define VORLITH_WORLD_PALETTE_CHUNK_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "colors/state_property.h"
#include "world/chunk_columns.h"
#include "world/level_range.h"
#include "world/unknown_blocks.h"

class NbtTag;

// Where the names of a chunk become terrain values.
struct BlockStateLookup {
    // The cell entry of a block state (value in the low byte, with
    // kCellUnknown when it is not drawn; colors/block_slots.h).
    uint16_t (*cell)(std::string_view name, const StateProperty* props, size_t count);
    // The biome id (0 .. 254) of a biome name, -1 when unknown.
    int (*biome)(std::string_view name);
};

enum class ChunkLayout {
    kNone,          // no chunk of a section format
    kNumeric,       // Level -> Sections of numeric ids (1.2 to 1.12): world/anvil_chunk.h
    kLevelPalette,  // Level -> Sections of palettes (1.13 to 1.17 and the snapshots before 1.18)
    kRootPalette,   // the root's sections (1.18 on)
};

// The layout of a chunk and the world levels its sections span.
struct ChunkLevels {
    ChunkLayout layout = ChunkLayout::kNone;
    // The chunk's lowest level: yPos * 16, else 0 or the lowest section with
    // a palette below it.
    int32_t lowest = 0;
    // One past the highest section with a palette, of blocks or of air only
    // (the game writes every section of the dimension's height; those of
    // light alone, just outside it, have none); at least 256 in the Level
    // layouts, at least lowest.
    int32_t end = 0;
    // One past the highest block other than air (a palette's air states,
    // numeric id 0); lowest when there is none.
    int32_t blocksEnd = 0;
};
ChunkLevels chunkLevels(const NbtTag& root);
// The layout alone: a Level compound's sections are numeric or palettes by
// the first section with blocks, else by the DataVersion (sections of light
// alone say nothing).
ChunkLayout chunkLayout(const NbtTag& root);

// Returns whether a chunk Status (with or without "minecraft:") is that of
// a finished chunk: "full" (1.14 on), "postprocessed", "fullchunk" or
// "mobs_spawned" (1.13).
bool finishedStatus(std::string_view status);

// What the mode needs of a chunk, and which of its levels.
struct PaletteRequest {
    // The dimension's levels: the column form has range.count of them, index
    // 0 at world level range.lowest. Both are multiples of 16.
    LevelRange range{0, 256};
    uint32_t from = 0, count = 256;  // the drawn levels, from range.lowest
    uint32_t stored = 256;           // how many of them, from from, the terrain stores
    bool blockLight = false;         // night or sky light shading
    bool skyLight = false;           // sky light shading
    bool biomes = false;             // biome tints
};

// One worker's chunk in column form, sized by the range on use, and what
// decoding a section needs.
struct PaletteScratch {
    std::vector<uint8_t> cells;       // range.count * 256 cell values
    std::vector<uint8_t> blockLight;  // range.count * 128 bytes of packed light
    std::vector<uint8_t> skyLight;
    uint8_t biomes[256];              // biome ids, index lz * 16 + lx
    uint16_t indices[4096];           // a section's palette indices, index y * 256 + z * 16 + x
    uint16_t entries[4096];           // the cell entry of each palette index
    uint16_t table[4096];             // what each index of a section's width writes, and flags
    uint8_t sectionCells[4096];       // a section's cell values, index y * 256 + z * 16 + x
    std::vector<uint8_t> cellBiomes;  // 64 biome ids per section of the range (1.18 on)
    std::vector<StateProperty> properties;
};

enum class ChunkOutcome {
    kDrawn,       // c holds the chunk
    kUnfinished,  // the game has not finished generating it: not drawn, no damage
    kDamaged,     // cannot be read
};

struct PaletteResult {
    ChunkOutcome outcome = ChunkOutcome::kDamaged;
    // The chunk's light was never computed (isLightOn 0): c has no light
    // arrays, and the chunk is drawn without its light.
    bool lightless = false;
};

// Reads the sections (and biomes) of a block-state chunk's root into
// scratch for the requested levels, and points c's arrays at it; c's
// position is left alone. Sections of the range that are not there or hold
// only air have no blocks; they are filled in where the terrain stores them
// or a section above them holds blocks (c.top), the rest of scratch is left
// as it was. A section without sky light takes that of the bottom layer of
// the nearest section above that has it, 15 when none has; one without
// block light has 0. Blocks without a colour are drawn as air and, when the
// chunk is drawn, added to unknown.
// A chunk whose Status is not that of a finished chunk (or that has none)
// is unfinished. Damaged: no section layout, a yPos below the range,
// Sections missing or not a list of compounds, a section Y given twice or
// outside the range while holding blocks, a palette entry without a Name
// string or with Properties other than a compound of strings, an index past
// its palette, more than 4096 block states or 64 biomes in a palette, an
// array of the wrong type or length.
PaletteResult readPaletteChunk(const NbtTag& root, const PaletteRequest& request,
                               const BlockStateLookup& lookup, PaletteScratch& scratch, ChunkArrays& c,
                               UnknownBlocks& unknown);

#endif
