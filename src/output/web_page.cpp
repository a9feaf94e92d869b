/*
 * Writes the web map's page and the Leaflet files beside it, and works out relative links.
 * writeWebPage creates the directory, takes the template from the embedded files, fills it with
 * the values fields() makes from the WebMapInfo, and writes the results. Texts are escaped in
 * fields(), because fillTemplate inserts values as they are. pageLink is separate: it compares two
 * paths component by component, and its result is what pictureFile expects.
 */
#include "output/web_page.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/orientation.h"
#include "output/embedded_files.h"
#include "output/output_files.h"

namespace {

// Writes size bytes to path; prints the failure and returns false.
bool writeFile(const std::string& path, const void* data, size_t size) {
    std::string message;
    if (writeWholeFile(path, data, size, message)) return true;
    fputs(message.c_str(), stdout);
    return false;
}

// Every byte outside the unreserved characters and '/' as %XX.
std::string percentEncode(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: isalnum is undefined for negative values other than EOF, and c >>
    // 4 has to stay within the 16 digits of hex. A space (0x20) becomes %20, and the UTF-8 bytes
    // C3 A9 become %C3%A9.
    for (unsigned char c : path) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The numbers the page's script works with, as a JavaScript object.
std::string mapData(const WebMapInfo& info) {
    const MapGeometry& g = info.geometry;
    std::string s =
        "{\"width\": " + std::to_string(info.width) + ", \"height\": " + std::to_string(info.height) +
        ", \"maxZoom\": " + std::to_string(info.maxZoom) + ", \"originX\": " + std::to_string(g.originX) +
        ", \"originY\": " + std::to_string(g.originY) + ", \"scaling\": " + std::to_string(g.scaling) +
        ", \"orientation\": " + std::to_string(g.orientation) +
        ", \"topLevel\": " + std::to_string(g.topLevel) +
        ", \"worldLevels\": " + std::to_string(g.worldLevels) + ", \"markers\": [";
    for (size_t i = 0; i < info.markers.size(); ++i) {
        const WebMapMarker& m = info.markers[i];
        // The separator goes before every marker but the first. to_string takes the colour bytes
        // as integers, so 255 is written as digits and not as a character.
        s += std::string(i ? ", " : "") + "{\"x\": " + std::to_string(m.x) +
             ", \"z\": " + std::to_string(m.z) + ", \"rgb\": [" + std::to_string(m.r) + ", " +
             std::to_string(m.g) + ", " + std::to_string(m.b) + "]}";
    }
    return s + "]}";
}

// The value of every {{FIELD}} of the template.
std::vector<std::pair<std::string, std::string>> fields(const WebMapInfo& info) {
    char seconds[64];
    snprintf(seconds, sizeof seconds, "%.1f s", info.renderSeconds);
    std::string download;
    if (!info.pictureFile.empty()) {
        const std::string link = htmlEscape(percentEncode(info.pictureFile));
        // The link text shows only the last component: "../maps/a.png" is shown as "a.png", while
        // the href keeps the whole path.
        std::string name = info.pictureFile;
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        download =
            "<p><a href=\"" + link + "\" download>Download the picture (" + htmlEscape(name) + ")</a></p>";
    }
    const std::string world = htmlEscape(info.worldName);
    return {
        {"TITLE", world.empty() ? "vorlith map" : world + " &ndash; vorlith map"},
        {"WORLD", world},
        {"DIMENSION", htmlEscape(info.dimension)},
        {"MODES", info.modes.empty() ? "normal" : htmlEscape(info.modes)},
        {"ORIENTATION", orientationName(static_cast<Orientation>(info.geometry.orientation))},
        {"SIZE", std::to_string(info.width) + " &times; " + std::to_string(info.height) + " pixels"},
        {"SECONDS", seconds},
        {"DOWNLOAD", download},
        {"MAP_DATA", mapData(info)},
    };
}

// The template with every {{FIELD}} replaced; false for a field it does
// not know (a template that does not go with this program).
bool fillTemplate(const std::string& page, const std::vector<std::pair<std::string, std::string>>& values,
                  std::string& out) {
    // Start of the template text not yet copied. Only page is searched, never out, so a world
    // named "{{SIZE}}" appears as that text and is not replaced in turn.
    size_t at = 0;
    for (;;) {
        const size_t open = page.find("{{", at);
        if (open == std::string::npos) break;
        const size_t close = page.find("}}", open + 2);
        // An opening "{{" without a closing "}}" fails the whole page.
        if (close == std::string::npos) return false;
        const std::string name = page.substr(open + 2, close - open - 2);
        const std::string* value = nullptr;
        for (const auto& v : values)
            if (v.first == name) value = &v.second;
        if (value == nullptr) return false;
        out.append(page, at, open - at);
        out += *value;
        at = close + 2;
    }
    out.append(page, at, std::string::npos);
    return true;
}

// The path's components with "." and empty ones dropped and "x/.." folded.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string c = path.substr(at, end - at);
        if (c == "..") {
            // A ".." removes the component before it, so "a/b/../c" gives a, c. With nothing left
            // to remove it is kept, so "../../x" keeps both. This works on the text alone and does
            // not look up symbolic links.
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else
                out.push_back(c);
        } else if (!c.empty() && c != ".") {
            out.push_back(c);
        }
        at = end + 1;
    }
    return out;
}

