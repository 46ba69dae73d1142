// The background move and conversion, move_status and stop_move: the start's
// reply, the child's room check and error map, the progress arithmetic, the
// journal that keeps a folder whole when the child dies, and the status reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "auto_mount_keys.h"
#include "file_scan.h"
#include "module_test_util.h"
#include "move_task.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::Serve;
using orve_test::ShareLockFree;
using orve_test::TestRoot;

// The folder docs starts on /volume1 and the other volumes each set up one condition: /volume3 has
// 1000 free bytes, too few for docs, /volume4 has the type whose moves report no size, and
// /volume5 carries a write rate of 2000000 bytes a second, so that a test can act while a copy is
// still running. The folder vault is encrypted and mounted from the start.
const char* kMoveWorld = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888},
    {"path": "/volume3", "fs": "ext4", "size_bytes": 1048576, "free_bytes": 1000},
    {"path": "/volume4", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888, "type": 64},
    {"path": "/volume5", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888,
     "write_bytes_per_sec": 2000000}
  ],
  "services": {"orveindexd": {"enabled": true}},
  "shares": [
    {"name": "docs", "volume": "/volume1", "desc": "Documents"},
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault-secret", "mounted": true}}
  ]
})";

// Fixture for tests that start real background moves. Files and Exists look straight at the disk
// under the test root, while RecordPath and Encrypted go through the platform and may settle an
// interrupted move, so the order in which a test calls them matters.
class MoveTest : public ::testing::Test {
protected:
    // Forty files f0 to f39 are spread over dir0 to dir3 and hold 1000 to 1039 bytes. With the 3
    // bytes of top.txt that makes 40783 bytes. Sizes differ even where the fill letter repeats: f0
    // and f26 are both all 'a', but hold 1000 and 1026 bytes, so mixed-up files show in the
    // digests.
    MoveTest() : root_(std::string(kMoveWorld)) {
        // Set in the environment, so a child forked later inherits it.
        setenv("ORVE_WAIT_SCALE", "0.01", 1);
        for (int i = 0; i < 40; ++i)
            root_.WriteFile("/volume1/docs/dir" + std::to_string(i % 4) + "/f" + std::to_string(i),
                            std::string(1000 + i, static_cast<char>('a' + i % 26)));
        root_.WriteFile("/volume1/docs/top.txt", "top");
    }

    // The folder's files relative to `dir`, with their sizes and content digests.
    std::map<std::string, std::string> Files(const std::string& systemDir) const {
        return orve_test::FileDigests(root_.Real(systemDir));
    }

    // A plain look at the disk. It makes no platform call, so it does not settle an interrupted
    // move and can show what a killed child left behind.
    bool Exists(const std::string& systemPath) const { return access(root_.Real(systemPath).c_str(), F_OK) == 0; }

    // set's hand-over to the move: the lock taken, then MoveShareStart.
    Json::Value Start(const std::string& name, const std::string& dest, const std::string& transform,
                      Json::Value shareinfo = Json::Value(Json::objectValue)) {
        Json::Value params;
        params["name"] = name;
        params["shareinfo"] = shareinfo;
        ORVE::APIRequest request("ORVE.Core.Share", "set", 1, "admin", params);
        ORVE::APIResponse response;
        int fd = -1;
        // The descriptor is passed on to MoveShareStart and is not unlocked here, so tests check
        // with ShareLockFree that the move let the lock go. EXPECT is used because gtest's ASSERT
        // macros need a function that returns void.
        EXPECT_TRUE(ServerFormHandler::LockFile("/tmp/sharelock", true, &fd));
        {
            ShareHandler handler(&request, &response);
            // The same shareinfo goes in twice, as a request parameter and as an argument. The
            // handler's scope ends before the body is read, so anything its destructor still adds
            // to the response is included.
            handler.MoveShareStart(name, dest, transform, fd, shareinfo);
        }
        return response.GetBody();
    }

    static Json::Value Status(const Json::Value& params) { return Serve(&ShareHandler::MoveShareStatus, params); }
    static Json::Value Stop(const Json::Value& params) { return Serve(&ShareHandler::MoveShareStop, params); }

