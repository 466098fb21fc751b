// SPDX-License-Identifier: MIT
// ZipReader: local headers in order, sizes of streamed entries from the central directory or the data, passwords.
#include "formats/zip_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/zip.h"
#include "formats/zip_crypto.h"
#include "formats/zip_directory.h"
#include "formats/zip_input.h"
#include "formats/zip_methods.h"

namespace vur {

const char* const kZipTruncatedMessage = "Unexpected end of archive";

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kDataDescriptorSig = 0x08074B50;
constexpr uint16_t kFlagEncrypted = 1u << 0;
constexpr uint16_t kFlagDataDescriptor = 1u << 3;
constexpr uint16_t kMethodAes = 99;
constexpr int64_t kMaxEntrySize = int64_t{1} << 62;
constexpr int64_t kLongestLink = 4096;

// Real sizes of an entry whose 32-bit fields hold 0xFFFFFFFF. The local
// header carries both sizes in the Zip64 field (original first); writers
// that put only the escaped ones there are accepted too.
void ApplyZip64Sizes(const std::vector<uint8_t>& extra, uint32_t size32, uint32_t packed32, int64_t& size,
                     int64_t& packed) {
    ForEachZipExtraField(extra, [&](uint16_t id, const uint8_t* data, size_t len) {
        if (id != 0x0001) return false;
        auto value = [](const uint8_t* p) { return static_cast<int64_t>(std::min<uint64_t>(LoadLE64(p), kMaxEntrySize)); };
        if (len >= 16) {
            if (size32 == 0xFFFFFFFF) size = value(data);
            if (packed32 == 0xFFFFFFFF) packed = value(data + 8);
        } else {
            size_t at = 0;
            if (size32 == 0xFFFFFFFF && at + 8 <= len) {
                size = value(data + at);
                at += 8;
            }
            if (packed32 == 0xFFFFFFFF && at + 8 <= len) packed = value(data + at);
        }
        return true;
    });
}

// The entry the walk stands on.
struct TCurrent {
    std::string Name;
    uint16_t Flags = 0;
    int Method = 0;  // the real method (inside WinZip AES: the field's)
    uint16_t DosTime = 0;
    uint32_t Crc = 0;
    bool CheckCrc = true;  // AE-2 entries carry no CRC
    int64_t Size = 0, PackedSize = 0;
    int64_t HeaderPos = -1;  // where its local header starts
    int64_t DataStart = 0;
    std::optional<WinZipAesField> Aes;
    bool Folder = false;
    bool Open = false;  // returned, data not yet read or skipped
};

class ZipReader final : public ArchiveReader {
public:
    ZipReader(ByteStream& s, ReaderCallbacks callbacks)
        : s_(s), callbacks_(std::move(callbacks)), zip_(NewUnZip(s)), next_(s.Tell()) {
        uint8_t sig[4];
        const bool atHeader = s_.Read(sig, 4) == 4 && LoadLE32(sig) == kLocalHeaderSig;
        dir_ = ReadZipDirectory(s_, atHeader ? next_ : -1);
        if (!atHeader) next_ = -1;  // only an end record, or not an archive the walk can read
    }

    bool NextEntry(ArchiveEntry& entry) override;
    void ReadData(ByteStream* out) override;
    void SkipData() override { cur_.Open = false; }

    int64_t EntryOffset() const override { return cur_.HeaderPos; }
    void SeekEntry(int64_t offset) override {
        cur_.Open = false;
        next_ = offset;
    }
    int64_t EntryMemory() override;
    std::optional<std::string> EntryPassword() override;
    void UsePassword(const std::string& password) override { password_ = password; }

private:
    bool EndOfWalk(int64_t pos);
    void FindStreamedEnd(TCurrent& c);
    std::unique_ptr<ZipDecryptor> Decryptor(int64_t& start, int64_t& length);
    std::string ReadLinkTarget();

