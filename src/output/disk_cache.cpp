#include "output/disk_cache.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/cleanup.h"
#include "base/platform.h"
#include "output/canvas.h"
#include "output/picture_file.h"
#include "output/png_io.h"

PieceCache g_PieceCache;

namespace {

// zlib level of the pieces: they are read back once, soon.
constexpr int kPieceCompressionLevel = 1;

// Writes the rows of the canvas's piece to file with png.
// REQUIRES: png.ready(); the canvas holds a piece.
// Returns false when libpng reports an error.
bool writeCanvasRows(PngEncoder& png, FILE* file) {
    const Canvas& canvas = g_Canvas;
    bool ok = png.writeHeader(file, canvas.localWidth(), canvas.localHeight(), false, kPieceCompressionLevel);
    for (int32_t i = 0; ok && i < canvas.localHeight(); ++i)
        ok = png.writeRow(canvas.pixels() + static_cast<int64_t>(i) * canvas.localRowBytes());
    if (ok) ok = png.writeEnd();
    return ok;
}

}  // namespace

PieceCache::~PieceCache() {
    if (drawing_ != nullptr) fclose(drawing_);
}

PieceSetup PieceCache::load(int x, int y, int width, int height) {
    if (g_PictureFile.ownsCanvas() || drawing_ != nullptr) {
        puts("Something wrong with disk caching.");
        return PieceSetup::Failed;
    }
    const Canvas::PieceArea area = g_Canvas.clipPiece(x, y, width, height);
    if (area.width <= 0 || area.height <= 0) return PieceSetup::OffPicture;

    char name[200];
    snprintf(name, sizeof(name), "cache/%d.%d.%d.%d.%d.png", static_cast<int>(area.x),
             static_cast<int>(area.y), static_cast<int>(area.width), static_cast<int>(area.height),
             static_cast<int>(time(nullptr)));
    pieces_.push_back(PieceRecord{static_cast<int32_t>(area.x), static_cast<int32_t>(area.y),
                                  static_cast<int32_t>(area.width), static_cast<int32_t>(area.height), name});
    if (!g_Canvas.holdPiece(area.width, area.height)) {
        pieces_.pop_back();
        return PieceSetup::Failed;
    }

    {
        // Created and registered in one step, so that an interrupt never
        // misses them.
        std::lock_guard<std::mutex> guard(cleanup::lock());
        // An existing directory is fine; other failures show up below.
        if (_mkdir("cache") == 0 && directoryHandle_ < 0)
            directoryHandle_ = cleanup::add("cache", cleanup::Kind::EmptyDir);
        drawing_ = fopen(name, "wb");
        if (drawing_ != nullptr) pieces_.back().cleanupHandle = cleanup::add(name, cleanup::Kind::File);
    }
    if (drawing_ == nullptr) {
        printf("Could not create temporary image at %s; check permissions in current dir.\n", name);
        return PieceSetup::Failed;
    }
    return PieceSetup::Ready;
}

bool PieceCache::save() {
    if (drawing_ == nullptr || g_PictureFile.ownsCanvas() || g_Canvas.pixels() == nullptr ||
        pieces_.empty()) {
        puts("saveImagePart() called in bad state.");
        return false;
    }
    bool ok;
    {
        PngEncoder png;
        if (!png.ready()) return false;
        ok = writeCanvasRows(png, drawing_);
    }
    if (ferror(drawing_)) ok = false;
    if (fclose(drawing_) != 0) ok = false;
    drawing_ = nullptr;
    if (!ok) printf("Error writing to '%s'.\n", pieces_.back().path.c_str());
    return ok;
}

bool PieceCache::discard() {
    if (drawing_ == nullptr || g_PictureFile.ownsCanvas()) {
        puts("discardImagePart() called in bad state.");
        return false;
    }
    fclose(drawing_);
    drawing_ = nullptr;
    if (!pieces_.empty()) {
        removeFile(pieces_.back());
        pieces_.pop_back();
    }
    return true;
}

void PieceCache::removeFile(PieceRecord& piece) {
    remove(piece.path.c_str());
    cleanup::forget(piece.cleanupHandle);
    piece.cleanupHandle = -1;
}

void PieceCache::release() {
    if (drawing_ != nullptr) fclose(drawing_);
    drawing_ = nullptr;
    for (const PieceRecord& piece : pieces_) cleanup::forget(piece.cleanupHandle);
    pieces_.clear();
    cleanup::forget(directoryHandle_);
    directoryHandle_ = -1;
}

PieceSetup loadImagePart(int x, int y, int width, int height) {
    return g_PieceCache.load(x, y, width, height);
}

bool saveImagePart() { return g_PieceCache.save(); }

bool discardImagePart() { return g_PieceCache.discard(); }

std::vector<PieceRecord> pieceRecords() { return g_PieceCache.pieces(); }
