// The command-line interface of orve-webapi, seen from outside: the API table
// it lists, how it picks a row, how it reads parameters, and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "expected_api_rows.h"
#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Describe;
using orve_accept::Scratch;
using orve_accept::WebapiResult;

using orve_test::kExpectedApiRows;

// An entry function's exported symbol: its plain name or the mangled name of
// the free function Name(ORVE::APIRequest*, ORVE::APIResponse*).
bool IsSymbolOf(const std::string& symbol, const std::string& entry) {
    // The mangled form puts the name's length before the name: entry Foo also matches
    // _Z3FooPN4ORVE10APIRequestEPNS_11APIResponseE. The suffix encodes the two parameter types, so
    // it must change if they do.
    return symbol == entry ||
           symbol == "_Z" + std::to_string(entry.size()) + entry + "PN4ORVE10APIRequestEPNS_11APIResponseE";
}

struct ListedRow {
    std::string api;
    int version = 0;
    std::string method;
    std::string symbol;
};

// Malformed lines are reported but still become rows, so the size of the result is the number of
// lines printed.
std::vector<ListedRow> ParseListing(const std::string& text) {
    std::vector<ListedRow> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ListedRow row;
        std::istringstream fields(line);
        std::string rest;
        fields >> row.api >> row.version >> row.method >> row.symbol;
        // Four fields must have been read, and a fifth read must find nothing: "A 1 list" fails on
        // the missing symbol, "A 1 list f x" on the extra word.
        EXPECT_TRUE(fields && !(fields >> rest)) << "malformed line: " << line;
        rows.push_back(row);
    }
    return rows;
}

// A refusal comes from the tool itself: exit status 2, nothing on standard output, a message on
// standard error. An API that answers with an error is different: the tool then exits with 0 and
// prints a JSON reply with success false and a code.
void ExpectRefused(const WebapiResult& result) {
    EXPECT_EQ(2, result.exitStatus) << Describe(result);
    EXPECT_EQ("", result.out);
    EXPECT_NE("", result.err);
}

const char kShare[] = "ORVE.Core.Share";

// ---- the table ----

TEST(WebapiTable, ListPrintsEveryRowInTableOrder) {
    Scratch scratch;
    const WebapiResult result = scratch.Run({"--list"});
    ASSERT_EQ(0, result.exitStatus) << Describe(result);
    const std::vector<ListedRow> rows = ParseListing(result.out);
    // ASSERT stops the test on any other count, because the loop uses rows.size() to index
    // kExpectedApiRows too and the last two checks read fixed positions up to rows[39].
    ASSERT_EQ(56u, rows.size()) << result.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(kExpectedApiRows[i].api, rows[i].api);
        EXPECT_EQ(kExpectedApiRows[i].version, rows[i].version);
        EXPECT_EQ(kExpectedApiRows[i].method, rows[i].method);
        EXPECT_TRUE(IsSymbolOf(rows[i].symbol, kExpectedApiRows[i].entry)) << rows[i].symbol;
    }
    // Both checks compare symbols within the listing. The indexes count from 0, so these are the
    // rows traced as 29 and 30, then 39 and 40; a row inserted before them shifts the indexes.
    EXPECT_EQ(rows[28].symbol, rows[29].symbol) << "snapshot list v1 and v2 share one entry";
    EXPECT_NE(rows[38].symbol, rows[39].symbol) << "key store init v1 and v2 have their own entries";
}

TEST(WebapiTable, ModuleComesFromOrveModuleWhenSet) {
    Scratch scratch;
    const WebapiResult found = scratch.Run({"--list"}, {{"ORVE_MODULE", ORVE_MODULE_PATH}});
    EXPECT_EQ(0, found.exitStatus) << Describe(found);
    EXPECT_EQ(56u, ParseListing(found.out).size());

    // No such file was put in the test's root. Listing and serving a request are both refused, so
    // a bad path does not fall back to another module.
    ExpectRefused(scratch.Run({"--list"}, {{"ORVE_MODULE", scratch.root() + "/no-such-module.so"}}));
    ExpectRefused(scratch.Request(kShare, 1, "list", {}, {{"ORVE_MODULE", scratch.root() + "/none.so"}}));
}

// ---- picking a row ----

