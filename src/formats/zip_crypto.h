// SPDX-License-Identifier: MIT
// ZIP passwords: the traditional PKWARE cipher (ZipCrypto) and WinZip AES (AE-1, AE-2) through nettle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vur {

// Decrypts an entry's data in order, piece by piece.
class ZipDecryptor {
public:
    virtual ~ZipDecryptor() = default;
    virtual void Decrypt(uint8_t* data, size_t n) = 0;
};

// ZipCrypto: the data starts with a 12-byte encryption header.
class ZipCryptoDecryptor : public ZipDecryptor {
public:
    static constexpr size_t kHeaderSize = 12;
    explicit ZipCryptoDecryptor(const std::string& password);
    // Decrypts the header; true when its last byte is check (the high byte of
    // the CRC-32, or of the DOS time for entries with a data descriptor).
    // A wrong password passes this test once in 256 tries; the CRC catches it.
    bool CheckHeader(const uint8_t* header, uint8_t check);
    void Decrypt(uint8_t* data, size_t n) override;

private:
    void Update(uint8_t c);
    uint32_t keys_[3];
};

// WinZip's AES field (0x9901) of an entry whose method is 99.
struct WinZipAesField {
    int Version = 0;   // 1: AE-1 (CRC kept), 2: AE-2 (CRC 0, not checked)
    int Strength = 0;  // 1, 2, 3: AES-128, -192, -256
    uint16_t Method = 0;  // the method the data is compressed with
    size_t SaltSize() const { return 4u * static_cast<size_t>(Strength + 1); }
};
std::optional<WinZipAesField> FindWinZipAesField(const std::vector<uint8_t>& extra);

// WinZip AES: the data is salt, a 2-byte password check, the encrypted bytes
// and a 10-byte authentication code (HMAC-SHA1 of the encrypted bytes).
class WinZipAesDecryptor : public ZipDecryptor {
public:
    static constexpr size_t kCheckSize = 2;
    static constexpr size_t kCodeSize = 10;
    WinZipAesDecryptor();
    ~WinZipAesDecryptor() override;
    // Derives the keys (PBKDF2-HMAC-SHA1, 1000 rounds); false when the
    // password check disagrees (a wrong password).
    bool Start(const std::string& password, int strength, const uint8_t* salt, const uint8_t* check);
    void Decrypt(uint8_t* data, size_t n) override;
    // True when code is the authentication code of all bytes decrypted.
    bool Authentic(const uint8_t* code);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vur
