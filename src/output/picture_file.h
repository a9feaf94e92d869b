// The single output file while it is written: libpng writes its header
// when it is started, a PictureStream its image data, and finish() its end.
#ifndef VORLITH_OUTPUT_PICTURE_FILE_H
#define VORLITH_OUTPUT_PICTURE_FILE_H

#include <cstdio>
#include <optional>
#include <string>

#include "output/picture_stream.h"
#include "output/png_io.h"

class PictureFile {
public:
    // Sets the name of the file used in write error messages; null: none.
    void setName(const char* name);

    // Starts the file (the caller keeps owning it) from its beginning with
    // the signature, the header of a width x height picture and the text
    // chunk, and flushes them, so that an unwritable output shows up before
    // any drawing. canvasInMemory tells that the canvas holds the whole
    // picture for this file, so that no disk-cache piece may take it.
    // Returns false when file is null, libpng has no memory, or (after
    // printing the write error) the header could not be written.
    bool start(FILE* file, unsigned width, unsigned height, bool canvasInMemory);

    // Returns whether the file is started and not finished or given up.
    bool isStarted() const { return header_.has_value(); }
    // Returns whether the canvas belongs to the started file.
    bool ownsCanvas() const { return ownsCanvas_; }
    // Returns the file last started (null: none).
    FILE* file() const { return file_; }
    // Returns whether the last start() failed at writing the header (the
    // write error is printed then).
    bool headerWriteFailed() const { return headerWriteFailed_; }

    // Ends the file after stream's rows and checks that all of it reached
    // the file; the file is no longer started afterwards.
    // REQUIRES: stream writes this file.
    // Returns false, after printing the write error, when anything failed.
    bool finish(PictureStream& stream);

    // Gives the file up (after a failure) or forgets a finished one: it is
    // no longer started and the canvas is free.
    void giveUp();

    // Prints the message of a failed write: "Error writing to 'NAME'." and,
    // when error is the system's reason (> 0), "NAME: REASON" after it; or,
    // without a name, "Error writing the picture file.".
    void reportWriteError(int error) const;

    // Gives the file up, forgets it and clears the name, so that the next
    // render starts from nothing.
    void release();

private:
    FILE* file_ = nullptr;
    std::optional<PngEncoder> header_;  // libpng's encoder of the header
    bool ownsCanvas_ = false;
    bool headerWriteFailed_ = false;
    std::string name_;
};

// The single output file of the render, shared by the picture output and the
// composition of disk-cache pieces.
extern PictureFile g_PictureFile;

#endif
