// The utility library: list and hash layout and growth, Unicode upper case, the
// last-error record and process liveness.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orve_standin.h"
#include "qarn_util.h"
#include "test_root.h"

namespace {

// The offsets are fixed numbers, so a field inserted or reordered ahead of nItem, fFlags or nSlot
// fails here even while everything still compiles.
TEST(SzList, LayoutTheModuleReads) {
    EXPECT_EQ(offsetof(QARNSZLIST, nItem), 4u);
    EXPECT_EQ(offsetof(QARNSZLIST, fFlags), 12u);
    EXPECT_EQ(offsetof(QARNSZHASH, nSlot), 0u);
}

TEST(SzList, GrowsKeepingEntriesAndNulls) {
    // Room for one entry forces growth on the way to 1000. Push takes the address of the pointer,
    // so growth may replace the list and the caller must go on with the updated pointer.
    PQARNSZLIST list = QARNCSzListAlloc(1);
    ASSERT_NE(list, nullptr);
    // Set before any growth, so that a grown list which loses its flags is caught below.
    list->fFlags = 0x5;
    for (int i = 0; i < 1000; ++i) {
        std::string text = "item" + std::to_string(i);
        // Push returns the index of the new entry, and a null takes an index like any text. The
        // string dies at the end of each pass, so the list has to keep its own copy.
        ASSERT_EQ(QARNCSzListPush(&list, i == 500 ? nullptr : text.c_str()), i);
    }
    EXPECT_EQ(list->nItem, 1000);
    EXPECT_GE(list->nAlloc, 1000);
    EXPECT_EQ(list->fFlags, 0x5);
    EXPECT_STREQ(QARNCSzListGet(list, 0), "item0");
    EXPECT_EQ(QARNCSzListGet(list, 500), nullptr);
    EXPECT_STREQ(QARNCSzListGet(list, 999), "item999");
    // Get answers null both for the null entry at 500 and for an index out of range. A caller that
    // must tell them apart has to compare with nItem.
    EXPECT_EQ(QARNCSzListGet(list, 1000), nullptr);
    EXPECT_EQ(QARNCSzListGet(list, -1), nullptr);
    EXPECT_STREQ(list->ppszItem[998], "item998");
    QARNCSzListFree(list);
    QARNCSzListFree(nullptr);
}

// Texts are packed into storage the list owns: they stay whole through growth,
// removal, sorting and a list reused after it was freed, whatever their length.
TEST(SzList, TextsStayWholeThroughReuse) {
    const std::string longText(100000, 'x');
    for (int round = 0; round < 3; ++round) {
        PQARNSZLIST list = QARNCSzListAlloc(1024);
        ASSERT_NE(list, nullptr);
        std::vector<std::string> expected;
        for (int i = 0; i < 3000; ++i) {
            // As 7 and 3000 share no factor, the numbers never repeat and arrive out of order: 1
            // gives 7, 429 gives 3. Apart from the long text, entries have at most 47 characters.
            std::string text = i == 1234 ? longText : "name" + std::to_string(i * 7 % 3000) + std::string(i % 40, 'a');
            ASSERT_EQ(QARNCSzListPush(&list, text.c_str()), i);
            expected.push_back(text);
        }
        ASSERT_EQ(QARNCSzListPush(&list, ""), 3000);
        expected.push_back("");
        // Both sides are sorted afterwards, so this step checks which entry went, not the order it
        // left.
        ASSERT_EQ(QARNCSzListRemove(list, 10), 0);
        expected.erase(expected.begin() + 10);
        // The order has to match std::string's ascending comparison: the empty text comes first
        // and the run of x last.
        ASSERT_EQ(QARNCSzListSortItems(list, 1), 0);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(list->nItem, static_cast<int>(expected.size()));
        for (int i = 0; i < list->nItem; ++i) ASSERT_EQ(QARNCSzListGet(list, i), expected[static_cast<size_t>(i)]);
        QARNCSzListFree(list);
    }
}

TEST(SzList, RefusesBadArguments) {
    EXPECT_EQ(QARNCSzListAlloc(-1), nullptr);
    EXPECT_EQ(QARNCErrGet(), 0x0D00);
    EXPECT_LT(QARNCSzListPush(nullptr, "x"), 0);
    PQARNSZLIST none = nullptr;
    EXPECT_LT(QARNCSzListPush(&none, "x"), 0);
}

TEST(SzHash, GrowsAndReplacesValues) {
    PQARNSZHASH hash = QARNCSzHashAlloc(2);
    ASSERT_NE(hash, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(QARNCSzHashSetValue(&hash, ("key" + std::to_string(i)).c_str(), std::to_string(i).c_str()), 0);
    // Setting a key again replaces its value without adding an item: 1000 keys plus "empty" make
    // the 1001 expected below.
    ASSERT_EQ(QARNCSzHashSetValue(&hash, "key7", "seven"), 0);
    // A null value still stores the key. It counts in nItem, though GetValue then answers null
    // just as for an absent key.
    ASSERT_EQ(QARNCSzHashSetValue(&hash, "empty", nullptr), 0);
    EXPECT_EQ(hash->nItem, 1001);
    EXPECT_GT(hash->nSlot, hash->nItem);
    int used = 0;
    // Counts the occupied slots directly, so a key duplicated or dropped while the table grew
    // shows up as a difference from nItem.
    for (int i = 0; i < hash->nSlot; ++i) used += hash->pSlots[i].szKey != nullptr;
    EXPECT_EQ(used, hash->nItem);
    EXPECT_STREQ(QARNCSzHashGetValue(hash, "key7"), "seven");
    EXPECT_STREQ(QARNCSzHashGetValue(hash, "key999"), "999");
    EXPECT_EQ(QARNCSzHashGetValue(hash, "empty"), nullptr);
    EXPECT_EQ(QARNCSzHashGetValue(hash, "absent"), nullptr);
    EXPECT_EQ(QARNCSzHashGetValue(hash, "KEY7"), nullptr);
    QARNCSzHashFree(hash);
    QARNCSzHashFree(nullptr);
}

struct UpperCase {
    const char* text;
    // A refused case checks for a negative result and leaves the buffer's content open.
    const char* upper;  // null: refused
    // Passed as the buffer size, so it must not exceed the 64 bytes the test really has.
    int size;
};

class UnicodeUpper : public ::testing::TestWithParam<UpperCase> {};

TEST_P(UnicodeUpper, UpperCasesOrRefuses) {
    const UpperCase& c = GetParam();
    char buf[64];
    // The filler makes a missing terminator visible, because the comparison would run on into the
    // x characters.
    memset(buf, 'x', sizeof(buf));
    int rc = QARNCUnicodeUTF8StrUpper(c.text, buf, c.size);
    if (!c.upper) {
        EXPECT_LT(rc, 0) << c.text;
        return;
    }
    // The result counts bytes without the terminator, not characters: "café" gives 5.
    EXPECT_EQ(rc, static_cast<int>(strlen(c.upper)));
    EXPECT_STREQ(buf, c.upper);
}

// The size includes the terminator: "abc" fits in 4, "abcd" needs 5. Some literals are split
// because a hex escape swallows following hex digits, such as the d after \xB3.
INSTANTIATE_TEST_SUITE_P(
    Table, UnicodeUpper,
    ::testing::Values(UpperCase{"photo", "PHOTO", 64}, UpperCase{"", "", 1},
                      UpperCase{"Mix3d_Case-1", "MIX3D_CASE-1", 64},
                      UpperCase{"caf\xC3\xA9", "CAF\xC3\x89", 64},  // é -> É
                      UpperCase{"\xC5\x82\xC3\xB3"
                                "d\xC5\xBA",
                                "\xC5\x81\xC3\x93"
                                "D\xC5\xB9",
                                64},                                                          // łódź
                      UpperCase{"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93", 64},  // αβγ
                      UpperCase{"\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C", 64},  // дом
                      UpperCase{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", 64},  // 日本 unchanged
                      UpperCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 64},                  // emoji unchanged
                      UpperCase{"abc", "ABC", 4}, UpperCase{"abcd", nullptr, 4},              // no room for NUL
                      UpperCase{"\xC3", nullptr, 64},                                         // truncated
                      UpperCase{"\xC0\xAF", nullptr, 64},                                     // overlong "/"
                      UpperCase{"\xED\xA0\x80", nullptr, 64},                                 // surrogate
                      UpperCase{"\xF4\x90\x80\x80", nullptr, 64},                             // above U+10FFFF
                      UpperCase{"a\xFF", nullptr, 64}));

TEST(Unicode, DoesNotDependOnTheProcessLocale) {
    setlocale(LC_ALL, "C");
    char buf[16];
    ASSERT_EQ(QARNCUnicodeUTF8StrUpper("\xC3\xA9t\xC3\xA9", buf, sizeof(buf)), 5);
    EXPECT_STREQ(buf, "\xC3\x89T\xC3\x89");
}

TEST(LastError, IsPerThreadAndKeepsFileAndLine) {
    QARNCErrSetEx(0x2900, "snap.cc", 42);
    std::thread other([] {
        // A new thread starts with no error, whatever its creator has recorded.
        EXPECT_EQ(QARNCErrGet(), 0);
        QARNCErrSetEx(0x0100, "other.cc", 7);
    });
    other.join();
    EXPECT_EQ(QARNCErrGet(), 0x2900);
    EXPECT_STREQ(QARNCErrorGetFile(), "snap.cc");
    EXPECT_EQ(QARNCErrorGetLine(), 42);
}

TEST(Process, AliveOnlyWhileTheProcessExists) {
    EXPECT_EQ(QARNCProcAlive(getpid()), 1);
    EXPECT_EQ(QARNCProcAlive(1), 1);  // another user's process counts as alive
    pid_t child = fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    if (child == 0) _exit(0);
    // Ended but not yet reaped: a zombie runs no more.
    siginfo_t info{};
    // WNOWAIT reports the end without reaping, so the child stays a zombie and its pid cannot be
    // reused before the checks below.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(QARNCProcAlive(child), 0);
    EXPECT_FALSE(orve_standin::ProcessRunning(child));
    waitpid(child, nullptr, 0);
    EXPECT_EQ(QARNCProcAlive(child), 0);
    // To kill(2), 0 and -1 stand for groups of processes, so neither may pass as one living
    // process.
    EXPECT_EQ(QARNCProcAlive(0), 0);
    EXPECT_EQ(QARNCProcAlive(-1), 0);
}

TEST(Support, FlagsFromTheWorld) {
    orve_test::TestRoot root(std::string(R"({"support": {"support_q4q": 2}})"));
    EXPECT_EQ(QARNCSupportGet("support_q4q"), 2);
    EXPECT_EQ(QARNCSupportGet("unknown"), 0);
    // The flag was already read as 0, and that earlier answer must not stick once the world
    // changes.
    orve_standin::SetSupport("unknown", 1);
    EXPECT_EQ(QARNCSupportGet("unknown"), 1);
}

}  // namespace
