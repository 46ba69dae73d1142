// The key export and verify of encrypted folders, the download reply they share
// with the key manager, and a scan of everything the encryption methods leave
// behind for the passwords they were given.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "download_reply.h"
#include "file_scan.h"
#include "json_text.h"
#include "module_test_util.h"
#include "orve_share.h"
#include "orve_share_enc.h"
#include "orve_standin.h"
#include "private_work_dir.h"
#include "secret_buffer.h"
#include "share_crypto_handler.h"
#include "syslog_capture.h"
#include "stdout_capture.h"
#include "test_root.h"

namespace {

using orve_test::ErrorCode;
using orve_test::Parse;
using orve_test::TestRoot;

const char kWorld[] = R"JSON({
  "encryption": {"kdf_iterations": 1000},
  "shares": [
    {"name": "vault", "volume": "/volume1", "encrypted": {"password": "vault pass 1", "mounted": true}},
    {"name": "locked", "volume": "/volume1", "encrypted": {"password": "locked pass 2", "mounted": false}},
    {"name": "Caf\u00e9 \"q\"\\x\u007f", "volume": "/volume1", "encrypted": {"password": "odd pass 3", "mounted": true}},
    {"name": "plain", "volume": "/volume1"}
  ]
})JSON";

const char kKeyApi[] = "ORVE.Core.Share.Crypto.Key";


using orve_test::Capture;
using orve_test::Output;

// Runs the export with stdout captured, because a successful export answers there and not in JSON.
// On success body is null and out holds headers plus key; on failure body holds the error and out
// is empty.
Output Export(const Json::Value& params) {
    return Capture([&] { return orve_test::Serve(&ShareCryptoHandler::ExportEncKEy, params, kKeyApi); });
}

// Both members are set as strings. Cases that need a member missing or of another type build their
// parameters with Parse instead.
Json::Value NamePassword(const std::string& name, const std::string& password) {
    Json::Value params;
    params["name"] = name;
    params["password"] = password;
    return params;
}


// Lists /tmp as it lies under the test root, without the two dot entries. A directory that cannot
// be opened gives the same empty list as one with nothing in it.
std::vector<std::string> TmpEntries(const TestRoot& root) {
    std::vector<std::string> entries;
    DIR* d = opendir(root.Real("/tmp").c_str());
    if (!d) return entries;
    while (struct dirent* entry = readdir(d))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") entries.push_back(entry->d_name);
    closedir(d);
    return entries;
}

TEST(CryptoKeyExport, SendsTheKeyFileAsADownloadAndLeavesNothingBehind) {
    TestRoot root{std::string(kWorld)};
    const Output output = Export(NamePassword("vault", "vault pass 1"));
    EXPECT_TRUE(output.body.isNull()) << JsonText::ToString(output.body);
    // The head ends with the blank line that closes the headers, so everything after it in the
    // output is the key file itself, byte for byte.
    const std::string head =
        "Content-Type:application/octet-stream\n"
        "Content-Disposition:inline; filename=\"vault.key\";filename*=utf-8''vault.key\n\n";
    ASSERT_EQ(output.out.compare(0, head.size(), head), 0) << output.out;
    const std::string key = output.out.substr(head.size());
    EXPECT_EQ(key.find("vault pass 1"), std::string::npos);
    EXPECT_TRUE(TmpEntries(root).empty());

    // The file goes back in as an upload and unlocks the folder.
    ASSERT_EQ(ORVEShareEncShareUnmount("vault"), 0);
    // vault has to be unmounted before this step, since it starts out mounted and a mount would
    // otherwise prove nothing about the key.
    root.WriteFile(std::string(ORVE::UploadDirectory()) + "/vault.key", key);
    Json::Value params;
    params["name"] = "vault";
    params["password_file_tmp"] = std::string(ORVE::UploadDirectory()) + "/vault.key";
    Json::Value body = orve_test::Serve(&ShareCryptoHandler::MountShareByFile, params, "ORVE.Core.Share.CryptoFile");
    EXPECT_TRUE(body["success"].asBool()) << JsonText::ToString(body);
}

