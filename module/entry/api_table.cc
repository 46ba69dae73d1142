/*
 * Turns each web-API name, version and method into one call on a handler object. The host gets the
 * table from GetAPITable, picks a row and calls its C function. That function instantiates Serve
 * for one handler class and one method, which builds the handler from the request and response,
 * runs the method and destroys the handler. No state is kept here between requests; what a method
 * has to say goes out through the response, because the whole chain returns void. A new API method
 * needs three things in step: the handler method, an ORVE_ENTRY line and a table row.
 */
#include "api_table.h"

#include "share_crypto_handler.h"
#include "share_handler.h"
#include "share_keymanager_handler.h"
#include "share_migration_handler.h"
#include "share_permission.h"
#include "share_snapshot_handler.h"

namespace {

// Every entry function: the handler lives on the entry's stack for exactly one
// method call and is destroyed also when the method throws.
template <class Handler, void (Handler::*Method)()>
void Serve(ORVE::APIRequest* request, ORVE::APIResponse* response) {
    // Class and method are template arguments, so a wrong pairing fails to compile instead of
    // failing at run time. The method has to be public, take no arguments and return void. The
    // handler's destructor runs after the method has returned, so whatever a handler holds as a
    // member lives until the reply has been written.
    Handler handler(request, response);
    (handler.*Method)();
}

}  // namespace

// Defines one exported function with C linkage, so its symbol is the bare entry name: two entries
// can't share a name, even for different handlers. Entry and method names may differ. For example
// ORVE_ENTRY(KeyManagerGet, ShareKeyManagerHandler, ConfigGet) defines KeyManagerGet, which calls
// Serve<ShareKeyManagerHandler, &ShareKeyManagerHandler::ConfigGet>. The default visibility keeps
// the symbol exported even when the module is built with hidden symbols.
#define ORVE_ENTRY(entry, Handler, method)                                      \
    extern "C" ORVE_EXPORT void entry(ORVE::APIRequest* request, ORVE::APIResponse* response) { \
        Serve<Handler, &Handler::method>(request, response);                     \
    }

