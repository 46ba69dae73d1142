// The key manager's calls on this machine's key pair (core/keys/machine_key.h).
#include "orve_keystore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "key_crypto.h"
#include "machine_key.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// The library's record of the pair; its private key only `withPrivateKey`.
__tag__MachineKey* Block(const machine_key::Pair& pair, bool withPrivateKey) {
    auto* key = static_cast<__tag__MachineKey*>(calloc(1, sizeof(__tag__MachineKey)));
    if (!key) {
        ORVE_SET_ERROR(kErrNoMemory);
        return nullptr;
    }
    snprintf(key->szUuid, sizeof(key->szUuid), "%s", pair.uuid.c_str());
    memcpy(key->publicKey, pair.publicKey.data(), sizeof(key->publicKey));
    if (withPrivateKey) {
        memcpy(key->privateKey, pair.privateKey.bytes().data(), sizeof(key->privateKey));
        key->hasPrivateKey = 1;
    }
    return key;
}

}  // namespace

__tag__MachineKey* ORVEShareMachineKeyGet(bool withPrivateKey) {
    ORVE_FAULT_POINT(nullptr);
    machine_key::Pair pair;
    if (!machine_key::Load(&pair)) return nullptr;
    return Block(pair, withPrivateKey);
}

__tag__MachineKey* ORVESharePublicMachineKeyConvert(const std::string& base64PublicKey) {
    ORVE_FAULT_POINT(nullptr);
    machine_key::Pair pair;
    if (!key_crypto::Base64Decode(base64PublicKey, &pair.publicKey) ||
        pair.publicKey.size() != static_cast<size_t>(key_crypto::kKeyBytes)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    return Block(pair, false);
}

std::string ORVEShareMachineUuidGet() {
    ORVE_FAULT_POINT(std::string());
    machine_key::Pair pair;
    return machine_key::Load(&pair) ? pair.uuid : std::string();
}

std::string ORVEShareBase64PublicMachineKeyGet() {
    ORVE_FAULT_POINT(std::string());
    machine_key::Pair pair;
    return machine_key::Load(&pair) ? key_crypto::Base64Encode(pair.publicKey) : std::string();
}
