// SPDX-License-Identifier: MIT
// DCL Implode (PKWARE Data Compression Library, ZIP method 10) decoder.
#pragma once

namespace vur {

// Input: bytes available at *buf, 0 when there is no more.
using TDclInput = unsigned (*)(void* desc, unsigned char** buf);
// Output: a run of decoded bytes; non-zero asks the decoder to stop.
using TDclOutput = int (*)(void* desc, unsigned char* buf, unsigned len);

// Results of DclDecode.
enum TDclResult : int {
    dclOk = 0,             // end code reached, all output delivered
    dclStopped = 1,        // the output callback asked to stop
    dclInputEnded = 2,     // the input ran out before the end code
    dclBadLiteralMode = -1,  // first byte neither 0 nor 1
    dclBadDictionary = -2,   // second byte not 4, 5 or 6
    dclBadDistance = -3,     // a match reaches before the first output byte
};

// Decodes one whole stream. Output leaves in runs of 4096 bytes and one
// last partial run (also after a failure, except when stopped). Bits after
// the end code and input left over are ignored. Thread-safe; nothing is
// allocated (the code tables are built once, on the first call).
int DclDecode(TDclInput in, void* inDesc, TDclOutput out, void* outDesc);

}  // namespace vur
