// ORVE.Core.Share list and get through orve-webapi on a small world: filters,
// paging, extra keys, errors mapped from platform failures, the shared lock,
// and parameters of the wrong JSON type.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Environment;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

// Media and MULTIMEDIA share a substring in different case for the filter tests, and the empty
// description checks that an empty text is answered as such. The tests count on six folders, all
// local, so adding or removing one means changing the totals, the page table and kAllNames.
const char kWorld[] = R"({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776,
               "free_bytes": 549755813888, "readonly": false}],
  "users":   [{"name": "admin", "uid": 1024, "groups": ["administrators", "users"]}],
  "groups":  [{"name": "administrators", "gid": 101}, {"name": "users", "gid": 100}],
  "conf":    {"maxshares": "256", "support_share_encryption": "yes"},
  "support": {"support_q4q": 0},
  "shares":  [{"name": "public",     "volume": "/volume1", "desc": "Public files"},
              {"name": "Media",      "volume": "/volume1", "desc": "Films"},
              {"name": "MULTIMEDIA", "volume": "/volume1", "desc": ""},
              {"name": "docs",       "volume": "/volume1", "desc": "Documents"},
              {"name": "backup",     "volume": "/volume1", "desc": "Nightly"},
              {"name": "photo",      "volume": "/volume1", "desc": "Pictures"}]
})";

// Has to name the same folders as kWorld; SetUp compares the two before each test.
const std::set<std::string> kAllNames = {"public", "Media", "MULTIMEDIA", "docs", "backup", "photo"};

// The keys of every folder object, and those written only where their condition holds.
const std::set<std::string> kBaseKeys = {"name", "desc", "is_usb_share", "uuid", "vol_path"};
const std::set<std::string> kConditionalBaseKeys = {"external_dev_type", "display_vol_name"};

// The description that the world gives the folder `name`.
Json::Value FixtureDesc(const std::string& name) {
    // Parsing kWorld again keeps the descriptions in one place. An unknown name gives null, which
    // equals no string, so a folder that is not in the world fails the comparison.
    Json::Value world;
    JsonText::FromString(kWorld, world);
    for (const Json::Value& share : world["shares"])
        if (share["name"] == Json::Value(name)) return share["desc"];
    return Json::Value();
}

std::vector<std::string> Names(const Json::Value& shares) {
    std::vector<std::string> names;
    // Anything but an array counts as no folders, so a malformed reply shows up as a wrong list
    // and not as a crash.
    if (!shares.isArray()) return names;
    // A name that is missing or not a string becomes "?", which keeps the count and the positions
    // right and matches no expected name.
    for (const Json::Value& share : shares) names.push_back(share["name"].isString() ? share["name"].asString() : "?");
    return names;
}

// The conditional keys are dropped, so the result can be compared for equality with kBaseKeys
// whether or not the platform wrote them. The value must be an object or null, as getMemberNames
// requires.
std::set<std::string> KeysOf(const Json::Value& object) {
    std::set<std::string> keys;
    for (const std::string& key : object.getMemberNames())
        if (!kConditionalBaseKeys.count(key)) keys.insert(key);
    return keys;
}

