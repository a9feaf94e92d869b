// The composition of the disk-cache pieces into the final picture: row by
// row, every piece that covers the row is read back and replaces what the
// pieces before it left there (each piece was drawn onto that), and the
// rows go to the single output file or the tiles.
#ifndef VORLITH_OUTPUT_COMPOSITION_H
#define VORLITH_OUTPUT_COMPOSITION_H

// Composes the saved pieces into the single output file started by
// createImage(..., true), or into tiles in the settings' tile directory;
// each piece's file is removed once it is read completely.
// Returns false, after printing why, when the output is not set up, memory
// is short, a piece cannot be read or an output not written; the pieces not
// read yet stay on disk.
bool composeFinalImage();

#endif
