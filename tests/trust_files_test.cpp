// A run replaces its outputs only with complete ones, end to end: the real
// program in a child process, stopped at a named phase and sent a signal,
// or held to a file size limit. Each case checks the exit code, the last
// lines, and every file left in the working directory afterwards, with the
// bytes of the earlier outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // relative path -> bytes ("->T" for a link to T)

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

const std::string& world() {
    static const std::string dir = wb::roughWorld(wb::tempDir("trust-world") + "/world", true);
    return dir;
}

Lines names(const Files& files) {
    Lines list;
    for (const auto& f : files) list.push_back(f.first);
    return list;
}

// How the child runs.
struct ChildPlan {
    const char* pauseAt = nullptr;  // the phase it stops at (VORLITH_PAUSE_AT)
    int signal = 0;                 // sent while it stands there (or after signalAfter)
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE, SIGXFSZ ignored; negative: none
    const char* fifo = nullptr;     // a FIFO (relative to cwd) to read while it runs
    // Paths (patterns as for tu::matches()) of the run's own files that stand in
    // the working directory while it is stopped, showing where it stood.
    Lines pausedShows = {};
    // Without a signal: what is done to the run while it stands still,
    // before it goes on; given its process and the size of its output so far.
    std::function<void(pid_t pid, long long outputBytes)> whileStopped = nullptr;
    // Without pauseAt: signal is sent this long after the start.
    std::chrono::microseconds signalAfter{-1};
};

struct ChildRun {
    int exitCode = -1;  // 128 + N after signal N
    std::string out;
    bool paused = false;   // it stopped at the phase
    Files whilePaused;     // the working directory then
    std::string fromFifo;  // what came through the FIFO
};

ChildRun runChild(const Lines& args, const std::string& cwd, const ChildPlan& plan) {
    ChildRun run;
    FILE* out = tmpfile();
    if (out == nullptr) return run;
    std::vector<std::string> store{tu::vorlithBinary()};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (plan.pauseAt != nullptr) setenv("VORLITH_PAUSE_AT", plan.pauseAt, 1);
        if (plan.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl;
            getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = rlim_t(plan.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
        }
        dup2(fileno(out), 1);
        alarm(120);  // a run that hangs ends with SIGALRM
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (plan.fifo != nullptr) {
        const int fd = open((cwd + "/" + plan.fifo).c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof(buffer))) > 0;)
            run.fromFifo.append(buffer, size_t(n));
        if (fd >= 0) close(fd);
    }
    if (plan.pauseAt == nullptr && plan.signalAfter.count() >= 0) {
        std::this_thread::sleep_for(plan.signalAfter);
        kill(pid, plan.signal);
    }
    int status = 0;
    waitpid(pid, &status, plan.pauseAt != nullptr ? WUNTRACED : 0);
    if (plan.pauseAt != nullptr && WIFSTOPPED(status)) {
        run.paused = true;
        run.whilePaused = tu::filesBelow(cwd);
        if (plan.signal != 0) kill(pid, plan.signal);
        if (plan.whileStopped)
            plan.whileStopped(pid, static_cast<long long>(lseek(fileno(out), 0, SEEK_END)));
        kill(pid, SIGCONT);
        waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
    fflush(out);
    rewind(out);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), out)) > 0;) run.out.append(buffer, n);
    fclose(out);
    return run;
}

// The tiles of the 74 x 298 picture of one chunk.
const Lines kOneChunkTiles = {"x0y0z0.png", "x0y0z1.png", "x0y0z2.png", "x0y0z3.png", "x0y0z4.png",
                              "x0y0z5.png", "x0y1z4.png", "x0y1z5.png", "x0y2z5.png"};

// Earlier tiles of a larger render (one more column at z5 and a second
// z0 tile), beside files of the user's that look a little like tiles.
void earlierTiles(const std::string& dir) {
    for (const std::string& t : kOneChunkTiles) wb::writeText(dir + "/" + t, "earlier " + t);
    wb::writeText(dir + "/x1y0z5.png", "earlier larger");
    wb::writeText(dir + "/x1y0z0.png", "earlier larger");
    wb::writeText(dir + "/notes.txt", "mine");
    wb::writeText(dir + "/xylophone-zebra.png", "mine too");
    wb::writeText(dir + "/x0y0z0.png.bak", "and mine");
}

