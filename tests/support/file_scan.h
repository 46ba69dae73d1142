// Reading what a test left under a directory: every regular file below it and
// a file's bytes, for checks that no secret was written anywhere.
#pragma once

#include <string>
#include <vector>

namespace orve_test {

// The real paths of every regular file below `dir` (links are not followed).
std::vector<std::string> FilesUnder(const std::string& dir);
// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace orve_test
