// This machine's key pair: a uuid and an X25519 key pair, made on first use and
// kept in "/usr/orve/etc/.machinekey" (mode 0600) under the root. Internal to
// liborve-platform: the key stores and the auto-mount keys wrap with it.
#pragma once

#include <string>

#include "key_crypto.h"

namespace orve_standin {
namespace machine_key {

const int kErrMachineKey = 0x3C00;

struct Pair {
    std::string uuid;
    key_crypto::Secret privateKey;
    std::string publicKey;
};

// This machine's pair, made when the root holds none yet; false with
// kErrMachineKey recorded.
bool Load(Pair* pair);

// True when `text` is a uuid of 36 characters (hex digits and four dashes).
bool IsUuid(const std::string& text);

}  // namespace machine_key
}  // namespace orve_standin
