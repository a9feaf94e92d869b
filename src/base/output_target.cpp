#include "base/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::vector<std::string> outputFileProblem(const char* name) {
    const std::string file(name);
    const std::string cannot = "Error opening '" + file + "' for writing.";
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
