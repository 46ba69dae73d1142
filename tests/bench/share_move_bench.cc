// Benchmark of set's background move beside `cp -a SRC DST && rm -rf SRC` of the
// same data between the same two volumes (one disk), of the clone and the
// snapshot take of the same trees beside `cp -a SRC DST`, of the clone of a tree
// of hard links and sparse files beside `cp -a` of it, and of the conversion's
// size walk beside `find -xdev -type f` and `du -s --apparent-size -B1` of the
// same tree, all measured in one run.
//
//   share_move_bench [LARGE_MIB [LARGE_FILES [SMALL_FILES [WALK_FILES [ROUNDS [LINKED_FILES]]]]]]
//                    (default 1024 4 50000 200000 3 30000; 0 leaves a part out)
//
// The move runs as set hands it over: MoveShareStart with the lock, the child
// process with its room check, the copy with its progress reports to the task
// record, and the removal of the source; its time runs from the start until the
// task record is finished. Prints each wall time and the ratios (targets: the
// move at most 1.15 x the copy, the walk at most 1.10 x du with the same total as
// find).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "move_task.h"
#include "orve_share.h"
#include "orve_snapshot.h"
#include "qarn_util.h"
#include "share_handler.h"
#include "test_root.h"
#include "webapi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs a program with an argument vector (no shell); its standard output goes
// to `out` when given, else to /dev/null. False when it fails.
bool Run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        const int target = out ? pipeFds[1] : open("/dev/null", O_WRONLY);
        dup2(target, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (out) {
        close(pipeFds[1]);
        char buf[1 << 16];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof(buf))) > 0) out->append(buf, static_cast<size_t>(n));
        close(pipeFds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Sync() { sync(); }

void WriteFile(const std::string& path, size_t size, char fill) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) abort();
    std::string block(std::min<size_t>(size, 1 << 20), fill);
    for (size_t left = size; left > 0;) {
        const size_t n = std::min(left, block.size());
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) abort();
        left -= n;
    }
    close(fd);
}

// `files` files of `size` bytes under `dir`, `perDir` to a subdirectory.
void Fill(const std::string& dir, int files, size_t size, int perDir) {
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string sub = dir + "/d" + std::to_string(i / perDir);
        if (i % perDir == 0) mkdir(sub.c_str(), 0755);
        WriteFile(sub + "/f" + std::to_string(i), size, static_cast<char>('a' + i % 26));
    }
}

// The folder's path in its record.
std::string PathOf(const char* name) {
    PORVESHARE share = nullptr;
    std::string path;
    if (ORVEShareGet(name, &share) == 0 && share->szPath) path = share->szPath;
    ORVEShareFree(share);
    return path;
}

// set's move of `name` to `volume`, timed from the start until the task record
// is finished; aborts when the move does not end at the destination.
double TimedMove(const char* name, const char* volume) {
    Json::Value params;
    params["name"] = name;
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["vol_path"] = volume;
    ORVE::APIRequest request("ORVE.Core.Share", "set", 1, "admin", params);
    ORVE::APIResponse response;
    int fd = -1;
    if (!ServerFormHandler::LockFile("/tmp/sharelock", true, &fd)) abort();
    const auto start = Clock::now();
    std::string bgTaskId;
    {
        ShareHandler handler(&request, &response);
        Json::Value shareinfo = params["shareinfo"];
        handler.MoveShareStart(name, volume, "", fd, shareinfo);
        bgTaskId = response.GetBody()["data"]["bg_taskid"].asString();
    }
    if (bgTaskId.empty()) {
        fprintf(stderr, "move not started: %s\n", JsonText::ToString(response.GetBody()).c_str());
        abort();
    }
    VKR::Task record("admin", bgTaskId);
    while (record.reload() && !record.isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = Seconds(start);
    const Json::Value data = record.getProperty("data");
    if (data["status"] != "SUCCESS" || PathOf(name) != std::string(volume) + "/" + name) {
        fprintf(stderr, "move failed: %s\n", JsonText::ToString(data).c_str());
        abort();
    }
    record.remove();
    return seconds;
}

double TimedCopy(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    if (!Run({"cp", "-a", from, to}) || !Run({"rm", "-rf", from})) abort();
    return Seconds(start);
}

// Times `ours` and `theirs` in `rounds` alternating pairs (ours first in even
// rounds), `reset` (untimed) undoing both after each pair; prints the medians
// and their ratio.
void ComparePairs(const std::string& label, const char* ours, const char* theirs, int rounds,
                  const std::function<double()>& timeOurs, const std::function<double()>& timeTheirs,
                  const std::function<void()>& reset) {
    std::vector<double> mine, others;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            Sync();
            if ((step == 0) == (round % 2 == 0))
                mine.push_back(timeOurs());
            else
                others.push_back(timeTheirs());
        }
        reset();
        Sync();
    }
    const double a = Median(mine), b = Median(others);
    printf("  %-30s %-13s %8.3f s   %-15s %8.3f s   ratio %.2f (median of %d)\n", label.c_str(), ours, a, theirs, b,
           a / b, rounds);
    fflush(stdout);
}