// These definitions stand before gTable because the table takes their addresses. The first
// argument is the name used in the table's last column, the third must be spelled exactly as the
// handler class declares it. The table has one row more than there are entries here, since
// SnapshotList serves two rows.
ORVE_ENTRY(Create, ShareHandler, CreateShare)
ORVE_ENTRY(Update, ShareHandler, UpdateShare)
ORVE_ENTRY(ValidateUpdate, ShareHandler, PreActionUpdateShare)
ORVE_ENTRY(List, ShareHandler, ListShare)
ORVE_ENTRY(Get, ShareHandler, GetShare)
ORVE_ENTRY(Delete, ShareHandler, DeleteShare)
ORVE_ENTRY(ValidateDelete, ShareHandler, PreActionDeteleteShare)
ORVE_ENTRY(ShareMoveStatus, ShareHandler, MoveShareStatus)
ORVE_ENTRY(ShareMoveStop, ShareHandler, MoveShareStop)
ORVE_ENTRY(Restore, ShareHandler, RestoreShare)
ORVE_ENTRY(Clone, ShareHandler, CloneShare)
ORVE_ENTRY(Encrypt, ShareCryptoHandler, UnmountShare)
ORVE_ENTRY(ValidateEecrypt, ShareCryptoHandler, PreActionUnmountShare)
ORVE_ENTRY(Decrypt, ShareCryptoHandler, MountShareByPassword)
ORVE_ENTRY(DecryptByFile, ShareCryptoHandler, MountShareByFile)
ORVE_ENTRY(ExportKey, ShareCryptoHandler, ExportEncKEy)
ORVE_ENTRY(VerifyKey, ShareCryptoHandler, VerifyEncKey)
ORVE_ENTRY(ListPermission, SharePermission, ListSharePermission)
ORVE_ENTRY(ListPermissionByUser, SharePermission, ListSharePermissionByUsr)
ORVE_ENTRY(ListPermissionByGrp, SharePermission, ListSharePermissionByGrp)
ORVE_ENTRY(PermissionSet, SharePermission, SetSharePermission)
ORVE_ENTRY(PermissionSetByUsrGrp, SharePermission, SetSharePermissioniByUsrGrp)
ORVE_ENTRY(Check, ShareMigrationHandler, CheckShareACL)
ORVE_ENTRY(MigrateStart, ShareMigrationHandler, MigrateStart)
ORVE_ENTRY(MigrateStatus, ShareMigrationHandler, MigrateStatus)
ORVE_ENTRY(MigrateStop, ShareMigrationHandler, MigrateStop)
ORVE_ENTRY(MigrateList, ShareMigrationHandler, MigrateList)
ORVE_ENTRY(SnapshotCreate, ShareSnapshotHandler, SnapshotCreate)
ORVE_ENTRY(SnapshotList, ShareSnapshotHandler, SnapshotList)
ORVE_ENTRY(SnapshotDelete, ShareSnapshotHandler, SnapshotDelete)
ORVE_ENTRY(SnapshotEdit, ShareSnapshotHandler, SnapshotEdit)
ORVE_ENTRY(SnapshotScheduleSet, ShareSnapshotHandler, ScheduleSnapshotSet)
ORVE_ENTRY(SnapshotScheduleGet, ShareSnapshotHandler, ScheduleSnapshotGet)
ORVE_ENTRY(CheckRestoreShareConfig, ShareSnapshotHandler, CheckRestoreShareConfig)
ORVE_ENTRY(SnapshotShareConfSet, ShareSnapshotHandler, SnapshotShareConfSet)
ORVE_ENTRY(SnapshotShareConfGet, ShareSnapshotHandler, SnapshotShareConfGet)
ORVE_ENTRY(KeyManagerExplore, ShareKeyManagerHandler, KeyManagerExplore)
ORVE_ENTRY(KeyManagerInit, ShareKeyManagerHandler, KeyManagerInit)
ORVE_ENTRY(KeyManagerInitByPath, ShareKeyManagerHandler, KeyManagerInitByPath)
ORVE_ENTRY(KeyManagerVerify, ShareKeyManagerHandler, KeyManagerVerify)
ORVE_ENTRY(KeyManagerChangePassphrase, ShareKeyManagerHandler, KeyManagerChangePassphrase)
ORVE_ENTRY(KeyManagerChangeLocation, ShareKeyManagerHandler, KeyManagerChangeLocation)
ORVE_ENTRY(KeyManagerGet, ShareKeyManagerHandler, ConfigGet)
ORVE_ENTRY(KeyManagerSet, ShareKeyManagerHandler, ConfigSet)
ORVE_ENTRY(KeyList, ShareKeyManagerHandler, KeyList)
ORVE_ENTRY(KeyAdd, ShareKeyManagerHandler, KeyAdd)
ORVE_ENTRY(KeyAddByFile, ShareKeyManagerHandler, KeyAddByFile)
ORVE_ENTRY(KeySet, ShareKeyManagerHandler, KeySet)
ORVE_ENTRY(KeyDelete, ShareKeyManagerHandler, KeyDelete)
ORVE_ENTRY(KeyMount, ShareKeyManagerHandler, KeyMount)
ORVE_ENTRY(KeyExport, ShareKeyManagerHandler, KeyExport)
ORVE_ENTRY(MachineKeyGet, ShareKeyManagerHandler, MachineKeyGet)
ORVE_ENTRY(KeyManagerClone, ShareKeyManagerHandler, KeyManagerClone)
ORVE_ENTRY(AutoKeyList, ShareKeyManagerHandler, AutoKeyList)
ORVE_ENTRY(AutoKeyMigrate, ShareKeyManagerHandler, AutoKeyMigrate)

