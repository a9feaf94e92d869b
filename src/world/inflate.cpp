#include "world/inflate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/platform.h"

namespace compressed {

namespace {

// A gzip member starts with these two bytes; anything else in a record is
// taken for a zlib stream (whose header can never start with them).
bool gzipStart(const unsigned char* p, size_t n) { return n >= 2 && p[0] == 0x1F && p[1] == 0x8B; }

// A gzip header that carries a CRC of itself (flag FHCRC). zlib checks that
// CRC and libdeflate skips it, so such members go to zlib alone.
bool headerCrc(const unsigned char* p, size_t n) { return n >= 4 && (p[3] & 0x02) != 0; }

// The libdeflate decompressor of the calling thread, made on first use and
// freed when the thread ends; null when it could not be made.
libdeflate_decompressor* threadDecompressor() {
    struct Holder {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(d); }
    };
    thread_local Holder holder;
    return holder.d;
}

// The output of a whole file: size bytes written of capacity.
struct Output {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0, capacity = 0;

    // Makes room for at least want bytes in all (at most limit); false when
    // the capacity already is limit.
    bool grow(size_t want, size_t limit) {
        if (capacity >= limit) return false;
        const size_t next = std::min(limit, std::max({want, capacity * 2, size_t(4096)}));
        std::unique_ptr<unsigned char[]> bigger(new unsigned char[next]);
        if (size > 0) memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        capacity = next;
        return true;
    }
    unsigned char* end() { return data.get() + size; }
};

// The first output size to try for a gzip file of n bytes: the length its
// last member states in its trailer, unless no member of n bytes could
// inflate to that much (a trailer of garbage, or of a file cut short).
size_t firstGuess(const unsigned char* file, size_t n, size_t limit) {
    constexpr size_t kMostPerByte = 1032;  // deflate's largest expansion
    size_t guess = 4 * n;
    if (n >= 18) {
        const unsigned char* t = file + n - 4;
        const size_t stated = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
        if (stated > 0 && stated / kMostPerByte <= n) guess = stated;
    }
    return std::min(guess, limit);
}

// How the libdeflate pass over a file ended: with the file's bytes; refused
// (the output reached the limit); or undecided, for zlib's gzip reader to
// decide: a member libdeflate refuses, whether damaged or cut short (of
// which zlib's reader keeps what it had inflated when the input ran out,
// which depends on how its reads fell), or one whose header has a CRC.
enum class Pass { Done, Refused, Undecided };

// The libdeflate pass: inflates the gzip members of file[0, n) one after
// another into out, up to the first place where no member starts.
Pass inflateMembers(const unsigned char* file, size_t n, size_t limit, Output& out) {
    libdeflate_decompressor* d = threadDecompressor();
    if (d == nullptr) return Pass::Undecided;
    out.grow(firstGuess(file, n, limit), limit);
    for (size_t pos = 0; gzipStart(file + pos, n - pos);) {
        const unsigned char* in = file + pos;
        if (headerCrc(in, n - pos)) return Pass::Undecided;
        size_t used = 0, got = 0;
        const libdeflate_result r =
            libdeflate_gzip_decompress_ex(d, in, n - pos, out.end(), out.capacity - out.size, &used, &got);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
            // At the limit zlib decides: the member may be cut short and
            // give less than libdeflate would have written.
            if (!out.grow(out.size + 4 * (n - pos), limit)) return Pass::Undecided;
            continue;
        }
        if (r != LIBDEFLATE_SUCCESS) return Pass::Undecided;
        out.size += got;
        if (out.size >= limit) return Pass::Refused;
        pos += used;
    }
    return Pass::Done;
}

// Reads the open file fd from its start through zlib's gzip reader, the way
// the loader read files before libdeflate: gzread into a buffer that starts
// at 150000 bytes and doubles up to limit. Takes fd over (closes it).
// Returns false when a read fails or the output reaches limit bytes.
bool gzreadWhole(int fd, size_t limit, Bytes& out) {
    gzFile file = lseek(fd, 0, SEEK_SET) == 0 ? gzdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        close(fd);
        return false;
    }
    Output buffer;
    buffer.grow(std::min<size_t>(150000, limit), limit);
    bool ok = true;
    for (;;) {
        if (buffer.size == buffer.capacity && !buffer.grow(0, limit)) {
            ok = false;
            break;
        }
        const size_t want = std::min<size_t>(buffer.capacity - buffer.size, INT_MAX);
        const int got = gzread(file, buffer.end(), unsigned(want));
        if (got < 0) ok = false;
        if (got <= 0) break;
        buffer.size += size_t(got);
    }
    gzclose(file);
    if (!ok) return false;
    out.data = std::move(buffer.data);
    out.size = buffer.size;
    return true;
}

