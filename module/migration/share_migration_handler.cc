#include "share_migration_handler.h"

#include "not_built.h"
#include "share_error_code.h"

ShareMigrationHandler::ShareMigrationHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareMigrationHandler::~ShareMigrationHandler() = default;

void ShareMigrationHandler::HandleLoadAction() {}
void ShareMigrationHandler::HandleApplyAction() {}

void ShareMigrationHandler::CheckShareACL() { AnswerNotBuilt(response, "ShareMigrationHandler::CheckShareACL"); }
void ShareMigrationHandler::MigrateStart() { AnswerNotBuilt(response, "ShareMigrationHandler::MigrateStart"); }
void ShareMigrationHandler::MigrateStatus() { AnswerNotBuilt(response, "ShareMigrationHandler::MigrateStatus"); }
void ShareMigrationHandler::MigrateStop() { AnswerNotBuilt(response, "ShareMigrationHandler::MigrateStop"); }
void ShareMigrationHandler::MigrateList() { AnswerNotBuilt(response, "ShareMigrationHandler::MigrateList"); }