// An earlier web map (a page and a tile of a larger render) beside a file
// of the user's.
void earlierWebMap(const std::string& dir) {
    wb::writeText(dir + "/index.html", "earlier page");
    wb::writeText(dir + "/tiles/9/9/9.png", "earlier tile");
    wb::writeText(dir + "/notes.txt", "mine");
}

struct Case {
    const char* name;
    // Prepares the working directory; returns the options before the world.
    std::function<Lines(const std::string& cwd)> setup;
    ChildPlan plan;
    int exitCode;
    Lines lastLines;  // '#': digits
    // The files afterwards: null for exactly the files the setup made,
    // untouched; else a check of the files afterwards and those before.
    std::function<void(const Files& before, const Files& after, const ChildRun& run)> check;
};

// The checks of the cases where the run's outputs take their places.
void expectNewPicture(const std::string& bytes) {
    EXPECT_EQ(bytes.compare(0, 8, kPngSignature, 8), 0);
    EXPECT_NE(bytes.find("IEND"), std::string::npos);
}

// A run that stopped before drawing: every earlier file as it was.
void expectNothingDrawn(const Files& before, const Files& after, const ChildRun& run) {
    EXPECT_EQ(run.out.find("Drawing map..."), std::string::npos) << run.out;
    EXPECT_TRUE(after == before) << "an earlier file changed";
}

// An information file written by the run.
void expectNewInfo(const std::string& text) { EXPECT_EQ(text.compare(0, 13, "{\n \"origin\" :"), 0) << text; }