// Reads the open file fd, of about sizeHint bytes, to its end into file;
// false on a read error.
bool readWhole(int fd, size_t sizeHint, Bytes& file) {
    Output buffer;
    const size_t hint = sizeHint > 0 ? sizeHint + 1 : 0;  // room to meet the end in the first read
    for (;;) {
        if (buffer.size == buffer.capacity) buffer.grow(hint, SIZE_MAX);
        const size_t asked = buffer.capacity - buffer.size;
        const ssize_t r = read(fd, buffer.end(), asked);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        buffer.size += size_t(r);
        // A short read that brings the file to its stated size is its end
        // (a regular file's read stops short only there): no further read
        // to find that out, one system call less per chunk file.
        if (size_t(r) < asked && sizeHint > 0 && buffer.size == sizeHint) break;
    }
    file.data = std::move(buffer.data);
    file.size = buffer.size;
    return true;
}

// Opens the regular file at path for reading, setting fd and size. An
// open that fails while a regular file is there is tried again, 20 times
// in all, 5 ms apart. Non-blocking, so that a FIFO found at path is not
// waited on (it is then closed again).
FileRead openRegular(const char* path, int& fd, size_t& size) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) break;
        if (attempt == 0 && (errno == ENOENT || errno == ENOTDIR || !fileExists(path)))
            return FileRead::kAbsent;
        if (attempt + 1 < 20) usleep(5000);
    }
    if (fd < 0) return FileRead::kFailed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FileRead::kAbsent;
    }
    size = st.st_size > 0 ? size_t(st.st_size) : 0;
    return FileRead::kRead;
}

}  // namespace

RecordInflater::RecordInflater() = default;

RecordInflater::~RecordInflater() {
    if (zlibReady_) inflateEnd(zlib_.get());
}

bool RecordInflater::inflate(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                             size_t& produced) {
    const bool gzip = gzipStart(in, size);
    libdeflate_decompressor* fast = threadDecompressor();
    if (fast != nullptr && !(gzip && headerCrc(in, size))) {
        size_t got = 0;
        const libdeflate_result r = gzip ? libdeflate_gzip_decompress(fast, in, size, out, capacity, &got)
                                         : libdeflate_zlib_decompress(fast, in, size, out, capacity, &got);
        if (r == LIBDEFLATE_SUCCESS) {
            produced = got;
            return true;
        }
    }
    return inflateWithZlib(in, size, out, capacity, produced);
}

// zlib's inflate with automatic header detection (gzip or zlib), made on
// first use and reset for every stream after that.
bool RecordInflater::resetZlib() {
    if (!zlibReady_) {
        zlib_.reset(new z_stream_s());
        zlibReady_ = inflateInit2(zlib_.get(), 15 + 32) == Z_OK;
        return zlibReady_;
    }
    return inflateReset(zlib_.get()) == Z_OK;
}

// Points zlib's stream, ready for a new one, at in and out; null when it
// cannot be made ready.
z_stream_s* RecordInflater::startZlib(const unsigned char* in, size_t size, unsigned char* out,
                                      size_t capacity) {
    if (!resetZlib()) return nullptr;
    z_stream& zs = *zlib_;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = uInt(size);
    zs.next_out = out;
    zs.avail_out = uInt(capacity);
    return &zs;
}

// zlib's inflate in one call.
bool RecordInflater::inflateWithZlib(const unsigned char* in, size_t size, unsigned char* out,
                                     size_t capacity, size_t& produced) {
    z_stream* zs = startZlib(in, size, out, capacity);
    if (zs == nullptr || ::inflate(zs, Z_FINISH) != Z_STREAM_END) return false;
    produced = capacity - zs->avail_out;
    return true;
}

// zlib's streaming inflate: libdeflate inflates whole streams only. One
// call goes as far as the output or the input lasts.
bool RecordInflater::inflatePrefix(const unsigned char* in, size_t size, unsigned char* out, size_t capacity,
                                   size_t& produced) {
    z_stream* zs = startZlib(in, size, out, capacity);
    if (zs == nullptr) return false;
    const int r = ::inflate(zs, Z_NO_FLUSH);
    produced = capacity - zs->avail_out;
    return r == Z_STREAM_END || (r == Z_OK && zs->avail_out == 0);
}

FileRead readFile(const char* path, Bytes& out, size_t limit) {
    int fd = -1;
    size_t size = 0;
    const FileRead opened = openRegular(path, fd, size);
    if (opened != FileRead::kRead) return opened;
    Bytes file;
    if (!readWhole(fd, size, file)) {
        close(fd);
        return FileRead::kFailed;
    }
    // A file that is not gzip is taken as it is.
    if (!gzipStart(file.data.get(), file.size)) {
        close(fd);
        if (file.size >= limit) return FileRead::kFailed;
        out = std::move(file);
        return FileRead::kRead;
    }
    Output inflated;
    const Pass pass = inflateMembers(file.data.get(), file.size, limit, inflated);
    if (pass == Pass::Undecided) return gzreadWhole(fd, limit, out) ? FileRead::kRead : FileRead::kFailed;
    close(fd);
    if (pass == Pass::Refused) return FileRead::kFailed;
    out.data = std::move(inflated.data);
    out.size = inflated.size;
    return FileRead::kRead;
}

}  // namespace compressed
