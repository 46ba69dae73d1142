// The system's event log.
#pragma once

enum {
    ORVE_LOG_INFO = 1,
    ORVE_LOG_ERR = 3,
};

// Writes one entry: the log (9: the system's), its level, the event number and
// four texts (null for those the event does not take). 0, negative on failure.
int ORVELogSet1(int log, int level, unsigned int event, const char* text1, const char* text2, const char* text3,
                const char* text4);
