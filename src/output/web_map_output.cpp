#include "output/web_map_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/cleanup.h"

namespace {

// What a web map directory holds: the tiles and the files writeWebPage
// writes.
const char* const kTilesDir = "tiles";
const char* const kPageFiles[] = {"index.html", "leaflet.js", "leaflet.css"};

bool pathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// path without the slashes at its end ("/" stays).
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The directory path lies in, and its last component.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool replaceFailed(const std::string& path, int err, std::string& message) {
    message = "Error: could not replace '" + path + "': " + strerror(err) + ".\n";
    return false;
}

}  // namespace

bool replaceWebMap(const std::string& staging, const std::string& path, std::string& message) {
    if (!pathExists(path)) {
        if (rename(staging.c_str(), path.c_str()) == 0) return true;
        return replaceFailed(path, errno, message);
    }
    // A directory cannot be renamed over one that holds files: the old tiles
    // move into staging first, and go with it.
    const std::string tiles = path + "/" + kTilesDir;
    const std::string oldTiles = staging + "/old-" + kTilesDir;
    const bool hadTiles = pathExists(tiles);
    if (hadTiles && rename(tiles.c_str(), oldTiles.c_str()) != 0) return replaceFailed(path, errno, message);
    if (rename((staging + "/" + kTilesDir).c_str(), tiles.c_str()) != 0) {
        const int err = errno;
        if (hadTiles) rename(oldTiles.c_str(), tiles.c_str());
        return replaceFailed(path, err, message);
    }
    for (const char* name : kPageFiles)
        if (rename((staging + "/" + name).c_str(), (path + "/" + name).c_str()) != 0)
            return replaceFailed(path, errno, message);
    cleanup::removeTree(staging);
    return true;
}

WebMapOutput::~WebMapOutput() {
    if (staging_.empty()) return;
    cleanup::removeTree(staging_);
    cleanup::forget(cleanupHandle_);
}

bool WebMapOutput::begin(const std::string& path, int64_t width, int64_t height) {
    path_ = withoutTrailingSlashes(path);
    if (pathExists(path_) && !isDirectory(path_)) {
        printf("Error: '%s' is not a directory.\n", path_.c_str());
        return false;
    }
    const std::pair<std::string, std::string> parts = splitPath(path_);
    if (!isDirectory(parts.first)) {
        printf("Error: '%s' does not exist.\n", parts.first.c_str());
        return false;
    }
    // Hidden, beside path: on the same file system, so that it can be
    // renamed into place.
    std::string name = parts.first + "/." + parts.second + ".webmap-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    {
        // Registered as soon as it exists, so that an interrupt in between
        // cannot leave it behind.
        std::lock_guard<std::mutex> guard(cleanup::lock());
        if (mkdtemp(buffer.data()) == nullptr) {
            printf("Error: could not create a temporary directory beside '%s': %s.\n", path_.c_str(),
                   strerror(errno));
            return false;
        }
        staging_ = buffer.data();
        // mkdtemp makes it private; as the web map's directory it gets the
        // permissions any new directory would.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(staging_.c_str(), 0777 & ~mask);
        cleanupHandle_ = cleanup::add(staging_, cleanup::Kind::Tree);
    }
    tiles_.reset(new TilePyramid(staging_ + "/" + kTilesDir, width, height));
    return true;
}

bool WebMapOutput::finish(WebMapInfo info) {
    if (!tiles_->finish()) return false;
    info.maxZoom = tiles_->maxZoom();
    if (!writeWebPage(staging_, info)) return false;
    std::string message;
    {
        std::lock_guard<std::mutex> guard(cleanup::lock());
        if (!replaceWebMap(staging_, path_, message)) {
            fputs(message.c_str(), stdout);
            return false;
        }
        cleanup::forget(cleanupHandle_);
    }
    staging_.clear();
    return true;
}