std::string currentDirectory() {
    std::vector<char> buf(4096);
    // getcwd reports ERANGE when the buffer is too small, so the buffer doubles until the path
    // fits. Any other error gives "", which pageLink takes as failure.
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

}  // namespace

// One pass over the input, so the & of a reference just added is not escaped again.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string pageLink(const std::string& pageDir, const std::string& target) {
    const bool dirAbsolute = !pageDir.empty() && pageDir[0] == '/';
    const bool targetAbsolute = !target.empty() && target[0] == '/';
    std::vector<std::string> dir = components(pageDir), file = components(target);
    // A page directory above the working directory, or one path absolute
    // and the other not: both from the root.
    if (dirAbsolute != targetAbsolute || (!dirAbsolute && !dir.empty() && dir[0] == "..")) {
        // The names of the directories climbed out of are needed here. From /srv/maps, page
        // directory "../web" and target "map.png" become /srv/web and /srv/maps/map.png, which
        // gives "../maps/map.png"; the relative components alone do not contain "maps".
        const std::string cwd = currentDirectory();
        if (cwd.empty()) return target;
        dir = components(dirAbsolute ? pageDir : cwd + "/" + pageDir);
        file = components(targetAbsolute ? target : cwd + "/" + target);
    }
    // Above the root is the root.
    if (dirAbsolute || targetAbsolute) {
        while (!dir.empty() && dir[0] == "..") dir.erase(dir.begin());
        while (!file.empty() && file[0] == "..") file.erase(file.begin());
    }
    // Counts the leading directories both paths share. The last component of file is left out of
    // the comparison, so the link always keeps the file's name. For "out/web" and "out/pics/a.png"
    // common is 1: one "../" leaves web, then "pics/a.png" follows.
    size_t common = 0;
    while (common < dir.size() && common + 1 < file.size() && dir[common] == file[common]) ++common;
    std::string link;
    for (size_t i = common; i < dir.size(); ++i) link += "../";
    for (size_t i = common; i < file.size(); ++i) link += file[i] + (i + 1 < file.size() ? "/" : "");
    return link;
}

bool writeWebPage(const std::string& dir, const WebMapInfo& info) {
    std::string message;
    if (!makeDirectories(dir, message)) {
        fputs(message.c_str(), stdout);
        return false;
    }
    const EmbeddedFile* page = embeddedFile("webmap.html");
    std::string html;
    // The template is filled before any file is written, so a bad one leaves no files behind. The
    // embedded bytes are copied by their size and need no terminating zero.
    if (page == nullptr || !fillTemplate(std::string(reinterpret_cast<const char*>(page->data), page->size),
                                         fields(info), html)) {
        puts("Error: the built-in web page template is damaged.");
        return false;
    }
    for (const char* name : {"leaflet.js", "leaflet.css"}) {
        const EmbeddedFile* f = embeddedFile(name);
        if (f == nullptr || !writeFile(dir + "/" + name, f->data, f->size)) return false;
    }
    // The page goes last: if the script or styles cannot be written, index.html is not written
    // either.
    return writeFile(dir + "/index.html", html.data(), html.size());
}
