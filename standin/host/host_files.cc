#include "host_files.h"

#include <sys/stat.h>

namespace orve_host {

void MakeParentDirs(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace orve_host
