// Reading what a test left under a directory: every regular file below it and
// a file's bytes, for checks that no secret was written anywhere.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orve_test {

// The real paths of every regular file below `dir` (links are not followed).
std::vector<std::string> FilesUnder(const std::string& dir);
// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Every regular file below the directory `dir` by its path from there
// ("./a/b"), with its size and a digest of its content ("size:hash"); empty
// when `dir` cannot be read.
std::map<std::string, std::string> FileDigests(const std::string& dir);
// Expects that none of `secrets` appears in `printed` (replies and downloads a
// test kept), in a captured log line or in any file below `dir`.
void ExpectNoSecretLeft(const std::vector<std::string>& secrets, const std::string& printed, const std::string& dir);

}  // namespace orve_test
