// The block colour table: defaults, colours file, dump, texture colours and
// the biome colour maps.
#ifndef VORLITH_COLORS_H
#define VORLITH_COLORS_H

#include <cstdint>

// 256 entries: red, green, blue, alpha, noise amount, brightness, 2 unused bytes.
extern uint8_t colors[256][8];

enum ColorByte { PRED = 0, PGREEN = 1, PBLUE = 2, PALPHA = 3, NOISE = 4, BRIGHTNESS = 5 };

// sqrt(0.236 R^2 + 0.601 G^2 + 0.163 B^2), truncated.
uint8_t colorBrightness(int r, int g, int b);

void loadColors();
bool loadColorsFromFile(const char* path);
bool dumpColorsToFile(const char* path);
bool extractColors(const char* path);
bool loadBiomeColors(const char* dir);

#endif
