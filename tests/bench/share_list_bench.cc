// Benchmark of ORVE.Core.Share list against the platform's bare enumeration of
// the same folder records, measured in one run.
//
//   share_list_bench [FOLDERS]   (default 10000)
//
// Prints, for FOLDERS folders, each beside the bare enumeration in alternating
// pairs: list with an empty page (filter and count only), list with a page of
// 50 and every extra key, and the full list served end to end by orve-webapi
// (process, reply printed) with every extra key and with none, per folder; then
// the full list in process at a quarter and half of FOLDERS to show how it
// grows; and the peak memory of the process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "bench_timing.h"
#include "json_text.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "test_root.h"

extern char** environ;

namespace {

using orve_bench::MedianPairs;
using orve_bench::Millis;
using orve_bench::PairedTimes;

const char* kAllAdditional[] = {
    "hidden", "encryption", "advance_privilege", "recyclebin", "advance_setting", "is_aclmode", "migrate",
    "is_service_share", "disable_list", "disable_modify", "disable_download", "unite_permission", "is_support_acl",
    "is_sync_share", "enable_snapshot_browsing", "enable_share_cow", "enable_share_compress", "support_snapshot",
    "share_quota", "snapshot_info", "snapshot_list", "snapshot_schedule", "last_snapshot", "snapshot_count",
    "is_force_readonly", "force_readonly_reason", "force_readonly_subscriber", "is_share_moving", "is_cluster_share",
    "is_exfat_share"};

Json::Value World(int folders) {
    Json::Value world;
    world["shares"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < folders; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "share%05d", i);
        Json::Value share;
        share["name"] = name;
        share["volume"] = "/volume1";
        share["desc"] = "benchmark folder";
        world["shares"].append(share);
    }
    return world;
}

// The list's own capacity of the enumeration's name list.
double BareEnumeration() { return orve_bench::BareFolderEnumeration(512); }

// Serves one list request in process and answers the time the module took for
// it; the reply is checked afterwards, outside the measured time.
double List(const Json::Value& params) {
    ORVE::APIRequest request("ORVE.Core.Share", "list", 1, "admin", params);
    ORVE::APIResponse response;
    const double millis = Millis([&] {
        ShareHandler handler(&request, &response);
        handler.ListShare();
    });
    if (!response.GetBody()["success"].asBool()) abort();
    return millis;
}

// Serves one list request through orve-webapi on `root`, its reply printed to
// /dev/null; answers the time from the start of the process to its end.
double WebapiList(const std::string& root, const Json::Value& params) {
    const std::string paramsText = JsonText::ToString(params);
    std::vector<std::string> args = {ORVE_WEBAPI_PATH, "--root", root, "--api", "ORVE.Core.Share",
                                     "--version", "1", "--method", "list", "--params", paramsText};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int status = -1;
    const double millis = Millis([&] {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0)
            abort();
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
    return millis;
}

Json::Value EveryKey() {
    Json::Value params(Json::objectValue);
    for (const char* word : kAllAdditional) params["additional"].append(word);
    return params;
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? atoi(argv[1]) : 10000;
    if (folders < 4) return 2;
    const int runs = 7;
    PairedTimes count, page, webapiEvery, webapiPlain;
    double fullInProcess = 0;
    {
        orve_test::TestRoot root(World(folders));
        Json::Value pageParams = EveryKey();
        pageParams["offset"] = folders / 2;
        pageParams["limit"] = 50;
        Json::Value none;
        none["limit"] = 0;
        const Json::Value plain(Json::objectValue);
        const Json::Value every = EveryKey();
        BareEnumeration();  // warm the page cache
        count = MedianPairs(runs, BareEnumeration, [&] { return List(none); });
        page = MedianPairs(runs, BareEnumeration, [&] { return List(pageParams); });
        webapiEvery = MedianPairs(runs, BareEnumeration, [&] { return WebapiList(root.dir(), every); });
        webapiPlain = MedianPairs(runs, BareEnumeration, [&] { return WebapiList(root.dir(), plain); });
        fullInProcess = orve_bench::Median(runs, [&] { return List(plain); });
    }
    const double perFolder = 1000.0 / folders;  // milliseconds in all to microseconds a folder
    printf("folders %d, median of %d alternating pairs beside the bare enumeration\n", folders, runs);
    printf("  bare enumeration                          %9.2f ms\n", page.reference);
    printf("  list, empty page (filter and count only)  %9.2f ms  (%.2f x bare)\n", count.measured, count.ratio);
    printf("  list, page of 50, every extra key         %9.2f ms  (%.2f x bare; target at most 1.15)\n",
           page.measured, page.ratio);
    printf("  full list through orve-webapi, every extra key  %7.1f us a folder  (target at most 20; %.1f x bare)\n",
           webapiEvery.measured * perFolder, webapiEvery.ratio);
    printf("  full list through orve-webapi, no extra key     %7.1f us a folder  (target at most 5; %.1f x bare)\n",
           webapiPlain.measured * perFolder, webapiPlain.ratio);
    printf("growth of the full list in process:\n");
    for (int n : {folders / 4, folders / 2}) {
        orve_test::TestRoot root(World(n));
        const double full = orve_bench::Median(runs, [] { return List(Json::Value(Json::objectValue)); });
        printf("  %6d folders: full list %9.2f ms, %.4f ms per folder\n", n, full, full / n);
    }
    printf("  %6d folders: full list %9.2f ms, %.4f ms per folder\n", folders, fullInProcess, fullInProcess / folders);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak memory (max RSS): %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
