// The records the layers below the app take, filled from the run's
// settings (g_Settings) and the current pass (g_Pass): the app hands each
// step what it uses, and nothing below it reads the two.
#ifndef VORLITH_APP_LAYER_OPTIONS_H
#define VORLITH_APP_LAYER_OPTIONS_H

#include "base/orientation.h"
#include "output/sprites.h"
#include "render/scene.h"
#include "world/chunk_decoder.h"
#include "world/terrain.h"
#include "world/world_scan.h"

// How the dimension stores its chunks (settled by checkWorld).
ScanOptions scanOptions();
// The light the mode shades or carves with.
LightOptions lightOptions();
// What copying the chunks takes from the settings.
LoadOptions loadOptions();
// The current pass's area in chunks ("to" exclusive).
ChunkArea passArea();
// The layout of the current pass's terrain: its buffer extents and levels,
// storing at first, for worlds stored in sections, the levels an earlier
// pass needed (storedAtFirst), and growing up to what the memory plan
// leaves room for (g_Pass.storedLimit).
TerrainShape passShape();
// The levels a pass's terrain stores at first: for worlds stored in
// sections the levels the probe or an earlier pass found their blocks
// reach (g_Pass.storedGuess), within the drawn range; every drawn level
// otherwise.
uint32_t storedAtFirst();
// The sprites' noise and blending.
SpriteOptions spriteOptions();
// What the scene and the cave overlay of the current pass are drawn with.
SceneOptions sceneOptions();

#endif
