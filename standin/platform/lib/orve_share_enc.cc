// Encrypted folders: their locked state in the folder record (status bit 0x1),
// their files in "<volume>/<name>" while unlocked and in "<volume>/@<name>@"
// while locked (moved by one rename either way, leaving an empty
// "<volume>/@<name>@" behind while unlocked), their password as the verifier of
// the unlock key (folder_key.h; a new folder takes the key of its first unlock),
// the password rule, and key files holding the key as a token.
#include "orve_share_enc.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder_key.h"
#include "key_crypto.h"
#include "orve_standin.h"
#include "secure_file.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// The encryption state of one stored folder.
struct EncFolder {
    std::string name, path, dataPath;
    unsigned int status = 0;
    folder_key::Verifier verifier;
};

// Loads the encrypted folder `name`: false with 0x1400 (no folder), 0xE800 (not
// encrypted) or kErrRecords recorded.
bool LoadEncrypted(const char* name, EncFolder* folder) {
    store::Lookup found = store::FindOne(
        "SELECT name, status, path, data_path, pw_salt, pw_verifier, pw_iterations FROM shares WHERE name = ?1", name,
        [folder](const store::Stmt& stmt) {
            folder->name = stmt.Text(0);
            folder->status = static_cast<unsigned int>(stmt.Int(1));
            folder->path = stmt.Text(2);
            folder->dataPath = stmt.Text(3);
            folder->verifier.salt = stmt.Text(4);
            folder->verifier.value = stmt.Text(5);
            folder->verifier.iterations = static_cast<int>(stmt.Int(6));
        });
    if (found == store::Lookup::kFailed) return false;
    if (found == store::Lookup::kMissing) {
        ORVE_SET_ERROR(kErrNoShare);
        return false;
    }
    if (!(folder->status & ORVESHARE_STATUS_ENCRYPTED)) {
        ORVE_SET_ERROR(kErrNotEncrypted);
        return false;
    }
    return true;
}

// True when `key` (password or token) opens the folder; else 0x1B00 for a
// password, 0xA800 for a token recorded.
bool KeyOpens(const EncFolder& folder, const char* key) {
    folder_key::UnlockKey unlock;
    bool token = false;
    if (!folder_key::KeyOf(key, folder_key::kKeyFileSalt, folder.verifier.iterations, &unlock, &token)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return false;
    }
    if (folder_key::Matches(folder.verifier, unlock)) return true;
    ORVE_SET_ERROR(token ? kErrBadKey : kErrWrongPassword);
    return false;
}

// A new folder, never unlocked, has no verifier yet: its first key becomes its own.
bool TakeKey(const EncFolder& folder, const char* key) {
    folder_key::Verifier verifier;
    bool token = false;
    if (!folder_key::NewVerifier(key, &verifier, &token)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return false;
    }
    sqlite3* db = store::Db();
    store::Stmt stmt(db,
                     "UPDATE shares SET pw_salt = ?2, pw_verifier = ?3, pw_iterations = ?4 "
                     "WHERE name = ?1 AND pw_salt IS NULL");
    stmt.BindText(1, folder.name).BindText(2, verifier.salt).BindText(3, verifier.value);
    stmt.BindInt(4, verifier.iterations);
    if (!db || !stmt.Run()) {
        ORVE_SET_ERROR(kErrRecords);
        return false;
    }
    if (sqlite3_changes(db) == 1) return true;
    ORVE_SET_ERROR(kErrRecords);  // another caller gave the folder its key meanwhile
    return false;
}

// A directory in the way of the move is 0xE700; anything else a file failure.
int RenameError(int error) {
    return error == ENOTEMPTY || error == EEXIST || error == ENOTDIR ? kErrPathExists : kErrFileIo;
}

