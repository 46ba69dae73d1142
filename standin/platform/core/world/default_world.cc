// The built-in default world: what a new root holds when no fixture seeds it.
#include "json_text.h"
#include "world_fixture.h"

namespace orve_standin {
namespace fixture {

namespace {

// Merge starts from this text, so every key whose shape ReadWorld demands has to be present here
// with the right kind; "cifs_mounts" and "migrate_rules" may be absent. The sizes are powers of
// two: 1 TiB for the first volume and 512 GiB for the second, each half free. The parts depend on
// one another: the users name "administrators" and "users", so a fixture that replaces "groups"
// with {"name": "staff"} alone fails in ResolveMemberships unless it replaces "users" as well.
const char kDefaultWorld[] = R"JSON({
  "device":    {"vantlet": false, "docker": false},
  "volumes":   [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776,
                 "free_bytes": 549755813888, "readonly": false},
                {"path": "/volume2", "fs": "ext4", "size_bytes": 549755813888,
                 "free_bytes": 274877906944, "readonly": false}],
  "users":     [{"name": "admin", "uid": 1024, "groups": ["administrators", "users"]},
                {"name": "guest", "uid": 1025, "groups": ["users"]}],
  "groups":    [{"name": "administrators", "gid": 101}, {"name": "users", "gid": 100}],
  "domain":    {"joined": false, "building": false, "name": "", "users": [], "groups": []},
  "directory": {"bound": false, "users": [], "groups": []},
  "internal_users": [],
  "conf":      {"maxshares": "256", "support_share_encryption": "yes"},
  "orveinfo":  {"userHomeEnable": "no", "ftpanonymouslogin": "no"},
  "services":  {},
  "support":   {},
  "mounts":    [],
  "feasibility": [],
  "copy":      {"usb": {"dest": "", "default": ""}, "sd": {"dest": "", "default": ""}},
  "packages":  {},
  "encryption": {"kdf_iterations": 100000},
  "shares": [
    {"name": "public", "volume": "/volume1", "desc": "Public files",
     "snapshots": [
       {"name": "GMT+00-2026.01.01-00.00.00", "attrs": {"snap_size": "1024", "schedule_snapshot": "true"}},
       {"name": "GMT+00-2026.01.02-00.00.00", "attrs": {"snap_size": "2048", "schedule_snapshot": "false",
                                                         "desc": "before update"}}],
     "snapconf": {"local_time_format": "false"}},
    {"name": "photo", "volume": "/volume1", "desc": ""},
    {"name": "homes", "volume": "/volume1", "desc": "user home"},
    {"name": "archive", "volume": "/volume1", "desc": "", "hidden": true},
    {"name": "secure", "volume": "/volume1", "desc": "", "encrypted": {"password": "orve-secure-1", "mounted": false}},
    {"name": "backup", "volume": "/volume2", "desc": "Backups"}
  ]
})JSON";

}  // namespace

// The text is parsed on the first call and the value kept for the life of the process; the
// language makes that first call run once even with several threads. Callers share the one value,
// so Merge changes a copy.
const Json::Value& DefaultWorld() {
    static const Json::Value world = [] {
        Json::Value value;
        JsonText::FromString(kDefaultWorld, value);
        return value;
    }();
    return world;
}

}  // namespace fixture
}  // namespace orve_standin
