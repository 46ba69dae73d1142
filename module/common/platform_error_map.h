// A flat map from platform error numbers to the API error codes of one
// operation: each operation declares its own table beside the code that uses it.
#pragma once

#include <cstddef>

struct PlatformErrorRow {
    int platformError;
    int code;
};

// The code of `platformError` in `rows`, or `fallback` when the table lacks it.
template <size_t N>
int MapPlatformError(const PlatformErrorRow (&rows)[N], int platformError, int fallback) {
    for (const PlatformErrorRow& row : rows)
        if (row.platformError == platformError) return row.code;
    return fallback;
}
