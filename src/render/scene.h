// The scene of one pass: every block column of the terrain drawn as
// isometric sprites (with height shade, light and edge highlights), and the
// cave overlay blended over it.
#ifndef VORLITH_RENDER_SCENE_H
#define VORLITH_RENDER_SCENE_H

#include "base/orientation.h"
#include "output/sprites.h"
#include "world/terrain.h"

// The options a pass's scene and cave overlay are drawn with.
struct SceneOptions {
    bool nightmode = false;         // lit by block light only (-night)
    bool skylight = false;          // sky-light shadows (-skylight)
    bool blendUnderground = false;  // the scene darkened under the cave overlay (-blendcave)
    int offsetY = 2;                // pixels between two levels
    // The level the height shade takes the lowest drawn level for: 0, or
    // the world level of a lowest drawn level below 0 (the worlds of 1.18),
    // so that a block is shaded as high as it stands in every format.
    int shadeBase = 0;
    // Whether the pass reaches the map's edge at the picture's bottom left
    // and bottom right.
    EdgeFlags edges{true, true};
    SpriteOptions sprites;  // noise and blending of the sprites
};

// REQUIRES: terrain loaded and culled (its height map holds every column's
// visible range), the canvas or piece of the pass set up.
// Draws the pass's columns in order with options, printing progress (no
// heading, no final line). startX, startY: where the pass area lies in the
// picture; cropLeft, cropTop: the whole-world crop; with diskCache the pass
// draws into its own piece, which starts at the area and pieceY pixels
// below it (the rows above the levels the terrain can store left out).
void drawScene(const Terrain& terrain, const SceneOptions& options, int startX, int startY, int cropLeft,
               int cropTop, bool diskCache, int pieceY = 0);

// A rectangle of a pass's own disk-cache piece, x1 and y1 exclusive; empty when
// x0 == x1.
struct PieceBounds {
    int x0, y0, x1, y1;
};

// REQUIRES: terrain loaded and carved to its explored caves.
// Returns the rectangle of the pass's own disk-cache piece (see drawScene)
// that the sprites of its cave overlay cover, offsetY pixels between two
// levels; empty without any.
PieceBounds caveOverlayBounds(const Terrain& terrain, int offsetY);

// REQUIRES: as for drawScene, with the terrain carved to its explored caves.
// Blends the lowest 64 levels of every column over the picture, the deeper
// the fainter, at the same places as drawScene. With diskCache the piece
// starts pieceX, pieceY pixels right of and below the pass's own piece (a
// piece of just what caveOverlayBounds returned).
void drawCaveOverlay(const Terrain& terrain, const SceneOptions& options, int startX, int startY,
                     int cropLeft, int cropTop, bool diskCache, int pieceX = 0, int pieceY = 0);

#endif