    // Reads move_status by "bg_taskid" until the move is finished.
    Json::Value AwaitFinished(const std::string& bgTaskId) {
        Json::Value params;
        params["bg_taskid"] = bgTaskId;
        // 500 reads 20 ms apart give the ten seconds named in the failure text. A reply without
        // success ends the wait too, so callers have to look at "success" before they trust
        // "data". The read that finds the move finished also uses up its record, so the body
        // returned here is the only full one.
        for (int i = 0; i < 500; ++i) {
            Json::Value body = Status(params);
            if (!body["success"].asBool() || body["data"]["finished"].asBool()) return body;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the move " << bgTaskId << " did not finish within ten seconds";
        return Json::Value();
    }

    // Starts a move or conversion whose child stops itself at `phase`; the
    // child's process id once it has stopped there, 0 (with a failure) when it
    // ended or did not stop within ten seconds.
    pid_t StartPausedAt(const char* phase, const std::string& name, const std::string& dest,
                        const std::string& transform, Json::Value shareinfo = Json::Value(Json::objectValue)) {
        // The variable is set only around Start. A child forked in there keeps its own copy of the
        // environment, so unsetting it afterwards does not cancel the pause and leaves later moves
        // unpaused.
        setenv("ORVE_MOVE_PAUSE", phase, 1);
        Json::Value reply = Start(name, dest, transform, shareinfo);
        unsetenv("ORVE_MOVE_PAUSE");
        EXPECT_TRUE(reply["success"].asBool()) << reply.toStyledString();
        if (!reply["success"].asBool()) return 0;
        VKR::Task record("admin", reply["data"]["bg_taskid"].asString());
        const pid_t child = static_cast<pid_t>(record.getProperty("pid").asInt64());
        for (int i = 0; child > 0 && i < 1000; ++i) {
            int status = 0;
            // WUNTRACED makes waitpid report a stopped child and not only an ended one, and
            // WNOHANG makes it return 0 while nothing has changed. Any other result than a stop
            // means that the child ended or cannot be waited for, and waiting longer would not
            // help.
            const pid_t seen = waitpid(child, &status, WUNTRACED | WNOHANG);
            if (seen == child && WIFSTOPPED(status)) return child;
            if (seen != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the move did not stop at " << phase;
        if (child > 0) KillStopped(child);
        return 0;
    }

    // Kills a child and reaps it; true when it died of the kill.
    static bool KillStopped(pid_t child) {
        int status = 0;
        // SIGKILL also ends a stopped process, without a SIGCONT first. Reaping is part of the
        // job: until then the dead child remains as a zombie whose process id still exists, and a
        // check for a living owner could take the move for a running one.
        return kill(child, SIGKILL) == 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
               WTERMSIG(status) == SIGKILL;
    }

    // The folder's path as its record says (read through the platform, which
    // settles an interrupted move first).
    static std::string RecordPath(const std::string& name) {
        PORVESHARE share = nullptr;
        // The fallback text can never equal a folder path, so a missing record fails the caller's
        // comparison instead of passing unnoticed.
        if (ORVEShareGet(name.c_str(), &share) != 0) return "<no record>";
        const std::string path = share->szPath;
        ORVEShareFree(share);
        return path;
    }

    static bool Encrypted(const std::string& name) {
        PORVESHARE share = nullptr;
        // A record that cannot be read counts as not encrypted, so a false answer alone does not
        // prove that the folder exists.
        if (ORVEShareGet(name.c_str(), &share) != 0) return false;
        int encrypted = 0;
        QARNShareIsEncryptionGet(share, &encrypted);
        ORVEShareFree(share);
        return encrypted == 1;
    }

    // The code a move ended with: set's own, else the one its task record
    // reports through move_status; 0 for a move that succeeded.
    int MoveCode(const Json::Value& reply) {
        // A child that fails early has its code in set's own reply. One that fails after set has
        // answered can only be seen through its task record, so both places are looked at.
        if (!reply["success"].asBool()) return ErrorCode(reply);
        Json::Value done = AwaitFinished(reply["data"]["bg_taskid"].asString());
        if (done["success"].asBool()) return 0;
        // The outer code of a failed read by "bg_taskid" is the general 3300. The child's own
        // code, such as 3320, lies two levels further down.
        return done["error"]["errors"]["errors"]["code"].asInt();
    }

    // gtest builds a new fixture for each test, so each one gets its own root and no test sees the
    // folders another has moved.
    TestRoot root_;
};

TEST_F(MoveTest, MovesTheFolderWithItsFilesAndAnswersWithBothTaskIds) {
    // The digests are taken before the start because a successful move removes the source. The
    // check for emptiness keeps the later comparison from passing on two empty maps.
    const auto before = Files("/volume1/docs");
    ASSERT_FALSE(before.empty());
    Json::Value reply = Start("docs", "/volume2", "");
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    const std::string bg = reply["data"]["bg_taskid"].asString();
    EXPECT_EQ(reply["data"]["name"], "docs");
    // rfind with position 0 can only match at the start, so this tests for the prefix "sharemove".
    EXPECT_EQ(bg.rfind("sharemove", 0), 0u);
    EXPECT_FALSE(reply["data"]["task_id"].asString().empty());

    // The task record tells the desktop how to query and cancel the move.
    VKR::Task record("admin", bg);
    // The record's "data" is an object keyed by the task's own id. It has to be read before
    // AwaitFinished, whose last read removes the record.
    const Json::Value entry = record.getProperty("data")[bg];
    EXPECT_EQ(entry["query"]["method"], "move_status");
    EXPECT_EQ(entry["query"]["params"]["bg_taskid"], bg);
    EXPECT_EQ(entry["cancel"]["method"], "stop_move");
    EXPECT_EQ(entry["cancel"]["params"]["task_id"], reply["data"]["task_id"]);
    EXPECT_EQ(entry["title"][2], "docs");

    Json::Value done = AwaitFinished(bg);
    ASSERT_TRUE(done["success"].asBool()) << done.toStyledString();
    EXPECT_EQ(done["data"]["status"], "SUCCESS");
    EXPECT_EQ(done["data"]["processed_size"], done["data"]["total"]);
    EXPECT_DOUBLE_EQ(done["data"]["progress"].asDouble(), 1.0);
    EXPECT_EQ(Files("/volume2/docs"), before);
    EXPECT_FALSE(Exists("/volume1/docs"));
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume2/docs");
    ORVEShareFree(share);
    EXPECT_TRUE(ShareLockFree());

    // Read once finished, the record is gone: a second read only says finished.
    Json::Value params;
    params["bg_taskid"] = bg;
    Json::Value again = Status(params);
    EXPECT_TRUE(again["success"].asBool());
    EXPECT_EQ(again["data"], Parse(R"({"finished": true})"));
}

// Each row makes one step of the move fail and checks three things: the code reported, the source
// files unchanged, and the lock released. The folder stays on /volume1 throughout, which lets all
// rows share one set of digests.
TEST_F(MoveTest, ChildFailuresAnswerSetWithTheirCodeAndKeepTheFolder) {
    // A fault names a platform call and the error it fails with. Several errors share one answer:
    // 0x0B00 from the move and 0x0D00 from the volume lookup both give 3300, while 0x1400 gives
    // 402 from either the move or the record read. Rows with an empty fault fail through their
    // input alone.
    struct Case {
        const char* fault;  // "" for none
        const char* dest;
        const char* transform;
        int code;
    } cases[] = {
        {"", "/volume3", "", 3320},  // fewer free bytes than the folder
        {"ORVEShareMove=0x1400", "/volume2", "", 402},
        {"ORVEShareMove=0x8300", "/volume2", "", 3313},
        {"ORVEShareMove=0x8400", "/volume2", "", 3314},
        {"ORVEShareMove=0x9A00", "/volume2", "", 3323},
        {"ORVEShareMove=0xD700", "/volume2", "", 3302},
        {"ORVEShareMove=0xD900", "/volume2", "", 3316},
        {"ORVEShareMove=0xE700", "/volume2", "", 3327},
        {"ORVEShareMove=0xE800", "/volume2", "", 3315},
        {"ORVEShareMove=0x0B00", "/volume2", "", 3300},
        {"ORVEShareGet=0x1400", "/volume2", "", 402},
        {"VolumePathParseEx=0x0D00", "/volume2", "", 3300},
        {"QARNGetDirSize=0x9A00", "/volume2", "", 5608},
        {"statfs64=0x0A00", "/volume2", "", 3300},  // "Failed to statfs": the room cannot be told
        {"ORVEShareArgsAlloc=0x0100", "/volume2", "", 3300},
        {"", "/volume2", "encryption", 3300},                // no "enc_passwd"
        {"ORVEShareTransform=0xE800", "/volume2", "decryption", 3315},
    };
    const auto before = Files("/volume1/docs");
    ASSERT_FALSE(before.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.dest + " " + c.transform);
        orve_standin::ClearFaults();
        if (*c.fault) {
            ASSERT_TRUE(orve_standin::ArmFaultsFromSpec(c.fault));
        }
        Json::Value shareinfo(Json::objectValue);
        // Only the decryption row gets a password, so that it reaches the transform, where the
        // armed fault decides the code. The encryption row goes without one because the missing
        // password is its case.
        if (std::string(c.transform) == "decryption") shareinfo["enc_passwd"] = "whatever";
        Json::Value reply = Start("docs", c.dest, c.transform, shareinfo);
        // The faults are cleared before MoveCode and ShareLockFree run, since these call the
        // platform too and would otherwise meet a fault meant for the move.
        orve_standin::ClearFaults();
        EXPECT_EQ(MoveCode(reply), c.code) << reply.toStyledString();
        EXPECT_EQ(Files("/volume1/docs"), before);
        EXPECT_TRUE(ShareLockFree());
    }
}

TEST_F(MoveTest, AFailedMoveLeavesItsErrorsForMoveStatus) {
    // The room check fails in the child, before anything is copied.
    Json::Value reply = Start("docs", "/volume3", "");
    // The reply from set carries the child's code directly, and reading it does not use up either
    // task record. Both are looked up below.
    ASSERT_EQ(ErrorCode(reply), 3320) << reply.toStyledString();
    VKR::TaskMgr manager("admin");
    Json::Value ids = manager.getAllTaskId("sharemove");
    // Nobody has asked for the status yet, so exactly this one failed record is left.
    ASSERT_EQ(ids.size(), 1u);
    Json::Value params;
    params["bg_taskid"] = ids[0];
    Json::Value status = Status(params);
    EXPECT_EQ(ErrorCode(status), 3300);
    EXPECT_TRUE(status["error"]["errors"]["finished"].asBool());
    // The same failure has two shapes: by "bg_taskid" the code 3320 is nested below a general
    // 3300, and by "task_id" it is the outer code.
    EXPECT_EQ(status["error"]["errors"]["errors"]["code"], 3320);
    EXPECT_FALSE(Exists("/volume3/docs"));

    // The polling task ended with the child's code, which move_status answers.
    Json::Value polling = VKR::TaskMgr("@administrators").getAllTaskId("sharemove");
    // The polling task belongs to another owner, "@administrators", so it needs a manager of its
    // own.
    ASSERT_EQ(polling.size(), 1u);
    Json::Value byTask;
    byTask["task_id"] = polling[0];
    Json::Value failed = Status(byTask);
    EXPECT_EQ(ErrorCode(failed), 3320) << failed.toStyledString();
    // The polling task's reply says "finish", where the move's own record says "finished".
    EXPECT_TRUE(failed["error"]["errors"]["finish"].asBool());
}

// The limit lies between 143 and 144 bytes of a file name. One folder is taken through all steps:
// refused, moved plainly, renamed to fit, encrypted in place, and finally decrypted onto another
// volume.
TEST_F(MoveTest, ConversionToEncryptionRefusesLongNamesAndConvertsOtherwise) {
    root_.WriteFile("/volume1/docs/" + std::string(144, 'n'), "x");
    Json::Value shareinfo;
    shareinfo["enc_passwd"] = "a-new-password";
    EXPECT_EQ(ErrorCode(Start("docs", "/volume1", "encryption", shareinfo)), 5608);

    // A plain move does not measure names.
    Json::Value moved = Start("docs", "/volume2", "");
    // This succeeds with the 144-byte name still in the folder, which shows that the limit belongs
    // to the conversion and not to the move.
    ASSERT_TRUE(moved["success"].asBool()) << moved.toStyledString();
    ASSERT_EQ(AwaitFinished(moved["data"]["bg_taskid"].asString())["data"]["status"], "SUCCESS");

    // 143 bytes pass; the conversion on the same volume keeps the files.
    ASSERT_EQ(rename(root_.Real("/volume2/docs/" + std::string(144, 'n')).c_str(),
                     root_.Real("/volume2/docs/" + std::string(143, 'n')).c_str()),
              0);
    const auto before = Files("/volume2/docs");
    ASSERT_FALSE(before.empty());
    Json::Value converted = Start("docs", "/volume2", "encryption", shareinfo);
    ASSERT_TRUE(converted["success"].asBool()) << converted.toStyledString();
    ASSERT_EQ(AwaitFinished(converted["data"]["bg_taskid"].asString())["data"]["status"], "SUCCESS");
    // The mounted folder shows the same names and contents as before. That the data is now
    // encrypted can be seen from the record and from the directory /volume2/@docs@.
    EXPECT_EQ(Files("/volume2/docs"), before);
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    int encrypted = 0;
    EXPECT_EQ(QARNShareIsEncryptionGet(share, &encrypted), 0);
    EXPECT_EQ(encrypted, 1);
    ORVEShareFree(share);
    EXPECT_TRUE(Exists("/volume2/@docs@"));

    // Back to normal needs the folder's own password.
    shareinfo["enc_passwd"] = "not-the-password";
    EXPECT_EQ(MoveCode(Start("docs", "/volume2", "decryption", shareinfo)), 3300);
    shareinfo["enc_passwd"] = "a-new-password";
    // Here the destination differs from the folder's volume, so one call both converts and moves.
    // Afterwards neither the mount point nor the locked-data directory may remain on /volume2.
    Json::Value decrypted = Start("docs", "/volume1", "decryption", shareinfo);
    ASSERT_TRUE(decrypted["success"].asBool()) << decrypted.toStyledString();
    ASSERT_EQ(AwaitFinished(decrypted["data"]["bg_taskid"].asString())["data"]["status"], "SUCCESS");
    EXPECT_EQ(Files("/volume1/docs"), before);
    EXPECT_FALSE(Exists("/volume2/docs"));
    EXPECT_FALSE(Exists("/volume2/@docs@"));
}

// The ten extra files add 1000000 bytes, about half a second at the write rate of /volume5. That
// leaves time to change the record while the copy is still running.
TEST_F(MoveTest, AMoveDropsTheSnapshotsAndKeepsWhatElseChangedMeanwhile) {
    for (int i = 0; i < 10; ++i)
        root_.WriteFile("/volume1/docs/big/b" + std::to_string(i), std::string(100000, static_cast<char>('A' + i)));
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    char snapshot[1024] = {};
    ASSERT_EQ(ORVEShareSnapCreate(share, snapshot, sizeof(snapshot), nullptr), 0);
    ORVEShareFree(share);
    ASSERT_TRUE(Exists("/volume1/@sharesnap/docs/" + std::string(snapshot)));

    Json::Value reply = Start("docs", "/volume5", "");
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    // A change of the record that does not wait for the lock, while the copy runs.
    share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    ASSERT_EQ(QARNShareRecycleStatusSet(share, 1), 0);
    // This saves the recycle bin flag while the child is at work. The child must change the path
    // in the current record; writing back one it read at its start would lose the flag.
    ASSERT_EQ(ORVEShareUpdate(share), 0);
    ORVEShareFree(share);
    ASSERT_EQ(AwaitFinished(reply["data"]["bg_taskid"].asString())["data"]["status"], "SUCCESS");

    // The pointer still holds the address of the freed record, so it is cleared before the next
    // read fills it.
    share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume5/docs");
    EXPECT_NE(share->fStatus & ORVESHARE_STATUS_RECYCLE_BIN, 0u);
    int count = -1;
    EXPECT_EQ(ORVEShareSnapGetSnapCount(share, &count, 0), 0);
    // The count starts at -1, so 0 can only come from the call itself.
    EXPECT_EQ(count, 0);
    ORVEShareFree(share);
    EXPECT_FALSE(Exists("/volume1/@sharesnap/docs"));
}

TEST_F(MoveTest, ConversionToNormalRemovesTheAutoMountKey) {
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("vault", &share), 0);
    char uuidText[64] = {};
    ASSERT_EQ(ORVEShareUuidGet(share, uuidText, sizeof(uuidText)), 0);
    // The text is copied out because the uuid is needed again after the share has been freed and
    // converted.
    const std::string uuid = uuidText;
    ASSERT_EQ(ORVEShareEncKeySave(share, "vault-secret"), 0);
    ASSERT_EQ(QARNShareIsAutoDecryptSet(share, 1), 0);
    ASSERT_EQ(ORVEShareUpdate(share), 0);
    ORVEShareFree(share);
    // The key has to be there first, or its absence at the end would prove nothing.
    ASSERT_TRUE(orve_standin::auto_mount_keys::Has(uuid));

    Json::Value shareinfo;
    shareinfo["enc_passwd"] = "vault-secret";
    Json::Value reply = Start("vault", "/volume1", "decryption", shareinfo);
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    ASSERT_EQ(AwaitFinished(reply["data"]["bg_taskid"].asString())["data"]["status"], "SUCCESS");
    share = nullptr;
    ASSERT_EQ(ORVEShareGet("vault", &share), 0);
    // One mask tests both bits: the result is 0 only if the folder is neither encrypted nor set to
    // mount automatically.
    EXPECT_EQ(share->fStatus & (ORVESHARE_STATUS_ENCRYPTED | ORVESHARE_STATUS_AUTOMOUNT), 0u);
    ORVEShareFree(share);
    EXPECT_FALSE(orve_standin::auto_mount_keys::Has(uuid));
}

// Calls the progress writer in this process, with no child and no copy. The writer works on global
// state, so the test fills in each global that it relies on and takes its own response and task
// out again at the end.
TEST_F(MoveTest, ProgressArithmetic) {
    ORVE::APIResponse response;
    gMoveResponse = &response;
    gMoveTask = new VKR::Task("admin", "sharemovetest");
    gMoveTask->beginUpdate();
    // The task needs a "data" object before the first report, because the status checked below is
    // read from there.
    gMoveTask->setProperty("data", Json::Value(Json::objectValue));
    ASSERT_TRUE(gMoveTask->endUpdate());
    gMoveTotalSize = 1000;
    gMoveProcessedSize = 0;
    gMoveLastProcessedSize = 0;
    // A zero time stands for no earlier report, which is why the first transfer rate is 0.
    gMoveLastWriteTime = {0, 0};

    ShareHandler::WriteShareMovingFinishSize(250, 250);
    Json::Value reply = response.GetBody()["data"];
    EXPECT_DOUBLE_EQ(reply["progress"].asDouble(), 0.25);
    EXPECT_EQ(reply["percent"], 25);
    EXPECT_EQ(reply["status"], "progressing");
    EXPECT_EQ(reply["transfer_rate"], 0);  // the first report has nothing to measure from
    EXPECT_EQ(gMoveTask->getProperty("data")["status"], "PROCESSING");

    // The second report brings the total to 1000 of 1000, so percent goes from 25 to 100 and the
    // task from "PROCESSING" to "SUCCESS". The rate depends on the time between the two calls, so
    // it is only checked to be above 0.
    ShareHandler::WriteShareMovingFinishSize(750, 1000);
    reply = response.GetBody()["data"];
    EXPECT_EQ(reply["percent"], 100);
    EXPECT_EQ(reply["finished"], true);
    EXPECT_EQ(gMoveTask->getProperty("data")["status"], "SUCCESS");
    EXPECT_GT(reply["transfer_rate"].asDouble(), 0.0);

    // Not measured: progress -1 and percent -100, "PROCESSING" once bytes came.
    gMoveTotalSize = 0;
    gMoveProcessedSize = 0;
    ShareHandler::WriteShareMovingFinishSize(10, 10);
    reply = response.GetBody()["data"];
    EXPECT_DOUBLE_EQ(reply["progress"].asDouble(), -1.0);
    EXPECT_EQ(reply["percent"], -100);
    EXPECT_EQ(gMoveTask->getProperty("data")["status"], "PROCESSING");
    gMoveTask->remove();
    delete gMoveTask;
    gMoveTask = nullptr;
    // The response is a local variable, so the global pointer must not outlive this test.
    gMoveResponse = nullptr;
}

// A missing size is no failure: the move ends with success and its files in place, but progress
// stays at -1 and the total at 0 even when finished.
TEST_F(MoveTest, UnmeasuredVolumeMovesWithoutASize) {
    Json::Value reply = Start("docs", "/volume4", "");
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    Json::Value done = AwaitFinished(reply["data"]["bg_taskid"].asString());
    ASSERT_TRUE(done["success"].asBool());
    EXPECT_DOUBLE_EQ(done["data"]["progress"].asDouble(), -1.0);
    EXPECT_EQ(done["data"]["total"], 0.0);
    EXPECT_TRUE(Exists("/volume4/docs/top.txt"));
}

// The phases at which a move's child stops itself (ORVE_MOVE_PAUSE), what a
// kill there leaves behind, and where the folder is whole afterwards.
struct KillCase {
    const char* phase;
    bool recordMoved;     // while stopped, the record already points at the copy
    bool sourceDataGone;  // while stopped, the source's data directory is removed
};
// The phases in the order a move goes through them. The change of the record is the dividing line:
// a child killed before it leaves the folder at its old place and the copy is dropped, and one
// killed after it leaves the folder at the new place and the rest of the source is dropped.
const KillCase kKillCases[] = {
    {"copied", false, false},
    {"committed", true, false},
    {"removing", true, true},
};

// Each folder goes through all three kills in a row, each starting from where the last one left
// it. Both kinds are covered: the plain docs, and vault with its separate locked-data directory.
TEST_F(MoveTest, AMoveKilledInEachPhaseLeavesTheFolderWholeWhereItsRecordSays) {
    for (int i = 0; i < 30; ++i)
        root_.WriteFile("/volume1/docs/big/b" + std::to_string(i), std::string(20000, static_cast<char>('A' + i)));
    root_.WriteFile("/volume1/vault/inside.txt", "vault data");
    for (const char* name : {"docs", "vault"}) {
        const auto before = Files(std::string("/volume1/") + name);
        ASSERT_FALSE(before.empty());
        // The volume the folder is on now. Killed at "copied" on the way to /volume5, it stays on
        // /volume1; killed at "committed", it is on /volume5; the third move goes back and, killed
        // at "removing", ends on /volume1. The next folder starts there again.
        std::string at = "/volume1";
        for (const KillCase& c : kKillCases) {
            SCOPED_TRACE(std::string(name) + " killed at " + c.phase);
            const std::string dest = at == "/volume1" ? "/volume5" : "/volume1";
            const std::string from = at + "/" + name, to = dest + "/" + name;
            const pid_t child = StartPausedAt(c.phase, name, dest, "");
            // This has to end the test on 0, because kill with process id 0 would send SIGKILL to
            // the test's own process group.
            ASSERT_GT(child, 0);
            // The kill falls in its phase.
            EXPECT_EQ(RecordPath(name), c.recordMoved ? to : from);
            // The copy is complete in all three phases, even at "copied", where the record still
            // points at the source.
            EXPECT_EQ(Files(to), before);
            EXPECT_EQ(Exists(from), !c.sourceDataGone);
            if (!c.sourceDataGone) {
                EXPECT_EQ(Files(from), before);
            }
            if (std::string(name) == "vault") {
                // The locked data is still on the old volume in each phase, also at "removing",
                // where the source's data directory is already gone.
                EXPECT_TRUE(Exists(at + "/@vault@"));
            }
            ASSERT_TRUE(KillStopped(child));

            // The next call settles the move.
            const std::string path = RecordPath(name);
            EXPECT_EQ(path, c.recordMoved ? to : from);
            EXPECT_EQ(Files(path), before) << path;
            // Exactly one of the two places may remain, whichever way the move was settled.
            EXPECT_FALSE(Exists(path == to ? from : to));
            EXPECT_FALSE(Exists(dest + "/@sharemove/" + name));
            if (std::string(name) == "vault") {
                const std::string volume = path.substr(0, path.rfind('/'));
                EXPECT_TRUE(Exists(volume + "/@vault@"));
                EXPECT_FALSE(Exists((volume == at ? dest : at) + "/@vault@"));
            }
            EXPECT_TRUE(ShareLockFree());
            // Cuts the folder name off the path, so "/volume5/docs" gives "/volume5" as the start
            // of the next case.
            at = path.substr(0, path.rfind('/'));
        }
    }
}

// The same three kills for a conversion on one volume. Source and copy would have the same path
// here, so the source is set aside under @sharemove, and the record's encryption flag, not its
// path, tells which side won.
TEST_F(MoveTest, AConversionKilledInEachPhaseLeavesTheFolderWholeAsItsRecordSays) {
    const auto before = Files("/volume1/docs");
    ASSERT_FALSE(before.empty());
    Json::Value shareinfo;
    shareinfo["enc_passwd"] = "a-new-password";
    // Brings the folder into the state the next case starts from, since the kill before may have
    // left it either way. After encryption is killed at "copied" the folder is still plain and
    // nothing is done; after "committed" it is encrypted and is decrypted first.
    auto convertTo = [&](bool encrypted) {
        if (Encrypted("docs") == encrypted) return;
        Json::Value reply = Start("docs", "/volume1", encrypted ? "encryption" : "decryption", shareinfo);
        EXPECT_EQ(MoveCode(reply), 0) << reply.toStyledString();
    };
    for (const char* transform : {"encryption", "decryption"}) {
        const bool toEncrypted = std::string(transform) == "encryption";
        for (const KillCase& c : kKillCases) {
            SCOPED_TRACE(std::string(transform) + " killed at " + c.phase);
            convertTo(!toEncrypted);
            // A failed expectation inside the lambda does not end the test, so the starting state
            // is checked again here.
            ASSERT_EQ(Encrypted("docs"), !toEncrypted);
            const pid_t child = StartPausedAt(c.phase, "docs", "/volume1", transform, shareinfo);
            ASSERT_GT(child, 0);
            // The kill falls in its phase: the copy is in the folder's place,
            // the source set aside beside it until the move is settled.
            EXPECT_EQ(Encrypted("docs"), c.recordMoved == toEncrypted);
            EXPECT_EQ(Files("/volume1/docs"), before);
            // Unlike in a move between volumes, the source set aside is still whole at "removing"
            // too.
            EXPECT_EQ(Files("/volume1/@sharemove/docs/source"), before);
            ASSERT_TRUE(KillStopped(child));

            // Settled, the folder is whole and its locked-data directory is
            // there exactly when its record says it is encrypted.
            const bool encrypted = Encrypted("docs");
            EXPECT_EQ(encrypted, c.recordMoved == toEncrypted);
            EXPECT_EQ(Files("/volume1/docs"), before);
            EXPECT_EQ(Exists("/volume1/@docs@"), encrypted);
            EXPECT_FALSE(Exists("/volume1/@sharemove/docs"));
            EXPECT_TRUE(ShareLockFree());
        }
    }
}

// The folder holds 1040783 bytes here, about half a second at the write rate of /volume5, so the
// stop after 100 ms is meant to fall into the copy.
TEST_F(MoveTest, StopEndsTheMoveAndTheSourceStaysWhole) {
    for (int i = 0; i < 10; ++i)
        root_.WriteFile("/volume1/docs/big/b" + std::to_string(i), std::string(100000, static_cast<char>('A' + i)));
    const auto before = Files("/volume1/docs");
    ASSERT_FALSE(before.empty());
    Json::Value reply = Start("docs", "/volume5", "");
    ASSERT_TRUE(reply["success"].asBool()) << reply.toStyledString();
    Json::Value params;
    params["task_id"] = reply["data"]["task_id"];
    params["bg_taskid"] = reply["data"]["bg_taskid"];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Stop(params)["success"].asBool());
    // Checked directly after the stop, with no wait in between: by the time stop_move answers, the
    // lock has to be free again.
    EXPECT_TRUE(ShareLockFree());
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("docs", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume1/docs");
    ORVEShareFree(share);
    EXPECT_EQ(Files("/volume1/docs"), before);
    EXPECT_FALSE(Exists("/volume5/docs"));
    // The move's record is gone; the polling task's stays, so that its status
    // reads as cancelled, however often it is asked.
    EXPECT_EQ(VKR::TaskMgr("admin").getAllTaskId("sharemove").size(), 0u);
    // Asked twice because reading a cancelled state must not use it up, unlike the finished read
    // of a move's record.
    for (int i = 0; i < 2; ++i) {
        Json::Value status = Status(params);
        EXPECT_TRUE(status["success"].asBool()) << status.toStyledString();
        EXPECT_EQ(status["data"]["data"]["status"], "cancelled");
    }
    // The folder is not moving; the listing's look clears the ended task.
    std::string taskId;
    // This call also changes something: it removes the ended polling task, so the count below has
    // to come after it.
    EXPECT_FALSE(ShareHandler::IsShareMoving("docs", taskId));
    EXPECT_EQ(VKR::TaskMgr("@administrators").getAllTaskId("sharemove").size(), 0u);
}

// Covers how ids are read, without starting a move: no id at all, ids of other kinds of task,
// unknown ids, and hand-made polling tasks in the running and the cancelled state.
TEST_F(MoveTest, StatusAndStopReadTheirIds) {
    EXPECT_EQ(Status(Json::Value(Json::objectValue)), Parse(R"({"success": true})"));
    EXPECT_EQ(Stop(Json::Value(Json::objectValue)), Parse(R"({"success": true})"));
    // Only a folder move is stopped.
    EXPECT_EQ(ErrorCode(Stop(Parse(R"({"task_id": "@administrators/MigrateShare1"})"))), 3300);
    EXPECT_EQ(ErrorCode(Stop(Parse(R"({"bg_taskid": "MigrateShare1"})"))), 3300);
    EXPECT_EQ(ErrorCode(Stop(Parse(R"({"task_id": "sharemove-none"})"))), 3300);
    // An unknown polling task is an error without a code of its own.
    EXPECT_EQ(ErrorCode(Status(Parse(R"({"task_id": "sharemove-none"})"))), 3300);
    // A task that still runs answers its progress.
    VKR::Task running("@administrators", "sharemoverunning");
    running.beginUpdate();
    running.setProperty("body", Parse(R"({"success": true, "data": {"progress": 0.5}})"));
    ASSERT_TRUE(running.endUpdate());
    orve_standin::ClearFaults();
    // A task whose process ended unfinished was cancelled.
    pid_t child = fork();
    if (child == 0) {
        VKR::Task mine("@administrators", "sharemovegone");
        mine.beginUpdate();
        mine.setProperty("body", Json::Value(Json::objectValue));
        // _exit skips destructors and exit handlers. A normal return would let the child run on
        // through the rest of the test and its clean-up, on the same files as the parent.
        _exit(mine.endUpdate() ? 0 : 1);
    }
    int status = 0;
    // The child is reaped before the status is read, so that its process id is really gone.
    waitpid(child, &status, 0);
    Json::Value cancelled = Status(Parse(R"({"task_id": "sharemovegone", "bg_taskid": "sharemovegone"})"));
    EXPECT_TRUE(cancelled["success"].asBool()) << cancelled.toStyledString();
    EXPECT_EQ(cancelled["data"]["data"]["status"], "cancelled");
    EXPECT_FALSE(cancelled["data"].isMember("finished"));  // the task record is not read
    Json::Value progress = Status(Parse(R"({"task_id": "sharemoverunning"})"));
    EXPECT_TRUE(progress["success"].asBool()) << progress.toStyledString();
    // The "data" of the task's stored body appears one level down in the reply, as data.data.
    EXPECT_EQ(progress["data"]["data"], Parse(R"({"progress": 0.5})")) << progress.toStyledString();
    EXPECT_FALSE(progress["data"]["finish"].asBool());
    running.remove();
}

// A progress of 1.0 marks the task as complete, and stop_move then only clears it away. The id is
// given with its owner in front, "@administrators/sharemovefull", and must find the task created
// under the short name.
TEST_F(MoveTest, StopRemovesAFinishedTaskInsteadOfStoppingIt) {
    VKR::Task polling("@administrators", "sharemovefull");
    polling.beginUpdate();
    polling.setProperty("body", Parse(R"({"success": true, "data": {"progress": 1.0}})"));
    ASSERT_TRUE(polling.endUpdate());
    EXPECT_TRUE(Stop(Parse(R"({"task_id": "@administrators/sharemovefull"})"))["success"].asBool());
    // A reload that fails shows that the stored record is gone, not just changed.
    EXPECT_FALSE(polling.reload());
}

}  // namespace
