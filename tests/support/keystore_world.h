// A world for the key stores: plain folders alpha and beta, and two encrypted
// folders, vault (unlocked, mounted at boot) and locked, with a low key
// derivation count so that tests run fast.
#pragma once

namespace orve_test {

inline const char* kKeyStoreWorld = R"({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "alpha", "volume": "/volume1", "uuid": "aaaaaaaa-0000-4000-8000-000000000001"},
    {"name": "beta", "volume": "/volume1", "uuid": "bbbbbbbb-0000-4000-8000-000000000002"},
    {"name": "vault", "volume": "/volume1", "uuid": "cccccccc-0000-4000-8000-000000000003",
     "encrypted": {"password": "vault-pass-1", "mounted": true}, "auto_mount": true},
    {"name": "locked", "volume": "/volume1", "uuid": "dddddddd-0000-4000-8000-000000000004",
     "encrypted": {"password": "locked-pass-1", "mounted": false}}
  ]
})";

}  // namespace orve_test
