/*
 * Lets tests use the program in two ways: in process, through its global settings and one shared
 * terrain, and as a child process whose output is captured. The in-process helpers read g_Settings
 * and g_Pass, so a test resets them, sets the area, loads, and only then looks at blocks. The
 * child runs all go through runProgram and differ in the set-up step they hand it, which runs
 * between fork and exec and so leaves the test process itself unchanged. The rest reads back what
 * a run left: PNG files, folder trees and printed lines.
 */
#include "testutil.h"

#include <dirent.h>

#include <algorithm>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "world/area_loader.h"
#include "world/terrain.h"

#ifndef VORLITH_BIN
// Used when the build does not define the path. execv does not search PATH, so a name without a
// slash is looked up in the child's working directory.
#define VORLITH_BIN "vorlith"
#endif

namespace tu {

void resetGlobals() {
    g_Settings = Settings{};
    g_Pass = PassState{};

    releaseTerrain(terrain());
    free(g_BiomeMap);
    // Cleared after the free so that the next reset, which may follow directly, frees a null
    // pointer and not the same buffer twice.
    g_BiomeMap = nullptr;
    g_BiomeMapSize = 0;

    // The colour maps are owned by the biome colour loader (kept for the run).
    g_Grasscolor = nullptr;
    // These pointers are dropped without a free, since the loader still owns what they point to.
    g_Leafcolor = nullptr;
    g_TallGrasscolor = nullptr;
    g_GrasscolorDepth = 0;
    g_FoliageDepth = 0;

    loadColors();
}

Terrain& terrain() {
    // Made on the first call and shared from then on; every helper here that loads or reads blocks
    // works on this one object.
    static Terrain t;
    return t;
}

Terrain& passTerrain() {
    // The cast limits the assignment to the TerrainShape part of the object, so the members
    // Terrain adds, its buffers included, keep their values.
    static_cast<TerrainShape&>(terrain()) = passShape();
    return terrain();
}

bool loadTerrain(const char* path, int& loaded) {
    const LoadOptions options = loadOptions();
    // The :: selects the program's own loader, not this wrapper of the same name.
    return ::loadTerrain(path, passShape(), ChunkLoad{terrain(), passArea(), g_Pass.totalArea(), options},
                         loaded);
}

bool loadEntireTerrain() {
    const LoadOptions options = loadOptions();
    return ::loadEntireTerrain(passShape(), ChunkLoad{terrain(), passArea(), g_Pass.totalArea(), options});
}

uint64_t terrainSize(int chunksX, int chunksZ) {
    return calcTerrainSize(chunksX, chunksZ, g_Pass.levels, lightOptions(), g_Settings.useBiomes);
}

// A temporary file opened for reading and writing; removed from the file
// system at once, so it goes away with the descriptor.
static int anonymousTempFile() {
    const char* dir = getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/vorlith-tu-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable copy that ends in a null
    // byte.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

static std::string readAll(int fd) {
    std::string s;
    if (fd < 0) return s;
    // The child's descriptor shares its file offset with this one, so after a run the offset
    // stands behind the last byte written. Without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// Runs the program with args in cwd, standard input from /dev/null and both
// output streams captured. childSetup runs in the child first, before the
// change of directory; it returns 0 to go on, else the exit code the child
// gives up with.
static RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd,
                            const std::function<int()>& childSetup) {
    RunResult res;
    // Files take output of any length without a reader, so the parent can wait for the child first
    // and read afterwards. With pipes, a child that filled one would block and the wait would not
    // end.
    int outFd = anonymousTempFile();
    int errFd = anonymousTempFile();
    if (outFd < 0 || errFd < 0) {
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        // The result still has exit code -1, which tells a run that did not start from one that
        // ended.
        return res;
    }
    std::vector<std::string> argStore;
    argStore.push_back(VORLITH_BIN);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argStore's strings, so argStore must be complete before this loop and
    // must not change until exec.
    for (auto& a : argStore) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // fork copies the stdio buffers too; flushing first leaves the child no pending text of the
    // test.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(outFd);
        close(errFd);
        return res;
    }
    if (pid == 0) {
        if (childSetup) {
            const int code = childSetup();
            // _exit, not exit: the child is a copy of the test process and must not run its exit
            // handlers or flush its streams.
            if (code != 0) _exit(code);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd >= 0) {
            dup2(nullFd, 0);
            close(nullFd);
        }
        dup2(outFd, 1);
        dup2(errFd, 2);
        close(outFd);
        close(errFd);
        // Returns only when it fails, and the child then ends with 127. A failed chdir above gives
        // 126, so the two can be told apart.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    pid_t w;
    // A signal that reaches the test can interrupt the wait; giving up then would leave the child
    // unreaped and its output incomplete.
    do {
        w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    // A child killed by a signal is reported as a shell would: SIGKILL, number 9, becomes 137. If
    // the wait itself failed, exitCode stays -1.
    if (w == pid) {
        if (WIFEXITED(status))
            res.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            res.exitCode = 128 + WTERMSIG(status);
    }
    res.out = readAll(outFd);
    res.err = readAll(errFd);
    close(outFd);
    close(errFd);
    return res;
}

const char* vorlithBinary() { return VORLITH_BIN; }

RunResult runVorlith(const std::vector<std::string>& args, const std::string& cwd) {
    return runProgram(args, cwd, nullptr);
}

// Redirects descriptor 1, not the stdout object, so output that bypasses stdio is caught as well.
// The flush before the switch sends earlier text to the real output; the one after fn puts fn's
// buffered text into the capture, before descriptor 1 is restored.
std::string captureStdout(void (*fn)(void*), void* ctx) {
    fflush(stdout);
    int tmp = anonymousTempFile();
    int saved = dup(1);
    if (tmp < 0 || saved < 0) {
        if (tmp >= 0) close(tmp);
        if (saved >= 0) close(saved);
        // Without a capture fn still runs, so its effects on the test stay the same; its output
        // goes to the real stdout and the result is empty.
        fn(ctx);
        return std::string();
    }
    dup2(tmp, 1);
    fn(ctx);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string s = readAll(tmp);
    close(tmp);
    return s;
}

namespace {

// Owns the file and the libpng structures. The destructor copes with any of them being null, so
// openPng and its callers can return at whatever step fails.
struct PngRead {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        if (fp) fclose(fp);
    }
};

// Given to libpng in place of its default handler, which would print warnings to stderr.
void quietWarning(png_structp, png_const_charp) {}

// Opens a PNG file and reads its header; false when it is not a PNG.
bool openPng(const std::string& path, PngRead& r) {
    r.fp = fopen(path.c_str(), "rb");
    if (!r.fp) return false;
    unsigned char sig[8];
    // The check consumes the eight signature bytes, so both callers must tell libpng through
    // png_set_sig_bytes(8) before they read on.
    if (fread(sig, 1, 8, r.fp) != 8 || png_sig_cmp(sig, 0, 8) != 0) return false;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    r.endInfo = png_create_info_struct(r.png);
    if (!r.info || !r.endInfo) return false;
    return true;
}

}  // namespace

bool readPng(const std::string& path, Image& out) {
    PngRead r;
    if (!openPng(path, r)) return false;
    // Declared before setjmp: a libpng error jumps back there, and buffers made after that point
    // would be skipped without being destroyed.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    // libpng errors from here on land in this branch. out is filled in only after the whole file
    // has been decoded, so a failure leaves it as it was.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, r.fp);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    // Nothing is converted: a palette, RGB or 16-bit file counts as a failure, so a test also
    // notices a change of pixel format.
    if (depth != 8 || type != PNG_COLOR_TYPE_RGBA) return false;
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    size_t rowBytes = size_t(w) * 4;
    data.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = data.data() + rowBytes * y;
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.endInfo);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgba.swap(data);
    return true;
}

// Writes rows exactly as given, packed for the bit depth, so that tests can make PNGs of formats
// readPng refuses. Surplus bytes in pixels are ignored; too few make it fail before the file is
// created.
bool writePng(const std::string& path, int width, int height, int colorType,
              const std::vector<uint8_t>& pixels, int bitDepth) {
    int channels;
    switch (colorType) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return false;
    }
    if (width <= 0 || height <= 0 || bitDepth < 1 || bitDepth > 16) return false;
    // Bits rounded up to whole bytes, as PNG rows are packed: 10 grey pixels of 1 bit give (10 +
    // 7) / 8 = 2 bytes.
    size_t rowBytes = (size_t(width) * channels * bitDepth + 7) / 8;
    if (pixels.size() < rowBytes * size_t(height)) return false;

    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        fclose(fp);
        return false;
    }
    std::vector<png_bytep> rows(height);
    std::vector<png_color> palette;
    // A depth such as 3 passes the range check above, but png_set_IHDR refuses it and the error
    // arrives here. The file has been created by then and stays on disk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == 3) {
        // A grey ramp: entry i is (i, i, i).
        int entries = bitDepth >= 8 ? 256 : (1 << bitDepth);
        // A palette may not have more entries than the depth can index: depth 2 gives 4, depth 8
        // gives 256.
        palette.resize(entries);
        for (int i = 0; i < entries; ++i)
            palette[i].red = palette[i].green = palette[i].blue = static_cast<png_byte>(i);
        png_set_PLTE(png, info, palette.data(), entries);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + rowBytes * y);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Part of the data may still be in the stdio buffer, so a full disk can show up only at this
    // close.
    return fclose(fp) == 0;
}

