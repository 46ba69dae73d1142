/*
 * Sets up the handler's per-request state and has each of the five API methods pass the stored
 * response and its own qualified name to AnswerNotBuilt.
 */
#include "share_permission.h"

#include "not_built.h"
#include "share_error_code.h"

// Members initialize in declaration order, errorCode first, whatever the order here; no
// initializer reads another member.
SharePermission::SharePermission(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

// The request and response are raw pointers and are not freed here.
SharePermission::~SharePermission() = default;

void SharePermission::HandleLoadAction() {}
void SharePermission::HandleApplyAction() {}

void SharePermission::ListSharePermission() { AnswerNotBuilt(response, "SharePermission::ListSharePermission"); }
void SharePermission::ListSharePermissionByUsr() { AnswerNotBuilt(response, "SharePermission::ListSharePermissionByUsr"); }
void SharePermission::ListSharePermissionByGrp() { AnswerNotBuilt(response, "SharePermission::ListSharePermissionByGrp"); }
void SharePermission::SetSharePermission() { AnswerNotBuilt(response, "SharePermission::SetSharePermission"); }
void SharePermission::SetSharePermissioniByUsrGrp() { AnswerNotBuilt(response, "SharePermission::SetSharePermissioniByUsrGrp"); }
