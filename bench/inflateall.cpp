// inflateall: the decompression floor of a world. Reads every region file
// (region/r.X.Z.mcr) or every chunk file (base-36 directories, c.X.Z.dat) of
// the world and inflates every chunk record into a buffer, nothing else: no
// NBT parsing, no copying into terrain. The time covers reading the files
// (from the page cache after the first run) and inflating. With several
// threads the files are read in parallel and the records are shared out one
// by one. The floor is libdeflate's whole-buffer inflate, the fastest there
// is here; zlib's streaming inflate, which the loader used before, is timed
// the same way for comparison.
//
// Usage: inflateall [-j THREADS] [-r REPEAT] WORLD
//   -j THREADS  files are shared among this many threads (default 1)
//   -r REPEAT   run REPEAT times and report the fastest of each decoder (default 1)
// Output, one line (seconds: libdeflate; zlib_seconds: zlib):
//   "chunks=%d files=%d in_bytes=%llu out_bytes=%llu seconds=%.6f zlib_seconds=%.6f"
#include <dirent.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kOutput = 1 << 20;  // a chunk's NBT document is well below this

struct Totals {
    uint64_t chunks = 0, inBytes = 0, outBytes = 0;
};

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readFile(const std::string& path, std::vector<unsigned char>& data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    data.clear();
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return true;
}

// One thread's decoder: libdeflate's, or zlib's stream (15 + 32: zlib or
// gzip header).
class Decoder {
public:
    explicit Decoder(bool zlib) : zlib_(zlib) {
        if (zlib_) {
            memset(&zs_, 0, sizeof zs_);
            ready_ = inflateInit2(&zs_, 15 + 32) == Z_OK;
        } else {
            d_ = libdeflate_alloc_decompressor();
            ready_ = d_ != nullptr;
        }
    }
    ~Decoder() {
        if (zlib_ && ready_) inflateEnd(&zs_);
        libdeflate_free_decompressor(d_);
    }
    bool ready() const { return ready_; }

    // Inflates one zlib or gzip stream; false when it is not a complete stream.
    bool inflateRecord(const unsigned char* in, size_t len, unsigned char* out, Totals& t) {
        size_t produced = 0;
        if (zlib_) {
            if (inflateReset(&zs_) != Z_OK) return false;
            zs_.next_in = const_cast<unsigned char*>(in);
            zs_.avail_in = uInt(len);
            zs_.next_out = out;
            zs_.avail_out = uInt(kOutput);
            if (inflate(&zs_, Z_FINISH) != Z_STREAM_END) return false;
            produced = kOutput - zs_.avail_out;
        } else {
            const bool gzip = len >= 2 && in[0] == 0x1F && in[1] == 0x8B;
            const libdeflate_result r =
                gzip ? libdeflate_gzip_decompress(d_, in, len, out, kOutput, &produced)
                     : libdeflate_zlib_decompress(d_, in, len, out, kOutput, &produced);
            if (r != LIBDEFLATE_SUCCESS) return false;
        }
        ++t.chunks;
        t.inBytes += len;
        t.outBytes += produced;
        return true;
    }

private:
    bool zlib_;
    bool ready_ = false;
    z_stream zs_;
    libdeflate_decompressor* d_ = nullptr;
};

// Where the chunk records of a region file lie: offset of the stream and its length.
void regionRecords(const std::vector<unsigned char>& file, std::vector<std::pair<size_t, size_t>>& out) {
    if (file.size() < 8192) return;
    for (int i = 0; i < 1024; ++i) {
        const unsigned char* e = file.data() + 4 * i;
        const uint64_t offset = ((uint64_t(e[0]) << 16) | (uint64_t(e[1]) << 8) | e[2]) * 4096;
        if (offset == 0 || offset + 5 > file.size()) continue;
        const unsigned char* h = file.data() + offset;
        const uint64_t len = (uint64_t(h[0]) << 24) | (uint64_t(h[1]) << 16) | (uint64_t(h[2]) << 8) | h[3];
        if (len < 1 || offset + 4 + len > file.size()) continue;
        out.emplace_back(size_t(offset + 5), size_t(len - 1));
    }
}