const std::vector<Case>& cases() {
    static const Lines oneChunk{"-from", "0", "0", "-to", "0", "0"};
    static const Lines fourChunks{"-from", "0", "0", "-to", "3", "3"};
    static const auto earlierPicture = [](const std::string& cwd) {
        wb::writeText(cwd + "/output.png", "earlier");
    };
    static const std::vector<Case> list = {
        {"FileInterruptedWhenOpened",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return fourChunks;
         },
         {"output-open", SIGINT, -1, nullptr, {".output.png.vorlith-*"}},
         128 + SIGINT,
         {"Interrupted."},
         nullptr},
        {"FileTerminatedWhenCompleteButNotInPlace",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "info.json", "-from", "0", "0", "-to", "3", "3"};
         },
         {"finishing", SIGTERM, -1, nullptr, {".output.png.vorlith-*", ".info.json.vorlith-*"}},
         128 + SIGTERM,
         {"Interrupted."},
         nullptr},
        {"FileHungUpBetweenPasses",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"pass", SIGHUP, -1, nullptr, {".output.png.vorlith-*"}},
         128 + SIGHUP,
         {"Interrupted."},
         nullptr},
        {"DiskCacheInterruptedWhileComposing",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"composing", SIGINT, -1, nullptr, {"cache/#.#.#.#.#.png", ".output.png.vorlith-*"}},
         128 + SIGINT,
         {"Interrupted."},
         nullptr},
        {"DiskCacheHungUpWhileComposingKeepsTheUsersCache",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             wb::writeText(cwd + "/cache/mine.txt", "mine");
             return Lines{"-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"composing", SIGHUP, -1, nullptr, {"cache/#.#.#.#.#.png", "cache/mine.txt"}},
         128 + SIGHUP,
         {"Interrupted."},
         nullptr},
        {"DiskCacheTilesTerminatedWhileComposing",
         [](const std::string& cwd) {
             earlierTiles(cwd + "/tiles");
             return Lines{"-split", "tiles", "-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"composing", SIGTERM, -1, nullptr, {"cache/#.#.#.#.#.png", "tiles/.vorlith-*/x#y#z#.png"}},
         128 + SIGTERM,
         {"Interrupted."},
         nullptr},
        // A failure, not a signal: the disk fills up under the composition
        // (a file size limit that leaves room for the messages).
        {"DiskCacheFailingWhileComposing",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-mem", "1", "-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {"composing",
          0,
          1ll << 40,
          nullptr,
          {"cache/#.#.#.#.#.png"},
          [](pid_t pid, long long outputBytes) {
              const rlimit limit{rlim_t(outputBytes + 4096), RLIM_INFINITY};
              prlimit(pid, RLIMIT_FSIZE, &limit, nullptr);
          }},
         1,
         {"Error writing to 'output.png'.", "output.png: File too large", "Aborted."},
         nullptr},
        {"TilesInterruptedWhenCompleteButNotInPlace",
         [](const std::string& cwd) {
             earlierTiles(cwd + "/tiles");
             return Lines{"-split", "tiles", "-from", "0", "0", "-to", "0", "0"};
         },
         {"finishing", SIGINT, -1, nullptr, {"tiles/.vorlith-*/x0y2z5.png"}},
         128 + SIGINT,
         {"Interrupted."},
         nullptr},
        // An information file that cannot be written ends the run before
        // anything is drawn, with or without a picture to follow.
        {"InfoOnAFullDeviceEndsTheRun",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-info", "/dev/full", "-from", "0", "0", "-to", "3", "3"};
         },
         {},
         1,
         {"Error: could not write '/dev/full'.", "/dev/full: No space left on device"},
         expectNothingDrawn},
        {"InfoOnlyInAMissingFolderEndsTheRun",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "nodir/info.json", "-infoonly", "-from", "0", "0", "-to", "3", "3"};
         },
         {},
         1,
         {"Error: could not write 'nodir/info.json'.", "nodir/info.json: No such file or directory"},
         expectNothingDrawn},
        // Once the outputs are in place the run has succeeded, signal or not.
        {"FileInterruptedOnceInPlace",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "info.json", "-from", "0", "0", "-to", "3", "3"};
         },
         {"in-place", SIGINT},
         0,
         {"Job complete."},
         [](const Files&, const Files& after, const ChildRun& run) {
             EXPECT_EQ(run.out.find("Interrupted."), std::string::npos);
             EXPECT_EQ(names(after), (Lines{"info.json", "output.png"}));
             expectNewPicture(after.at("output.png"));
             expectNewInfo(after.at("info.json"));
         }},
        {"InfoOnlyHungUpOnceInPlace",
         [](const std::string& cwd) {
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "info.json", "-infoonly", "-from", "0", "0", "-to", "3", "3"};
         },
         {"in-place", SIGHUP},
         0,
         {"McRegion world format detected."},
         [](const Files&, const Files& after, const ChildRun&) {
             EXPECT_EQ(names(after), Lines{"info.json"});
             expectNewInfo(after.at("info.json"));
         }},
        // The picture in the web map's folder, which the run creates: it
        // stays beside the web map's own files.
        {"WebMapWithItsPictureTerminatedOnceInPlace",
         [](const std::string&) {
             return Lines{"-webmap", "web", "-file", "web/map.png", "-from", "0", "0", "-to", "3", "3"};
         },
         {"in-place", SIGTERM},
         0,
         {"Job complete."},
         [](const Files&, const Files& after, const ChildRun&) {
             const Lines top = {"web/",           "web/index.html", "web/leaflet.css",
                                "web/leaflet.js", "web/map.png",    "web/tiles/"};
             for (const std::string& name : top) EXPECT_EQ(after.count(name), 1u) << name;
             for (const std::string& name : names(after)) {
                 EXPECT_EQ(name.find(".vorlith-"), std::string::npos) << name;
                 EXPECT_TRUE(tu::matches(name, "web/*")) << name;
             }
             expectNewPicture(after.at("web/map.png"));
             EXPECT_NE(after.at("web/index.html").find("<a href=\"map.png\" download>"), std::string::npos);
         }},
        {"WebMapInterruptedBetweenPasses",
         [](const std::string& cwd) {
             earlierWebMap(cwd + "/web");
             return Lines{"-webmap", "web", "-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"pass", SIGINT, -1, nullptr, {"web/.vorlith-*/"}},
         128 + SIGINT,
         {"Interrupted."},
         nullptr},
        {"WebMapTerminatedWhileComposing",
         [](const std::string& cwd) {
             earlierWebMap(cwd + "/web");
             return Lines{"-webmap", "web", "-mem", "1", "-from", "0", "0", "-to", "3", "3"};
         },
         {"composing", SIGTERM, -1, nullptr, {"cache/#.#.#.#.#.png", "web/.vorlith-*/tiles/"}},
         128 + SIGTERM,
         {"Interrupted."},
         nullptr},
        {"TilesTerminatedInADirectoryTheRunCreated",
         [](const std::string&) { return Lines{"-split", "tiles", "-from", "0", "0", "-to", "0", "0"}; },
         {"output-open", SIGTERM, -1, nullptr, {"tiles/.vorlith-*/"}},
         128 + SIGTERM,
         {"Interrupted."},
         nullptr},
        {"PictureOverTheFileSizeLimit",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 16 * 1024},
         1,
         {"Error writing to 'output.png'.", "output.png: File too large"},
         nullptr},
        {"TilesOverTheFileSizeLimit",
         [](const std::string& cwd) {
             earlierTiles(cwd + "/tiles");
             return Lines{"-split", "tiles", "-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 16 * 1024},
         1,
         {"Error writing to 'tiles/x#y#z#.png'.", "tiles/x#y#z#.png: File too large"},
         nullptr},
        {"DiskCachePiecesOverTheFileSizeLimit",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-mem", "1", "-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 8 * 1024},
         1,
         {"Error writing to 'cache/#.#.#.#.#.png'.", "cache/#.#.#.#.#.png: File too large",
          "Error saving partially rendered image."},
         nullptr},
        {"InfoFileOverTheFileSizeLimit",
         [](const std::string& cwd) {
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "info.json", "-infoonly", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 150},
         1,
         {"Error: could not write 'info.json'.", "info.json: File too large"},
         nullptr},
        {"FullDeviceReportedOnce",
         [](const std::string&) { return Lines{"-file", "/dev/full", "-from", "0", "0", "-to", "0", "0"}; },
         {},
         1,
         {"Image dimensions are 74x298, 32bpp, 0.08MiB", "Error writing to '/dev/full'.",
          "/dev/full: No space left on device"},
         nullptr},
        {"LinkedNameHasItsFileReplaced",
         [](const std::string& cwd) {
             wb::writeText(cwd + "/maps/map.png", "earlier");
             symlink("maps/map.png", (cwd + "/link.png").c_str());
             return Lines{"-file", "link.png", "-from", "0", "0", "-to", "0", "0"};
         },
         {},
         0,
         {"Job complete."},
         [](const Files&, const Files& after, const ChildRun&) {
             EXPECT_EQ(names(after), (Lines{"link.png", "maps/", "maps/map.png"}));
             EXPECT_EQ(after.at("link.png"), "->maps/map.png");
             expectNewPicture(after.at("maps/map.png"));
         }},
        {"FifoNameIsWrittenDirectly",
         [](const std::string& cwd) {
             mkfifo((cwd + "/out.png").c_str(), 0644);
             return Lines{"-file", "out.png", "-from", "0", "0", "-to", "0", "0"};
         },
         {nullptr, 0, -1, "out.png"},
         0,
         {"Job complete."},
         [](const Files&, const Files& after, const ChildRun& run) {
             EXPECT_EQ(names(after), Lines{"out.png"});
             EXPECT_EQ(after.at("out.png"), "|fifo");
             expectNewPicture(run.fromFifo);
         }},
        // Standard output goes to a file here: renaming over it would cut
        // the messages off. Written directly, the picture's bytes and the
        // messages share the file (the picture's start is overwritten).
        {"StandardOutputIsWrittenDirectly",
         [](const std::string&) { return Lines{"-file", "/dev/stdout", "-from", "0", "0", "-to", "0", "0"}; },
         {},
         0,
         {},
         [](const Files&, const Files& after, const ChildRun& run) {
             EXPECT_EQ(names(after), Lines{});
             EXPECT_NE(run.out.find("Job complete.\n"), std::string::npos);
             EXPECT_NE(run.out.find("IEND"), std::string::npos);
         }},
        {"TilesIntoAFolderOfOtherFilesReplaceOnlyTiles",
         [](const std::string& cwd) {
             earlierTiles(cwd);
             wb::writeText(cwd + "/output.png", "not a tile");
             return Lines{"-split", ".", "-from", "0", "0", "-to", "0", "0"};
         },
         {},
         0,
         {"Job complete."},
         [](const Files& before, const Files& after, const ChildRun&) {
             Lines expected = kOneChunkTiles;
             for (const char* mine : {"notes.txt", "xylophone-zebra.png", "x0y0z0.png.bak", "output.png"}) {
                 expected.push_back(mine);
                 EXPECT_EQ(after.at(mine), before.at(mine)) << mine;
             }
             std::sort(expected.begin(), expected.end());
             EXPECT_EQ(names(after), expected);
             for (const std::string& t : kOneChunkTiles) expectNewPicture(after.at(t));
         }},
    };
    return list;
}

