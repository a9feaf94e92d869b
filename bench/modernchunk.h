// The bench world's chunks in the block-state layout of Minecraft 1.18:
// every numeric id and data value becomes the state 1.13 turned it into,
// and the overworld gets the deep levels the game added below level 0.
#ifndef VORLITH_BENCH_MODERNCHUNK_H
#define VORLITH_BENCH_MODERNCHUNK_H

#include "worldbuilder.h"

// Which dimension a chunk is of: the overworld reaches from level -64 to
// 319, the nether and the end from 0 to 255 and have no sky light.
enum class ModernDimension { kOverworld, kNether, kEnd };

// c as a 1.18 chunk (root sections, block_states and biomes palettes,
// Status "minecraft:full"). Overworld: levels -64..-1 are deepslate over a
// floor of bedrock, dark; levels 0..127 hold c's blocks and light; above,
// air in full sky light. Light is stored as the game stores it: SkyLight
// in every section below the open sky (none in sections of air under open
// sky, nor in dimensions without sky light), BlockLight where some block
// is lit.
wb::PaletteChunk toModern(const wb::Chunk& c, ModernDimension dimension);

#endif
