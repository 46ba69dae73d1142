// A small world of folders, one for each kind of folder object.
#pragma once

namespace orve_test {

// The tests look these folders up by name and expect exact values, so changing a field here
// changes results there. Examples: "flags" has used_bytes 52428800, which is 50 * 1048576, and the
// tests expect a used quota of 50.0. The middle one of the three snapshots of "snappy" is hidden,
// so two are listed while the count says 3. "vault" is mounted with a 16-byte key and "locked" is
// not mounted and has a 32-byte key, which gives AES128 and AES256. "plain" leaves most fields out
// and so shows the defaults. The text must stay valid JSON, because TestRoot builds the world from
// it.
inline const char* kShareWorld = R"({
  "volumes": [
    {"path": "/volume1", "fs": "btrfs", "size_bytes": 1099511627776, "free_bytes": 549755813888, "readonly": false},
    {"path": "/volume2", "fs": "ext4", "size_bytes": 1099511627776, "free_bytes": 549755813888, "readonly": false},
    {"path": "/volume3", "fs": "exfat", "size_bytes": 1073741824, "free_bytes": 1073741824, "readonly": false},
    {"path": "/volumeUSB1", "fs": "ext4", "size_bytes": 1073741824, "free_bytes": 1073741824, "readonly": false,
     "external": "usb", "display_name": "USB Disk 1"}
  ],
  "conf": {"maxshares": "256", "support_share_encryption": "yes"},
  "support": {"support_q4q": 1},
  "shares": [
    {"name": "plain", "volume": "/volume1", "desc": "Plain files", "uuid": "11111111-2222-3333-4444-555555555555"},
    {"name": "hiddenone", "volume": "/volume1", "desc": "", "hidden": true},
    {"name": "flags", "volume": "/volume1", "desc": "flags",
     "recycle_bin": {"enabled": true, "admin_only": true}, "hide_unreadable": true,
     "adv_priv": {"disable_list": true, "disable_modify": false, "disable_download": true},
     "acl_mode": true, "need_migrate": true, "service_share": true, "synced": true, "skip_smb_perm": false,
     "support_acl": true, "snapshot_browsing": true, "block_snap_action": true,
     "quota": {"value": 100.0, "used_bytes": 52428800}, "nodatacow": true, "compress": true, "snap_actions": 7},
    {"name": "vault", "volume": "/volume1", "desc": "", "encrypted": {"password": "vault-secret", "mounted": true},
     "key_length": 16, "auto_mount": true},
    {"name": "locked", "volume": "/volume1", "desc": "", "encrypted": {"password": "locked-secret", "mounted": false},
     "key_length": 32},
    {"name": "ro", "volume": "/volume1", "desc": "", "readonly": {"reason": "held by sync", "subscriber": "sync"}},
    {"name": "usbshare1", "volume": "/volumeUSB1", "desc": "", "external": "usb"},
    {"name": "sdcard", "volume": "/volumeUSB1", "desc": "", "external": "sd"},
    {"name": "esata", "volume": "/volumeUSB1", "desc": "", "external": "sata"},
    {"name": "onext4", "volume": "/volume2", "desc": ""},
    {"name": "clus", "volume": "/volume1", "desc": "", "cluster": true},
    {"name": "exf", "volume": "/volume3", "desc": ""},
    {"name": "snappy", "volume": "/volume1", "desc": "",
     "snapshots": [
       {"name": "GMT+00-2026.01.01-00.00.00", "hide": false, "attrs": {"snap_size": "1024", "schedule_snapshot": "true"}},
       {"name": "GMT+00-2026.01.02-00.00.00", "hide": true, "attrs": {"snap_size": "2048"}},
       {"name": "GMT+00-2026.01.03-00.00.00", "hide": false, "attrs": {"snap_size": "4096"}}
     ],
     "snapconf": {"last_restore": "GMT+00-2026.01.01-00.00.00"},
     "schedule": {"enabled": true, "schedule": {"week_day": "0,1,2,3,4,5,6", "hour": 3, "min": 0}},
     "retention": {"enabled": true, "keep_daily": 7}}
  ]
})";

}  // namespace orve_test