// Locks or unlocks the folder: its files move between the two directories and
// its status bit follows, in one transaction of the records.
int SetLocked(const EncFolder& folder, bool lock) {
    sqlite3* db = store::Db();
    store::Transaction transaction(db);
    if (!transaction.ok()) {
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    long long status = -1;
    {
        store::Stmt read(db, "SELECT status FROM shares WHERE name = ?1");
        if (read.BindText(1, folder.name).Step() == SQLITE_ROW) status = read.Int(0);
    }
    if (status < 0) {
        ORVE_SET_ERROR(kErrNoShare);
        return -1;
    }
    if (((status & ORVESHARE_STATUS_UNMOUNTED) != 0) == lock) return 0;

    const std::string viewDir = RealPath(folder.path), dataDir = RealPath(folder.dataPath);
    const std::string& from = lock ? viewDir : dataDir;
    const std::string& to = lock ? dataDir : viewDir;
    if (rename(from.c_str(), to.c_str()) != 0) {
        ORVE_SET_ERROR(RenameError(errno));
        return -1;
    }
    const long long changed = lock ? (status | ORVESHARE_STATUS_UNMOUNTED) : (status & ~ORVESHARE_STATUS_UNMOUNTED);
    store::Stmt update(db, "UPDATE shares SET status = ?1 WHERE name = ?2");
    if (!update.BindInt(1, changed).BindText(2, folder.name).Run() || !transaction.Commit()) {
        rename(to.c_str(), from.c_str());
        ORVE_SET_ERROR(kErrRecords);
        return -1;
    }
    if (!lock) mkdir(dataDir.c_str(), 0755);
    return 0;
}

// The first line of a key file names its format and the salt it was written
// under (a digest of it: the salt itself is not kept).
std::string KeyFileHeader(const char* salt) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(salt, strlen(salt), digest, &length, EVP_sha256(), nullptr) != 1) return std::string();
    return "ORVE-KEYFILE 1 " + store::Hex(digest, 8) + "\n";
}

// The lengths of a folder password.
const size_t kMinPasswordBytes = 8;
const size_t kMaxPasswordBytes = 64;

// Key files are small: anything longer is no key file.
const off_t kMaxKeyFileBytes = 4096;

}  // namespace

int ORVEShareEncIsValidPassword(const char* password) {
    ORVE_FAULT_POINT(0);
    if (!password) return 0;
    const size_t length = strlen(password);
    if (length < kMinPasswordBytes || length > kMaxPasswordBytes) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(password); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return 0;
    return 1;
}

int ORVEShareEncShareMount(const char* name, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!name || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    EncFolder folder;
    if (!LoadEncrypted(name, &folder)) return -1;
    if (folder.verifier.salt.empty() ? !TakeKey(folder, key) : !KeyOpens(folder, key)) return -1;
    return SetLocked(folder, false);
}

int ORVEShareEncShareUnmount(const char* name) {
    ORVE_FAULT_POINT(-1);
    if (!name) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    EncFolder folder;
    if (!LoadEncrypted(name, &folder)) return -1;
    return SetLocked(folder, true);
}

int ORVEShareEncKeyVerify(PORVESHARE share, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!share || !share->szName || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    EncFolder folder;
    return LoadEncrypted(share->szName, &folder) && KeyOpens(folder, key) ? 0 : -1;
}

const char* ORVEShareEncExportKeySaltGet(void) {
    ORVE_FAULT_POINT(nullptr);
    return folder_key::kKeyFileSalt;
}

int ORVEShareEncKeyFileWrite(const char* path, const char* salt, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!path || !salt || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    folder_key::UnlockKey unlock;
    bool token = false;
    const std::string header = KeyFileHeader(salt);
    if (header.empty() || !folder_key::KeyOf(key, salt, folder_key::WorldIterations(), &unlock, &token)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    const key_crypto::Secret content(header + folder_key::TokenOf(unlock) + "\n");
    const std::string real = RealPath(path);
    const int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ORVE_SET_ERROR(errno == EEXIST ? kErrPathExists : kErrFileIo);
        return -1;
    }
    const bool written = secure_file::WriteAll(fd, content.bytes());
    if (close(fd) != 0 || !written) {
        unlink(real.c_str());
        ORVE_SET_ERROR(kErrFileIo);
        return -1;
    }
    return 0;
}

int ORVEShareEncKeyFileRead(const char* path, const char* salt, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!path || !salt || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const int fd = open(RealPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFileBytes) {
        if (fd >= 0) close(fd);
        ORVE_SET_ERROR(kErrBadKey);
        return -1;
    }
    key_crypto::Secret file(std::string(static_cast<size_t>(kMaxKeyFileBytes) + 1, '\0'));
    std::string& content = file.bytes();
    ssize_t n;
    while ((n = read(fd, &content[0], content.size())) < 0 && errno == EINTR) {
    }
    close(fd);
    content.resize(n > 0 ? static_cast<size_t>(n) : 0);

    const std::string header = KeyFileHeader(salt);
    key_crypto::Secret token;
    folder_key::UnlockKey unlock;
    bool valid = !header.empty() && content.size() > header.size() &&
                 content.compare(0, header.size(), header) == 0 && content.back() == '\n';
    if (valid) {
        token.bytes() = content.substr(header.size(), content.size() - header.size() - 1);
        valid = folder_key::ParseToken(token.bytes().c_str(), &unlock);
    }
    if (!valid) {
        ORVE_SET_ERROR(kErrBadKey);
        return -1;
    }
    if (!store::CopyOut(token.bytes(), buf, size)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return 0;
}
