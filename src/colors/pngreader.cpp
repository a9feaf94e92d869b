#include "colors/pngreader.h"

#include <png.h>

#include <cstdio>
#include <cstdint>
#include <new>

#include "base/platform.h"

PngReader::PngReader(const char* path) {
    // Only regular files: opening a FIFO for reading would wait for a
    // writer forever, and a device never ends.
    if (path == nullptr || !fileExists(path)) return;
    FILE* fp = fopen(path, "rb");
    if (fp == nullptr) return;

    unsigned char signature[8];
    if (fread(signature, 1, 8, fp) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        fclose(fp);
        return;
    }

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

    // Changed after the jump point is set, so kept volatile for the error path.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] rows;
        fclose(fp);
        // A picture whose pixels could not all be read is not loaded at all:
        // a partly filled buffer would pass for a picture.
        delete[] imageData;
        imageData = nullptr;
        width = height = bitDepth = bytesPerPixel = 0;
        format = 5;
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
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: format = 0; channels = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: format = 1; channels = 4; break;
        case PNG_COLOR_TYPE_GRAY: format = 2; channels = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: format = 3; channels = 2; break;
        case PNG_COLOR_TYPE_PALETTE: format = 4; channels = 1; break;
        default: format = 5; channels = 0; break;
    }
    bytesPerPixel = channels * bitDepth / 8;

    // Rows are sized by libpng's own row length: it equals width *
    // bytesPerPixel from 8 bits per pixel on, and also holds the packed rows
    // of 1-, 2- and 4-bit pictures, for which bytesPerPixel is 0.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const size_t total = rowBytes * size_t(h);
    // The pixels are inflated from the file's compressed data, which grows by
    // at most deflate's largest ratio of 1032 to 1. A header that claims more
    // pixels than the whole file could hold belongs to a damaged picture; it
    // must not make the reader allocate and clear a buffer of that size.
    FileStatus status{};
    const uint64_t fileBytes =
        (_stat(path, &status) == 0 && status.st_size > 0) ? uint64_t(status.st_size) : 0;
    if (rowBytes == 0 || (total / rowBytes) != size_t(h) || uint64_t(total) / 1032 > fileBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        bitDepth = bytesPerPixel = 0;
        format = 5;
        return;
    }
    // Zeroed: libpng keeps the unused low bits of a packed row's last byte
    // as it finds them.
    unsigned char* data = new (std::nothrow) unsigned char[total]();
    png_bytep* rowPointers = new (std::nothrow) png_bytep[h];
    if (data == nullptr || rowPointers == nullptr) {
        delete[] data;
        delete[] rowPointers;
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        bitDepth = bytesPerPixel = 0;
        format = 5;
        return;
    }
    for (png_uint_32 y = 0; y < h; ++y) rowPointers[y] = data + rowBytes * y;
    imageData = data;
    rows = rowPointers;
    width = int(w);
    height = int(h);

    png_read_image(png, rowPointers);

    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    fclose(fp);
}

PngReader::~PngReader() {
    delete[] imageData;
}
