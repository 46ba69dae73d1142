// PBKDF2, AES-256-GCM, X25519 and HKDF through OpenSSL's EVP interface.
#include "key_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace orve_standin {
namespace key_crypto {

namespace {

const int kNonceBytes = 12;
const int kTagBytes = 16;
// Part of every sealing key: with a changed text, seals made before no longer open.
const char kSealInfo[] = "orve machine key seal v1";

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// These deleters let the functions below return at any failing step without freeing OpenSSL
// objects by hand.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Null for a key that is not 32 bytes long or that OpenSSL refuses; callers test for it.
Pkey PrivateKey(const Secret& privateKey) {
    if (privateKey.bytes().size() != kKeyBytes) return nullptr;
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Bytes(privateKey.bytes()), kKeyBytes));
}

bool RawPublic(EVP_PKEY* key, std::string* out) {
    // Goes in as the room in the buffer and comes back as the bytes written, hence the check after
    // the call.
    size_t size = kKeyBytes;
    out->assign(kKeyBytes, '\0');
    return EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(&(*out)[0]), &size) == 1 &&
           size == kKeyBytes;
}

// The X25519 shared secret of a private and a public key.
bool SharedSecret(EVP_PKEY* mine, const std::string& theirPublic, Secret* shared) {
    // The length is checked here because the next call is told to read kKeyBytes bytes, whatever
    // the string holds.
    if (theirPublic.size() != kKeyBytes) return false;
    Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, Bytes(theirPublic), kKeyBytes));
    PkeyCtx ctx(EVP_PKEY_CTX_new(mine, nullptr));
    size_t size = kKeyBytes;
    shared->bytes().assign(kKeyBytes, '\0');
    return theirs && ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
           EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) == 1 &&
           EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(&shared->bytes()[0]), &size) == 1 &&
           size == kKeyBytes;
}

// The sealing key of one seal: HKDF over the shared secret, salted with both
// public keys.
bool SealKey(const Secret& shared, const std::string& ephemeralPublic, const std::string& recipientPublic,
             Secret* key) {
    // HKDF runs through the same derive calls as a key exchange: the context is set up by
    // algorithm id, without a key object, and the shared secret is added as a parameter.
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    // The order is fixed: ephemeral key first, recipient key second. SealTo and OpenWith must
    // agree on it, or they derive different keys.
    const std::string salt = ephemeralPublic + recipientPublic;
    size_t size = kKeyBytes;
    key->bytes().assign(kKeyBytes, '\0');
    return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), Bytes(salt), static_cast<int>(salt.size())) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), Bytes(shared.bytes()), kKeyBytes) == 1 &&
           EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kSealInfo),
                                       sizeof(kSealInfo) - 1) == 1 &&
           EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(&key->bytes()[0]), &size) == 1 &&
           size == kKeyBytes;
}

}  // namespace

void Secret::Wipe() {
    // The bytes are overwritten before clear(), which only sets the length to zero and would leave
    // them in memory. OPENSSL_cleanse is used because a plain memset before a release may be
    // optimized away.
    if (!bytes_.empty()) OPENSSL_cleanse(&bytes_[0], bytes_.size());
    bytes_.clear();
}

std::string Base64Encode(const std::string& bytes) {
    // Four characters for each started group of three bytes, and one for the terminating NUL that
    // EVP_EncodeBlock writes. A 32-byte key needs 4 * 11 + 1 = 45, and the resize leaves 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), Bytes(bytes), static_cast<int>(bytes.size()));
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

bool Base64Decode(const std::string& text, std::string* bytes) {
    if (text.size() % 4 != 0) return false;
    // EVP_DecodeBlock skips blanks at the start and trims them at the end, which would upset the
    // length and padding counts here, so only characters of the alphabet get through.
    for (char c : text)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]), Bytes(text), static_cast<int>(text.size()));
    if (written < 0) return false;
    size_t padding = 0;
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. A 32-byte key has 44
    // characters ending in one '=': 33 bytes are written and 32 remain. An empty text gives an
    // empty result.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(written) - padding);
    *bytes = std::move(out);
    return true;
}

bool RandomBytes(size_t count, std::string* out) {
    out->assign(count, '\0');
    // A count of zero succeeds without asking the generator.
    return count == 0 || RAND_bytes(reinterpret_cast<unsigned char*>(&(*out)[0]), static_cast<int>(count)) == 1;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    // The comparison time can depend on the lengths but not on where the contents differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool DeriveKey(const std::string& passphrase, const std::string& salt, int iterations, Secret* key) {
    // A count that is not positive is refused before *key is touched.
    if (iterations <= 0) return false;
    key->bytes().assign(kKeyBytes, '\0');
    return PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), Bytes(salt),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), kKeyBytes,
                             reinterpret_cast<unsigned char*>(&key->bytes()[0])) == 1;
}

