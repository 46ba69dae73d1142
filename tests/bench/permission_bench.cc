// Benchmark of the permission listings against the platform's bare enumerations
// of the same users and folders, measured in one run.
//
//   permission_bench [USERS] [GROUPS] [FOLDERS] [ENTRIES]   (default 10000 1000 1000 20)
//
// ENTRIES is the number of names in each of a folder's three privilege lists.
// Prints: the bare enumeration of a page of 50 local users with a substring
// beside list of one folder with the same page (with and without the inherited
// letters); then the bare folder enumeration beside list_by_user of one user
// over every folder, for folders whose privilege lists hold ENTRIES names, for
// folders with empty lists, and for folders in ACL mode whose access-control
// lists hold ENTRIES entries. Each ratio is the median of alternating pairs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_folders.h"
#include "bench_timing.h"
#include "json_text.h"
#include "orve_share.h"
#include "orve_user.h"
#include "share_permission.h"
#include "test_root.h"

namespace {

using orve_bench::Median;
using orve_bench::MedianPairs;
using orve_bench::Millis;

// How the folders of a world keep their permissions.
enum class Folders { kNamed, kEmpty, kAclMode };

std::string Numbered(const char* prefix, int i) {
    char name[32];
    snprintf(name, sizeof(name), "%s%05d", prefix, i);
    return name;
}

// USERS users, each in three of GROUPS groups; FOLDERS folders whose privilege
// lists name ENTRIES users or groups each, half of them giving user00042 a right
// (kNamed); the same folders with empty lists (kEmpty); or in ACL mode, each with
// an access-control list of ENTRIES users and groups (kAclMode).
Json::Value World(int users, int groups, int folders, int entries, Folders kind = Folders::kNamed) {
    Json::Value world;
    for (int g = 0; g < groups; ++g) world["groups"].append(Json::Value(Json::objectValue))["name"] = Numbered("group", g);
    for (int u = 0; u < users; ++u) {
        Json::Value& user = world["users"].append(Json::Value(Json::objectValue));
        user["name"] = Numbered("user", u);
        for (int k = 0; k < 3; ++k) user["groups"].append(Numbered("group", (u * 7 + k * 131) % groups));
    }
    for (int f = 0; f < folders; ++f) {
        Json::Value& share = world["shares"].append(Json::Value(Json::objectValue));
        share["name"] = Numbered("share", f);
        share["volume"] = "/volume1";
        if (kind == Folders::kEmpty) continue;
        if (kind == Folders::kAclMode) {
            share["acl_mode"] = true;
            static const char* const kRights[] = {"ro", "rw", "na"};
            for (int k = 0; k < entries; ++k) {
                Json::Value& entry = share["acl"].append(Json::Value(Json::objectValue));
                entry["name"] = k % 2 ? Numbered("user", (f * 13 + k * 97) % users)
                                      : "@" + Numbered("group", (f * 5 + k * 31) % groups);
                entry["right"] = kRights[k % 3];
            }
            continue;
        }
        Json::Value& privileges = share["privileges"] = Json::Value(Json::objectValue);
        for (int k = 0; k < entries; ++k) {
            privileges["rw"].append(Numbered("user", (f * 13 + k * 97) % users));
            privileges["ro"].append("@" + Numbered("group", (f * 5 + k * 31) % groups));
            privileges["na"].append(Numbered("user", (f * 17 + k * 89 + 1) % users));
        }
        if (f % 2 == 0) privileges["ro"].append("user00042");
    }
    return world;
}

int Count(PQARNUSERINFO, int, void* count) {
    ++*static_cast<long*>(count);
    return 0;
}

// Serves one request and answers the time the handler took; the reply is
// checked outside the measured time.
double Serve(void (SharePermission::*method)(), const char* params) {
    Json::Value value;
    JsonText::FromString(params, value);
    ORVE::APIRequest request("ORVE.Core.Share.Permission", "list", 1, "admin", value);
    ORVE::APIResponse response;
    const double millis = Millis([&] {
        SharePermission handler(&request, &response);
        (handler.*method)();
    });
    if (!response.GetBody()["success"].asBool()) {
        fprintf(stderr, "%s\n", JsonText::ToString(response.GetBody()).c_str());
        abort();
    }
    return millis;
}

// list_by_user's own capacity of the enumeration's name list.
double BareFolderEnumeration() { return orve_bench::BareFolderEnumeration(1024); }

// list_by_user of user00042 over every folder beside the bare folder enumeration,
// on a world of its own.
orve_bench::PairedTimes ByUser(int runs, const Json::Value& world) {
    orve_test::TestRoot root(world);
    BareFolderEnumeration();  // warm the records
    return MedianPairs(runs, BareFolderEnumeration, [] {
        return Serve(&SharePermission::ListSharePermissionByUsr,
                     R"({"name": "user00042", "user_group_type": "local_user"})");
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int users = argc > 1 ? atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? atoi(argv[2]) : 1000;
    const int folders = argc > 3 ? atoi(argv[3]) : 1000;
    const int entries = argc > 4 ? atoi(argv[4]) : 20;
    if (users < 100 || groups < 10 || folders < 10 || entries < 0) return 2;
    const int runs = 9;
    double bareUsers = 0, page = 0, pageInherit = 0;
    {
        orve_test::TestRoot root(World(users, groups, folders, entries));
        bareUsers = Median(runs, [] {
            return Millis([] {
                long count = 0;
                if (QARNUserInfoEnumBySubstr(1, nullptr, 100, 50, "user01", 1, Count, &count) < 0 || count != 50)
                    abort();
            });
        });
        const char* kPage = R"({"name": "share00000", "user_group_type": "local_user", "substr": "user01",
                                "offset": 100, "limit": 50})";
        const char* kPageInherit = R"({"name": "share00000", "user_group_type": "local_user", "substr": "user01",
                                       "offset": 100, "limit": 50, "with_inherit": true})";
        page = Median(runs, [kPage] { return Serve(&SharePermission::ListSharePermission, kPage); });
        pageInherit = Median(runs, [kPageInherit] { return Serve(&SharePermission::ListSharePermission, kPageInherit); });
    }
    const orve_bench::PairedTimes named = ByUser(runs, World(users, groups, folders, entries));
    const orve_bench::PairedTimes empty = ByUser(runs, World(users, groups, folders, entries, Folders::kEmpty));
    const orve_bench::PairedTimes acl = ByUser(runs, World(users, groups, folders, entries, Folders::kAclMode));

    printf("%d users, %d groups, %d folders with %d names in each privilege list; median of %d runs\n", users,
           groups, folders, entries, runs);
    printf("  bare user enumeration, page of 50, substring  %9.2f ms\n", bareUsers);
    printf("  list, page of 50, substring                   %9.2f ms  (%.2f x bare; target at most 1.50)\n", page,
           page / bareUsers);
    printf("  list, page of 50, substring, with_inherit     %9.2f ms  (%.2f x bare)\n", pageInherit,
           pageInherit / bareUsers);
    const struct {
        const char* what;
        const orve_bench::PairedTimes& times;
        double target;
    } kByUser[] = {{"%d names", named, 4.0}, {"0 names", empty, 2.5}, {"ACL mode", acl, 10.0}};
    printf("list_by_user of one user over every folder, beside the bare folder enumeration (alternating pairs):\n");
    for (const auto& row : kByUser) {
        char what[32];
        snprintf(what, sizeof(what), row.what, entries);
        printf("  %-9s bare %7.2f ms, list_by_user %7.2f ms  (%.2f x bare; target at most %.2f)\n", what,
               row.times.reference, row.times.measured, row.times.ratio, row.target);
    }
    return 0;
}
