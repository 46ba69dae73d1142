// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF), upper-cases each code point with the C.UTF-8 rules whatever the
// process locale is, and encodes again.
#include "utf8_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "world_store.h"

namespace orve_standin {

// The code point at text[*pos]; -1 when the bytes there are not UTF-8.
long DecodeUtf8(const unsigned char* text, size_t* pos) {
    unsigned char lead = text[*pos];
    static const struct {
        unsigned char mask, bits;
        int extra;
        long minimum;
    } kForms[] = {{0x80, 0x00, 0, 0}, {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    for (const auto& form : kForms) {
        if ((lead & form.mask) != form.bits) continue;
        long code = lead & static_cast<unsigned char>(~form.mask);
        for (int i = 1; i <= form.extra; ++i) {
            unsigned char next = text[*pos + i];
            if ((next & 0xC0) != 0x80) return -1;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < form.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
        *pos += form.extra + 1;
        return code;
    }
    return -1;
}

// The upper case of an ASCII byte, the same in every process locale.
int AsciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

namespace {

size_t EncodeUtf8(long code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

locale_t Utf8Locale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

long UpperOf(long code) {
    locale_t locale = Utf8Locale();
    if (locale) return static_cast<long>(towupper_l(static_cast<wint_t>(code), locale));
    return code < 0x80 ? AsciiUpper(static_cast<int>(code)) : code;
}

}  // namespace

int UpperUtf8(const char* text, char* buf, int size) {
    if (!text || !buf || size <= 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t in = 0, out = 0;
    while (bytes[in]) {
        if (bytes[in] < 0x80) {  // ASCII: its own upper case
            if (out + 1 >= static_cast<size_t>(size)) {
                ORVE_SET_ERROR(kErrBadArgument);
                return -1;
            }
            buf[out++] = static_cast<char>(AsciiUpper(bytes[in++]));
            continue;
        }
        long code = DecodeUtf8(bytes, &in);
        if (code < 0) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
        char encoded[4];
        size_t length = EncodeUtf8(UpperOf(code), encoded);
        if (out + length >= static_cast<size_t>(size)) {
            ORVE_SET_ERROR(kErrBadArgument);
            return -1;
        }
        memcpy(buf + out, encoded, length);
        out += length;
    }
    buf[out] = '\0';
    return static_cast<int>(out);
}

// The upper-case form of a UTF-8 text; the bytes themselves when it is not UTF-8.
std::string UpperForm(const char* text) {
    std::string upper;
    return UpperUtf8(text, &upper) ? upper : std::string(text);
}

bool UpperUtf8(const char* text, std::string* out) {
    out->assign(strlen(text) * 4 + 1, '\0');
    const int length = UpperUtf8(text, &(*out)[0], static_cast<int>(out->size()));
    if (length < 0) return false;
    out->resize(static_cast<size_t>(length));
    return true;
}

}  // namespace orve_standin
