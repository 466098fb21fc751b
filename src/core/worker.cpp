// SPDX-License-Identifier: MIT
// The operation worker: walks source files or archive entries for one add, extract, test or open operation.
#include "core/worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>

#include "base/codepage.h"
#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "codecs/feno.h"
#include "core/archive.h"
#include "core/container.h"
#include "core/pipeline.h"
#include "core/safe_path.h"
#include "formats/drav.h"
#include "formats/vurold.h"
#include "formats/zip.h"

namespace vur {

size_t ItemsToProcess(const std::vector<bool>& selected, size_t rowCount) {
    for (size_t i = std::min(selected.size(), rowCount); i > 0; --i)
        if (selected[i - 1]) return i;
    return rowCount;
}

namespace {

bool AnySelected(const std::vector<bool>& s) {
    for (bool b : s)
        if (b) return true;
    return false;
}

mode_t CurrentUmask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// A file written without a name, or under a temporary one, in its final
// folder: linked or renamed into place by Commit, removed otherwise. Where
// the file system has O_TMPFILE the unnamed file cannot outlive the process
// even when it is killed.
class PendingOutput {
public:
    PendingOutput(Host& host, int dirFd, std::string dirPath, std::string finalName)
        : host_(host), dirFd_(dirFd), dirPath_(std::move(dirPath)), finalName_(std::move(finalName)) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
            return;
        }
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tempName_ = ".vur-" + RandomSuffix() + ".tmp";
            fd_ = ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) return;
        host_.PendingFile(dirPath_ + "/" + tempName_);
        stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
    }
    ~PendingOutput() {
        if (!committed_ && fd_ >= 0 && !tempName_.empty()) {
            stream_.reset();
            ::unlinkat(dirFd_, tempName_.c_str(), 0);
            host_.PendingFile("");
        }
    }
    bool Ok() const { return stream_ != nullptr; }
    FileStream& Stream() { return *stream_; }
    // Closes the file and moves it to its final name; false when that fails.
    bool Commit() {
        if (tempName_.empty()) {
            stream_->Flush();
            if (Link(finalName_)) {
                committed_ = true;
                stream_->Close();
                return true;
            }
            // The name is taken (the user agreed to replace it): give the
            // file a temporary name, then rename it over the old one.
            if (errno != EEXIST) return false;
            for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
                const std::string name = ".vur-" + RandomSuffix() + ".tmp";
                if (Link(name)) tempName_ = name;
                else if (errno != EEXIST) return false;
            }
            if (tempName_.empty()) return false;
        }
        stream_->Close();
        if (::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str()) != 0) return false;
        committed_ = true;
        host_.PendingFile("");
        return true;
    }

private:
    // Gives the unnamed file a name in the folder.
    bool Link(const std::string& name) {
        if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) return false;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, proc.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    Host& host_;
    int dirFd_;
    std::string dirPath_, finalName_, tempName_;
    int fd_ = -1;
    std::unique_ptr<FileStream> stream_;
    bool committed_ = false;
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

class Worker {
public:
    Worker(const TOperationRequest& req, Host& host, TOperationResult& result)
        : req_(req), host_(host), result_(result) {}

    void Run() {
        switch (req_.Operation) {
            case opAddFiles:
            case opAddFolder: Add(); break;
            case opExtract:
            case opOpenEntry:
            case opTest: Entries(); break;
            default: throw VurError("Internal error");
        }
    }

private:
    void CheckCancel() {
        if (host_.CancelRequested()) throw CancelledError();
    }

    void Warn(const std::string& text) {
        ++result_.Warnings;
        host_.Warning(text);
    }

    // ------------------------------------------------------------ adding

    struct Source {
        std::string path;  // full path on disk
        std::string name;  // entry name with '\'
    };

    // Entry name of a relative path, or empty when it has no form in the
    // archive's code page (or holds a '\', which the archive reads as a folder).
    static bool StorableName(const std::string& rel) {
        if (rel.find('\\') != std::string::npos) return false;
        const auto ansi = AnsiCodePage().FromUtf8(rel);
        return ansi && ansi->size() <= kMaxNameBytes;
    }

