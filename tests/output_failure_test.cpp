// Outputs that cannot be written, end to end: the program names what failed
// in its last line(s), exits 1, never claims "Job complete." and leaves
// nothing in the working directory but the outputs it was asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr unsigned kTimeout = 120;

struct Case {
    const char* name;
    // Prepares the working directory; returns the options (before the area
    // and the world).
    std::function<Lines(const std::string& cwd)> setup;
    // Where a small disk is mounted (relative to the working directory, ""
    // for the directory itself); null for none.
    const char* smallDisk;
    // The last lines of the output ('#': a number, see tu::matches();
    // "FULL": the reason the small disk gives).
    Lines lastLines;
    // What the working directory holds afterwards.
    Lines leftInCwd;
    // A file whose content must not change ("" for none).
    std::string untouched;
};

constexpr long long kSmallDisk = 16 * 1024;

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"FileInMissingDirectory",
         [](const std::string&) {
             return Lines{"-file", "nodir/map.png"};
         },
         nullptr,
         {"Error opening 'nodir/map.png' for writing.", "nodir/map.png: No such file or directory"},
         {},
         ""},
        {"FileOnAFullDevice",
         [](const std::string&) {
             return Lines{"-file", "/dev/full"};
         },
         nullptr,
         // The write error alone: nothing failed to be allocated.
         {"Error writing to '/dev/full'.", "/dev/full: No space left on device"},
         {},
         ""},
        {"SplitOntoARegularFile",
         [](const std::string& cwd) {
             wb::writeFile(cwd + "/tiles", Bytes{'k', 'e', 'e', 'p'});
             return Lines{"-split", "tiles"};
         },
         nullptr,
         {"Error: Cannot write tiles to 'tiles'.", "tiles: Not a directory"},
         {"tiles"},
         "tiles"},
        {"CacheCannotBeCreated",
         [](const std::string& cwd) {
             wb::writeFile(cwd + "/cache", Bytes{'k', 'e', 'e', 'p'});
             return Lines{"-mem", "1"};
         },
         nullptr,
         {"Could not create temporary image at cache/#.#.#.#.#.png; check permissions in current dir.",
          "Error loading partial image to render to.", "cache/: Not a directory"},
         {"cache"},
         "cache"},
        {"TileDirectoryFull",
         [](const std::string& cwd) {
             wb::makeDirs(cwd + "/tiles");
             return Lines{"-split", "tiles"};
         },
         "tiles",
         {"Error writing to 'tiles/x#y#z#.png'.", "tiles/x#y#z#.png: FULL"},
         {"tiles"},
         ""},
        {"DiskFullForThePicture",
         [](const std::string&) { return Lines{}; },
         "",
         {"Error writing to 'output.png'.", "output.png: FULL"},
         {},
         ""},
        {"DiskFullForTheCache",
         [](const std::string& cwd) {
             wb::makeDirs(cwd + "/cache");
             return Lines{"-mem", "1"};
         },
         "cache",
         {"Error writing to 'cache/#.#.#.#.#.png'.", "cache/#.#.#.#.#.png: FULL",
          "Error saving partially rendered image."},
         {"cache"},
         ""},
    };
    return list;
}

class OutputFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(OutputFailure, IsNamedAndFailsTheRun) {
    const Case& c = cases()[GetParam()];
    const std::string base = wb::tempDir("outfail");
    const std::string world = wb::roughWorld(base + "/world", false);
    const std::string cwd = base + "/run";
    wb::makeDirs(cwd);

    Lines args = c.setup(cwd);
    const Bytes before = c.untouched.empty() ? Bytes() : wb::readFile(cwd + "/" + c.untouched);
    // Noise makes the pictures large enough for the small disks.
    for (const char* a : {"-noise", "20", "-from", "0", "0", "-to", "3", "3"}) args.push_back(a);
    args.push_back(world);

    tu::RunLimits limits;
    limits.timeoutSeconds = kTimeout;
    if (c.smallDisk != nullptr) {
        limits.tmpfsDir = cwd + "/" + c.smallDisk;
        limits.tmpfsBytes = kSmallDisk;
    }
    tu::RunResult r = tu::runVorlithLimited(args, cwd, limits);
    if (r.exitCode == tu::kMountFailed && c.smallDisk != nullptr) {
        // Without the right to mount, a file size limit stands for the
        // small disk: every output here alone is larger than the disk.
        limits.tmpfsDir.clear();
        limits.fileSizeLimit = kSmallDisk;
        r = tu::runVorlithLimited(args, cwd, limits);
    }
    const std::string full = strerror(limits.tmpfsDir.empty() ? EFBIG : ENOSPC);

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("Job complete."), std::string::npos) << r.out;
    const Lines lines = tu::splitLines(r.out);
    ASSERT_GE(lines.size(), c.lastLines.size()) << r.out;
    for (size_t i = 0; i < c.lastLines.size(); ++i) {
        const std::string& line = lines[lines.size() - c.lastLines.size() + i];
        std::string pattern = c.lastLines[i];
        const size_t at = pattern.find("FULL");
        if (at != std::string::npos) pattern.replace(at, 4, full);
        EXPECT_TRUE(tu::matches(line, pattern)) << line << "\n---\n" << r.out;
    }
    EXPECT_EQ(tu::listDir(cwd), c.leftInCwd);
    // The pieces of the run went with it; cache/ was there before.
    if (c.smallDisk != nullptr && std::string(c.smallDisk) == "cache") {
        EXPECT_EQ(tu::listDir(cwd + "/cache"), Lines{});
    }
    if (!c.untouched.empty()) {
        EXPECT_EQ(wb::readFile(cwd + "/" + c.untouched), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFailure, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
                         });

// The same outputs on a disk (or under a file size limit) with room to
// spare: the small disks above are too small for what the runs write, not
// unusable.
TEST(OutputFailureControl, RunsWithRoomSucceed) {
    const std::string base = wb::tempDir("outfail-ok");
    const std::string world = wb::roughWorld(base + "/world", false);
    struct Run {
        Lines opts;
        const char* mountOn;  // relative to the working directory
    };
    for (const Run& run : {Run{{"-split", "tiles"}, "tiles"}, Run{{}, ""}, Run{{"-mem", "1"}, "cache"}}) {
        const std::string cwd = wb::tempDir("outfail-ok-run");
        wb::makeDirs(cwd + "/" + run.mountOn);
        tu::RunLimits limits;
        limits.timeoutSeconds = kTimeout;
        limits.tmpfsDir = cwd + "/" + run.mountOn;
        limits.tmpfsBytes = 64 * 1024 * 1024;
        Lines args = run.opts;
        for (const char* a : {"-noise", "20", "-from", "0", "0", "-to", "3", "3"}) args.push_back(a);
        args.push_back(world);
        tu::RunResult r = tu::runVorlithLimited(args, cwd, limits);
        if (r.exitCode == tu::kMountFailed) {
            limits.tmpfsDir.clear();
            limits.fileSizeLimit = limits.tmpfsBytes;
            r = tu::runVorlithLimited(args, cwd, limits);
        }
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Job complete.\n"), std::string::npos);
    }
}

}  // namespace
