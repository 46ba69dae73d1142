// Fault points: arming (every call, only the K-th), the spec syntax, and every
// platform function failing as described for it with the armed error number.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include <functional>

#include "json_text.h"
#include "orve_acl.h"
#include "orve_cgi.h"
#include "orve_conf.h"
#include "orve_feasibility.h"
#include "orve_index.h"
#include "orve_log.h"
#include "orve_retention.h"
#include "orve_service.h"
#include "orve_sched.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_snapshot.h"
#include "orve_standin.h"
#include "orve_volume.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

using orve_standin::ArmFault;
using orve_standin::ArmFaultsFromSpec;
using orve_standin::ClearFaults;
using orve_standin::FaultHit;

TEST(FaultPoint, EveryCallFailsWithoutK) {
    orve_test::TestRoot root;
    // Without a third argument the fault stays armed for all later calls of that function, until
    // ClearFaults.
    ArmFault("ORVEShareGet", 0x0400);
    for (int i = 0; i < 3; ++i) {
        PORVESHARE share = nullptr;
        EXPECT_LT(ORVEShareGet("public", &share), 0);
        EXPECT_EQ(QARNCErrGet(), 0x0400);
    }
    ClearFaults();
    PORVESHARE share = nullptr;
    EXPECT_EQ(ORVEShareGet("public", &share), 0);
    ORVEShareFree(share);
}

TEST(FaultPoint, OnlyTheKthCallFromArmingFails) {
    orve_test::TestRoot root;
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("public", &share), 0);  // calls before arming do not count
    ORVEShareFree(share);
    // The count starts at arming, so the successful call above does not use up one of the two.
    ArmFault("ORVEShareGet", 0x1400, 2);
    std::vector<bool> failed;
    for (int i = 0; i < 4; ++i) {
        // Reset in each round, so that after the failing call the free does not receive the record
        // released in the round before.
        share = nullptr;
        failed.push_back(ORVEShareGet("public", &share) < 0);
        ORVEShareFree(share);
    }
    // The second call fails and the fault is then spent: the third and fourth succeed without
    // ClearFaults.
    EXPECT_EQ(failed, (std::vector<bool>{false, true, false, false}));
}

TEST(FaultPoint, CountersArePerFunction) {
    // ORVEShareSnapList has no count and yields 7 at each hit. ORVEShareGet yields its error at
    // its second hit only, and the hits on the other function in between do not move its counter.
    // FaultHit both asks and counts, and 0 means no fault.
    ASSERT_TRUE(ArmFaultsFromSpec("ORVEShareGet=0x10@2,ORVEShareSnapList=7"));
    EXPECT_EQ(FaultHit("ORVEShareSnapList"), 7);
    EXPECT_EQ(FaultHit("ORVEShareGet"), 0);
    EXPECT_EQ(FaultHit("ORVEShareSnapList"), 7);
    EXPECT_EQ(FaultHit("ORVEShareGet"), 0x10);
    EXPECT_EQ(FaultHit("ORVEShareGet"), 0);
    EXPECT_EQ(FaultHit("QARNShareIsExist"), 0);
    ClearFaults();
    EXPECT_EQ(FaultHit("ORVEShareSnapList"), 0);
}

// The names a spec may use are those of the points built into the libraries:
// plain functions, named members and the host's points.
TEST(FaultPoint, ASpecNamingNoFaultPointIsRefusedWithTheName) {
    // Names are matched whole and with their case: a name cut short by one letter or written in
    // small letters is unknown.
    for (const char* name : {"ORVEShareGet", "OrveConf::Def", "KeyStore::write_cfg", "statfs64"})
        EXPECT_TRUE(orve_standin::IsFaultPoint(name)) << name;
    for (const char* name : {"NoSuchFunction", "ORVEShareGe", "orveshareget", ""})
        EXPECT_FALSE(orve_standin::IsFaultPoint(name)) << name;
    std::string error;
    // The first item is well formed and known, so this shows that nothing is armed until the whole
    // spec has been accepted. The error text names the item at fault.
    EXPECT_FALSE(ArmFaultsFromSpec("ORVEShareGet=0x1400,NoSuchFunction=0x1234", &error));
    EXPECT_NE(error.find("NoSuchFunction has no fault point"), std::string::npos) << error;
    EXPECT_EQ(FaultHit("ORVEShareGet"), 0) << "a refused spec arms nothing";
}

struct SpecCase {
    const char* spec;
    bool valid;
};

class FaultSpec : public ::testing::TestWithParam<SpecCase> {
protected:
    // Valid rows leave their faults armed, and these would otherwise carry over into whatever runs
    // next.
    void TearDown() override { ClearFaults(); }
};

