#include "share_handler.h"

#include "busy_lock.h"
#include "move_task.h"
#include "share_error_code.h"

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