// The name goes out twice. In filename= each quote, backslash and DEL becomes an underscore while
// the two bytes of the accented letter stay, so "q"\x plus DEL turns into _q__x_. In filename*=
// those bytes are percent-encoded, with the space as %20 and the accented letter as %C3%A9.
TEST(CryptoKeyExport, AFolderNameIsNeverARawHeaderCharacter) {
    TestRoot root{std::string(kWorld)};
    const std::string name = "Caf\xC3\xA9 \"q\"\\x\x7F";
    const Output output = Export(NamePassword(name, "odd pass 3"));
    const std::string line = output.out.substr(0, output.out.find("\n\n"));
    EXPECT_EQ(line,
              "Content-Type:application/octet-stream\n"
              "Content-Disposition:inline; filename=\"Caf\xC3\xA9 _q__x_.key\";"
              "filename*=utf-8''Caf%C3%A9%20%22q%22%5Cx%7F.key");
}

// Missing or mistyped parameters give 403, as does a name with an embedded NUL, which read as a C
// string would pass for the real folder vault. A verify error of 0xA800 is answered like a wrong
// password, 3308 with nothing logged, while 0x0100 from the same call gives 3300 and a log line.
TEST(CryptoKeyExport, ErrorMap) {
    struct Row {
        const char* what;
        Json::Value params;
        const char* fault;
        // Read only when fault is set; it is the error the named call is made to fail with.
        int error;
        int code;
        // Matched as a substring, so the entries that stop after the error number leave the rest
        // of the line open.
        const char* logged;  // null: nothing logged
    } rows[] = {
        {"no password", Parse(R"({"name": "vault"})"), nullptr, 0, 403, nullptr},
        {"a password of another type", Parse(R"({"name": "vault", "password": 12})"), nullptr, 0, 403, nullptr},
        {"a name with a NUL", Parse(R"({"name": "vault\u0000", "password": "vault pass 1"})"), nullptr, 0, 403,
         nullptr},
        {"a wrong password", NamePassword("vault", "wrong"), nullptr, 0, 3308, nullptr},
        {"no such folder", NamePassword("nosuch", "x"), nullptr, 0, 402, "Error: Share[nosuch] is not exists."},
        {"a plain folder", NamePassword("plain", "x"), nullptr, 0, 3300, "Error: share[plain] get failed.[0xE800"},
        {"record load fails", NamePassword("vault", "vault pass 1"), "ORVEShareGet", 0x1000, 3300,
         "Error: share[vault] get failed.[0x1000"},
        {"verify says 0xA800", NamePassword("vault", "vault pass 1"), "ORVEShareEncKeyVerify", 0xA800, 3308, nullptr},
        {"verify fails otherwise", NamePassword("vault", "vault pass 1"), "ORVEShareEncKeyVerify", 0x0100, 3300,
         "Error: share[vault] get failed.[0x0100"},
        {"the key file is not written", NamePassword("vault", "vault pass 1"), "ORVEShareEncKeyFileWrite", 0x0A00,
         3300, nullptr},
        {"the name is not URL-encoded", NamePassword("vault", "vault pass 1"), "OrveCgiURLEncode", 0x0D00, 3300,
         "failed to OrveCgiURLEncode (vault)"},
    };
    for (const auto& row : rows) {
        // A new root for each row keeps the folder states and leftover files of one case out of
        // the next.
        TestRoot root{std::string(kWorld)};
        if (row.fault) orve_standin::ArmFault(row.fault, row.error);
        // Cleared after the set-up, so that the check for an empty log sees just what the export
        // wrote.
        orve_test::SyslogClear();
        const Output output = Export(row.params);
        EXPECT_EQ(ErrorCode(output.body), row.code) << row.what;
        // A failed export must not have started the download: once headers are out, a JSON error
        // could no longer be the whole reply.
        EXPECT_EQ(output.out, "") << row.what;
        if (row.logged)
            EXPECT_TRUE(orve_test::SyslogContains(row.logged)) << row.what << "\n" << orve_test::SyslogDump();
        else
            EXPECT_TRUE(orve_test::SyslogLines().empty()) << row.what << "\n" << orve_test::SyslogDump();
        // The work files have to go on the failing paths too, not just after a key was sent.
        EXPECT_TRUE(TmpEntries(root).empty()) << row.what;
    }
}

