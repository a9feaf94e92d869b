// pngbench: PNG encoding cost of a finished map. Decodes a PNG (8-bit RGBA,
// as the program writes), then encodes its pixels again with libpng into
// memory, the way the program writes a picture (one png_write_row per row,
// 8-bit RGBA, no interlace), and times only the encoding.
//
// Usage:
//   pngbench [-r REPEAT] [--level L] [--filter F] [--strategy S] IN.png
//       one encoding; L is a zlib level 0..9 or -1 for libpng's default, F one
//       of none, sub, up, avg, paeth, all (libpng's adaptive choice, its
//       default), S the zlib strategy, default or filtered (without it libpng
//       picks filtered for filtered rows, default for unfiltered ones).
//       Output, one line:
//       "width=%d height=%d level=%d filter=%s seconds=%.6f bytes=%zu"
//   pngbench --same A.png B.png
//       compares the decoded pixels of two pictures; exit code 0 when they
//       are identical, 1 otherwise (with the first difference printed).
//   pngbench --grid [-r REPEAT] IN.png...
//       every level of 1 2 3 4 6 9 with every filter of none sub up paeth all,
//       for each picture; prints a table with the encoding time, the file
//       size, the size relative to libpng's defaults (level 6, adaptive
//       filter) and the time to decode the result (what a viewer pays).
//   pngbench --engines [-r REPEAT] IN.png...
//       the deflate engines on the rows as the program stores them (filter
//       none: a 0 byte before every row), in one buffer: zlib at levels 1..9
//       (default strategy) and libdeflate at levels 1..12; prints the time
//       and the size of each, the size relative to zlib's level 6.
// REPEAT runs are made of each encoding (and decoding); the fastest counts.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows of width * 4 bytes
};

struct Filter {
    const char* name;
    int flags;  // png_set_filter mask; -1 leaves libpng's default
};
const Filter kFilters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                           {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", -1}};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool readPicture(const char* path, Picture& pic) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    pic.rgba.assign(size_t(pic.width) * 4 * pic.height, 0);
    std::vector<png_bytep> rows(pic.height);
    for (uint32_t y = 0; y < pic.height; ++y) rows[y] = pic.rgba.data() + size_t(y) * pic.width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

void appendData(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flushNothing(png_structp) {}

// Encodes the picture into out; returns the seconds it took.
int g_Strategy = -1;  // zlib strategy; -1 leaves libpng's choice

double encode(const Picture& pic, int level, int filter, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(pic.rgba.size() / 2);
    const double start = now();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fprintf(stderr, "encoding failed\n");
        exit(1);
    }
    png_set_write_fn(png, &out, appendData, flushNothing);
    if (level >= 0) png_set_compression_level(png, level);
    if (filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    if (g_Strategy >= 0) png_set_compression_strategy(png, g_Strategy);
    png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < pic.height; ++y) png_write_row(png, pic.rgba.data() + size_t(y) * pic.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return now() - start;
}

struct Reader {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void readData(png_structp png, png_bytep dst, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->pos + n > r->data->size()) png_error(png, "short");
    memcpy(dst, r->data->data() + r->pos, n);
    r->pos += n;
}

// Decodes an encoded picture row by row; returns the seconds it took.
double decode(const std::vector<uint8_t>& data, uint32_t width) {
    std::vector<uint8_t> row(size_t(width) * 4);
    Reader r{&data, 0};
    const double start = now();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fprintf(stderr, "decoding failed\n");
        exit(1);
    }
    png_set_read_fn(png, &r, readData);
    png_read_info(png, info);
    const uint32_t h = png_get_image_height(png, info);
    for (uint32_t y = 0; y < h; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return now() - start;
}

int filterByName(const char* name) {
    for (const Filter& f : kFilters)
        if (!strcmp(f.name, name)) return f.flags;
    fprintf(stderr, "unknown filter %s\n", name);
    exit(2);
}

const char* nameOfFilter(int flags) {
    for (const Filter& f : kFilters)
        if (f.flags == flags) return f.name;
    return "?";
}

const char* baseName(const char* p) {
    const char* s = strrchr(p, '/');
    return s != nullptr ? s + 1 : p;
}

// The picture's rows with filter none, as the compressor sees them.
std::vector<uint8_t> unfilteredRows(const Picture& pic) {
    const size_t row = size_t(pic.width) * 4;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * pic.height);
    for (uint32_t y = 0; y < pic.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pic.rgba.begin() + long(y * row), pic.rgba.begin() + long((y + 1) * row));
    }
    return raw;
}

