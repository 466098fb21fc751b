// SPDX-License-Identifier: MIT
// Deflate64 ("enhanced deflate", ZIP method 9) decoder with zlib's callback-inflater calling convention.
#pragma once

#include <zlib.h>

namespace vur {

// The stream record is zlib's; the decoder uses next_in/avail_in, msg, state,
// zalloc/zfree/opaque only.
using TInflate64Stream = z_stream;

// Prepares strm for Inflate64 with the caller's 65,536-byte window (kept by
// the caller, never freed here). version must start with '1' and streamSize
// be sizeof(z_stream), else -6; a null strm or window gives -2; a failed
// allocation -4. Fills in default allocation functions when zalloc/zfree are
// null. Returns 0 on success.
int Inflate64Init(TInflate64Stream* strm, unsigned char* window, const char* version, int streamSize);

// Decodes one whole Deflate64 stream. Input comes from in(inDesc, &ptr)
// (bytes available at ptr, 0 = no more); if strm->next_in is null the first
// bytes are asked for, else strm->avail_in bytes at next_in are used first.
// Output leaves through out(outDesc, bytes, count) (non-zero = stop) in runs
// of the whole window (65,536 bytes) and one last partial run.
// Returns 1 at the end of the stream with all output delivered; -3 on
// invalid data with strm->msg set to a constant text; -5 when the input ends
// early (next_in is then null) or out asks to stop; -2 without a prepared
// state. The unused input is stored back in next_in/avail_in.
int Inflate64(TInflate64Stream* strm, in_func in, void* inDesc, out_func out, void* outDesc);

// Releases the state made by Inflate64Init (not the window). 0, or -2 when
// strm, its state or zfree is missing.
int Inflate64End(TInflate64Stream* strm);

}  // namespace vur
