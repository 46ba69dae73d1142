// A zero-filled buffer for a key or password that a platform call fills, wiped
// when it ends. One byte beyond its size stays NUL, so its text ends at the first
// NUL within the size even when the call filled every byte.
#pragma once

#include <string.h>

#include <vector>

class SecretBuffer {
public:
    explicit SecretBuffer(int size) : bytes_(static_cast<size_t>(size) + 1, '\0') {}
    ~SecretBuffer() { explicit_bzero(bytes_.data(), bytes_.size()); }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    char* data() { return bytes_.data(); }
    int size() const { return static_cast<int>(bytes_.size() - 1); }
    // The text up to the first NUL.
    const char* text() const { return bytes_.data(); }

private:
    std::vector<char> bytes_;
};
