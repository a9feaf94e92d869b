// Loads a whole PNG picture in its stored form (no expansion or conversion).
#ifndef VORLITH_PNGREADER_H
#define VORLITH_PNGREADER_H

#include <memory>

// How a picture's pixels are stored.
enum class PngFormat { kRgb, kRgba, kGrey, kGreyAlpha, kPalette, kOther };

class PngReader {
public:
    // Reads the regular file at path. A picture that cannot be read whole
    // (no file, no PNG, damaged, too large for the file) leaves imageData
    // null, width and height 0 and format kOther.
    explicit PngReader(const char* path);
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // The pixels row by row, each row as libpng stores it (width *
    // bytesPerPixel bytes from 8 bits per pixel on; packed below that).
    std::unique_ptr<unsigned char[]> imageData;
    int width = 0;
    int height = 0;
    PngFormat format = PngFormat::kOther;
    int bitDepth = 0;       // bits per channel
    int bytesPerPixel = 0;  // 0 for pictures of fewer than 8 bits per pixel

private:
    // Forgets everything read so far: no picture.
    void fail();
};

#endif
