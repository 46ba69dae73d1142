// The per-request side of the folder JSON (ShareHandler::ShareStrctToJson): what
// every folder object of one list or get request reads alike, read once for the
// request instead of once per folder. Made by the caller for one request and
// dropped with it; nothing here outlives the request.
#pragma once

#include <json/json.h>

#include <string>

#include "list_flags.h"
#include "orve_share.h"
#include "vkr_task.h"

// The move tasks' ids, listed when first asked for. Within one request the
// listing is the same for every folder; each look-up of a listed task still
// reads that task's record.
class MoveTaskIds {
public:
    MoveTaskIds();
    // ShareHandler::IsShareMoving against this listing.
    bool IsShareMoving(const char* name, std::string& taskId);

private:
    VKR::TaskMgr manager_;
    bool listed_ = false;
    Json::Value ids_;
};

// Retention texts parsed as JSON, the last text's value kept: folders whose
// policies read the same share one parse within the request.
class RetentionTexts {
public:
    // `text` parsed as JSON into `value`; false when it is not JSON.
    bool Parse(const char* text, Json::Value& value);

private:
    std::string lastText_;
    Json::Value lastValue_;
    bool lastParsed_ = false;
};

// The list options of one request, with their flags and the move-task listing.
class FolderJsonScope {
public:
    // `options` (ShareListOptions, may be null) outlives the scope.
    explicit FolderJsonScope(const Json::Value* options);
    const Json::Value& options() const { return *options_; }
    const ListFlags& flags() const { return flags_; }
    MoveTaskIds& moveTasks() { return moveTasks_; }
    RetentionTexts& retentionTexts() { return retentionTexts_; }

private:
    const Json::Value* options_;
    ListFlags flags_;
    MoveTaskIds moveTasks_;
    RetentionTexts retentionTexts_;
};

// ShareHandler::ShareStrctToJson and FillSnapshotSchedule within a request's scope.
void WriteShareJson(PORVESHARE record, FolderJsonScope& scope, Json::Value& share);
void WriteSnapshotSchedule(PORVESHARE record, RetentionTexts& retentionTexts, Json::Value& info);
