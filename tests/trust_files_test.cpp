// A run replaces its outputs only with complete ones, end to end: the real
// program in a child process, stopped at a named phase and sent a signal,
// or held to a file size limit. Each case checks the exit code, the last
// lines, and every file left in the working directory afterwards, with the
// bytes of the earlier outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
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
    int signal = 0;                 // sent while it stands there
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE, SIGXFSZ ignored; negative: none
    const char* fifo = nullptr;     // a FIFO (relative to cwd) to read while it runs
    // Paths (patterns as for tu::matches()) of the run's own files that stand in
    // the working directory while it is stopped, showing where it stood.
    Lines pausedShows = {};
    // Without a signal: what is done to the run while it stands still,
    // before it goes on; given its process and the size of its output so far.
    std::function<void(pid_t pid, long long outputBytes)> whileStopped = nullptr;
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
         {"Error writing to 'output.png'.", "Aborted."},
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
         {"Error writing to 'output.png'."},
         nullptr},
        {"TilesOverTheFileSizeLimit",
         [](const std::string& cwd) {
             earlierTiles(cwd + "/tiles");
             return Lines{"-split", "tiles", "-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 16 * 1024},
         1,
         {"Error writing to 'tiles/x#y#z#.png'."},
         nullptr},
        {"DiskCachePiecesOverTheFileSizeLimit",
         [](const std::string& cwd) {
             earlierPicture(cwd);
             return Lines{"-mem", "1", "-noise", "20", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 8 * 1024},
         1,
         {"Error writing to 'cache/#.#.#.#.#.png'.", "Error saving partially rendered image."},
         nullptr},
        {"InfoFileOverTheFileSizeLimit",
         [](const std::string& cwd) {
             wb::writeText(cwd + "/info.json", "earlier info");
             return Lines{"-info", "info.json", "-infoonly", "-from", "0", "0", "-to", "3", "3"};
         },
         {nullptr, 0, 150},
         1,
         {"Error: could not write 'info.json'."},
         nullptr},
        {"FullDeviceReportedOnce",
         [](const std::string&) { return Lines{"-file", "/dev/full", "-from", "0", "0", "-to", "0", "0"}; },
         {},
         1,
         {"Image dimensions are 74x298, 32bpp, 0.08MiB", "Error writing to '/dev/full'."},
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

INSTANTIATE_TEST_SUITE_P(Cases, TrustFiles, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
                         });

}  // namespace
