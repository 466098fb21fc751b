// SPDX-License-Identifier: MIT
// The seam between an operation and whoever started it (window, command line, tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vur {

// The settings dialog's values: method index 0 Store, 1 FENO, 2 BZip2,
// 3 PPMd, 4 Best; filters on or off.
struct TCompressionSettings {
    int MethodIndex = 4;
    bool UseFilters = true;
};

// Called from the worker thread. Implementations must be safe to call from
// it (the window marshals to its own thread; AskOverwrite blocks until the
// user answers).
class Host {
public:
    virtual ~Host() = default;
    // Status line text: "Adding x", "Extracting x", "Testing x", or empty.
    virtual void Status(const std::string& text) = 0;
    // A warning the operation survives ("Cannot open /a/b", unsafe names).
    virtual void Warning(const std::string& text) = 0;
    // question is full path + " already exists. Overwrite?"; true means Yes.
    virtual bool AskOverwrite(const std::string& question) = 0;
    // Bytes of the operation done so far of total (total may be 0).
    virtual void Progress(int64_t /*done*/, int64_t /*total*/) {}
    // The compression settings for the next file added; the window lets the
    // user change them while an add operation runs.
    virtual TCompressionSettings CurrentSettings(const TCompressionSettings& start) { return start; }
    // Polled between blocks; true abandons the operation like a failure.
    virtual bool CancelRequested() { return false; }
    // The temporary file being written, or empty; lets a signal handler
    // remove it when the process is killed.
    virtual void PendingFile(const std::string& /*path*/) {}
    // Asked when an encrypted entry needs a password the operation does not
    // have yet; retry is true when the last one given was wrong. No value:
    // the user declined, and the entry fails as encrypted.
    virtual std::optional<std::string> AskPassword(const std::string& /*entryName*/, bool /*retry*/) {
        return std::nullopt;
    }
};

}  // namespace vur
