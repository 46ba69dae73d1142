#include "share_crypto_handler.h"

#include "busy_lock.h"
#include "not_built.h"
#include "share_error_code.h"

ShareCryptoHandler::ShareCryptoHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareCryptoHandler::~ShareCryptoHandler() = default;

void ShareCryptoHandler::HandleLoadAction() {}
void ShareCryptoHandler::HandleApplyAction() {}

bool ShareCryptoHandler::ExLock() {
    return ExLockUnlessEncryptionBusy(*this, [this] { return ServerFormHandler::ExLock(); });
}

void ShareCryptoHandler::UnmountShare() { AnswerNotBuilt(response, "ShareCryptoHandler::UnmountShare"); }
void ShareCryptoHandler::PreActionUnmountShare() { AnswerNotBuilt(response, "ShareCryptoHandler::PreActionUnmountShare"); }
void ShareCryptoHandler::MountShareByPassword() { AnswerNotBuilt(response, "ShareCryptoHandler::MountShareByPassword"); }
void ShareCryptoHandler::MountShareByFile() { AnswerNotBuilt(response, "ShareCryptoHandler::MountShareByFile"); }
void ShareCryptoHandler::ExportEncKEy() { AnswerNotBuilt(response, "ShareCryptoHandler::ExportEncKEy"); }
void ShareCryptoHandler::VerifyEncKey() { AnswerNotBuilt(response, "ShareCryptoHandler::VerifyEncKey"); }
