// Reading and checking a world fixture. Every value is type-checked before it is
// converted; the first problem ends the reading with a message naming its place.
// A folder's entry is read in fixture_share.cc.
#include <strings.h>

#include <set>

#include "fixture_reader.h"
#include "json_text.h"
#include "world_fixture.h"
#include "world_store.h"

namespace orve_standin {
namespace fixture {

// Ties each fixture key to the policy member it fills through a pointer to member, so that code
// can loop over the rows instead of naming every field.
const RetentionField kRetentionFields[] = {
    {"enabled", &ORVERETENTION_POLICY::blEnabled, true},
    {"keep_all", &ORVERETENTION_POLICY::keepAll, false},
    {"keep_hourly", &ORVERETENTION_POLICY::keepHourly, false},
    {"keep_daily", &ORVERETENTION_POLICY::keepDaily, false},
    {"keep_weekly", &ORVERETENTION_POLICY::keepWeekly, false},
    {"keep_monthly", &ORVERETENTION_POLICY::keepMonthly, false},
    {"keep_yearly", &ORVERETENTION_POLICY::keepYearly, false},
    {"keep_latest", &ORVERETENTION_POLICY::keepLatest, false},
};
// Taken from the table itself, so an added row is counted without a second edit.
const size_t kRetentionFieldCount = sizeof(kRetentionFields) / sizeof(kRetentionFields[0]);

// The form in which account names are compared: "admin" and "Admin" both become "ADMIN". A name
// that UpperUtf8 cannot convert is its own key and so matches only the same spelling.
std::string AccountKey(const std::string& name) {
    std::string upper;
    return UpperUtf8(name.c_str(), &upper) ? upper : name;
}

// ---- the world ----

namespace {

// Keys whose objects are laid member by member over the default world's; every
// other key replaces the default value whole.
const char* const kMergedKeys[] = {"device", "conf",     "orveinfo",  "services",
                                   "support", "copy",     "packages",  "encryption"};

// ReadWorld copies every fixture key that is not listed here into world->extra. A key that gains a
// reader must be added, or it would be kept there as well.
const char* const kKnownKeys[] = {"device",    "volumes", "users",       "groups",   "domain",
                                  "directory", "conf",    "orveinfo",    "services", "support",
                                  "shares",    "mounts",  "feasibility", "copy",     "packages",
                                  "encryption", "internal_users", "cifs_mounts", "migrate_rules"};

// The comparison is exact, so a fixture key "Users" is not "users": it lands in world->extra and
// the default users stay.
bool IsOneOf(const std::string& key, const char* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (key == list[i]) return true;
    return false;
}

// The merging goes one level deep. A "conf" with only "maxshares" keeps the default
// "support_share_encryption", but a "copy" whose "usb" holds only "dest" replaces the default
// "usb" whole, its "default" member included.
Json::Value Merge(const Json::Value& fixture) {
    Json::Value world = DefaultWorld();
    for (const auto& key : fixture.getMemberNames()) {
        const Json::Value& value = fixture[key];
        bool merged = IsOneOf(key, kMergedKeys, sizeof(kMergedKeys) / sizeof(kMergedKeys[0]));
        if (merged && value.isObject() && world[key].isObject()) {
            for (const auto& member : value.getMemberNames()) world[key][member] = value[member];
        } else {
            // A merged key whose fixture value is not an object also ends here, so the wrong value
            // reaches the shape check in ReadWorld and is reported instead of being dropped.
            world[key] = value;
        }
    }
    // Default folders live only on the volumes the fixture keeps.
    if (fixture.isMember("volumes") && !fixture.isMember("shares") && fixture["volumes"].isArray()) {
        // Entries without a text path are passed over here, because ReadVolumes reports them later
        // with their place.
        std::set<std::string> paths;
        for (const auto& volume : fixture["volumes"])
            if (volume.isObject() && volume["path"].isString()) paths.insert(volume["path"].asString());
        Json::Value shares(Json::arrayValue);
        // A fixture that keeps only "/volume2" is left with "backup"; the five default folders on
        // "/volume1" go. A fixture that lists its own shares never gets here.
        for (const auto& share : DefaultWorld()["shares"])
            if (paths.count(share["volume"].asString())) shares.append(share);
        world["shares"] = shares;
    }
    return world;
}

// The device's own directories, which hold its records and system files: no
// volume may be one of them, lie inside one or hold one, so that no folder
// operation reaches them.
const char* const kDeviceDirectories[] = {"/var", "/usr", "/etc", "/tmp"};

// Fills world->volumes, which ReadShares searches later, so it has to run before that.
bool ReadVolumes(const Json::Value& list, WorldSpec* world, std::string* error) {
    std::set<std::string> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("volumes", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        VolumeSpec volume;
        // The file system of an entry that names none; an "fs" given as an empty text is refused
        // below.
        volume.fs = "btrfs";
        // Asked before the path's form is checked, so that a missing path is reported as missing
        // and not as badly formed.
        if (!reader.Has("path")) return reader.Fail("path", "is missing");
        if (!reader.Text("path", &volume.path) || !reader.Text("fs", &volume.fs) ||
            !reader.Int("size_bytes", &volume.size, 0, 0x7fffffffffffffffLL) ||
            !reader.Int("free_bytes", &volume.free, 0, 0x7fffffffffffffffLL) ||
            !reader.Bool("readonly", &volume.readonly) || !ReadExternal(reader, "external", &volume.external, true) ||
            !reader.Text("display_name", &volume.displayName) ||
            !reader.Int("type", &volume.type, 0, 0x7fffffff) ||
            !reader.Int("write_bytes_per_sec", &volume.writeBytesPerSec, 0, 0x7fffffffffffffffLL))
            return false;
        // The length test refuses the root "/" as well as an empty text. A path that normalising
        // would change is refused, not corrected as in ReadMounts, so a volume has one spelling
        // and the plain comparisons of paths in this code hold.
        if (volume.path.size() < 2 || volume.path[0] != '/' || store::NormalizeSystemPath(volume.path) != volume.path)
            return reader.Fail("path", "must be a normalised absolute path such as \"/volume1\"");
        if (volume.fs.empty()) return reader.Fail("fs", "must not be empty");
        // Equal values pass: that is an empty volume.
        if (volume.free > volume.size) return reader.Fail("free_bytes", "must not exceed size_bytes");
        // PathWithin is asked in both directions, because one call finds a volume inside the
        // device's directory and the other a volume that holds it.
        for (const char* own : kDeviceDirectories)
            if (store::PathWithin(own, volume.path) || store::PathWithin(volume.path, own))
                return reader.Fail("path", std::string("must not be, hold or lie in the device's directory ") + own);
        // The insertion both tests and records the path. Case matters here, unlike in the names of
        // accounts and folders.
        if (!seen.insert(volume.path).second) return reader.Fail("path", "names a volume twice");
        world->volumes.push_back(volume);
    }
    return true;
}

// Entries without an id get the next ids above every given one (at least `first`).
template <typename Spec>
void AssignMissingIds(std::vector<Spec>* specs, long long Spec::*id, long long first) {
    // A negative id stands for a missing one. With first 1024 and the ids -1, 1030, -1, next rises
    // to 1031 and the result is 1031, 1030, 1032. Given ids below first, such as gid 100, do not
    // move the start.
    long long next = first;
    for (const auto& spec : *specs)
        if (spec.*id >= next) next = spec.*id + 1;
    // A second pass is needed: an id given late in the list must already have raised next before
    // the first missing one is filled.
    for (auto& spec : *specs)
        if (spec.*id < 0) spec.*id = next++;
}

// The checks every account's "name" passes: given, without "," (which separates
// the names of a privilege list) and only once in its list, in any case (else
// `twice`).
bool CheckAccountName(const Reader& reader, const std::string& name, std::set<std::string>* seen, const char* twice) {
    if (name.empty()) return reader.Fail("name", "is missing");
    if (name.find(',') != std::string::npos) return reader.Fail("name", "must not hold \",\"");
    // The key goes into the set, not the name, so "Admin" after "admin" is a repeat. The caller
    // chooses how far this reaches by the set it passes in.
    if (!seen->insert(AccountKey(name)).second) return reader.Fail("name", twice);
    return true;
}

// Reads the local users; their group names stay as written until ResolveMemberships has seen every
// list of accounts.
bool ReadUsers(const Json::Value& list, WorldSpec* world, std::string* error) {
    std::set<std::string> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("users", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        UserSpec user;
        if (!reader.Text("name", &user.name) || !reader.Int("uid", &user.uid, 0, 0x7fffffff) ||
            !reader.Names("groups", &user.groups))
            return false;
        if (!CheckAccountName(reader, user.name, &seen, "names a user twice")) return false;
        // Keeps the entry's other members too, including those no reader knows, after
        // WithoutSecrets has gone over them.
        user.data = WithoutSecrets(list[i]);
        world->users.push_back(user);
    }
    // Runs after the loop, when every given uid is known.
    AssignMissingIds(&world->users, &UserSpec::uid, 1024);
    return true;
}

// Works as ReadUsers does, but with a set of names of its own, so a group may bear the name of a
// user.
bool ReadGroups(const Json::Value& list, WorldSpec* world, std::string* error) {
    std::set<std::string> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("groups", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        GroupSpec group;
        if (!reader.Text("name", &group.name) || !reader.Int("gid", &group.gid, 0, 0x7fffffff) ||
            !reader.Names("members", &group.members) || !reader.Bool("admin", &group.admin))
            return false;
        if (!CheckAccountName(reader, group.name, &seen, "names a group twice")) return false;
        // Placed after the reading of "admin", so this group is an administrators' group even when
        // its entry says false. Case does not matter: "Administrators" counts too.
        if (strcasecmp(group.name.c_str(), "administrators") == 0) group.admin = true;
        group.data = WithoutSecrets(list[i]);
        world->groups.push_back(group);
    }
    // Groups without a gid start at 65536, well away from the default world's 100 and 101.
    AssignMissingIds(&world->groups, &GroupSpec::gid, 65536);
    return true;
}

// Users and groups of the domain or the directory service:
// {"name", "members", "ou", "admin"}. Ids follow from `firstId` in order.
bool ReadAccounts(const Reader& owner, const char* key, int base, bool group, long long* nextId, WorldSpec* world,
                  std::string* error) {
    const Json::Value* accounts = nullptr;
    if (!owner.Array(key, &accounts)) return false;
    // An absent list is no error and means no accounts.
    if (!accounts) return true;
    const Json::Value& list = *accounts;
    // The set lives for one call, so a name may occur once among the users and once among the
    // groups of the same service.
    std::set<std::string> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item(owner.Place(key), i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        AccountSpec account;
        account.base = base;
        account.group = group;
        // The counter belongs to the caller and runs on from the users to the groups: two domain
        // users get 1000000 and 1000001, and the first domain group 1000002. The ids thus depend
        // on the order of the entries, and inserting one shifts those after it.
        account.id = (*nextId)++;
        // Kept because ResolveMemberships runs when the JSON entry is no longer at hand, yet must
        // name the place of a wrong member.
        account.where = place;
        if (!reader.Text("name", &account.name) || !reader.Names("members", &account.members) ||
            !reader.Text("ou", &account.unit) || !reader.Bool("admin", &account.admin))
            return false;
        if (!CheckAccountName(reader, account.name, &seen, "names an account twice")) return false;
        world->accounts.push_back(account);
    }
    return true;
}

// Handles the domain and the directory service with one loop, as they differ only in the values of
// the table below. Each checks its own shape here, since ReadWorld's table of shapes leaves both
// out.
bool ReadDirectories(const Json::Value& merged, WorldSpec* world, std::string* error) {
    // The two first ids lie a million apart, so the ranges stay separate up to a million domain
    // accounts. The null in the second row's flags fills the unused place and is skipped by the
    // loop.
    static const struct {
        const char* key;
        const char* flags[2];
        Json::Value WorldSpec::*field;
        int base;
        long long firstId;
    } kDirectories[] = {{"domain", {"joined", "building"}, &WorldSpec::domain, 2, 1000000},
                        {"directory", {"bound", nullptr}, &WorldSpec::directory, 8, 2000000}};
    for (const auto& entry : kDirectories) {
        const Json::Value& value = merged[entry.key];
        if (!value.isObject()) return Fail(error, std::string(entry.key) + ": must be an object");
        Reader reader(value, entry.key, error);
        // The text and the flag are read only to check their types; the values themselves are kept
        // in the object stored at the end.
        std::string text;
        bool ignored = false;
        for (const char* flag : entry.flags)
            if (flag && !reader.Bool(flag, &ignored)) return false;
        long long nextId = entry.firstId;
        if (!reader.Text("name", &text) || !reader.Text("workgroup", &text) || !reader.Bool("trusted", &ignored) ||
            !ReadAccounts(reader, "users", entry.base, false, &nextId, world, error) ||
            !ReadAccounts(reader, "groups", entry.base, true, &nextId, world, error))
            return false;
        // The table's pointer to member picks world->domain or world->directory.
        world->*entry.field = WithoutSecrets(value);
    }
    return true;
}

// The system's internal users: [{"name", "uid"}], ids from 1 when left out.
bool ReadInternalUsers(const Json::Value& list, WorldSpec* world, std::string* error) {
    // Collected as UserSpec first, because AssignMissingIds needs the whole list before any id is
    // final. They become accounts afterwards and never enter world->users.
    std::vector<UserSpec> users;
    std::set<std::string> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("internal_users", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        UserSpec user;
        if (!reader.Text("name", &user.name) || !reader.Int("uid", &user.uid, 0, 0x7fffffff)) return false;
        if (!CheckAccountName(reader, user.name, &seen, "names a user twice")) return false;
        users.push_back(user);
    }
    AssignMissingIds(&users, &UserSpec::uid, 1);
    for (const auto& user : users) {
        AccountSpec account;
        account.base = 16;
        account.name = user.name;
        account.id = user.uid;
        world->accounts.push_back(account);
    }
    return true;
}

// Every membership names an account of the world, in any case; each name is
// replaced by the account's own, so that memberships given from either side
// join. A member is a user, a membership of a user a group.
bool ResolveMemberships(WorldSpec* world, std::string* error) {
    // Needs every list of users and groups to have been read. emplace keeps the first entry of a
    // key, so where a local user and a directory account share a name, the local spelling is the
    // one used.
    std::map<std::string, std::string> users, groups;  // key -> the account's name
    for (const auto& user : world->users) users.emplace(AccountKey(user.name), user.name);
    for (const auto& group : world->groups) groups.emplace(AccountKey(group.name), group.name);
    for (const auto& account : world->accounts)
        (account.group ? groups : users).emplace(AccountKey(account.name), account.name);
    auto resolve = [&](std::vector<std::string>* names, const std::string& where, bool group) {
        // A member is looked up only among the kind that its list may hold, so a group named in
        // "members" is refused.
        const auto& known = group ? groups : users;
        for (size_t i = 0; i < names->size(); ++i) {
            auto it = known.find(AccountKey((*names)[i]));
            if (it == known.end())
                return Fail(error, Item(where, static_cast<Json::ArrayIndex>(i)) + (group ? ": names no group: "
                                                                                           : ": names no user: ") +
                                       (*names)[i]);
            (*names)[i] = it->second;
        }
        return true;
    };
    // The readers add one element for each JSON entry, in order, so i is also the entry's index in
    // the fixture.
    for (size_t i = 0; i < world->users.size(); ++i)
        if (!resolve(&world->users[i].groups, Item("users", static_cast<Json::ArrayIndex>(i)) + ".groups", true))
            return false;
    for (size_t i = 0; i < world->groups.size(); ++i)
        if (!resolve(&world->groups[i].members, Item("groups", static_cast<Json::ArrayIndex>(i)) + ".members", false))
            return false;
    // These accounts come from several lists, so their index here says nothing about the fixture;
    // the place stored while reading is used.
    for (auto& account : world->accounts)
        if (!resolve(&account.members, account.where + ".members", false)) return false;
    return true;
}

// The member's key is the service's name. "display", "uses" and "controllable" are only
// type-checked here and stay in the data that is kept.
bool ReadServices(const Json::Value& services, WorldSpec* world, std::string* error) {
    for (const auto& name : services.getMemberNames()) {
        std::string place = "services." + name;
        if (!services[name].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(services[name], place, error);
        ServiceSpec service;
        service.name = name;
        std::string display;
        std::vector<std::string> uses;
        bool controllable = false;
        if (!reader.Bool("enabled", &service.enabled) || !reader.Bool("controllable", &controllable) ||
            !reader.Text("display", &display) || !reader.Names("uses", &uses))
            return false;
        service.data = WithoutSecrets(services[name]);
        world->services.push_back(service);
    }
    return true;
}

bool ReadSupport(const Json::Value& support, WorldSpec* world, std::string* error) {
    for (const auto& key : support.getMemberNames()) {
        const Json::Value& value = support[key];
        // A boolean is stored as 1 or 0. isInt also refuses numbers outside the range of int, so
        // asInt cannot fail, and a text such as "yes" is an error here although "conf" takes it.
        if (value.isBool()) {
            world->support[key] = value.asBool() ? 1 : 0;
        } else if (value.isInt()) {
            world->support[key] = value.asInt();
        } else {
            return Fail(error, "support." + key + ": must be an integer or a boolean");
        }
    }
    return true;
}

bool ReadOrveinfo(const Json::Value& orveinfo, WorldSpec* world, std::string* error) {
    if (!ReadTexts(orveinfo, "orveinfo", &world->orveinfo, error)) return false;
    for (const auto& entry : world->orveinfo) {
        // ReadTexts has already checked that the values are texts; this narrows the characters. A
        // space is refused in a key but allowed in a value, so "no backup" passes as a value and
        // not as a key.
        bool keyOk = !entry.first.empty() && entry.first.find_first_of("=\"\n\r \t") == std::string::npos;
        if (!keyOk) return Fail(error, "orveinfo." + entry.first + ": must be a key without spaces, \"=\" or quotes");
        if (entry.second.find_first_of("\"\\\n\r") != std::string::npos)
            return Fail(error, "orveinfo." + entry.first + ": must be a value without quotes, \"\\\" or line breaks");
    }
    return true;
}

bool ReadPackages(const Json::Value& packages, WorldSpec* world, std::string* error) {
    for (const auto& name : packages.getMemberNames()) {
        std::string place = "packages." + name;
        // The name is tested before the entry is opened, since it comes from the fixture's key and
        // no Reader checks it.
        if (!store::IsSafeName(name)) return Fail(error, place + ": must be a name without \"/\" or \"..\"");
        if (!packages[name].isObject()) return Fail(error, place + ": must be an object");
        // Stays false when "enabled" is left out, so a package given as {} is recorded as present
        // but not enabled.
        bool enabled = false;
        if (!Reader(packages[name], place, error).Bool("enabled", &enabled)) return false;
        world->packages[name] = enabled;
    }
    return true;
}

bool ReadMounts(const Json::Value& list, WorldSpec* world, std::string* error) {
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("mounts", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        MountSpec mount;
        if (!reader.Text("path", &mount.path) || !reader.Text("fs", &mount.fs)) return false;
        if (mount.path.empty() || mount.path[0] != '/') return reader.Fail("path", "must be an absolute path");
        // Only the leading "/" is demanded; the rest of the path is brought into normal form
        // instead of being refused.
        mount.path = store::NormalizeSystemPath(mount.path);
        world->mounts.push_back(mount);
    }
    return true;
}

// An array of texts without line breaks (or absent); with `paths`, absolute paths.
bool ReadLines(const Json::Value& list, const char* where, bool paths, std::vector<std::string>* out,
               std::string* error) {
    // The default world has neither of the two lists read this way, so a fixture without them
    // gives null here. An explicit null counts as absent too.
    if (list.isNull()) return true;
    if (!list.isArray()) return Fail(error, std::string(where) + ": must be an array");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const std::string place = Item(where, i);
        if (!list[i].isString()) return Fail(error, place + ": must be a text");
        std::string text = list[i].asString();
        // The length 3 is passed because a plain literal would end at the zero character, and a
        // JSON text can hold one.
        if (text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
            return Fail(error, place + ": must be one line");
        // An empty text is refused only among paths; as a plain line it is kept.
        if (paths) {
            if (text.empty() || text[0] != '/') return Fail(error, place + ": must be an absolute path");
            text = store::NormalizeSystemPath(text);
        }
        out->push_back(text);
    }
    return true;
}

// Each row pairs an operation, a mode and a name with the result and findings recorded for it.
bool ReadFeasibility(const Json::Value& list, WorldSpec* world, std::string* error) {
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item("feasibility", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        FeasibilitySpec row;
        std::vector<std::string> findings;
        if (!reader.Int("operation", &row.operation, 0, 0x7fffffff) || !reader.Text("mode", &row.mode) ||
            !reader.Text("name", &row.name) || !reader.Int("result", &row.result, -0x7fffffff, 0x7fffffff) ||
            !reader.Names("findings", &findings))
            return false;
        if (row.mode != "hard" && row.mode != "soft") return reader.Fail("mode", "must be \"hard\" or \"soft\"");
        // Made an array before the loop, so a row without findings holds an empty array and not
        // null.
        row.findings = Json::Value(Json::arrayValue);
        for (const auto& finding : findings) row.findings.append(finding);
        world->feasibility.push_back(row);
    }
    return true;
}

// Kinds other than the default "usb" and "sd" are accepted. The loop only checks types; the object
// is then stored whole.
bool ReadCopy(const Json::Value& copy, WorldSpec* world, std::string* error) {
    for (const auto& kind : copy.getMemberNames()) {
        std::string place = "copy." + kind;
        if (!copy[kind].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(copy[kind], place, error);
        std::string text;
        if (!reader.Text("dest", &text) || !reader.Text("default", &text)) return false;
    }
    world->copy = WithoutSecrets(copy);
    return true;
}

// A fixture that leaves the number out keeps the default 100000 through Merge.
bool ReadEncryption(const Json::Value& encryption, WorldSpec* world, std::string* error) {
    Reader reader(encryption, "encryption", error);
    long long iterations = 0;
    if (!reader.Int("kdf_iterations", &iterations, 1, 100000000)) return false;
    if (!reader.Has("kdf_iterations")) return reader.Fail("kdf_iterations", "is missing");
    // The upper bound of 100000000 fits an int, so the cast loses nothing.
    world->kdfIterations = static_cast<int>(iterations);
    return true;
}

bool ReadShares(const Json::Value& list, WorldSpec* world, std::string* error) {
    // Lets ReadShare ask whether a volume exists and which file system it has without seeing the
    // WorldSpec. *fs is written only when the volume is found.
    VolumeFs volumes = [world](const std::string& path, std::string* fs) {
        for (const auto& volume : world->volumes) {
            if (volume.path != path) continue;
            *fs = volume.fs;
            return true;
        }
        return false;
    };
    std::set<std::string> seen;  // names folded to lower case
    world->shares.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        // The element is added first and filled in place. Nothing else is added while ReadShare
        // runs, so the pointer it gets stays valid; a failure leaves a half-read folder at the end
        // of the list.
        world->shares.emplace_back();
        std::string place = Item("shares", i);
        if (!ReadShare(list[i], place, volumes, &world->shares.back(), error)) return false;
        std::string folded = world->shares.back().name;
        // The cast to unsigned char matters: tolower is undefined for the negative values that a
        // plain char may have in UTF-8 text.
        for (auto& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // "Photo" and "photo" are the same folder here. The check follows ReadShare because that
        // is what fills in the name.
        if (!seen.insert(folded).second) return Fail(error, place + ".name: names a folder twice");
    }
    return true;
}

}  // namespace

// Lays the fixture over the default world, checks the outer shapes, then runs the readers in
// order. On false, error names the first problem and world may be partly filled, so the caller
// must not use it.
bool ReadWorld(const Json::Value& fixture, WorldSpec* world, std::string* error) {
    if (!fixture.isObject()) return Fail(error, "the world fixture must be a JSON object");
    Json::Value merged = Merge(fixture);

    // The readers call size or getMemberNames without asking the kind first, so the check has to
    // come before them. JsonCpp reports an error when member names are asked of a value such as an
    // array.
    static const struct {
        const char* key;
        bool array;
    } kShapes[] = {{"device", false},   {"volumes", true},   {"users", true},       {"groups", true},
                   {"conf", false},     {"orveinfo", false}, {"services", false},   {"support", false},
                   {"packages", false}, {"mounts", true},    {"feasibility", true}, {"copy", false},
                   {"shares", true},    {"encryption", false}, {"internal_users", true}};
    for (const auto& shape : kShapes) {
        const Json::Value& value = merged[shape.key];
        if (shape.array ? !value.isArray() : !value.isObject())
            return Fail(error, std::string(shape.key) + (shape.array ? ": must be an array" : ": must be an object"));
    }
    for (const auto& key : merged["device"].getMemberNames())
        if (!merged["device"][key].isBool()) return Fail(error, "device." + key + ": must be true or false");
    world->device = merged["device"];

    // The order matters: ReadVolumes comes before ReadShares, and the four readers of accounts
    // before ResolveMemberships. The chain stops at the first failure, so a later reader cannot
    // replace its message.
    if (!ReadVolumes(merged["volumes"], world, error) || !ReadUsers(merged["users"], world, error) ||
        !ReadGroups(merged["groups"], world, error) || !ReadDirectories(merged, world, error) ||
        !ReadInternalUsers(merged["internal_users"], world, error) || !ResolveMemberships(world, error) ||
        !ReadTexts(merged["conf"], "conf", &world->conf, error) || !ReadOrveinfo(merged["orveinfo"], world, error) ||
        !ReadServices(merged["services"], world, error) || !ReadSupport(merged["support"], world, error) ||
        !ReadPackages(merged["packages"], world, error) || !ReadMounts(merged["mounts"], world, error) ||
        !ReadFeasibility(merged["feasibility"], world, error) || !ReadCopy(merged["copy"], world, error) ||
        !ReadEncryption(merged["encryption"], world, error) || !ReadShares(merged["shares"], world, error) ||
        !ReadLines(merged["cifs_mounts"], "cifs_mounts", true, &world->cifsMounts, error) ||
        !ReadLines(merged["migrate_rules"], "migrate_rules", false, &world->migrateRules, error))
        return false;

    // Taken from the fixture and not from the merged world, so only what the fixture itself added
    // is kept. An unknown key such as "note" causes no error.
    world->extra = Json::Value(Json::objectValue);
    for (const auto& key : fixture.getMemberNames())
        if (!IsOneOf(key, kKnownKeys, sizeof(kKnownKeys) / sizeof(kKnownKeys[0])))
            world->extra[key] = WithoutSecrets(fixture[key]);
    return true;
}

}  // namespace fixture
}  // namespace orve_standin
