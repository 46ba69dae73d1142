// Benchmark of the snapshot listing against the snapshot library's bare
// enumeration of the same snapshots, measured in one run.
//
//   snapshot_list_bench [SNAPSHOTS]   (default 10000)
//
// One folder holds SNAPSHOTS snapshots, every tenth of them hidden, each with a
// description, a lock, a ruuid, a size and the scheduled mark. Prints: the bare
// enumeration through the library's attribute and time selectors (what the
// listing's filters hand it) beside list (version 2) of a page of 50 near the
// end with those filters, a description substring and every extra attribute;
// the bare enumeration without selectors beside list without filters; and the
// full list with every extra attribute beside the plain full list, each served
// and printed as the host prints it, in alternating pairs.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench_timing.h"
#include "json_text.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "share_snapshot_handler.h"
#include "test_root.h"

namespace {

using orve_bench::Median;
using orve_bench::MedianPairs;
using orve_bench::Millis;

const char kFolder[] = "snaps";
const int kPage = 50;

// The snapshot names run an hour apart from 2024-01-01 00:00 UTC.
const long long kFirstTime = 1704067200;

std::string SnapshotName(int i) {
    const time_t at = static_cast<time_t>(kFirstTime + 3600LL * i);
    struct tm parts {};
    gmtime_r(&at, &parts);
    char name[64];
    strftime(name, sizeof(name), "GMT+00-%Y.%m.%d-%H.%M.%S", &parts);
    return name;
}

bool Hidden(int i) { return i % 10 == 9; }

Json::Value World(int snapshots) {
    Json::Value world;
    Json::Value& volume = world["volumes"].append(Json::Value(Json::objectValue));
    volume["path"] = "/volume1";
    volume["fs"] = "btrfs";
    Json::Value& share = world["shares"].append(Json::Value(Json::objectValue));
    share["name"] = kFolder;
    share["volume"] = "/volume1";
    for (int i = 0; i < snapshots; ++i) {
        Json::Value& snapshot = share["snapshots"].append(Json::Value(Json::objectValue));
        snapshot["name"] = SnapshotName(i);
        snapshot["hide"] = Hidden(i);
        Json::Value& attrs = snapshot["attrs"];
        attrs["desc"] = i % 2 ? "Nightly snapshot" : "Hourly snapshot";
        attrs["lock"] = i % 3 ? "false" : "true";
        attrs["ruuid"] = "r-" + std::to_string(i % 7);
        attrs["snap_size"] = std::to_string(4096LL * i);
        attrs["schedule_snapshot"] = "true";
    }
    return world;
}

// The library's walk of the folder's snapshots through its attribute selector
// `attr` and time selector `time` (each null: not added); aborts unless
// `expected` snapshots pass.
double Bare(const char* attr, const char* time, int expected) {
    std::string attrText = attr ? attr : "", timeText = time ? time : "";
    return Millis([&] {
        PORVESHARE share = nullptr;
        PQARNSZLIST listed = QARNCSzListAlloc(1024);
        PORVESNAP_CHAIN chain = nullptr;
        if (ORVEShareGet(kFolder, &share) < 0 || !listed) abort();
        if (attr && ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapAttrSelector, &attrText[0]) < 0) abort();
        if (time && ORVEShareSnapSelectorAdd(&chain, ORVEShareSnapTimeSelector, &timeText[0]) < 0) abort();
        if (ORVEShareSnapList(share, &listed, chain) != expected) abort();
        ORVEShareSnapEnumFree(chain);
        QARNCSzListFree(listed);
        ORVEShareFree(share);
    });
}

// Serves one list request and answers the time the handler took; the reply is
// checked outside the measured time.
double List(const Json::Value& params, int total) {
    ORVE::APIRequest request("ORVE.Core.Share.Snapshot", "list", 2, "admin", params);
    ORVE::APIResponse response;
    const double millis = Millis([&] {
        ShareSnapshotHandler handler(&request, &response);
        handler.SnapshotList();
    });
    const Json::Value& body = response.GetBody();
    if (!body["success"].asBool() || body["data"]["total"].asInt() != total ||
        body["data"]["snapshots"].size() != static_cast<unsigned>(kPage)) {
        fprintf(stderr, "%s\n", JsonText::ToString(body).c_str());
        abort();
    }
    return millis;
}

