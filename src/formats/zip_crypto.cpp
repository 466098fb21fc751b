// SPDX-License-Identifier: MIT
// ZipCrypto key schedule and WinZip AES (CTR with a little-endian counter, HMAC-SHA1) over nettle.
#include "formats/zip_crypto.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <cstring>

#include "base/crc32.h"

namespace vur {

namespace {

// Advances a CRC-32 register by one byte with no initial or final inversion, which is what the key
// schedule needs. The table is built by InitCrc once, on the first call, and reused afterwards.
uint32_t CrcStep(uint32_t reg, uint8_t b) {
    static const TCrc32 table = [] {
        TCrc32 t;
        InitCrc(t);
        return t;
    }();
    return table.Table[(reg ^ b) & 0xFF] ^ (reg >> 8);
}

}  // namespace

ZipCryptoDecryptor::ZipCryptoDecryptor(const std::string& password) : keys_{0x12345678, 0x23456789, 0x34567890} {
    for (const char c : password) Update(static_cast<uint8_t>(c));
}

// Mixes one plaintext byte into the three keys. The order matters: key 1 takes the low byte of the
// new key 0, and key 2 takes the high byte of the new key 1.
void ZipCryptoDecryptor::Update(uint8_t c) {
    keys_[0] = CrcStep(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

// Each keystream byte comes from key 2 alone. The keys are then updated with the decrypted byte,
// so every byte depends on all the bytes before it. Pieces must therefore arrive in order, and
// each byte must be decrypted exactly once.
void ZipCryptoDecryptor::Decrypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = (keys_[2] | 2) & 0xFFFF;
        data[i] ^= static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        Update(data[i]);
    }
}

// Decrypting a copy leaves the caller's header bytes unchanged, but the keys still advance over
// all 12 bytes. This call must therefore come once, before any Decrypt of the entry's data.
bool ZipCryptoDecryptor::CheckHeader(const uint8_t* header, uint8_t check) {
    uint8_t h[kHeaderSize];
    std::memcpy(h, header, kHeaderSize);
    Decrypt(h, kHeaderSize);
    return h[kHeaderSize - 1] == check;
}

// Walks the extra fields, each a 16-bit id, a 16-bit length and then data. A field that runs past
// the end stops the walk. The first 0x9901 field tagged "AE" decides: a bad version or strength
// gives nullopt rather than a search further on.
std::optional<WinZipAesField> FindWinZipAesField(const std::vector<uint8_t>& extra) {
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const unsigned id = extra[pos] | extra[pos + 1] << 8;
        const size_t len = extra[pos + 2] | extra[pos + 3] << 8;
        if (pos + 4 + len > extra.size()) break;
        const uint8_t* d = extra.data() + pos + 4;
        if (id == 0x9901 && len >= 7 && d[2] == 'A' && d[3] == 'E') {
            WinZipAesField f;
            f.Version = d[0] | d[1] << 8;
            f.Strength = d[4];
            f.Method = static_cast<uint16_t>(d[5] | d[6] << 8);
            if (f.Strength < 1 || f.Strength > 3 || (f.Version != 1 && f.Version != 2)) return std::nullopt;
            return f;
        }
        pos += 4 + len;
    }
    return std::nullopt;
}

struct WinZipAesDecryptor::State {
    aes128_ctx Aes128;
    aes192_ctx Aes192;
    aes256_ctx Aes256;
    int Strength = 0;
    hmac_sha1_ctx Mac;
    uint64_t Counter = 0;
    uint8_t Stream[16];
    // A value of 16 means the next byte needs a fresh block, so the first Decrypt call encrypts
    // counter 1.
    size_t Used = 16;  // bytes of Stream already used

    void NextBlock() {
        // WinZip counts the CTR block as a little-endian number from 1.
        ++Counter;
        uint8_t block[16] = {};
        // Only the low 8 bytes carry the counter; the high 8 stay zero.
        for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(Counter >> (8 * i));
        switch (Strength) {
            case 1: aes128_encrypt(&Aes128, 16, Stream, block); break;
            case 2: aes192_encrypt(&Aes192, 16, Stream, block); break;
            default: aes256_encrypt(&Aes256, 16, Stream, block); break;
        }
        Used = 0;
    }
};

WinZipAesDecryptor::WinZipAesDecryptor() : s_(std::make_unique<State>()) {}
WinZipAesDecryptor::~WinZipAesDecryptor() = default;

bool WinZipAesDecryptor::Start(const std::string& password, int strength, const uint8_t* salt, const uint8_t* check) {
    // Strength 1, 2 and 3 give 16, 24 and 32 key bytes and 8, 12 and 16 salt bytes. The output is
    // laid out as the AES key, then the HMAC key, then 2 check bytes. At strength 3 that is 66
    // bytes with the check at 64, which is the size of derived.
    const size_t keySize = 8u * static_cast<size_t>(strength + 1);
    const size_t saltSize = 4u * static_cast<size_t>(strength + 1);
    uint8_t derived[2 * 32 + kCheckSize];
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), 1000, saltSize, salt,
                     2 * keySize + kCheckSize, derived);
    // A mismatch returns before any key is set, so the earlier state is kept.
    if (!memeql_sec(derived + 2 * keySize, check, kCheckSize)) return false;
    s_->Strength = strength;
    switch (strength) {
        case 1: aes128_set_encrypt_key(&s_->Aes128, derived); break;
        case 2: aes192_set_encrypt_key(&s_->Aes192, derived); break;
        default: aes256_set_encrypt_key(&s_->Aes256, derived); break;
    }
    hmac_sha1_set_key(&s_->Mac, keySize, derived + keySize);
    s_->Counter = 0;
    s_->Used = 16;
    return true;
}

void WinZipAesDecryptor::Decrypt(uint8_t* data, size_t n) {
    // The code authenticates the encrypted bytes, so the MAC must see data before the XOR turns it
    // into plaintext.
    hmac_sha1_update(&s_->Mac, n, data);
    for (size_t i = 0; i < n; ++i) {
        if (s_->Used == 16) s_->NextBlock();
        data[i] ^= s_->Stream[s_->Used++];
    }
}

bool WinZipAesDecryptor::Authentic(const uint8_t* code) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    hmac_sha1_digest(&s_->Mac, sizeof digest, digest);
    // Only the first 10 of the 20 digest bytes are compared.
    return memeql_sec(digest, code, kCodeSize) != 0;
}

}  // namespace vur