std::vector<std::pair<std::string, std::string>> pngTexts(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> texts;
    PngRead r;
    if (!openPng(path, r)) return texts;
    std::vector<uint8_t> rowBuf;
    // No text has been collected when an error can jump here, so a damaged file gives an empty
    // list.
    if (setjmp(png_jmpbuf(r.png))) return texts;
    png_init_io(r.png, r.fp);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    // Skip over the pixel data row by row so that text after it is seen too.
    int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    png_uint_32 h = png_get_image_height(r.png, r.info);
    rowBuf.resize(png_get_rowbytes(r.png, r.info) + 1);
    // An interlaced image has to be read in seven passes over its rows, any other in one.
    for (int p = 0; p < passes; ++p)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, rowBuf.data(), nullptr);
    png_read_end(r.png, r.endInfo);
    // libpng files text found before the pixel data under info and text found after it under
    // endInfo, so the result follows that order.
    for (png_infop inf : {r.info, r.endInfo}) {
        png_textp t = nullptr;
        int n = 0;
        png_get_text(r.png, inf, &t, &n);
        for (int i = 0; i < n; ++i)
            texts.emplace_back(t[i].key ? t[i].key : "",
                               std::string(t[i].text ? t[i].text : "", t[i].text_length));
    }
    return texts;
}

