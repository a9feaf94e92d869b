#include "colors/pngreader.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "base/platform.h"

namespace {

// Opens path and checks the PNG signature.
// Returns the file positioned after the signature, or null.
FILE* openPng(const char* path) {
    // Only regular files: opening a FIFO for reading would wait for a
    // writer forever, and a device never ends.
    FILE* fp = openRegularFile(path);
    if (fp == nullptr) return nullptr;
    unsigned char signature[8];
    if (fread(signature, 1, 8, fp) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(fp);
        return nullptr;
    }
    return fp;
}

// Returns the format of a libpng colour type and sets channels to its
// channel count (0 for kOther).
PngFormat formatOf(int colorType, int& channels) {
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: channels = 3; return PngFormat::kRgb;
        case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; return PngFormat::kRgba;
        case PNG_COLOR_TYPE_GRAY: channels = 1; return PngFormat::kGrey;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; return PngFormat::kGreyAlpha;
        case PNG_COLOR_TYPE_PALETTE: channels = 1; return PngFormat::kPalette;
        default: channels = 0; return PngFormat::kOther;
    }
}

// Returns whether rows of rowBytes times height fit in memory and in what
// the file at path could hold. The pixels are inflated from the file's
// compressed data, which grows by at most deflate's largest ratio of 1032
// to 1. A header that claims more pixels than the whole file could hold
// belongs to a damaged picture; it must not make the reader allocate and
// clear a buffer of that size.
bool plausibleSize(const char* path, size_t rowBytes, png_uint_32 height) {
    const size_t total = rowBytes * size_t(height);
    FileStatus status{};
    const uint64_t fileBytes =
        (_stat(path, &status) == 0 && status.st_size > 0) ? uint64_t(status.st_size) : 0;
    return rowBytes != 0 && (total / rowBytes) == size_t(height) && uint64_t(total) / 1032 <= fileBytes;
}

}  // namespace

void PngReader::fail() {
    imageData.reset();
    width = height = bitDepth = bytesPerPixel = 0;
    format = PngFormat::kOther;
}

PngReader::PngReader(const char* path) {
    FILE* fp = openPng(path);
    if (fp == nullptr) return;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        fclose(fp);
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(fp);
        return;
    }

    // libpng reports errors by a long jump back here, past any destructor,
    // so the row table is a plain array; changed after the jump point is
    // set, it is kept volatile for the error path.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] rows;
        fclose(fp);
        // A picture whose pixels could not all be read is not loaded at all:
        // a partly filled buffer would pass for a picture.
        fail();
        return;
    }

    png_init_io(png, fp);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    if (png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr) == 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return;
    }
    bitDepth = depth;
    int channels = 0;
    format = formatOf(colorType, channels);
    bytesPerPixel = channels * bitDepth / 8;

    // Rows are sized by libpng's own row length: it equals width *
    // bytesPerPixel from 8 bits per pixel on, and also holds the packed rows
    // of 1-, 2- and 4-bit pictures, for which bytesPerPixel is 0.
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Zeroed: libpng keeps the unused low bits of a packed row's last byte
    // as it finds them.
    unsigned char* data =
        plausibleSize(path, rowBytes, h) ? new (std::nothrow) unsigned char[rowBytes * size_t(h)]() : nullptr;
    png_bytep* rowPointers = data != nullptr ? new (std::nothrow) png_bytep[h] : nullptr;
    if (rowPointers == nullptr) {
        delete[] data;
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        fail();
        return;
    }
    for (png_uint_32 y = 0; y < h; ++y) rowPointers[y] = data + rowBytes * y;
    imageData.reset(data);
    rows = rowPointers;
    width = int(w);
    height = int(h);

    png_read_image(png, rowPointers);

    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    fclose(fp);
}