// SetUp loads the world once and later requests rely on what it left in scratch_. A test passes
// the raw result of Request to Data when it expects success, to ErrorCode when it expects a
// refusal, or to Reply when it wants to look at the object itself.
class ShareListGet : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string world = scratch_.WriteLocalFile("world.json", kWorld);
        // Only this first request carries --world; the tests then send theirs without it.
        const Json::Value data = Data(Request("list", {"--world", world}));
        // The order is taken from list itself and not assumed, so the paging tests compare pages
        // with the full listing.
        order_ = Names(data["shares"]);
        // A fatal failure in SetUp keeps googletest from running the test body, so no test runs on
        // a world that was not loaded as expected.
        ASSERT_EQ(kAllNames, std::set<std::string>(order_.begin(), order_.end()));
    }

    WebapiResult Request(const std::string& method, const std::vector<std::string>& args,
                         const Environment& env = {}) const {
        return scratch_.Request("ORVE.Core.Share", 1, method, args, env);
    }

    // The reply of a served request, which must be one JSON object.
    static Json::Value Reply(const WebapiResult& result) {
        // Exit status 0 is required of refused requests too, since ErrorCode also goes through
        // here: a refusal is a normal JSON reply. EXPECT is used because ASSERT needs a function
        // that returns void.
        EXPECT_EQ(0, result.exitStatus) << Describe(result);
        EXPECT_TRUE(result.outIsJson && result.reply.isObject()) << Describe(result);
        return result.reply;
    }

    // A failed request is recorded as a test failure but the function still returns, with null if
    // the reply has no data. Reading on from null gives null members and 0 from asInt, so the
    // caller goes on without throwing.
    static Json::Value Data(const WebapiResult& result) {
        const Json::Value reply = Reply(result);
        EXPECT_EQ(Json::Value(true), reply["success"]) << result.out;
        return reply["data"];
    }

    static int ErrorCode(const WebapiResult& result) {
        const Json::Value reply = Reply(result);
        EXPECT_EQ(Json::Value(false), reply["success"]) << result.out;
        EXPECT_TRUE(reply["error"]["code"].isInt()) << result.out;
        // The type is tested again because asInt throws on a value such as a string. No test
        // expects -1, so it cannot pass for a real code.
        return reply["error"]["code"].isInt() ? reply["error"]["code"].asInt() : -1;
    }

    Scratch scratch_;
    std::vector<std::string> order_;  // the folders in the order list gives them
};

// ---- list ----

TEST_F(ShareListGet, ListAnswersEveryFolderWithItsRecord) {
    const Json::Value data = Data(Request("list", {}));
    EXPECT_EQ(6, data["total"].asInt());
    ASSERT_EQ(order_, Names(data["shares"]));
    const Json::Value& shares = data["shares"];
    for (const Json::Value& share : shares) {
        SCOPED_TRACE(share["name"].asString());
        EXPECT_EQ(kBaseKeys, KeysOf(share)) << JsonText::ToString(share);
        EXPECT_EQ(FixtureDesc(share["name"].asString()), share["desc"]);
        EXPECT_EQ(Json::Value("/volume1"), share["vol_path"]);
        EXPECT_EQ(Json::Value(false), share["is_usb_share"]);
        // The value differs from what the world can tell, so only its type is checked here and its
        // uniqueness below.
        EXPECT_TRUE(share["uuid"].isString());
    }
    // A set drops duplicates, so two folders sharing a uuid would leave 5 entries and not 6.
    std::set<std::string> uuids;
    for (const Json::Value& share : shares) uuids.insert(share["uuid"].asString());
    EXPECT_EQ(6u, uuids.size()) << "every folder has its own uuid";
}

TEST_F(ShareListGet, ListPagesByOffsetAndLimit) {
    // first and count give the expected slice of order_. With offset=4 and limit=3 only two of the
    // six folders remain, so the slice is 4 and 2. A negative offset counts as 0 and a negative
    // limit as no limit, while limit=0 gives an empty page. Rows past the end use 0 and 0, which
    // keeps the iterators below within order_.
    const struct {
        std::vector<std::string> args;
        size_t first;
        size_t count;
    } kPages[] = {
        {{}, 0, 6},
        {{"offset=0", "limit=-1"}, 0, 6},
        {{"offset=1", "limit=3"}, 1, 3},
        {{"offset=4", "limit=3"}, 4, 2},
        {{"offset=5"}, 5, 1},
        {{"limit=2"}, 0, 2},
        {{"offset=-3"}, 0, 6},
        {{"limit=-5"}, 0, 6},
        {{"offset=2", "limit=0"}, 0, 0},
        {{"offset=6"}, 0, 0},
        {{"offset=9", "limit=2"}, 0, 0},
    };
    for (const auto& page : kPages) {
        std::string trace;
        for (const auto& arg : page.args) trace += arg + " ";
        SCOPED_TRACE(trace);
        const Json::Value data = Data(Request("list", page.args));
        // The total counts the folders before the page is cut, so it is 6 even for an empty page.
        EXPECT_EQ(6, data["total"].asInt());
        const std::vector<std::string> expected(order_.begin() + page.first,
                                                order_.begin() + page.first + page.count);
        EXPECT_EQ(expected, Names(data["shares"]));
    }
}

