// SPDX-License-Identifier: MIT
// The VUR2 entry pipeline: method choice, trial encodings cut off by truncation, Store fallback, decoding.
#include "core/pipeline.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/filters.h"
#include "core/container.h"
#include "core/worker.h"

namespace vur {

namespace {

void Attempt(TVur2& v, TFileHeader& h, ByteStream& source, int method) {
    h.Method = method;
    WriteHeader(h);
    CompressEntry(v, h, source);
    PatchHeader(h);
}

// Undoes the entry written last and writes it again with another method.
void Retry(TVur2& v, TFileHeader& h, ByteStream& source, int method) {
    v.Archive.Truncate(h.HeaderPos);
    source.Seek(0);
    Attempt(v, h, source, method);
}

// "Best" with the two trials side by side: FENO on a second thread (its own
// reader of the file, its own state, output into memory) while PPMd writes
// into the archive; then the smaller is kept, a tie going to FENO. The entry
// is byte for byte the one the trials give one after the other. Only for
// files (a second reader), more than one processor, and sizes whose FENO
// output may sit in memory. Returns false when it did not apply.
constexpr int64_t kSideBySideFrom = int64_t{64} << 10;
constexpr int64_t kSideBySideUpTo = int64_t{64} << 20;

bool BestSideBySide(TVur2& v, TFileHeader& h, ByteStream& source, int ppmdMethod) {
    auto* file = dynamic_cast<FileStream*>(&source);
    if (file == nullptr || !v.SideBySide || h.Size < kSideBySideFrom || h.Size > kSideBySideUpTo ||
        std::thread::hardware_concurrency() < 2)
        return false;
    const int fd = ::dup(file->Fd());
    if (fd < 0) return false;
    FileStream second(fd, source.Name(), true, false);
    std::atomic<bool> stop{false};
    // Ends the FENO trial early when the PPMd trial failed or was cancelled.
    second.Observer = [&stop](size_t) {
        if (stop.load(std::memory_order_relaxed)) throw CancelledError();
    };
    MemoryStream& sink = v.TrialSink();
    TFeno& feno = v.TrialFeno();
    sink.Seek(0);
    sink.Truncate(0);
    TFileHeader fh = h;
    fh.Method = 1;
    TCrc32 fenoCrc;
    InitCrc(fenoCrc);
    std::exception_ptr fenoError;
    std::thread trial([&] {
        try {
            FenoEncode(feno, fh.Size, &fenoCrc, second);
            sink.Flush();
        } catch (...) {
            fenoError = std::current_exception();
        }
    });
    struct TJoin {
        std::thread& T;
        std::atomic<bool>& Stop;
        ~TJoin() {
            Stop.store(true, std::memory_order_relaxed);
            if (T.joinable()) T.join();
        }
    } join{trial, stop};

    Attempt(v, h, source, ppmdMethod);
    trial.join();
    if (fenoError) std::rethrow_exception(fenoError);
    const std::vector<uint8_t>& bytes = sink.Data();
    if (h.PackedSize >= static_cast<int64_t>(bytes.size())) {
        v.Archive.Truncate(h.HeaderPos);
        h.Method = 1;
        WriteHeader(h);
        v.Archive.Write(bytes.data(), bytes.size());
        h.Crc = CrcValue(fenoCrc);
        PatchHeader(h);
    }
    return true;
}

void RequireCodec(int method) {
    const bool ok = method == 0 || (method == 1 && FenoAvailable()) ||
                    (method >= 2 && method <= 8 && PpmdAvailable()) ||
                    (method >= 10 && method <= 16 && Bzip2Available());
    if (!ok) throw VurError("The method " + std::to_string(method) + " is not available in this build");
}

}  // namespace

void WriteEntry(TVur2& v, TFileHeader& h, const TCompressionSettings& settings, ByteStream& source) {
    const int m = settings.MethodIndex;
    const bool f = settings.UseFilters;
    h.Archive = &v.Archive;
    if (m == 4) {
        // Best: FENO, then PPMd with the detected filter; the smaller wins, a tie goes to FENO.
        const bool feno = FenoAvailable(), ppmd = PpmdAvailable();
        if (feno && ppmd) {
            const int method = f ? DetectFilter(source) : 2;
            if (!BestSideBySide(v, h, source, method)) {
                Attempt(v, h, source, 1);
                const int64_t p1 = h.PackedSize;
                v.Archive.Truncate(h.HeaderPos);
                source.Seek(0);
                Attempt(v, h, source, method);
                if (h.PackedSize >= p1) Retry(v, h, source, 1);
            }
        } else if (feno || ppmd) {
            Attempt(v, h, source, feno ? 1 : f ? DetectFilter(source) : 2);
        } else {
            Attempt(v, h, source, 0);
        }
    } else {
        int method;
        switch (m) {
            case 0: method = 0; break;
            case 1: method = 1; break;
            case 2: method = f ? DetectFilterBZip2(source) : 10; break;
            case 3: method = f ? DetectFilter(source) : 2; break;
            default: throw VurError("Internal error");
        }
        RequireCodec(method);
        Attempt(v, h, source, method);
    }
    if (h.Method != 0 && h.PackedSize >= h.Size) Retry(v, h, source, 0);
}

void CompressEntry(TVur2& v, TFileHeader& h, ByteStream& source) {
    v.IO.Source = nullptr;
    v.IO.Sink = nullptr;
    v.IO.Avail = 0;
    v.IO.Pos = 0;
    v.Crc.Reg = 0xFFFFFFFFu;
    const int m = h.Method;
    if (m == 0) {
        StoreWrite(v, source);
    } else if (m == 1) {
        FenoEncode(v.Feno(), h.Size, &v.Crc, source);
    } else if ((m >= 2 && m <= 8) || (m >= 10 && m <= 16)) {
        // The block codecs read through the chain: the source with the
        // entry's CRC over its own bytes, then the method's filter.
        EntrySource entry(source, v.Crc);
        const BlockFilter filter = FilterOfMethod(m);
        FilteringSource filtered(filter, entry);
        v.IO.Source = filter.Kind == FilterKind::None ? static_cast<BlockSource*>(&entry) : &filtered;
        if (m <= 8)
            PpmdEncode(v.Ppmd(), v.Archive, v.IO, 16);
        else
            Bzip2Compress(v.IO, v.Archive);
        v.IO.Source = nullptr;
    } else {
        throw VurError("Internal error");
    }
    if (source.Tell() != h.Size) throw VurError("Size mismatch");
    h.Crc = CrcValue(v.Crc);
}

void StoreWrite(TVur2& v, ByteStream& source) {
    for (;;) {
        const size_t n = source.Read(v.Buffer.get(), kVur2BlockSize);
        if (n == 0) break;
        UpdateCrc(v.Crc, v.Buffer.get(), n);
        v.Archive.Write(v.Buffer.get(), n);
    }
}

}  // namespace vur