TEST(WebapiRow, OnlyAnExactMatchOfApiVersionAndMethodIsServed) {
    // Near misses of served rows: an added letter, another case, an unserved version, a method cut
    // short, an empty string. Store verify at version 2 is here because init does have a version
    // 2, which must not open that version to other methods.
    const struct {
        const char* api;
        int version;
        const char* method;
    } kUnknown[] = {
        {"ORVE.Core.Shares", 1, "list"},         {"orve.core.share", 1, "list"},
        {kShare, 2, "list"},                     {kShare, 0, "list"},
        {kShare, 1, "List"},                     {kShare, 1, "lis"},
        {"ORVE.Core.Share.Snapshot", 3, "list"}, {"ORVE.Core.Share.KeyManager.Store", 2, "verify"},
        {"", 1, "list"},                         {kShare, 1, ""},
    };
    Scratch scratch;
    for (const auto& row : kUnknown) {
        SCOPED_TRACE(std::string(row.api) + " " + std::to_string(row.version) + " " + row.method);
        ExpectRefused(scratch.Request(row.api, row.version, row.method));
    }
}

// ---- arguments ----

TEST(WebapiArguments, WrongArgumentsAreRefusedWithUsage) {
    // Apart from one mistake, each line is a complete request, so nothing else can explain the
    // refusal. Among them, 1x must not be read as 1, 99999999999 exceeds a 32-bit int (largest
    // 2147483647), {} {} is two JSON values, and =1 has an empty name.
    const std::vector<std::vector<std::string>> kWrong = {
        {"--bogus", "1", "--api", kShare, "--version", "1", "--method", "list"},
        {"-x", "--api", kShare, "--version", "1", "--method", "list"},
        {"--version", "1", "--method", "list"},
        {"--api", kShare, "--method", "list"},
        {"--api", kShare, "--version", "1"},
        {"--api", kShare, "--version", "one", "--method", "list"},
        {"--api", kShare, "--version", "1x", "--method", "list"},
        {"--api", kShare, "--version", "", "--method", "list"},
        {"--api", kShare, "--version", "99999999999", "--method", "list"},
        {"--api", kShare, "--version", "1", "--method"},
        {"--api", kShare, "--version", "1", "--method", "list", "--params", "[1]"},
        {"--api", kShare, "--version", "1", "--method", "list", "--params", "\"limit\""},
        {"--api", kShare, "--version", "1", "--method", "list", "--params", "{\"limit\":"},
        {"--api", kShare, "--version", "1", "--method", "list", "--params", "{} {}"},
        {"--api", kShare, "--version", "1", "--method", "list", "limit"},
        {"--api", kShare, "--version", "1", "--method", "list", "=1"},
        {"--api", kShare, "--version", "1", "--method", "list", "--upload", "key"},
        {"--api", kShare, "--version", "1", "--method", "list", "--upload", "=/etc/hostname"},
    };
    Scratch scratch;
    for (const auto& args : kWrong) {
        std::string line;
        for (const auto& arg : args) line += arg + " ";
        SCOPED_TRACE(line);
        const WebapiResult result = scratch.Run(args);
        ExpectRefused(result);
        EXPECT_NE(std::string::npos, result.err.find("usage")) << result.err;
    }
}

// Asking for help is no error, so the text goes to standard output and standard error stays empty,
// the reverse of a refusal. Comparing find with 0 requires the output to begin with the usage
// line.
TEST(WebapiArguments, HelpPrintsTheUsageAndSucceeds) {
    Scratch scratch;
    for (const char* help : {"--help", "-h"}) {
        const WebapiResult result = scratch.Run({help});
        EXPECT_EQ(0, result.exitStatus) << Describe(result);
        EXPECT_EQ(0u, result.out.find("usage: orve-webapi")) << result.out;
        for (const char* option : {"--output FILE", "--log", "--list", "--upload NAME=FILE"})
            EXPECT_NE(std::string::npos, result.out.find(option)) << option;
        EXPECT_EQ("", result.err);
    }
}

TEST(WebapiRow, UnknownRowPointsToTheList) {
    Scratch scratch;
    const WebapiResult result = scratch.Request(kShare, 1, "lst");
    ExpectRefused(result);
    EXPECT_NE(std::string::npos, result.err.find("--list")) << result.err;
}

