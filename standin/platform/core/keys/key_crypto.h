// The cryptography of the key stores, the machine key and the auto-mount keys,
// from OpenSSL: PBKDF2-HMAC-SHA256, AES-256-GCM, X25519 and HKDF-SHA256.
// Internal to liborve-platform. Texts are byte strings; every function answers
// false on failure and leaves no secret behind in its scratch memory.
#pragma once

#include <string>

namespace orve_standin {
namespace key_crypto {

// A byte string wiped when it goes.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
    ~Secret() { Wipe(); }
    Secret(const Secret& other) : bytes_(other.bytes_) {}
    Secret& operator=(const Secret& other) {
        if (this != &other) {
            Wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    std::string& bytes() { return bytes_; }
    const std::string& bytes() const { return bytes_; }
    void Wipe();

private:
    std::string bytes_;
};

const int kKeyBytes = 32;

std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);
bool RandomBytes(size_t count, std::string* out);
bool ConstantTimeEqual(const std::string& a, const std::string& b);

// A 32-byte key from a passphrase.
bool DeriveKey(const std::string& passphrase, const std::string& salt, int iterations, Secret* key);

// AES-256-GCM with a fresh 12-byte nonce: sealed = nonce | ciphertext | tag. The
// additional data binds the text to what it belongs to; Open fails when the
// key, the additional data or any byte differs.
bool Seal(const Secret& key, const std::string& plain, const std::string& aad, std::string* sealed);
bool Open(const Secret& key, const std::string& sealed, const std::string& aad, Secret* plain);

// X25519 key pairs and sealing to a public key: an ephemeral key pair, the
// shared secret through HKDF-SHA256 into an AES-256-GCM key; sealed =
// ephemeral public key | Seal(...).
bool NewKeyPair(Secret* privateKey, std::string* publicKey);
bool PublicKeyOf(const Secret& privateKey, std::string* publicKey);
bool SealTo(const std::string& publicKey, const std::string& plain, const std::string& aad, std::string* sealed);
bool OpenWith(const Secret& privateKey, const std::string& sealed, const std::string& aad, Secret* plain);

}  // namespace key_crypto
}  // namespace orve_standin
