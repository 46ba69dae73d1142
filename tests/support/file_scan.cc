/*
 * Walks a directory tree recursively, and builds both the digest map and the search for leaked
 * secrets on that one walk and on whole-file reads. Nothing is cached, so each call sees the disk
 * as it is then.
 */
#include "file_scan.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "syslog_capture.h"

namespace orve_test {

namespace {

void Collect(const std::string& dir, std::vector<std::string>* files) {
    DIR* d = opendir(dir.c_str());
    // A directory that can't be opened adds nothing, and the walk goes on with its siblings.
    if (!d) return;
    while (struct dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat describes a link itself, which is neither directory nor regular file here, so a
        // link cycle can't trap the recursion.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) Collect(path, files);
        if (S_ISREG(st.st_mode)) files->push_back(path);
    }
    closedir(d);
}

}  // namespace

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    Collect(dir, &files);
    return files;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // If the open failed, nothing is inserted and the result is empty, just as for an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> FileDigests(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesUnder(dir)) {
        const std::string content = ReadFileBytes(path);
        // With `dir` "/tmp/x", "/tmp/x/a/b" becomes "./a/b". std::hash is only sure to repeat
        // within one run, so don't store these digests.
        files["." + path.substr(dir.size())] =
            std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>()(content));
    }
    return files;
}

void ExpectNoSecretLeft(const std::vector<std::string>& secrets, const std::string& printed, const std::string& dir) {
    const std::vector<std::string> files = FilesUnder(dir);
    for (const std::string& secret : secrets) {
        // An empty secret would be found at position 0 and fail every check.
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
        for (const SyslogLine& line : SyslogLines())
            EXPECT_EQ(line.text.find(secret), std::string::npos) << secret << " in " << line.text;
        for (const std::string& file : files)
            EXPECT_EQ(ReadFileBytes(file).find(secret), std::string::npos) << secret << " in " << file;
    }
}

}  // namespace orve_test
