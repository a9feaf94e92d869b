#include "output/disk_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "base/cleanup.h"
#include "base/platform.h"
#include "base/workers.h"
#include "output/canvas.h"
#include "output/picture_file.h"
#include "output/piece_reader.h"
#include "output/png_io.h"

PieceCache g_PieceCache;

namespace {

// zlib level of the pieces: they are read back once, soon.
constexpr int kPieceCompressionLevel = 1;

// Rows of the canvas per piece file.
constexpr int32_t kStripRows = 128;

// The folder of the piece files, in the working directory.
const char kCacheDir[] = "cache";

// Whether name is that of a piece file: five decimal numbers (the first
// four maybe negative) separated by dots, then ".png".
bool isPieceFileName(const std::string& name) {
    size_t i = 0;
    for (int number = 0; number < 5; ++number) {
        if (number > 0) {
            if (i >= name.size() || name[i] != '.') return false;
            ++i;
        }
        if (i < name.size() && name[i] == '-') ++i;
        const size_t digits = i;
        while (i < name.size() && isdigit(static_cast<unsigned char>(name[i]))) ++i;
        if (i == digits) return false;
    }
    return name.compare(i, std::string::npos, ".png") == 0;
}

// Removes the piece files in cache/: called when no live run uses the
// folder, so they are what runs that died left there. Other files stay.
void removeStalePieces() {
    std::vector<std::string> names;
    cleanup::entryNames(kCacheDir, names);
    for (const std::string& name : names)
        if (isPieceFileName(name)) remove((std::string(kCacheDir) + "/" + name).c_str());
}

// Writes rows first .. first + count - 1 of the canvas's piece to file with
// png, as a picture of their own, with a deflate window of 2^windowBits.
// REQUIRES: png.ready(); the canvas holds a piece with those rows.
// Returns false when libpng reports an error.
bool writeCanvasRows(PngEncoder& png, FILE* file, int32_t first, int32_t count, int windowBits) {
    const Canvas& canvas = g_Canvas;
    bool ok = png.writeHeader(file, canvas.localWidth(), count, false, kPieceCompressionLevel, windowBits);
    for (int32_t i = first; ok && i < first + count; ++i)
        ok = png.writeRow(canvas.pixels() + static_cast<int64_t>(i) * canvas.localRowBytes());
    if (ok) ok = png.writeEnd();
    return ok;
}

// A picture rectangle, "to" exclusive.
struct Rect {
    int64_t x0, y0, x1, y1;
};

Rect rectOf(const PieceRecord& p) { return Rect{p.x, p.y, int64_t(p.x) + p.width, int64_t(p.y) + p.height}; }

bool contains(const Rect& outer, const Rect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Pixel spans [from, to) of one picture row.
struct Span {
    int64_t from, to;
};

// The spans of picture row y within target that source piece k of sources
// is the last to cover: its own span, less those of the later sources.
// spans is cleared first; scratch is working space. Both keep their memory
// from row to row, so that a row takes no allocation.
void ownedSpans(const std::vector<Rect>& sources, size_t k, const Rect& target, int64_t y,
                std::vector<Span>& spans, std::vector<Span>& scratch) {
    spans.clear();
    const Rect& r = sources[k];
    if (y < r.y0 || y >= r.y1) return;
    spans.push_back(Span{std::max(r.x0, target.x0), std::min(r.x1, target.x1)});
    for (size_t j = k + 1; j < sources.size() && !spans.empty(); ++j) {
        const Rect& later = sources[j];
        if (y < later.y0 || y >= later.y1) continue;
        scratch.clear();
        for (const Span& s : spans) {
            const Span before{s.from, std::min(s.to, later.x0)};
            const Span after{std::max(s.from, later.x1), s.to};
            if (before.from < before.to) scratch.push_back(before);
            if (after.from < after.to) scratch.push_back(after);
        }
        spans.swap(scratch);
    }
}

// Copies the rows of piece into the canvas (which holds target) where, of
// sources, the piece (number k) is the last to cover the canvas; reads the
// piece only as far as its last such row.
// Returns false, after printing why, when the piece cannot be read.
bool copyOwnedRows(const PieceRecord& piece, const std::vector<Rect>& sources, size_t k, const Rect& target) {
    const Rect& r = sources[k];
    std::vector<Span> spans, scratch;
    const int64_t rowFrom = std::max(r.y0, target.y0), rowTo = std::min(r.y1, target.y1);
    int64_t last = rowTo - 1;
    for (; last >= rowFrom; --last) {
        ownedSpans(sources, k, target, last, spans, scratch);
        if (!spans.empty()) break;
    }
    if (last < rowFrom) return true;  // later pieces cover all of it
    PieceReader reader;
    if (!reader.open(piece)) return false;
    std::unique_ptr<uint8_t[]> row(new uint8_t[size_t(piece.width) * 4]);
    const Canvas& canvas = g_Canvas;
    for (int64_t y = r.y0; y <= last; ++y) {
        if (!reader.readRow(row.get())) {
            printf("Error reading data from temporary image %s\n", piece.path.c_str());
            return false;
        }
        if (y < rowFrom) continue;
        ownedSpans(sources, k, target, y, spans, scratch);
        uint8_t* dest = canvas.pixels() + (y - target.y0) * canvas.localRowBytes();
        for (const Span& s : spans)
            memcpy(dest + (s.from - target.x0) * 4, row.get() + (s.from - r.x0) * 4,
                   size_t(s.to - s.from) * 4);
    }
    return true;
}

}  // namespace

std::string PieceCache::uniqueName(int x, int y, int width, int height) const {
    // A piece may cover the same rectangle as an earlier one within the
    // same second (the cave overlay's piece over the scene's), or as a piece
    // of another run in the same folder: the time in the name then moves on
    // until the name is the piece's own.
    char name[200];
    for (int stamp = static_cast<int>(time(nullptr));; ++stamp) {
        snprintf(name, sizeof(name), "cache/%d.%d.%d.%d.%d.png", x, y, width, height, stamp);
        if (std::none_of(pieces_.begin(), pieces_.end(),
                         [&](const PieceRecord& p) { return p.path == name; }) &&
            access(name, F_OK) != 0)
            return name;
    }
}

FILE* PieceCache::createFile(PieceRecord& piece) {
    if (!claim_.held()) claimFolder();
    FILE* file;
    int error = 0;
    {
        // Created and registered in one step, so that an interrupt never
        // misses them.
        cleanup::Guard guard(cleanup::lock());
        // An existing directory is fine; other failures show up as the file's.
        if (_mkdir(kCacheDir) == 0) {
            if (directoryHandle_ < 0) directoryHandle_ = cleanup::add(kCacheDir, cleanup::Kind::EmptyDir);
        } else if (errno != EEXIST) {
            error = errno;
        }
        // Never another run's piece: a name taken since it was chosen is
        // chosen anew.
        for (int tries = 0;
             (file = fopen(piece.path.c_str(), "wbx")) == nullptr && errno == EEXIST && tries < 100; ++tries)
            piece.path = uniqueName(piece.x, piece.y, piece.width, piece.height);
        if (file != nullptr) piece.cleanupHandle = cleanup::add(piece.path, cleanup::Kind::File);
        if (file == nullptr && error == 0) error = errno;
    }
    // Said outside the lock, which an interrupt takes after standard output.
    if (file == nullptr) {
        printf("Could not create temporary image at %s; check permissions in current dir.\n",
               piece.path.c_str());
        failure_ = std::string(kCacheDir) + "/: " + strerror(error);
    }
    return file;
}

void PieceCache::claimFolder() {
    // A few tries: the folder may go between its creation and the claim
    // when a run that made it ends meanwhile.
    for (int attempt = 0; attempt < 3 && !claim_.held(); ++attempt) {
        {
            cleanup::Guard guard(cleanup::lock());
            if (_mkdir(kCacheDir) == 0 && directoryHandle_ < 0)
                directoryHandle_ = cleanup::add(kCacheDir, cleanup::Kind::EmptyDir);
        }
        claim_.take(kCacheDir, removeStalePieces);
    }
}

std::string PieceCache::takeFailure() {
    std::string line;
    line.swap(failure_);
    return line;
}

void PieceCache::removeFile(PieceRecord& piece) {
    remove(piece.path.c_str());
    cleanup::forget(piece.cleanupHandle);
    piece.cleanupHandle = -1;
}

void PieceCache::setWindowBits(int bits) { windowBits_ = bits; }

void PieceCache::dropPieces() {
    for (PieceRecord& piece : pieces_) removeFile(piece);
    pieces_.clear();
}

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

