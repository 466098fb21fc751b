// SPDX-License-Identifier: MIT
// The one error type of the system: an exception that carries a message text.
#pragma once

#include <stdexcept>
#include <string>

namespace vur {

// Every failure crosses layers as a VurError; its what() is the text shown to
// the user ("CRC failed in docs\a.txt"). Nothing returns error codes.
class VurError : public std::runtime_error {
public:
    explicit VurError(const std::string& message) : std::runtime_error(message) {}
};

// Raised by a stream observer when the user cancels an operation; the worker
// treats it like any failure but reports it as a cancellation.
class CancelledError : public VurError {
public:
    CancelledError() : VurError("Operation cancelled") {}
};

// text + ": " + the system's reason for err ("Cannot write /x/y: No space
// left on device"); text alone when err is 0.
std::string WithReason(const std::string& text, int err);

}  // namespace vur
