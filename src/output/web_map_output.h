// The web map a render writes (-webmap PATH): its tiles and page are made in
// a temporary directory beside PATH and take the place of PATH's tiles and
// page only when the whole render has succeeded, so that a failed or
// interrupted render leaves the earlier web map as it was, and a finished
// one leaves no tile or page of an earlier render behind.
#ifndef VORLITH_OUTPUT_WEB_MAP_OUTPUT_H
#define VORLITH_OUTPUT_WEB_MAP_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>

#include "output/tile_pyramid.h"
#include "output/web_page.h"

class WebMapOutput {
public:
    WebMapOutput() = default;
    // Removes the temporary directory unless finish() put it in place.
    ~WebMapOutput();
    WebMapOutput(const WebMapOutput&) = delete;
    WebMapOutput& operator=(const WebMapOutput&) = delete;

    // Starts the web map of a width x height picture for path: path must be
    // a directory or not exist yet, its parent must exist. Creates the
    // temporary directory beside path (registered for removal on failure or
    // interrupt, base/cleanup.h).
    // Returns false, after printing why, when it cannot.
    bool begin(const std::string& path, int64_t width, int64_t height);

    // The pyramid the picture's rows go to.
    // REQUIRES: begin() succeeded.
    TilePyramid& tiles() { return *tiles_; }

    // Checks that the pyramid got every row, writes the page for info (its
    // maxZoom is taken from the pyramid) and puts tiles and page in place.
    // REQUIRES: begin() succeeded.
    // Returns false, after printing why, when any of it fails; path then
    // holds what it held before.
    bool finish(WebMapInfo info);

private:
    std::string path_;
    std::string staging_;  // the temporary directory; empty when none is held
    int cleanupHandle_ = -1;
    std::unique_ptr<TilePyramid> tiles_;
};

// The parts of a web map directory: the tile directory and the page files.
// REQUIRES: staging holds a complete web map; staging and path lie on one
// file system; path is a directory or does not exist.
// Moves the web map in staging to path: when path does not exist staging
// becomes path, else path's parts are replaced by staging's (other files in
// path stay) and staging, with path's old tiles, is removed. On failure sets
// message ("Error: could not replace 'PATH': REASON.\n") and returns false.
bool replaceWebMap(const std::string& staging, const std::string& path, std::string& message);

#endif
