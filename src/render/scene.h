// The scene of one pass: every block column of the terrain drawn as
// isometric sprites (with height shade, light and edge highlights), and the
// cave overlay blended over it.
#ifndef VORLITH_RENDER_SCENE_H
#define VORLITH_RENDER_SCENE_H

// REQUIRES: the pass's terrain loaded and culled (g_HeightMap holds every
// column's visible range), the canvas or piece of the pass set up.
// Draws the pass's columns in order, printing progress (no heading, no final
// line). startX, startY: where the pass area lies in the picture;
// cropLeft, cropTop: the whole-world crop; with diskCache the pass draws
// into its own piece, which starts at the area.
void drawScene(int startX, int startY, int cropLeft, int cropTop, bool diskCache);

// A rectangle of a pass's own disk-cache piece, x1 and y1 exclusive; empty when
// x0 == x1.
struct PieceBounds {
    int x0, y0, x1, y1;
};

// REQUIRES: the pass's terrain loaded and carved to its explored caves.
// Returns the rectangle of the pass's own disk-cache piece (see drawScene)
// that the sprites of its cave overlay cover; empty without any.
PieceBounds caveOverlayBounds();

// REQUIRES: as for drawScene, with the terrain carved to its explored caves.
// Blends the lowest 64 levels of every column over the picture, the deeper
// the fainter, at the same places as drawScene. With diskCache the piece
// starts pieceX, pieceY pixels right of and below the pass's own piece (a
// piece of just what caveOverlayBounds returned).
void drawCaveOverlay(int startX, int startY, int cropLeft, int cropTop, bool diskCache, int pieceX = 0,
                     int pieceY = 0);

#endif
