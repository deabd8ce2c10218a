/*
 * Exercises the cpom_log buffer: appending lines, coded messages and formatted messages, reserving
 * space for pieces, and the fallback once memory runs out. The fixture sets up one log per test on
 * the base fixture's context and reads it back through Text() and Length(), while ExpectSound()
 * looks at the fields directly. After a failed growth the log shows a fixed text and ignores
 * appends until it is cleared.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "programs/link/vexa_cpom_log.h"
#include "tests/programs/cpom_fixture.h"

namespace {

class CpomLogTest : public CpomTest {
  protected:
    void SetUp() override
    {
        CpomTest::SetUp();
        cpom_log_init(&log, ctx);
    }
    void TearDown() override
    {
        // The log was set up on ctx after the base fixture, so it is cleared before that fixture
        // is torn down.
        cpom_log_clear(&log);
        CpomTest::TearDown();
    }

    std::string Text() const { return cpom_log_text(&log); }
    uint32_t Length() const
    {
        // A getter that writes nothing would leave 99, which the checks for an empty log would
        // catch.
        uint32_t n = 99;
        cpom_log_get_length(&log, &n);
        return n;
    }
    // What the log holds satisfies its invariants.
    void ExpectSound() const
    {
        EXPECT_FALSE(log.buffer != nullptr && log.fixed_message != nullptr);
        if (log.buffer != nullptr) {
            // Strictly less, because the terminator needs a byte of its own past the text.
            EXPECT_LT(log.length, log.capacity);
            EXPECT_EQ(log.buffer[log.length], 0);
            EXPECT_EQ(strlen(log.buffer), log.length);
        }
    }
    // Growth that no heap can serve: the injected failure.
    void Exhaust() { cpom_log_append_line(&log, "x", SIZE_MAX / 2); }

    cpom_log log;
};

TEST_F(CpomLogTest, LinesAndMessagesAppendInExactFitBlocks)
{
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Length(), 0u);

    cpom_log_append_line(&log, "ignored", 0);
    EXPECT_EQ(Text(), "\n");
    cpom_log_append_message(&log, "L0001", "Shader languages do not match.");
    cpom_log_append_message(&log, "", "Shader is compiled for incompatible hardware version.");
    cpom_log_append_line(&log, "0:3: error", 4);
    EXPECT_EQ(Text(), "\nL0001 Shader languages do not match.\n"
                      " Shader is compiled for incompatible hardware version.\n0:3:\n");
    EXPECT_EQ(Length(), Text().size());
    EXPECT_EQ(log.capacity, log.length + 1);
    ExpectSound();

    cpom_log_append_format(&log, "L0004", "Too many %s (%d).", "samplers", 17);
    EXPECT_EQ(log.capacity, log.length + 1);
    EXPECT_NE(Text().find("0:3:\nL0004 Too many samplers (17).\n"), std::string::npos);
}

TEST_F(CpomLogTest, FormattedMessagesKeepTheirFirst1535Characters)
{
    std::string long_text(2000, 'a');
    // Index 1534 is the last character kept and 1535 the first one dropped, so a limit wrong by
    // one changes the text.
    long_text[1534] = 'b';
    long_text[1535] = 'c';
    cpom_log_append_format(&log, "L0002", "%s", long_text.c_str());
    std::string expect = "L0002 " + long_text.substr(0, 1535) + "\n";
    EXPECT_EQ(Text(), expect);
    EXPECT_EQ(Length(), expect.size());
    ExpectSound();
}

TEST_F(CpomLogTest, ReservedPiecesFitOnlyWhatWasReserved)
{
    cpom_log_append_reserved(&log, "nothing yet", 11); // no buffer: no text
    EXPECT_EQ(Text(), "");
    ASSERT_EQ(cpom_log_reserve(&log, 6), 0u);
    cpom_log_append_reserved(&log, "abc", 3);
    cpom_log_append_reserved(&log, "def", 3);
    // The six reserved characters are used up; the seventh byte of the block belongs to the
    // terminator, so the piece is dropped.
    cpom_log_append_reserved(&log, "g", 1); // beyond the reservation
    EXPECT_EQ(Text(), "abcdef");
    EXPECT_EQ(log.capacity, 7u);
    ExpectSound();
}

TEST_F(CpomLogTest, OutOfMemoryShowsTheFixedMessageUntilCleared)
{
    cpom_log_append_line(&log, "before", 6);
    Exhaust();
    const char oom[] = "F0001 Out of memory while setting error log\n";
    EXPECT_EQ(Text(), oom);
    EXPECT_EQ(Length(), 44u);
    EXPECT_EQ(log.buffer, nullptr) << "the old text is given up";

    cpom_log_append_line(&log, "after", 5);
    cpom_log_append_message(&log, "L0001", "more");
    cpom_log_append_format(&log, "L0002", "%d", 3);
    EXPECT_EQ(cpom_log_reserve(&log, 1), 2u);
    EXPECT_EQ(Text(), oom);
    ExpectSound();

    cpom_log_clear(&log);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Length(), 0u);
    cpom_log_append_line(&log, "again", 5);
    EXPECT_EQ(Text(), "again\n");
    EXPECT_EQ(log.capacity, 7u);
    ExpectSound();

    // A reservation that cannot be served ends the same way.
    EXPECT_EQ(cpom_log_reserve(&log, SIZE_MAX), 2u);
    EXPECT_EQ(Text(), oom);
}

} // namespace
