// How a dimension's chunks are stored on disk.
#ifndef VORLITH_WORLD_WORLD_FORMAT_H
#define VORLITH_WORLD_WORLD_FORMAT_H

enum class WorldFormat {
    kChunkFiles,  // one gzip file per chunk (Alpha)
    kMcRegion,    // region files r.X.Z.mcr of 128-level chunks (Beta to 1.1)
    kAnvil,       // region files r.X.Z.mca of 16-level sections, 256 levels (1.2 to 1.12)
};

#endif
