// SPDX-License-Identifier: MIT
// The system's reason for a failed call, appended to a message.
#include "base/error.h"

#include <cstring>

namespace vur {

std::string WithReason(const std::string& text, int err) {
    if (err == 0) return text;
    char buf[256];
    // The GNU strerror_r returns its text, which need not be in buf.
    const char* reason = ::strerror_r(err, buf, sizeof buf);
    return text + ": " + reason;
}

}  // namespace vur