TEST(WebapiOutput, DownloadBodyGoesAloneToTheOutputFile) {
    Scratch scratch;
    // The file already has content, so the later check that ORVE-KEYFILE stands at offset 0 also
    // shows that the old text was replaced; appending would put it at offset 3.
    const std::string file = scratch.WriteLocalFile("secure.key", "old");
    const WebapiResult exported = scratch.Request("ORVE.Core.Share.Crypto.Key", 1, "export",
                                                  {"--output", file, "name=secure", "password=orve-secure-1"});
    ASSERT_EQ(0, exported.exitStatus) << Describe(exported);
    EXPECT_EQ(0u, exported.out.find("Content-Type:application/octet-stream\n")) << exported.out;
    // The first empty line must be the last two characters. For "A:b\n\n", 5 characters long, find
    // gives 3, which is 5 - 2; a body after the headers would break the equality.
    EXPECT_EQ(exported.out.size() - 2, exported.out.find("\n\n")) << "the headers alone: " << exported.out;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    EXPECT_EQ(0u, body.str().find("ORVE-KEYFILE 1 ")) << body.str();

    // The saved key file unlocks the folder.
    const WebapiResult unlocked = scratch.Request("ORVE.Core.Share.CryptoFile", 1, "decrypt",
                                                  {"name=secure", "--upload", "password_file_tmp=" + file});
    EXPECT_TRUE(unlocked.reply["success"].asBool()) << Describe(unlocked);

    // A JSON reply is printed as usual and writes no file.
    const std::string untouched = scratch.root() + "/../none.key";
    // The wrong password brings a JSON error instead of a download. Nothing in this test writes
    // that path earlier, so a file found there afterwards would come from this request.
    const WebapiResult refused = scratch.Request("ORVE.Core.Share.Crypto.Key", 1, "export",
                                                 {"--output", untouched, "name=secure", "password=wrong pass"});
    EXPECT_TRUE(refused.outIsJson) << Describe(refused);
    EXPECT_FALSE(refused.reply["success"].asBool());
    EXPECT_FALSE(std::ifstream(untouched).good());
}

// ---- the device's log ----

TEST(WebapiLog, RefusedRequestNamesItsReasonInTheLogAndOnStderrWithLog) {
    Scratch scratch;
    // shareinfo parses as a JSON object with desc but no name, while the outer name is present.
    // The same arguments run twice, so --log is the sole difference between the runs.
    const std::vector<std::string> create = {"name=docs", "shareinfo={\"desc\":\"x\"}"};
    const WebapiResult quiet = scratch.Request(kShare, 1, "create", create);
    EXPECT_EQ(403, quiet.reply["error"]["code"].asInt()) << Describe(quiet);
    EXPECT_EQ("", quiet.err);

    std::vector<std::string> withLog = create;
    withLog.push_back("--log");
    const WebapiResult logged = scratch.Request(kShare, 1, "create", withLog);
    EXPECT_EQ(403, logged.reply["error"]["code"].asInt()) << Describe(logged);
    const std::string reason = "Missing 'name' in shareInfo object.";
    EXPECT_NE(std::string::npos, logged.err.find(reason)) << logged.err;

    // The device's log holds both requests' lines, each with its time and program.
    std::ifstream in(scratch.RealPath("/var/log/messages"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The quiet request logs its line too, hence two. This is an ASSERT because lines[1] is read
    // at the end; a log that cannot be opened leaves lines empty and also stops here.
    ASSERT_EQ(2u, lines.size());
    // The pattern fixes the source file but leaves its line number open, so code may move within
    // share_param.cc. Group 1 is the rest of the line, which must equal the reason in full.
    const std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} orve-webapi\[\d+\]: share_param\.cc:\d+ (.*)$)");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        EXPECT_EQ(reason, match[1].str());
    }
    // getline dropped the newline, so it is put back. Equality means that standard error carried
    // the second request's line and nothing else.
    EXPECT_EQ(lines[1] + "\n", logged.err) << "--log copies the request's line as the log has it";
}

TEST(WebapiArguments, UploadOfAFileThatCannotBeReadIsRefused) {
    Scratch scratch;
    // Two ways to be unreadable: a missing path and a directory. On Linux a directory can be
    // opened for reading and it is the read that fails, so a check of the open alone would miss
    // the second.
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--upload", "key=" + scratch.root() + "/missing.key"}));
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--upload", "key=" + scratch.root()}));
}

TEST(WebapiArguments, UploadedFileIsServedAndItsCopyRemoved) {
    Scratch scratch;
    const std::string file = scratch.WriteLocalFile("upload.key", "key material");
    const WebapiResult result = scratch.Request(kShare, 1, "list", {"--upload", "key=" + file});
    ASSERT_EQ(0, result.exitStatus) << Describe(result);
    EXPECT_EQ(Json::Value(true), result.reply["success"]) << result.out;
    // rmdir succeeds only on an existing, empty directory, so 0 shows that the directory is there
    // and holds no copy. It also removes the directory, so it comes last.
    EXPECT_EQ(0, ::rmdir(scratch.RealPath("/tmp/webapi-upload").c_str())) << "upload copies were left behind";
}

