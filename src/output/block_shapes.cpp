/*
 * Draws the sprites of blocks that are not full cubes and keeps the tables that give each id or
 * cell value its shape. The fixed table is built from lists of ids, and the run's table starts as
 * a copy of it. drawBlockShape works out the side colours, then picks by shape: one-colour shapes
 * pass a fixed pixel list to drawPixels, while fire and grass mix several colours and have their
 * own painters. Pixels a shape does not list keep what was drawn there before.
 */
#include "output/block_shapes.h"

#include <cstdint>

#include "colors/block_ids.h"
#include "colors/colors.h"
#include "output/sprite_pixels.h"

namespace {

// Value initialisation gives every entry the enumerator 0, so kFullBlock has to stay first in
// BlockShape for unlisted ids to be cubes. No id gets kTopHalfStep here; that shape comes from
// g_CellShapes or straight from the caller.
constexpr std::array<BlockShape, 256> shapeTable() {
    std::array<BlockShape, 256> shapes{};  // kFullBlock
    for (uint8_t id : {block::kPoweredRail, block::kDetectorRail, block::kRails})
        shapes[id] = BlockShape::kRail;
    for (uint8_t id : {block::kSnow, block::kTrapdoor}) shapes[id] = BlockShape::kThinLayer;
    for (uint8_t id :
         {block::kCobweb, block::kDeadBush, block::kDandelion, block::kRose, block::kBrownMushroom,
          block::kRedMushroom, block::kPumpkinStem, block::kMelonStem, block::kLilyPad, block::kNetherWart})
        shapes[id] = BlockShape::kPlant;
    for (uint8_t id : {block::kTorch, block::kRedstoneTorchOff, block::kRedstoneTorchOn})
        shapes[id] = BlockShape::kTorch;
    shapes[block::kRedstoneWire] = BlockShape::kRedstoneWire;
    for (uint8_t id :
         {block::kFence, block::kIronBars, block::kVines, block::kFenceGate, block::kNetherBrickFence})
        shapes[id] = BlockShape::kFence;
    shapes[block::kGrass] = BlockShape::kGrass;
    for (uint8_t id : {block::kTallGrass, block::kFire}) shapes[id] = BlockShape::kFire;
    for (uint8_t id :
         {block::kBed, block::kStep, block::kCake, block::kSandstoneHalfStep, block::kWoodenHalfStep,
          block::kCobblestoneHalfStep, block::kBrickHalfStep, block::kStoneBrickHalfStep})
        shapes[id] = BlockShape::kHalfStep;
    return shapes;
}

// The pixels (dx, dy) of the shapes drawn in one colour.
constexpr int kThinLayerPixels[4][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
constexpr int kPlantPixels[4][2] = {{1, 1}, {3, 1}, {2, 2}, {1, 3}};
constexpr int kTorchPixels[2][2] = {{2, 1}, {2, 2}};
constexpr int kRedstoneWirePixels[2][2] = {{1, 2}, {2, 2}};
constexpr int kFencePixels[5][2] = {{1, 0}, {2, 0}, {1, 1}, {1, 2}, {2, 2}};
constexpr int kHalfStepPixels[8][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};
// The half-step pixels moved up one row: rows 0 and 1 instead of 1 and 2.
constexpr int kTopHalfStepPixels[8][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};

// Writes the listed sprite pixels in one colour, by the pixel rule or
// overwriting them.
template <int kCount>
void drawPixels(unsigned int x, unsigned int y, const int (&pixels)[kCount][2], const uint8_t* color,
                bool pixelRule) {
    const Sprite s = spriteAt(x, y, 4);
    for (int i = 0; i < kCount; ++i) writePixel(spritePixel(s, pixels[i][0], pixels[i][1]), color, pixelRule);
}

// Blends nine of the sixteen pixels, each once, so the order of the calls does not matter. The
// colours are not kept to their sides: right also lands in column 0 and left in column 2.
void drawFire(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right, const uint8_t* left) {
    const Sprite s = spriteAt(x, y, 4);
    blendOnto(spritePixel(s, 0, 0), right);
    blendOnto(spritePixel(s, 2, 0), left);
    blendOnto(spritePixel(s, 0, 1), left);
    blendOnto(spritePixel(s, 1, 1), top);
    blendOnto(spritePixel(s, 3, 1), right);
    blendOnto(spritePixel(s, 0, 2), left);
    blendOnto(spritePixel(s, 2, 2), top);
    blendOnto(spritePixel(s, 3, 2), right);
    blendOnto(spritePixel(s, 2, 3), right);
}

// The grass sprite: grass on top, dirt on the lower two rows of both sides,
// noise (of the run's amount noiseOption) on the top row only. pixelRule
// false overwrites every pixel.
void drawGrass(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right, const uint8_t* left,
               int shade, bool pixelRule, int32_t noiseOption) {
    const uint8_t* dirt = spriteColors()[block::kDirt];
    // Shade and side darkening are added first and clamped once.
    const uint8_t dirtLeft[4] = {clamp(dirt[PRED] + shade - 25), clamp(dirt[PGREEN] + shade - 25),
                                 clamp(dirt[PBLUE] + shade - 25), dirt[PALPHA]};
    // The right side is darkened by 15, the left by 25. With a dirt component of 250 and shade 20
    // the left gets 245; clamping after the shade as well would give 255 - 25 = 230. Alpha is
    // copied unshaded.
    const uint8_t dirtRight[4] = {clamp(dirt[PRED] + shade - 15), clamp(dirt[PGREEN] + shade - 15),
                                  clamp(dirt[PBLUE] + shade - 15), dirt[PALPHA]};
    // One amount serves all four top pixels, worked out from the brightness of the given grass
    // colour.
    const int64_t noise = noiseOption == 0 ? 0
                                           : noiseAmount(colorBrightness(top[0], top[1], top[2]),
                                                         spriteColors()[block::kGrass][NOISE], noiseOption);
    const Sprite s = spriteAt(x, y, 4);
    for (int dx = 0; dx < 4; ++dx) {
        uint8_t* p = spritePixel(s, dx, 0);
        writePixel(p, top, pixelRule);
        // Comes after the write because it changes the stored pixel; done before, an overwriting
        // write would wipe it out.
        if (noise != 0) addNoise(p, noise, 1);
    }
    // Row 1 still has the grass's side colours, two columns each; dirt starts at row 2.
    writePixel(spritePixel(s, 0, 1), left, pixelRule);
    writePixel(spritePixel(s, 1, 1), left, pixelRule);
    writePixel(spritePixel(s, 2, 1), right, pixelRule);
    writePixel(spritePixel(s, 3, 1), right, pixelRule);
    for (int dy = 2; dy < 4; ++dy) {
        writePixel(spritePixel(s, 0, dy), dirtLeft, pixelRule);
        writePixel(spritePixel(s, 1, dy), dirtLeft, pixelRule);
        writePixel(spritePixel(s, 2, dy), dirtRight, pixelRule);
        writePixel(spritePixel(s, 3, dy), dirtRight, pixelRule);
    }
}

}  // namespace

const std::array<BlockShape, 256> kBlockShapes = shapeTable();
// Must stay below kBlockShapes: it copies that table, and objects in one source file are
// initialised in order of definition.
std::array<BlockShape, 256> g_CellShapes = kBlockShapes;

void drawBlockShape(BlockShape shape, unsigned int x, unsigned int y, const uint8_t* top, int shade,
                    const SpriteOptions& options) {
    const bool blendAll = options.blendAll;
    // The side colours of the shapes that have sides.
    uint8_t left[4], right[4];
    sideColors(top, top[3], left, right);
    switch (shape) {
        // Rails share the thin layer's pixels but pass true, so blendAll does not affect them;
        // redstone wire and fences do likewise.
        case BlockShape::kRail: drawPixels(x, y, kThinLayerPixels, top, true); return;
        case BlockShape::kThinLayer: drawPixels(x, y, kThinLayerPixels, top, blendAll); return;
        case BlockShape::kPlant: drawPixels(x, y, kPlantPixels, top, blendAll); return;
        case BlockShape::kTorch: drawPixels(x, y, kTorchPixels, top, blendAll); return;
        case BlockShape::kRedstoneWire: drawPixels(x, y, kRedstoneWirePixels, top, true); return;
        case BlockShape::kFence: drawPixels(x, y, kFencePixels, top, true); return;
        case BlockShape::kGrass: drawGrass(x, y, top, right, left, shade, blendAll, options.noise); return;
        case BlockShape::kFire: drawFire(x, y, top, right, left); return;
        case BlockShape::kHalfStep: drawPixels(x, y, kHalfStepPixels, top, blendAll); return;
        case BlockShape::kTopHalfStep: drawPixels(x, y, kTopHalfStepPixels, top, blendAll); return;
        // Nothing is drawn for a cube.
        case BlockShape::kFullBlock: break;
    }
}