TEST_P(FaultSpec, IsParsedWholeOrNotAtAll) {
    ClearFaults();
    EXPECT_EQ(ArmFaultsFromSpec(GetParam().spec), GetParam().valid) << GetParam().spec;
    if (!GetParam().valid) {
        // Some refused rows begin with a good ORVEShareGet item, so this catches a parser that
        // arms items as it reads them.
        EXPECT_EQ(FaultHit("ORVEShareGet"), 0) << "a refused spec arms nothing";
    }
}

// An error number is hexadecimal with 0x or decimal, so 5120 is the same as 0x1400, and an empty
// spec is valid. Blanks may surround the parts but not split a name. Zero is refused as an error,
// since FaultHit uses it for no fault, and as a count, since counting starts at 1. A trailing
// comma or a bare 0x refuses the whole spec.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultSpec,
    ::testing::Values(SpecCase{"ORVEShareGet=0x1400,ORVEShareSnapList=0x2900@2", true},
                      SpecCase{"ORVEShareGet=5120", true}, SpecCase{" ORVEShareGet = 0x1400 @ 1 ", true},
                      SpecCase{"OrveConf::Def=0x0D00", true}, SpecCase{"", true}, SpecCase{"ORVEShareGet=zz", false},
                      SpecCase{"ORVEShareGet=0x1400,Other", false}, SpecCase{"ORVEShareGet=0x1400,", false},
                      SpecCase{"ORVEShareGet=0", false}, SpecCase{"ORVEShareGet=0x1400@0", false},
                      SpecCase{"ORVEShareGet=0x1400@x", false}, SpecCase{"ORVEShareGet=-1", false},
                      SpecCase{"=0x1400", false}, SpecCase{"ORVE Share=1", false}, SpecCase{"ORVEShareGet=0x", false},
                      SpecCase{"NoSuchFunction=0x1234", false}, SpecCase{"ORVEShareGet=0x1400,Nope=1@2", false}));

// ---- every function at its fault point ----

const char kWorld[] = R"JSON({
  "volumes": [{"path": "/volume1", "fs": "btrfs"}, {"path": "/volumeUSB1/usbshare", "fs": "vfat", "external": "usb"}],
  "support": {"support_q4q": 1},
  "conf": {"key": "value"},
  "services": {"svc": {"enabled": true, "controllable": true, "display": "Service", "uses": ["f"]}},
  "mounts": [{"path": "/volume1/f/m", "fs": "ext4"}],
  "shares": [{"name": "f", "volume": "/volume1", "encrypted": {"password": "pw", "mounted": true},
              "synced": true, "service_share": true, "readonly": {"reason": "r", "subscriber": "s"},
              "nodatacow": true, "compress": true, "acl_mode": true,
              "snapshots": [{"name": "s1"}], "snapconf": {"k": "v"},
              "schedule": {"enabled": true, "schedule": {}}, "retention": {"enabled": true}},
             {"name": "sdf", "volume": "/volume1", "external": "sd"},
             {"name": "usbf", "volume": "/volumeUSB1/usbshare", "external": "usb"},
             {"name": "sataf", "volume": "/volume1", "external": "sata"}]})JSON";

// What a row may use without fetching it. The fixture owns the record and frees it in TearDown, so
// rows must not free it.
struct Context {
    PORVESHARE share;
    // The scheduled task of folder "f", as its snapshot configuration names it.
    int taskId;
};

// One function with the way its failure looks. The test runs the row three times in one world,
// without the fault, with it and after clearing it, so a row must be repeatable and must succeed
// whenever nothing is armed.
struct FaultRow {
    // Must be a name that IsFaultPoint knows. It also becomes the name of the test case, so it may
    // appear only once in the table.
    const char* point;
    // Calls the function; true when it answered as it does on failure.
    std::function<bool(Context&)> failed;
};

int AcceptAll(const char*, PQARNSZHASH, void*) { return 1; }
int GoOn(PORVESHARE, void*) { return 1; }

// Lends a fresh list to the call and frees it afterwards, whatever the outcome. The call gets the
// list's address, because functions such as QARNCSzListPush take it that way.
template <typename T>
bool WithList(T call) {
    PQARNSZLIST list = QARNCSzListAlloc(4);
    bool failed = call(&list);
    QARNCSzListFree(list);
    return failed;
}

// Runs the call on an object of its own, loaded from the fixture's task. The results of allocating
// and loading are not looked at, so a row built on this must judge by its own call alone.
template <typename T>
bool WithTask(Context& c, T call) {
    PORVESCHEDTASK task = ORVESchedTaskAlloc();
    ORVESchedTaskLoad(c.taskId, task);
    bool failed = call(task);
    ORVESchedTaskFree(task);
    return failed;
}