class TrustFiles : public ::testing::TestWithParam<size_t> {};

TEST_P(TrustFiles, LeavesTheEarlierOutputOrACompleteNewOne) {
    const Case& c = cases()[GetParam()];
    const std::string cwd = wb::tempDir("trust-run");
    Lines args = c.setup(cwd);
    args.push_back(world());
    const Files before = tu::filesBelow(cwd);

    const ChildRun run = runChild(args, cwd, c.plan);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    if (c.plan.pauseAt != nullptr) {
        ASSERT_TRUE(run.paused) << "never reached " << c.plan.pauseAt << "\n" << run.out;
        // The run was under way: files of its own stood beside the earlier ones.
        for (const std::string& pattern : c.plan.pausedShows) {
            bool found = false;
            for (const std::string& path : names(run.whilePaused))
                found = found || tu::matches(path, pattern);
            EXPECT_TRUE(found) << pattern << " while stopped at " << c.plan.pauseAt;
        }
    }
    const Lines lines = tu::splitLines(run.out);
    ASSERT_GE(lines.size(), c.lastLines.size()) << run.out;
    for (size_t i = 0; i < c.lastLines.size(); ++i) {
        const std::string& line = lines[lines.size() - c.lastLines.size() + i];
        EXPECT_TRUE(tu::matches(line, c.lastLines[i])) << line << "\n---\n" << run.out;
    }
    const Files after = tu::filesBelow(cwd);
    if (c.check) {
        c.check(before, after, run);
    } else {
        EXPECT_EQ(names(after), names(before));
        EXPECT_TRUE(after == before) << "an earlier file changed";
    }
}

