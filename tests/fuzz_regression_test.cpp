// Inputs that once made a fuzz target fail (tests/fuzz/regressions/<target>/)
// run through the same target code in the normal suite, each with the outcome
// the program now gives it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

std::string regressionsDir() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/fuzz/regressions";
}

// Runs one input through a target and describes what the program made of it.
std::string runTarget(const std::string& target, const std::vector<uint8_t>& in) {
    std::string result;
    tu::capture([&] {
        const uint8_t* d = in.data();
        const size_t n = in.size();
        if (target == "nbt_memory")
            result = "parsed=" + std::to_string(fz::runNbtMemory(d, n));
        else if (target == "nbt_file")
            result = "parsed=" + std::to_string(fz::runNbtFile(d, n));
        else if (target == "region")
            result = "loaded=" + std::to_string(fz::runRegion(d, n));
        else if (target == "anvil_chunk")
            result = "loaded=" + std::to_string(fz::runAnvilChunk(d, n));
        else if (target == "palette_chunk")
            result = "loaded=" + std::to_string(fz::runPaletteChunk(d, n));
        else if (target == "lz4_stream")
            result = "result=" + std::to_string(fz::runLz4Stream(d, n));
        else if (target == "chunk_file")
            result = "loaded=" + std::to_string(fz::runChunkFile(d, n));
        else if (target == "colors_file")
            result = "changed=" + std::to_string(fz::runColorsFile(d, n));
        else if (target == "cli")
            result = "rc=" + std::to_string(fz::runCli(d, n));
        else if (target == "inflate")
            result = "result=" + std::to_string(fz::runInflate(d, n));
        else if (target == "png") {
            const fz::PngOutcome o = fz::runPng(d, n);
            result = std::string("read=") + (o.read ? "1" : "0") + " atlas=" + (o.atlas ? "1" : "0") +
                     " biome=" + (o.biome ? "1" : "0");
        } else if (target == "texture_zip") {
            const fz::TextureZipOutcome o = fz::runTextureZip(d, n);
            result = std::string("read=") + (o.read ? "1" : "0") + " biome=" + (o.biome ? "1" : "0");
        } else {
            result = "unknown target";
        }
    });
    tu::resetGlobals();
    return result;
}

struct Case {
    const char* target;
    const char* file;
    const char* outcome;
};

// Why each input broke its target, and what the program does with it now.
const Case kCases[] = {
    // Headers claiming pictures of gigabytes in files of a few dozen bytes:
    // the reader allocated and cleared the whole pixel buffer (or failed to
    // allocate it at all) before finding the data missing. Now refused.
    {"png", "huge-rgba-header", "read=0 atlas=0 biome=0"},
    {"png", "wide-rgb16-header", "read=0 atlas=0 biome=0"},
    // A gzip file whose second member is cut short in the middle of a
    // match: zlib's gzip reader fills its 16384-byte buffer with the input
    // used up and never reads the rest of the match, while the file reader
    // inflated the member whole (147 bytes more). Such files now go to
    // zlib's reader itself.
    {"inflate", "cut-member-in-a-match", "result=1"},
    // A record of an empty stream inflated into no room: the zlib
    // reference handed zlib a null output pointer, which it refuses.
    {"inflate", "empty-stream-into-no-room", "result=1"},
    // A gzip file whose third member has a dynamic block with a repeat of
    // zero lengths that runs 29 past the 292 code lengths it declares:
    // zlib refuses it ("invalid bit length repeat"), libdeflate reads it.
    // The judge now counts that among the refusals only zlib makes.
    {"inflate", "repeat-past-the-code-lengths", "result=2"},
};

TEST(FuzzRegression, EveryKeptInputGivesItsOutcome) {
    for (const Case& c : kCases) {
        const std::string path = regressionsDir() + "/" + c.target + "/" + c.file;
        const std::vector<uint8_t> input = wb::readFile(path);
        ASSERT_FALSE(input.empty()) << path;
        EXPECT_EQ(runTarget(c.target, input), c.outcome) << path;
    }
}

TEST(FuzzRegression, EveryFileInTheRegressionDirectoriesIsListed) {
    std::vector<std::string> listed, found;
    for (const Case& c : kCases) listed.push_back(std::string(c.target) + "/" + c.file);
    const std::string root = regressionsDir();
    DIR* top = opendir(root.c_str());
    ASSERT_NE(top, nullptr) << root;
    while (dirent* t = readdir(top)) {
        if (t->d_name[0] == '.') continue;
        const std::string sub = root + "/" + t->d_name;
        DIR* d = opendir(sub.c_str());
        if (d == nullptr) continue;
        while (dirent* f = readdir(d))
            if (f->d_name[0] != '.') found.push_back(std::string(t->d_name) + "/" + f->d_name);
        closedir(d);
    }
    closedir(top);
    std::sort(listed.begin(), listed.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, listed);
}

}  // namespace
