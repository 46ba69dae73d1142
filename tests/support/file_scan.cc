#include "file_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace orve_test {

namespace {

void Collect(const std::string& dir, std::vector<std::string>* files) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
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
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace orve_test