// Standard output a pipe that no one reads any more (vorlith ... | head):
// the run still puts a complete picture in place and leaves nothing else.
TEST(TrustFilesPipe, AClosedReaderLeavesACompletePicture) {
    const std::string cwd = wb::tempDir("trust-pipe");
    const std::string& world = ::world();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(99);
        dup2(fds[1], STDOUT_FILENO);
        execl(tu::vorlithBinary(), "vorlith", "-from", "0", "0", "-to", "3", "3", world.c_str(),
              static_cast<char*>(nullptr));
        _exit(98);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const Files after = tu::filesBelow(cwd);
    EXPECT_EQ(names(after), Lines{"output.png"});
    if (after.count("output.png") != 0) expectNewPicture(after.at("output.png"));
}

// A world of 12 x 12 rough chunks, in region files: its runs take long
// enough for signals at many moments of each phase.
const std::string& largerWorld() {
    static const std::string dir = [] {
        wb::World w(wb::tempDir("trust-larger") + "/world");
        for (int cx = 0; cx < 12; ++cx)
            for (int cz = 0; cz < 12; ++cz) w.addChunk(wb::roughChunk(cx, cz), true);
        w.flushRegions();
        return w.dir();
    }();
    return dir;
}

// What only a run under way has in its working directory: a staging
// directory or temporary file (".vorlith-"), or cache/.
void expectNoRunFiles(const Files& files, const std::string& when) {
    for (const std::string& name : names(files)) {
        EXPECT_EQ(name.find(".vorlith-"), std::string::npos) << name << " " << when;
        EXPECT_NE(name.compare(0, 6, "cache/"), 0) << name << " " << when;
    }
}

