// SPDX-License-Identifier: MIT
// vurc: list, add, extract and test archives from the command line.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fsutil.h"
#include "core/archive.h"
#include "core/worker.h"

using namespace vur;

namespace {

constexpr int kExitOk = 0, kExitWarning = 1, kExitError = 2;

// The temporary file being written, for the signal handler: two buffers so
// the handler never reads one that is being rewritten.
char g_pending[2][4096];
std::atomic<int> g_pendingIndex{-1};

extern "C" void OnSignal(int sig) {
    const int i = g_pendingIndex.load();
    if (i >= 0) ::unlink(g_pending[i]);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void Usage() {
    std::fputs(
        "usage:\n"
        "  vurc l [--tsv] ARCHIVE\n"
        "  vurc a [-m store|feno|bzip2|ppmd|best] [--no-filters] [-f] [-j N] ARCHIVE PATH...\n"
        "  vurc x [-o DIR] [-y|-n] [-j N] ARCHIVE [ENTRY...]   extract with folders\n"
        "  vurc e [-o DIR] [-y|-n] [-j N] ARCHIVE [ENTRY...]   extract without folders\n"
        "  vurc t [-j N] ARCHIVE [ENTRY...]\n"
        "  -j N: worker threads (default 0: one per processor)\n",
        stderr);
}

class CliHost : public Host {
public:
    int Overwrite = 0;  // 1 yes, -1 no, 0 ask on a terminal
    bool Tty = ::isatty(2) != 0;

    void Status(const std::string& text) override {
        status_ = text;
        if (Tty && text.empty() && shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
    }
    void Warning(const std::string& text) override {
        ClearLine();
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    bool AskOverwrite(const std::string& question) override {
        if (Overwrite != 0) return Overwrite > 0;
        if (!::isatty(0)) return false;
        ClearLine();
        std::fprintf(stderr, "%s [y/N] ", question.c_str());
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }
    void Progress(int64_t done, int64_t total) override {
        if (!Tty) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int pct = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        std::string line = status_;
        if (line.size() > 50) line = "..." + line.substr(line.size() - 47);
        std::fprintf(stderr, "\r\033[K%s  %s / %s (%d%%)", line.c_str(), FormatGrouped(done).c_str(),
                     FormatGrouped(total).c_str(), pct);
        shown_ = true;
    }
    void PendingFile(const std::string& path) override {
        if (path.empty() || path.size() >= sizeof g_pending[0]) {
            g_pendingIndex.store(-1);
            return;
        }
        const int next = g_pendingIndex.load() == 0 ? 1 : 0;
        std::memcpy(g_pending[next], path.c_str(), path.size() + 1);
        g_pendingIndex.store(next);
    }

    // Ends the progress line, if one is showing.
    void ClearLine() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
    }
private:
    std::string status_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int Finish(CliHost& host, const TOperationResult& r) {
    host.ClearLine();
    if (!r.Ok) {
        std::fprintf(stderr, "%s\n", r.Error.c_str());
        return kExitError;
    }
    return r.Warnings > 0 ? kExitWarning : kExitOk;
}

int CmdList(const std::vector<std::string>& args) {
    bool tsv = false;
    std::string path;
    for (const auto& a : args) {
        if (a == "--tsv")
            tsv = true;
        else if (path.empty())
            path = a;
        else
            return Usage(), kExitError;
    }
    if (path.empty()) return Usage(), kExitError;
    const TArchiveListing list = ListArchive(path);
    if (tsv) {
        for (const auto& r : list.Rows)
            std::printf("%s\t%lld\t%lld\t%s\t%s\t%s\n", r.Name.c_str(), static_cast<long long>(r.Size),
                        static_cast<long long>(r.Packed), r.Method.c_str(), r.Crc.c_str(), r.Path.c_str());
        return kExitOk;
    }
    struct Cells {
        std::string c[6];
    };
    std::vector<Cells> rows;
    rows.push_back({{"Name", "Size", "Packed", "Method", "CRC", "Path"}});
    for (const auto& r : list.Rows)
        rows.push_back({{r.Name, FormatGrouped(r.Size), FormatGrouped(r.Packed), r.Method, r.Crc, r.Path}});
    size_t width[6] = {};
    auto displayWidth = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    };
    for (const auto& row : rows)
        for (int i = 0; i < 6; ++i) width[i] = std::max(width[i], displayWidth(row.c[i]));
    std::string out;
    for (const auto& row : rows) {
        for (int i = 0; i < 6; ++i) {
            const size_t pad = width[i] - displayWidth(row.c[i]);
            const bool right = i == 1 || i == 2;
            if (right) out.append(pad, ' ');
            out += row.c[i];
            if (i < 5) {
                if (!right) out.append(pad, ' ');
                out += "  ";
            }
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// -j N: worker threads, 0 meaning one per processor.
bool ParseJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    jobs = static_cast<unsigned>(std::stoul(text));
    return true;
}

int CmdAdd(const std::vector<std::string>& args, CliHost& host) {
    TOperationRequest req;
    req.Operation = opAddFiles;
    bool force = false;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-m" && i + 1 < args.size()) {
            const std::string m = args[++i];
            static const char* const kMethods[] = {"store", "feno", "bzip2", "ppmd", "best"};
            int idx = -1;
            for (int k = 0; k < 5; ++k)
                if (m == kMethods[k]) idx = k;
            if (idx < 0) {
                std::fprintf(stderr, "Unknown method %s\n", m.c_str());
                return kExitError;
            }
            req.Settings.MethodIndex = idx;
        } else if (a == "-j" && i + 1 < args.size()) {
            if (!ParseJobs(args[++i], req.Jobs)) return Usage(), kExitError;
        } else if (a == "--no-filters") {
            req.Settings.UseFilters = false;
        } else if (a == "-f") {
            force = true;
        } else if (a == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
            return Usage(), kExitError;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() < 2) return Usage(), kExitError;
    req.ArchivePath = rest[0];
    req.Sources.assign(rest.begin() + 1, rest.end());
    struct stat st;
    if (!force && ::lstat(req.ArchivePath.c_str(), &st) == 0) {
        std::fprintf(stderr, "%s already exists (use -f to replace it)\n", req.ArchivePath.c_str());
        return kExitError;
    }
    return Finish(host, RunOperation(req, host));
}

// Marks the rows whose full names match the given entries; false when one is missing.
bool SelectEntries(const std::string& archive, const std::vector<std::string>& entries, std::vector<bool>& selected) {
    if (entries.empty()) return true;
    const TArchiveListing list = ListArchive(archive);
    selected.assign(list.Rows.size(), false);
    bool ok = true;
    for (std::string e : entries) {
        for (char& c : e)
            if (c == '/') c = '\\';
        bool found = false;
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            if (list.Rows[i].FullName == e) {
                selected[i] = true;
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "No entry named %s\n", e.c_str());
            ok = false;
        }
    }
    return ok;
}

int CmdEntries(const std::string& cmd, const std::vector<std::string>& args, CliHost& host) {
    TOperationRequest req;
    req.Operation = cmd == "t" ? opTest : opExtract;
    req.Flat = cmd == "e";
    std::string dest = ".";
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (cmd != "t" && a == "-o" && i + 1 < args.size()) {
            dest = args[++i];
        } else if (cmd != "t" && a.rfind("-o", 0) == 0 && a.size() > 2) {
            dest = a.substr(2);
        } else if (a == "-j" && i + 1 < args.size()) {
            if (!ParseJobs(args[++i], req.Jobs)) return Usage(), kExitError;
        } else if (cmd != "t" && a == "-y") {
            host.Overwrite = 1;
        } else if (cmd != "t" && a == "-n") {
            host.Overwrite = -1;
        } else if (a == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
            return Usage(), kExitError;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) return Usage(), kExitError;
    req.ArchivePath = rest[0];
    if (!SelectEntries(req.ArchivePath, {rest.begin() + 1, rest.end()}, req.Selected)) return kExitError;
    if (req.Operation == opExtract) {
        std::error_code ec;
        std::filesystem::create_directories(dest, ec);
        req.Destination = dest;
    }
    const TOperationResult r = RunOperation(req, host);
    if (r.Ok && req.Operation == opTest) std::printf("No errors found during test operation\n");
    return Finish(host, r);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(), kExitError;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return Usage(), kExitOk;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const std::string cmd = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    CliHost host;
    try {
        if (cmd == "l") return CmdList(args);
        if (cmd == "a") return CmdAdd(args, host);
        if (cmd == "x" || cmd == "e" || cmd == "t") return CmdEntries(cmd, args, host);
    } catch (const VurError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitError;
    }
    Usage();
    return kExitError;
}