// LOCKED finds the folder locked, so the lookup ignores case. An empty password counts as a wrong
// one and gives 3308, whereas an absent one gives 403.
TEST(CryptoKeyVerify, RightAndWrongPasswords) {
    TestRoot root{std::string(kWorld)};
    struct Row {
        Json::Value params;
        int code;  // 0: success
    } rows[] = {
        {NamePassword("vault", "vault pass 1"), 0},
        {NamePassword("LOCKED", "locked pass 2"), 0},
        {NamePassword("vault", "locked pass 2"), 3308},
        {NamePassword("vault", ""), 3308},
        {NamePassword("nosuch", "x"), 402},
        {Parse(R"({"name": "vault"})"), 403},
        {Parse(R"({"name": {"a": 1}, "password": "vault pass 1"})"), 403},
    };
    for (const auto& row : rows) {
        Json::Value body = orve_test::Serve(&ShareCryptoHandler::VerifyEncKey, row.params, kKeyApi);
        if (row.code == 0) {
            EXPECT_TRUE(body["success"].asBool()) << JsonText::ToString(row.params);
            EXPECT_TRUE(body["data"].isNull());
        } else {
            EXPECT_EQ(ErrorCode(body), row.code) << JsonText::ToString(row.params);
        }
    }
    // All rows share one root, so these last checks cover every call above: verifying a password,
    // even the right one, neither adds to the index nor mounts the folder.
    EXPECT_TRUE(orve_standin::IndexAdds().empty());
    PORVESHARE share = nullptr;
    ASSERT_EQ(ORVEShareGet("locked", &share), 0);
    EXPECT_TRUE(share->fStatus & ORVESHARE_STATUS_UNMOUNTED);
    // The record returned by ORVEShareGet belongs to the caller and is released here.
    ORVEShareFree(share);
}

TEST(DownloadReply, CopiesTheWholeFileAndStopsOnAShortWrite) {
    TestRoot root;
    const std::string body(3 * 1024, 'k');
    root.WriteFile("/tmp/archive.zip", body);
    {
        FILE* out = tmpfile();
        ORVE::APIResponse response;
        DownloadReply reply(out);
        ASSERT_TRUE(reply.Open("/tmp/archive.zip"));
        // Sending switches the normal API output off, so that no JSON reply follows the file on
        // the same stream.
        EXPECT_TRUE(response.IsOutputEnabled());
        EXPECT_TRUE(reply.Send(&response, "inline; filename=\"ExportKey.zip\""));
        EXPECT_FALSE(response.IsOutputEnabled());
        // The buffer is larger than the headers and the 3072 body bytes together, so surplus
        // output would show up in the comparison.
        std::string sent(8192, '\0');
        // A stream that was just written has to be repositioned before it is read; this also
        // flushes what is still buffered.
        rewind(out);
        sent.resize(fread(&sent[0], 1, sent.size(), out));
        fclose(out);
        EXPECT_EQ(sent, "Content-Type:application/octet-stream\nContent-Disposition:inline; "
                        "filename=\"ExportKey.zip\"\n\n" + body);
    }
    {
        FILE* full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        // Every write to /dev/full fails for lack of space. Without buffering the error appears at
        // the write itself instead of at a later flush, and setvbuf has to come before any other
        // use of the stream.
        setvbuf(full, nullptr, _IONBF, 0);
        ORVE::APIResponse response;
        DownloadReply reply(full);
        ASSERT_TRUE(reply.Open("/tmp/archive.zip"));
        orve_test::SyslogClear();
        EXPECT_FALSE(reply.Send(&response, "inline; filename=\"ExportKey.zip\""));
        EXPECT_TRUE(orve_test::SyslogContains("after write"));
        fclose(full);
    }
    DownloadReply missing;
    orve_test::SyslogClear();
    EXPECT_FALSE(missing.Open("/tmp/nosuch.zip"));
    // A missing file is worth one line at debug level and no more.
    ASSERT_EQ(orve_test::SyslogLines().size(), 1u);
    EXPECT_EQ(orve_test::SyslogLines()[0].priority, LOG_DEBUG);
    // The link points at a file that exists, so the refusal is due to the link and not to a
    // dangling target.
    ASSERT_EQ(symlink(root.Real("/tmp/archive.zip").c_str(), root.Real("/tmp/link.zip").c_str()), 0);
    EXPECT_FALSE(missing.Open("/tmp/link.zip"));
}

