// SPDX-License-Identifier: MIT
// Helpers shared by the tests: scratch folders, files, running vurc.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vur::test {

namespace fs = std::filesystem;

// A fresh folder under the system temporary path, removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        static std::mt19937_64 rng{std::random_device{}()};
        path_ = fs::temp_directory_path() / ("vur-test-" + std::to_string(rng()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    fs::path path_;
};

inline void WriteFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Reproducible data: text-like when text is set, otherwise random bytes.
inline std::string SampleData(size_t n, uint32_t seed, bool text = false) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    static const char* const kWords[] = {"the ", "archive ", "entry ", "of ", "data ", "and ", "file\n", "block "};
    if (text) {
        s.clear();
        while (s.size() < n) s += kWords[rng() % 8];
        s.resize(n);
    } else {
        for (auto& c : s) c = static_cast<char>(rng());
    }
    return s;
}

struct RunResult {
    int code = -1;
    std::string out;  // stdout and stderr together
};

// Runs a shell command line, capturing its output.
inline RunResult Run(const std::string& cmdline) {
    RunResult r;
    FILE* p = ::popen((cmdline + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace vur::test
