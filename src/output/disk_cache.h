// The disk cache: with too little memory for the whole picture, the
// picture is drawn in pieces, each saved as a PNG file under cache/ in the
// working directory and composed into the final picture at the end
// (composition.h).
#ifndef VORLITH_OUTPUT_DISK_CACHE_H
#define VORLITH_OUTPUT_DISK_CACHE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/folder_claim.h"

// One file of a piece saved in the cache (a piece is saved as strips of
// rows): where it lies on the picture and its file.
struct PieceRecord {
    int32_t x, y, width;
    int32_t height;  // during composition: rows not read yet
    std::string path;
    int cleanupHandle = -1;  // the file's entry for removal on failure (base/cleanup.h)
};

// What loadImagePart did with a piece.
enum class PieceSetup {
    Ready,       // the canvas holds the piece, zeroed, ready to be drawn into
    OffPicture,  // the piece lies wholly off the picture and is skipped
    Failed,      // it could not be set up (the reason is printed)
};

// The pieces of the picture, in the order they were drawn, and the file of
// the piece being drawn.
class PieceCache {
public:
    PieceCache() = default;
    ~PieceCache();
    PieceCache(const PieceCache&) = delete;
    PieceCache& operator=(const PieceCache&) = delete;

    // See loadImagePart, underlayImagePart, saveImagePart and
    // discardImagePart.
    PieceSetup load(int x, int y, int width, int height);
    bool underlay(bool alongside);
    bool save();
    bool discard();

    // Removes the file of piece (once the composition has read all of it,
    // or a later piece holds all it left) and its entry for removal on
    // failure.
    void removeFile(PieceRecord& piece);

    // See setPieceWindowBits.
    void setWindowBits(int bits);

    // Removes every stored piece, files and records (none is being drawn),
    // so that the passes can draw the picture again from nothing.
    void dropPieces();

    // Returns the pieces, for the composition to read and consume.
    std::vector<PieceRecord>& pieces() { return pieces_; }
    const std::vector<PieceRecord>& pieces() const { return pieces_; }

    // Returns the line that says why the last piece file could not be
    // created ("cache/: REASON"), empty when none did; forgets it.
    std::string takeFailure();

    // Closes the file of a piece being drawn and forgets every piece (files
    // on disk are left alone, and no longer removed on failure), so that the
    // next render starts from nothing. cache/ is removed when this render
    // created it, it is empty and no other run uses it.
    void release();

private:
    // Returns a name for a piece file of the rectangle that no stored piece
    // has.
    std::string uniqueName(int x, int y, int width, int height) const;
    // Creates the file at path for writing and registers it for removal on
    // failure, in one step under the cleanup lock. Returns null when it
    // cannot be created, after saying so (and keeping the reason for
    // takeFailure).
    FILE* createFile(PieceRecord& piece);
    // Creates cache/ when it is missing and takes the render's hold on it;
    // with no other run using it, the piece files runs that died left there
    // are removed first.
    void claimFolder();

    std::vector<PieceRecord> pieces_;
    FILE* drawing_ = nullptr;   // the file of the piece being drawn
    int directoryHandle_ = -1;  // cache/, when this render created it
    FolderClaim claim_;         // the render's hold on cache/
    std::string failure_;       // why the last piece file could not be created
    int windowBits_ = 15;       // the deflate window of the piece files, base 2
};

// The cache of the render.
extern PieceCache g_PieceCache;

// Sets the canvas up for the piece whose top left corner is at picture
// position (x, y), width x height pixels, clipped to the picture, and
// creates its file in cache/ (named after its clipped area and the time).
// Until the composition has read it, the file is removed when the render
// fails or is interrupted, and so is cache/ when this render created it
// (base/cleanup.h).
// REQUIRES: createImageBuffer(..., true) set the picture up.
// Returns Ready, OffPicture, or Failed (after printing why: a piece still
// being drawn, the canvas held by a picture in memory, no memory, the file
// cannot be created).
PieceSetup loadImagePart(int x, int y, int width, int height);

// Fills the piece being drawn with what the pieces saved before it left in
// its rectangle: at every pixel, the pixel of the last piece that covers
// it (transparent where none does). Drawing the pass onto it then gives the
// pixels of a picture drawn whole in memory, so that the composition only
// has to take every piece as it is.
// alongside: the call runs on a thread of its own beside the workers (while
// the pass loads its terrain), so it reads the pieces one after the other;
// otherwise the workers read them side by side.
// Returns false, after printing why, when no piece is being drawn or an
// earlier piece cannot be read.
bool underlayImagePart(bool alongside = false);

// Saves the canvas as the files of the piece being drawn, one per strip of
// up to 128 rows (the file made for the piece when it has one strip), and
// closes them.
// Pieces saved before whose rectangles lie inside the new one's are
// removed (files and records): the new piece holds all they left.
// Returns false when no piece is being drawn (printed), libpng has no
// memory, or the file could not be written completely (printed).
bool saveImagePart();

// Drops the piece being drawn (nothing was drawn into it): closes and
// removes its file and forgets it.
// Returns false, after printing why, when no piece is being drawn.
bool discardImagePart();

// Forgets every piece saved so far and removes its files, for the passes
// to draw the picture again.
void dropImageParts();

// Sets the deflate window of the piece files written from now on to
// 2^bits bytes (8 to 15; 15 as a render starts). The composition holds a
// decoder for every piece the row it writes crosses, each with a window
// of that size.
void setPieceWindowBits(int bits);

// After loadImagePart or saveImagePart failed: the line that says why a
// piece file could not be created ("cache/: REASON"), to follow the
// caller's message; empty when that was not the failure.
std::string pieceFileFailure();

// ---- Inspection for tests -------------------------------------------------

// Returns the stored pieces, in the order they were drawn.
std::vector<PieceRecord> pieceRecords();

#endif