// A name=value argument is JSON when its value is one complete JSON value and
// the text itself otherwise; get's "name" must be a string, which tells them apart.
TEST(WebapiArguments, NameValueIsJsonWhenItParsesElseText) {
    // Code 403 means the name was not a string, 402 that it was one but named no folder. So
    // name=42 is a number and gives 403, while name="42" and name=42abc are strings and give 402.
    // The value starts after the first equals sign, and when --params and name=value set the same
    // parameter, the later argument wins.
    const struct {
        std::vector<std::string> args;
        bool success;
        int code;
    } kCases[] = {
        {{"name=public"}, true, 0},
        {{"name=\"public\""}, true, 0},
        {{"--params", "{\"name\":\"public\"}"}, true, 0},
        {{"--params", "{\"name\":\"nope\"}", "name=public"}, true, 0},
        {{"name=public", "--params", "{\"name\":\"nope\"}"}, false, 402},
        {{"name=42"}, false, 403},
        {{"name=true"}, false, 403},
        {{"name=[\"public\"]"}, false, 403},
        {{"name={\"a\":1}"}, false, 403},
        {{"name=\"42\""}, false, 402},
        {{"name=42abc"}, false, 402},
        {{"name=public x"}, false, 402},
        {{"name=a=b"}, false, 402},
    };
    Scratch scratch;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.args.back());
        const WebapiResult result = scratch.Request(kShare, 1, "get", c.args);
        ASSERT_EQ(0, result.exitStatus) << Describe(result);
        ASSERT_TRUE(result.outIsJson) << result.out;
        EXPECT_EQ(c.success, result.reply["success"].asBool()) << result.out;
        if (!c.success) {
            EXPECT_EQ(c.code, result.reply["error"]["code"].asInt()) << result.out;
        }
    }
}

TEST(WebapiArguments, MalformedFaultSpecIsRefused) {
    // The form is name=code with an optional number after @. These break it in turn: no equals
    // sign, no code, no name, an @ part that is no number, a code that is no number.
    const char* const kSpecs[] = {"ORVEShareGet", "ORVEShareGet=", "=0x1400", "ORVEShareGet=0x1400@x",
                                  "ORVEShareGet=zz"};
    Scratch scratch;
    for (const char* spec : kSpecs) {
        SCOPED_TRACE(spec);
        ExpectRefused(scratch.Request(kShare, 1, "get", {"name=public"}, {{"ORVE_FAULTS", spec}}));
    }
}

// A misspelt name would arm nothing and let a test pass without testing.
TEST(WebapiArguments, FaultSpecNamingNoFaultPointIsRefused) {
    Scratch scratch;
    // The second spec puts a known name before the unknown one: one bad entry refuses the whole
    // comma-separated list, and the message must name that entry.
    for (const char* spec : {"NoSuchFunction=0x1234", "ORVEShareGet=0x1400,NoSuchFunction=0x1234"}) {
        SCOPED_TRACE(spec);
        const WebapiResult result = scratch.Request(kShare, 1, "get", {"name=public"}, {{"ORVE_FAULTS", spec}});
        ExpectRefused(result);
        EXPECT_NE(result.err.find("NoSuchFunction has no fault point"), std::string::npos) << result.err;
    }
    // Only the exit status is compared, so this shows that qualified names and a plain function
    // name are accepted, not what the faults do to the reply.
    for (const char* spec : {"APIPolling::Start=0x1234", "ServerFormHandler::ExLock=0x1234", "statfs64=0x1234"}) {
        SCOPED_TRACE(spec);
        EXPECT_EQ(0, scratch.Request(kShare, 1, "get", {"name=public"}, {{"ORVE_FAULTS", spec}}).exitStatus);
    }
}

// A request refused for its ORVE_FAULTS writes no world: the same request with
// the spec mended seeds the world it names.
TEST(WebapiArguments, ARefusedFaultSpecSeedsNoWorld) {
    Scratch scratch;
    const std::string world = scratch.WriteLocalFile("world.json", R"({"shares": [{"name": "only", "volume": "/volume1"}]})");
    // ORVEShareGt is the misspelt name; the world itself is valid. Had this request seeded the
    // root before it was refused, the next one would be refused for bringing a world to a root
    // that holds one.
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--world", world}, {{"ORVE_FAULTS", "ORVEShareGt=0x1400"}}));
    const WebapiResult mended =
        scratch.Request(kShare, 1, "list", {"--world", world}, {{"ORVE_FAULTS", "ORVEShareGet=0x1400@100"}});
    ASSERT_EQ(0, mended.exitStatus) << Describe(mended);
    // The default world holds at least public and secure, so a total of 1 shows that the file's
    // world was used.
    EXPECT_EQ(1, mended.reply["data"]["total"].asInt()) << mended.out;
}