TEST(DownloadReply, AReadErrorEndsTheCopy) {
    TestRoot root;
    // Writing a file inside it is what brings the directory /tmp/folder into being.
    root.WriteFile("/tmp/folder/inside", "x");
    FILE* out = tmpfile();
    ORVE::APIResponse response;
    {
        // A directory opens but cannot be read: the copy ends instead of waiting
        // for an end of file that never comes.
        DownloadReply reply(out);
        ASSERT_TRUE(reply.Open("/tmp/folder"));
        orve_test::SyslogClear();
        EXPECT_FALSE(reply.Send(&response, "inline; filename=\"folder\""));
    }
    EXPECT_TRUE(orve_test::SyslogContains("/tmp/folder read failed.")) << orve_test::SyslogDump();
    std::string sent(1024, '\0');
    rewind(out);
    sent.resize(fread(&sent[0], 1, sent.size(), out));
    fclose(out);
    // The headers are already out when the first read fails, so Send returns false with a complete
    // head and no body behind it.
    EXPECT_EQ(sent, "Content-Type:application/octet-stream\nContent-Disposition:inline; filename=\"folder\"\n\n");
}

// Replacement is byte by byte: CR and LF give two underscores, which keeps a name from starting a
// header line of its own. Bytes above 0x7F pass through, so the UTF-8 character at the end
// survives whole.
TEST(DownloadReply, PlainNamesLoseOnlyWhatAHeaderCannotCarry) {
    EXPECT_EQ(DownloadPlainName("ExportKey.zip"), "ExportKey.zip");
    EXPECT_EQ(DownloadPlainName("a\r\nb\tc\"d\\e\x7F\xE6\x97\xA5"), "a__b_c_d_e_\xE6\x97\xA5");
}

