// Holders of secrets: the passwords, passphrases and key texts that a request
// carries or the key store unwraps, and the buffers that a platform call fills
// with a key. Each holder wipes its bytes when it ends, and while any holder
// lives the process writes no core dump, so that a crash never leaves a secret
// on disk.
#pragma once

#include <json/json.h>
#include <string.h>

#include <string>
#include <vector>

// Core dumps are off while at least one of these lives in the process: the soft
// RLIMIT_CORE is 0 and, where the system allows it, the process is not
// dumpable. The settings from before come back when the last one ends. A copy
// counts as one more.
class CoreDumpsOff {
public:
    CoreDumpsOff();
    CoreDumpsOff(const CoreDumpsOff&);
    CoreDumpsOff& operator=(const CoreDumpsOff&) { return *this; }
    ~CoreDumpsOff();
};

// A secret text, wiped when it ends; never copied or moved, so no unwiped copy
// of it is left behind by the holder itself.
class Secret {
public:
    Secret() = default;
    // The text of a request value (share_json::StringOr): empty when the value is
    // no text or holds a NUL byte.
    explicit Secret(const Json::Value& value);
    // A copy of a NUL-terminated text, such as a key that a buffer holds.
    explicit Secret(const char* text) : text_(text) {}
    ~Secret() { explicit_bzero(&text_[0], text_.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    // For a platform call that fills a string once: the text, empty before.
    std::string& fill() { return text_; }

private:
    CoreDumpsOff noDumps_;
    std::string text_;
};

// A zero-filled buffer for a key or password that a platform call fills, wiped
// when it ends. One byte beyond its size stays NUL, so its text ends at the first
// NUL within the size even when the call filled every byte.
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
    CoreDumpsOff noDumps_;
    std::vector<char> bytes_;
};
