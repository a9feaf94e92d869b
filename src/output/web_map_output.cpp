/*
 * Builds a web map in a staging directory and swaps it into place when the caller commits. begin()
 * checks the target and opens the staging directory, the picture's rows then go to the pyramid
 * from tiles(), finish() completes the pyramid and writes the page beside the tiles, and commit()
 * leaves the swap to ReplacingDirectory. The calls need this order: tiles_ is null until begin()
 * succeeds.
 */
#include "output/web_map_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/platform.h"

namespace {

// What a web map directory holds: the tiles and the files writeWebPage
// writes.
const char* const kTilesDir = "tiles";
const char* const kPageFiles[] = {"index.html", "leaflet.js", "leaflet.css"};

// path without the slashes at its end ("/" stays).
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The directory path lies in, and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    // "/web" gives {"/", "web"} and "maps/web" gives {"maps", "web"}.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool isWebMapFile(const std::string& name) {
    if (name == kTilesDir) return true;
    for (const char* page : kPageFiles)
        if (name == page) return true;
    return false;
}

bool WebMapOutput::begin(const std::string& path, int64_t width, int64_t height) {
    // With its last slash left on, "out/web/" would be split into "out/web" and "", so the parent
    // check below would test the wrong directory.
    path_ = withoutTrailingSlashes(path);
    FileStatus st;
    if (_stat(path_.c_str(), &st) == 0 && (st.st_mode & kModeTypeMask) != kModeDirectory) {
        printf("Error: '%s' is not a directory.\n", path_.c_str());
        return false;
    }
    const std::string parent = splitPath(path_).first;
    if (!dirExists(parent.c_str())) {
        printf("Error: '%s' does not exist.\n", parent.c_str());
        return false;
    }
    if (directory_.open(path_, isWebMapFile) != DirectoryOpen::Opened) {
        // Saved first, since puts and printf may change errno.
        const int err = errno;
        puts("Error: Could not write the web map.");
        printf("%s: %s\n", path_.c_str(), strerror(err));
        return false;
    }
    tiles_.reset(new TilePyramid(directory_.staging() + "/" + kTilesDir, width, height));
    return true;
}

bool WebMapOutput::finish(WebMapInfo info) {
    if (!tiles_->finish()) return false;
    info.maxZoom = tiles_->maxZoom();
    return writeWebPage(directory_.staging(), info);
}

bool WebMapOutput::commit() { return directory_.commit(); }

void WebMapOutput::reportCommitFailure(int error) const {
    puts("Error: Could not write the web map.");
    printf("%s: %s\n", path_.c_str(), strerror(error));
}