// Serves one full list request and prints its reply as orve-webapi does (taken
// over from the response, written as JSON text); answers the time of both.
double FullList(const Json::Value& params, int total) {
    ORVE::APIRequest request("ORVE.Core.Share.Snapshot", "list", 2, "admin", params);
    ORVE::APIResponse response;
    std::string printed;
    const double millis = Millis([&] {
        {
            ShareSnapshotHandler handler(&request, &response);
            handler.SnapshotList();
        }
        JsonText::AppendTo(response.TakeBody(), printed);
    });
    Json::Value body;
    if (!JsonText::FromString(printed, body) || body["data"]["total"].asInt() != total ||
        body["data"]["snapshots"].size() != static_cast<unsigned>(total)) {
        fprintf(stderr, "%.200s\n", printed.c_str());
        abort();
    }
    return millis;
}

}  // namespace

int main(int argc, char** argv) {
    const int snapshots = argc > 1 ? atoi(argv[1]) : 10000;
    if (snapshots < 200) return 2;
    const int runs = 9;
    orve_test::TestRoot root(World(snapshots));

    int visible = 0;
    for (int i = 0; i < snapshots; ++i) visible += Hidden(i) ? 0 : 1;
    const std::string range = "," + std::to_string(kFirstTime + 3600LL * snapshots);
    const char* kAttr = "hide==false";

    Json::Value filtered(Json::objectValue);
    filtered["name"] = kFolder;
    filtered["offset"] = visible - 2 * kPage;
    filtered["limit"] = kPage;
    filtered["substr"] = "SNAPSHOT";
    filtered["filter"]["attr"].append(kAttr);
    filtered["filter"]["time"].append(range);
    for (const char* key : {"desc", "lock", "ruuid", "snap_size", "schedule_snapshot"})
        filtered["additional"].append(key);
    Json::Value plain(Json::objectValue);
    plain["name"] = kFolder;
    plain["offset"] = snapshots - 2 * kPage;
    plain["limit"] = kPage;

    const double bareFiltered = Median(runs, [&] { return Bare(kAttr, range.c_str(), visible); });
    const double listFiltered = Median(runs, [&] { return List(filtered, visible); });
    const double bareAll = Median(runs, [&] { return Bare(nullptr, nullptr, snapshots); });
    const double listAll = Median(runs, [&] { return List(plain, snapshots); });

    Json::Value fullPlain(Json::objectValue);
    fullPlain["name"] = kFolder;
    Json::Value fullEvery = fullPlain;
    for (const char* key : {"desc", "lock", "ruuid", "snap_size", "schedule_snapshot"})
        fullEvery["additional"].append(key);
    const orve_bench::PairedTimes full = MedianPairs(
        runs, [&] { return FullList(fullPlain, snapshots); }, [&] { return FullList(fullEvery, snapshots); });

    printf("%d snapshots in one folder (%d not hidden); median of %d runs\n", snapshots, visible, runs);
    printf("  bare enumeration, attribute and time selectors    %9.2f ms\n", bareFiltered);
    printf("  list v2, page of 50 near the end, filters,\n");
    printf("    substring, every extra attribute                %9.2f ms  (%.2f x bare; target at most 1.30)\n",
           listFiltered, listFiltered / bareFiltered);
    printf("  bare enumeration, no selector                     %9.2f ms\n", bareAll);
    printf("  list v2, page of 50 near the end                  %9.2f ms  (%.2f x bare)\n", listAll,
           listAll / bareAll);
    printf("  full list v2, served and printed                  %9.2f ms\n", full.reference);
    printf("  full list v2, every extra attribute               %9.2f ms  (%.2f x plain; target at most 1.50)\n",
           full.measured, full.ratio);
    return 0;
}