    const std::string name = uniqueName(static_cast<int>(area.x), static_cast<int>(area.y),
                                        static_cast<int>(area.width), static_cast<int>(area.height));
    pieces_.push_back(PieceRecord{static_cast<int32_t>(area.x), static_cast<int32_t>(area.y),
                                  static_cast<int32_t>(area.width), static_cast<int32_t>(area.height), name});
    if (!g_Canvas.holdPiece(area.width, area.height)) {
        pieces_.pop_back();
        return PieceSetup::Failed;
    }

    drawing_ = createFile(pieces_.back());
    if (drawing_ == nullptr) return PieceSetup::Failed;
    return PieceSetup::Ready;
}

bool PieceCache::save() {
    if (drawing_ == nullptr || g_PictureFile.ownsCanvas() || g_Canvas.pixels() == nullptr ||
        pieces_.empty()) {
        puts("saveImagePart() called in bad state.");
        return false;
    }
    PieceRecord whole = pieces_.back();
    pieces_.pop_back();
    // The piece goes to files of kStripRows rows each, so that a later piece
    // reads only the strips it lies over; the strips are encoded side by
    // side. A piece of one strip keeps the file made for it.
    std::vector<PieceRecord> strips;
    std::vector<FILE*> files;
    if (whole.height <= kStripRows) {
        strips.push_back(whole);
        files.push_back(drawing_);
    } else {
        fclose(drawing_);
        removeFile(whole);
        for (int32_t top = 0; top < whole.height; top += kStripRows) {
            const int32_t rows = std::min(kStripRows, whole.height - top);
            strips.push_back(PieceRecord{whole.x, whole.y + top, whole.width, rows,
                                         uniqueName(whole.x, whole.y + top, whole.width, rows)});
            files.push_back(createFile(strips.back()));
            if (files.back() == nullptr) {
                for (size_t i = 0; i < strips.size(); ++i) {
                    if (files[i] != nullptr) fclose(files[i]);
                    removeFile(strips[i]);
                }
                drawing_ = nullptr;
                return false;
            }
        }
    }
    drawing_ = nullptr;
    // Per strip: 0 when written, else the system's reason (-1: not known).
    std::vector<int> failed(strips.size(), 0);
    parallelFor(strips.size(), [&](size_t i) {
        int error = 0;
        {
            PngEncoder png;
            errno = 0;  // a failed write sets it
            if (!png.ready() ||
                !writeCanvasRows(png, files[i], strips[i].y - whole.y, strips[i].height, windowBits_))
                error = errno != 0 ? errno : -1;
        }
        if (ferror(files[i]) && error == 0) error = -1;
        if (fclose(files[i]) != 0 && error <= 0) error = errno != 0 ? errno : -1;
        failed[i] = error;
    });
    bool ok = true;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (failed[i] == 0) continue;
        printf("Error writing to '%s'.\n", strips[i].path.c_str());
        if (failed[i] > 0) printf("%s: %s\n", strips[i].path.c_str(), strerror(failed[i]));
        ok = false;
    }
    if (!ok) {
        // The files stay for whoever looks; the piece is not composed.
        pieces_.insert(pieces_.end(), strips.begin(), strips.end());
        return false;
    }
    // The new piece holds all that the pieces inside its rectangle left
    // there: those are not needed any more.
    const Rect saved = rectOf(whole);
    size_t kept = 0;
    for (size_t k = 0; k < pieces_.size(); ++k) {
        if (contains(saved, rectOf(pieces_[k]))) {
            removeFile(pieces_[k]);
            continue;
        }
        if (kept != k) pieces_[kept] = std::move(pieces_[k]);
        ++kept;
    }
    pieces_.resize(kept);
    pieces_.insert(pieces_.end(), strips.begin(), strips.end());
    return true;
}

