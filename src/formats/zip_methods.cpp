// SPDX-License-Identifier: MIT
// LZMA, XZ and Zstandard entries of ZIP archives: liblzma and libzstd driven through the decoders' callbacks.
#include "formats/zip_methods.h"

#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

namespace vur {

namespace {

constexpr size_t kOutSize = 1u << 20;
// Beyond what xz's own presets ask for (-9e: 65 MiB) by far; a stream that
// declares more is refused as "Out of memory" before it is allocated.
constexpr uint64_t kXzMemoryLimit = uint64_t{1} << 30;

// Input pieces with a cursor, so a header can span pieces.
struct TPieces {
    ZipInFunc In;
    void* Desc;
    unsigned char* Next = nullptr;
    unsigned Left = 0;
    bool Ended = false;

    bool Fill() {
        if (Left > 0) return true;
        if (Ended) return false;
        Left = In(Desc, &Next);
        if (Left == 0) Ended = true;
        return Left > 0;
    }
    bool Take(uint8_t* dst, size_t n) {
        while (n > 0) {
            if (!Fill()) return false;
            const size_t k = n < Left ? n : Left;
            for (size_t i = 0; i < k; ++i) *dst++ = Next[i];
            Next += k;
            Left -= static_cast<unsigned>(k);
            n -= k;
        }
        return true;
    }
};

ZipDecodeStatus RunLzma(lzma_stream& strm, TPieces& in, ZipOutFunc out, void* outDesc) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kOutSize]);
    for (;;) {
        if (strm.avail_in == 0 && in.Fill()) {
            strm.next_in = in.Next;
            strm.avail_in = in.Left;
            in.Left = 0;
        }
        strm.next_out = buf.get();
        strm.avail_out = kOutSize;
        const lzma_ret r = lzma_code(&strm, strm.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = kOutSize - strm.avail_out;
        if (produced > 0 && out(outDesc, buf.get(), static_cast<unsigned>(produced)) != 0)
            return ZipDecodeStatus::DataError;
        if (r == LZMA_STREAM_END) return ZipDecodeStatus::Ok;
        if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) return ZipDecodeStatus::NoMemory;
        if (r != LZMA_OK) return ZipDecodeStatus::DataError;
        if (strm.avail_in == 0 && in.Ended && produced == 0) return ZipDecodeStatus::DataError;
    }
}

struct TLzmaEnd {
    lzma_stream* S;
    ~TLzmaEnd() { lzma_end(S); }
};

}  // namespace

ZipDecodeStatus ZipLzmaDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, int64_t size) {
    TPieces pieces{in, inDesc};
    uint8_t head[4];
    if (!pieces.Take(head, 4)) return ZipDecodeStatus::DataError;
    const unsigned propsSize = head[2] | head[3] << 8;
    if (propsSize != 5) return ZipDecodeStatus::DataError;
    uint8_t props[5];
    if (!pieces.Take(props, 5)) return ZipDecodeStatus::DataError;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, props, sizeof props) != LZMA_OK)
        return ZipDecodeStatus::DataError;
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                               free);
    // No match reaches further back than the entry's own bytes: a dictionary
    // beyond its size (up to 4 GiB can be declared) would only cost memory.
    const uint64_t known = static_cast<uint64_t>(size);
    options->dict_size = static_cast<uint32_t>(
        std::min<uint64_t>(options->dict_size, std::max<uint64_t>(known, LZMA_DICT_SIZE_MIN)));
    // The extended form knows the size and takes an end marker when there is one.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<uint32_t>(known);
    options->ext_size_high = static_cast<uint32_t>(known >> 32);

    lzma_stream strm = LZMA_STREAM_INIT;
    const lzma_ret r = lzma_raw_decoder(&strm, filters);
    if (r != LZMA_OK) {
        lzma_end(&strm);
        return r == LZMA_MEM_ERROR ? ZipDecodeStatus::NoMemory : ZipDecodeStatus::DataError;
    }
    TLzmaEnd end{&strm};
    return RunLzma(strm, pieces, out, outDesc);
}

ZipDecodeStatus ZipXzDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc) {
    TPieces pieces{in, inDesc};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&strm, kXzMemoryLimit, 0) != LZMA_OK) {
        lzma_end(&strm);
        return ZipDecodeStatus::NoMemory;
    }
    TLzmaEnd end{&strm};
    return RunLzma(strm, pieces, out, outDesc);
}

ZipDecodeStatus ZipZstdDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc) {
    std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!ds) return ZipDecodeStatus::NoMemory;
    ZSTD_initDStream(ds.get());
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kOutSize]);
    size_t pending = 1;  // non-zero: a frame is not complete yet
    bool anyFrame = false;
    for (;;) {
        unsigned char* piece = nullptr;
        const unsigned n = in(inDesc, &piece);
        if (n == 0) return pending == 0 && anyFrame ? ZipDecodeStatus::Ok : ZipDecodeStatus::DataError;
        ZSTD_inBuffer input{piece, n, 0};
        // Go on while input is left or the last call filled the whole output
        // (the decoder may hold more for the same input).
        bool full = false;
        while (input.pos < input.size || full) {
            ZSTD_outBuffer output{buf.get(), kOutSize, 0};
            pending = ZSTD_decompressStream(ds.get(), &output, &input);
            if (ZSTD_isError(pending))
                return ZSTD_getErrorCode(pending) == ZSTD_error_memory_allocation ? ZipDecodeStatus::NoMemory
                                                                                  : ZipDecodeStatus::DataError;
            if (output.pos > 0 && out(outDesc, buf.get(), static_cast<unsigned>(output.pos)) != 0)
                return ZipDecodeStatus::DataError;
            if (pending == 0) anyFrame = true;
            full = output.pos == output.size;
        }
    }
}

}  // namespace vur
