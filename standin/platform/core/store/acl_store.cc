// The access-control lists kept on the real files (acl_store.h): lists and entries
// made and freed, counted, their text form read and written in the extended
// attribute, and the classification of rights.
#include "acl_store.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

namespace orve_standin {
namespace acl_store {

const char kAttribute[] = "user.orve.acl";

namespace {

const char kHeader[] = "orve-acl 1";
const char kFlagsWord[] = " flags ";
const int kMaxAceCount = 200;

std::atomic<long long> gLiveObjects{0};  // lists and entries made and not yet freed

// The classic rights and their entries, in the order they are told apart.
const struct {
    int right;
    RightEntry entry;
} kRightEntries[] = {
    {kRightNoAccess, {false, ORVE_ACE_PERM_FULL}},
    {kRightReadWrite, {true, ORVE_ACE_PERM_READ_WRITE}},
    {kRightReadOnly, {true, ORVE_ACE_PERM_READ_ONLY}},
};

}  // namespace

bool IsIdType(long type) {
    return type == ORVE_ACL_ID_USER || type == ORVE_ACL_ID_OWNER || type == ORVE_ACL_ID_GROUP ||
           type == ORVE_ACL_ID_EVERYONE;
}

void Link(ORVE_ACL* acl, ORVE_ACE* ace) {
    ace->pNext = nullptr;
    (acl->pLast ? acl->pLast->pNext : acl->pFirst) = ace;
    acl->pLast = ace;
    ++acl->aceCount;
}

bool Append(ORVE_ACL* acl, ORVE_ACL_ID_TYPE type, int id, unsigned int permission, unsigned short inherit,
            bool allow) {
    ORVE_ACE* ace = NewAce(ORVE_ACE{type, id, permission, inherit, allow ? 1 : 0, nullptr});
    if (!ace) return false;
    Link(acl, ace);
    return true;
}

ORVE_ACE* NewAce(const ORVE_ACE& value) {
    auto* ace = new (std::nothrow) ORVE_ACE(value);
    if (!ace) ORVE_SET_ERROR(kErrNoMemory);
    else ++gLiveObjects;
    return ace;
}

void DeleteAce(ORVE_ACE* ace) {
    if (!ace) return;
    --gLiveObjects;
    delete ace;
}

ORVE_ACL* NewAcl() {
    auto* acl = new (std::nothrow) ORVE_ACL{};
    if (!acl) ORVE_SET_ERROR(kErrNoMemory);
    else ++gLiveObjects;
    return acl;
}

void DeleteAcl(ORVE_ACL* acl) {
    if (!acl) return;
    Clear(acl);
    --gLiveObjects;
    delete acl;
}

void Clear(ORVE_ACL* acl) {
    for (ORVE_ACE* ace = acl->pFirst; ace;) {
        ORVE_ACE* next = ace->pNext;
        DeleteAce(ace);
        ace = next;
    }
    acl->pFirst = acl->pLast = nullptr;
    acl->aceCount = 0;
}

std::string Format(const ORVE_ACL& acl) {
    std::string text = kHeader;
    char line[96];
    if (acl.fFlags) {
        snprintf(line, sizeof(line), "%s0x%x", kFlagsWord, static_cast<unsigned int>(acl.fFlags));
        text += line;
    }
    for (const ORVE_ACE* ace = acl.pFirst; ace; ace = ace->pNext) {
        snprintf(line, sizeof(line), "\n%d %d 0x%x 0x%x %d", static_cast<int>(ace->idType), ace->id, ace->permission,
                 static_cast<unsigned int>(ace->inherit), ace->isAllow ? 1 : 0);
        text += line;
    }
    return text;
}

namespace {

struct EntryFields {
    long type = 0, id = 0;
    unsigned long permission = 0, inherit = 0;
    int allow = 0;
};

// Reads at most `maxDigits` digits of `base` at *p; false when there is none or
// more follow.
bool ReadDigits(const char** p, const char* end, int base, int maxDigits, unsigned long* out) {
    unsigned long value = 0;
    int digits = 0;
    for (; *p < end; ++*p, ++digits) {
        const char c = **p;
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        if (digits == maxDigits) return false;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    *out = value;
    return digits > 0;
}

// An entry line exactly as Format writes it ("%d %d 0x%x 0x%x %d"), read without
// sscanf, which costs most of a list's reading; false for any other form.
bool ReadWrittenEntry(const char* p, const char* end, EntryFields* fields) {
    unsigned long type = 0, id = 0;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (!ReadDigits(&p, end, 10, 9, &type) || p == end || *p++ != ' ') return false;
    const bool negativeId = p < end && *p == '-';
    if (negativeId) ++p;
    if (!ReadDigits(&p, end, 10, 9, &id)) return false;
    for (unsigned long* hex : {&fields->permission, &fields->inherit}) {
        if (end - p < 3 || p[0] != ' ' || p[1] != '0' || p[2] != 'x') return false;
        p += 3;
        if (!ReadDigits(&p, end, 16, 8, hex)) return false;
    }
    if (end - p != 2 || p[0] != ' ' || (p[1] != '0' && p[1] != '1')) return false;
    fields->type = negative ? -static_cast<long>(type) : static_cast<long>(type);
    fields->id = negativeId ? -static_cast<long>(id) : static_cast<long>(id);
    fields->allow = p[1] - '0';
    return true;
}

// An entry line in any form sscanf reads as the written one.
bool ReadEntry(const char* begin, const char* end, EntryFields* fields) {
    if (ReadWrittenEntry(begin, end, fields)) return true;
    const std::string line(begin, end);
    int used = 0;
    return sscanf(line.c_str(), "%ld %ld %lx %lx %d%n", &fields->type, &fields->id, &fields->permission,
                  &fields->inherit, &fields->allow, &used) == 5 &&
           static_cast<size_t>(used) == line.size();
}

// A list's text, its flag word into *flags and each entry handed to `take`
// (false: stop, the text unread); false on a malformed text.
template <typename Take>
bool ParseText(const std::string& text, int* flags, Take take) {
    // Lines as getline gives them (a last line needs no newline), read in place.
    const char* next = text.data();
    const char* const stop = next + text.size();
    const char *begin = nullptr, *end = nullptr;
    auto readLine = [&next, stop, &begin, &end]() {
        if (next >= stop) return false;
        begin = next;
        end = static_cast<const char*>(memchr(begin, '\n', static_cast<size_t>(stop - begin)));
        if (!end) end = stop;
        next = end + 1;
        return true;
    };
    const size_t headerSize = strlen(kHeader);
    if (!readLine() || static_cast<size_t>(end - begin) < headerSize || memcmp(begin, kHeader, headerSize) != 0)
        return false;
    const std::string flagsText(begin + headerSize, end);
    if (!flagsText.empty()) {
        unsigned int word = 0;
        int used = 0;
        if (flagsText.compare(0, strlen(kFlagsWord), kFlagsWord) != 0 ||
            sscanf(flagsText.c_str() + strlen(kFlagsWord), "%x%n", &word, &used) != 1 ||
            static_cast<size_t>(used) != flagsText.size() - strlen(kFlagsWord))
            return false;
        *flags = static_cast<int>(word);
    }
    while (readLine()) {
        EntryFields entry;
        if (!ReadEntry(begin, end, &entry) || !IsIdType(entry.type) || entry.permission > 0xFFFFFFFFul ||
            entry.inherit > 0xFFFF || (entry.allow != 0 && entry.allow != 1))
            return false;
        if (!take(ORVE_ACE{static_cast<ORVE_ACL_ID_TYPE>(entry.type), static_cast<int>(entry.id),
                           static_cast<unsigned int>(entry.permission), static_cast<unsigned short>(entry.inherit),
                           entry.allow, nullptr}))
            return false;
    }
    return true;
}

}  // namespace

namespace {

// getxattr and setxattr on the real file of a system path, or on the file open
// at `fd` (through /proc for a descriptor opened with O_PATH, which names the
// same file).
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ssize_t GetAttribute(const std::string& real, int fd, char* buf, size_t size) {
    if (fd < 0) return getxattr(real.c_str(), kAttribute, buf, size);
    ssize_t n = fgetxattr(fd, kAttribute, buf, size);
    return n >= 0 || errno != EBADF ? n : getxattr(ProcPath(fd).c_str(), kAttribute, buf, size);
}

int SetAttribute(const std::string& real, int fd, const std::string& text) {
    if (fd < 0) return setxattr(real.c_str(), kAttribute, text.data(), text.size(), 0);
    int rc = fsetxattr(fd, kAttribute, text.data(), text.size(), 0);
    return rc == 0 || errno != EBADF ? rc : setxattr(ProcPath(fd).c_str(), kAttribute, text.data(), text.size(), 0);
}

}  // namespace

namespace {

// Room for the text of a list of about 50 entries, which most lists fit in one
// call; a longer one takes two more (its size, then the text).
const size_t kFirstReadSize = 1024;

// The attribute's text on a path, or kMissing; kFailed with the error recorded.
store::Lookup ReadText(const std::string& systemPath, int fd, std::string* text) {
    const std::string real = fd < 0 ? RealPath(systemPath) : std::string();
    char first[kFirstReadSize];
    char* room = first;
    size_t roomSize = sizeof(first);
    for (;;) {
        ssize_t size = GetAttribute(real, fd, room, roomSize);
        if (size >= 0) {
            if (room == first) text->assign(first, static_cast<size_t>(size));
            else text->resize(static_cast<size_t>(size));
            return store::Lookup::kFound;
        }
        if (errno == ENODATA) return store::Lookup::kMissing;
        if (errno != ERANGE) {
            ORVE_SET_ERROR(kErrNotSupported);
            return store::Lookup::kFailed;
        }
        ssize_t needed = GetAttribute(real, fd, nullptr, 0);
        if (needed < 0) {
            ORVE_SET_ERROR(kErrNotSupported);
            return store::Lookup::kFailed;
        }
        text->assign(static_cast<size_t>(needed) + 1, '\0');
        room = &(*text)[0];
        roomSize = text->size();
    }
}

// A list read from a file for looking at: its entries in one block, linked as
// a list's.
struct ListRead {
    store::Lookup found = store::Lookup::kMissing;
    std::vector<ORVE_ACE> entries;
    ORVE_ACL list{};

