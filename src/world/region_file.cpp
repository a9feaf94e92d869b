#include "world/region_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "base/format.h"
#include "base/platform.h"
#include "world/area.h"
#include "world/lz4_stream.h"

// Records whose chunk an earlier pass found, so that a render in several
// passes reads each region file's records once rather than once per pass
// (a pass keeps only the chunks in its area, and whether a record's chunk
// lies there is known only after inflating it). For every location-table
// entry i: the sector its record started at when that record turned out to
// hold the chunk of the entry's own slot, (rx * 32 + i % 32, rz * 32 + i / 32);
// 0 when not known. A record whose position could not be read, or that
// holds some other chunk, is never skipped, so every pass still reads it and
// reports what it reported before.
struct KnownRecords {
    bool haveOrigin = false;
    int64_t rx = 0, rz = 0;
    std::vector<uint32_t> sector = std::vector<uint32_t>(kRegionEntries, 0);
};

namespace {

bool rememberRecords = false;
std::mutex knownMutex;
std::map<std::string, KnownRecords> knownRecords;

// The length a record's head states (a big-endian signed 32-bit number: the
// type byte and the compressed bytes).
int64_t statedLength(const unsigned char* head) {
    return int32_t((uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) |
                   head[3]);
}

// Reads n bytes at offset; the number of bytes read (short at the end of the file).
size_t readAt(int fd, unsigned char* buffer, size_t n, uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, buffer + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

// Record types: gzip, zlib, stored, LZ4; plus kExternal for a chunk kept in
// its own file.
constexpr int kGzip = 1, kZlib = 2, kStored = 3, kLz4 = 4;
constexpr int kExternal = 128;

bool knownType(int type, bool anvil) {
    return type == kGzip || type == kZlib || (anvil && (type == kStored || type == kLz4));
}

// Decompresses in[0, size), of a known type, into scratch.output (at most
// capacity bytes); a stored chunk stays where it is. Sets document and
// produced; false when the bytes do not decompress.
bool decompress(int type, unsigned char* in, size_t size, size_t capacity, RegionScratch& scratch,
                unsigned char*& document, size_t& produced) {
    if (type == kStored) {
        document = in;
        produced = size;
        return true;
    }
    document = scratch.output.get();
    if (type == kLz4)
        return compressed::decodeLz4Stream(in, size, document, capacity, produced) ==
               compressed::Lz4Stream::kDecoded;
    return scratch.inflater.inflate(in, size, document, capacity, produced);
}

// The external chunk file of the record at offset: c.<chunkX>.<chunkZ>.mcc
// in the folder of the region file, for the chunk of the first table entry
// that names the record.
std::string externalPath(const RegionFile& region, uint64_t offset) {
    const auto at = std::lower_bound(region.offsets.begin(), region.offsets.end(), offset);
    const uint16_t entry = region.entries[size_t(at - region.offsets.begin())];
    const size_t slash = region.path.rfind('/');
    std::string path = slash == std::string::npos ? std::string() : region.path.substr(0, slash + 1);
    path += "c." + std::to_string(region.firstX + entry % 32) + "." +
            std::to_string(region.firstZ + entry / 32) + ".mcc";
    return path;
}

// Reads the whole regular file at path into buffer, of capacity bytes;
// false when it cannot be opened or read, or holds more.
bool readWholeFile(const char* path, unsigned char* buffer, size_t capacity, size_t& size) {
    const std::unique_ptr<FILE, CloseFile> file(openRegularFile(path));
    if (file == nullptr) return false;
    const int fd = fileno(file.get());
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > capacity) return false;
    size = size_t(st.st_size);
    return readAt(fd, buffer, size, 0) == size;
}

// Reads and decompresses the external chunk of the record at offset, of a
// known type, setting document and produced. A file that is missing,
// cannot be read, is too large, does not decompress or holds nothing makes
// the chunk unreadable, with a line naming it; then false.
bool readExternal(const RegionFile& region, uint64_t offset, int type, RegionScratch& scratch,
                  unsigned char*& document, size_t& produced, LoadOutput& out) {
    const std::string path = externalPath(region, offset);
    if (!scratch.external) scratch.external.reset(new unsigned char[kExternalInput]);
    size_t size = 0;
    if (!readWholeFile(path.c_str(), scratch.external.get(), kExternalInput, size) ||
        !decompress(type, scratch.external.get(), size, kAnvilOutput, scratch, document, produced) ||
        produced == 0) {
        say(out.log, "Could not read external chunk file %s\n", path.c_str());
        out.unreadable = true;
        return false;
    }
    return true;
}

// The first chunk of a region file named r.RX.RZ.* (as the world scan reads
// the name); 0, 0 for another name.
void regionOrigin(const std::string& path, int64_t& x, int64_t& z) {
    const size_t slash = path.rfind('/');
    int64_t rx = 0, rz = 0;
    if (!parseRegionName(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), rx, rz)) rx = rz = 0;
    x = 32 * rx;
    z = 32 * rz;
}

}  // namespace

