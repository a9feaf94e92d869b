// Which rows of chunks of a pass's terrain are there: the terrain's cells
// take large pages only where their rows of chunks are nearly whole, so
// that the memory a world with gaps touches follows its chunks, not the
// rectangle around them.
#ifndef VORLITH_WORLD_CHUNK_ROWS_H
#define VORLITH_WORLD_CHUNK_ROWS_H

#include <cstdint>
#include <vector>

#include "base/orientation.h"
#include "world/terrain.h"
#include "world/world_scan.h"

// Returns the row of chunks along the buffers' first axis of shape (16
// columns of it) that holds chunk (sx, sz) of the area, counted from the
// area's low corner; -1 outside the buffers.
int64_t chunkRow(const TerrainShape& shape, int64_t sx, int64_t sz);

// Returns, for each row of chunks along the buffers' first axis of shape
// (16 columns of the first axis; the rows lie one after the other in the
// buffers), whether at least seven in eight of its chunks are among present.
// area is the area the buffers hold (its low corner their first column);
// chunks outside it are passed over.
std::vector<bool> denseChunkRows(const TerrainShape& shape, const ChunkArea& area,
                                 const std::vector<ChunkPos>& present);

// REQUIRES: world is a terminated path.
// Returns the chunks that the location tables of the region files covering
// area list (the .mca files when anvil, else the .mcr files), those of the
// area only. A file that cannot be read lists none.
std::vector<ChunkPos> tabledChunks(const char* world, const ChunkArea& area, bool anvil);

#endif
