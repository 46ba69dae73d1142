// The encryption handler's frame and the lock and unlock of encrypted folders.
#include "share_crypto_handler.h"

#include <cstdio>

#include "busy_lock.h"
#include "json_read.h"
#include "orve_feasibility.h"
#include "orve_index.h"
#include "orve_service.h"
#include "orve_share_enc.h"
#include "param_rules.h"
#include "platform_error.h"
#include "platform_error_map.h"
#include "platform_holder.h"
#include "secret_buffer.h"
#include "share_error_code.h"
#include "share_log.h"
#include "uploaded_file.h"

namespace {

// The feasibility check's operation number of locking an encrypted folder.
const int kFeasibilityUnmountShare = 28;
// The service id kind of ORVEServiceResourceReverseTraversal: services by folder.
const int kServicesByFolder = 2;
// QARNOrveIndexAdd's kind of a shared folder.
const int kIndexShareFolder = 3;

const int kServiceListCapacity = 1024;
const int kFindingsListCapacity = 512;
const int kDisplayNameBytes = 512;
const int kKeyBufferBytes = 4096;

const int kErrNotEncrypted = 0xE800;

const PlatformErrorRow kUnmountErrors[] = {
    {kErrNoSuchShare, SHARE_ERR_NOT_EXIST},
    {kErrNotEncrypted, SHARE_ERR_ENC_NOT_SUPPORTED},
};

// 0 leaves the handler's code unchanged.
const PlatformErrorRow kMountErrors[] = {
    {0x1B00, SHARE_ERR_WRONG_PASSWORD},
    {0xA800, SHARE_ERR_WRONG_PASSWORD},
    {0xE700, SHARE_ERR_ENC_MOUNT},
    {kErrNoSuchShare, SHARE_ERR_NOT_EXIST},
};

const PlatformErrorRow kKeyFileReadErrors[] = {
    {0xA800, SHARE_ERR_KEY_FILE},
};

// Appends every string of `list` to `array`.
void AppendAll(PQARNSZLIST list, Json::Value& array) {
    for (int i = 0; i < list->nItem; ++i)
        if (const char* text = QARNCSzListGet(list, i)) array.append(text);
}

}  // namespace

// errorCode starts as SHARE_ERR_DEFAULT, so a path that fails without choosing a code answers with
// that one.
ShareCryptoHandler::ShareCryptoHandler(ORVE::APIRequest* request, ORVE::APIResponse* response)
    : ServerFormHandler("/tmp/sharelock"), request(request), response(response), errorCode(SHARE_ERR_DEFAULT) {}

ShareCryptoHandler::~ShareCryptoHandler() = default;

void ShareCryptoHandler::HandleLoadAction() {}
void ShareCryptoHandler::HandleApplyAction() {}

bool ShareCryptoHandler::ExLock() {
    // The lambda names ServerFormHandler::ExLock explicitly; a plain ExLock() would call this
    // method again without end.
    return ExLockUnlessEncryptionBusy(*this, [this] { return ServerFormHandler::ExLock(); });
}

bool ShareCryptoHandler::HasTextParam(const char* key) const {
    return request->HasParam(key) && share_json::IsText(request->GetParam(key, Json::Value()));
}

bool ShareCryptoHandler::TextParam(const char* key, std::string* out) const {
    // On false, *out is left as it was. The type is settled here, so asString below cannot throw.
    if (!HasTextParam(key)) return false;
    *out = request->GetParam(key, Json::Value()).asString();
    return true;
}

// A value that is no text gives an empty Secret, so callers test the parameter first with
// HasTextParam or CheckTextRule. Secret can be neither copied nor moved; returning it works
// because C++17 builds it directly in the caller.
Secret ShareCryptoHandler::SecretParam(const char* key) const { return Secret(request->GetParam(key, Json::Value())); }

bool ShareCryptoHandler::CheckTextRule(const char* firstKey, const char* secondKey) {
    const ParamRule params[] = {{firstKey, 4, true}, {secondKey, 4, true}};
    if (ParameterChecker::check(request, ParamRules(params)) && HasTextParam(firstKey) && HasTextParam(secondKey))
        return true;
    errorCode = SHARE_ERR_BAD_PARAMETER;
    return false;
}

