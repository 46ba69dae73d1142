// The anonymous FTP root test and the request-text rule shared by every handler.
#include <gtest/gtest.h>

#include "json_read.h"
#include "module_test_util.h"
#include "orve_standin.h"
#include "share_handler.h"
#include "syslog_capture.h"
#include "test_root.h"

namespace {

using orve_test::TestRoot;

// One row holds the whole text of the configuration file, the folder asked about, which may be
// null, and the answer.
struct RootCase {
    const char* orveinfo;
    const char* name;
    bool expected;
};

TEST(AnonymousRoot, AnswersFromOrveinfo) {
    // The first row stores "Public" and asks for "public", so letter case does not matter for the
    // name. The other rows each change one thing: another folder, login off, chroot off, a key
    // left out, or a null name.
    const RootCase cases[] = {
        {"ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"Public\"\n", "public", true},
        {"ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"public\"\n", "media", false},
        {"ftpanonymouslogin=\"NO\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"public\"\n", "public", false},
        {"ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"No\"\nftpanonymousroot=\"public\"\n", "public", false},
        // Without a chroot key the root alone decides.
        {"ftpanonymouslogin=\"yes\"\nftpanonymousroot=\"public\"\n", "public", true},
        {"ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\n", "public", false},
        {"ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"public\"\n", nullptr, false},
    };
    for (const auto& c : cases) {
        // A new root for each row, so that no key of the previous row's file can be read again.
        TestRoot root;
        root.WriteFile("/etc/orveinfo.conf", c.orveinfo);
        // The conditional lets the row with the null name appear as a word in the message.
        EXPECT_EQ(ShareHandler::CheckShareIsAnonymousRoot(c.name), c.expected) << c.orveinfo << " / "
                                                                                 << (c.name ? c.name : "null");
    }
}

TEST(AnonymousRoot, FailedReadAnswersFalseAndLogs) {
    TestRoot root;
    root.WriteFile("/etc/orveinfo.conf",
                   "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"yes\"\nftpanonymousroot=\"public\"\n");
    orve_test::SyslogClear();
    // The file just written would give true for "public", as the table above shows, so false can
    // come only from the failing read.
    orve_standin::ArmFault("QARNCFileGetKeyValue", 0x0D00, 3);
    EXPECT_FALSE(ShareHandler::CheckShareIsAnonymousRoot("public"));
    // Only the start of the line is compared, up to the error code; what follows the code is left
    // open.
    EXPECT_TRUE(orve_test::SyslogContains("QARNCFileGetKeyValue failed!![0x0D00")) << orve_test::SyslogDump();
}

TEST(RequestText, NulByteIsTheWrongType) {
    // Six letters, the NUL and the "x" make 8 bytes. The length must be given, or the string would
    // end at the NUL and be plain "public".
    const Json::Value cut(std::string("public\0x", 8));
    EXPECT_FALSE(share_json::IsText(cut));
    // The fallback is returned and not the part before the NUL, so a cut name can never pass for
    // the real folder "public".
    EXPECT_EQ(share_json::StringOr(cut, "absent"), "absent");
    EXPECT_TRUE(share_json::IsText(Json::Value("public")));
    EXPECT_FALSE(share_json::IsText(Json::Value(3)));
}

}  // namespace