TEST_F(ShareListGet, ListFiltersByNameSubstringIgnoringCase) {
    const struct {
        const char* substr;
        std::set<std::string> names;
    } kFilters[] = {
        {"media", {"Media", "MULTIMEDIA"}},
        {"MeDiA", {"Media", "MULTIMEDIA"}},
        {"ulti", {"MULTIMEDIA"}},
        {"o", {"docs", "photo"}},
        {"PUBLIC", {"public"}},
        {"", kAllNames},
        {"zz", {}},
    };
    for (const auto& filter : kFilters) {
        SCOPED_TRACE(filter.substr);
        // Building the parameters as JSON makes each filter a string value, the empty one
        // included, which has to match every folder.
        Json::Value params;
        params["substr"] = filter.substr;
        const Json::Value data = Data(Request("list", {"--params", JsonText::ToString(params)}));
        const std::vector<std::string> names = Names(data["shares"]);
        // The folders are compared as a set, since this test is about which ones pass and not
        // about their order.
        EXPECT_EQ(filter.names, std::set<std::string>(names.begin(), names.end()));
        EXPECT_EQ(static_cast<int>(filter.names.size()), data["total"].asInt());
    }
}

TEST_F(ShareListGet, SubstringFilterCountsBeforePaging) {
    // Two folders match and one is returned, so the total must come from the filter's result and
    // not from the page.
    const Json::Value data = Data(Request("list", {"substr=media", "limit=1"}));
    EXPECT_EQ(2, data["total"].asInt());
    EXPECT_EQ(1u, Names(data["shares"]).size());
}

TEST_F(ShareListGet, ListFiltersByShareType) {
    // Leaving the parameter out lists local folders. A list holding only an unknown word behaves
    // the same way, but an empty list selects nothing. Known kinds that this world has no folders
    // of, such as usb, give a total of 0.
    const struct {
        std::vector<std::string> args;
        bool listsLocalFolders;
    } kTypes[] = {
        {{}, true},
        {{"shareType=local"}, true},
        {{"shareType=all"}, true},
        {{"shareType=[\"usb\",\"local\"]"}, true},
        {{"shareType=[\"bogus\"]"}, true},
        {{"shareType=usb"}, false},
        {{"shareType=[\"sata\",\"cluster\"]"}, false},
        {{"shareType=[]"}, false},
    };
    for (const auto& type : kTypes) {
        SCOPED_TRACE(type.args.empty() ? "no shareType" : type.args[0]);
        const Json::Value data = Data(Request("list", type.args));
        EXPECT_EQ(type.listsLocalFolders ? 6 : 0, data["total"].asInt());
        EXPECT_EQ(type.listsLocalFolders ? 6u : 0u, Names(data["shares"]).size());
    }
}

