#include "base/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The directory that holds path ("." for a bare name), ignoring trailing slashes.
std::string folderOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// 0 when new entries can be made in the directory at path, else the reason
// (errno) why not.
int folderError(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string reasonLine(const std::string& path, int error) { return path + ": " + strerror(error); }

// The path's components, absolute (from the working directory when it is
// relative), with "." and empty ones dropped and "x/.." folded; empty when
// the working directory cannot be read.
std::vector<std::string> absoluteComponents(const std::string& path) {
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return {};
        full = std::string(cwd) + "/" + path;
        free(cwd);
    }
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= full.size()) {
        size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        const std::string c = full.substr(at, end - at);
        if (c == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && c != ".") {
            out.push_back(c);
        }
        at = end + 1;
    }
    return out;
}

// Whether the paths a and b name the same folder: the same directory when
// both exist, else the same path once made absolute.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const std::vector<std::string> ca = absoluteComponents(a);
    return !ca.empty() && ca == absoluteComponents(b);
}

}  // namespace

std::vector<std::string> tileDirectoryProblem(const char* path) {
    const std::string dir(path);
    const std::string cannot = "Error: Cannot write tiles to '" + dir + "'.";
    const int here = folderError(dir);
    if (here == 0) return {};
    if (here != ENOENT) return {cannot, reasonLine(dir, here)};
    // Not there yet: it is created in its parent directory.
    const int error = folderError(folderOf(dir));
    if (error == 0) return {};
    if (error == ENOENT) return {"Error: '" + dir + "' does not exist.", reasonLine(dir, error)};
    return {cannot, reasonLine(dir, error)};
}

bool liesDirectlyIn(const std::string& file, const std::string& folder) {
    return sameFolder(folderOf(file), folder);
}

std::vector<std::string> outputFileProblem(const char* name, const char* folderToBe) {
    const std::string file(name);
    const std::string cannot = "Error opening '" + file + "' for writing.";
    // The folder the run makes before the picture: whoever makes it says
    // why it cannot.
    struct stat made;
    if (folderToBe != nullptr && stat(folderToBe, &made) != 0 && errno == ENOENT &&
        liesDirectlyIn(file, folderToBe))
        return {};
    struct stat st;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {cannot, reasonLine(file, EISDIR)};
        if (!S_ISREG(st.st_mode)) return {};
    } else if (errno != ENOENT) {
        return {cannot, reasonLine(file, errno)};
    }
    const int error = folderError(folderOf(file));
    if (error == 0) return {};
    return {cannot, reasonLine(file, error)};
}
