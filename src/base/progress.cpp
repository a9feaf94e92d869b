#include "base/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/terminal_output.h"

namespace {

// ---- To a file or a pipe: one "[p.pp%]" line at a time -----------------

// The last line printed: its value and the second it was printed in.
float lastp = -10;
int lastt = 0;

void printProgressLine(unsigned int current, unsigned int total) {
    if (current == 0) {
        lastp = -10;
        lastt = 0;
    }
    int now = static_cast<int>(time(nullptr));
    if (now <= lastt && current != total) return;
    // A total of 0 only comes with current 0 (an empty loop); report it as done.
    double p = total == 0 ? 100.0 : double(current) / double(total) * 100.0;
    if (p > lastp + 0.99 || current == total) {
        printf("[%.2f%%]\n", p);
        fflush(stdout);
        lastt = now;
        lastp = static_cast<float>(p);
    }
}

// ---- On a terminal: the phase's line, rewritten in place ----------------

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The pace of a phase's first seconds says little about the rest.
constexpr double kTimeLeftAfterSeconds = 3;

// The line of the phase under way.
struct PhaseLine {
    bool running = false;  // a loop is under way, its end not yet shown
    std::string phase;     // the name the line starts with
    // TerminalTail::lines when the line (at first the phase's own line)
    // was the last one on the screen; 0: there is no such line.
    uint64_t lastAt = 0;
    double fraction = 0;  // current / total of the last report
    Clock::time_point started, redrawn;
    std::string text;  // what the line shows
};
PhaseLine line;

// Whether the phase's line is still the last line on the screen.
bool lineIsLast(const TerminalTail& tail) {
    return line.lastAt != 0 && tail.lines == line.lastAt && !tail.midLine;
}

// Whether a line names a phase: the program's phase lines end in ".."
// ("Loading all chunks..", "Drawing map...").
bool namesPhase(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "..") == 0;
}

// A loop begins. The phase line printed just before it names its phase;
// after any other line (a message between the loops of one phase), and
// right after the line of the loop before, the phase goes on.
void startPhase(const TerminalTail& tail, Clock::time_point now) {
    if (!lineIsLast(tail) && !tail.midLine && namesPhase(tail.lastLine)) {
        line.phase = tail.lastLine;
        line.lastAt = tail.lines;
        line.text = line.phase;
    }
    line.started = now;
}

// Columns the text takes: UTF-8 continuation bytes take none.
size_t displayWidth(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

// The text, shortened to fit the terminal's width when it would not (a
// wrapped line could no longer be rewritten in place): first without the
// time left, then with the phase's name cut.
std::string fitted(const std::string& text, unsigned int current, unsigned int total) {
    const int columns = terminalColumns();
    if (columns <= 0 || displayWidth(text) < size_t(columns)) return text;
    const size_t room = size_t(columns) - 1;
    const std::string percent = progressText("", current, total, 0);
    if (percent.size() + 1 >= room) return percent.substr(0, room);
    return line.phase.substr(0, room - percent.size() - 1) + " " + percent;
}

// Writes the phase's line: over itself while it is the last line, else as
// a new line below what came after it.
void showLine(const std::string& text, const TerminalTail& tail) {
    if (lineIsLast(tail))
        fputs("\033[A\r", stdout);  // up to the line, back to its start
    else if (tail.midLine)
        fputc('\n', stdout);
    fputs(text.c_str(), stdout);
    fputs("\033[K\n", stdout);  // clears what a longer text left
    fflush(stdout);
    line.lastAt = terminalTail().lines;
    line.text = text;
}

void printProgressOnTerminal(unsigned int current, unsigned int total) {
    const Clock::time_point now = Clock::now();
    const double fraction = total == 0 ? 1.0 : double(current) / double(total);
    const bool starts = current == 0 || !line.running || fraction < line.fraction;
    if (!starts && current != total && now - line.redrawn < kRedrawEvery) return;
    flockfile(stdout);
    fflush(stdout);
    const TerminalTail tail = terminalTail();
    if (starts) startPhase(tail, now);
    const double seconds = std::chrono::duration<double>(now - line.started).count();
    const std::string text = fitted(progressText(line.phase, current, total, seconds), current, total);
    if (text != line.text || !lineIsLast(tail)) showLine(text, tail);
    line.running = current != total;
    line.fraction = fraction;
    line.redrawn = now;
    funlockfile(stdout);
}

// The time left as the line shows it.
std::string durationText(double seconds) {
    // Rounded up to a whole second: a phase under way has time left.
    const long long s = std::max(1ll, static_cast<long long>(std::ceil(seconds)));
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

}  // namespace

std::string progressText(const std::string& phase, unsigned int current, unsigned int total, double seconds) {
    const uint64_t percent = total == 0 ? 100 : uint64_t(current) * 100 / total;
    std::string text = phase.empty() ? std::string() : phase + " ";
    text += std::to_string(percent) + " %";
    if (current > 0 && current < total && seconds >= kTimeLeftAfterSeconds)
        text += " \u2014 " + durationText(seconds * double(total - current) / double(current)) + " left";
    return text;
}

void printProgress(unsigned int current, unsigned int total) {
    if (stdoutIsTerminal())
        printProgressOnTerminal(current, total);
    else
        printProgressLine(current, total);
}
