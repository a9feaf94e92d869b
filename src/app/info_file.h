// The map information file: where the world's origin lies in the picture,
// the scale and orientation, and the picture's size.
#ifndef VORLITH_APP_INFO_FILE_H
#define VORLITH_APP_INFO_FILE_H

class ReplacingFile;

// REQUIRES: the map's total area in g_Pass and the settings of the run.
// Writes the information file at path, as JSON when the name ends in
// ".json", as XML for ".xml" and as text otherwise. originShiftX and
// originShiftY move the origin by the crop of the picture (the negated
// pixels cut from its left and top); width and height are the picture's
// size. The file replaces an earlier one only once it is complete
// (base/replacing_file.h). Returns false with errno set (0 when the
// system gave no reason) when the file could not be opened, written or
// closed (nothing is printed); an earlier file stays then.
bool writeInfoFile(const char* path, int originShiftX, int originShiftY, int width, int height);

// The same, but the file is left open in out, written and flushed, for the
// caller to commit when the picture it describes is complete (or to
// discard). Returns false with errno set as above when it could not be
// opened or written; out is discarded then.
bool startInfoFile(ReplacingFile& out, const char* path, int originShiftX, int originShiftY, int width,
                   int height);

#endif
