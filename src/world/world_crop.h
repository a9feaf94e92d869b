// The crop of a whole-world picture: how far the chunks the scan found stay
// from each edge of the picture drawn for the scan's whole area.
#ifndef VORLITH_WORLD_WORLD_CROP_H
#define VORLITH_WORLD_WORLD_CROP_H

#include "base/orientation.h"
#include "world/world_scan.h"

// Sets left, right, top and bottom to the width in pixels of the empty band
// along each edge of the picture of area (the scan's extent) drawn in
// orientation, in the picture's own directions: the least distance of any
// chunk the last scan found (scannedChunks with scan.regionFormat,
// scannedFiles otherwise) from that edge. 268435455 each when the scan
// found none.
void calcBitmapOverdraw(Orientation orientation, const ChunkArea& area, const ScanOptions& scan, int& left,
                        int& right, int& top, int& bottom);

#endif