extern "C" {

// 56 rows and the zero row make 57. The size is repeated in the header, so adding a row means
// raising both numbers; one alone doesn't compile. The version is part of the binding: Store
// "init" runs KeyManagerInit for version 1 and KeyManagerInitByPath for version 2, while both
// versions of Snapshot "list" run the same SnapshotList, which gets no version argument from its
// entry. The published names don't always match the method names: Crypto "encrypt" ends in
// UnmountShare.
const ORVEAPIEntry gTable[57] = {
    {"ORVE.Core.Share", 1, "create", Create},
    {"ORVE.Core.Share", 1, "set", Update},
    {"ORVE.Core.Share", 1, "validate_set", ValidateUpdate},
    {"ORVE.Core.Share", 1, "list", List},
    {"ORVE.Core.Share", 1, "get", Get},
    {"ORVE.Core.Share", 1, "delete", Delete},
    {"ORVE.Core.Share", 1, "validate_delete", ValidateDelete},
    {"ORVE.Core.Share", 1, "move_status", ShareMoveStatus},
    {"ORVE.Core.Share", 1, "stop_move", ShareMoveStop},
    {"ORVE.Core.Share", 1, "restore", Restore},
    {"ORVE.Core.Share", 1, "clone", Clone},
    {"ORVE.Core.Share.Crypto", 1, "encrypt", Encrypt},
    {"ORVE.Core.Share.Crypto", 1, "validate_encrypt", ValidateEecrypt},
    {"ORVE.Core.Share.Crypto", 1, "decrypt", Decrypt},
    {"ORVE.Core.Share.CryptoFile", 1, "decrypt", DecryptByFile},
    {"ORVE.Core.Share.Crypto.Key", 1, "export", ExportKey},
    {"ORVE.Core.Share.Crypto.Key", 1, "verify", VerifyKey},
    {"ORVE.Core.Share.Permission", 1, "list", ListPermission},
    {"ORVE.Core.Share.Permission", 1, "list_by_user", ListPermissionByUser},
    {"ORVE.Core.Share.Permission", 1, "list_by_group", ListPermissionByGrp},
    {"ORVE.Core.Share.Permission", 1, "set", PermissionSet},
    {"ORVE.Core.Share.Permission", 1, "set_by_user_group", PermissionSetByUsrGrp},
    {"ORVE.Core.Share.Migration", 1, "check", Check},
    {"ORVE.Core.Share.Migration", 1, "start", MigrateStart},
    {"ORVE.Core.Share.Migration", 1, "status", MigrateStatus},
    {"ORVE.Core.Share.Migration", 1, "stop", MigrateStop},
    {"ORVE.Core.Share.Migration.Task", 1, "list", MigrateList},
    {"ORVE.Core.Share.Snapshot", 1, "create", SnapshotCreate},
    {"ORVE.Core.Share.Snapshot", 1, "list", SnapshotList},
    {"ORVE.Core.Share.Snapshot", 2, "list", SnapshotList},
    {"ORVE.Core.Share.Snapshot", 1, "delete", SnapshotDelete},
    {"ORVE.Core.Share.Snapshot", 1, "set", SnapshotEdit},
    {"ORVE.Core.Share.Snapshot", 1, "set_schedule", SnapshotScheduleSet},
    {"ORVE.Core.Share.Snapshot", 1, "get_schedule", SnapshotScheduleGet},
    {"ORVE.Core.Share.Snapshot", 1, "check_shareconf", CheckRestoreShareConfig},
    {"ORVE.Core.Share.Snapshot", 1, "set_share_conf", SnapshotShareConfSet},
    {"ORVE.Core.Share.Snapshot", 1, "get_share_conf", SnapshotShareConfGet},
    {"ORVE.Core.Share.KeyManager.Store", 1, "explore", KeyManagerExplore},
    {"ORVE.Core.Share.KeyManager.Store", 1, "init", KeyManagerInit},
    {"ORVE.Core.Share.KeyManager.Store", 2, "init", KeyManagerInitByPath},
    {"ORVE.Core.Share.KeyManager.Store", 1, "verify", KeyManagerVerify},
    {"ORVE.Core.Share.KeyManager.Store", 1, "change_passphrase", KeyManagerChangePassphrase},
    {"ORVE.Core.Share.KeyManager.Store", 1, "change_location", KeyManagerChangeLocation},
    {"ORVE.Core.Share.KeyManager.Store", 1, "get", KeyManagerGet},
    {"ORVE.Core.Share.KeyManager.Store", 1, "set", KeyManagerSet},
    {"ORVE.Core.Share.KeyManager.Key", 1, "list", KeyList},
    {"ORVE.Core.Share.KeyManager.Key", 1, "add", KeyAdd},
    {"ORVE.Core.Share.KeyManager.Key", 1, "add_by_file", KeyAddByFile},
    {"ORVE.Core.Share.KeyManager.Key", 1, "set", KeySet},
    {"ORVE.Core.Share.KeyManager.Key", 1, "delete", KeyDelete},
    {"ORVE.Core.Share.KeyManager.Key", 1, "mount", KeyMount},
    {"ORVE.Core.Share.KeyManager.Key", 1, "export", KeyExport},
    {"ORVE.Core.Share.KeyManager.MachineKey", 1, "get", MachineKeyGet},
    {"ORVE.Core.Share.KeyManager.Store", 1, "clone", KeyManagerClone},
    {"ORVE.Core.Share.KeyManager.AutoKey", 1, "list", AutoKeyList},
    {"ORVE.Core.Share.KeyManager.AutoKey", 1, "migrate", AutoKeyMigrate},
    {nullptr, 0, nullptr, nullptr},
};

// Hands out the address of the constant table itself, so the caller must not free it and may use
// it only while the module stays loaded. No row count is returned; a reader has to stop at the
// zero row.
const ORVEAPIEntry* GetAPITable(void) { return gTable; }

}  // extern "C"
