/*
 * Points descriptor 1 at a temporary file while a call runs, then restores it and reads back what
 * was written.
 */
#include "stdout_capture.h"

#include <unistd.h>

#include <cstdio>

namespace orve_test {

Output Capture(const std::function<Json::Value()>& call) {
    // Sends earlier buffered text to the real output, not the sink.
    fflush(stdout);
    FILE* sink = tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    Output output;
    output.body = call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    rewind(sink);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), sink)) > 0) output.out.append(buf, n);
    fclose(sink);
    return output;
}

}  // namespace orve_test
