/*
 * Opens one cached piece and accepts it only when its PNG header matches the recorded size and an
 * 8-bit RGBA layout without interlacing, so that readRow can fill the caller's buffer without any
 * conversion.
 */
#include "output/piece_reader.h"

PieceReader::~PieceReader() {
    // libpng's structures hold the file pointer, so they go before the file is closed.
    reader_.reset();
    if (file_ != nullptr) fclose(file_);
}

bool PieceReader::open(const PieceRecord& piece) {
    const char* path = piece.path.c_str();
    file_ = fopen(path, "rb");
    if (file_ == nullptr) {
        printf("Error opening temporary image %s\n", path);
        return false;
    }
    reader_.emplace();
    if (!reader_->hasStruct()) {
        printf("Error creating read struct for temporary image %s\n", path);
        return false;
    }
    PngHeader header;
    // ready() is tested first because readHeader uses the error return point inside the read
    // struct and needs the info struct as well.
    if (!reader_->ready() || !reader_->readHeader(file_, header)) {
        printf("Error reading data from temporary image %s\n", path);
        return false;
    }
    if (header.width != static_cast<png_uint_32>(piece.width) ||
        header.height != static_cast<png_uint_32>(piece.height)) {
        printf("Temp image %s has wrong dimensions; expected %dx%d, got %dx%d\n", path, piece.width,
               piece.height, static_cast<int>(header.width), static_cast<int>(header.height));
        return false;
    }
    // Rows are read straight into a buffer of 4 bytes per pixel.
    if (header.bitDepth != 8 || header.colorType != PNG_COLOR_TYPE_RGB_ALPHA ||
        header.interlace != PNG_INTERLACE_NONE) {
        printf("Error reading data from temporary image %s\n", path);
        return false;
    }
    return true;
}
