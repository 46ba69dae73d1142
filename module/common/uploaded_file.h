// Files that reach a method through the host's upload directory (a key file
// given as a parameter's path).
#pragma once

#include <string>

// True when `systemPath` names a regular file, not a link, directly inside the
// host's upload directory (ORVE::UploadDirectory). Anything else is never read.
bool IsUploadedFile(const std::string& systemPath);
