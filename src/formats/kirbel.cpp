// SPDX-License-Identifier: MIT
// The KIRBEL reader: one header after the signature, listing only.
#include "formats/kirbel.h"

#include <string>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {
namespace {

class KirbelReader final : public ArchiveReader {
public:
    explicit KirbelReader(ByteStream& archive) : archive_(archive) {}

    // After the signature "\1VUR": method, parameter, name length n (bytes),
    // the name (ANSI), size and CRC (32-bit). A header cut short lists nothing.
    bool NextEntry(ArchiveEntry& entry) override {
        if (done_) return false;
        done_ = true;
        archive_.Skip(4);
        const int method = archive_.ReadByte();
        const int param = archive_.ReadByte();
        const int n = archive_.ReadByte();
        if (method < 0 || param < 0 || n < 0) return false;
        std::string raw(static_cast<size_t>(n), '\0');
        uint8_t tail[8];
        if (archive_.Read(raw.data(), raw.size()) != raw.size() || archive_.Read(tail, 8) != 8) return false;
        entry = ArchiveEntry();
        entry.Name = AnsiCodePage().ToUtf8(raw);
        entry.Size = LoadLE32(tail);
        entry.Crc = LoadLE32(tail + 4);
        entry.HasCrc = true;
        entry.PackedSize = archive_.Size();
        entry.Method = "KIRBEL *";
        return true;
    }

    void ReadData(ByteStream*) override { throw EntryError("KIRBEL is not supported"); }
    void SkipData() override {}

private:
    ByteStream& archive_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenKirbelReader(ByteStream& archive, const ReaderOptions&) {
    return std::make_unique<KirbelReader>(archive);
}

}  // namespace vur
