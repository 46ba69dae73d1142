// The module's API table as the web desktop and the host expect it, in table
// order: API name, version, method and the entry function's name.
#pragma once

namespace orve_test {

// A row is filled by position, so the order of the fields is part of the contract: method and
// entry are both strings side by side, and swapping them in a row still compiles. The pointers
// refer to string literals, which live as long as the program. Compare their text and not the
// pointers, because an equal literal in another translation unit may have another address.
struct ExpectedApiRow {
    // Part of a row's key, since method names recur across APIs: "decrypt" leads to Decrypt under
    // ORVE.Core.Share.Crypto and to DecryptByFile under ORVE.Core.Share.CryptoFile.
    const char* api;
    // Needed in the key as well: "init" of ORVE.Core.Share.KeyManager.Store is KeyManagerInit in
    // version 1 and KeyManagerInitByPath in version 2.
    int version;
    const char* method;
    // Not unique, so it can't serve as a key: versions 1 and 2 of the snapshot "list" both name
    // SnapshotList.
    const char* entry;
};

// Rows of one API need not be adjacent: "clone" of KeyManager.Store stands after the MachineKey
// row, away from the other Store rows, so sorting or regrouping the table would change the order
// it records. The length comes from the initialiser, so a new row needs no count to be updated.
// Being const at namespace scope, the array has internal linkage, and several test sources can
// include it without clashing.
const ExpectedApiRow kExpectedApiRows[] = {
    {"ORVE.Core.Share", 1, "create", "Create"},
    {"ORVE.Core.Share", 1, "set", "Update"},
    {"ORVE.Core.Share", 1, "validate_set", "ValidateUpdate"},
    {"ORVE.Core.Share", 1, "list", "List"},
    {"ORVE.Core.Share", 1, "get", "Get"},
    {"ORVE.Core.Share", 1, "delete", "Delete"},
    {"ORVE.Core.Share", 1, "validate_delete", "ValidateDelete"},
    {"ORVE.Core.Share", 1, "move_status", "ShareMoveStatus"},
    {"ORVE.Core.Share", 1, "stop_move", "ShareMoveStop"},
    {"ORVE.Core.Share", 1, "restore", "Restore"},
    {"ORVE.Core.Share", 1, "clone", "Clone"},
    {"ORVE.Core.Share.Crypto", 1, "encrypt", "Encrypt"},
    {"ORVE.Core.Share.Crypto", 1, "validate_encrypt", "ValidateEecrypt"},
    {"ORVE.Core.Share.Crypto", 1, "decrypt", "Decrypt"},
    {"ORVE.Core.Share.CryptoFile", 1, "decrypt", "DecryptByFile"},
    {"ORVE.Core.Share.Crypto.Key", 1, "export", "ExportKey"},
    {"ORVE.Core.Share.Crypto.Key", 1, "verify", "VerifyKey"},
    {"ORVE.Core.Share.Permission", 1, "list", "ListPermission"},
    {"ORVE.Core.Share.Permission", 1, "list_by_user", "ListPermissionByUser"},
    {"ORVE.Core.Share.Permission", 1, "list_by_group", "ListPermissionByGrp"},
    {"ORVE.Core.Share.Permission", 1, "set", "PermissionSet"},
    {"ORVE.Core.Share.Permission", 1, "set_by_user_group", "PermissionSetByUsrGrp"},
    {"ORVE.Core.Share.Migration", 1, "check", "Check"},
    {"ORVE.Core.Share.Migration", 1, "start", "MigrateStart"},
    {"ORVE.Core.Share.Migration", 1, "status", "MigrateStatus"},
    {"ORVE.Core.Share.Migration", 1, "stop", "MigrateStop"},
    {"ORVE.Core.Share.Migration.Task", 1, "list", "MigrateList"},
    {"ORVE.Core.Share.Snapshot", 1, "create", "SnapshotCreate"},
    {"ORVE.Core.Share.Snapshot", 1, "list", "SnapshotList"},
    {"ORVE.Core.Share.Snapshot", 2, "list", "SnapshotList"},
    {"ORVE.Core.Share.Snapshot", 1, "delete", "SnapshotDelete"},
    {"ORVE.Core.Share.Snapshot", 1, "set", "SnapshotEdit"},
    {"ORVE.Core.Share.Snapshot", 1, "set_schedule", "SnapshotScheduleSet"},
    {"ORVE.Core.Share.Snapshot", 1, "get_schedule", "SnapshotScheduleGet"},
    {"ORVE.Core.Share.Snapshot", 1, "check_shareconf", "CheckRestoreShareConfig"},
    {"ORVE.Core.Share.Snapshot", 1, "set_share_conf", "SnapshotShareConfSet"},
    {"ORVE.Core.Share.Snapshot", 1, "get_share_conf", "SnapshotShareConfGet"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "explore", "KeyManagerExplore"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "init", "KeyManagerInit"},
    {"ORVE.Core.Share.KeyManager.Store", 2, "init", "KeyManagerInitByPath"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "verify", "KeyManagerVerify"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "change_passphrase", "KeyManagerChangePassphrase"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "change_location", "KeyManagerChangeLocation"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "get", "KeyManagerGet"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "set", "KeyManagerSet"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "list", "KeyList"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "add", "KeyAdd"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "add_by_file", "KeyAddByFile"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "set", "KeySet"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "delete", "KeyDelete"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "mount", "KeyMount"},
    {"ORVE.Core.Share.KeyManager.Key", 1, "export", "KeyExport"},
    {"ORVE.Core.Share.KeyManager.MachineKey", 1, "get", "MachineKeyGet"},
    {"ORVE.Core.Share.KeyManager.Store", 1, "clone", "KeyManagerClone"},
    {"ORVE.Core.Share.KeyManager.AutoKey", 1, "list", "AutoKeyList"},
    {"ORVE.Core.Share.KeyManager.AutoKey", 1, "migrate", "AutoKeyMigrate"},
};

}  // namespace orve_test