double TimedCp(const std::string& from, const std::string& to) {
    const auto start = Clock::now();
    if (!Run({"cp", "-a", from, to})) abort();
    return Seconds(start);
}

void RemoveFolder(const char* name) {
    PQARNSZLIST names = QARNCSzListAlloc(1);
    PQARNCMRESULT result = QARNCMResultAlloc();
    QARNCSzListPush(&names, name);
    if (ORVEShareDelete(names, 0, &result) != 0) abort();
    QARNCMResultFree(result);
    QARNCSzListFree(names);
}

// The clone of folder `name` on /volume1 to "clone-<name>" on /volume2 beside
// `cp -a` of it to the same volume.
void CompareClone(const orve_test::TestRoot& root, const std::string& label, const char* name, int rounds) {
    const std::string cloneName = std::string("clone-") + name, clonePath = "/volume2/" + cloneName;
    const std::string copy = root.Real("/volume2/cp-" + std::string(name));
    ComparePairs(
        label, "clone", "cp -a", rounds,
        [&] {
            PORVESHARE source = nullptr, record = nullptr;
            ORVESHARE_INIT init = {cloneName.c_str(), clonePath.c_str(), nullptr, nullptr};
            if (ORVEShareGet(name, &source) != 0 || ORVEShareDefaultGet(&init, &record) != 0) abort();
            const auto start = Clock::now();
            if (ORVEShareClone(source, record, nullptr) != 0) abort();
            const double seconds = Seconds(start);
            ORVEShareFree(record);
            ORVEShareFree(source);
            return seconds;
        },
        [&] { return TimedCp(root.Real("/volume1/" + std::string(name)), copy); },
        [&] {
            RemoveFolder(cloneName.c_str());
            if (!Run({"rm", "-rf", copy})) abort();
        });
}

// The snapshot take of folder `name` on /volume1 beside `cp -a` of it on the
// same volume.
void CompareSnapshot(const orve_test::TestRoot& root, const std::string& label, const char* name, int rounds) {
    const std::string copy = root.Real("/volume1/snap-cp-" + std::string(name));
    std::string snapshot;
    ComparePairs(
        label, "snapshot take", "cp -a", rounds,
        [&] {
            PORVESHARE share = nullptr;
            char buf[128] = "";
            if (ORVEShareGet(name, &share) != 0) abort();
            const auto start = Clock::now();
            if (ORVEShareSnapCreate(share, buf, sizeof(buf), nullptr) != 0) abort();
            const double seconds = Seconds(start);
            ORVEShareFree(share);
            snapshot = buf;
            return seconds;
        },
        [&] { return TimedCp(root.Real("/volume1/" + std::string(name)), copy); },
        [&] {
            PORVESHARE share = nullptr;
            PQARNSZLIST names = QARNCSzListAlloc(1);
            PQARNCMRESULT result = QARNCMResultAlloc();
            QARNCSzListPush(&names, snapshot.c_str());
            if (ORVEShareGet(name, &share) != 0 || ORVEShareSnapDelete(share, names, &result) != 0) abort();
            ORVEShareFree(share);
            QARNCMResultFree(result);
            QARNCSzListFree(names);
            if (!Run({"rm", "-rf", copy})) abort();
        });
}

