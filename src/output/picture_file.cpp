/*
 * Guards a picture written to one file: start writes the header, and finish ends the caller's
 * stream and checks the file for errors. Both drop earlier header state through giveUp; the FILE
 * is flushed but not closed here.
 */
#include "output/picture_file.h"

PictureFile g_PictureFile;

namespace {

// Flushes a file and tells whether every write to it succeeded.
bool flushedWithoutError(FILE* file) {
    bool ok = fflush(file) == 0;
    // Catches an earlier failed write even when this flush succeeds.
    if (ferror(file)) ok = false;
    return ok;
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
    if (!header_->writeHeader(file, width, height, true, -1) || !flushedWithoutError(file)) {
        giveUp();
        // A false return with this flag clear means a null file or a header that was not ready.
        headerWriteFailed_ = true;
        reportWriteError();
        return false;
    }
    ownsCanvas_ = canvasInMemory;
    return true;
}

bool PictureFile::finish(PictureStream& stream) {
    bool ok = stream.finish();
    giveUp();
    // giveUp leaves file_ in place, so it can still be flushed.
    if (ok && !flushedWithoutError(file_)) ok = false;
    if (!ok) reportWriteError();
    return ok;
}

void PictureFile::giveUp() {
    ownsCanvas_ = false;
    header_.reset();
}

void PictureFile::reportWriteError() const {
    if (name_.empty())
        puts("Error writing the picture file.");
    else
        printf("Error writing to '%s'.\n", name_.c_str());
}

void PictureFile::release() {
    giveUp();
    file_ = nullptr;
    headerWriteFailed_ = false;
    name_.clear();
}