// Each word of "additional" adds exactly its keys to every folder object; for
// a plain folder of this world their values are fixed.
TEST_F(ShareListGet, AdditionalWordsAddTheirKeys) {
    // A word may add more than its own name: is_share_moving also brings task_id, and encryption
    // brings enc_auto_mount. Words are matched with their case, so "Hidden" adds nothing, just
    // like a word that does not exist.
    const struct {
        const char* word;
        const char* keys;  // a JSON object: key -> value, null where the value is the platform's
    } kWords[] = {
        {"hidden", R"({"hidden": false})"},
        {"encryption", R"({"encryption": 0, "enc_auto_mount": false})"},
        {"advance_privilege", R"({"disable_list": false, "disable_modify": false, "disable_download": false})"},
        {"recyclebin", R"({"enable_recycle_bin": null, "recycle_bin_admin_only": null})"},
        {"advance_setting", R"({"hide_unreadable": null})"},
        {"is_aclmode", R"({"is_aclmode": null})"},
        {"migrate", R"({"migrate": null})"},
        {"is_service_share", R"({"is_service_share": null})"},
        {"disable_list", R"({"disable_list": false})"},
        {"disable_modify", R"({"disable_modify": false})"},
        {"disable_download", R"({"disable_download": false})"},
        {"unite_permission", R"({"unite_permission": null})"},
        {"is_support_acl", R"({"is_support_acl": null})"},
        {"is_sync_share", R"({"is_sync_share": false})"},
        {"is_force_readonly", R"({"is_force_readonly": false})"},
        {"force_readonly_reason", R"({"force_readonly_reason": ""})"},
        {"force_readonly_subscriber", R"({"force_readonly_subscriber": ""})"},
        {"is_share_moving", R"({"is_share_moving": false, "task_id": ""})"},
        {"is_exfat_share", R"({"is_exfat_share": false})"},
        {"is_cluster_share", R"({"is_cluster_share": false})"},
        {"Hidden", "{}"},
        {"no_such_word", "{}"},
    };
    for (const auto& word : kWords) {
        SCOPED_TRACE(word.word);
        Json::Value expected;
        // A mistyped table entry stops the test here and does not pass as a word without keys.
        ASSERT_TRUE(JsonText::FromString(word.keys, expected));
        std::set<std::string> expectedKeys = kBaseKeys;
        for (const std::string& key : expected.getMemberNames()) expectedKeys.insert(key);

        // The word is sent as a one-element JSON array, and the filter narrows the reply to the
        // folder public, whose values the table describes.
        const Json::Value data =
            Data(Request("list", {"additional=[\"" + std::string(word.word) + "\"]", "substr=public"}));
        ASSERT_EQ(1u, Names(data["shares"]).size());
        const Json::Value& share = data["shares"][0];
        // Comparing the full key sets catches both a missing key and one that the word should not
        // add.
        EXPECT_EQ(expectedKeys, KeysOf(share)) << JsonText::ToString(share);
        for (const std::string& key : expected.getMemberNames()) {
            // Where the table holds null, either boolean is accepted, but the key must be present
            // with that type.
            if (expected[key].isNull())
                EXPECT_TRUE(share[key].isBool()) << key << " in " << JsonText::ToString(share);
            else
                EXPECT_EQ(expected[key], share[key]) << key;
        }
    }
}

TEST_F(ShareListGet, AdditionalThatIsNotAnArrayAddsNothing) {
    // The bare word arrives as a string, and one word outside an array is not taken as a list of
    // one: the request succeeds with the base keys alone.
    const Json::Value data = Data(Request("list", {"additional=hidden"}));
    EXPECT_EQ(6, data["total"].asInt());
    for (const Json::Value& share : data["shares"]) EXPECT_EQ(kBaseKeys, KeysOf(share));
}

// ---- get ----

TEST_F(ShareListGet, GetAnswersTheNamedFolder) {
    const Json::Value data = Data(Request("get", {"name=public"}));
    EXPECT_EQ(Json::Value("public"), data["name"]);
    EXPECT_EQ(Json::Value("Public files"), data["desc"]);
    EXPECT_EQ(Json::Value("/volume1"), data["vol_path"]);
    EXPECT_EQ(kBaseKeys, KeysOf(data)) << JsonText::ToString(data);

    const Json::Value listed = Data(Request("list", {"substr=public"}))["shares"][0];
    // The objects are compared whole, so a key or value that only one of the two methods writes
    // fails here.
    EXPECT_EQ(listed, data) << "get and list describe a folder alike";

    const Json::Value extra = Data(Request("get", {"name=Media", "additional=[\"hidden\",\"is_share_moving\"]"}));
    EXPECT_EQ(Json::Value("Films"), extra["desc"]);
    EXPECT_EQ(Json::Value(false), extra["hidden"]);
    EXPECT_EQ(Json::Value(false), extra["is_share_moving"]);
}