void rememberRecordPlaces(bool on) {
    std::lock_guard<std::mutex> lock(knownMutex);
    rememberRecords = on;
    if (!on) knownRecords.clear();
}

bool readLocationTable(FILE* file, LocationTable& table) {
    unsigned char header[kRegionEntries * 4];
    if (fread(header, 1, sizeof(header), file) != sizeof(header)) return false;
    for (size_t i = 0; i < kRegionEntries; ++i) {
        const unsigned char* entry = header + 4 * i;
        table.sector[i] = (uint32_t(entry[0]) << 16) | (uint32_t(entry[1]) << 8) | entry[2];
    }
    return true;
}

TableRead readLocationTable(const char* path, LocationTable& table) {
    const std::unique_ptr<FILE, CloseFile> file(openRegularFile(path));
    if (file == nullptr) return TableRead::kCannotOpen;
    return readLocationTable(file.get(), table) ? TableRead::kRead : TableRead::kTooShort;
}

bool openRegion(const char* path, bool reportOpenError, RegionFile& region, std::string& log) {
    // A file whose table the whole-world scan could not read has lost its
    // path; the scan's line named it.
    if (*path == '\0') return false;
    std::unique_ptr<FILE, CloseFile> file(openRegularFile(path));
    if (file == nullptr) {
        if (reportOpenError) say(log, "Error opening region file %s\n", path);
        return false;
    }
    LocationTable table;
    if (!readLocationTable(file.get(), table)) {
        say(log, "Header too short in %s\n", path);
        return false;
    }
    // Distinct record offsets in file order; a sector shared by entries is
    // read once, and stands for the first entry that names it.
    std::vector<std::pair<uint64_t, uint16_t>> records;
    for (size_t i = 0; i < kRegionEntries; ++i) {
        const uint32_t sector = table.sector[i];
        if (sector != 0) records.emplace_back(uint64_t(sector) * kSectorBytes, uint16_t(i));
    }
    std::sort(records.begin(), records.end());
    std::vector<uint64_t> offsets;
    std::vector<uint16_t> entries;
    for (const auto& r : records) {
        if (!offsets.empty() && offsets.back() == r.first) continue;
        offsets.push_back(r.first);
        entries.push_back(r.second);
    }
    if (offsets.empty()) return false;
    struct stat st;
    region.size = fstat(fileno(file.get()), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    if (rememberRecords) {
        region.sectors.assign(table.sector, table.sector + kRegionEntries);
        std::lock_guard<std::mutex> lock(knownMutex);
        region.known = &knownRecords[path];
    }
    region.path = path;
    regionOrigin(region.path, region.firstX, region.firstZ);
    region.file = std::move(file);
    region.offsets = std::move(offsets);
    region.entries = std::move(entries);
    return true;
}

bool readRecordDocument(WorldFormat format, const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                        unsigned char*& document, size_t& produced, LoadOutput& out) {
    const char* path = region.path.c_str();
    const int fd = fileno(region.file.get());
    if (offset > region.size) {
        say(out.log, "Error seeking to chunk in region file %s\n", path);
        out.unreadable = true;
        return false;
    }
    unsigned char head[5];
    if (readAt(fd, head, 5, offset) != 5) {
        say(out.log, "Error reading chunk size from region file %s\n", path);
        out.unreadable = true;
        return false;
    }
    const int64_t recordLength = statedLength(head);
    if (recordLength == 0) return false;
    const bool anvil = format == WorldFormat::kAnvil;
    const size_t inputCap = anvil ? kAnvilInput : kMcRegionInput;
    if (recordLength < 0 || recordLength - 1 > int64_t(inputCap)) {
        say(out.log, "Chunk too big in %s\n", path);
        out.unreadable = true;
        return false;
    }
    const size_t need = size_t(recordLength - 1);
    if (readAt(fd, scratch.input.get(), need, offset + 5) != need) {
        say(out.log, "Not enough input for chunk in %s\n", path);
        out.unreadable = true;
        return false;
    }
    const int version = head[4];
    const bool external = anvil && (version & kExternal) != 0;
    const int type = external ? version & ~kExternal : version;
    if (!knownType(type, anvil)) {
        if (anvil)
            say(out.log, "Unsupported chunk compression type %d in %s\n", version, path);
        else
            say(out.log, "Unsupported McRegion version: %d\n", version);
        out.unreadable = true;
        return false;
    }
    const size_t outputCap = anvil ? kAnvilOutput : kMcRegionOutput;
    document = nullptr;
    produced = 0;
    if (external) {
        if (!readExternal(region, offset, type, scratch, document, produced, out)) return false;
    } else if (!decompress(type, scratch.input.get(), need, outputCap, scratch, document, produced)) {
        say(out.log, "Error decompressing chunk from %s\n", path);
        out.unreadable = true;
        return false;
    }
    if (produced == 0) {
        // The table lists a chunk whose record holds nothing.
        out.unreadable = true;
        return false;
    }
    return true;
}

bool readRecordStart(const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                     unsigned char*& document, size_t& produced, bool& whole) {
    // One read for the head and the start of the record; bytes read past
    // the record's length are not looked at.
    unsigned char* const in = scratch.input.get();
    const size_t got =
        offset < region.size ? readAt(fileno(region.file.get()), in, kRecordStartInput, offset) : 0;
    if (got < 5) return false;
    const int64_t recordLength = statedLength(in);
    if (recordLength <= 0 || recordLength - 1 > int64_t(kAnvilInput)) return false;
    const size_t length = size_t(recordLength - 1);
    const size_t size = std::min(length, kRecordStartInput - 5);
    // The whole record must be in the file, as readRecordDocument reads it.
    if (got - 5 < size || offset + 5 + length > region.size) return false;
    const int type = in[4];
    whole = false;
    if (type == kStored) {
        document = in + 5;
        produced = std::min(size, kRecordStartOutput);
        whole = produced == length;
        return true;
    }
    if (type != kGzip && type != kZlib) return false;
    document = scratch.output.get();
    if (!scratch.inflater.inflatePrefix(in + 5, size, document, kRecordStartOutput, produced)) return false;
    // The stream ended before the output filled: all of it, in a record
    // read whole or in its start alone (bytes after a stream's end do not
    // count).
    whole = produced < kRecordStartOutput;
    return true;
}

void decodeRecord(const ChunkLoad& load, const RegionFile& region, uint64_t offset, RegionScratch& scratch,
                  uint64_t key, LoadOutput& out) {
    unsigned char* document = nullptr;
    size_t produced = 0;
    if (!readRecordDocument(load.options.scan.format, region, offset, scratch, document, produced, out))
        return;
    if (loadChunkRecord(load, document, unsigned(produced), key, out)) ++out.loaded;
}

std::vector<uint64_t> recordsKnownOutside(const RegionFile& region, const ChunkArea& area) {
    std::vector<uint64_t> skip;
    if (region.known == nullptr || !region.known->haveOrigin) return skip;
    for (size_t i = 0; i < region.sectors.size(); ++i) {
        const uint32_t sector = region.sectors[i];
        if (sector == 0 || region.known->sector[i] != sector) continue;
        if (!area.contains(region.known->rx * 32 + int64_t(i % 32), region.known->rz * 32 + int64_t(i / 32)))
            skip.push_back(uint64_t(sector) * kSectorBytes);
    }
    std::sort(skip.begin(), skip.end());
    return skip;
}

void learnRecordPlace(RegionFile& region, uint64_t offset, const LoadOutput& out) {
    if (region.known == nullptr || !out.placed) return;
    const size_t i = size_t(out.x & 31) + 32 * size_t(out.z & 31);
    if (i >= region.sectors.size() || uint64_t(region.sectors[i]) * kSectorBytes != offset) return;
    const int64_t rx = regionOf(out.x), rz = regionOf(out.z);
    KnownRecords& k = *region.known;
    if (!k.haveOrigin) {
        k.haveOrigin = true;
        k.rx = rx;
        k.rz = rz;
    }
    if (k.rx == rx && k.rz == rz) k.sector[i] = region.sectors[i];
}
