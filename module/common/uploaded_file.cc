/*
 * Judges a path by its text first and then by what lstat finds there.
 */
#include "uploaded_file.h"

#include <sys/stat.h>

#include "qarn_util.h"
#include "webapi.h"

bool IsUploadedFile(const std::string& systemPath) {
    const std::string dir = ORVE::UploadDirectory();
    // The separator test turns away siblings: with directory "/up", the path "/up2/key" has the
    // prefix but '2' where '/' must be.
    if (systemPath.size() <= dir.size() + 1 || systemPath.compare(0, dir.size(), dir) != 0 ||
        systemPath[dir.size()] != '/')
        return false;
    const std::string name = systemPath.substr(dir.size() + 1);
    if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
    struct stat st;
    return lstat(QARNCSystemPathGet(systemPath.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
