// SPDX-License-Identifier: MIT
// ZipEntryInput: a read-only window on the archive stream with an optional decryptor.
#include "formats/zip_input.h"

#include <algorithm>

#include "base/error.h"
#include "formats/zip_crypto.h"

namespace vur {

ZipEntryInput::ZipEntryInput(ByteStream& archive, int64_t start, int64_t length, ZipDecryptor* decryptor)
    : ByteStream(archive.Name(), true, false), archive_(archive), start_(start), length_(length),
      decryptor_(decryptor) {}

ZipEntryInput::~ZipEntryInput() = default;

// Positions count from the entry's first packed byte; a read is cut at length_, so with length_
// 100, pos 90 and n 64 it takes 10 bytes. With a decryptor, each read must start where the last
// one ended (next_), because every byte passes through it once, in order; the archive is sought
// only when its position differs.
size_t ZipEntryInput::RawRead(int64_t pos, void* dst, size_t n) {
    if (pos >= length_) return 0;
    if (decryptor_ != nullptr && pos != next_) throw VurError("Internal error");
    const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), length_ - pos));
    if (archive_.Tell() != start_ + pos) archive_.Seek(start_ + pos);
    const size_t got = archive_.Read(dst, take);
    if (decryptor_ != nullptr) decryptor_->Decrypt(static_cast<uint8_t*>(dst), got);
    next_ = pos + static_cast<int64_t>(got);
    return got;
}

// The stream is read-only: writing or truncating raises VurError.
void ZipEntryInput::RawWrite(int64_t, const void*, size_t) { throw VurError("Internal error"); }
void ZipEntryInput::RawTruncate(int64_t) { throw VurError("Internal error"); }

}  // namespace vur