// For the getters that share this shape. The flag itself does not matter here: a negative return
// is the failure, so 0 and 1 both count as success.
bool Flag(int (*get)(PORVESHARE, int*), Context& c) {
    int value = 0;
    return get(c.share, &value) < 0;
}

// A new key file of the password "pw"; its system path, empty when not written.
std::string WriteKeyFile() {
    // Gives each call a path of its own, since a row runs several times and no run should meet a
    // file left by the one before.
    static int serial = 0;
    const std::string path = "/tmp/fault-key-" + std::to_string(++serial);
    // The middle argument must be the same string that the reading row passes. The empty result
    // stands for a failed write.
    return ORVEShareEncKeyFileWrite(path.c_str(), "orve-standin/share-key-file/v1", "pw") < 0 ? "" : path;
}

// The text is freed on the failing path too, which is harmless because it starts as null and free
// accepts that.
bool Text(int (*get)(const char*, char**)) {
    char* text = nullptr;
    int rc = get("f", &text);
    free(text);
    return rc < 0;
}

// Failure looks different from function to function: a negative number, a null pointer, false, an
// empty string or a non-zero code. Where 0 is the failing answer, the world or the row is set up
// so that the normal answer is not 0. BlShareIIsSDSection, for example, is asked about "sdf",
// which the world marks as an sd folder.
const FaultRow kRows[] = {
    {"QARNCSzListAlloc",
     [](Context&) {
         // With the fault armed the pointer is null and is still passed to the free function, so
         // that must accept null. Several rows below count on the same.
         PQARNSZLIST l = QARNCSzListAlloc(4);
         QARNCSzListFree(l);
         return !l;
     }},
    {"QARNCSzListPush", [](Context&) { return WithList([](PQARNSZLIST* l) { return QARNCSzListPush(l, "x") < 0; }); }},
    {"QARNCSzListGet",
     [](Context&) {
         return WithList([](PQARNSZLIST* l) {
             // Without an item at index 0 a null answer would be the normal one, and the row would
             // fail with no fault armed.
             QARNCSzListPush(l, "x");
             return !QARNCSzListGet(*l, 0);
         });
     }},
    {"QARNCSzHashAlloc",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         QARNCSzHashFree(h);
         return !h;
     }},
    {"QARNCSzHashSetValue",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         bool failed = QARNCSzHashSetValue(&h, "k", "v") < 0;
         QARNCSzHashFree(h);
         return failed;
     }},
    {"QARNCSzHashGetValue",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         // Stored first so that a null answer can only come from the fault.
         QARNCSzHashSetValue(&h, "k", "v");
         bool failed = !QARNCSzHashGetValue(h, "k");
         QARNCSzHashFree(h);
         return failed;
     }},
    {"QARNCFileExist", [](Context&) { return QARNCFileExist("/volume1") < 0; }},
    {"QARNCUnicodeUTF8StrUpper",
     [](Context&) {
         char b[8];
         return QARNCUnicodeUTF8StrUpper("ab", b, 8) < 0;
     }},
    {"QARNCProcAlive", [](Context&) { return QARNCProcAlive(getpid()) == 0; }},
    {"QARNCSupportGet", [](Context&) { return QARNCSupportGet("support_q4q") == 0; }},
    {"OrveConf::Def", [](Context&) { return OrveConf().Def("key", "fallback") == "fallback"; }},
    {"ORVEShareGet",
     [](Context&) {
         PORVESHARE s = nullptr;
         int rc = ORVEShareGet("f", &s);
         ORVEShareFree(s);
         return rc < 0;
     }},
    {"QARNShareEnum",
     [](Context&) {
         ORVESHARE_ENUM_FILTER filter{GoOn, nullptr};
         return WithList([&](PQARNSZLIST* l) { return QARNShareEnum(l, &filter) < 0; });
     }},
    {"ORVEShareDBEnumTypeMatched", [](Context& c) { return ORVEShareDBEnumTypeMatched(c.share, 0x307) < 0; }},
    {"BlShareIIsSDSection", [](Context&) { return BlShareIIsSDSection("sdf") == 0; }},
    {"BlShareIIsUsbSection", [](Context&) { return BlShareIIsUsbSection("usbf") == 0; }},
    {"BlShareIIsSATASection", [](Context&) { return BlShareIIsSATASection("sataf") == 0; }},
    {"QARNShareIsEncryptionGet", [](Context& c) { return Flag(QARNShareIsEncryptionGet, c); }},
    {"QARNShareEncryptPathGet",
     [](Context&) {
         char b[64];
         return QARNShareEncryptPathGet("/volume1/f", b, sizeof(b)) < 0;
     }},
    {"ORVEShareUuidGet",
     [](Context& c) {
         // Room for the 36 characters of a UUID and the terminator.
         char b[37];
         return ORVEShareUuidGet(c.share, b, sizeof(b)) < 0;
     }},
    {"QARNShareIsWinShareGet", [](Context& c) { return Flag(QARNShareIsWinShareGet, c); }},
    {"QARNShareIsSkipSmbPermGet", [](Context& c) { return Flag(QARNShareIsSkipSmbPermGet, c); }},
    {"ORVEShareNeedMigrate", [](Context& c) { return Flag(ORVEShareNeedMigrate, c); }},
    {"QARNShareIsServiceShareName", [](Context&) { return QARNShareIsServiceShareName("f") == 0; }},
    {"ORVEShareIsSupportAcl", [](Context& c) { return ORVEShareIsSupportAcl(c.share) == 0; }},
    {"QARNShareACLStatusGet", [](Context& c) { return Flag(QARNShareACLStatusGet, c); }},
    {"QARNShareIsReadOnlyGet", [](Context& c) { return Flag(QARNShareIsReadOnlyGet, c); }},
    {"ORVEShareAttrReadOnlyCanReg",
     [](Context&) {
         // Fits the function to the two arguments that Text expects by fixing the middle one at 0.
         // Without captures it still converts to a plain function pointer.
         return Text([](const char* name, char** text) { return ORVEShareAttrReadOnlyCanReg(name, 0, text); });
     }},
    {"ORVEShareAttrReadOnlySubscriberGet", [](Context&) { return Text(ORVEShareAttrReadOnlySubscriberGet); }},
    {"ORVEShareVolPathGet",
     [](Context&) {
         char b[64];
         return ORVEShareVolPathGet("/volume1/f", b, sizeof(b)) < 0;
     }},
    {"ORVEQuotaShareQuotaGet",
     [](Context& c) {
         ORVESHARE_QUOTA q{};
         return ORVEQuotaShareQuotaGet(c.share, &q) < 0;
     }},
    {"ORVEQ4QIsSyncedShare", [](Context&) { return ORVEQ4QIsSyncedShare("f") == 0; }},
    {"VolumePathParseEx",
     [](Context&) {
         ORVEVOLUME v;
         return VolumePathParseEx("/volume1/f", &v) < 0;
     }},
    {"ORVEGetFSType", [](Context&) { return ORVEGetFSType("/volume1/f", 0) < 0; }},
    {"ORVEBtrfsIsSubVol", [](Context&) { return ORVEBtrfsIsSubVol("/volume1/@f@") < 0; }},
    {"QARNFSGetBTRFSNodatacow", [](Context&) { return QARNFSGetBTRFSNodatacow("/volume1/@f@") < 0; }},
    {"QARNFSGetBTRFSCompression", [](Context&) { return QARNFSGetBTRFSCompression("/volume1/@f@") < 0; }},
    {"FSPathEnum", [](Context&) { return WithList([](PQARNSZLIST* l) { return FSPathEnum(0, l) < 0; }); }},
    {"ORVEUnitTrans", [](Context&) { return ORVEUnitTrans(1, 1048576.0f) < 0; }},
    {"Volume::ToUIUsbSataVolumeStr",
     [](Context&) {
         ORVEVOLUME v;
         // Fills the volume for the call under test. The parse has a fault point of its own, which
         // stays unarmed in this row, so an empty string is down to the conversion.
         VolumePathParseEx("/volumeUSB1/usbshare", &v);
         return ORVE::QLT::STORAGE_WEBUTILS::Volume::ToUIUsbSataVolumeStr(v).empty();
     }},
    {"ORVEShareSnapSelectorAdd",
     [](Context&) {
         PORVESNAP_CHAIN chain = nullptr;
         // Needs a selector that accepts, although no snapshot is looked at here. The chain is
         // freed in either case and is null if nothing was added.
         int rc = ORVEShareSnapSelectorAdd(&chain, AcceptAll, nullptr);
         ORVEShareSnapEnumFree(chain);
         return rc < 0;
     }},
    {"ORVEShareSnapAttrSelector",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         // The attribute is set to what the expression asks for, so the selector normally takes
         // the snapshot and a 0 means failure. The expression is a local array because the
         // function gets a writable string.
         QARNCSzHashSetValue(&h, "hide", "false");
         char expression[] = "hide==false";
         bool failed = ORVEShareSnapAttrSelector("s1", h, expression) == 0;
         QARNCSzHashFree(h);
         return failed;
     }},
    {"ORVEShareSnapList",
     [](Context& c) { return WithList([&](PQARNSZLIST* l) { return ORVEShareSnapList(c.share, l, nullptr) < 0; }); }},
    {"ORVEShareSnapGetLatest",
     [](Context& c) {
         char b[64];
         return ORVEShareSnapGetLatest(c.share, b, sizeof(b)) < 0;
     }},
    {"ORVEShareSnapGetSnapCount",
     [](Context& c) {
         int n;
         return ORVEShareSnapGetSnapCount(c.share, &n, 0) < 0;
     }},
    {"ORVEShareSnapBlackList",
     [](Context& c) {
         int a;
         return ORVEShareSnapBlackList(c.share, &a) < 0;
     }},
    {"ORVEShareSnapConfGet",
     [](Context&) {
         char b[16];
         // Compares with -1 exactly, so other results are not taken for a failure.
         return ORVEShareSnapConfGet("f", "k", b, sizeof(b)) == -1;
     }},
    {"ORVESchedTaskAlloc",
     [](Context&) {
         PORVESCHEDTASK t = ORVESchedTaskAlloc();
         ORVESchedTaskFree(t);
         return !t;
     }},
    {"ORVESchedTaskLoad",
     [](Context& c) {
         PORVESCHEDTASK t = ORVESchedTaskAlloc();
         int rc = ORVESchedTaskLoad(c.taskId, t);
         ORVESchedTaskFree(t);
         return rc != 0;
     }},
    {"ORVESchedCTaskIsEnabled",
     [](Context& c) {
         return WithTask(c, [](PORVESCHEDTASK t) {
             int e;
             return ORVESchedCTaskIsEnabled(&e, t) != 0;
         });
     }},
    {"ORVESchedTaskConvertToJson_Schedule",
     [](Context& c) {
         return WithTask(c, [](PORVESCHEDTASK t) {
             Json::Value out;
             // The two schedule conversions return a bool, so failure is false and not a negative
             // number.
             return !ORVESchedTaskConvertToJson_Schedule(t, out);
         });
     }},
    {"ORVESchedTaskSave", [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedTaskSave(t) < 0; }); }},
    {"ORVESchedTaskRemove",
     [](Context&) {
         // Each run saves a new task and removes that one, which leaves the fixture's task alone
         // and gives the next run something to remove.
         PORVESCHEDTASK t = ORVESchedTaskAlloc();
         int64_t id = -1;
         ORVESchedTaskSave(t);
         ORVESchedCTaskGetID(&id, t);
         // Freed before the removal, which needs only the id. The saved task does not depend on
         // this object.
         ORVESchedTaskFree(t);
         return ORVESchedTaskRemove(id) < 0;
     }},
    {"ORVESchedCTaskGetID",
     [](Context& c) {
         return WithTask(c, [](PORVESCHEDTASK t) {
             int64_t id;
             return ORVESchedCTaskGetID(&id, t) < 0;
         });
     }},
    {"ORVESchedCTaskSetID", [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetID(t, 1) < 0; }); }},
    {"ORVESchedCTaskSetState",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetState(t, 1) < 0; }); }},
    {"ORVESchedCTaskSetCommand",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCommand(t, "c") < 0; }); }},
    {"ORVESchedCTaskSetName",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetName(t, "n") < 0; }); }},
    {"ORVESchedCTaskSetApp",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetApp(t, "a") < 0; }); }},
    {"ORVESchedCTaskSetAppName",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetAppName(t, "a") < 0; }); }},
    {"ORVESchedCTaskSetAction",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetAction(t, "a") < 0; }); }},
    {"ORVESchedCTaskSetOwner",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetOwner(t, 0) < 0; }); }},
    {"ORVESchedCTaskSetCanRunAppSameTime",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanRunAppSameTime(t, 1) < 0; }); }},
    {"ORVESchedCTaskSetCanRunTaskSameTime",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanRunTaskSameTime(t, 1) < 0; }); }},
    {"ORVESchedCTaskSetCanRunFromUI",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanRunFromUI(t, 1) < 0; }); }},
    {"ORVESchedCTaskSetCanEditName",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanEditName(t, 0) < 0; }); }},
    {"ORVESchedCTaskSetCanEditOwner",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanEditOwner(t, 0) < 0; }); }},
    {"ORVESchedCTaskSetCanEditFromUI",
     [](Context& c) { return WithTask(c, [](PORVESCHEDTASK t) { return ORVESchedCTaskSetCanEditFromUI(t, 0) < 0; }); }},
    {"ORVESchedTaskConvertFromJson_Schedule",
     [](Context& c) {
         return WithTask(c, [](PORVESCHEDTASK t) {
             Json::Value in;
             // An empty schedule is accepted, as in the world's own record of folder "f", so a
             // refusal can only come from the fault.
             in["schedule"] = Json::Value(Json::objectValue);
             return !ORVESchedTaskConvertFromJson_Schedule(in, t);
         });
     }},
    {"ORVEShareSnapConfSet", [](Context&) { return ORVEShareSnapConfSet("f", "k", "v") < 0; }},
    {"ORVEShareSnapConfRemove", [](Context&) { return ORVEShareSnapConfRemove("f", "k") < 0; }},
    {"ORVEShareSnapConfList",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         bool failed = ORVEShareSnapConfList("f", &h) == -1;
         QARNCSzHashFree(h);
         return failed;
     }},
    {"ORVEShareSnapConfUpdate",
     [](Context&) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         // Updates the key that the world sets to "v", so the call has a real change to make on
         // its first run.
         QARNCSzHashSetValue(&h, "k", "w");
         bool failed = ORVEShareSnapConfUpdate("f", 0, h) != 0;
         QARNCSzHashFree(h);
         return failed;
     }},
    {"QARNCSzListSortItems", [](Context&) { return WithList([](PQARNSZLIST* l) { return QARNCSzListSortItems(*l, 1) < 0; }); }},
    {"ORVEShareSnapCommonSelector",
     [](Context&) { return WithList([](PQARNSZLIST* l) {
         // The entry is the snapshot's name followed by an equals sign. It makes the selector take
         // s1, so that 0 means failure.
         QARNCSzListPush(l, "s1=");
         return ORVEShareSnapCommonSelector("s1", nullptr, *l) == 0;
     }); }},
    {"ORVEShareSnapTimeSelector",
     [](Context&) {
         // Both sides of the comma are empty, which leaves the range open, and the selector then
         // takes the snapshot whatever its time.
         char range[] = ",";
         return ORVEShareSnapTimeSelector("GMT+00-2026.01.01-00.00.00", nullptr, range) == 0;
     }},
    {"ORVEShareSnapAttrMultiSet",
     [](Context& c) {
         PQARNSZHASH h = QARNCSzHashAlloc(4);
         // The table is empty: the call succeeds without an attribute to set, so the snapshot
         // stays unchanged between runs.
         bool failed = ORVEShareSnapAttrMultiSet(c.share, "s1", h) < 0;
         QARNCSzHashFree(h);
         return failed;
     }},
    {"ORVEShareSnapCreateLogSet", [](Context& c) { return ORVEShareSnapCreateLogSet(c.share, "s1", "user", 1) < 0; }},
    {"ORVEShareSnapDeleteLogSet", [](Context& c) { return ORVEShareSnapDeleteLogSet(c.share, "s1", "user", 1) < 0; }},
    {"ORVEShareSnapHasShareInfoFile", [](Context& c) { return ORVEShareSnapHasShareInfoFile(c.share, "s1") < 0; }},
    {"ORVEShareSnapBind", [](Context& c) { return ORVEShareSnapBind(c.share) < 0; }},
    {"ORVEShareSnapUnbind", [](Context& c) { return ORVEShareSnapUnbind(c.share) < 0; }},
    {"ORVEShareSnapCreate",
     [](Context& c) {
         char b[64];
         return ORVEShareSnapCreate(c.share, b, sizeof(b), nullptr) < 0;
     }},
    {"ORVEShareSnapDelete",
     [](Context& c) {
         // An empty list deletes nothing and succeeds.
         PQARNCMRESULT r = QARNCMResultAlloc();
         bool failed = WithList([&](PQARNSZLIST* l) { return ORVEShareSnapDelete(c.share, *l, &r) != 0; });
         QARNCMResultFree(r);
         return failed;
     }},
    {"ORVEShareSnapRestore",
     [](Context&) {
         // "f" is held read-only: a folder of its own, with a snapshot taken first.
         PORVESHARE share = nullptr;
         // Filled by the snapshot call below and then used to restore. It starts zeroed, so it is
         // a valid string in any case.
         char name[64] = {0};
         ORVEShareGet("sataf", &share);
         ORVEShareSnapCreate(share, name, sizeof(name), nullptr);
         bool failed = ORVEShareSnapRestore(share, name, 0) < 0;
         ORVEShareFree(share);
         return failed;
     }},
    {"ORVEFSDirIsMntPoint", [](Context&) { return ORVEFSDirIsMntPoint("/volume1/f") < 0; }},
    {"ORVERETENTIONGetPolicyInfo",
     [](Context&) {
         ORVERETENTION_POLICY p{};
         return ORVERETENTIONGetPolicyInfo("Share#", "f", &p, 0) != 0;
     }},
    {"ORVERETENTIONPolicyToJsonStr",
     [](Context&) {
         ORVERETENTION_POLICY p{};
         char* text = nullptr;
         int rc = ORVERETENTIONPolicyToJsonStr("Share#", "f", &p, &text);
         // This text goes back through QARNCStrPut, unlike the texts above, which are released
         // with free.
         QARNCStrPut(text);
         return rc != 0;
     }},
    {"QARNCSzListRemove",
     [](Context&) {
         return WithList([](PQARNSZLIST* l) {
             // An index past the end makes the removal fail by itself, so there has to be an item
             // at index 0.
             QARNCSzListPush(l, "x");
             return QARNCSzListRemove(*l, 0) < 0;
         });
     }},
    {"QARNCFileEnumSection",
     [](Context&) {
         return WithList([](PQARNSZLIST* l) { return QARNCFileEnumSection("/usr/orve/etc/mount.conf", l) < 0; });
     }},
    {"QARNShareIsEncryptedGet", [](Context& c) { return Flag(QARNShareIsEncryptedGet, c); }},
    {"ORVEACLAceRemove",
     [](Context&) {
         PORVE_ACL a = ORVEACLAlloc(0);
         // The all-zero entry matches everything, but the list is empty: the normal answer is zero
         // entries removed, and a negative one is the failure.
         ORVE_ACE every{};
         bool failed = ORVEACLAceRemove(a, &every, 0, 0) < 0;
         ORVEACLFree(a);
         return failed;
     }},
    {"ORVEACLAceFromStr",
     [](Context&) {
         ORVE_ACE e{};
         // The world above lists no users, yet this name has to resolve in the run without a
         // fault, so the row counts on admin being there by default.
         return ORVEACLAceFromStr(1, "user:admin:allow:rw", &e) < 0;
     }},
    {"ORVEACLIsSupport", [](Context&) { return ORVEACLIsSupport("/volume1/f", -1, 1) < 0; }},
    {"ORVEACLArchiveGet",
     [](Context&) {
         unsigned int bits = 0;
         return ORVEACLArchiveGet("/volume1/f", -1, &bits) < 0;
     }},
    {"ORVEShareDefaultAclGet",
     [](Context&) {
         PORVE_ACL a = ORVEACLAlloc(0);
         bool failed = ORVEShareDefaultAclGet("f", a, 0) < 0;
         ORVEACLFree(a);
         return failed;
     }},
    {"ORVEACLWebDirDefaultAclGet",
     [](Context&) {
         // Stays null if the call fails, and is then passed to the free function as it is.
         PORVE_ACL a = nullptr;
         bool failed = ORVEACLWebDirDefaultAclGet(&a, 0x75) < 0;
         ORVEACLFree(a);
         return failed;
     }},
    {"ORVEACLIsApply", [](Context&) { return ORVEACLIsApply("/volume1/f") < 0; }},
    {"ORVEServiceResourceReverseTraversal",
     [](Context&) { return WithList([](PQARNSZLIST* l) { return ORVEServiceResourceReverseTraversal("f", 2, l) != 0; }); }},
    {"ORVEServiceIsUserControllable", [](Context&) { return ORVEServiceIsUserControllable("svc") < 0; }},
    {"QARNServiceIsEnabled", [](Context&) { return QARNServiceIsEnabled("svc") < 0; }},
    {"QARNServicecfgDisplayNameGet",
     [](Context&) {
         char b[64];
         return QARNServicecfgDisplayNameGet("svc", b, sizeof(b)) < 0;
     }},
    {"QARNServicePauseByReason", [](Context&) { return QARNServicePauseByReason("svc", "share-update") < 0; }},
    {"QARNServiceResumeByReason", [](Context&) { return QARNServiceResumeByReason("svc", "share-update") < 0; }},
    {"ORVEServiceTypeReload", [](Context&) { return ORVEServiceTypeReload(8) < 0; }},
    {"ORVEFeasibilityCheck",
     [](Context&) {
         return WithList([](PQARNSZLIST* l) { return ORVEFeasibilityCheck(0, 1, l, "f", nullptr) < 0; });
     }},
    {"ORVELogSet1", [](Context&) { return ORVELogSet1(9, 1, 0x13C00005, "f", "s1", nullptr, nullptr) < 0; }},
    {"QARNCMResultAlloc",
     [](Context&) {
         PQARNCMRESULT r = QARNCMResultAlloc();
         QARNCMResultFree(r);
         return !r;
     }},
    {"ORVEShareEncShareMount", [](Context&) { return ORVEShareEncShareMount("f", "pw") < 0; }},
    {"ORVEShareEncShareUnmount", [](Context&) { return ORVEShareEncShareUnmount("f") < 0; }},
    {"ORVEShareEncKeyVerify", [](Context& c) { return ORVEShareEncKeyVerify(c.share, "pw") < 0; }},
    {"ORVEShareEncExportKeySaltGet", [](Context&) { return ORVEShareEncExportKeySaltGet() == nullptr; }},
    {"ORVEShareEncKeyFileWrite", [](Context&) { return WriteKeyFile().empty(); }},
    {"ORVEShareEncKeyFileRead",
     [](Context&) {
         char b[4096];
         // Writes a new file in each run and reads it back with the same middle argument. The
         // write has a fault point of its own and is not armed here, so a negative result comes
         // from the read.
         return ORVEShareEncKeyFileRead(WriteKeyFile().c_str(), "orve-standin/share-key-file/v1", b, sizeof(b)) < 0;
     }},
    {"QARNOrveIndexAdd", [](Context&) { return QARNOrveIndexAdd("/volume1/f", 3) < 0; }},
    {"statfs64",
     [](Context&) {
         struct statfs64 st;
         // This call belongs to the host and reports through errno. It is cleared first so that an
         // EIO left by earlier code does not count. The path goes through RealPath because the
         // host does not know the platform's paths.
         errno = 0;
         return statfs64(orve_standin::RealPath("/volume1/f").c_str(), &st) != 0 && errno == EIO;
     }},
    {"OrveCgiURLEncode",
     [](Context&) {
         char b[16];
         // The longest result for this text is "a%20b", which fits with its terminator, so a
         // non-zero result is not for lack of room.
         return OrveCgiURLEncode("a b", b, sizeof(b)) != 0;
     }},
};

