#include "host_wait.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace orve_host {

double WaitScale() {
    const char* text = getenv("ORVE_WAIT_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double scale = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(scale) || scale <= 0) return 1.0;
    return scale;
}

int ScaledMillis(int seconds) {
    if (seconds <= 0) return 0;
    double millis = std::ceil(seconds * 1000.0 * WaitScale());
    if (millis >= INT_MAX) return INT_MAX;
    return millis < 1 ? 1 : static_cast<int>(millis);
}

}  // namespace orve_host
