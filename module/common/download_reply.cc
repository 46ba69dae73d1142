/*
 * Streams one opened file to the client in place of the JSON reply. Open keeps the path for later
 * log lines and the stream in file_, which Send reads and the destructor closes, so Open must
 * succeed before Send.
 */
#include "download_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include "qarn_util.h"
#include "share_log.h"

namespace {

const size_t kCopyChunkBytes = 1024;

}  // namespace

DownloadReply::DownloadReply(FILE* out) : out_(out) {}

DownloadReply::~DownloadReply() {
    if (file_) fclose(file_);
}

bool DownloadReply::Open(const std::string& systemPath) {
    path_ = systemPath;
    // O_NOFOLLOW applies to the last path component only.
    const int fd = open(QARNCSystemPathGet(systemPath.c_str()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // fdopen takes over the descriptor only when it succeeds, so after a failure it is closed by
    // hand.
    if (fd >= 0 && !(file_ = fdopen(fd, "r"))) close(fd);
    if (!file_) SHARE_LOG(LOG_DEBUG, "%s:%d %s open failed.", systemPath.c_str());
    return file_ != nullptr;
}

bool DownloadReply::Send(ORVE::APIResponse* response, const std::string& disposition) {
    response->SetEnableOutput(false);
    if (fprintf(out_, "Content-Type:application/octet-stream\nContent-Disposition:%s\n\n", disposition.c_str()) < 0) {
        SHARE_LOGE("%s:%d after write");
        return false;
    }
    char chunk[kCopyChunkBytes] = {};
    while (!feof(file_)) {
        const size_t read = fread(chunk, 1, sizeof(chunk), file_);
        // A short read is normal at the end of the file; ferror tells a failure apart. A 2500-byte
        // file gives reads of 1024, 1024 and 452.
        if (read < sizeof(chunk) && ferror(file_)) {
            SHARE_LOGE("%s:%d %s read failed.", path_.c_str());
            return false;
        }
        if (fwrite(chunk, 1, read, out_) < read) {
            SHARE_LOGE("%s:%d after write");
            return false;
        }
    }
    if (fflush(out_) != 0) {
        SHARE_LOGE("%s:%d after write");
        return false;
    }
    return true;
}

std::string DownloadPlainName(const std::string& name) {
    std::string plain = name;
    for (char& c : plain) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20
        // without this cast.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') c = '_';
    }
    return plain;
}
