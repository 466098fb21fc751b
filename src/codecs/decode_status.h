// SPDX-License-Identifier: MIT
// DecodeStatus: how a decoder's run over one entry ended.
#pragma once

namespace vur {

// Every decoder delivers its output, folds it into the entry's CRC and
// finishes its last block itself; the status says whether the stream was
// sound. The readers turn a status other than Ok into their format's text.
enum class DecodeStatus {
    Ok,          // exactly the recorded size, stream ended where it should
    Damaged,     // the coded data is not a valid stream
    TooLong,     // the stream goes on past the recorded size
    InputEnded,  // the stream ended (or its input ran out) before the recorded size
    NoSymbolLeft,  // an escape from a context that leaves no symbol to code
};

}  // namespace vur
