// UTF-8 texts as the platform reads them: strict decoding and the upper case of
// the C.UTF-8 rules, the same in every process locale. Used by the account names'
// upper-case keys, the fixture reader and the utility library's Unicode calls.
#pragma once

#include <cstddef>
#include <string>

namespace orve_standin {

// The code point at text[*pos], *pos moved past it; -1 when the bytes there are
// not UTF-8.
long DecodeUtf8(const unsigned char* text, size_t* pos);
// The upper case of an ASCII byte.
int AsciiUpper(int c);
// The upper case of `text` into buf (NUL-terminated): its length, or -1 with
// kErrBadArgument recorded when the text is not UTF-8 or does not fit.
int UpperUtf8(const char* text, char* buf, int size);
// The upper-case form of a UTF-8 text (UpperUtf8 without its buffer); false when
// the text is not UTF-8.
bool UpperUtf8(const char* text, std::string* out);
// The upper-case form of a UTF-8 text; the bytes themselves when it is not UTF-8.
std::string UpperForm(const char* text);

}  // namespace orve_standin