// A file that cannot be opened gives an empty string, the same as an empty file; use exists to
// tell them apart.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace tu

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>

namespace tu {

RunResult runVorlithLimited(const std::vector<std::string>& args, const std::string& cwd,
                            const RunLimits& limits) {
    // Built before the fork. The lambda can hold references to it and to limits because runProgram
    // returns only after the child has been dealt with.
    const std::string mountOptions = "size=" + std::to_string(limits.tmpfsBytes);
    return runProgram(args, cwd, [&]() -> int {
        if (!limits.tmpfsDir.empty()) {
            // A private namespace: the mount is seen by this child alone and
            // disappears with it.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", limits.tmpfsDir.c_str(), "tmpfs", 0, mountOptions.c_str()) != 0)
                return kMountFailed;
        }
        // The mount tree is made private first, or the new mounts could spread to the parent
        // namespace. Making a folder read-only takes two mount calls, since Linux ignores the
        // read-only flag when a bind mount is created and applies it on the remount.
        if (!limits.readOnlyDir.empty()) {
            const char* dir = limits.readOnlyDir.c_str();
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return kMountFailed;
        }
        if (limits.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across exec, whereas a handler would be reset.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            if (getrlimit(RLIMIT_FSIZE, &rl) != 0) return 126;
            // Only the soft limit changes. A value above the hard limit makes setrlimit fail, and
            // the child then ends with 126.
            rl.rlim_cur = static_cast<rlim_t>(limits.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 126;
        }
        // A child that this alarm kills is reported as 128 + 14 = 142.
        if (limits.timeoutSeconds > 0) alarm(limits.timeoutSeconds);  // kept across exec
        return 0;
    });
}

}  // namespace tu

namespace tu {

int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the mask cannot be read, one processor is assumed, the one this code must be running
    // on.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return CPU_COUNT(&set);
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> dirNames(const std::string& dir) {
    const std::vector<std::string> names = listDir(dir);
    return {names.begin(), names.end()};
}

namespace {

void collectFiles(const std::string& dir, const std::string& prefix,
                  std::map<std::string, std::string>& files) {
    for (const std::string& name : listDir(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat looks at a link itself, not its target, so a link to a parent folder cannot send
        // the recursion round in circles. An entry that has vanished since the listing is left
        // out.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof(target));
            // readlink adds no null byte, so its result has to set the length.
            files[prefix + name] = "->" + std::string(target, n > 0 ? size_t(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            // The entry for the folder itself makes empty folders show up in a comparison. A file
            // b in folder a has the key "a/b", next to "a/".
            files[prefix + name + "/"] = "";
            collectFiles(path, prefix + name + "/", files);
        } else if (S_ISFIFO(st.st_mode)) {
            files[prefix + name] = "|fifo";
        } else {
            files[prefix + name] = slurp(path);
        }
    }
}

}  // namespace

std::map<std::string, std::string> filesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    collectFiles(dir, "", files);
    return files;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Steps over the line break, so one at the end adds no empty line: "a\n\nb\n" gives "a",
        // "" and "b", and empty text gives no lines.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool isProgressLine(const std::string& line) {
    // Only the ends are checked, not the number: "[12.50%]" passes, and so does "[x%]". Four
    // characters are the least that leave something between the bracket and "%]".
    return line.size() >= 4 && line.front() == '[' && line.compare(line.size() - 2, 2, "%]") == 0;
}

std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contains what is not
    // replaced again: "a" to "aa" turns "a-a" into "aa-aa" and stops.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
    return s;
}

std::vector<std::string> outputLines(const std::string& out, const std::string& path,
                                     const std::string& placeholder) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(out))
        if (!isProgressLine(line)) lines.push_back(path.empty() ? line : replaceAll(line, path, placeholder));
    return lines;
}

