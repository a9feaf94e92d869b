// Shared helpers for the tests: resetting the global state, running the
// program as a child process, reading its output, decoding PNG files.
#ifndef VORLITH_TESTS_TESTUTIL_H
#define VORLITH_TESTS_TESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "world/terrain.h"

namespace tu {

// Puts every global setting and buffer pointer back to its initial value
// (buffers, terrain() among them, are released) and reloads the default
// colour table.
void resetGlobals();

// The terrain the tests load into and draw from, as the pass loop's.
Terrain& terrain();
// Returns terrain() with the layout of the current pass (g_Settings,
// g_Pass); its buffers are left as they are.
Terrain& passTerrain();
// loadTerrain and loadEntireTerrain (world/area_loader.h) into terrain(),
// for the current pass, with the options the app takes from g_Settings.
bool loadTerrain(const char* path, int& loaded);
bool loadEntireTerrain();
// calcTerrainSize with the levels and modes of g_Settings and g_Pass.
uint64_t terrainSize(int chunksX, int chunksZ);

// A fixture (Base: ::testing::Test or a TestWithParam) whose tests start
// and end with resetGlobals().
template <class Base = ::testing::Test>
class FreshGlobals : public Base {
protected:
    void SetUp() override { resetGlobals(); }
    void TearDown() override { resetGlobals(); }
};

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs the vorlith executable with args in working directory cwd.
RunResult runVorlith(const std::vector<std::string>& args, const std::string& cwd);
// The path of the built vorlith executable, for tests that start it their own way.
const char* vorlithBinary();

// Captures what a function prints to standard output.
std::string captureStdout(void (*fn)(void*), void* ctx);
template <class F>
std::string capture(F&& f) {
    return captureStdout([](void* p) { (*static_cast<F*>(p))(); }, &f);
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
    const uint8_t* px(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};
// Decodes an 8-bit RGBA PNG; false when it cannot be read.
bool readPng(const std::string& path, Image& out);
// Writes an 8-bit PNG of the given colour type (2 RGB, 6 RGBA) from raw rows.
bool writePng(const std::string& path, int width, int height, int colorType,
              const std::vector<uint8_t>& pixels, int bitDepth = 8);
// Number of text chunks and the keyword/text pairs of a PNG file.
std::vector<std::pair<std::string, std::string>> pngTexts(const std::string& path);

std::string slurp(const std::string& path);

}  // namespace tu

namespace tu {

// Limits for a child run of the program.
struct RunLimits {
    // Largest file the child may write (RLIMIT_FSIZE), in bytes; negative:
    // no limit. SIGXFSZ is ignored in the child, so an oversized write fails
    // with EFBIG instead of killing it. The limit holds for every file the
    // child writes, its captured standard output included.
    long long fileSizeLimit = -1;
    // When set, the child runs in a private mount namespace with a tmpfs of
    // tmpfsBytes mounted on this directory (it must exist): a full disk that
    // goes away with the child. The child exits with kMountFailed when the
    // mount is not permitted.
    std::string tmpfsDir;
    long long tmpfsBytes = 0;
    // When set, the child runs in a private mount namespace in which this
    // directory (it must exist) is read-only: a folder that cannot be
    // written, even by root. The child exits with kMountFailed when the
    // mount is not permitted.
    std::string readOnlyDir;
    // The child is killed by SIGALRM after this many seconds; 0: no limit.
    unsigned timeoutSeconds = 0;
};
constexpr int kMountFailed = 125;

// runVorlith with limits applied to the child only.
RunResult runVorlithLimited(const std::vector<std::string>& args, const std::string& cwd,
                            const RunLimits& limits);

}  // namespace tu

namespace tu {

// runVorlith with the child bound to the first `cpus` processors this
// process may run on (sched_setaffinity in the child, before exec); with
// cpus < 1 or more than there are, it may run on all of them.
RunResult runVorlithOnCpus(const std::vector<std::string>& args, const std::string& cwd, int cpus);
// Processors this process may run on.
int availableCpus();
// The names in a directory, without "." and "..", sorted; empty when it
// cannot be read.
std::vector<std::string> listDir(const std::string& dir);
// The same names as a set, for comparing with names in any order.
std::set<std::string> dirNames(const std::string& dir);
// Every entry below dir (links not followed), by path relative to dir: a
// directory as "NAME/" with "", a link with "->TARGET", a FIFO with
// "|fifo", a file with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& dir);
// The lines of text, without their line breaks.
std::vector<std::string> splitLines(const std::string& text);
// lines in ascending order, for output whose order does not matter.
std::vector<std::string> sorted(std::vector<std::string> lines);
// Whether line is a progress line "[p.pp%]" (they depend on the clock).
bool isProgressLine(const std::string& line);
// s with every occurrence of what (not empty) replaced by with.
std::string replaceAll(std::string s, const std::string& what, const std::string& with);
// The lines of a run's standard output without its progress lines, with
// every occurrence of path (when not empty) replaced by placeholder, so that
// the output of runs on different directories compares equal.
std::vector<std::string> outputLines(const std::string& out, const std::string& path = "",
                                     const std::string& placeholder = "");
// Whether text matches pattern, in which '#' stands for a run of one or
// more digits, '*' for any run of characters, and everything else for itself.
bool matches(const std::string& text, const std::string& pattern);
// Whether something (a file, a directory, ...) stands at path.
bool exists(const std::string& path);
// A write-only stream that takes the first *left bytes (counting *left
// down) and then fails its writes with ENOSPC, as a disk that fills up.
// *left must outlive the stream; null when the stream cannot be made.
FILE* fullAfter(size_t* left);

}  // namespace tu

namespace tu {

// Sets the current (already widened) area, the orientation (North by
// default) and the terrain buffer extents that go with them.
// (The map, g_Pass's total area, becomes the area less the chunk around it.)
void setArea(int fx, int fz, int tx, int tz, int orientation = 0);
// Buffer column of the world block column (wx, wz) in the current area.
size_t columnOf(int wx, int wz);
// The terrain buffer's block id at world block (wx, y, wz) of the current area.
uint8_t blockAt(int wx, int y, int wz);
// What a terrain load printed, without progress lines, the buffer size line
// and "Loading all chunks..".
std::vector<std::string> loaderMessages(const std::string& out);

}  // namespace tu

#endif
