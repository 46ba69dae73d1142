// The keys of encrypted folders. No password is ever stored: a slow derivation
// (PBKDF2-HMAC-SHA256 over the key-file salt, with the world's iteration count)
// turns a password into the folder's unlock key, and a folder keeps only a
// salted verifier of that key. A key file and the key manager hold the key
// as a token (kTokenPrefix followed by the key in hexadecimal), which works
// wherever the password does. A secret text that has the token's form is taken
// as that key; any other text is a password.
//
// Internal to liborve-platform: used by the folder seeding (world.cc) and the
// encryption functions (orve_share_enc.cc).
#pragma once

#include <string>

namespace orve_standin {
namespace folder_key {

// The key-file salt: a fixed domain-separation constant, not a secret.
extern const char kKeyFileSalt[];
extern const char kTokenPrefix[];
// Iterations when the world does not say (its "encryption" "kdf_iterations").
const int kDefaultIterations = 100000;

const size_t kKeyBytes = 32;

// An unlock key, wiped when it ends.
struct UnlockKey {
    unsigned char bytes[kKeyBytes] = {};
    ~UnlockKey();
};

// The unlock key of `secret` (a token or a password) under `salt`; *wasToken
// tells which it was. False when the derivation fails.
bool KeyOf(const char* secret, const char* salt, int iterations, UnlockKey* key, bool* wasToken);
std::string TokenOf(const UnlockKey& key);
// The key of a token; false when `text` has not the token's form.
bool ParseToken(const char* text, UnlockKey* key);

// A folder's stored verifier: a random salt and HMAC-SHA256(salt, key), in
// hexadecimal, with the iteration count the key was derived with.
struct Verifier {
    std::string salt, value;
    int iterations = kDefaultIterations;
};
bool MakeVerifier(const UnlockKey& key, int iterations, Verifier* out);
// Constant-time: true when `key` is the one the verifier was made from.
bool Matches(const Verifier& verifier, const UnlockKey& key);

// The world's iteration count (stored at seeding); kDefaultIterations when the
// records cannot be read.
int WorldIterations();
// The verifier a folder whose secret is `secret` (a password or a token) is
// stored with, derived with the world's iteration count; *wasToken tells which
// the secret was. False when the derivation fails.
bool NewVerifier(const char* secret, Verifier* out, bool* wasToken);

}  // namespace folder_key
}  // namespace orve_standin
