// SPDX-License-Identifier: MIT
// LZMA, XZ and Zstandard entries of ZIP archives: liblzma and libzstd driven through the decoders' callbacks.
#include "formats/zip_methods.h"

#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/endian.h"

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

ZipDecodeStatus RunLzma(lzma_stream& strm, TPieces& in, ZipOutFunc out, void* outDesc, unsigned* left) {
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
        if (r == LZMA_STREAM_END) {
            if (left != nullptr) *left = static_cast<unsigned>(strm.avail_in) + in.Left;
            return ZipDecodeStatus::Ok;
        }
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

ZipDecodeStatus ZipLzmaDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, int64_t size,
                              unsigned* left) {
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
    // The extended form knows the size and takes an end marker when there is one.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    if (size >= 0) {
        // No match reaches further back than the entry's own bytes: a
        // dictionary beyond its size (up to 4 GiB can be declared) would only
        // cost memory.
        const uint64_t known = static_cast<uint64_t>(size);
        options->dict_size = static_cast<uint32_t>(
            std::min<uint64_t>(options->dict_size, std::max<uint64_t>(known, LZMA_DICT_SIZE_MIN)));
        options->ext_size_low = static_cast<uint32_t>(known);
        options->ext_size_high = static_cast<uint32_t>(known >> 32);
    } else {
        // Size unknown: the stream ends at its marker, and its dictionary
        // is taken as declared, within the same bound as an XZ stream's.
        if (options->dict_size > kXzMemoryLimit) return ZipDecodeStatus::NoMemory;
        options->ext_size_low = UINT32_MAX;
        options->ext_size_high = UINT32_MAX;
    }

    lzma_stream strm = LZMA_STREAM_INIT;
    const lzma_ret r = lzma_raw_decoder(&strm, filters);
    if (r != LZMA_OK) {
        lzma_end(&strm);
        return r == LZMA_MEM_ERROR ? ZipDecodeStatus::NoMemory : ZipDecodeStatus::DataError;
    }
    TLzmaEnd end{&strm};
    return RunLzma(strm, pieces, out, outDesc, left);
}

ZipDecodeStatus ZipXzDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, unsigned* left) {
    TPieces pieces{in, inDesc};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&strm, kXzMemoryLimit, 0) != LZMA_OK) {
        lzma_end(&strm);
        return ZipDecodeStatus::NoMemory;
    }
    TLzmaEnd end{&strm};
    return RunLzma(strm, pieces, out, outDesc, left);
}

namespace {

// A Zstandard frame or a skippable frame starts here.
bool ZstdFrameStart(const uint8_t* p) {
    const uint32_t m = LoadLE32(p);
    return m == 0xFD2FB528u || (m & 0xFFFFFFF0u) == 0x184D2A50u;
}

}  // namespace

ZipDecodeStatus ZipZstdDecode(ZipInFunc in, void* inDesc, ZipOutFunc out, void* outDesc, bool toLastFrame,
                              unsigned* left) {
    std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!ds) return ZipDecodeStatus::NoMemory;
    ZSTD_initDStream(ds.get());
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kOutSize]);
    size_t pending = 1;  // non-zero: a frame is not complete yet
    bool anyFrame = false;
    unsigned char* piece = nullptr;
    size_t n = 0, pos = 0;  // the current piece and how much of it was used
    bool full = false;      // the last call filled the whole output: it may hold more for the same input
    // Decodes input; false on damage or when the output callback stops it.
    auto decode = [&](ZSTD_inBuffer& input, ZipDecodeStatus& st) {
        ZSTD_outBuffer output{buf.get(), kOutSize, 0};
        pending = ZSTD_decompressStream(ds.get(), &output, &input);
        if (ZSTD_isError(pending)) {
            st = ZSTD_getErrorCode(pending) == ZSTD_error_memory_allocation ? ZipDecodeStatus::NoMemory
                                                                            : ZipDecodeStatus::DataError;
            return false;
        }
        if (output.pos > 0 && out(outDesc, buf.get(), static_cast<unsigned>(output.pos)) != 0) {
            st = ZipDecodeStatus::DataError;
            return false;
        }
        full = output.pos == output.size;
        return true;
    };
    for (;;) {
        if (pos == n && !full) {
            n = in(inDesc, &piece);
            pos = 0;
            if (n == 0) {
                if (left != nullptr) *left = 0;
                return pending == 0 && anyFrame ? ZipDecodeStatus::Ok : ZipDecodeStatus::DataError;
            }
        }
        ZSTD_inBuffer input{piece, n, pos};
        ZipDecodeStatus st = ZipDecodeStatus::Ok;
        if (!decode(input, st)) return st;
        pos = input.pos;
        if (pending != 0) continue;
        anyFrame = true;
        full = false;  // a frame that ended is flushed
        if (!toLastFrame) continue;
        // Another frame, or the data after the stream? The four bytes that
        // tell may run over into the next pieces (which reuse the buffer):
        // those are kept here, and fed to the decoder when a frame follows.
        if (n - pos >= 4) {
            if (ZstdFrameStart(piece + pos)) continue;
            if (left != nullptr) *left = static_cast<unsigned>(n - pos);
            return ZipDecodeStatus::Ok;
        }
        uint8_t look[4];
        size_t kept = n - pos;
        std::copy(piece + pos, piece + n, look);
        pos = n;
        while (kept < 4) {
            n = in(inDesc, &piece);
            pos = std::min<size_t>(n, 4 - kept);
            std::copy(piece, piece + pos, look + kept);
            kept += pos;
            if (n == 0) break;
        }
        if (kept < 4 || !ZstdFrameStart(look)) {
            if (left != nullptr) *left = static_cast<unsigned>(kept + (n - pos));
            return ZipDecodeStatus::Ok;
        }
        ZSTD_inBuffer head{look, kept, 0};
        while (head.pos < head.size || full)
            if (!decode(head, st)) return st;
    }
}

uint64_t ZipLzmaDictionary(const uint8_t* head, size_t n) {
    // version (2), properties size (2), properties: lc/lp/pb, dictionary (4)
    if (n < 9) return 0;
    return LoadLE32(head + 5);
}

uint64_t ZipXzDictionary(const uint8_t* head, size_t n) {
    if (n < LZMA_STREAM_HEADER_SIZE + 1) return 0;
    lzma_stream_flags flags;
    if (lzma_stream_header_decode(&flags, head) != LZMA_OK) return 0;
    const uint8_t* block = head + LZMA_STREAM_HEADER_SIZE;
    if (block[0] == 0) return 0;  // no block: the index follows
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block b{};
    b.version = 1;
    b.check = flags.check;
    b.filters = filters;
    b.header_size = lzma_block_header_size_decode(block[0]);
    if (n < LZMA_STREAM_HEADER_SIZE + b.header_size) return 0;
    if (lzma_block_header_decode(&b, nullptr, block) != LZMA_OK) return 0;
    uint64_t dict = 0;
    for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
        if (filters[i].id == LZMA_FILTER_LZMA2 || filters[i].id == LZMA_FILTER_LZMA1)
            dict = static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size;
        free(filters[i].options);
    }
    return dict;
}

}  // namespace vur
