// A world fixture read and checked into plain records, before anything is
// written: the seeding (world.cc) writes a WorldSpec, AddShare a ShareSpec.
// Internal to liborve-platform. The fixture format is documented in
// world-fixture.md.
#pragma once

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orve_retention.h"

namespace orve_standin {
namespace fixture {

struct SnapshotSpec {
    std::string name;
    Json::Value attrs;  // attribute name -> text, "hide" always present
    std::map<std::string, std::string> files;  // relative path -> content, in the copy only
    bool shareInfo = false;  // saves the folder's settings
};

// One entry of a folder's access-control list: a user, "@group" or "everyone".
struct AclEntrySpec {
    std::string name;
    bool allow = true;
    unsigned int permission = 0;
    unsigned int inherit = 6;
};

struct ShareSpec {
    std::string name, volume, desc, uuid, external;
    bool hidden = false;
    bool encrypted = false, mounted = false;
    std::string password;  // only between reading and deriving the verifier
    bool cluster = false, clusterMounted = true;
    bool readonly = false;
    std::string readonlyReason, readonlySubscriber;
    std::vector<std::string> privRw, privRo, privNa;
    std::vector<AclEntrySpec> acl;  // written on the folder's directory
    bool hasAcl = false;
    bool aclMode = false, autoMount = false;
    int keyLength = 32;
    bool recycleEnabled = false, recycleAdminOnly = false, hideUnreadable = false;
    bool disableList = false, disableModify = false, disableDownload = false;
    bool snapshotBrowsing = false, blockSnapAction = false;
    bool skipSmbPerm = false, needMigrate = false, serviceShare = false, synced = false;
    bool supportAcl = false, nodatacow = false, compress = false, subvolume = false;
    int aclStatus = 1;
    int snapActions = 511;
    double quotaMb = 0;
    long long quotaUsed = 0;
    std::vector<SnapshotSpec> snapshots;
    std::map<std::string, std::string> snapconf;
    bool hasSchedule = false, scheduleEnabled = true;
    long long scheduleId = 0;  // 0: the scheduler's next id
    Json::Value schedule{Json::objectValue};
    bool hasRetention = false;
    ORVERETENTION_POLICY retention{};

    ~ShareSpec();  // wipes the password
};

struct VolumeSpec {
    std::string path, fs, external, displayName;
    long long size = 0, free = 0;
    bool readonly = false;
    long long type = 0, writeBytesPerSec = 0;
};

struct UserSpec {
    std::string name;
    long long uid = -1;
    std::vector<std::string> groups;
    Json::Value data;
};

struct GroupSpec {
    std::string name;
    long long gid = -1;
    bool admin = false;  // an administrators group ("administrators" always is)
    std::vector<std::string> members;
    Json::Value data;
};

// An account of the domain, the directory service or the system's internal
// users (accounts.h bases 2, 8 and 16).
struct AccountSpec {
    int base = 0;
    bool group = false;
    std::string name, unit;
    long long id = -1;
    bool admin = false;
    std::vector<std::string> members;
    std::string where;  // its place in the fixture, for messages
};

struct ServiceSpec {
    std::string name;
    bool enabled = false;
    Json::Value data;
};

struct MountSpec {
    std::string path, fs;
};

struct FeasibilitySpec {
    long long operation = 0, result = 0;
    std::string mode, name;
    Json::Value findings;
};

struct WorldSpec {
    Json::Value device, domain, directory, copy, extra;
    std::vector<VolumeSpec> volumes;
    std::vector<UserSpec> users;
    std::vector<GroupSpec> groups;
    std::vector<AccountSpec> accounts;  // domain, directory and internal accounts
    std::map<std::string, std::string> conf, orveinfo;
    std::vector<ServiceSpec> services;
    std::map<std::string, long long> support;
    std::map<std::string, bool> packages;
    std::vector<MountSpec> mounts;
    std::vector<std::string> cifsMounts;    // the sections of "/usr/orve/etc/mount.conf"
    std::vector<std::string> migrateRules;  // the lines of "/usr/orve/etc/private/migrate_share.conf"
    std::vector<FeasibilitySpec> feasibility;
    std::vector<ShareSpec> shares;
    int kdfIterations = 0;  // of the folder-key derivation (folder_key.h)
};

// An account name as the platform compares it: its upper-case form (the name
// itself when it is not UTF-8).
std::string AccountKey(const std::string& name);

// The built-in default world as a fixture.
const Json::Value& DefaultWorld();

// Reads a fixture laid over the default world (keys left out take the default
// world's values). False with a message naming the offending place.
bool ReadWorld(const Json::Value& fixture, WorldSpec* world, std::string* error);

// The file system of the volume at a path; false when there is no such volume.
using VolumeFs = std::function<bool(const std::string& volume, std::string* fs)>;
// Reads one "shares" entry; `where` names it in messages.
bool ReadShare(const Json::Value& share, const std::string& where, const VolumeFs& volumes, ShareSpec* spec,
               std::string* error);

// The retention policy fields by their fixture and JSON names.
struct RetentionField {
    const char* key;
    int ORVERETENTION_POLICY::*field;
    bool boolean;
};
extern const RetentionField kRetentionFields[];
extern const size_t kRetentionFieldCount;

}  // namespace fixture
}  // namespace orve_standin
