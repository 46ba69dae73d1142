// The platform's path and file helpers: system paths normalised and compared,
// real directories and files made, hexadecimal texts and new UUIDs.
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "world_store.h"

namespace orve_standin {
namespace store {

namespace {

// True when `path` is absolute and has no empty, "." or ".." component and no
// trailing "/" (other than the root itself).
bool IsNormal(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const size_t length = end - start;
        if (length == 0 || (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string NormalizeSystemPath(const std::string& path) {
    if (IsNormal(path)) return path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool PathWithin(const std::string& path, const std::string& parent) {
    return PathWithin(path, parent.data(), parent.size());
}

bool PathWithin(const std::string& path, const char* parent, size_t length) {
    if (length == 1 && parent[0] == '/') return true;
    return path.compare(0, length, parent, length) == 0 && (path.size() == length || path[length] == '/');
}

bool IsSafeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos && name != ".";
}

bool MakeDirs(const std::string& realPath) {
    if (mkdir(realPath.c_str(), 0755) == 0) return true;
    if (errno == ENOENT) {
        size_t slash = realPath.rfind('/');
        if (slash == std::string::npos || slash == 0 || !MakeDirs(realPath.substr(0, slash))) return false;
        return mkdir(realPath.c_str(), 0755) == 0 || errno == EEXIST;
    }
    struct stat st;
    return errno == EEXIST && stat(realPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomic(const std::string& realPath, const std::string& content) {
    if (!MakeDirs(realPath.substr(0, realPath.rfind('/')))) return false;
    std::string temp = realPath + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) return false;
    }
    return rename(temp.c_str(), realPath.c_str()) == 0;
}

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

bool NewUuid(std::string* out) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) return false;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string hex = Hex(bytes, sizeof(bytes));
    *out = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
    return true;
}

bool CopyOut(const std::string& text, char* buf, int size) {
    if (!buf || size <= 0 || text.size() >= static_cast<size_t>(size)) return false;
    memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace store
}  // namespace orve_standin