    void Collect(const std::string& path, const std::string& rel, bool top, std::vector<Source>& out) {
        struct stat st;
        if ((top ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
            Warn("Cannot open " + path);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a file adds the file; a link to a folder is not followed.
            if (::stat(path.c_str(), &st) != 0) {
                Warn("Cannot open " + path);
                return;
            }
            if (S_ISDIR(st.st_mode)) return;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* d = ::opendir(path.c_str());
            if (!d) {
                Warn("Cannot open " + path);
                return;
            }
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
            for (const auto& n : names) Collect(path + "/" + n, rel + "/" + n, false, out);
            return;
        }
        if (!S_ISREG(st.st_mode) || !StorableName(rel)) {
            Warn("Cannot open " + path);
            return;
        }
        if (IsArchiveItself(st)) return;
        std::string name = rel;
        for (char& c : name)
            if (c == '/') c = '\\';
        out.push_back({path, name});
        total_ += st.st_size;
    }

    bool IsArchiveItself(const struct stat& st) const {
        for (const auto& id : archiveIds_)
            if (id.first == st.st_dev && id.second == st.st_ino) return true;
        return false;
    }

    void Add() {
        const std::string archivePath = AbsolutePath(req_.ArchivePath);
        const std::string dir = DirName(archivePath);
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) throw VurError("Cannot create " + archivePath);
        FdCloser closeDir{dirFd};
        PendingOutput out(host_, dirFd, dir, BaseName(archivePath));
        if (!out.Ok()) throw VurError("Cannot create " + archivePath);
        ::fchmod(out.Stream().Fd(), 0666 & ~CurrentUmask());
        struct stat st;
        if (::fstat(out.Stream().Fd(), &st) == 0) archiveIds_.push_back({st.st_dev, st.st_ino});
        if (::stat(archivePath.c_str(), &st) == 0) archiveIds_.push_back({st.st_dev, st.st_ino});

        std::vector<Source> sources;
        for (const auto& p : req_.Sources) {
            const std::string abs = AbsolutePath(p);
            Collect(abs, BaseName(abs), true, sources);
        }

        TVur2 v(out.Stream());
        TFileHeader h;
        h.Archive = &out.Stream();
        h.Type = atVur2;
        int64_t done = 0;
        for (const auto& src : sources) {
            CheckCancel();
            host_.Status("Adding " + src.name);
            const int fd = ::open(src.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat fst;
            if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
                if (fd >= 0) ::close(fd);
                Warn("Cannot open " + src.path);
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            FileStream source(fd, src.path, true, false);
            h.Name = src.name;
            h.Size = fst.st_size;
            const int64_t before = done;
            source.Observer = [&](size_t) {
                host_.Progress(before + std::min<int64_t>(source.Tell(), h.Size), total_);
                CheckCancel();
            };
            WriteEntry(v, h, host_.CurrentSettings(req_.Settings), source);
            done += h.Size;
            host_.Progress(done, total_);
        }
        if (!out.Commit()) throw VurError("Cannot create " + archivePath);
    }

    // ------------------------------------------------------ entry walks

    void Entries() {
        auto archive = FileStream::Open(req_.ArchivePath, OpenMode::Read);
        if (!archive) throw VurError("Cannot open " + req_.ArchivePath);
        TFileHeader h;
        DetectArchive(h, req_.ArchivePath, *archive);
        const bool test = req_.Operation == opTest;
        if (test && !CanTest(h.Type))
            throw VurError(ArchiveTypeName(h.Type) + " archives cannot be tested: they hold no checksums");

        total_ = archive->Size();
        archive->Observer = [&](size_t) {
            host_.Progress(std::min(archive->Tell(), total_), total_);
            CheckCancel();
        };

        std::unique_ptr<TVur2> vur2;
        std::unique_ptr<TFeno, TFenoDeleter> feno;
        std::unique_ptr<TUnDrav, TUnDravDeleter> undrav;
        std::unique_ptr<TUnZip, void (*)(TUnZip*)> zip(nullptr, [](TUnZip*) {});
        std::unique_ptr<uint8_t[]> pakBuffer;
        constexpr size_t kPakBuffer = 8 << 20;
        switch (h.Type) {
            case atVur2: vur2 = std::make_unique<TVur2>(*archive); break;
            case atFeno: feno = NewFeno(*archive); break;
            case atZip: zip = NewUnZip(*archive); break;
            case atDrav: undrav = NewUnDrav(*archive); break;
            case atVurOld: unvur_ = NewUnVur(*archive); break;
            case atPak: pakBuffer.reset(new uint8_t[kPakBuffer]); break;
            default: break;
        }

        std::unique_ptr<DestinationDir> dest;
        if (!test) {
            std::error_code ec;
            std::filesystem::create_directories(req_.Destination, ec);
            dest = std::make_unique<DestinationDir>(req_.Destination);
        }

        const bool anySelected = AnySelected(req_.Selected);
        const size_t last = anySelected ? ItemsToProcess(req_.Selected, req_.Selected.size()) : SIZE_MAX;
        for (size_t row = 0; row < last; ++row) {
            CheckCancel();
            if (!ReadHeader(h)) break;
            const bool skip = anySelected && !req_.Selected[row];
            if (skip) {
                SkipEntry(h);
                continue;
            }
            auto decode = [&](ByteStream* out) {
                switch (h.Type) {
                    case atVur2: DecodeEntry(*vur2, h, out); break;
                    case atFeno:
                        if (!FenoDecode(*feno, h, nullptr, out)) throw VurError("Data error");
                        break;
                    case atZip: ExtractZipEntry(*zip, h, out); break;
                    case atPak: PakCopy(pakBuffer.get(), kPakBuffer, h, out); break;
                    case atKirbel: throw VurError("KIRBEL is not supported");
                    case atDrav: DravDecode(*undrav, h, out); break;
                    case atVurOld: VurOldDecode(*unvur_, h, out); break;
                }
            };
            if (test) {
                host_.Status("Testing " + h.Name);
                decode(nullptr);
            } else {
                ExtractOne(h, *dest, decode);
            }
        }
        if (!result_.UnsafeNames.empty()) {
            std::string text;
            for (const auto& n : result_.UnsafeNames) {
                if (!text.empty()) text += '\n';
                text.append("Unsafe name skipped: ").append(n);
            }
            Warn(text);
        }
    }

    // Passes over an entry. The older container is solid: its model must see
    // every entry, so a passed-over entry is decoded without output.
    void SkipEntry(TFileHeader& h) {
        if (h.Type == atVurOld) {
            host_.Status("Skipping " + h.Name);
            VurOldDecode(*unvur_, h, nullptr);
        } else if (h.Type == atVur2 || h.Type == atZip) {
            SkipData(h);
        }
    }

    template <class Decode>
    void ExtractOne(TFileHeader& h, DestinationDir& dest, Decode& decode) {
        const bool flat = req_.Operation == opExtract && req_.Flat;
        std::string name = h.Name;
        if (flat) {
            const auto bs = name.rfind('\\');
            if (bs != std::string::npos) name = name.substr(bs + 1);
        }
        auto parts = SafeComponents(name);
        bool viaLink = false;
        const bool exists = parts && dest.Exists(*parts, &viaLink);
        if (!parts || viaLink) {
            result_.UnsafeNames.push_back(h.Name);
            SkipEntry(h);
            return;
        }
        const std::string full = JoinPath(dest.Path(), *parts);
        if (exists && req_.Operation != opOpenEntry) {
            if (!host_.AskOverwrite(full + " already exists. Overwrite?")) {
                SkipEntry(h);
                return;
            }
        }
        host_.Status("Extracting " + h.Name);
        int dirFd = -1;
        const auto walk = dest.OpenParent(*parts, true, &dirFd);
        if (walk == DestinationDir::Walk::Link) {
            result_.UnsafeNames.push_back(h.Name);
            SkipEntry(h);
            return;
        }
        if (walk != DestinationDir::Walk::Ok) throw VurError("Cannot create " + full);
        PendingOutput out(host_, dirFd, DirName(full), parts->back());
        if (!out.Ok()) throw VurError("Cannot create " + full);
        decode(&out.Stream());
        if (!out.Commit()) throw VurError("Cannot create " + full);
        if (req_.Operation == opOpenEntry && result_.OpenTarget.empty()) result_.OpenTarget = full;
    }

    const TOperationRequest& req_;
    Host& host_;
    TOperationResult& result_;
    std::vector<std::pair<dev_t, ino_t>> archiveIds_;
    std::unique_ptr<TUnVur, TUnVurDeleter> unvur_{nullptr};
    int64_t total_ = 0;
};

}  // namespace

TOperationResult RunOperation(const TOperationRequest& request, Host& host) {
    TOperationResult result;
    try {
        Worker(request, host, result).Run();
        result.Ok = true;
    } catch (const CancelledError& e) {
        result.Cancelled = true;
        result.Error = e.what();
    } catch (const VurError& e) {
        result.Error = e.what();
    } catch (const std::bad_alloc&) {
        result.Error = "Out of memory";
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    host.Status("");
    return result;
}

}  // namespace vur
