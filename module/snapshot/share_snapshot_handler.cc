#include "share_snapshot_handler.h"

#include "not_built.h"
#include "share_error_code.h"

ShareSnapshotHandler::ShareSnapshotHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareSnapshotHandler::~ShareSnapshotHandler() = default;

void ShareSnapshotHandler::HandleLoadAction() {}
void ShareSnapshotHandler::HandleApplyAction() {}

void ShareSnapshotHandler::AnswerError() { response->SetError(errorCode, Json::Value()); }

void ShareSnapshotHandler::AnswerError(int code) {
    errorCode = code;
    AnswerError();
}

void ShareSnapshotHandler::SnapshotCreate() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotCreate"); }
void ShareSnapshotHandler::SnapshotList() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotList"); }
void ShareSnapshotHandler::SnapshotDelete() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotDelete"); }
void ShareSnapshotHandler::SnapshotEdit() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotEdit"); }
void ShareSnapshotHandler::CheckRestoreShareConfig() { AnswerNotBuilt(response, "ShareSnapshotHandler::CheckRestoreShareConfig"); }
void ShareSnapshotHandler::SnapshotShareConfSet() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotShareConfSet"); }
void ShareSnapshotHandler::SnapshotShareConfGet() { AnswerNotBuilt(response, "ShareSnapshotHandler::SnapshotShareConfGet"); }