bool PieceCache::underlay(bool alongside) {
    if (drawing_ == nullptr || g_PictureFile.ownsCanvas() || g_Canvas.pixels() == nullptr ||
        pieces_.empty()) {
        puts("underlayImagePart() called in bad state.");
        return false;
    }
    const Rect target = rectOf(pieces_.back());
    // Of the pieces before, the last that covers the whole rectangle holds
    // everything the ones before it left there.
    size_t first = pieces_.size() - 1;
    while (first > 0 && !contains(rectOf(pieces_[first - 1]), target)) --first;
    if (first > 0) --first;
    std::vector<size_t> chosen;
    std::vector<Rect> sources;
    for (size_t k = first; k + 1 < pieces_.size(); ++k) {
        const Rect r = rectOf(pieces_[k]);
        if (!overlaps(r, target)) continue;
        chosen.push_back(k);
        sources.push_back(r);
    }
    // Each piece writes only the pixels it is the last to cover, so the
    // pieces can be read side by side.
    std::vector<char> ok(chosen.size(), 0);
    const auto copy = [&](size_t i) {
        ok[i] = copyOwnedRows(pieces_[chosen[i]], sources, i, target) ? 1 : 0;
    };
    if (alongside) {
        for (size_t i = 0; i < chosen.size(); ++i) copy(i);
    } else {
        parallelFor(chosen.size(), copy);
    }
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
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

void PieceCache::release() {
    if (drawing_ != nullptr) fclose(drawing_);
    drawing_ = nullptr;
    for (const PieceRecord& piece : pieces_) cleanup::forget(piece.cleanupHandle);
    pieces_.clear();
    // The folder this render made goes with its last piece, unless another
    // run is using it.
    if (directoryHandle_ >= 0) claim_.ifAlone([] { rmdir(kCacheDir); });
    cleanup::forget(directoryHandle_);
    directoryHandle_ = -1;
    claim_.release();
    failure_.clear();
    windowBits_ = 15;
}

PieceSetup loadImagePart(int x, int y, int width, int height) {
    return g_PieceCache.load(x, y, width, height);
}

bool saveImagePart() { return g_PieceCache.save(); }

bool underlayImagePart(bool alongside) { return g_PieceCache.underlay(alongside); }

bool discardImagePart() { return g_PieceCache.discard(); }

void dropImageParts() { g_PieceCache.dropPieces(); }

void setPieceWindowBits(int bits) { g_PieceCache.setWindowBits(bits); }

std::string pieceFileFailure() { return g_PieceCache.takeFailure(); }

std::vector<PieceRecord> pieceRecords() { return g_PieceCache.pieces(); }
