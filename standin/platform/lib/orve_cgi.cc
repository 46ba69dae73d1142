// The CGI library's URL encoding.
#include "orve_cgi.h"

#include <cstring>

#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// Percent-encodes text into a caller's buffer, copying unreserved characters and writing other
// bytes as "%" and two upper-case hex digits.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("-_.~", c);
}

}  // namespace

int OrveCgiURLEncode(const char* text, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!text || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    size_t out = 0;
    const size_t room = static_cast<size_t>(size) - 1;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const size_t need = Unreserved(*p) ? 1 : 3;
        // Checked before writing, so no escape is cut short. For "a b" and size 4 there is room
        // for 3: "a" fits, the space would need 1 + 3 = 4, and the call fails with an empty
        // buffer.
        if (out + need > room) {
            buf[0] = '\0';
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
        if (need == 1) {
            buf[out++] = static_cast<char>(*p);
        } else {
            buf[out++] = '%';
            buf[out++] = kDigits[*p >> 4];
            buf[out++] = kDigits[*p & 0xF];
        }
    }
    buf[out] = '\0';
    return 0;
}
