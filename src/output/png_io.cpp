/*
 * Drives libpng one row at a time in both directions. An encoder goes through writeHeader, one
 * writeRow per picture row, then writeEnd; a decoder through readHeader, then readRow. The libpng
 * structs carry the position in the file from call to call, so the order matters.
 */
#include "output/png_io.h"

#include <csetjmp>
#include <cstring>

namespace {

// Not const because png_text takes its key and text as plain char pointers.
char kSoftwareKey[] = "Software";
char kSoftwareText[] = "vorlith";

}  // namespace

// Only plain data lives in the frames that set an error return point.

PngEncoder::PngEncoder() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

PngEncoder::~PngEncoder() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
}

bool PngEncoder::writeHeader(FILE* file, png_uint_32 width, png_uint_32 height, bool softwareText,
                             int compressionLevel, int windowBits) {
    // Set anew in every method: a jump into a frame that has already returned would be undefined.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file);
    if (compressionLevel >= 0) png_set_compression_level(png_, compressionLevel);
    if (windowBits != 15) png_set_compression_window_bits(png_, windowBits);
    // Unfiltered rows, as in the final picture's own encoder.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (softwareText) {
        png_text text;
        // Zeroes the language fields too, which this plain text chunk leaves unset.
        memset(&text, 0, sizeof(text));
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = kSoftwareKey;
        text.text = kSoftwareText;
        text.text_length = strlen(kSoftwareText);
        png_set_text(png_, info_, &text, 1);
    }
    // Writes out what was set above, so the text lands before the image data.
    png_write_info(png_, info_);
    return true;
}

bool PngEncoder::writeRow(const uint8_t* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, row);
    return true;
}

bool PngEncoder::writeEnd() {
    if (setjmp(png_jmpbuf(png_))) return false;
    // With a null info struct, no further text or time chunks precede IEND.
    png_write_end(png_, nullptr);
    return true;
}

PngDecoder::PngDecoder() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

PngDecoder::~PngDecoder() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
}

bool PngDecoder::readHeader(FILE* file, PngHeader& header) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file);
    png_read_info(png_, info_);
    png_get_IHDR(png_, info_, &header.width, &header.height, &header.bitDepth, &header.colorType,
                 &header.interlace, nullptr, nullptr);
    return true;
}

bool PngDecoder::readRow(uint8_t* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    // No transformations are requested, so bytes arrive in the file's own pixel format.
    png_read_row(png_, row, nullptr);
    return true;
}
