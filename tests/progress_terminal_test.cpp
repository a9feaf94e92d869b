// Progress on a terminal: the program run on a pseudo-terminal shows one
// line per phase, rewritten in place, where a pipe gets the phase's name and
// its "[p.pp%]" lines; the text of that line, with the time left.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/progress.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string bytes;  // everything the terminal received
};

// Runs the program in cwd with a pseudo-terminal of the given width as its
// standard input, output and error, and reads all it writes there.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                          unsigned short columns) {
    std::vector<std::string> store = {tu::vorlithBinary()};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = columns;
    fflush(stdout);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    TerminalRun run;
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (p.revents == 0) continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            run.bytes.append(buffer, size_t(n));
        else if (!(n < 0 && errno == EINTR))
            break;  // EIO: the program and its terminal are gone
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// The lines a terminal shows after the bytes: carriage return, line feed,
// cursor up (ESC [ A) and erase to the end of the line (ESC [ K) act; any
// other escape sequence is an error.
std::vector<std::string> screenOf(const std::string& bytes) {
    std::vector<std::string> rows(1);
    size_t row = 0, col = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            if (++row == rows.size()) rows.emplace_back();
        } else if (c == '\033') {
            const std::string seq = bytes.substr(i, 3);
            if (seq == "\033[A" && row > 0)
                --row;
            else if (seq == "\033[K")
                rows[row].resize(std::min(rows[row].size(), col));
            else
                ADD_FAILURE() << "unexpected escape sequence at " << i;
            i += 2;
        } else {
            if (rows[row].size() < col + 1) rows[row].resize(col + 1, ' ');
            rows[row][col++] = c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// What a terminal should show for the output a pipe got: every phase's name
// with its end, " 100 %", in place of the progress lines that followed it.
std::vector<std::string> asOnTerminal(const std::string& pipeOutput) {
    std::vector<std::string> lines;
    bool ended = false;  // the last line already shows its phase's end
    for (const std::string& line : tu::splitLines(pipeOutput)) {
        if (!tu::isProgressLine(line)) {
            lines.push_back(line);
            ended = false;
        } else if (!ended) {
            lines.back() += " 100 %";
            ended = true;
        }
    }
    return lines;
}

// A world of 3 x 3 chunks of hills.
std::string smallWorld(const std::string& base) {
    const std::string dir = base + "/world";
    wb::World w(dir);
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            wb::Chunk c(x, z);
            c.fill(30 + 4 * x + 3 * z, 1);
            w.writeChunkFile(c);
        }
    return dir;
}

TEST(ProgressText, PercentageAndTimeLeft) {
    struct Case {
        const char* phase;
        unsigned current, total;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {"Loading all chunks..", 43, 100, 2.9, "Loading all chunks.. 43 %"},  // too early for a pace
        {"Loading all chunks..", 43, 100, 9, "Loading all chunks.. 43 % \u2014 12 s left"},
        {"Drawing map...", 0, 100, 30, "Drawing map... 0 %"},  // no pace yet
        {"Drawing map...", 999, 1000, 100, "Drawing map... 99 % \u2014 1 s left"},
        {"Drawing map...", 1, 200, 10, "Drawing map... 0 % \u2014 33 min 10 s left"},
        {"Drawing map...", 1, 10000, 10, "Drawing map... 0 % \u2014 27 h 46 min left"},
        {"Drawing map...", 100, 100, 50, "Drawing map... 100 %"},
        {"Writing to file...", 0, 0, 5, "Writing to file... 100 %"},  // an empty loop is complete
        {"Writing to file...", 10, 10, 0, "Writing to file... 100 %"},
        {"", 5, 10, 0, "50 %"},
        {"Composing final png file...", 4000000000u, 4200000000u, 1, "Composing final png file... 95 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(c.phase, c.current, c.total, c.seconds), c.text)
            << c.current << "/" << c.total << " after " << c.seconds;
}

// The terminal shows what the pipe shows, with every phase's progress lines
// folded into the phase's own line; in one pass and in many, with pieces
// cached on disk and composed.
TEST(ProgressOnTerminal, OneLinePerPhase) {
    const std::string base = wb::tempDir("progress-tty");
    const std::string world = smallWorld(base);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-mem", "1"}, {"-blendcave", "-mem", "1", "-night"}}) {
        std::vector<std::string> args = options;
        args.push_back(world);
        const std::string label = options.empty() ? "one pass" : options[0];
        const tu::RunResult piped = tu::runVorlith(args, base);
        ASSERT_EQ(piped.exitCode, 0) << piped.out;
        const TerminalRun tty = runOnTerminal(args, base, 200);
        EXPECT_EQ(tty.exitCode, 0) << label;
        EXPECT_NE(tty.bytes.find("\033[A\r"), std::string::npos) << label;  // rewritten in place
        EXPECT_EQ(tty.bytes.find("%]"), std::string::npos) << label;
        EXPECT_EQ(screenOf(tty.bytes), asOnTerminal(piped.out)) << label;
    }
}

// On a narrow terminal a phase's line is cut to fit, its name first, so
// that rewriting it never meets a wrapped line.
TEST(ProgressOnTerminal, NarrowTerminalsGetLinesThatFit) {
    const std::string base = wb::tempDir("progress-tty-narrow");
    const std::string world = smallWorld(base);
    const TerminalRun narrow = runOnTerminal({"-mem", "1", world}, base, 16);
    EXPECT_EQ(narrow.exitCode, 0);
    const tu::RunResult piped = tu::runVorlith({"-mem", "1", world}, base);
    const std::vector<std::string> wide = asOnTerminal(piped.out), lines = screenOf(narrow.bytes);
    ASSERT_EQ(lines.size(), wide.size()) << narrow.bytes;
    int phases = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == wide[i]) continue;  // a line that is no phase's
        ++phases;
        ASSERT_EQ(lines[i].size(), 15u) << lines[i];
        EXPECT_EQ(lines[i].substr(9), " 100 %") << lines[i];
        EXPECT_EQ(wide[i].compare(0, 9, lines[i], 0, 9), 0) << wide[i];  // the name's start
    }
    EXPECT_GT(phases, 9);
}

