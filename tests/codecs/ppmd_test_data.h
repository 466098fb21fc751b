// SPDX-License-Identifier: MIT
// Reproducible inputs shared by the PPMd tests: a small generator and a random vocabulary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vur::testing {

// xorshift64: the same sequence on every platform and compiler.
inline uint64_t Next(uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// vocabulary words of 2 to 9 lower-case letters, drawn from seed (which moves on).
inline std::vector<std::string> RandomWords(size_t vocabulary, uint64_t& seed) {
    std::vector<std::string> words;
    for (size_t i = 0; i < vocabulary; ++i) {
        std::string w;
        const size_t len = 2 + Next(seed) % 8;
        for (size_t k = 0; k < len; ++k) w += static_cast<char>('a' + Next(seed) % 26);
        words.push_back(w);
    }
    return words;
}

}  // namespace vur::testing
