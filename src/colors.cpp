/*
 * Holds the colour table and computes brightness.
 */
#include "colors.h"

#include <cmath>

uint8_t colors[256][8];

uint8_t colorBrightness(int r, int g, int b) {
    // Weights sum to 1, so greys roughly keep their level.
    double v = std::sqrt(0.236 * r * r + 0.601 * g * g + 0.163 * b * b);
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}
