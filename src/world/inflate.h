// Inflating what the loader reads compressed: a region record (one zlib or
// gzip stream) into a fixed buffer, and a whole chunk or NBT file the way
// zlib's gzip file reader reads it. libdeflate decodes each stream in one
// call; a record it refuses goes to zlib's inflate, a file with a member it
// refuses to zlib's gzip reader, and their verdict stands; so do gzip
// headers that carry a CRC of themselves, which libdeflate does not check.
// Both decoders give the same bytes for every stream they both accept.
//
// libdeflate accepts a few streams that zlib refuses and that no encoder
// writes: literal/length symbols 286 and 287 (read as length 258), distance
// symbols 30 and 31, the unused half of a code of one 1-bit codeword,
// dynamic blocks declaring more than 286 literal/length or 30 distance
// codes, and a repeat in a block's code lengths that runs past the number
// of lengths it declares. Such a stream inflates here where zlib reports a
// data error.
#ifndef VORLITH_WORLD_INFLATE_H
#define VORLITH_WORLD_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

namespace compressed {

// The decompressor of one worker for region records (libdeflate's of the
// calling thread, zlib's of its own); never shared between threads at the
// same time.
class RecordInflater {
public:
    RecordInflater();
    ~RecordInflater();
    RecordInflater(const RecordInflater&) = delete;
    RecordInflater& operator=(const RecordInflater&) = delete;

    // Inflates the stream in[0, size) into out[0, capacity): gzip when it
    // starts with the bytes 1f 8b, zlib otherwise; bytes after the end of
    // the stream are ignored. Needs in readable for size bytes and out
    // writable for capacity bytes, capacity below 4 GiB. Returns true, with
    // produced set to the bytes written (possibly 0), when the stream ends
    // within the input, its checks match and its output fits in capacity;
    // false otherwise, with out's contents undefined.
    bool inflate(const unsigned char* in, size_t size, unsigned char* out, size_t capacity, size_t& produced);

    // Inflates the start of the stream in[0, size) (gzip or zlib, told
    // apart as above; in may be the stream's first bytes only) into
    // out[0, capacity), capacity from 1 below 4 GiB. Returns true, with
    // produced set to the bytes written, when out is full or the stream
    // ended within the input with its checks matching (then produced <
    // capacity tells that out holds all of it, unless it ends exactly at
    // capacity); false on a data error and when the input runs out first.
    // What it writes is the start of what inflate writes for the whole
    // stream, whenever that succeeds.
    bool inflatePrefix(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                       size_t& produced);

private:
    // Makes zlib's inflate ready for a new stream; false when it cannot be.
    bool resetZlib();
    z_stream_s* startZlib(const unsigned char* in, size_t size, unsigned char* out, size_t capacity);
    bool inflateWithZlib(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                         size_t& produced);

    std::unique_ptr<z_stream_s> zlib_;  // set up when first needed
    bool zlibReady_ = false;
};

// Bytes owned by one buffer.
struct Bytes {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

// Files that decompress to this many bytes or more are refused: documents
// count their bytes in 32 bits.
constexpr size_t kFileLimit = 0xFFFFFFFFu;

// How readFile went: read; no regular file at path (nothing, a directory
// or another kind of file); or there but not read (it could not be opened
// or read, it is damaged, or it is too large).
enum class FileRead { kRead, kAbsent, kFailed };

// Reads the file at path whole, the way zlib's gzip reader reads it: a
// file that does not start with the bytes 1f 8b as it is; a gzip file as
// its members inflated one after another, up to the first place where no
// member starts (what follows is ignored). A member cut short ends the
// output with what zlib's reader inflated of it (it reads in pieces and
// may not get all its bytes give). The file may be held by another process
// for a moment: while a regular file is there, the open is tried 20 times,
// 5 ms apart. Needs a non-null path and limit >= 1. Returns kRead with out
// set (possibly empty); kAbsent at once when no regular file is there;
// kFailed when the file cannot be opened or read, on a damaged member and
// when the output would reach limit bytes.
FileRead readFile(const char* path, Bytes& out, size_t limit = kFileLimit);

}  // namespace compressed

#endif