TEST(PrivateWorkDir, IsNewAndPrivateAndGoesWithTheFilesItNamed) {
    TestRoot root;
    // Declared outside the block because the paths are looked up again after both directories have
    // been destroyed.
    std::string first, second, file;
    {
        PrivateWorkDir dir(".exportkey.1.");
        PrivateWorkDir other(".exportkey.1.");
        ASSERT_TRUE(dir.ok() && other.ok());
        file = dir.File("key");
        // File gives a path inside the directory, so cutting at the last slash yields the
        // directory itself.
        first = file.substr(0, file.rfind('/'));
        second = other.File("key");
        second = second.substr(0, second.rfind('/'));
        EXPECT_NE(first, second);
        // 18 is the length of the text compared, /tmp/ plus the 13 characters of the prefix. What
        // follows it differs between the two directories.
        EXPECT_EQ(first.compare(0, 18, "/tmp/.exportkey.1."), 0) << first;
        struct stat st;
        ASSERT_EQ(lstat(root.Real(first).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Only the first directory gets its key file. The second one named a file that was never
        // created, and its removal must cope with that.
        root.WriteFile(file, "key file");
    }
    struct stat st;
    // lstat does not follow links, so a failure here means that nothing at all is left under that
    // name.
    EXPECT_NE(lstat(root.Real(file).c_str(), &st), 0);
    EXPECT_NE(lstat(root.Real(first).c_str(), &st), 0);
    EXPECT_NE(lstat(root.Real(second).c_str(), &st), 0);
}

// All 4096 bytes are filled with a non-zero value, so strlen can stop at 4096 only if a
// terminating zero lies just beyond the size the buffer reports.
TEST(SecretBuffer, ATextEndsWithinTheBufferWhenACallFillsEveryByte) {
    SecretBuffer key(4096);
    memset(key.data(), 'k', static_cast<size_t>(key.size()));
    EXPECT_EQ(strlen(key.text()), 4096u);
}

// Every encryption method, with right and wrong passwords and failures on the
// way; afterwards no log line, reply or file under the root holds a password.
TEST(CryptoSecrets, NoPasswordIsLeftInALogLineAReplyOrAFile) {
    TestRoot root{std::string(kWorld)};
    orve_test::SyslogClear();
    // The last password opens no folder. It is searched for like the others, since a mistyped
    // password must not be left behind either.
    const std::vector<std::string> passwords = {"vault pass 1", "locked pass 2", "odd pass 3", "wrong pass 4"};
    std::string replies;
    auto keep = [&](const Json::Value& body) { replies += JsonText::ToString(body) + "\n"; };
    const char* const names[] = {"vault", "locked", "nosuch", "plain"};
    // The root and the log are kept through all rounds, so traces of every call pile up for the
    // single scan at the end.
    for (const char* name : names) {
        for (const std::string& password : passwords) {
            const Json::Value params = NamePassword(name, password);
            keep(orve_test::Serve(&ShareCryptoHandler::VerifyEncKey, params, kKeyApi));
            const Output exported = Export(params);
            keep(exported.body);
            // Output is present only if the export went through. The key after the blank line is
            // then stored as an upload, which places it under the root that is scanned later.
            if (!exported.out.empty()) {
                const std::string file = std::string(ORVE::UploadDirectory()) + "/" + name + ".key";
                root.WriteFile(file, exported.out.substr(exported.out.find("\n\n") + 2));
                Json::Value byFile;
                byFile["name"] = name;
                byFile["password_file_tmp"] = file;
                // Unmounting first gives the mount by key file real work to do.
                keep(orve_test::Serve(&ShareCryptoHandler::UnmountShare, byFile, "ORVE.Core.Share.Crypto"));
                keep(orve_test::Serve(&ShareCryptoHandler::MountShareByFile, byFile, "ORVE.Core.Share.CryptoFile"));
            }
            keep(orve_test::Serve(&ShareCryptoHandler::MountShareByPassword, params, "ORVE.Core.Share.Crypto"));
            for (const char* fault : {"ORVEShareEncShareMount", "ORVEShareEncKeyVerify", "ORVEShareGet"}) {
                orve_standin::ArmFault(fault, 0x0100);
                keep(orve_test::Serve(&ShareCryptoHandler::MountShareByPassword, params, "ORVE.Core.Share.Crypto"));
                keep(Export(params).body);
                // Each fault is cleared before the next is armed, so the failures are met one at a
                // time.
                orve_standin::ClearFaults();
            }
            // Leaves the folder unmounted for the next password, whichever of the mounts above
            // succeeded.
            keep(orve_test::Serve(&ShareCryptoHandler::UnmountShare, params, "ORVE.Core.Share.Crypto"));
        }
    }
    // With an empty log or an empty root the scan would pass without having looked at anything.
    ASSERT_FALSE(orve_test::SyslogLines().empty());
    ASSERT_FALSE(orve_test::FilesUnder(root.dir()).empty());
    orve_test::ExpectNoSecretLeft(passwords, replies, root.dir());
}

}  // namespace
