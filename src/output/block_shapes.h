// The special block shapes: every block that is not drawn as a full 4 x 4
// cube (rails, snow, plants, torches, redstone wire, fences, grass, fire,
// half-steps), which pixels of its sprite each writes and in which colour.
#ifndef VORLITH_OUTPUT_BLOCK_SHAPES_H
#define VORLITH_OUTPUT_BLOCK_SHAPES_H

#include <array>
#include <cstdint>

#include "output/sprites.h"

enum class BlockShape : uint8_t {
    kFullBlock,     // the cube: top row, then two left and two right columns of side
    kRail,          // one row, always blended (rails)
    kThinLayer,     // one row (snow, trapdoor)
    kPlant,         // four scattered pixels (flowers, mushrooms, stems, ...)
    kTorch,         // two pixels in a column
    kRedstoneWire,  // two pixels side by side, always blended
    kFence,         // a post and a rail, always blended (fences, bars, vines, gates)
    kGrass,         // grass on top, dirt on the lower two rows
    kFire,          // scattered pixels in three colours, always blended (fire, tall grass)
    kHalfStep,      // the middle two rows (steps, half-steps, bed, cake)
    kTopHalfStep,   // the top two rows (slabs in the upper half of their block)
};

// The built-in shape of every block id of the chunk-file and McRegion
// formats.
extern const std::array<BlockShape, 256> kBlockShapes;
// The shape of every terrain cell value of the run: kBlockShapes, with the
// cell values the run gives to other blocks (colors/block_slots.h) set to
// theirs. Written before the terrain that uses a value is drawn.
extern std::array<BlockShape, 256> g_CellShapes;

// Returns the shape the sprite of blockId is drawn in.
inline BlockShape blockShape(uint8_t blockId) { return g_CellShapes[blockId]; }

// Draws the sprite of a special shape whose top left pixel is at picture
// position (x, y) in the calling thread's band: top is the shaded top colour
// of its entry, shade the shade offset it was worked out with (the grass
// sprite shades its dirt with it). Without options.blendAll the shapes that
// are not always blended overwrite their pixels; the grass top takes the
// noise of options.
// REQUIRES: shape != BlockShape::kFullBlock.
void drawBlockShape(BlockShape shape, unsigned int x, unsigned int y, const uint8_t* top, int shade,
                    const SpriteOptions& options);

#endif