// A line printed during a phase stays on the screen: the phase's line goes
// on below it.
TEST(ProgressOnTerminal, LinesDuringAPhaseStay) {
    const std::string base = wb::tempDir("progress-tty-between");
    const std::string world = smallWorld(base);
    wb::World w(world);
    // Chunk (1, 1)'s file holds chunk (9, 1), which the load reports.
    ASSERT_TRUE(wb::writeFile(w.chunkFilePath(1, 1), wb::gzipBytes(wb::chunkNbt(wb::Chunk(9, 1)))));
    const TerminalRun tty = runOnTerminal({world}, base, 200);
    EXPECT_EQ(tty.exitCode, 0);
    const std::vector<std::string> screen = screenOf(tty.bytes);
    size_t loading = 0;
    while (loading < screen.size() && screen[loading].compare(0, 20, "Loading all chunks..") != 0) ++loading;
    ASSERT_LT(loading + 3, screen.size()) << tty.bytes;
    EXPECT_TRUE(tu::matches(screen[loading], "Loading all chunks.. # %")) << tty.bytes;
    EXPECT_EQ(screen[loading + 1], "Chunk is out of bounds. 9 1") << tty.bytes;
    EXPECT_EQ(screen[loading + 2], "Loading all chunks.. 100 %") << tty.bytes;
    EXPECT_EQ(screen[loading + 3], "Optimizing terrain... 100 %") << tty.bytes;
}

// Written to a pipe the output keeps its form: plain lines, the progress
// lines "[p.pp%]" after each phase's name, no carriage return or escape.
TEST(ProgressOnTerminal, PipeGetsPlainLines) {
    const std::string base = wb::tempDir("progress-pipe");
    const std::string world = smallWorld(base);
    const tu::RunResult piped = tu::runVorlith({"-from", "0", "0", "-to", "0", "0", world}, base);
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out.find_first_of("\r\033"), std::string::npos);
    std::string plain;
    for (const std::string& line : tu::splitLines(piped.out))
        if (!tu::isProgressLine(line)) plain += line + "\n";
    EXPECT_EQ(plain,
              "vorlith 2.2 by Orvel\n"
              "Image dimensions are 74x298, 32bpp, 0.08MiB\n"
              "Terrain takes up 0.28MiB\n"
              "Loading all chunks..\n"
              "Optimizing terrain...\n"
              "Drawing map...\n"
              "Writing to file...\n"
              "Job complete.\n");
    // Every phase's progress lines follow its name and end with 100 %.
    const std::vector<std::string> lines = tu::splitLines(piped.out);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!tu::matches(lines[i], "*..")) continue;
        size_t end = i + 1;
        while (end < lines.size() && tu::isProgressLine(lines[end])) ++end;
        ASSERT_GT(end, i + 1) << lines[i];
        EXPECT_EQ(lines[end - 1], "[100.00%]") << lines[i];
    }
}

}  // namespace
