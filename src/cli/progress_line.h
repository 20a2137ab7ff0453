// A one-line progress display on a terminal's standard error: redrawn in place, cleared at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace kelta::cli {

class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}
    // Clears the line on destruction, so an exit that skips clear() leaves no partial bar on the
    // terminal.
    ~ProgressLine() { clear(); }

    // `maximum` 0: a count without a known end.
    void show(const char* what, std::size_t position, std::size_t maximum) {
        if (!m_enabled) return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most once every 100 ms. The first draw, and a call where position equals
        // maximum, always go through, so the final state is shown.
        if (m_drawn && position != maximum && now - m_last < std::chrono::milliseconds(100)) return;
        m_last = now;
        std::string line = std::string("\r") + what + " ";
        if (maximum) {
            constexpr int kWidth = 30;
            // For example, position 15 of maximum 60 gives 15/60×30 = 7.5, truncated to 7 '#' and
            // 23 '.'.
            const int filled = static_cast<int>(static_cast<double>(position) / static_cast<double>(maximum) * kWidth);
            line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] ";
            line += std::to_string(position) + "/" + std::to_string(maximum);
        } else {
            line += std::to_string(position) + " baris";
        }
        // Erases the rest of the terminal line, so a shorter redraw leaves no characters from the
        // previous one.
        line += "\x1b[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    void clear() {
        if (!m_drawn) return;
        // Returns the cursor to the start of the line and erases it, so later output starts on a
        // clean line.
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    bool m_enabled;
    // True while a line is on the screen. clear() checks it so that nothing is erased when nothing
    // was drawn.
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_last{};
};

}  // namespace kelta::cli
