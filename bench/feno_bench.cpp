// SPDX-License-Identifier: MIT
// feno_bench: times FENO compression and decompression of files and checks the round trip.
//
// Usage: feno_bench [-r REPEAT] FILE...
// Prints one line per file: size, packed size, ratio, compress and
// decompress MB/s (best of REPEAT runs) and the CRC-32 of the packed bytes,
// which pins the exact output across speed work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/feno.h"

using namespace vur;

namespace {

// Measures elapsed time on the steady clock, which never runs backwards, so a best-of-N minimum
// cannot be skewed by wall-clock adjustments.
double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The buffer is sized from the stream's reported size; a read returning fewer bytes throws, so a
// truncated buffer is never timed.
std::vector<uint8_t> ReadAll(const std::string& path) {
    auto f = FileStream::Open(path, OpenMode::Read);
    if (!f) throw VurError("Cannot open " + path);
    std::vector<uint8_t> data(static_cast<size_t>(f->Size()));
    if (f->Read(data.data(), data.size()) != data.size()) throw VurError("Short read of " + path);
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    int first = 1;
    // "-r" counts only as the first argument with a value after it; atoi turns a non-number into
    // 0, which max raises to 1, so "-r x a.bin" runs once with files from argv[3].
    if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
        repeat = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: feno_bench [-r REPEAT] FILE...\n");
        return 2;
    }
    std::printf("%-40s %12s %12s %7s %9s %9s %10s\n", "file", "size", "packed", "ratio", "comp MB/s", "dec MB/s",
                "packed crc");
    int64_t totalIn = 0, totalOut = 0;
    double totalEnc = 0, totalDec = 0;
    bool ok = true;
    try {
        MemoryStream dummy;
        auto feno = NewFeno(dummy);  // only to fault the object's pages in before timing
        for (int a = first; a < argc; ++a) {
            const std::vector<uint8_t> data = ReadAll(argv[a]);
            int64_t entrySize = static_cast<int64_t>(data.size());
            std::vector<uint8_t> packed;
            // Starting at 1e30 lets the first run's time replace it through min.
            double enc = 1e30, dec = 1e30;
            uint32_t crcIn = 0;
            // Each repeat builds a fresh coder and streams, so every run times the same work;
            // packed and crcIn keep the last run's results.
            for (int r = 0; r < repeat; ++r) {
                MemoryStream out, src(data);
                auto f = NewFeno(out);
                TCrc32 crc;
                InitCrc(crc);
                const auto t0 = std::chrono::steady_clock::now();
                FenoEncode(*f, entrySize, &crc, src);
                out.Flush();
                enc = std::min(enc, Seconds(t0));
                // The CRC is taken over the source as the encoder reads it, giving the reference
                // the decode loop checks against.
                crcIn = CrcValue(crc);
                packed = out.Data();
            }
            for (int r = 0; r < repeat; ++r) {
                MemoryStream in(packed);
                auto f = NewFeno(in);
                TCrc32 crc;
                InitCrc(crc);
                const auto t0 = std::chrono::steady_clock::now();
                // With no output stream, only the CRC is computed, so decode time excludes
                // writing; both the intact flag and the CRC must match for the round trip to pass.
                const bool intact = FenoDecode(*f, entrySize, &crc, nullptr);
                dec = std::min(dec, Seconds(t0));
                if (!intact || CrcValue(crc) != crcIn) {
                    std::printf("ROUND TRIP FAILED: %s\n", argv[a]);
                    // A failure marks the exit status and moves on, so later files are still
                    // measured.
                    ok = false;
                }
            }
            const double mb = static_cast<double>(data.size()) / 1e6;
            std::string name = argv[a];
            // Long paths keep their last 37 characters behind "...", filling the 40-column field
            // exactly.
            if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
            std::printf("%-40s %12zu %12zu %7.3f %9.2f %9.2f %08x\n", name.c_str(), data.size(), packed.size(),
                        data.empty() ? 0.0 : static_cast<double>(packed.size()) / static_cast<double>(data.size()),
                        mb / enc, mb / dec, Crc32Of(packed.data(), packed.size()));
            std::fflush(stdout);
            totalIn += static_cast<int64_t>(data.size());
            totalOut += static_cast<int64_t>(packed.size());
            // The totals add each file's best time, so the TOTAL rate is all megabytes over the
            // summed best seconds.
            totalEnc += enc;
            totalDec += dec;
        }
    } catch (const VurError& e) {
        // A read or codec error stops the whole run, and the TOTAL line is not printed.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    const double mb = static_cast<double>(totalIn) / 1e6;
    std::printf("%-40s %12lld %12lld %7.3f %9.2f %9.2f\n", "TOTAL", static_cast<long long>(totalIn),
                static_cast<long long>(totalOut), totalIn ? static_cast<double>(totalOut) / static_cast<double>(totalIn) : 0.0,
                mb / totalEnc, mb / totalDec);
    return ok ? 0 : 1;
}
