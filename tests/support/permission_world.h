// A world of accounts and folders for the permission calls: local users and
// groups, internal users, a joined domain with organisational units, a bound
// directory, and folders with privilege lists and with access-control lists.
#pragma once

namespace orve_test {

inline const char* kPermissionWorld = R"({
  "users": [
    {"name": "admin", "uid": 1024, "groups": ["administrators", "users"]},
    {"name": "ann", "uid": 1030, "groups": ["staff", "users"]},
    {"name": "bob", "uid": 1031, "groups": ["users"]},
    {"name": "carol", "uid": 1032, "groups": ["staff", "sales"]},
    {"name": "dave", "uid": 1033},
    {"name": "\u00e9mile", "uid": 1034, "groups": ["sales"]}
  ],
  "groups": [
    {"name": "administrators", "gid": 101}, {"name": "users", "gid": 100},
    {"name": "staff", "gid": 200}, {"name": "sales", "gid": 201}
  ],
  "internal_users": [{"name": "root", "uid": 0}, {"name": "webapp", "uid": 81}, {"name": "nobody", "uid": 65534}],
  "domain": {"joined": true, "building": false, "name": "CORP", "workgroup": "CORP",
             "users": [{"name": "CORP\\dan", "ou": "Sales"}, {"name": "CORP\\eve", "ou": "IT"},
                       {"name": "OTHER\\fay", "ou": "Sales"}],
             "groups": [{"name": "CORP\\staff", "members": ["CORP\\dan"], "ou": "Sales"},
                        {"name": "CORP\\admins", "members": ["CORP\\eve"], "admin": true, "ou": "IT"}]},
  "directory": {"bound": true, "users": [{"name": "gina@example.org"}, {"name": "hal@example.org"}],
                "groups": [{"name": "devs@example.org", "members": ["gina@example.org"]}]},
  "support": {"support_q4q": 1},
  "packages": {"Lumivault": {"enabled": true}},
  "mounts": [{"path": "/volume1/remote", "fs": "cifs"}],
  "shares": [
    {"name": "pub", "volume": "/volume1", "desc": "privilege lists",
     "privileges": {"rw": ["ann", "@staff", "CORP\\dan", "gina@example.org", "@CORP\\staff"],
                    "ro": ["bob", "@users", "ftp", "webapp"],
                    "na": ["carol", "@sales", "corp\\EVE"]}},
    {"name": "team", "volume": "/volume1", "desc": "access-control list", "acl_mode": true,
     "acl": [{"name": "ann", "right": "rw"}, {"name": "@staff", "right": "ro"}, {"name": "bob", "right": "na"},
             {"name": "carol", "allow": true, "permission": 429}, {"name": "@sales", "right": "na"},
             {"name": "CORP\\dan", "right": "rw"}, {"name": "@devs@example.org", "right": "ro"},
             {"name": "ftp", "right": "na"}]},
    {"name": "empty", "volume": "/volume1", "desc": ""},
    {"name": "photo", "volume": "/volume1", "desc": "", "acl_mode": true, "acl_status": 0},
    {"name": "usbdisk", "volume": "/volume1", "desc": "", "external": "usb", "synced": true,
     "privileges": {"rw": ["ann"], "ro": [], "na": []}},
    {"name": "remote", "volume": "/volume1", "desc": "a file system mounted on it", "acl_mode": true,
     "acl": [{"name": "ann", "right": "rw"}]}
  ]
})";

}  // namespace orve_test