// A tree of `files` files of 16 KiB, each under three names in three
// directories, and one sparse file of 64 MiB (8 KiB of data) per 100 of them.
void FillLinked(const std::string& dir, int files) {
    mkdir(dir.c_str(), 0755);
    for (const char* sub : {"/a", "/b", "/c", "/sparse"}) mkdir((dir + sub).c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const std::string leaf = "/f" + std::to_string(i);
        WriteFile(dir + "/a" + leaf, 16384, static_cast<char>('a' + i % 26));
        if (link((dir + "/a" + leaf).c_str(), (dir + "/b" + leaf).c_str()) != 0 ||
            link((dir + "/a" + leaf).c_str(), (dir + "/c" + leaf).c_str()) != 0)
            abort();
        if (i % 100 != 0) continue;
        const int fd = open((dir + "/sparse" + leaf).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        const std::string block(4096, 's');
        if (fd < 0 || pwrite(fd, block.data(), block.size(), 0) != 4096 ||
            pwrite(fd, block.data(), block.size(), (64 << 20) - 4096) != 4096)
            abort();
        close(fd);
    }
}

// The move of folder `name` (already filled) beside the copy of an identical tree
// "copy-<name>" outside every folder, both on /volume1, in `rounds` rounds: each
// takes both trees to the other volume, the copy first in even rounds and the
// move first in odd ones. Prints the medians.
void CompareMove(const orve_test::TestRoot& root, const char* label, const char* name, int rounds) {
    const std::string copyName = "/copy-" + std::string(name);
    std::vector<double> moves, copies;
    for (int round = 0; round < rounds; ++round) {
        const char* from = round % 2 == 0 ? "/volume1" : "/volume2";
        const char* to = round % 2 == 0 ? "/volume2" : "/volume1";
        for (int step = 0; step < 2; ++step) {
            Sync();
            if ((step == 0) == (round % 2 == 0))
                copies.push_back(TimedCopy(root.Real(from + copyName), root.Real(to + copyName)));
            else
                moves.push_back(TimedMove(name, to));
        }
        Sync();
    }
    const double move = Median(moves), copy = Median(copies);
    printf("  %-30s move %8.3f s   cp -a && rm -rf %8.3f s   ratio %.2f (target at most 1.15; median of %d)\n", label,
           move, copy, move / copy, rounds);
    fflush(stdout);
}

// The clone and the snapshot take of the tree beside `cp -a`, then its move.
void MovePart(const orve_test::TestRoot& root, const char* label, const char* name, int files, size_t size,
              int perDir, int rounds) {
    Fill(root.Real("/volume1/" + std::string(name)), files, size, perDir);
    Fill(root.Real("/volume1/copy-" + std::string(name)), files, size, perDir);
    CompareClone(root, label, name, rounds);
    CompareSnapshot(root, label, name, rounds);
    CompareMove(root, label, name, rounds);
}

// The conversion's size walk of folder `name` (a conversion to encryption
// measures with the long-name test) beside find and du.
void WalkPart(const orve_test::TestRoot& root, int files) {
    const std::string dir = root.Real("/volume1/walk");
    Fill(dir, files, 0, 1000);
    // Sizes of 0 to 999 bytes without writing data: the files are sparse.
    for (int i = 0; i < files; ++i)
        truncate((dir + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i)).c_str(), i % 1000);
    Sync();
    const int runs = 9;
    std::vector<double> walkTimes, findTimes, duTimes;
    uint64_t walked = 0, found = 0, du = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        uint64_t size = 0;
        int code = 0;
        Json::Value detail;
        if (ShareHandler::CheckVolumeCapacityEnoughForShare("walk", "/volume2", true, size, code, detail) != 0) abort();
        walkTimes.push_back(Seconds(start));
        walked = size;

        start = Clock::now();
        std::string out;
        if (!Run({"find", dir, "-xdev", "-type", "f", "-printf", "%s\n"}, &out)) abort();
        found = 0;
        for (const char* p = out.c_str(); *p;) {
            char* end = nullptr;
            found += strtoull(p, &end, 10);
            p = *end ? end + 1 : end;
        }
        findTimes.push_back(Seconds(start));

        start = Clock::now();
        out.clear();
        if (!Run({"du", "-s", "--apparent-size", "-B1", dir}, &out)) abort();
        du = strtoull(out.c_str(), nullptr, 10);
        duTimes.push_back(Seconds(start));
    }
    const double walk = Median(walkTimes);
    printf("  size walk of %d files, median of %d:\n", files, runs);
    printf("    module walk %8.3f s   total %llu\n", walk, static_cast<unsigned long long>(walked));
    printf("    find        %8.3f s   total %llu (%s)\n", Median(findTimes), static_cast<unsigned long long>(found),
           found == walked ? "the same" : "DIFFERENT");
    printf("    du          %8.3f s   total %llu (with the directories)\n", Median(duTimes),
           static_cast<unsigned long long>(du));
    printf("    ratio to du %.2f (target at most 1.10), to find %.2f\n", walk / Median(duTimes),
           walk / Median(findTimes));
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int largeMib = argc > 1 ? atoi(argv[1]) : 1024;
    const int largeFiles = argc > 2 ? atoi(argv[2]) : 4;
    const int smallFiles = argc > 3 ? atoi(argv[3]) : 50000;
    const int walkFiles = argc > 4 ? atoi(argv[4]) : 200000;
    const int rounds = argc > 5 ? atoi(argv[5]) : 3;
    const int linkedFiles = argc > 6 ? atoi(argv[6]) : 30000;
    if (largeMib < 0 || largeFiles < 1 || smallFiles < 0 || walkFiles < 0 || rounds < 1 || linkedFiles < 0) return 2;
    Json::Value world;
    JsonText::FromString(R"({"volumes": [
        {"path": "/volume1", "fs": "btrfs", "size_bytes": 4398046511104, "free_bytes": 4398046511104},
        {"path": "/volume2", "fs": "ext4", "size_bytes": 4398046511104, "free_bytes": 4398046511104}],
      "shares": [{"name": "large", "volume": "/volume1"}, {"name": "small", "volume": "/volume1"},
                 {"name": "walk", "volume": "/volume1"}, {"name": "linked", "volume": "/volume1"}]})",
                         world);
    orve_test::TestRoot root(world);
    printf("volumes /volume1 and /volume2 in %s\n", root.dir().c_str());
    fflush(stdout);
    if (largeMib > 0) {
        const std::string label = std::to_string(largeMib) + " MiB in " + std::to_string(largeFiles) + " files";
        MovePart(root, label.c_str(), "large", largeFiles,
                 static_cast<size_t>(largeMib) * (1u << 20) / static_cast<size_t>(largeFiles), largeFiles, rounds);
    }
    if (smallFiles > 0) {
        const std::string label = std::to_string(smallFiles) + " files of 4 KiB";
        MovePart(root, label.c_str(), "small", smallFiles, 4096, 500, rounds);
    }
    if (linkedFiles > 0) {
        FillLinked(root.Real("/volume1/linked"), linkedFiles);
        const std::string label = std::to_string(linkedFiles) + " files x 3 links, sparse";
        CompareClone(root, label, "linked", rounds);
    }
    if (walkFiles > 0) WalkPart(root, walkFiles);
    return 0;
}
