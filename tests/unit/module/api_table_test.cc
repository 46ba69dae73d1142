// The module as the host loads it: the exported table, its rows and entries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "expected_api_rows.h"
#include "webapi.h"

namespace {

using orve_test::kExpectedApiRows;

typedef ORVEAPIEntry Row;

// Loads the built module afresh for each test and finds its table by symbol name. The table lives
// inside the module, so table_ and the rows are valid only until TearDown closes the handle.
class ModuleTable : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail right here and not at the first call.
        // RTLD_LOCAL keeps the module's names out of the test program, so lookups have to go
        // through handle_.
        handle_ = dlopen(ORVE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto get = reinterpret_cast<const Row* (*)()>(dlsym(handle_, "GetAPITable"));
        ASSERT_NE(get, nullptr);
        table_ = get();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed assertion, so the handle may still be
        // null.
        if (handle_) dlclose(handle_);
    }
    void* handle_ = nullptr;
    const Row* table_ = nullptr;
};

TEST_F(ModuleTable, HoldsTheRowsInOrderThenTheZeroRow) {
    const size_t count = sizeof(kExpectedApiRows) / sizeof(kExpectedApiRows[0]);
    // Pins the length of the expected list itself, so that a row dropped from both the list and
    // the module would still be noticed.
    ASSERT_EQ(count, 56u);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Row& row = table_[i];
        // Stops the test if the table ends early; otherwise the loop would read on past its
        // closing row.
        ASSERT_NE(row.api, nullptr);
        EXPECT_STREQ(row.api, kExpectedApiRows[i].api);
        EXPECT_EQ(row.version, kExpectedApiRows[i].version);
        EXPECT_STREQ(row.method, kExpectedApiRows[i].method);
        ASSERT_NE(row.entry, nullptr);
        // Comparing the pointer with the exported symbol proves that the row leads to the right
        // function and that the entry is exported under its expected name.
        EXPECT_EQ(reinterpret_cast<void*>(row.entry), dlsym(handle_, kExpectedApiRows[i].entry)) << kExpectedApiRows[i].entry;
    }
    // A reader finds the end of the table by this row, as the loop over row->api further down
    // does, so it must directly follow the last real one.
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
    // These indexes count from zero, while the traces of the row test count from one: 28 and 29
    // are its rows 29 and 30.
    EXPECT_EQ(table_[28].entry, table_[29].entry);
    EXPECT_NE(table_[38].entry, table_[39].entry);
    std::set<void*> entries;
    for (const Row* row = table_; row->api; ++row) entries.insert(reinterpret_cast<void*>(row->entry));
    // 56 rows with 55 different entries: the snapshot list pair is the only sharing allowed.
    EXPECT_EQ(entries.size(), 55u);
}

TEST_F(ModuleTable, ExportsNothingButTheTableAndTheEntries) {
    // Handler classes and helpers stay inside the module.
    for (const char* hidden : {"_ZN12ShareHandler9ListShareEv", "_ZN12ShareHandler16ShareStrctToJsonEP14_tag_ORVESHAREPN4Json5ValueERS3_",
                               "gMoveTask"})
        EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

}  // namespace
