// Numbers of the platform's last-error record (QARNCErrGet) that several
// handler areas tell apart. A number that one area alone looks at stays in that
// area's file.
#pragma once

// The folder is locked (an encrypted folder not unlocked).
const int kErrLocked = 0x0400;
// A bad argument.
const int kErrBadArgument = 0x0D00;
// No folder of that name.
const int kErrNoSuchShare = 0x1400;