    ByteStream& s_;
    ReaderCallbacks callbacks_;
    std::unique_ptr<TUnZip, void (*)(TUnZip*)> zip_;
    std::optional<ZipDirectory> dir_;
    int64_t next_;  // where the next record starts; -1: no more
    TCurrent cur_;
    std::optional<std::string> password_;
};

bool ZipReader::EndOfWalk(int64_t pos) {
    next_ = -1;
    if (!dir_) return false;
    // An entry the directory places between here and itself was never
    // reached: the listing would be short, so the archive is refused.
    if (const auto e = dir_->Unreached(pos))
        throw VurError("Archive header broken before " + DecodeZipName(e->RawName, e->Flags, e->Extra));
    return false;
}

// Methods whose streams end by themselves, so the end of an entry whose
// sizes follow its data can be found by decoding it.
bool SelfTerminating(int method) {
    switch (method) {
        case 8: case 9: case 12: case 14: case 93: case 95: case 98: return true;
        default: return false;
    }
}

void ZipReader::FindStreamedEnd(TCurrent& c) {
    const int64_t rest = s_.Size() - c.DataStart;
    const std::string unsupported = "Unsupported ZIP archive: cannot find the end of " + c.Name;
    if ((c.Flags & kFlagEncrypted) == 0 && SelfTerminating(c.Method)) {
        ZipEntryInput in(s_, c.DataStart, std::max<int64_t>(rest, 0));
        try {
            const ZipDecoded r = DecodeZipData(*zip_, c.Method, in, kMaxEntrySize, c.Name, nullptr, true);
            if (r.Consumed < 0) throw VurError(unsupported);
            c.PackedSize = r.Consumed;
            c.Size = r.Written;
            c.Crc = r.Crc;
        } catch (const EntryError&) {
            throw VurError(unsupported);
        }
        s_.Seek(c.DataStart + c.PackedSize);
        if (const auto d = ReadZipDescriptor(s_, c.PackedSize)) {
            // The descriptor's CRC is the one the data is checked against:
            // a stream damaged into another valid one still fails.
            c.Crc = d->Crc;
            next_ = c.DataStart + c.PackedSize + d->Length;
        } else {
            next_ = c.DataStart + c.PackedSize;
        }
        return;
    }
    if ((c.Flags & kFlagEncrypted) == 0 && c.Method == 0) {
        if (const auto d = FindStoredDescriptor(s_, c.DataStart)) {
            c.PackedSize = c.Size = d->Size;
            c.Crc = d->Crc;
            next_ = c.DataStart + c.PackedSize + d->Length;
            return;
        }
    }
    throw VurError(unsupported);
}

bool ZipReader::NextEntry(ArchiveEntry& entry) {
    cur_.Open = false;
    for (;;) {
        if (next_ < 0) return false;
        const int64_t pos = next_;
        s_.Seek(pos);
        uint8_t f[30];
        const size_t got = s_.Read(f, 4);
        if (got < 4) {
            static const uint8_t kStart[4] = {'P', 'K', 3, 4};
            if (got > 0 && std::equal(f, f + got, kStart)) throw VurError(kZipTruncatedMessage);
            return EndOfWalk(pos);
        }
        const uint32_t sig = LoadLE32(f);
        if (sig == kDataDescriptorSig) {
            // A signed descriptor the sizes did not announce: 12 bytes, or
            // 20 with 64-bit sizes when the 12 do not lead to a record.
            next_ = pos + 16;
            s_.Seek(next_);
            uint8_t after[4];
            if (s_.Read(after, 4) == 4) {
                const uint32_t a = LoadLE32(after);
                if (a != kLocalHeaderSig && a != kDataDescriptorSig && a != 0x02014B50 && a != 0x06054B50 &&
                    a != 0x06064B50)
                    next_ = pos + 24;
            }
            continue;
        }
        if (sig != kLocalHeaderSig) return EndOfWalk(pos);
        if (s_.Read(f + 4, 26) != 26) throw VurError(kZipTruncatedMessage);

        TCurrent c;
        c.Flags = LoadLE16(f + 6);
        c.Method = LoadLE16(f + 8);
        c.DosTime = LoadLE16(f + 10);
        const uint16_t dosDate = LoadLE16(f + 12);
        c.Crc = LoadLE32(f + 14);
        const uint32_t packed32 = LoadLE32(f + 18), size32 = LoadLE32(f + 22);
        const uint16_t nameLen = LoadLE16(f + 26), extraLen = LoadLE16(f + 28);
        c.PackedSize = packed32;
        c.Size = size32;
        std::string raw(nameLen, '\0');
        std::vector<uint8_t> extra(extraLen);
        if (s_.Read(raw.data(), nameLen) != nameLen || s_.Read(extra.data(), extraLen) != extraLen)
            throw VurError(kZipTruncatedMessage);
        if (packed32 == 0xFFFFFFFF || size32 == 0xFFFFFFFF) ApplyZip64Sizes(extra, size32, packed32, c.Size, c.PackedSize);
        c.Name = DecodeZipName(raw, c.Flags, extra);
        if (c.Name.empty()) c.Name = "UNKNOWN.001";
        c.HeaderPos = pos;
        c.DataStart = pos + 30 + nameLen + extraLen;

        const ZipCentralEntry* central = dir_ ? dir_->AtLocalHeader(pos) : nullptr;
        const bool streamed = (c.Flags & kFlagDataDescriptor) != 0;
        next_ = -1;
        if (streamed && central != nullptr) {
            c.Crc = central->Crc;
            c.PackedSize = central->PackedSize;
            c.Size = central->Size;
        } else if (streamed && (packed32 == 0 || (packed32 == 0xFFFFFFFF && c.PackedSize == 0))) {
            FindStreamedEnd(c);
        }
        if (c.Size < 0 || c.Size > kMaxEntrySize || c.PackedSize < 0 || c.PackedSize > kMaxEntrySize)
            throw VurError("Unsupported ZIP archive");
        if (next_ < 0) {
            next_ = c.DataStart + c.PackedSize;
            if (streamed) {
                s_.Seek(next_);
                if (const auto d = ReadZipDescriptor(s_, c.PackedSize)) next_ += d->Length;
            }
        }

        // Only an encrypted entry has an AES field to follow: without the
        // flag there is no key, and method 99 stays an unknown method.
        if (c.Method == kMethodAes && (c.Flags & kFlagEncrypted) != 0) {
            c.Aes = FindWinZipAesField(extra);
            if (!c.Aes && central != nullptr) c.Aes = FindWinZipAesField(central->Extra);
            if (c.Aes) {
                c.Method = c.Aes->Method;
                c.CheckCrc = c.Aes->Version == 1;
            }
        }

        entry = ArchiveEntry{};
        c.Folder = c.Name.back() == '\\';
        entry.Kind = EntryKind::File;
        std::optional<ZipUnixAttributes> unix;
        if (central != nullptr) unix = ZipUnixAttributesOf(central->MadeBy, central->ExternalAttributes);
        if (c.Folder) {
            c.Name.pop_back();
            entry.Kind = EntryKind::Folder;
            if (c.Name.empty()) continue;  // "/" names nothing
        } else if (unix && unix->Symlink) {
            entry.Kind = EntryKind::Symlink;
        }
        entry.Name = c.Name;
        entry.Size = c.Size;
        entry.PackedSize = c.PackedSize;
        entry.Crc = c.Crc;
        entry.HasCrc = true;
        entry.Method = ZipMethodName(c.Method);
        entry.Encrypted = (c.Flags & kFlagEncrypted) != 0;
        if (unix) entry.Mode = unix->Mode;
        entry.MTime = ZipModificationTime(central ? central->Extra : std::vector<uint8_t>{}, extra, c.DosTime, dosDate);
        cur_ = c;
        cur_.Open = true;
        if (entry.Kind == EntryKind::Symlink) {
            entry.LinkTarget = ReadLinkTarget();
            cur_.Open = true;
        }
        return true;
    }
}

// The target a symlink entry stores as its data; empty when it cannot be
// read (encrypted, damaged, or longer than any path), and the extractor then
// leaves the link out.
std::string ZipReader::ReadLinkTarget() {
    if (cur_.Size > kLongestLink || (cur_.Flags & kFlagEncrypted) != 0) return {};
    MemoryStream target;
    try {
        ReadData(&target);
    } catch (const EntryError&) {  // a cancel or a failing archive ends the walk as anywhere else
        return {};
    }
    const auto& d = target.Data();
    return std::string(d.begin(), d.end());
}

std::unique_ptr<ZipDecryptor> ZipReader::Decryptor(int64_t& start, int64_t& length) {
    if (!cur_.Aes && cur_.Method == kMethodAes) throw EntryError("Encryption is not supported");
    const size_t headerSize = cur_.Aes ? cur_.Aes->SaltSize() + WinZipAesDecryptor::kCheckSize
                                       : ZipCryptoDecryptor::kHeaderSize;
    const size_t trailerSize = cur_.Aes ? WinZipAesDecryptor::kCodeSize : 0;
    if (cur_.PackedSize < static_cast<int64_t>(headerSize + trailerSize)) throw EntryError("CRC failed in " + cur_.Name);
    std::vector<uint8_t> header(headerSize);
    s_.Seek(cur_.DataStart);
    if (s_.Read(header.data(), headerSize) != headerSize) throw EntryError("CRC failed in " + cur_.Name);
    start = cur_.DataStart + static_cast<int64_t>(headerSize);
    length = cur_.PackedSize - static_cast<int64_t>(headerSize + trailerSize);

    std::optional<std::string> password = password_;
    bool retry = false;
    for (;;) {
        if (!password) {
            // Nobody to ask, or no answer: the entry stays encrypted, and
            // after a wrong password that is what the message says.
            if (callbacks_.Password) password = callbacks_.Password(cur_.Name, retry);
            if (!password || (retry && password == password_))
                throw EntryError(retry ? "Wrong password for " + cur_.Name : "Encryption is not supported");
        }
        if (cur_.Aes) {
            auto d = std::make_unique<WinZipAesDecryptor>();
            if (d->Start(*password, cur_.Aes->Strength, header.data(), header.data() + cur_.Aes->SaltSize())) {
                password_ = password;
                return d;
            }
        } else {
            // The check byte is the CRC's high byte, or the time's for
            // entries whose CRC follows the data.
            const uint8_t check = (cur_.Flags & kFlagDataDescriptor) != 0 ? static_cast<uint8_t>(cur_.DosTime >> 8)
                                                                          : static_cast<uint8_t>(cur_.Crc >> 24);
            auto d = std::make_unique<ZipCryptoDecryptor>(*password);
            if (d->CheckHeader(header.data(), check)) {
                password_ = password;
                return d;
            }
        }
        password_ = password;  // so the same answer again is seen as wrong
        password.reset();
        retry = true;
    }
}

int64_t ZipReader::EntryMemory() {
    if (cur_.Folder) return 0;
    const bool encrypted = (cur_.Flags & kFlagEncrypted) != 0;
    // The first packed bytes tell a model's or dictionary's size, unless
    // they are encrypted.
    std::vector<uint8_t> head;
    if (!encrypted && (cur_.Method == 98 || cur_.Method == 14 || cur_.Method == 95)) {
        head.resize(static_cast<size_t>(std::min<int64_t>(cur_.PackedSize, 12 + 1024)));
        s_.Seek(cur_.DataStart);
        head.resize(s_.Read(head.data(), head.size()));
    }
    constexpr int64_t kMiB = int64_t{1} << 20;
    // A dictionary fills no more than the entry's bytes; its pages are
    // taken as it fills.
    auto dictionary = [&](uint64_t declared) {
        const int64_t size = std::max<int64_t>(cur_.Size, 0);
        return (declared == 0 ? size : std::min<int64_t>(size, static_cast<int64_t>(std::min<uint64_t>(declared, kMaxEntrySize)))) + kMiB;
    };
    switch (cur_.Method) {
        case 98:  // the model's memory, 1 to 256 MiB, from the parameter word
            if (head.size() < 2) return 256 * kMiB;
            return static_cast<int64_t>(((LoadLE16(head.data()) >> 4) & 0xFF) + 1) * kMiB;
        case 14: return dictionary(ZipLzmaDictionary(head.data(), head.size()));
        case 95: return dictionary(ZipXzDictionary(head.data(), head.size()));
        case 93: return std::min<int64_t>(std::max<int64_t>(cur_.Size, 0), 128 * kMiB) + kMiB;  // the window
        case 12: return 12 * kMiB;  // a piece and the library's block state
        default: return 0;
    }
}

std::optional<std::string> ZipReader::EntryPassword() {
    if (!cur_.Open) throw VurError("Internal error");
    if (cur_.Folder || (cur_.Flags & kFlagEncrypted) == 0) return std::nullopt;
    int64_t start = 0, length = 0;
    (void)Decryptor(start, length);
    return password_;
}

void ZipReader::ReadData(ByteStream* out) {
    if (!cur_.Open) throw VurError("Internal error");
    cur_.Open = false;
    if (cur_.Folder) return;
    int64_t start = cur_.DataStart, length = cur_.PackedSize;
    std::unique_ptr<ZipDecryptor> decryptor;
    if ((cur_.Flags & kFlagEncrypted) != 0) decryptor = Decryptor(start, length);
    // Stored data is its own size: another packed size means the entry is
    // damaged or made to repeat bytes that belong to other entries.
    if (cur_.Method == 0 && length != cur_.Size) throw EntryError("CRC failed in " + cur_.Name);
    ZipEntryInput in(s_, start, length, decryptor.get());
    const ZipDecoded r = DecodeZipData(*zip_, cur_.Method, in, cur_.Size, cur_.Name, out);
    if (cur_.Aes) {
        // The authentication code covers all the encrypted bytes, also those
        // a decoder left unread.
        uint8_t rest[4096];
        while (in.Read(rest, sizeof rest) > 0) {
        }
        uint8_t code[WinZipAesDecryptor::kCodeSize];
        s_.Seek(start + length);
        if (s_.Read(code, sizeof code) != sizeof code ||
            !static_cast<WinZipAesDecryptor*>(decryptor.get())->Authentic(code))
            throw EntryError("CRC failed in " + cur_.Name);
    }
#ifndef VUR_FUZZ_NO_CRC
    if (cur_.CheckCrc && r.Crc != cur_.Crc) throw EntryError("CRC failed in " + cur_.Name);
#endif
    if (r.Written != cur_.Size) throw EntryError("CRC failed in " + cur_.Name);
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenZipReader(ByteStream& archive, const ReaderOptions& options) {
    return std::make_unique<ZipReader>(archive, options.Callbacks);
}

}  // namespace vur