// Compresses raw into a zlib stream with zlib (level 1..9) or libdeflate
// (level 1..12); returns the seconds it took, the size in bytes.
double compressWith(bool libdeflate, int level, const std::vector<uint8_t>& raw, size_t& bytes) {
    std::vector<uint8_t> out(raw.size() + raw.size() / 100 + 1024);
    const double start = now();
    if (libdeflate) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        bytes =
            c != nullptr ? libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()) : 0;
        libdeflate_free_compressor(c);
    } else {
        z_stream zs{};
        deflateInit2(&zs, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = const_cast<Bytef*>(raw.data());
        zs.avail_in = uInt(raw.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        bytes = deflate(&zs, Z_FINISH) == Z_STREAM_END ? out.size() - zs.avail_out : 0;
        deflateEnd(&zs);
    }
    return now() - start;
}

// --engines: see the usage above.
int compareEngines(const std::vector<const char*>& inputs, int repeat) {
    printf("%-24s %-10s %5s %10s %12s %8s\n", "picture", "engine", "level", "encode_s", "bytes", "vs_zlib6");
    for (const char* in : inputs) {
        Picture pic;
        if (!readPicture(in, pic)) {
            fprintf(stderr, "cannot read %s\n", in);
            return 1;
        }
        const std::vector<uint8_t> raw = unfilteredRows(pic);
        size_t reference = 0;
        compressWith(false, 6, raw, reference);
        for (const bool libdeflate : {false, true}) {
            for (int level = 1; level <= (libdeflate ? 12 : 9); ++level) {
                double best = 1e300;
                size_t bytes = 0;
                for (int r = 0; r < repeat; ++r)
                    best = std::min(best, compressWith(libdeflate, level, raw, bytes));
                printf("%-24s %-10s %5d %10.4f %12zu %8.3f\n", baseName(in),
                       libdeflate ? "libdeflate" : "zlib", level, best, bytes,
                       double(bytes) / double(reference));
                fflush(stdout);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1, level = -1, filter = -1;
    bool grid = false, same = false, engines = false;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-r") && i + 1 < argc)
            repeat = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--level") && i + 1 < argc)
            level = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--filter") && i + 1 < argc)
            filter = filterByName(argv[++i]);
        else if (!strcmp(argv[i], "--strategy") && i + 1 < argc) {
            const char* v = argv[++i];
            g_Strategy = !strcmp(v, "filtered") ? Z_FILTERED : Z_DEFAULT_STRATEGY;
        } else if (!strcmp(argv[i], "--grid"))
            grid = true;
        else if (!strcmp(argv[i], "--same"))
            same = true;
        else if (!strcmp(argv[i], "--engines"))
            engines = true;
        else
            inputs.push_back(argv[i]);
    }
    if (inputs.empty() || (!grid && !same && !engines && inputs.size() != 1)) {
        fprintf(stderr,
                "Usage: pngbench [-r REPEAT] [--level L] [--filter none|sub|up|avg|paeth|all]\n"
                "                [--strategy default|filtered] IN.png\n"
                "       pngbench --same A.png B.png\n"
                "       pngbench --grid [-r REPEAT] IN.png...\n"
                "       pngbench --engines [-r REPEAT] IN.png...\n");
        return 2;
    }

    if (same) {
        Picture a, b;
        if (inputs.size() != 2 || !readPicture(inputs[0], a) || !readPicture(inputs[1], b)) {
            fprintf(stderr, "--same needs two readable pictures\n");
            return 2;
        }
        if (a.width != b.width || a.height != b.height) {
            printf("%s: %ux%u, %s: %ux%u\n", inputs[0], a.width, a.height, inputs[1], b.width, b.height);
            return 1;
        }
        for (size_t k = 0; k < a.rgba.size(); ++k) {
            if (a.rgba[k] != b.rgba[k]) {
                const size_t px = k / 4;
                printf("first difference at pixel (%zu, %zu)\n", px % a.width, px / a.width);
                return 1;
            }
        }
        return 0;
    }

    if (engines) return compareEngines(inputs, repeat);

    std::vector<uint8_t> out;
    if (!grid) {
        Picture pic;
        if (!readPicture(inputs[0], pic)) {
            fprintf(stderr, "cannot read %s\n", inputs[0]);
            return 1;
        }
        double best = 1e300;
        for (int r = 0; r < repeat; ++r) best = std::min(best, encode(pic, level, filter, out));
        printf("width=%u height=%u level=%d filter=%s seconds=%.6f bytes=%zu\n", pic.width, pic.height, level,
               nameOfFilter(filter), best, out.size());
        return 0;
    }

    const int levels[] = {1, 2, 3, 4, 6, 9};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, -1};
    printf("%-24s %5s %-6s %10s %12s %8s %10s\n", "picture", "level", "filter", "encode_s", "bytes",
           "vs_dflt", "decode_s");
    for (const char* in : inputs) {
        Picture pic;
        if (!readPicture(in, pic)) {
            fprintf(stderr, "cannot read %s\n", in);
            return 1;
        }
        encode(pic, -1, -1, out);
        const double reference = double(out.size());
        for (int lv : levels) {
            for (int fl : filters) {
                double enc = 1e300, dec = 1e300;
                for (int r = 0; r < repeat; ++r) enc = std::min(enc, encode(pic, lv, fl, out));
                for (int r = 0; r < repeat; ++r) dec = std::min(dec, decode(out, pic.width));
                printf("%-24s %5d %-6s %10.4f %12zu %8.3f %10.4f\n", baseName(in), lv, nameOfFilter(fl), enc,
                       out.size(), double(out.size()) / reference, dec);
                fflush(stdout);
            }
        }
    }
    return 0;
}