// Sends whatever errorCode holds now, so a step that fails must set its code before this is
// called.
void ShareCryptoHandler::AnswerError() { response->SetError(errorCode, Json::Value()); }

void ShareCryptoHandler::Answer(bool done) {
    if (done)
        response->SetSuccess(Json::Value());
    else
        AnswerError();
}

bool ShareCryptoHandler::LoadShare(const char* name, ShareRecord* record) {
    // Success needs both a non-negative result and a record; a call that leaves the record null
    // counts as failed.
    if (ORVEShareGet(name, record->addr()) >= 0 && *record) return true;
    if (QARNCErrGet() == kErrNoSuchShare) {
        errorCode = SHARE_ERR_NOT_EXIST;
        SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name);
    } else {
        SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
    }
    return false;
}

// Reports what locking the folder would affect, without locking it: enabled services that use it,
// then hard and soft findings. report gains a member only when there is something to put in it, so
// with no services and no findings the answer is a success with null.
void ShareCryptoHandler::PreActionUnmountShare() {
    Json::Value report;
    std::string name;
    if (!TextParam("name", &name)) {
        AnswerError();
        return;
    }
    SzList services(QARNCSzListAlloc(kServiceListCapacity));
    if (!services) {
        SHARE_LOGE("%s:%d Alloc list failed[0x%04X %s:%d]", ORVE_PLATFORM_ERR);
        AnswerError();
        return;
    }
    if (ORVEServiceResourceReverseTraversal(name.c_str(), kServicesByFolder, services.addr()) != 0) {
        SHARE_LOGE("%s:%d Service Resource Traversal [%s] failed[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        AnswerError();
        return;
    }
    for (int i = 0; i < services->nItem; ++i) {
        const char* service = QARNCSzListGet(services.get(), i);
        // Only services that a user can control and that are enabled go into the warning; the null
        // test comes first because both calls take the name.
        if (!service || ORVEServiceIsUserControllable(service) != 1 || !QARNServiceIsEnabled(service)) continue;
        char display[kDisplayNameBytes];
        if (QARNServicecfgDisplayNameGet(service, display, sizeof(display)) < 0) {
            SHARE_LOGE("%s:%d Failed to get display name of [%s][0x%04X %s:%d]", service, ORVE_PLATFORM_ERR);
            // A missing display name does not fail the report: the service id stands in, cut to
            // 511 characters plus the NUL if longer.
            snprintf(display, sizeof(display), "%s", service);
        }
        report["warning_pause_service"].append(display);
    }

    SzList findings(QARNCSzListAlloc(kFindingsListCapacity));
    if (!findings) {
        SHARE_LOGE("%s:%d fail to do share umount feasibility check of (%s)", name.c_str());
        AnswerError();
        return;
    }
    static const struct {
        int mode;
        const char* key;
    } kModes[] = {{ORVE_FEASIBILITY_MODE_HARD, "hard"}, {ORVE_FEASIBILITY_MODE_SOFT, "soft"}};
    for (const auto& mode : kModes) {
        if (ORVEFeasibilityCheck(kFeasibilityUnmountShare, mode.mode, findings.addr(), name.c_str(), nullptr) < 0) {
            SHARE_LOGE("%s:%d fail to do share umount feasibility check of (%s)", name.c_str());
            AnswerError();
            return;
        }
        // The count is tested first because operator[] would create the members just by being
        // used. One hard finding for "photos" gives {"hard": {"photos": ["..."]}}.
        if (findings->nItem > 0) AppendAll(findings.get(), report[mode.key][name]);
    }
    response->SetSuccess(report);
}

// Takes the exclusive lock, then runs the hard feasibility check itself, so it does not depend on
// an earlier PreActionUnmountShare. Soft findings are not asked for and do not stop the unmount.
void ShareCryptoHandler::UnmountShare() {
    std::string name;
    if (!TextParam("name", &name)) {
        AnswerError();
        return;
    }
    if (!ExLock()) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ExLock failed.");
        AnswerError();
        return;
    }
    SzList findings(QARNCSzListAlloc(kFindingsListCapacity));
    if (!findings) {
        AnswerError();
        return;
    }
    const int refused =
        ORVEFeasibilityCheck(kFeasibilityUnmountShare, ORVE_FEASIBILITY_MODE_HARD, findings.addr(), name.c_str(), nullptr);
    // A negative result means the check itself failed, a positive one that it refuses; the client
    // gets the same code for both and only the log differs.
    if (refused != 0) {
        if (refused < 0)
            SHARE_LOGE("%s:%d fail to do share umount feasibility check");
        else
            SHARE_LOGE("%s:%d umount stoped by share umount feasibility check");
        AnswerError();
        return;
    }
    if (ORVEShareEncShareUnmount(name.c_str()) < 0) {
        // Here 0x1400 becomes SHARE_ERR_NOT_EXIST and 0xE800 SHARE_ERR_ENC_NOT_SUPPORTED; a number
        // not in the table becomes SHARE_ERR_DEFAULT.
        errorCode = MapPlatformError(kUnmountErrors, QARNCErrGet(), SHARE_ERR_DEFAULT);
        if (errorCode == SHARE_ERR_ENC_NOT_SUPPORTED)
            SHARE_LOGE("%s:%d Error: share [%s] is not encryption share.\n", name.c_str());
        AnswerError();
        return;
    }
    response->SetSuccess(Json::Value());
}

