#include "share_handler.h"

#include "busy_lock.h"
#include "move_task.h"
#include "platform_error.h"
#include "share_error_code.h"
#include "share_log.h"

VKR::Task* gMoveTask = nullptr;

ShareHandler::ShareHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareHandler::~ShareHandler() {
    delete gMoveTask;
    gMoveTask = nullptr;
}

void ShareHandler::HandleLoadAction() {}
void ShareHandler::HandleApplyAction() {}

bool ShareHandler::ExLock() {
    return ExLockUnlessEncryptionBusy(*this, [this] { return ServerFormHandler::ExLock(); });
}

bool LoadShare(const std::string& name, ShareRecord& record, int* errorCode) {
    if (ORVEShareGet(name.c_str(), record.addr()) == 0 && record) return true;
    if (QARNCErrGet() == kErrNoSuchShare) {
        if (errorCode) *errorCode = SHARE_ERR_NOT_EXIST;
        SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
    } else {
        SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
    }
    return false;
}