// ---- the world ----

TEST(WebapiWorld, RootThatHoldsAWorldRefusesAnother) {
    Scratch scratch;
    const std::string world = scratch.WriteLocalFile(
        "world.json", R"({"shares": [{"name": "only", "volume": "/volume1", "desc": "the one"}]})");
    const WebapiResult seeded = scratch.Request(kShare, 1, "list", {"--world", world});
    ASSERT_EQ(0, seeded.exitStatus) << Describe(seeded);
    ASSERT_EQ(1, seeded.reply["data"]["total"].asInt()) << seeded.out;

    // Even the same file is refused: what counts is that the root holds a world, not whether the
    // new one differs.
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--world", world}));

    const WebapiResult after = scratch.Request(kShare, 1, "list");
    EXPECT_EQ(seeded.out, after.out) << "a refused world changes nothing";
}

// A world refused while it is being written leaves nothing behind: the next
// request gets the default world, in which a folder the refused world named is
// created like any new one.
TEST(WebapiWorld, AWorldRefusedMidwayLeavesNothing) {
    // In both texts media comes first and is well formed, and late brings the refusal: an acl
    // entry for nobody in one, schedule id 7, already taken by media, in the other.
    const char* const kWorlds[] = {
        R"({"shares": [{"name": "media", "volume": "/volume1", "snapshots": [{"name": "s1"}]},
                       {"name": "late", "volume": "/volume1", "acl": [{"name": "nobody", "right": "rw"}]}]})",
        R"({"shares": [{"name": "media", "volume": "/volume1", "schedule": {"id": 7}},
                       {"name": "late", "volume": "/volume1", "schedule": {"id": 7}}]})"};
    for (const char* text : kWorlds) {
        SCOPED_TRACE(text);
        // Each text needs a fresh root, because the create request below seeds it with the default
        // world, and a second --world would be refused for that reason instead.
        Scratch scratch;
        const WebapiResult refused =
            scratch.Request(kShare, 1, "list", {"--world", scratch.WriteLocalFile("world.json", text)});
        ExpectRefused(refused);
        EXPECT_NE(refused.err.find("world refused"), std::string::npos) << refused.err;
        const WebapiResult created = scratch.Request(
            kShare, 1, "create", {"--params", R"({"name": "media", "shareinfo": {"name": "media", "vol_path": "/volume1"}})"});
        ASSERT_EQ(0, created.exitStatus) << Describe(created);
        EXPECT_TRUE(created.reply["success"].asBool()) << created.out;
        const WebapiResult listed = scratch.Request(kShare, 1, "list", {"limit=-1"});
        std::vector<std::string> names;
        for (const auto& share : listed.reply["data"]["shares"]) names.push_back(share["name"].asString());
        EXPECT_NE(std::find(names.begin(), names.end(), "public"), names.end()) << listed.out;
        EXPECT_EQ(std::find(names.begin(), names.end(), "late"), names.end()) << listed.out;
    }
}

TEST(WebapiWorld, UnreadableOrMalformedWorldFileIsRefused) {
    Scratch scratch;
    // In order: no file, JSON that breaks off, and valid JSON whose top level is an array. One
    // root can serve all three because a refused world leaves it unseeded; otherwise the later
    // refusals would say nothing about their files.
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--world", scratch.root() + "/none.json"}));
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--world", scratch.WriteLocalFile("bad.json", "{\"shares\":")}));
    ExpectRefused(scratch.Request(kShare, 1, "list", {"--world", scratch.WriteLocalFile("list.json", "[1, 2]")}));
}

TEST(WebapiWorld, NewRootGetsTheDefaultWorld) {
    Scratch scratch;
    const WebapiResult result = scratch.Request(kShare, 1, "list");
    ASSERT_EQ(0, result.exitStatus) << Describe(result);
    ASSERT_TRUE(result.outIsJson) << result.out;
    EXPECT_TRUE(result.reply["success"].asBool());
    EXPECT_LT(0, result.reply["data"]["total"].asInt()) << "the default world has folders";
}

}  // namespace