// Signals at moments spread over whole runs (a complete run gives the
// span), from the start to the last rename: whatever the moment, a run
// leaves the earlier outputs as they were or complete new ones, and
// nothing of its own.
TEST(TrustFilesSignals, NoMomentLeavesARunsFiles) {
    constexpr int kMoments = 12;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    const Lines modes[] = {
        {"-webmap", "web"},
        {"-split", "tiles"},
        // The disk cache, and the picture in the web map's folder.
        {"-mem", "1", "-webmap", "web", "-file", "web/map.png"},
    };
    for (const Lines& mode : modes) {
        const std::string cwd = wb::tempDir("trust-moments");
        Lines args = mode;
        args.push_back(largerWorld());
        const auto started = std::chrono::steady_clock::now();
        const ChildRun first = runChild(args, cwd, {});
        const auto span =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_EQ(first.exitCode, 0) << first.out;
        Files before = tu::filesBelow(cwd);
        expectNoRunFiles(before, "after a complete run");
        int interrupted = 0;
        for (int i = 0; i < kMoments; ++i) {
            ChildPlan plan;
            plan.signal = signals[i % 3];
            plan.signalAfter = span * (2 * i + 1) / (2 * kMoments);
            const ChildRun run = runChild(args, cwd, plan);
            const std::string when = mode[0] + " signalled after " +
                                     std::to_string(plan.signalAfter.count()) + " us, exit " +
                                     std::to_string(run.exitCode) + "\n" + run.out;
            const Files after = tu::filesBelow(cwd);
            expectNoRunFiles(after, when);
            if (run.exitCode == 0) {
                // Complete: the same outputs anew.
                EXPECT_EQ(names(after), names(before)) << when;
                before = after;
                continue;
            }
            ++interrupted;
            EXPECT_EQ(run.exitCode, 128 + plan.signal) << when;
            EXPECT_TRUE(after == before) << "an earlier file changed; " << when;
        }
        EXPECT_GT(interrupted, 0) << mode[0] << ": every run was done before its signal";
    }
}

// A run killed outright (SIGKILL: nothing is cleaned up) leaves its staging
// directory and its cache pieces. The next run into the same folders
// removes them, but only when no live run holds the folders, and leaves the
// user's files alone.
TEST(TrustFilesLeftovers, TheNextRunRemovesWhatAKilledRunLeft) {
    const std::string cwd = wb::tempDir("trust-killed");
    earlierWebMap(cwd + "/web");
    wb::writeText(cwd + "/web/.vorlith-notes", "mine, a file");
    wb::writeText(cwd + "/cache/mine.txt", "mine");
    const Lines args{"-webmap", "web", "-mem", "1", "-from", "0", "0", "-to", "3", "3", world()};
    const ChildRun killed = runChild(args, cwd, {"composing", SIGKILL});
    ASSERT_TRUE(killed.paused) << killed.out;
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    const auto leftovers = [&cwd] {
        Lines found;
        for (const std::string& name : names(tu::filesBelow(cwd)))
            if (tu::matches(name, "web/.vorlith-*/") || tu::matches(name, "cache/#.#.#.#.#.png"))
                found.push_back(name);
        return found;
    };
    const Lines left = leftovers();
    ASSERT_FALSE(left.empty());

    {
        // Another run holds the folders: what is in them may be its own.
        const int web = open((cwd + "/web").c_str(), O_RDONLY | O_DIRECTORY);
        const int cache = open((cwd + "/cache").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(web, LOCK_SH), 0);
        ASSERT_EQ(flock(cache, LOCK_SH), 0);
        const ChildRun beside = runChild(args, cwd, {});
        EXPECT_EQ(beside.exitCode, 0) << beside.out;
        EXPECT_EQ(leftovers(), left);
        close(web);
        close(cache);
    }

    const ChildRun next = runChild(args, cwd, {});
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(leftovers(), Lines{});
    const Files after = tu::filesBelow(cwd);
    EXPECT_EQ(after.at("web/notes.txt"), "mine");
    EXPECT_EQ(after.at("web/.vorlith-notes"), "mine, a file");
    EXPECT_EQ(after.at("cache/mine.txt"), "mine");
    expectNewPicture(after.at("web/tiles/0/0/0.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustFiles, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
                         });

}  // namespace
