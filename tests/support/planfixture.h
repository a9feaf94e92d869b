// Shared helpers of the tests that compare memory plans: a render of a
// world in a directory of its own with the picture it wrote, and the map
// size that a budget draws in exactly two passes in memory.
#ifndef VORLITH_TESTS_PLANFIXTURE_H
#define VORLITH_TESTS_PLANFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"

namespace pf {

// A run of the program and the output.png it wrote.
struct Render {
    tu::RunResult run;
    tu::Image image;
    bool read = false;  // output.png was there and could be decoded
};

// Runs vorlith with args and then world in a fresh directory named after
// tag, and reads the output.png it wrote there.
Render render(std::vector<std::string> args, const std::string& world, const std::string& tag);

// Resets the globals and sets the settings that size the picture and the
// terrain from options (-3, -night, -skylight, -cave, -blendcave, -biomes;
// others are passed over), with the given number of drawn levels (128 for
// chunk files and McRegion, 256 for Anvil) of which a pass's terrain stores
// stored at first (all of them when 0; the plan counts levelsToPlan).
// Returns the smallest n (20 or more) for which an n x n chunk map at the
// budget budgetMiB (set here, whole MiB) is drawn in two passes in memory:
// the picture plus the 220 MiB the plan keeps free fit the budget, the
// terrain of the whole map does not, the terrain of half of it does; 0 when
// there is none below 400.
int twoPassSide(const std::vector<std::string>& options, uint64_t& budgetMiB, uint32_t levels = 128,
                uint32_t stored = 0);

// Returns the smallest budget in MiB (under 256) that draws a map of n x n
// chunks (sized from options as by twoPassSide, levels drawn and stored
// stored at first) in several disk-cache passes whose pieces leave out the
// rows of some levels above the stored ones; 0 when there is none.
uint64_t diskCacheBudget(const std::vector<std::string>& options, int n, uint32_t levels, uint32_t stored);

// Returns the levels a pass's terrain of the Anvil or block-state
// dimension in dimensionDir stores at first, drawing levels from minLevel
// up to levels of them: what the program learns from its first chunks.
uint32_t storedAtFirstOf(const std::string& dimensionDir, uint32_t levels, uint32_t minLevel = 0);

// Returns how often what occurs in text (progress lines, pass lines).
size_t countOf(const std::string& text, const std::string& what);

// Returns whether any pixel of img is not wholly transparent.
bool hasDrawnPixels(const tu::Image& img);

// Returns how many pixels a and b differ in, with the first of them
// ("size differs" for pictures of different sizes), for a failure message.
std::string mismatch(const tu::Image& a, const tu::Image& b);

// Returns whether below is above moved down by rows: rows more at the top,
// all of them transparent, the rest the same pixels (a McRegion picture and
// that of the same world in the Anvil layout, whose 128 levels more add
// offsetY * 128 rows). Otherwise why says what differs.
bool movedDown(const tu::Image& above, const tu::Image& below, int rows, std::string& why);

// Returns a well-mixed number for block column (x, z) and salt: the same
// for the same arguments, so that worlds built from it are the same on
// every run.
uint32_t hash(int x, int z, int salt);

}  // namespace pf

#endif