TEST_F(ShareListGet, GetRefusesAMissingFolderOrABadName) {
    // The name has to match in full: publi finds nothing, although as a substr it would find
    // public. A value that reads as JSON keeps its type, so name=7 is a number and is refused with
    // 403 like a missing name, while an unknown folder gives 402.
    const struct {
        std::vector<std::string> args;
        int code;
    } kCases[] = {
        {{"name=nosuchfolder"}, 402},
        {{"name=publi"}, 402},
        {{}, 403},
        {{"name=7"}, 403},
        {{"name=[\"public\"]"}, 403},
        {{"name={}"}, 403},
        {{"name=null"}, 403},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.empty() ? "no name" : c.args[0]);
        EXPECT_EQ(c.code, ErrorCode(Request("get", c.args)));
    }
}

// ---- platform failures ----

TEST_F(ShareListGet, PlatformFailuresMapToTheirCodes) {
    // The rows with a bad additional fix which error wins. The 403 for the parameter comes before
    // the 3300 of a failed enumeration or get, but a folder that is not found gives 402 even then.
    // The rows ending in @2 arm the same faults, yet their requests must succeed.
    const struct {
        const char* method;
        std::vector<std::string> args;
        const char* faults;
        int code;  // 0: success
    } kCases[] = {
        {"list", {}, "QARNShareEnum=0x2900", 3300},
        {"list", {}, "QARNCSzListAlloc=0x0100", 3300},
        {"list", {"additional=\"hidden\""}, "QARNShareEnum=0x2900", 403},
        {"list", {}, "QARNShareEnum=0x2900@2", 0},
        {"get", {"name=public"}, "ORVEShareGet=0x1400", 402},
        {"get", {"name=public"}, "ORVEShareGet=0x2900", 3300},
        {"get", {"name=public", "additional=\"hidden\""}, "ORVEShareGet=0x2900", 403},
        {"get", {"name=public", "additional=\"hidden\""}, "ORVEShareGet=0x1400", 402},
        {"get", {"name=public"}, "ORVEShareGet=0x1400@2", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.faults);
        const WebapiResult result = Request(c.method, c.args, {{"ORVE_FAULTS", c.faults}});
        if (c.code == 0)
            EXPECT_EQ(Json::Value(true), Reply(result)["success"]) << result.out;
        else
            EXPECT_EQ(c.code, ErrorCode(result));
    }
}

// ---- locks ----