namespace {

// Compares text from t with pattern from p by recursion. A '*' tries the empty run first, then
// ever longer ones, until the rest matches. A '#' takes the whole run of digits and gives none
// back, so "#5" does not match "125".
bool matchesFrom(const std::string& text, const std::string& pattern, size_t t, size_t p) {
    if (p == pattern.size()) return t == text.size();
    if (pattern[p] == '*') {
        for (size_t rest = t; rest <= text.size(); ++rest)
            if (matchesFrom(text, pattern, rest, p + 1)) return true;
        return false;
    }
    if (pattern[p] == '#') {
        size_t end = t;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end > t && matchesFrom(text, pattern, end, p + 1);
    }
    return t < text.size() && text[t] == pattern[p] && matchesFrom(text, pattern, t + 1, p + 1);
}

ssize_t budgetWrite(void* cookie, const char*, size_t n) {
    size_t* left = static_cast<size_t*>(cookie);
    // A write that does not fit is refused whole: with 100 left, 60 bytes pass, then 50 are
    // refused and 40 stay left. A cookie write function reports an error by returning 0, not a
    // negative number.
    if (n > *left) {
        errno = ENOSPC;
        return 0;
    }
    *left -= n;
    return static_cast<ssize_t>(n);
}

}  // namespace

bool matches(const std::string& text, const std::string& pattern) { return matchesFrom(text, pattern, 0, 0); }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The stream is buffered, so the failure may appear only at fflush or fclose, not at the write
// that went over. There is no close hook; *left belongs to the caller and can be read after the
// stream is closed.
FILE* fullAfter(size_t* left) {
    cookie_io_functions_t io = {};
    io.write = budgetWrite;
    return fopencookie(left, "wb", io);
}

