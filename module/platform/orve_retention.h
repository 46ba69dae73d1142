// Retention policies of snapshots, by owner type ("Share#") and owner name.
#pragma once

typedef struct _tag_ORVERETENTION_POLICY {
    int blEnabled;
    int keepAll;      // keep every snapshot younger than this many days
    int keepHourly;
    int keepDaily;
    int keepWeekly;
    int keepMonthly;
    int keepYearly;
    int keepLatest;   // always keep this many latest snapshots
} ORVERETENTION_POLICY;

// Loads the owner's policy (a disabled, empty policy when none is set); 0 on success.
int ORVERETENTIONGetPolicyInfo(const char* type, const char* name, ORVERETENTION_POLICY* policy,
                               int flags);
// The policy as JSON text into *text (released with QARNCStrPut); 0 on success.
int ORVERETENTIONPolicyToJsonStr(const char* type, const char* name,
                                 const ORVERETENTION_POLICY* policy, char** text);
