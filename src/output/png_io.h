// libpng's encoder and decoder of one PNG file, owned by objects that free
// libpng's structures when they go. Each call that may raise a libpng error
// sets its error return point in its own frame and turns a raised error
// into a false result.
#ifndef VORLITH_OUTPUT_PNG_IO_H
#define VORLITH_OUTPUT_PNG_IO_H

#include <png.h>

#include <cstdint>
#include <cstdio>

// zlib level of the final picture and of the tiles (libpng's default).
constexpr int kPictureCompressionLevel = 6;

// Writes v as the 4 big-endian bytes of a PNG length, size or checksum.
inline void putBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A libpng write struct and its info struct, created with the object (when
// memory allows) and destroyed with it. Rows are written unfiltered.
class PngEncoder {
public:
    PngEncoder();
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // Returns whether the write struct could be created.
    bool hasStruct() const { return png_ != nullptr; }
    // Returns whether both structs could be created.
    bool ready() const { return png_ != nullptr && info_ != nullptr; }

    // Starts the PNG file: signature, the header of an 8-bit RGBA picture of
    // width x height pixels, with softwareText the text chunk naming the
    // program, all written to file. compressionLevel is the zlib level of
    // the rows, or -1 for libpng's default; windowBits the base-2 size of
    // their deflate window (8 to 15), which every decoder of the file holds.
    // REQUIRES: ready(); file open for writing.
    // Returns false when libpng reports an error.
    bool writeHeader(FILE* file, png_uint_32 width, png_uint_32 height, bool softwareText,
                     int compressionLevel, int windowBits = 15);
    // Writes the next row (4 bytes per pixel).
    // REQUIRES: writeHeader succeeded.
    // Returns false when libpng reports an error.
    bool writeRow(const uint8_t* row);
    // Ends the file once every row is written.
    // Returns false when libpng reports an error.
    bool writeEnd();

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The header fields of a PNG file the program reads.
struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
};

// A libpng read struct and its info struct, created with the object (when
// memory allows) and destroyed with it.
class PngDecoder {
public:
    PngDecoder();
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Returns whether the read struct could be created.
    bool hasStruct() const { return png_ != nullptr; }
    // Returns whether both structs could be created.
    bool ready() const { return png_ != nullptr && info_ != nullptr; }

    // Reads the signature and header of the PNG file file into header.
    // REQUIRES: ready(); file open for reading at its start.
    // Returns false when libpng reports an error.
    bool readHeader(FILE* file, PngHeader& header);
    // Reads the next row into row, as many bytes as the picture's row holds.
    // REQUIRES: readHeader succeeded.
    // Returns false when libpng reports an error.
    bool readRow(uint8_t* row);

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

#endif
