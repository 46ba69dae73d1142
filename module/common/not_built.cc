/*
 * Puts the method's name in the system log and gives the client only the general error code.
 */
#include "not_built.h"

#include "share_error_code.h"
#include "share_log.h"

void AnswerNotBuilt(ORVE::APIResponse* response, const char* method) {
    SHARE_LOGE("%s:%d %s is not available in this build", method);
    response->SetError(SHARE_ERR_DEFAULT, Json::Value());
}
