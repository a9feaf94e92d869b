// Shared helpers for the tests: resetting the global state, running the
// program as a child process, decoding PNG files.
#ifndef VORLITH_TESTS_TESTUTIL_H
#define VORLITH_TESTS_TESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace tu {

// Puts every global setting and buffer pointer back to its initial value
// (buffers are released) and reloads the default colour table.
void resetGlobals();

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs the vorlith executable with args in working directory cwd.
RunResult runVorlith(const std::vector<std::string>& args, const std::string& cwd);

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

#endif
