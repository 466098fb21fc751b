// SPDX-License-Identifier: MIT
// vurc's Host: warnings and questions on the terminal, the progress line, the password prompt.
#include "cli/cli_host.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>

#include "base/escape.h"
#include "core/archive.h"

namespace vur {

namespace {

// AskOverwrite strips this suffix from a question to name the file in its warning.
constexpr const char kQuestionEnd[] = " already exists. Overwrite?";

// Reads one line from standard input with the terminal's echo off.
bool ReadSecretLine(std::string& line) {
    // old keeps the settings to restore. tcgetattr fails when standard input is not a terminal,
    // and then the line is read with echo unchanged.
    termios old{};
    const bool echoOff = ::tcgetattr(0, &old) == 0;
    if (echoOff) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    // The settings are restored even when getline fails at the end of input.
    if (echoOff) ::tcsetattr(0, TCSAFLUSH, &old);
    return ok;
}

}  // namespace

void CliHost::Status(const std::string& text) {
    // The text is kept for the next progress line. An empty text erases a progress line that is
    // showing.
    status_ = text;
    if (tty_ && text.empty()) ClearLine();
}

void CliHost::Warning(const std::string& text) {
    ClearLine();
    std::fprintf(err_, "%s\n", ShowText(text).c_str());
}

bool CliHost::AskOverwrite(const std::string& question) {
    // A fixed answer from -y (replace) or -n (keep) is used without asking.
    if (overwrite_ != 0) return overwrite_ > 0;
    if (!::isatty(0)) {
        // Nobody to ask: the file is kept, and that is said.
        std::string path = question;
        // end is where the suffix would start, clamped to 0 for a question shorter than the
        // suffix. "a.txt already exists. Overwrite?" gives "a.txt". A question without the suffix
        // is shown whole.
        const size_t end = path.size() - std::min(path.size(), std::strlen(kQuestionEnd));
        if (path.compare(end, std::string::npos, kQuestionEnd) == 0) path.erase(end);
        Warning("Existing file skipped: " + path);
        // This count lets OwnWarnings report files kept without asking.
        ++ownWarnings_;
        return false;
    }
    ClearLine();
    std::fprintf(err_, "%s [y/N] ", ShowText(question).c_str());
    std::fflush(err_);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    // Anything not starting with y or Y keeps the file, including an empty line or the end of
    // input.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void CliHost::Progress(int64_t done, int64_t total) {
    if (!tty_) return;
    const auto now = std::chrono::steady_clock::now();
    // The line is redrawn at most once every 100 ms. last_ starts at the clock's epoch, so the
    // first call draws.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // A total of 0 shows 0%. Otherwise, for example, 512 of 2048 gives 25.
    const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    std::string line = ShowText(status_);
    if (line.size() > 50) {
        // Keep the end, cut on a character boundary.
        size_t from = line.size() - 47;
        while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
        line = "..." + line.substr(from);
    }
    // \r returns to the start of the line and ESC[K erases the rest of it, so each draw replaces
    // the previous one.
    std::fprintf(err_, "\r\033[K%s  %s / %s (%d%%)", line.c_str(), FormatGrouped(done).c_str(),
                 FormatGrouped(total).c_str(), pct);
    std::fflush(err_);
    shown_ = true;
}

std::optional<std::string> CliHost::AskPassword(const std::string& entryName, bool retry) {
    // Without a terminal on standard input there is nobody to type a password, so none is
    // returned.
    if (!::isatty(0)) return std::nullopt;
    ClearLine();
    std::fprintf(err_, "%sPassword for %s: ", retry ? "Wrong password. " : "", ShowText(entryName).c_str());
    std::fflush(err_);
    std::string line;
    const bool ok = ReadSecretLine(line);
    // Echo was off, so the Enter key printed no line break; this ends the prompt's line.
    std::fputc('\n', err_);
    if (!ok) return std::nullopt;
    return line;
}

void CliHost::ClearLine() {
    if (shown_) {
        std::fputs("\r\033[K", err_);
        shown_ = false;
    }
}

}  // namespace vur
