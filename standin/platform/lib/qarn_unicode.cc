// The utility library's Unicode calls: upper case, case-insensitive comparison
// and composition of UTF-8 texts.
#include <cstring>
#include <string>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "orve_standin.h"
#include "qarn_util.h"
#include "utf8_text.h"
#include "world_store.h"

using namespace orve_standin;

int QARNCUnicodeUTF8StrUpper(const char* text, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    return UpperUtf8(text, buf, size);
}

int QARNCUnicodeUTF8StrCaseCmp(const char* a, const char* b) {
    ORVE_FAULT_POINT(1);
    if (!a || !b) {
        ORVE_SET_ERROR(kErrBadArgument);
        return a == b ? 0 : (a ? 1 : -1);
    }
    // ASCII texts compare in place; the first byte beyond ASCII compares the
    // upper-case forms of the whole texts.
    for (size_t i = 0;; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) return UpperForm(a).compare(UpperForm(b));
        if (ca == cb) {
            if (ca == 0) return 0;
            continue;
        }
        const int ua = AsciiUpper(ca), ub = AsciiUpper(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Composition: the text is checked as strict UTF-8 first, then composed by ICU's
// NFC normaliser in UTF-16 and encoded again.
int QARNCUnicodeUTF8StrNormalize(const char* text, char* buf, int size) {
    ORVE_FAULT_POINT(-1);
    if (!text || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t pos = 0; bytes[pos];) {
        if (DecodeUtf8(bytes, &pos) < 0) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text, -1, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    std::vector<UChar> decoded(static_cast<size_t>(units) + 1);
    u_strFromUTF8(decoded.data(), static_cast<int32_t>(decoded.size()), nullptr, text, -1, &status);
    // Composition never lengthens a text by more than a factor of three.
    std::vector<UChar> composed(static_cast<size_t>(units) * 3 + 1);
    const int32_t composedUnits =
        unorm2_normalize(nfc, decoded.data(), units, composed.data(), static_cast<int32_t>(composed.size()), &status);
    int32_t length = 0;
    if (U_SUCCESS(status)) u_strToUTF8(buf, size, &length, composed.data(), composedUnits, &status);
    // A form that fills buf leaves no room for the terminator.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length >= size) {
        buf[0] = '\0';
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return length;
}
