#include "private_work_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include "qarn_util.h"

PrivateWorkDir::PrivateWorkDir(const std::string& prefix) {
    const std::string parent = "/tmp/";
    std::string real = QARNCSystemPathGet(parent.c_str()) + "/" + prefix + "XXXXXX";
    if (mkdtemp(&real[0])) systemPath_ = parent + real.substr(real.rfind('/') + 1);
}

PrivateWorkDir::~PrivateWorkDir() {
    if (!ok()) return;
    for (const std::string& file : files_) unlink(QARNCSystemPathGet(file.c_str()).c_str());
    rmdir(QARNCSystemPathGet(systemPath_.c_str()).c_str());
}

std::string PrivateWorkDir::File(const std::string& name) {
    files_.push_back(systemPath_ + "/" + name);
    return files_.back();
}
