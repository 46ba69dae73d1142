// The access-control library.
#pragma once

// 1 when access-control lists apply to the folder at `path`, 0 when not,
// negative on failure.
int ORVEACLIsApply(const char* path);
