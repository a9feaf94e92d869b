/*
 * Builds each record afresh from g_Settings and g_Pass, so a record has to be requested again once
 * either has changed, for instance when the next pass begins. The larger records nest the smaller
 * ones, which keeps loading and drawing on the same light and format choices.
 */
#include "app/layer_options.h"

#include <algorithm>

#include "app/settings.h"

ScanOptions scanOptions() {
    ScanOptions o;
    o.regionFormat = g_Pass.regionFormat;
    o.format = g_Pass.format;
    o.world = g_Pass.world;
    o.blockStates = g_Pass.blockStates;
    return o;
}

LightOptions lightOptions() {
    LightOptions o;
    o.nightmode = g_Settings.nightmode;
    o.underground = g_Settings.underground;
    o.skylight = g_Settings.skylight;
    o.blendUnderground = g_Settings.blendUnderground;
    return o;
}

LoadOptions loadOptions() {
    LoadOptions o;
    o.scan = scanOptions();
    o.light = lightOptions();
    // Either flag alone is enough to have the chunks loaded as nether.
    o.nether = g_Settings.hell || g_Settings.serverHell;
    o.biomes = g_Settings.useBiomes;
    o.markers = g_Settings.markers;
    return o;
}

ChunkArea passArea() {
    return ChunkArea{g_Pass.fromChunkX, g_Pass.fromChunkZ, g_Pass.toChunkX, g_Pass.toChunkZ};
}

TerrainShape passShape() {
    TerrainShape s;
    s.orientation = g_Settings.orientation;
    s.mapsizeX = g_Pass.mapsizeX;
    s.mapsizeZ = g_Pass.mapsizeZ;
    s.minLevel = g_Pass.minLevel;
    s.levels = g_Pass.levels;
    s.storedLevels = storedAtFirst();
    s.growthLimit = g_Pass.storedLimit;
    return s;
}

uint32_t storedAtFirst() {
    // With 384 drawn levels, a guess of 200 stores 200 and a guess of 500 stores 384.
    return g_Pass.format == WorldFormat::kAnvil ? std::min(g_Pass.levels, g_Pass.storedGuess) : g_Pass.levels;
}

SpriteOptions spriteOptions() {
    SpriteOptions o;
    o.noise = g_Settings.noise;
    o.blendAll = g_Settings.blendAll;
    return o;
}

SceneOptions sceneOptions() {
    SceneOptions o;
    o.nightmode = g_Settings.nightmode;
    o.skylight = g_Settings.skylight;
    o.blendUnderground = g_Settings.blendUnderground;
    o.offsetY = g_Settings.offsetY;
    // World height of the lowest drawn level, capped at 0: lowest -64 with minLevel 0 gives -64,
    // with minLevel 100 it gives 0. The cast keeps the sum signed.
    o.shadeBase = std::min(0, g_Pass.world.lowest + int32_t(g_Pass.minLevel));
    o.edges = EdgeFlags{g_Pass.atBottomLeft, g_Pass.atBottomRight};
    o.sprites = spriteOptions();
    return o;
}
