// Benchmark of ORVE.Core.Share list against the platform's bare enumeration of
// the same folder records, measured in one run.
//
//   share_list_bench [FOLDERS]   (default 10000)
//
// Prints, for FOLDERS folders: the bare enumeration, list with a page of 50 and
// every extra key, and list of all folders; then the full list at a quarter and
// half of FOLDERS to show how it grows; and the peak memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "json_text.h"
#include "orve_share.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "test_root.h"

namespace {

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

// The median of `runs` timings of fn, in milliseconds.
double MedianMillis(int runs, const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int CountFolder(PORVESHARE, void* count) {
    ++*static_cast<long*>(count);
    return 1;
}

void BareEnumeration() {
    long count = 0;
    PQARNSZLIST names = QARNCSzListAlloc(512);
    ORVESHARE_ENUM_FILTER filter = {CountFolder, &count};
    if (QARNShareEnum(&names, &filter) < 0) abort();
    QARNCSzListFree(names);
}

// Serves one list request and answers the time the module took for it; the
// reply is checked afterwards, outside the measured time.
double List(const Json::Value& params) {
    ORVE::APIRequest request("ORVE.Core.Share", "list", 1, "admin", params);
    ORVE::APIResponse response;
    const auto start = std::chrono::steady_clock::now();
    {
        ShareHandler handler(&request, &response);
        handler.ListShare();
    }
    const double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!response.GetBody()["success"].asBool()) abort();
    return millis;
}

// The median of `runs` list requests, in milliseconds.
double MedianListMillis(int runs, const Json::Value& params) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(List(params));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Result {
    double bare, count, page, full;
};

Result Measure(int folders, int runs) {
    orve_test::TestRoot root(World(folders));
    Json::Value page;
    page["offset"] = folders / 2;
    page["limit"] = 50;
    for (const char* word : kAllAdditional) page["additional"].append(word);
    Json::Value all(Json::objectValue);
    Json::Value none;
    none["limit"] = 0;
    BareEnumeration();  // warm the page cache
    Result result;
    result.bare = MedianMillis(runs, BareEnumeration);
    result.count = MedianListMillis(runs, none);
    result.page = MedianListMillis(runs, page);
    result.full = MedianListMillis(runs, all);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? atoi(argv[1]) : 10000;
    if (folders < 4) return 2;
    const int runs = 7;
    const Result main = Measure(folders, runs);
    printf("folders %d, median of %d runs\n", folders, runs);
    printf("  bare enumeration            %9.2f ms\n", main.bare);
    printf("  list, empty page (filter and count only) %9.2f ms  (%.2f x bare)\n", main.count, main.count / main.bare);
    printf("  list, page of 50, all keys  %9.2f ms  (%.2f x bare; target at most 1.30)\n", main.page,
           main.page / main.bare);
    printf("  list of all folders         %9.2f ms  (%.2f x bare)\n", main.full, main.full / main.bare);
    printf("growth of the full list:\n");
    for (int n : {folders / 4, folders / 2}) {
        const Result r = Measure(n, runs);
        printf("  %6d folders: full list %9.2f ms, %.4f ms per folder\n", n, r.full, r.full / n);
    }
    printf("  %6d folders: full list %9.2f ms, %.4f ms per folder\n", folders, main.full, main.full / folders);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak memory (max RSS): %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
