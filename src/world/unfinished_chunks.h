// The chunks of a block-state region file (Minecraft 1.13 on) that the game
// has not finished generating: the ring of half-made chunks at the edge of
// the explored world, which are not drawn and so do not count towards the
// map's extent either.
#ifndef VORLITH_WORLD_UNFINISHED_CHUNKS_H
#define VORLITH_WORLD_UNFINISHED_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Returns whether a chunk's NBT document (size bytes) names a Status of an
// unfinished chunk ("structure_starts", "minecraft:features", ...: any but
// the finished ones, which the decoder draws). A document in which no
// Status is found counts as finished: it stays in the map's extent.
bool unfinishedStatus(const unsigned char* document, size_t size);

// Returns, for each of entries (location-table entries of the region file
// at path, 0 to 1023), whether its record holds an unfinished chunk,
// reading only the records those entries name; false for a file or record
// that cannot be read (those are reported where they are loaded), for an
// entry that names no record and for one that names the record of an
// earlier entry of the table. A record is judged by the start of its
// document when the first Status lies there, even when its rest is
// damaged: an unfinished chunk is not drawn either way, and a finished
// Status keeps it in the extent.
std::vector<bool> unfinishedEntries(const std::string& path, const std::vector<uint16_t>& entries);

#endif