RunResult runVorlithOnCpus(const std::vector<std::string>& args, const std::string& cwd, int cpus) {
    RunResult res;
    // The processors the child gets, chosen before the fork.
    cpu_set_t allowed, chosen;
    CPU_ZERO(&allowed);
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return res;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &allowed)) continue;
        // With processors 2, 3 and 5 allowed and cpus = 2, the child gets 2 and 3. For cpus below
        // 1 the loop does not stop early and takes every allowed one.
        if (cpus >= 1 && taken == cpus) break;
        CPU_SET(c, &chosen);
        ++taken;
    }
    return runProgram(args, cwd,
                      [&]() -> int { return sched_setaffinity(0, sizeof(chosen), &chosen) == 0 ? 0 : 126; });
}

}  // namespace tu

namespace tu {

void setArea(int fx, int fz, int tx, int tz, int orientation) {
    g_Pass.fromChunkX = fx;
    g_Pass.fromChunkZ = fz;
    g_Pass.toChunkX = tx;
    g_Pass.toChunkZ = tz;
    // The map of a single pass: the area less the chunk around it.
    g_Pass.totalFromChunkX = fx + 1;
    g_Pass.totalFromChunkZ = fz + 1;
    g_Pass.totalToChunkX = tx - 1;
    g_Pass.totalToChunkZ = tz - 1;
    g_Settings.orientation = Orientation(orientation);
    // Extents in blocks, the to chunks not counted: fx = -2 and tx = 3 give 16 * 5 = 80, while the
    // map inside runs from -1 to 2.
    const uint32_t ex = 16u * uint32_t(tx - fx), ez = 16u * uint32_t(tz - fz);
    const bool swapped = orientation == East || orientation == West;
    // East and West turn the buffer by a quarter, so its sides change places. columnOf relies on
    // this swap matching the orientation.
    g_Pass.mapsizeX = swapped ? ez : ex;
    g_Pass.mapsizeZ = swapped ? ex : ez;
}

// Makes the position relative to the area's corner, turns it for the orientation and numbers the
// columns with Z running fastest. For chunks (0, 0) to (2, 3) facing East the buffer is 48 by 32,
// and block (5, 7) gets bx = 7, bz = 31 - 5 = 26, so column 7 * 32 + 26 = 250. The position must
// lie in the area, as nothing here checks it.
size_t columnOf(int wx, int wz) {
    const long X = wx - 16L * g_Pass.fromChunkX, Z = wz - 16L * g_Pass.fromChunkZ;
    const long mx = g_Pass.mapsizeX, mz = g_Pass.mapsizeZ;
    long bx = X, bz = Z;
    if (g_Settings.orientation == East) {
        bx = Z;
        bz = mz - 1 - X;
    }
    if (g_Settings.orientation == South) {
        bx = mx - 1 - X;
        bz = mz - 1 - Z;
    }
    if (g_Settings.orientation == West) {
        bx = mx - 1 - Z;
        bz = X;
    }
    return size_t(bx * mz + bz);
}

uint8_t blockAt(int wx, int y, int wz) {
    // A column's blocks lie together, lowest level first: with minLevel -64, y = -60 is the fifth
    // cell. A terrain must have been loaded for the current area.
    return terrain().cells[columnOf(wx, wz) * g_Pass.levels + size_t(y - int(g_Pass.minLevel))];
}

std::vector<std::string> loaderMessages(const std::string& out) {
    std::vector<std::string> lines;
    // rfind with position 0 tests only the start of the line, so the size line is dropped whatever
    // figures follow.
    for (std::string& line : outputLines(out))
        if (line.rfind("Terrain takes up", 0) != 0 && line != "Loading all chunks..")
            lines.push_back(std::move(line));
    return lines;
}

}  // namespace tu
