// File-system helpers that the host's lock files and task store share.
#pragma once

#include <string>

namespace orve_host {

// Creates the missing directories above the real path `path`.
void MakeParentDirs(const std::string& path);

}  // namespace orve_host
