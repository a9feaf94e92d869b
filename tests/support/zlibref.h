// The loader's inflating as it was done with zlib alone, kept as the
// reference that the tests and the differential fuzz target hold the
// libdeflate path (src/world/inflate.h) against. Test support only.
#ifndef VORLITH_TESTS_ZLIBREF_H
#define VORLITH_TESTS_ZLIBREF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zref {

struct Result {
    bool ok = false;
    std::vector<uint8_t> bytes;  // the output (when refused: what zlib wrote before stopping)
    std::string error;           // zlib's message when refused, empty when it gave none
};

// A region record inflated by zlib's inflate with automatic gzip/zlib header
// detection (window bits 15 + 32), in one call with Z_FINISH into a buffer
// of capacity bytes. Needs n and capacity below 4 GiB. ok when the call
// ends the stream.
Result inflateRecord(const uint8_t* in, size_t n, size_t capacity);

// The file at path read whole through zlib's gzip reader (gzopen, then
// gzread into a buffer that doubles from 150000 bytes), refused when a read
// fails or the output reaches limit bytes. Needs limit >= 1.
Result readGzipFile(const std::string& path, size_t limit);

// Whether a refusal with zlib's message error is one of those that
// libdeflate does not make: symbols outside the codes of the format or of
// the unused half of a one-codeword code, too many code lengths, and a
// repeat that runs past the code lengths a block declares. Needs
// nothing; true only for those messages (also at the end of a longer one).
bool refusedByZlibOnly(const std::string& error);

}  // namespace zref

#endif