// The result is 28 bytes longer than the text: 5 bytes of text give 12 + 5 + 16 = 33. *sealed is
// written only when every step succeeded.
bool Seal(const Secret& key, const std::string& plain, const std::string& aad, std::string* sealed) {
    if (key.bytes().size() != kKeyBytes) return false;
    std::string nonce;
    // GCM must never see the same nonce twice under one key, so each call draws a new one and
    // stores it in front for Open.
    if (!RandomBytes(kNonceBytes, &nonce)) return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out = nonce;
    out.resize(kNonceBytes + plain.size() + kTagBytes);
    unsigned char* cipher = reinterpret_cast<unsigned char*>(&out[kNonceBytes]);
    int length = 0, final = 0;
    // The first init only chooses the cipher, so that the nonce length can be set before the
    // second init hands over key and nonce. Additional data goes in with a null output and must
    // come before the text. The ciphertext is as long as the text, so the tag belongs at cipher +
    // plain.size().
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key.bytes()), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &length, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + length, &final) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) != 1)
        return false;
    *sealed = std::move(out);
    return true;
}

bool Open(const Secret& key, const std::string& sealed, const std::string& aad, Secret* plain) {
    // Anything under 28 bytes cannot hold a nonce and a tag, and the subtraction below would wrap
    // around.
    if (key.bytes().size() != kKeyBytes || sealed.size() < static_cast<size_t>(kNonceBytes + kTagBytes)) return false;
    const size_t cipherBytes = sealed.size() - kNonceBytes - kTagBytes;
    std::string tag = sealed.substr(sealed.size() - kTagBytes);
    // One byte more than the text, so the buffer is not empty even for an empty text; the resize
    // below drops it.
    Secret out(std::string(cipherBytes + 1, '\0'));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0, final = 0;
    unsigned char* target = reinterpret_cast<unsigned char*>(&out.bytes()[0]);
    // The same order as in Seal. The tag must be set before the final call, which does the actual
    // check; until it succeeds the decrypted bytes stay in `out`, which is wiped on return, and
    // *plain is unchanged.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key.bytes()), Bytes(sealed)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), target, &length, Bytes(sealed) + kNonceBytes, static_cast<int>(cipherBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, &tag[0]) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), target + length, &final) != 1)
        return false;
    out.bytes().resize(cipherBytes);
    *plain = out;
    return true;
}

bool NewKeyPair(Secret* privateKey, std::string* publicKey) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) return false;
    // Takes ownership at once, so the key is freed on every way out.
    Pkey key(raw);
    size_t size = kKeyBytes;
    privateKey->bytes().assign(kKeyBytes, '\0');
    return EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(&privateKey->bytes()[0]),
                                        &size) == 1 &&
           size == kKeyBytes && RawPublic(key.get(), publicKey);
}

bool PublicKeyOf(const Secret& privateKey, std::string* publicKey) {
    Pkey key = PrivateKey(privateKey);
    return key && RawPublic(key.get(), publicKey);
}

// Each call makes its own ephemeral pair, whose private half is wiped on return, so the sender
// cannot open the seal afterwards. The result is 32 + 28 = 60 bytes longer than the text.
bool SealTo(const std::string& publicKey, const std::string& plain, const std::string& aad, std::string* sealed) {
    Secret ephemeral, shared, key;
    std::string ephemeralPublic;
    if (!NewKeyPair(&ephemeral, &ephemeralPublic)) return false;
    Pkey mine = PrivateKey(ephemeral);
    std::string body;
    if (!mine || !SharedSecret(mine.get(), publicKey, &shared) ||
        !SealKey(shared, ephemeralPublic, publicKey, &key) || !Seal(key, plain, aad, &body))
        return false;
    *sealed = ephemeralPublic + body;
    return true;
}

bool OpenWith(const Secret& privateKey, const std::string& sealed, const std::string& aad, Secret* plain) {
    // substr would throw if the text were shorter than the public key in front. A text of exactly
    // 32 bytes leaves an empty body, which Open refuses.
    if (sealed.size() < static_cast<size_t>(kKeyBytes)) return false;
    Pkey mine = PrivateKey(privateKey);
    std::string ephemeralPublic = sealed.substr(0, kKeyBytes), ownPublic;
    Secret shared, key;
    // The recipient's public key is part of the HKDF salt, so it is computed again from the
    // private key. The && chain keeps the order: each step needs the result of the one before.
    return mine && RawPublic(mine.get(), &ownPublic) && SharedSecret(mine.get(), ephemeralPublic, &shared) &&
           SealKey(shared, ephemeralPublic, ownPublic, &key) && Open(key, sealed.substr(kKeyBytes), aad, plain);
}

}  // namespace key_crypto
}  // namespace orve_standin
