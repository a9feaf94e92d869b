/*
 * Keeps the state of one output file from its header to the final flush. start() lets libpng write
 * the header and keeps the encoder, whose presence marks the file as started; a PictureStream then
 * appends the image data, and finish() ends the stream and checks it. giveUp() clears that mark
 * but leaves file_ and the name set.
 */
#include "output/picture_file.h"

#include <cerrno>
#include <cstring>

PictureFile g_PictureFile;

namespace {

// Flushes a file; returns 0 when every write to it succeeded, else the
// system's reason (-1 when the failure came earlier and its reason is not
// known).
int flushError(FILE* file) {
    if (fflush(file) != 0) return errno != 0 ? errno : -1;
    return ferror(file) ? -1 : 0;
}

}  // namespace

void PictureFile::setName(const char* name) { name_ = name != nullptr ? name : ""; }

bool PictureFile::start(FILE* file, unsigned width, unsigned height, bool canvasInMemory) {
    giveUp();
    headerWriteFailed_ = false;
    file_ = file;
    if (file == nullptr) return false;
    fseek(file, 0, SEEK_SET);
    header_.emplace();
    if (!header_->ready()) {
        header_.reset();
        return false;
    }
    errno = 0;  // a failed write sets it
    const bool written = header_->writeHeader(file, width, height, true, -1);
    // The reason is taken now, before giveUp() runs library code that may change errno.
    const int error = written ? flushError(file) : (errno != 0 ? errno : -1);
    if (error != 0) {
        giveUp();
        headerWriteFailed_ = true;
        reportWriteError(error);
        return false;
    }
    ownsCanvas_ = canvasInMemory;
    return true;
}

bool PictureFile::finish(PictureStream& stream) {
    int error = stream.finish() ? 0 : stream.writeError();
    giveUp();
    // giveUp() has kept file_, so it can still be flushed; an earlier error skips this and is
    // reported instead.
    if (error == 0) error = flushError(file_);
    if (error != 0) reportWriteError(error);
    return error == 0;
}

void PictureFile::giveUp() {
    ownsCanvas_ = false;
    header_.reset();
}

void PictureFile::reportWriteError(int error) const {
    if (name_.empty()) {
        puts("Error writing the picture file.");
        return;
    }
    printf("Error writing to '%s'.\n", name_.c_str());
    if (error > 0) printf("%s: %s\n", name_.c_str(), strerror(error));
}

void PictureFile::release() {
    giveUp();
    file_ = nullptr;
    headerWriteFailed_ = false;
    name_.clear();
}
