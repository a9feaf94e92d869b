// The map information file: where the world's origin lies in the picture,
// the scale and orientation, and the picture's size.
#ifndef VORLITH_APP_INFO_FILE_H
#define VORLITH_APP_INFO_FILE_H

// REQUIRES: the map's total area in g_Pass and the settings of the run.
// Writes the information file at path, as JSON when the name ends in
// ".json", as XML for ".xml" and as text otherwise. originShiftX and
// originShiftY move the origin by the crop of the picture (the negated
// pixels cut from its left and top); width and height are the picture's
// size. Returns false when the file could not be opened, written or closed
// (nothing is printed).
bool writeInfoFile(const char* path, int originShiftX, int originShiftY, int width, int height);

#endif
