// The module as the host loads it: the exported table, its rows and entries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "syslog_capture.h"
#include "test_root.h"
#include "webapi.h"

namespace {

typedef ORVEAPIEntry Row;

struct Expected {
    const char* api;
    int version;
    const char* method;
    const char* entry;
};

const Expected kRows[] = {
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

class ModuleTable : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(ORVE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto get = reinterpret_cast<const Row* (*)()>(dlsym(handle_, "GetAPITable"));
        ASSERT_NE(get, nullptr);
        table_ = get();
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    void* handle_ = nullptr;
    const Row* table_ = nullptr;
};

TEST_F(ModuleTable, HoldsTheRowsInOrderThenTheZeroRow) {
    const size_t count = sizeof(kRows) / sizeof(kRows[0]);
    ASSERT_EQ(count, 56u);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Row& row = table_[i];
        ASSERT_NE(row.api, nullptr);
        EXPECT_STREQ(row.api, kRows[i].api);
        EXPECT_EQ(row.version, kRows[i].version);
        EXPECT_STREQ(row.method, kRows[i].method);
        ASSERT_NE(row.entry, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(row.entry), dlsym(handle_, kRows[i].entry)) << kRows[i].entry;
    }
    const Row& end = table_[count];
    EXPECT_EQ(end.api, nullptr);
    EXPECT_EQ(end.version, 0);
    EXPECT_EQ(end.method, nullptr);
    EXPECT_EQ(end.entry, nullptr);
}

TEST_F(ModuleTable, GetAPITableAnswersTheExportedTableEveryTime) {
    auto get = reinterpret_cast<const Row* (*)()>(dlsym(handle_, "GetAPITable"));
    EXPECT_EQ(get(), table_);
    EXPECT_EQ(get(), static_cast<const Row*>(dlsym(handle_, "gTable")));
}

TEST_F(ModuleTable, SnapshotListVersionsShareOneEntryAndStoreInitVersionsDoNot) {
    EXPECT_EQ(table_[28].entry, table_[29].entry);
    EXPECT_NE(table_[38].entry, table_[39].entry);
    std::set<void*> entries;
    for (const Row* row = table_; row->api; ++row) entries.insert(reinterpret_cast<void*>(row->entry));
    EXPECT_EQ(entries.size(), 55u);
}

TEST_F(ModuleTable, ExportsNothingButTheTableAndTheEntries) {
    // Handler classes and helpers stay inside the module.
    for (const char* hidden : {"_ZN12ShareHandler9ListShareEv", "_ZN12ShareHandler16ShareStrctToJsonEP14_tag_ORVESHAREPN4Json5ValueERS3_",
                               "gMoveTask", "AnswerNotBuilt"})
        EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

TEST_F(ModuleTable, MethodsNotInThisBuildAnswer3300AndSayWhich) {
    orve_test::TestRoot root;
    orve_test::SyslogClear();
    const Row& create = table_[27];  // Snapshot create
    ORVE::APIRequest request(create.api, create.method, create.version, "admin", Json::Value(Json::objectValue));
    ORVE::APIResponse response;
    create.entry(&request, &response);
    Json::Value body = response.GetBody();
    EXPECT_FALSE(body["success"].asBool());
    EXPECT_EQ(body["error"]["code"].asInt(), 3300);
    EXPECT_TRUE(orve_test::SyslogContains("ShareSnapshotHandler::SnapshotCreate")) << orve_test::SyslogDump();
}

}  // namespace