    // False (the error recorded) when the list cannot be read.
    bool Load(const std::string& systemPath, int fd) {
        thread_local std::string text;  // the attribute's text, its room kept for the next read
        entries.clear();
        list = ORVE_ACL{};
        found = ReadText(systemPath, fd, &text);
        if (found == store::Lookup::kFailed) return false;
        if (found == store::Lookup::kMissing) return true;
        if (!ParseText(text, &list.fFlags, [this](const ORVE_ACE& entry) {
                entries.push_back(entry);
                return true;
            })) {
            ORVE_SET_ERROR(kErrNotSupported);
            found = store::Lookup::kFailed;
            return false;
        }
        for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i].pNext = &entries[i + 1];
        list.aceCount = static_cast<int>(entries.size());
        list.pFirst = entries.empty() ? nullptr : &entries.front();
        list.pLast = entries.empty() ? nullptr : &entries.back();
        return true;
    }
};

// A walk's callback reads the list of the folder being walked more than once
// (the folder's rights, then its groups' right): the list read last for that
// folder under the walk's snapshot serves again, until Write writes a list.
// Any other read is made again each time, into tOtherRead.
thread_local store::SnapshotMemo<std::string, ListRead> tLastRead;
thread_local ListRead tOtherRead;

const ListRead* ReadList(const std::string& systemPath, int fd) {
    const store::ShareRow* walking = store::WalkRow();
    if (fd < 0 && walking && walking->path == systemPath)
        return tLastRead.Get(systemPath, [&systemPath](ListRead* read) { return read->Load(systemPath, -1); });
    return tOtherRead.Load(systemPath, fd) ? &tOtherRead : nullptr;
}

}  // namespace

store::Lookup Read(const std::string& systemPath, ORVE_ACL* acl, int fd) {
    const ListRead* read = ReadList(systemPath, fd);
    if (!read) return store::Lookup::kFailed;
    if (read->found == store::Lookup::kMissing) return store::Lookup::kMissing;
    acl->fFlags = read->list.fFlags;
    for (const ORVE_ACE& entry : read->entries)
        if (!Append(acl, entry.idType, entry.id, entry.permission, entry.inherit, entry.isAllow != 0))
            return store::Lookup::kFailed;
    return store::Lookup::kFound;
}

const ORVE_ACL* View(const std::string& systemPath) {
    const ListRead* read = ReadList(systemPath, -1);
    return read ? &read->list : nullptr;
}

bool Write(const std::string& systemPath, const ORVE_ACL& acl, int fd) {
    tLastRead.Forget();
    const std::string text = Format(acl);
    if (SetAttribute(fd < 0 ? RealPath(systemPath) : std::string(), fd, text) != 0) {
        ORVE_SET_ERROR(kErrNotSupported);
        return false;
    }
    return true;
}

int Classify(const Masks& masks) {
    if (!masks.any) return kRightNone;
    if ((masks.deny & ORVE_ACE_PERM_FULL) == ORVE_ACE_PERM_FULL) return kRightNoAccess;
    if (masks.deny == 0) {
        for (const auto& classic : kRightEntries)
            if (classic.entry.allow && masks.allow == classic.entry.permission) return classic.right;
    }
    return kRightCustom;
}

bool EntryOfRight(int right, RightEntry* entry) {
    for (const auto& classic : kRightEntries) {
        if (classic.right != right) continue;
        *entry = classic.entry;
        return true;
    }
    return false;
}

int MaxAceCount() { return kMaxAceCount; }

}  // namespace acl_store

long long LiveAclObjects() { return acl_store::gLiveObjects.load(); }

}  // namespace orve_standin
