// The headless front-end's pieces for systemd: the journal's priority
// prefixes and the notify protocol's status line.

#include <gtest/gtest.h>

#include <string>

#include "headless/journal_line.h"
#include "headless/service_notify.h"

namespace {

TEST(JournalLine, APrefixGoesOnlyToTheStreamJournalStreamNames)
{
    struct Case {
        const char* journalStream;
        dev_t device;
        ino_t inode;
        bool names;
    };
    // The refused texts come with the numbers a lax parser would make of them: 0 for a missing
    // half, and for "-8" the wrapped value strtoull returns. So a pass shows that the text was
    // refused, not that the numbers happened to differ. 18446744073709551615 is the largest 64-bit
    // value and must still match; the twenty nines overflow.
    const Case cases[] = {
        {"8:4242", 8, 4242, true},
        {"18446744073709551615:1", static_cast<dev_t>(18446744073709551615ULL), 1, true},
        {"8:4242", 8, 4243, false},
        {"9:4242", 8, 4242, false},
        {nullptr, 8, 4242, false},
        {"", 8, 4242, false},
        {"8:", 8, 0, false},
        {":4242", 0, 4242, false},
        {"8:4242x", 8, 4242, false},
        {"8:4242:1", 8, 4242, false},
        {"-8:4242", static_cast<dev_t>(-8), 4242, false},
        {" 8:4242", 8, 4242, false},
        {"99999999999999999999:1", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journalStream ? c.journalStream : "(unset)");
        EXPECT_EQ(JournalStreamNames(c.journalStream, c.device, c.inode), c.names);
    }

    // The digits are syslog's severities: 3 err, 4 warning, 5 notice, 6 info.
    EXPECT_EQ(JournalPrefix(2, true), "<3>");
    EXPECT_EQ(JournalPrefix(1, true), "<5>");
    EXPECT_EQ(JournalPrefix(0, true), "<6>");
    for (const int level : {0, 1, 2})
        EXPECT_EQ(JournalPrefix(level, false), "");
    // Standard error's messages: failures and warnings.
    EXPECT_EQ(PriorityPrefix(JournalPriority::Error, true), "<3>");
    EXPECT_EQ(PriorityPrefix(JournalPriority::Warning, true), "<4>");
    EXPECT_EQ(PriorityPrefix(JournalPriority::Warning, false), "");
}

// The notify protocol separates assignments by line feeds, so a raw one would cut the status
// short.
TEST(ServiceNotifier, TheStatusIsOneLine)
{
    EXPECT_EQ(StatusLine("Ваш IP: 203.0.113.7\nВсе зоны обновлены"), "Ваш IP: 203.0.113.7; Все зоны обновлены");
    // CR LF counts as one break, and a break at the end still leaves its separator.
    EXPECT_EQ(StatusLine("a\r\nb\n"), "a; b; ");
    EXPECT_EQ(StatusLine("Dynamic Corvinet"), "Dynamic Corvinet");
}

} // namespace
