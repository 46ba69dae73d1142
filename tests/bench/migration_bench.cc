// Benchmark of the migration of one folder against `setfacl -R -m u:NAME:rwx`
// (Debian's acl package) on a copy of the same tree, measured in one run.
//
//   migration_bench [DIRECTORIES [FILES_PER_DIRECTORY]]   (default 1000 100)
//
// Builds a folder of DIRECTORIES directories (ten at the root, the rest spread
// below them) holding FILES_PER_DIRECTORY files each, and the same tree outside
// the folder; runs the migration task's body in process on the folder and
// setfacl on the copy; prints both wall times and their ratio (target: at most
// 1.5).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "json_text.h"
#include "share_migration_handler.h"
#include "test_root.h"

namespace {

// DIRECTORIES directories: ten at the top, the others below them, each holding
// FILES files.
void BuildTree(const std::string& root, int directories, int files) {
    mkdir(root.c_str(), 0755);
    const int top = directories < 10 ? directories : 10;
    for (int d = 0; d < directories; ++d) {
        std::string dir = root + "/t" + std::to_string(d % top);
        if (d >= top) {
            mkdir(dir.c_str(), 0755);
            dir += "/s" + std::to_string(d);
        }
        mkdir(dir.c_str(), 0755);
        for (int f = 0; f < files; ++f) {
            int fd = open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
    }
}

// Seconds that `setfacl -R` takes on the tree, or -1 when it fails.
double RunSetfacl(const std::string& dir) {
    int status = 0;
    const double millis = orve_bench::Millis([&] {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("setfacl", "setfacl", "-R", "-m", "u:nobody:rwx", dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, &status, 0);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "setfacl failed (is the acl package installed?)\n");
        return -1;
    }
    return millis / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    const int directories = argc > 1 ? atoi(argv[1]) : 1000;
    const int files = argc > 2 ? atoi(argv[2]) : 100;
    Json::Value world;
    JsonText::FromString(R"({"shares": [{"name": "bench", "volume": "/volume1", "privileges": {"rw": ["admin"]}}]})",
                         world);
    orve_test::TestRoot root(world);
    BuildTree(root.Real("/volume1/bench"), directories, files);
    const std::string copy = root.Real("/volume1/copy");
    BuildTree(copy, directories, files);
    printf("tree: %d directories, %d files\n", directories, directories * files);

    Json::Value params;
    JsonText::FromString(R"({"shares": ["bench"], "migrate_method": 0})", params);
    ORVE::APIRequest request("ORVE.Core.Share.Migration", "start", 1, "admin", params);
    ORVE::APIResponse response;
    const double migration = orve_bench::Millis([&] {
        ShareMigrationHandler handler(&request, &response);
        handler.Migrate();
    }) / 1000;
    printf("migration: %.3f s  (%s)\n", migration, JsonText::ToString(response.GetBody()["data"]).c_str());

    const double setfacl = RunSetfacl(copy);
    if (setfacl <= 0) return 1;
    printf("setfacl -R -m: %.3f s\n", setfacl);
    printf("ratio: %.2f (target at most 1.5)\n", migration / setfacl);
    return 0;
}
