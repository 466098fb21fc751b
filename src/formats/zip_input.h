// SPDX-License-Identifier: MIT
// One ZIP entry's packed bytes as a stream of their own: bounded by the entry, decrypted when a password applies.
#pragma once

#include <cstdint>

#include "base/stream.h"

namespace vur {

class ZipDecryptor;

// Reads end at the entry's last packed byte, so no decoder ever sees the next
// entry's bytes; with a decryptor every byte passes through it once, in
// order. Read forward only (a seek back past the buffer raises VurError).
// The archive's position is left wherever the last read ended.
class ZipEntryInput : public ByteStream {
public:
    ZipEntryInput(ByteStream& archive, int64_t start, int64_t length, ZipDecryptor* decryptor = nullptr);
    ~ZipEntryInput() override;
    int64_t Start() const { return start_; }

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override;
    void RawWrite(int64_t pos, const void* src, size_t n) override;
    int64_t RawSize() override { return length_; }
    void RawTruncate(int64_t size) override;

private:
    ByteStream& archive_;
    int64_t start_, length_;
    ZipDecryptor* decryptor_;
    int64_t next_ = 0;  // the next position a decryptor can serve
};

}  // namespace vur
