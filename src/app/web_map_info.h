// What the web map's page shows about a render: the geometry its readout
// and markers work from (the same the map information file gives), and the
// panel's facts about the world and the options.
#ifndef VORLITH_APP_WEB_MAP_INFO_H
#define VORLITH_APP_WEB_MAP_INFO_H

#include "output/web_page.h"

// The picture of a render and what it took.
struct RenderedPicture {
    int width = 0, height = 0;      // after the crop
    int cropLeft = 0, cropTop = 0;  // pixels cut from the left and the top
    double seconds = 0;             // real time of the run so far
};

// REQUIRES: the run's settings and its settled area and levels (g_Settings,
// g_Pass), the colour table the run draws with.
// Returns the page's description of the picture; maxZoom stays 0 (the
// pyramid knows it). The picture file is linked only when -file was given.
WebMapInfo describeWebMap(const RenderedPicture& picture);

#endif