// Gives each row a new world, so what one row creates, deletes or mounts does not reach the next.
class EveryFunction : public ::testing::TestWithParam<FaultRow> {
protected:
    void SetUp() override {
        // The root has to exist before the lookups below, which read its world.
        root_.reset(new orve_test::TestRoot(std::string(kWorld)));
        ASSERT_EQ(ORVEShareGet("f", &context_.share), 0);
        char id[16];
        // The configuration keeps the id as text, and the world's schedule for "f" is what makes
        // it exist. If an assertion fails here the test body is skipped, but TearDown still runs.
        ASSERT_EQ(ORVEShareSnapConfGet("f", "schedule_task_id", id, sizeof(id)), 1);
        context_.taskId = atoi(id);
    }
    void TearDown() override {
        // Cleared before the record is released, so that no cleanup runs with a fault armed.
        ClearFaults();
        ORVEShareFree(context_.share);
    }
    // A pointer, so that it can be built in SetUp. It is destroyed with the fixture, after
    // TearDown, and so outlives the record taken from its world.
    std::unique_ptr<orve_test::TestRoot> root_;
    // Zeroed, so that TearDown gets a null record if SetUp stops before it fetches one.
    Context context_{};
};

TEST_P(EveryFunction, FailsAtItsFaultPointWithTheArmedError) {
    const FaultRow& row = GetParam();
    EXPECT_TRUE(orve_standin::IsFaultPoint(row.point)) << row.point << " is not among the known fault points";
    // The run without a fault proves that the row can tell success from failure. Without it, a row
    // that always answered true would pass the next check.
    ASSERT_FALSE(row.failed(context_)) << row.point << " fails without a fault";
    // The error is wiped so that the number read after the failing run cannot be left over from
    // earlier calls.
    QARNCErrSetEx(0, "", 0);
    ArmFault(row.point, 0x4200);
    EXPECT_TRUE(row.failed(context_)) << row.point;
    // Read after the row has done its own cleanup, so the release calls in a row must leave the
    // error number alone.
    EXPECT_EQ(QARNCErrGet(), 0x4200) << row.point;
    ClearFaults();
    // The third run shows that clearing restores the function and that the failed call did not
    // leave the world in a state that breaks it.
    EXPECT_FALSE(row.failed(context_)) << row.point << " still fails after ClearFaults";
}

// A test name in GoogleTest may hold only letters, digits and underscores, so "OrveConf::Def"
// becomes "OrveConf__Def". Names must also stay distinct after this change.
std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) {
    std::string name = info.param.point;
    for (auto& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Makes one test per row, named by RowName, so a failure names the function and a single row can
// be run by a filter.
INSTANTIATE_TEST_SUITE_P(Table, EveryFunction, ::testing::ValuesIn(kRows), RowName);

}  // namespace
