// The download reply: instead of the host's JSON reply, a method sends one file
// to the client on standard output, as
//
//   Content-Type:application/octet-stream\n
//   Content-Disposition:<disposition>\n
//   \n
//   <the file's bytes, unchanged>
//
// Header lines end in a bare newline, with no space after the colon. Used by
// the key export of encrypted folders and the key manager's archive export.
//
// A caller opens the file first, while the normal reply is still on, so that a
// file that cannot be opened is answered with a normal error; Send then switches
// the normal reply off. Removing the file is the caller's, on every path.
#pragma once

#include <cstdio>
#include <string>

#include "webapi.h"

class DownloadReply {
public:
    // `out` is where the reply goes: standard output but in tests.
    explicit DownloadReply(FILE* out = stdout);
    ~DownloadReply();  // closes the file
    DownloadReply(const DownloadReply&) = delete;
    DownloadReply& operator=(const DownloadReply&) = delete;

    // Opens the file at the system path `systemPath` for reading, never through a
    // link. False when it cannot be opened: logged at LOG_DEBUG as
    // "%s:%d %s open failed." with the path.
    bool Open(const std::string& systemPath);

    // After a successful Open: SetEnableOutput(false) on `response`, then the
    // header lines with `disposition` (the text after "Content-Disposition:",
    // without a line end, free of CR and LF) and the file's bytes, copied in
    // chunks of at most 1024. Standard output is flushed once the whole file is
    // out. A short write ("%s:%d after write") or a read error ends the copy,
    // logged, without flushing; false then, and also when the flush fails (a
    // client that went away: "%s:%d after write"). The caller holds an
    // ORVE::APIDownload meanwhile, so that such a write fails instead of ending
    // the process.
    bool Send(ORVE::APIResponse* response, const std::string& disposition);

private:
    FILE* out_;
    FILE* file_ = nullptr;
    std::string path_;
};

// `name` made safe for the quoted "filename" of a Content-Disposition: a double
// quote, a backslash, DEL and every other control character become "_"; bytes
// outside ASCII stay as they are. A name that needs no change is returned as is.
std::string DownloadPlainName(const std::string& name);