// Reads every file and inflates every record with one kind of decoder on
// threads threads; returns the seconds it took, and what it inflated in sum.
double inflateAll(const std::vector<std::string>& files, bool region, int threads, bool zlib, Totals& sum) {
    std::vector<Totals> part(static_cast<size_t>(threads));
    const auto start = std::chrono::steady_clock::now();
    // Files are read in parallel, then every record is a work item of its
    // own, so that a world of few region files still uses all threads.
    std::vector<std::vector<unsigned char>> data(files.size());
    std::atomic<size_t> nextFile{0};
    std::vector<std::pair<size_t, std::pair<size_t, size_t>>> records;  // file, (offset, length)
    auto readAll = [&] {
        for (size_t k; (k = nextFile.fetch_add(1)) < files.size();) readFile(files[k], data[k]);
    };
    {
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) pool.emplace_back(readAll);
        readAll();
        for (std::thread& t : pool) t.join();
    }
    for (size_t k = 0; k < files.size(); ++k) {
        if (region) {
            std::vector<std::pair<size_t, size_t>> in;
            regionRecords(data[k], in);
            for (const auto& r : in) records.push_back({k, r});
        } else {
            records.push_back({k, {0, data[k].size()}});
        }
    }
    std::atomic<size_t> next{0};
    auto work = [&](int id) {
        Decoder decoder(zlib);
        if (!decoder.ready()) return;
        std::vector<unsigned char> out(kOutput);
        for (size_t k; (k = next.fetch_add(1)) < records.size();) {
            const auto& r = records[k];
            decoder.inflateRecord(data[r.first].data() + r.second.first, r.second.second, out.data(),
                                  part[size_t(id)]);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work, i);
    work(0);
    for (std::thread& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sum = Totals();
    for (const Totals& t : part) {
        sum.chunks += t.chunks;
        sum.inBytes += t.inBytes;
        sum.outBytes += t.outBytes;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 1, repeat = 1;
    const char* world = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-j") && i + 1 < argc)
            threads = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "-r") && i + 1 < argc)
            repeat = std::max(1, atoi(argv[++i]));
        else
            world = argv[i];
    }
    if (world == nullptr) {
        fprintf(stderr, "Usage: inflateall [-j THREADS] [-r REPEAT] WORLD\n");
        return 2;
    }

    // The file list is made before timing starts.
    std::vector<std::string> files;
    bool region = false;
    const std::string base = world;
    if (isDir(base + "/region")) {
        region = true;
        for (const std::string& n : listDir(base + "/region")) {
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mcr") == 0)
                files.push_back(base + "/region/" + n);
        }
    } else {
        for (const std::string& a : listDir(base)) {
            const std::string da = base + "/" + a;
            if (a.size() > 2 || !isDir(da)) continue;
            for (const std::string& b : listDir(da)) {
                const std::string db = da + "/" + b;
                if (b.size() > 2 || !isDir(db)) continue;
                for (const std::string& c : listDir(db)) {
                    if (c.size() > 6 && c.compare(0, 2, "c.") == 0 && c.compare(c.size() - 4, 4, ".dat") == 0)
                        files.push_back(db + "/" + c);
                }
            }
        }
    }

    double best[2] = {1e300, 1e300};
    Totals sum[2];
    for (int r = 0; r < repeat; ++r) {
        for (int zlib = 0; zlib < 2; ++zlib) {
            best[zlib] = std::min(best[zlib], inflateAll(files, region, threads, zlib != 0, sum[zlib]));
        }
    }
    if (sum[0].chunks != sum[1].chunks || sum[0].outBytes != sum[1].outBytes) {
        fprintf(stderr, "inflateall: libdeflate and zlib disagree (%llu and %llu chunks)\n",
                static_cast<unsigned long long>(sum[0].chunks),
                static_cast<unsigned long long>(sum[1].chunks));
        return 1;
    }
    printf("chunks=%llu files=%zu in_bytes=%llu out_bytes=%llu seconds=%.6f zlib_seconds=%.6f\n",
           static_cast<unsigned long long>(sum[0].chunks), files.size(),
           static_cast<unsigned long long>(sum[0].inBytes), static_cast<unsigned long long>(sum[0].outBytes),
           best[0], best[1]);
    return 0;
}
