// The page of the web map (-webmap PATH): PATH/index.html, built on Leaflet,
// with Leaflet's script and styles beside it (built into the program), so
// that the directory works on its own, opened from disk.
#ifndef VORLITH_OUTPUT_WEB_PAGE_H
#define VORLITH_OUTPUT_WEB_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "output/map_projection.h"

// A -marker: its world block and the colour it is drawn in.
struct WebMapMarker {
    int64_t x = 0, z = 0;
    uint8_t r = 0, g = 0, b = 0;
};

// Everything the page shows.
struct WebMapInfo {
    MapGeometry geometry;           // as the -info file gives it (plus topLevel)
    int64_t width = 0, height = 0;  // the picture, in pixels
    int maxZoom = 0;                // TilePyramid::maxZoomFor(width, height)
    std::string worldName;          // the world's folder name
    std::string dimension;          // e.g. "Overworld", "Nether", "The End"
    std::string modes;              // the mode options, e.g. "night, caves"; empty: "normal"
    double renderSeconds = 0;
    std::vector<WebMapMarker> markers;
    // The single-picture file to link for download, as a path relative to
    // the page's directory (pageLink makes one); empty: none.
    std::string pictureFile;
};

// Writes dir/index.html from the built-in template, and dir/leaflet.js and
// dir/leaflet.css; creates dir and the directories above it when missing.
// The texts of info are HTML-escaped, the picture link percent-encoded. On
// failure prints one message naming the file or directory and the reason
// ("Error opening 'FILE' for writing: REASON.", "Error writing to 'FILE':
// REASON." or "Error creating directory 'DIR': REASON.") and returns false.
bool writeWebPage(const std::string& dir, const WebMapInfo& info);

// The path by which a page in directory pageDir reaches file target, both
// as given on the command line (relative to the working directory, or
// absolute): always relative, so that a folder holding both can be moved
// or published as it is ("map.png" for a picture in the page's directory).
// The working directory is read when only one of them is absolute, or
// pageDir lies above it; when it cannot be, target is returned as given.
std::string pageLink(const std::string& pageDir, const std::string& target);

// text with &, <, >, " and ' replaced by their character references.
std::string htmlEscape(const std::string& text);

#endif
