#include "share_keymanager_handler.h"

#include "not_built.h"
#include "share_error_code.h"

ShareKeyManagerHandler::ShareKeyManagerHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareKeyManagerHandler::~ShareKeyManagerHandler() = default;

void ShareKeyManagerHandler::HandleLoadAction() {}
void ShareKeyManagerHandler::HandleApplyAction() {}

void ShareKeyManagerHandler::KeyManagerExplore() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerExplore"); }
void ShareKeyManagerHandler::KeyManagerInit() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerInit"); }
void ShareKeyManagerHandler::KeyManagerInitByPath() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerInitByPath"); }
void ShareKeyManagerHandler::KeyManagerVerify() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerVerify"); }
void ShareKeyManagerHandler::KeyManagerChangePassphrase() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerChangePassphrase"); }
void ShareKeyManagerHandler::KeyManagerChangeLocation() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerChangeLocation"); }
void ShareKeyManagerHandler::ConfigGet() { AnswerNotBuilt(response, "ShareKeyManagerHandler::ConfigGet"); }
void ShareKeyManagerHandler::ConfigSet() { AnswerNotBuilt(response, "ShareKeyManagerHandler::ConfigSet"); }
void ShareKeyManagerHandler::KeyList() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyList"); }
void ShareKeyManagerHandler::KeyAdd() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyAdd"); }
void ShareKeyManagerHandler::KeyAddByFile() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyAddByFile"); }
void ShareKeyManagerHandler::KeySet() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeySet"); }
void ShareKeyManagerHandler::KeyDelete() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyDelete"); }
void ShareKeyManagerHandler::KeyMount() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyMount"); }
void ShareKeyManagerHandler::KeyExport() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyExport"); }
void ShareKeyManagerHandler::MachineKeyGet() { AnswerNotBuilt(response, "ShareKeyManagerHandler::MachineKeyGet"); }
void ShareKeyManagerHandler::KeyManagerClone() { AnswerNotBuilt(response, "ShareKeyManagerHandler::KeyManagerClone"); }
void ShareKeyManagerHandler::AutoKeyList() { AnswerNotBuilt(response, "ShareKeyManagerHandler::AutoKeyList"); }
void ShareKeyManagerHandler::AutoKeyMigrate() { AnswerNotBuilt(response, "ShareKeyManagerHandler::AutoKeyMigrate"); }
