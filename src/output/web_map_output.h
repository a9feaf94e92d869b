// The web map a render writes (-webmap PATH): its tiles and page are made in
// a staging directory and take the place of PATH's tiles and page only when
// the whole render has succeeded, so that a failed or
// interrupted render leaves the earlier web map as it was, and a finished
// one leaves no tile or page of an earlier render behind.
#ifndef VORLITH_OUTPUT_WEB_MAP_OUTPUT_H
#define VORLITH_OUTPUT_WEB_MAP_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>

#include "base/replacing_directory.h"
#include "output/tile_pyramid.h"
#include "output/web_page.h"

// Whether an entry of a web map's folder, by its name, is the web map's own
// (its tile tree or a file writeWebPage writes), replaced by every render.
bool isWebMapFile(const std::string& name);

class WebMapOutput {
public:
    WebMapOutput() = default;
    WebMapOutput(const WebMapOutput&) = delete;
    WebMapOutput& operator=(const WebMapOutput&) = delete;

    // Starts the web map of a width x height picture for path: path must be
    // a directory or not exist yet, its parent must exist. Creates the
    // staging directory (base/replacing_directory.h), registered for removal
    // on failure or interrupt.
    // Returns false, after printing why, when it cannot.
    bool begin(const std::string& path, int64_t width, int64_t height);

    // The pyramid the picture's rows go to.
    // REQUIRES: begin() succeeded.
    TilePyramid& tiles() { return *tiles_; }

    // Checks that the pyramid got every row and writes the page for info
    // (its maxZoom is taken from the pyramid), all in the staging directory.
    // REQUIRES: begin() succeeded.
    // Returns false, after printing why, when any of it fails.
    bool finish(WebMapInfo info);

    // Puts tiles and page in place of path's: path's earlier tiles and page
    // go, its other files stay. Prints nothing, so that it can be called
    // under the cleanup lock with the other outputs' commits.
    // REQUIRES: finish() succeeded.
    // Returns false with errno set when it cannot; path then holds what it
    // held before.
    bool commit();
    // Prints why commit() failed, error its errno.
    void reportCommitFailure(int error) const;

private:
    std::string path_;
    ReplacingDirectory directory_;
    std::unique_ptr<TilePyramid> tiles_;
};

#endif
