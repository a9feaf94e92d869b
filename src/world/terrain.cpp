#include "world/terrain.h"

uint8_t* g_Terrain = nullptr;
uint8_t* g_Light = nullptr;
uint16_t* g_HeightMap = nullptr;
