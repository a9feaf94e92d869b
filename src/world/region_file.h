// Region files: the location table, the records read through the open
// file (and, for Anvil, the external chunk files beside it), and what
// earlier passes of a render learned of each file's records.
#ifndef VORLITH_WORLD_REGION_FILE_H
#define VORLITH_WORLD_REGION_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "world/chunk_decoder.h"
#include "world/inflate.h"

constexpr size_t kRegionEntries = 1024;  // location-table entries: 32 x 32 chunks
constexpr size_t kSectorBytes = 4096;    // records start at multiples of this
// The largest chunk accepted, compressed and decompressed. McRegion chunks
// never came near 100 KiB compressed. Anvil chunks can: a record of the
// format takes at most 255 sectors (the table's count is one byte; the game
// stores larger chunks elsewhere), and the largest real chunks, full of
// block entities, inflate to a few MiB. 16 MiB per worker stays well above
// any real chunk, and a record that claims more (a deflate bomb) fails
// there instead of growing a buffer.
constexpr size_t kMcRegionInput = 102400;
constexpr size_t kMcRegionOutput = 1024000;
constexpr size_t kAnvilInput = 255 * 4096 - 5;
constexpr size_t kAnvilOutput = 16u << 20;
constexpr size_t kRegionInput = kAnvilInput;  // the buffers of a worker: the larger caps
constexpr size_t kRegionOutput = kAnvilOutput;
// An Anvil chunk too large for a record is stored whole in the file
// c.<chunkX>.<chunkZ>.mcc beside its region file, and its record holds only
// the compression type plus 128. Such a file always holds more than
// kAnvilInput bytes; it is accepted up to the size of a decompressed chunk.
constexpr size_t kExternalInput = kAnvilOutput;

// The location table at the start of a region file (4 bytes per entry).
// Entry i stands for chunk (i % 32, i / 32) of the region.
struct LocationTable {
    uint32_t sector[kRegionEntries];  // where the entry's record starts, 0 for no record
};

// How reading a region file's location table went.
enum class TableRead {
    kRead,        // the table is read
    kCannotOpen,  // no regular file at the path, or it cannot be opened
    kTooShort,    // the file ends within the table
};

// REQUIRES: file is open for reading, at its start.
// Returns whether the whole table could be read into table.
bool readLocationTable(FILE* file, LocationTable& table);
// REQUIRES: path is a terminated string.
// Reads the table of the regular file at path into table (the file is
// closed again). Returns how it went.
TableRead readLocationTable(const char* path, LocationTable& table);

// Closes a file held by a std::unique_ptr.
struct CloseFile {
    void operator()(FILE* file) const { fclose(file); }
};

struct KnownRecords;

// A region file whose location table has been read. The decode tasks read
// its records through the open file with positioned reads.
struct RegionFile {
    std::string path;
    int64_t firstX = 0, firstZ = 0;  // the region's first chunk, from the file name r.RX.RZ.*
    std::unique_ptr<FILE, CloseFile> file;
    uint64_t size = 0;              // bytes in the file
    std::vector<uint64_t> offsets;  // distinct record offsets, in file order
    std::vector<uint16_t> entries;  // for each offset, the first table entry naming it
    std::vector<uint32_t> sectors;  // the location table's sector of every entry (while remembering)
    KnownRecords* known = nullptr;  // what earlier passes learned of the file (while remembering)
};

// The fixed buffers of one worker: one compressed record, one decompressed
// chunk, one external chunk file (kExternalInput bytes, made when first
// needed); and the worker's decompressor.
struct RegionScratch {
    std::unique_ptr<unsigned char[]> input{new unsigned char[kRegionInput]};
    std::unique_ptr<unsigned char[]> output{new unsigned char[kRegionOutput]};
    std::unique_ptr<unsigned char[]> external;
    compressed::RecordInflater inflater;
};

// While on, loads remember which chunk each region record holds, and later
// loads skip the records of chunks outside their area (for renders in
// several passes, which otherwise inflate every record once per pass);
// turning it off forgets everything.
void rememberRecordPlaces(bool on);

// Opens the region file at path and reads its location table; messages go
// to log ("Error opening region file" only with reportOpenError).
// Returns true with region filled and the file open; false, with nothing
// held open, when the file cannot be opened, when the table is incomplete
// or when it lists no chunk.
bool openRegion(const char* path, bool reportOpenError, RegionFile& region, std::string& log);

// Reads and decompresses the record at offset of an opened region file
// (or the .mcc file it points to), with the buffers of scratch. Returns
// true with document pointing at the chunk's NBT, produced bytes of it, in
// one of scratch's buffers; false, with the line that says why in out.log
// and out.unreadable set, when the record cannot be read or holds nothing
// (a record of length 0 is no chunk: false without either).
// The records of format's region files (McRegion or Anvil) are read.
bool readRecordDocument(WorldFormat format, const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                        unsigned char*& document, size_t& produced, LoadOutput& out);

// The start of a record that readRecordStart reads: its first 1024 bytes
// at most (the 5-byte head included), and of the chunk's NBT the first 256
// bytes at most. The game writes the chunk's Status within the first 50
// bytes of the document, and even a dynamic block's code tables leave room
// for that in the input; inflating and copying more only costs time (the
// scan reads every record of the world this way).
constexpr size_t kRecordStartInput = 1024;
constexpr size_t kRecordStartOutput = 256;

// Reads the start of the Anvil record at offset of an opened region file
// (nothing past the record's length is used) and inflates the start of its
// chunk's NBT, with the buffers of scratch. Returns true, with document pointing at
// the first produced bytes of the document readRecordDocument gives for the
// record whenever it succeeds, and whole set when they are all of it (which
// readRecordDocument then succeeds with, unless it is empty); false for a
// record the start does not tell (of length 0, too long, cut short by the
// file's end, LZ4, external, of another type, or whose start does not
// inflate), which only readRecordDocument decides. Says nothing.
bool readRecordStart(const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                     unsigned char*& document, size_t& produced, bool& whole);

// Reads, decompresses and decodes the record at offset of an opened region
// file, with the buffers of scratch; messages, torches and the count of
// chunks copied go to out (out.unreadable when the table names a record
// that cannot be read or decoded). key is the decode's place in load order.
// McRegion records are gzip (1) or zlib (2); Anvil adds stored (3), LZ4
// (4, world/lz4_stream.h) and any of these plus 128, whose bytes are the
// external chunk file of the entry's chunk. Other types (127, custom data
// the game itself passes over) are unsupported.
// REQUIRES: as for loadChunkRecord (world/chunk_decoder.h), of load.
void decodeRecord(const ChunkLoad& load, const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                  uint64_t key, LoadOutput& out);

// Returns the offsets of the records an earlier pass found to hold chunks
// outside area, in increasing order (none unless remembering).
std::vector<uint64_t> recordsKnownOutside(const RegionFile& region, const ChunkArea& area);
// Notes where the chunk of the record decoded at offset lies (out.x,
// out.z), when it is the chunk of the record's own table entry.
void learnRecordPlace(RegionFile& region, uint64_t offset, const LoadOutput& out);

#endif
