// Helpers of the web server's CGI library.
#pragma once

// URL-encodes `text` into buf: every byte but the letters, digits and "-_.~" as
// %XX (a space as %20), NUL-terminated. 0 on success; nonzero (buf empty) when
// the result does not fit into `size` bytes.
int OrveCgiURLEncode(const char* text, char* buf, int size);