// Holds an flock on a file under the root, as another request would.
class HeldLock {
public:
    // O_CREAT is there because the lock file need not exist yet. LOCK_NB makes a lock that cannot
    // be had fail at once, where a blocking flock would hang the test.
    HeldLock(const std::string& realPath, int operation) : fd_(::open(realPath.c_str(), O_RDWR | O_CREAT, 0644)) {
        EXPECT_LE(0, fd_) << realPath;
        EXPECT_EQ(0, ::flock(fd_, operation | LOCK_NB)) << realPath;
    }
    // Closing the descriptor gives up the flock, so the lock lasts exactly as long as the object's
    // scope.
    ~HeldLock() { ::close(fd_); }
    // A copy would close the same descriptor a second time, and the first close would already drop
    // the lock.
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

TEST_F(ShareListGet, GetWaitsOnlyBrieflyForTheSharedLock) {
    // Scales the program's waits down, so the request that is meant to give up on the lock does so
    // quickly.
    const Environment shortWaits = {{"ORVE_WAIT_SCALE", "0.05"}};
    {
        // The braces matter: the exclusive lock must be released before the shared one is taken
        // below, or that non-blocking flock would fail.
        HeldLock exclusive(scratch_.RealPath("/tmp/sharelock"), LOCK_EX);
        EXPECT_EQ(3328, ErrorCode(Request("get", {"name=public"}, shortWaits)));
        EXPECT_EQ(6, Data(Request("list", {}, shortWaits))["total"].asInt()) << "list takes no lock";
    }
    {
        // A shared lock held by someone else does not hinder get, so get itself asks for no more
        // than a shared one.
        HeldLock shared(scratch_.RealPath("/tmp/sharelock"), LOCK_SH);
        EXPECT_EQ(Json::Value("public"), Data(Request("get", {"name=public"}, shortWaits))["name"]);
    }
    // With both locks released the same request succeeds, so the earlier 3328 left nothing behind.
    EXPECT_EQ(Json::Value("public"), Data(Request("get", {"name=public"}, shortWaits))["name"]);
}

TEST_F(ShareListGet, EncryptionLockFileDoesNotBlockListOrGet) {
    // Creating the empty file is all it takes; its presence alone makes delete answer 3328, but
    // reading goes on.
    std::ofstream(scratch_.RealPath("/tmp/enc.share.lock")) << "";
    EXPECT_EQ(Json::Value("public"), Data(Request("get", {"name=public"}))["name"]);
    EXPECT_EQ(6, Data(Request("list", {}))["total"].asInt());
}

// ---- wrong JSON types ----

// Every such request succeeds; list's "total" still counts each folder that
// passes (paging never changes it), and nothing changes. -1: what the value
// gives is not settled, only that it is answered.
TEST_F(ShareListGet, ParametersOfTheWrongTypeAreAnsweredAndChangeNothing) {
    // The limits of 1e300 and -1e300 lie far outside any integer type and must still be answered.
    // A number as shareType names no kind, so the total is 0, whereas a wrong substr or additional
    // is passed over and all 6 folders are counted.
    const struct {
        const char* method;
        std::vector<std::string> args;
        int total;
    } kCases[] = {
        {"list", {"offset=\"x\""}, 6},
        {"list", {"offset=1.5"}, 6},
        {"list", {"offset=[]"}, 6},
        {"list", {"limit=1e300"}, 6},
        {"list", {"limit=-1e300"}, 6},
        {"list", {"limit=true"}, 6},
        {"list", {"substr={}"}, 6},
        {"list", {"substr=5"}, 6},
        {"list", {"additional=[{}]"}, 6},
        {"list", {"additional=[1,null,[\"hidden\"]]"}, 6},
        {"list", {"shareType={}"}, -1},
        {"list", {"shareType=[{},7]"}, -1},
        {"list", {"shareType=12"}, 0},  // no words: no kind of folder
        {"list", {"check_mounted=\"yes\""}, 6},
        {"list", {"check_mounted=true", "check_mounted_exceptions=5"}, 6},
        {"list", {"check_mounted=true", "check_mounted_exceptions=[{}]"}, 6},
        {"get", {"name=public", "additional=[{}]"}, -1},
        {"get", {"name=public", "shareType={}"}, -1},
        {"get", {"name=public", "check_mounted=[]"}, -1},
    };
    // Taken before the first odd request and compared whole at the end, so a changed description,
    // uuid or order would show as well as a lost folder.
    const Json::Value before = Data(Request("list", {}));
    for (const auto& c : kCases) {
        std::string trace = c.method;
        for (const auto& arg : c.args) trace += " " + arg;
        SCOPED_TRACE(trace);
        const Json::Value reply = Reply(Request(c.method, c.args));
        EXPECT_EQ(Json::Value(true), reply["success"]) << JsonText::ToString(reply);
        // For get the total is not used; what counts is that the named folder still comes back
        // with its own description.
        if (std::string(c.method) == "get") {
            EXPECT_EQ(Json::Value("public"), reply["data"]["name"]);
            EXPECT_EQ(Json::Value("Public files"), reply["data"]["desc"]);
        } else if (c.total >= 0) {
            EXPECT_EQ(c.total, reply["data"]["total"].asInt()) << JsonText::ToString(reply);
        }
    }
    EXPECT_EQ(before, Data(Request("list", {})));
}

}  // namespace
