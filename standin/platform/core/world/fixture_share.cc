// Reading and checking one folder of a world fixture ("shares"), for the seeding
// and for AddShare.
#include <openssl/crypto.h>

#include <strings.h>

#include <set>

#include "fixture_reader.h"
#include "json_text.h"
#include "machine_key.h"
#include "world_fixture.h"
#include "world_store.h"

namespace orve_standin {
namespace fixture {

ShareSpec::~ShareSpec() {
    if (!password.empty()) OPENSSL_cleanse(&password[0], password.size());
}

namespace {

struct ShareBool {
    const char* object;  // null: a member of the folder entry itself
    const char* key;
    bool ShareSpec::*field;
};

const ShareBool kShareBools[] = {
    {nullptr, "hidden", &ShareSpec::hidden},
    {nullptr, "acl_mode", &ShareSpec::aclMode},
    {nullptr, "auto_mount", &ShareSpec::autoMount},
    {nullptr, "hide_unreadable", &ShareSpec::hideUnreadable},
    {nullptr, "snapshot_browsing", &ShareSpec::snapshotBrowsing},
    {nullptr, "block_snap_action", &ShareSpec::blockSnapAction},
    {nullptr, "skip_smb_perm", &ShareSpec::skipSmbPerm},
    {nullptr, "need_migrate", &ShareSpec::needMigrate},
    {nullptr, "service_share", &ShareSpec::serviceShare},
    {nullptr, "synced", &ShareSpec::synced},
    {nullptr, "support_acl", &ShareSpec::supportAcl},
    {nullptr, "nodatacow", &ShareSpec::nodatacow},
    {nullptr, "compress", &ShareSpec::compress},
    {nullptr, "subvolume", &ShareSpec::subvolume},
    {"encrypted", "mounted", &ShareSpec::mounted},
    {"recycle_bin", "enabled", &ShareSpec::recycleEnabled},
    {"recycle_bin", "admin_only", &ShareSpec::recycleAdminOnly},
    {"adv_priv", "disable_list", &ShareSpec::disableList},
    {"adv_priv", "disable_modify", &ShareSpec::disableModify},
    {"adv_priv", "disable_download", &ShareSpec::disableDownload},
};

const char* const kShareObjects[] = {"encrypted", "readonly", "privileges", "recycle_bin", "adv_priv",
                                     "quota",     "snapconf", "schedule",   "retention"};

// A snapshot attribute as the text the attribute hash holds.
bool AttrText(const Json::Value& value, std::string* out) {
    if (value.isString()) {
        *out = value.asString();
    } else if (value.isBool()) {
        *out = value.asBool() ? "true" : "false";
    } else if (value.isIntegral()) {
        *out = value.isInt64() ? std::to_string(value.asInt64()) : std::to_string(value.asUInt64());
    } else if (value.isDouble()) {
        *out = JsonText::ToString(value);
    } else {
        return false;
    }
    return true;
}

// Files of a snapshot's copy: relative paths of safe names -> texts.
bool ReadFiles(const Json::Value& files, const std::string& where, std::map<std::string, std::string>* out,
               std::string* error) {
    if (!ReadTexts(files, where, out, error)) return false;
    for (const auto& file : *out) {
        size_t start = 0;
        do {
            size_t end = file.first.find('/', start);
            if (end == std::string::npos) end = file.first.size();
            if (!store::IsSafeName(file.first.substr(start, end - start)))
                return Fail(error, where + "." + file.first + ": must be a relative path without \"..\"");
            start = end + 1;
        } while (start <= file.first.size());
    }
    return true;
}

bool ReadSnapshots(const Reader& share, const std::string& where, ShareSpec* spec, std::string* error) {
    const Json::Value* snapshots = nullptr;
    if (!share.Array("snapshots", &snapshots)) return false;
    if (!snapshots) return true;
    std::set<std::string> seen;
    const Json::Value& list = *snapshots;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item(where + ".snapshots", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader snap(list[i], place, error);
        SnapshotSpec snapshot;
        bool hide = false;
        if (!snap.Text("name", &snapshot.name) || !snap.Bool("hide", &hide) || !snap.Object("attrs") ||
            !snap.Bool("shareinfo", &snapshot.shareInfo))
            return false;
        if (!store::IsSafeName(snapshot.name)) return snap.Fail("name", "must be a name without \"/\" or \"..\"");
        if (!seen.insert(snapshot.name).second) return snap.Fail("name", "names a snapshot twice");
        snapshot.attrs = Json::Value(Json::objectValue);
        if (snap.Has("attrs")) {
            for (const auto& key : snap["attrs"].getMemberNames()) {
                std::string text;
                if (!AttrText(snap["attrs"][key], &text))
                    return Fail(error, place + ".attrs." + key + ": must be a string, number or boolean");
                snapshot.attrs[key] = text;
            }
        }
        snapshot.attrs["hide"] = hide ? "true" : "false";
        if (!snap.Object("files")) return false;
        if (snap.Has("files") && !ReadFiles(snap["files"], snap.Place("files"), &snapshot.files, error)) return false;
        spec->snapshots.push_back(std::move(snapshot));
    }
    return true;
}

// "acl": [{"name", "right": "ro" | "rw" | "na"} or {"name", "allow", "permission", "inherit"}].
bool ReadAcl(const Reader& share, const std::string& where, ShareSpec* spec, std::string* error) {
    const Json::Value* entries = nullptr;
    if (!share.Array("acl", &entries)) return false;
    if (!entries) return true;
    static const struct {
        const char* word;
        bool allow;
        unsigned int permission;
    } kRights[] = {{"ro", true, 0x75}, {"rw", true, 0x7FF}, {"na", false, 0x1FFF}};
    const Json::Value& list = *entries;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        std::string place = Item(where + ".acl", i);
        if (!list[i].isObject()) return Fail(error, place + ": must be an object");
        Reader reader(list[i], place, error);
        AclEntrySpec entry;
        std::string right;
        long long permission = -1, inherit = 6;
        if (!reader.Text("name", &entry.name) || !reader.Text("right", &right) || !reader.Bool("allow", &entry.allow) ||
            !reader.Int("permission", &permission, 0, 0x1FFF) || !reader.Int("inherit", &inherit, 0, 0xFFFF))
            return false;
        if (entry.name.empty()) return reader.Fail("name", "is missing");
        if (right.empty() == (permission < 0))
            return Fail(error, place + ": must give either \"right\" or \"permission\"");
        entry.permission = static_cast<unsigned int>(permission);
        entry.inherit = static_cast<unsigned int>(inherit);
        if (!right.empty()) {
            bool known = false;
            for (const auto& word : kRights) {
                if (right != word.word) continue;
                known = true;
                entry.allow = word.allow;
                entry.permission = word.permission;
            }
            if (!known) return reader.Fail("right", "must be \"ro\", \"rw\" or \"na\"");
        }
        spec->acl.push_back(entry);
    }
    spec->hasAcl = true;
    return true;
}

bool ReadRetention(const Reader& share, ShareSpec* spec, std::string* error) {
    if (!share.Has("retention")) return true;
    Reader retention(share["retention"], share.Place("retention"), error);
    for (size_t i = 0; i < kRetentionFieldCount; ++i) {
        const RetentionField& field = kRetentionFields[i];
        if (field.boolean) {
            bool value = spec->retention.*field.field != 0;
            if (!retention.Bool(field.key, &value)) return false;
            spec->retention.*field.field = value ? 1 : 0;
        } else if (!retention.Int(field.key, &(spec->retention.*field.field), 0, 1000000)) {
            return false;
        }
    }
    spec->hasRetention = true;
    return true;
}

}  // namespace

bool ReadShare(const Json::Value& share, const std::string& where, const VolumeFs& volumes, ShareSpec* spec,
               std::string* error) {
    if (!share.isObject()) return Fail(error, where + ": must be an object");
    Reader reader(share, where, error);
    for (const char* key : kShareObjects)
        if (!reader.Object(key)) return false;
    if (!reader.Has("name")) return reader.Fail("name", "is missing");
    if (!reader.Has("volume")) return reader.Fail("volume", "is missing");
    if (!reader.Text("name", &spec->name) || !reader.Text("volume", &spec->volume) ||
        !reader.Text("desc", &spec->desc) || !reader.Text("uuid", &spec->uuid))
        return false;
    if (!store::IsSafeName(spec->name) || spec->name.size() > 255)
        return reader.Fail("name", "must be a folder name without \"/\" or \"..\"");
    if (!spec->uuid.empty() && !machine_key::IsUuid(spec->uuid)) return reader.Fail("uuid", "must be a 36-character UUID");
    std::string fs;
    if (!volumes(spec->volume, &fs)) return reader.Fail("volume", "names no volume: " + spec->volume);

    // Defaults that depend on the file system, before the entry's own values.
    spec->supportAcl = store::CarriesAcls(fs);
    spec->subvolume = fs == "btrfs";
    for (const auto& entry : kShareBools) {
        if (!entry.object) {
            if (!reader.Bool(entry.key, &(spec->*entry.field))) return false;
        } else if (reader.Has(entry.object)) {
            if (!Reader(share[entry.object], reader.Place(entry.object), error).Bool(entry.key, &(spec->*entry.field)))
                return false;
        }
    }

    if (reader.Has("encrypted")) {
        Reader encrypted(share["encrypted"], reader.Place("encrypted"), error);
        if (!encrypted.Has("password")) return encrypted.Fail("password", "is missing");
        if (!encrypted.Text("password", &spec->password)) return false;
        if (spec->password.empty()) return encrypted.Fail("password", "must not be empty");
        spec->encrypted = true;
    }
    if (reader.Has("cluster")) {
        const Json::Value& cluster = share["cluster"];
        if (cluster.isBool()) {
            spec->cluster = cluster.asBool();
        } else if (cluster.isObject()) {
            spec->cluster = true;
            if (!Reader(cluster, reader.Place("cluster"), error).Bool("mounted", &spec->clusterMounted)) return false;
        } else {
            return reader.Fail("cluster", "must be true, false or {\"mounted\": bool}");
        }
    }
    if (reader.Has("readonly")) {
        Reader readonly(share["readonly"], reader.Place("readonly"), error);
        if (!readonly.Text("reason", &spec->readonlyReason) || !readonly.Text("subscriber", &spec->readonlySubscriber))
            return false;
        spec->readonly = true;
    }
    if (reader.Has("privileges")) {
        Reader privileges(share["privileges"], reader.Place("privileges"), error);
        if (!privileges.Names("rw", &spec->privRw) || !privileges.Names("ro", &spec->privRo) ||
            !privileges.Names("na", &spec->privNa))
            return false;
        const std::pair<const char*, const std::vector<std::string>*> lists[] = {
            {"rw", &spec->privRw}, {"ro", &spec->privRo}, {"na", &spec->privNa}};
        for (const auto& list : lists)
            for (const auto& name : *list.second)
                if (name.find(',') != std::string::npos)
                    return privileges.Fail(list.first, "names must not hold \",\"");
    }
    if (!ReadExternal(reader, "external", &spec->external, true)) return false;
    if (!reader.Int("key_length", &spec->keyLength, 16, 32)) return false;
    if (spec->keyLength != 16 && spec->keyLength != 32) return reader.Fail("key_length", "must be 16 or 32");
    if (!reader.Int("acl_status", &spec->aclStatus, -1000000, 1000000) ||
        !reader.Int("snap_actions", &spec->snapActions, 0, 511))
        return false;
    if (reader.Has("quota")) {
        Reader quota(share["quota"], reader.Place("quota"), error);
        if (!quota.Number("value", &spec->quotaMb) ||
            !quota.Int("used_bytes", &spec->quotaUsed, 0, 0x7fffffffffffffffLL))
            return false;
    }
    if (!ReadSnapshots(reader, where, spec, error) || !ReadAcl(reader, where, spec, error)) return false;
    if (reader.Has("snapconf") && !ReadTexts(share["snapconf"], reader.Place("snapconf"), &spec->snapconf, error))
        return false;
    if (reader.Has("schedule")) {
        Reader schedule(share["schedule"], reader.Place("schedule"), error);
        if (!schedule.Bool("enabled", &spec->scheduleEnabled) || !schedule.Object("schedule") ||
            !schedule.Int("id", &spec->scheduleId, 1, 0x7fffffffffffffffLL))
            return false;
        if (schedule.Has("schedule")) spec->schedule = share["schedule"]["schedule"];
        spec->hasSchedule = true;
    }
    return ReadRetention(reader, spec, error);
}

}  // namespace fixture
}  // namespace orve_standin
