/*
 * Turns a secret text into a 32-byte unlock key and that key into a salted verifier. KeyOf first
 * tries the text as a token and runs the slow derivation only when that fails. To store a folder's
 * secret, NewVerifier takes the world's iteration count, derives the key and passes it to
 * MakeVerifier. To check a secret later, a caller derives the key again with the salt and
 * iteration count used then and gives it to Matches.
 */
#include "folder_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "key_crypto.h"
#include "world_store.h"

namespace orve_standin {
namespace folder_key {

const char kKeyFileSalt[] = "orve-standin/share-key-file/v1";
const char kTokenPrefix[] = "ORVEKEY1:";

namespace {

const size_t kVerifierSaltBytes = 16;

// Upper-case digits are refused, so a token text with an 'A' among its digits is taken by KeyOf as
// a password.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool ParseToken(const char* text, UnlockKey* key) {
    const size_t prefix = sizeof(kTokenPrefix) - 1;
    // The prefix has 9 characters and the key 64 digits, so a token is exactly 73 long and the
    // loop stays inside the text.
    if (strncmp(text, kTokenPrefix, prefix) != 0 || strlen(text) != prefix + 2 * kKeyBytes) return false;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        int high = HexDigit(text[prefix + 2 * i]), low = HexDigit(text[prefix + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The digits 'a' and '3' give 10 << 4 | 3 = 0xa3. A bad digit further on leaves the
        // earlier bytes written, so the key counts only after a true.
        key->bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

namespace {

// The HMAC key is the salt's hexadecimal text as stored, not its raw bytes; MakeVerifier and
// Matches must both pass it in that form.
bool VerifierValue(const std::string& salt, const UnlockKey& key, std::string* out) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()), key.bytes, kKeyBytes, mac, &length))
        return false;
    *out = store::Hex(mac, length);
    return true;
}

}  // namespace

UnlockKey::~UnlockKey() { OPENSSL_cleanse(bytes, sizeof(bytes)); }

bool KeyOf(const char* secret, const char* salt, int iterations, UnlockKey* key, bool* wasToken) {
    *wasToken = ParseToken(secret, key);
    // A token already is the key, so salt and iterations play no part.
    if (*wasToken) return true;
    return iterations > 0 &&
           PKCS5_PBKDF2_HMAC(secret, static_cast<int>(strlen(secret)), reinterpret_cast<const unsigned char*>(salt),
                             static_cast<int>(strlen(salt)), iterations, EVP_sha256(), kKeyBytes, key->bytes) == 1;
}

std::string TokenOf(const UnlockKey& key) { return kTokenPrefix + store::Hex(key.bytes, kKeyBytes); }

bool MakeVerifier(const UnlockKey& key, int iterations, Verifier* out) {
    unsigned char salt[kVerifierSaltBytes];
    if (RAND_bytes(salt, sizeof(salt)) != 1) return false;
    out->salt = store::Hex(salt, sizeof(salt));
    // Only recorded for later derivations; the value does not depend on it.
    out->iterations = iterations;
    return VerifierValue(out->salt, key, &out->value);
}

bool Matches(const Verifier& verifier, const UnlockKey& key) {
    std::string value;
    return VerifierValue(verifier.salt, key, &value) && key_crypto::ConstantTimeEqual(value, verifier.value);
}

int WorldIterations() {
    int iterations = kDefaultIterations;
    store::FindOne("SELECT value FROM meta WHERE key = ?1", "kdf_iterations", [&](const store::Stmt& stmt) {
        iterations = static_cast<int>(stmt.Int(0));
    });
    // A stored count of zero or less would make KeyOf refuse every password, so the default
    // replaces it.
    return iterations > 0 ? iterations : kDefaultIterations;
}

bool NewVerifier(const char* secret, Verifier* out, bool* wasToken) {
    const int iterations = WorldIterations();
    UnlockKey key;
    return KeyOf(secret, kKeyFileSalt, iterations, &key, wasToken) && MakeVerifier(key, iterations, out);
}

}  // namespace folder_key
}  // namespace orve_standin
