// The key export and the password check of encrypted folders.
#include <string>

#include "download_reply.h"
#include "orve_cgi.h"
#include "orve_share_enc.h"
#include "platform_error_map.h"
#include "platform_holder.h"
#include "private_work_dir.h"
#include "share_crypto_handler.h"
#include "share_error_code.h"
#include "share_log.h"

namespace {

const int kEncodedNameBytes = 985;

// 0 leaves the handler's code unchanged.
const PlatformErrorRow kVerifyErrors[] = {
    {0x1B00, SHARE_ERR_WRONG_PASSWORD},
    {0xA800, SHARE_ERR_WRONG_PASSWORD},
};

}  // namespace

// On failure errorCode is ready for AnswerError: LoadShare sets it for an unknown folder,
// kVerifyErrors for a wrong password, and other failures keep the code the handler had.
bool ShareCryptoHandler::VerifyPassword(std::string name, const Secret& password) {
    ShareRecord record;
    if (!LoadShare(name.c_str(), &record)) return false;
    if (ORVEShareEncKeyVerify(record.get(), password.c_str()) < 0) {
        // For example, 0x1B00 gives SHARE_ERR_WRONG_PASSWORD, while a number not in the table
        // gives 0 and is logged instead.
        const int code = MapPlatformError(kVerifyErrors, QARNCErrGet(), 0);
        if (code)
            errorCode = code;
        else
            SHARE_LOGE("%s:%d Error: share[%s] get failed.[0x%04X %s:%d]", name.c_str(), ORVE_PLATFORM_ERR);
        return false;
    }
    return true;
}

void ShareCryptoHandler::ExportEncKEy() {
    ORVE::APIDownload download;
    std::string name;
    if (!CheckTextRule("name", "password")) {
        AnswerError();
        return;
    }
    TextParam("name", &name);
    const Secret password = SecretParam("password");
    // Checked before the key file is written, so a password that fails never reaches
    // ORVEShareEncKeyFileWrite.
    if (!VerifyPassword(name, password)) {
        AnswerError();
        return;
    }
    // The key file lives in a directory of this request only, removed on every path.
    PrivateWorkDir workDir(".exportkey.");
    // File() registers the path for removal before the file exists, so a write that fails halfway
    // is cleaned up too.
    const std::string keyFile = workDir.ok() ? workDir.File("key") : std::string();
    if (!workDir.ok() || ORVEShareEncKeyFileWrite(keyFile.c_str(), ORVEShareEncExportKeySaltGet(), password.c_str()) < 0) {
        AnswerError();
        return;
    }
    // Declared after workDir and so destroyed first: the file is closed before its directory is
    // removed.
    DownloadReply reply;
    if (!reply.Open(keyFile)) {
        AnswerError();
        return;
    }
    char encoded[kEncodedNameBytes];
    // Encoded before Send, while an error can still be answered in the normal way.
    if (OrveCgiURLEncode(name.c_str(), encoded, sizeof(encoded)) != 0) {
        SHARE_LOGE("%s:%d failed to OrveCgiURLEncode (%s)", name.c_str());
        AnswerError();
        return;
    }
    // A folder named a"b is sent as "a_b.key" in the quoted form, while filename* carries the
    // URL-encoded full name.
    reply.Send(response, "inline; filename=\"" + DownloadPlainName(name) + ".key\";filename*=utf-8''" + encoded + ".key");
}

void ShareCryptoHandler::VerifyEncKey() {
    ORVE::APIDownload download;
    std::string name;
    if (!CheckTextRule("name", "password")) {
        AnswerError();
        return;
    }
    TextParam("name", &name);
    Answer(VerifyPassword(name, SecretParam("password")));
}
