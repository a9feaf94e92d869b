// The terrain buffers of the current pass (layout in worldloader).
#ifndef VORLITH_WORLD_TERRAIN_H
#define VORLITH_WORLD_TERRAIN_H

#include <cstdint>

extern uint8_t* g_Terrain;     // one block id per block
extern uint8_t* g_Light;       // two 4-bit light values per byte
extern uint16_t* g_HeightMap;  // per column: (one past the highest visible level) << 8 | lowest

#endif
