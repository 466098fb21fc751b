// SPDX-License-Identifier: MIT
// vurc's Host: warnings and questions on the terminal, the progress line, the pending file for signals.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "core/host.h"

namespace vur {

// Everything it prints passes through ShowText: names come from archives.
class CliHost : public Host {
public:
    // Overwrite: 1 replace, -1 keep, 0 ask when standard input is a
    // terminal (otherwise keep, with a warning). terminal: whether err is
    // one (the progress line is drawn only there).
    CliHost(int overwrite, bool terminal, std::FILE* err = stderr)
        : overwrite_(overwrite), tty_(terminal), err_(err) {}

    void Status(const std::string& text) override;
    void Warning(const std::string& text) override;
    bool AskOverwrite(const std::string& question) override;
    void Progress(int64_t done, int64_t total) override;
    std::optional<std::string> AskPassword(const std::string& entryName, bool retry) override;

    // Ends the progress line, if one is showing.
    void ClearLine();
    // Warnings this host gave on its own (files kept without being asked).
    int OwnWarnings() const { return ownWarnings_; }

private:
    int overwrite_;
    bool tty_;
    std::FILE* err_;
    std::string status_;
    bool shown_ = false;
    int ownWarnings_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vur