// Last step of both mount methods. It leaves the answer to the caller and sets errorCode where the
// cause is known. The key is only borrowed, so the caller's Secret or SecretBuffer must outlive
// the call.
bool ShareCryptoHandler::MountShare(const char* name, const char* key) {
    if (!ExLock()) {
        errorCode = SHARE_ERR_LOCK;
        SHARE_LOGE("%s:%d ExLock failed.");
        return false;
    }
    if (ORVEShareEncShareMount(name, key) < 0) {
        // The fallback is errorCode itself, so an unlisted number keeps the present code, while
        // 0xE700 becomes SHARE_ERR_ENC_MOUNT.
        errorCode = MapPlatformError(kMountErrors, QARNCErrGet(), errorCode);
        if (QARNCErrGet() == kErrNoSuchShare)
            SHARE_LOGE("%s:%d failed to get share %s[0x%04X %s:%d]", name, ORVE_PLATFORM_ERR);
        return false;
    }
    ShareRecord record;
    // The record is loaded only for its szPath, which the index call needs.
    if (!LoadShare(name, &record)) return false;
    QARNOrveIndexAdd(record->szPath, kIndexShareFolder);
    return true;
}

void ShareCryptoHandler::MountShareByPassword() {
    std::string name;
    // Without CheckTextRule, a missing name or password is answered with the code errorCode
    // already has, not with SHARE_ERR_BAD_PARAMETER as in MountShareByFile.
    if (!TextParam("name", &name) || !HasTextParam("password")) {
        AnswerError();
        return;
    }
    const Secret password = SecretParam("password");
    Answer(MountShare(name.c_str(), password.c_str()));
}

void ShareCryptoHandler::MountShareByFile() {
    std::string name, keyFile;
    if (!CheckTextRule("name", "password_file_tmp")) {
        AnswerError();
        return;
    }
    TextParam("name", &name);
    TextParam("password_file_tmp", &keyFile);
    // The path comes from the request, so it must pass this test before ORVEShareEncKeyFileRead
    // gets it; otherwise a request could name a file outside the upload directory.
    if (!IsUploadedFile(keyFile)) {
        SHARE_LOGE("%s:%d Error: key file [%s] of share[%s] is not an uploaded file.", keyFile.c_str(), name.c_str());
        AnswerError();
        return;
    }
    SecretBuffer key(kKeyBufferBytes);
    // size() gives 4096 while the buffer has 4097 bytes, so a key that fills the whole size still
    // ends in a NUL for text().
    if (ORVEShareEncKeyFileRead(keyFile.c_str(), ORVEShareEncExportKeySaltGet(), key.data(), key.size()) < 0) {
        errorCode = MapPlatformError(kKeyFileReadErrors, QARNCErrGet(), errorCode);
        if (errorCode == SHARE_ERR_KEY_FILE)
            SHARE_LOGE("%s:%d Error: Share[%s] is not exists.", name.c_str());
        else
            SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        AnswerError();
        return;
    }
    Answer(MountShare(name.c_str(), key.text()));
}
