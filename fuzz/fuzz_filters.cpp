// SPDX-License-Identifier: MIT
// Fuzz target: filter detection on arbitrary files, and forward-then-inverse round trips of every filter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/stream.h"
#include "codecs/filters.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void RoundTrip(const uint8_t* data, int32_t n, int32_t method, std::vector<uint8_t>& work) {
    work.assign(data, data + n);
    const vur::BlockFilter filter = vur::FilterOfMethod(method);
    vur::FilterBlock(filter, true, work.data(), n);
    vur::FilterBlock(filter, false, work.data(), n);
    Check(n == 0 || std::memcmp(work.data(), data, static_cast<size_t>(n)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        vur::MemoryStream source(std::vector<uint8_t>(data, data + size));
        const int code = vur::DetectFilter(source);
        Check(code >= 2 && code <= 8);
        Check(source.Tell() == 0);
        const int bz = vur::DetectFilterBZip2(source);
        Check(bz == (code == 2 ? 10 : code + 8));
        Check(source.Tell() == 0);
    }
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> work;
    const auto n = static_cast<int32_t>(size);
    static const int32_t kMethods[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};
    for (const int32_t method : kMethods) {
        RoundTrip(data, n, method, work);
        // Every shorter block too (the tail handling differs with n mod 3, n <= d, n < 5).
        for (int32_t len = 0; len < n && len < 48; ++len) RoundTrip(data + n - len, len, method, work);
    }
    return 0;
}
