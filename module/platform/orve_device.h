// What kind of device the system runs on.
#pragma once

// Non-zero on a device of the Vantlet family (folders under "@sharebin", the
// names "homes" and "web" reserved).
int QARNCIsVantlet(void);
// True when the system runs in a container, where folders have no Btrfs
// attributes of their own.
bool ORVEIsDockerVKR(void);
