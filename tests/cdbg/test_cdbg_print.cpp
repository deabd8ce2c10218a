/*
 * Exercises the debug printer from the inside out: the message builder, the header and channel
 * path on top of it, the ring of message buffers, the CR LF converter and the module name table.
 * The builder tests pass small buffer sizes so that truncation can be checked to the character.
 * The printing tests capture a standard stream, print, and compare the bytes that came out, taking
 * the expected thread name from the kernel. Two tests run several threads against shared state,
 * one on a printing channel and one on a one-buffer ring.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdarg>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cdbg/src/vexa_cdbg.h"
#include "cdbg/src/vexa_cdbg_channel.h"
#include "cdbg/src/vexa_cdbg_internal.h"
#include "cdbg/src/vexa_cdbg_ring.h"

namespace {

// Builds a message with the builder's own steps.
std::string build(size_t size, const char *format, ...)
{
    // One byte more than the builder is told about, so the last 'Z' shows whether anything was
    // written past the given size.
    std::vector<char> buffer(size + 1, 'Z');
    cdbgp_builder b;
    cdbgp_builder_init(&b, buffer.data(), size);
    va_list args;
    va_start(args, format);
    cdbgp_builder_vappend(&b, format, args);
    va_end(args);
    size_t len = cdbgp_builder_finish(&b);
    EXPECT_EQ(buffer[size], 'Z') << "wrote past the buffer";
    // The returned length leaves out the terminator, so it has to agree with strlen.
    EXPECT_EQ(len, strlen(buffer.data()));
    return std::string(buffer.data());
}

TEST(CdbgBuilder, MarksTruncationAndFormatErrors)
{
    std::string long_text(600, 'a');
    std::string t = build(512, "%s", long_text.c_str());
    ASSERT_EQ(t.size(), 511u);
    // The buffer holds 511 characters and a terminator. The 25-character marker overwrites the
    // tail, which leaves 511 - 25 = 486 characters of the text.
    EXPECT_EQ(t.substr(511 - 25), CDBGP_MARKER_TRUNCATED);
    EXPECT_EQ(t.substr(0, 486), std::string(486, 'a'));

    // Exactly full with its newline is not truncated; one more is.
    EXPECT_EQ(build(8, "%s", "abcdef\n"), "abcdef\n");
    // Seven characters would fit beside the terminator but leave no room for a newline. The marker
    // is cut to six characters so that the newline still fits.
    EXPECT_EQ(build(8, "%s", "abcdefg"), std::string(CDBGP_MARKER_TRUNCATED).substr(0, 6) + "\n");

    // The failing append is replaced whole; earlier appends stay.
    EXPECT_EQ(build(512, "value %d %e tail", 5, 1.0), CDBGP_MARKER_FORMAT_ERROR);
    // build() makes a single append, so the builder is driven by hand to see what a failure does
    // to the appends before and after it.
    char buffer[64];
    cdbgp_builder b;
    cdbgp_builder_init(&b, buffer, sizeof buffer);
    cdbgp_builder_append(&b, "kept %d ", 5);
    cdbgp_builder_append(&b, "%s %e", "lost", 1.0);
    cdbgp_builder_append(&b, "%s", "ignored");
    // A negative total marks the failed state, in which later appends such as "ignored" add
    // nothing.
    EXPECT_LT(b.total, 0);
    cdbgp_builder_finish(&b);
    EXPECT_EQ(std::string(buffer), std::string("kept 5 ") + CDBGP_MARKER_FORMAT_ERROR);

    // Smaller than the marker: its first size-1 characters.
    EXPECT_EQ(build(10, "%s", long_text.c_str()), std::string(CDBGP_MARKER_TRUNCATED).substr(0, 8) + "\n");
    // With two bytes only the newline and terminator fit, and with one byte only the terminator.
    EXPECT_EQ(build(2, "%s", "xyz"), "\n");
    EXPECT_EQ(build(1, "%s", "xyz"), "");

    // A message always ends with a newline.
    EXPECT_EQ(build(64, "no newline"), "no newline\n");
    EXPECT_EQ(build(64, "%s", ""), "\n");
}

// A text that fills the buffer up to its terminator has no room for the
// newline every message ends with: it is marked as truncated, never cut
// by one character without a mark. One character less takes the newline.
TEST(CdbgBuilder, ATextThatFillsTheBufferIsMarkedAsTruncated)
{
    // The marker has 25 characters, so a truncated text keeps 63 - 25 = 38 of its own. The longest
    // text that gains a newline untouched has 62.
    const size_t size = 64;
    const std::string marker = CDBGP_MARKER_TRUNCATED;
    const struct {
        const char *what;
        size_t length;
        bool newline; // the text brings its own
        std::string expected;
    } cases[] = {
        {"one short of full", size - 2, false, std::string(size - 2, 'x') + "\n"},
        {"full to the terminator", size - 1, false, std::string(size - 1 - marker.size(), 'x') + marker},
        {"full, with its own newline", size - 1, true, std::string(size - 2, 'x') + "\n"},
        {"one over", size, false, std::string(size - 1 - marker.size(), 'x') + marker},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The length counts the text's own newline, so such a text gets one 'x' less.
        std::string text(c.length - (c.newline ? 1 : 0), 'x');
        if (c.newline)
            text += "\n";
        EXPECT_EQ(build(size, "%s", text.c_str()), c.expected);
    }
}

TEST(CdbgBuilder, AppendsAccumulate)
{
    char buffer[16];
    cdbgp_builder b;
    cdbgp_builder_init(&b, buffer, sizeof buffer);
    cdbgp_builder_append(&b, "%s", "0123456789");
    cdbgp_builder_append(&b, "%s", "abcdefghij");
    // The total counts what was asked for, 10 + 10, not what fitted. Comparing it with the buffer
    // size is what reveals the overflow.
    EXPECT_EQ(b.total, 20);
    EXPECT_EQ(cdbgp_builder_finish(&b), 15u);
    // All 15 usable characters are fewer than the marker needs, so nothing of the text survives:
    // 14 marker characters and a newline.
    EXPECT_STREQ(buffer, std::string(CDBGP_MARKER_TRUNCATED).substr(0, 14).append("\n").c_str());
}

// Prints on channel 2 and returns what reached stderr. Google Test allows one stderr capture at a
// time, so callers must not have one open already.
std::string captured_print(const char *label, const char *format, const char *arg)
{
    testing::internal::CaptureStderr();
    uint32_t status = cdbg_print(2, label, "CMEM", "In file: ../x.cpp  line: 7", "fn", format, arg);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0u);
    return out;
}

// Gives the calling thread's name, so it must run on the thread that prints. The kernel's limit is
// 16 bytes including the terminator.
std::string thread_name()
{
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// The start-up printer's 1024-byte line, filled exactly by its header and
// message, ends with the truncation mark.
TEST(CdbgPrint, ADirectLineThatFillsItsBufferIsMarkedAsTruncated)
{
    const size_t header_length = ("==>[INIT] (" + thread_name() + ") CDBG: here fn\n").size();
    for (size_t extra : {size_t(1), size_t(0)}) {
        // With extra at 1 the text leaves one character for the newline. With extra at 0 it takes
        // that one too, so the marker replaces the tail. Either way 1023 characters come out.
        std::string message(1023 - header_length - extra, 'q');
        testing::internal::CaptureStderr();
        cdbgp_print_direct("INIT", "CDBG", "here", "fn", "%s", message.c_str());
        std::string out = testing::internal::GetCapturedStderr();
        ASSERT_EQ(out.size(), 1023u);
        if (extra == 1)
            EXPECT_EQ(out.substr(out.size() - 2), "q\n") << "room for the newline";
        else
            EXPECT_EQ(out.substr(out.size() - strlen(CDBGP_MARKER_TRUNCATED)), CDBGP_MARKER_TRUNCATED);
    }
}

TEST(CdbgPrint, HeaderAndMessage)
{
    EXPECT_EQ(captured_print("ERROR", "bad %s", "thing"),
              "==>[ERROR] (" + thread_name() + ") CMEM: In file: ../x.cpp  line: 7 fn\nbad thing\n");

    testing::internal::CaptureStderr();
    // The plain form prints no header, but it still adds the newline when the text lacks one.
    EXPECT_EQ(cdbg_print_plain("plain %d", 1), 0u);
    EXPECT_EQ(cdbg_print_plain("ends\n"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain 1\nends\n");

    // A text that brings its own newline does not get a second one after a
    // header either: lines never run together nor leave blank lines.
    EXPECT_EQ(captured_print("ERROR", "poll %s\n", "failed"),
              "==>[ERROR] (" + thread_name() + ") CMEM: In file: ../x.cpp  line: 7 fn\npoll failed\n");
}

TEST(CdbgPrint, LongMessagesAreTruncatedInTheChannelBuffer)
{
    std::string text(600, 'm');
    std::string out = captured_print("ERROR", "%s", text.c_str());
    // Header and message share one 512-byte buffer. The cut falls at the end, so the header
    // survives whole.
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(0, 12), "==>[ERROR] (");
    EXPECT_EQ(out.substr(out.size() - 25), CDBGP_MARKER_TRUNCATED);
}

TEST(CdbgPrint, FormatErrorReplacesTheFailedPart)
{
    testing::internal::CaptureStderr();
    // The header was appended before the message and stays, while "count 3 then " is lost along
    // with the bad conversion.
    cdbg_print(2, "ERROR", "GLES", "loc", "fn", "count %d then %e", 3, 2.0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "==>[ERROR] (" + thread_name() + ") GLES: loc fn\n" + CDBGP_MARKER_FORMAT_ERROR);
}

TEST(CdbgPrint, ThreadNames)
{
    std::string named, unnamed;
    // A separate thread keeps the renaming away from the test's main thread. The print happens
    // inside it because the header shows the printing thread's name, and the join makes both
    // strings ready to read.
    std::thread([&] {
        prctl(PR_SET_NAME, "vexa-worker", 0, 0, 0);
        named = captured_print("ERROR", "%s", "x");
        prctl(PR_SET_NAME, "", 0, 0, 0);
        unnamed = captured_print("ERROR", "%s", "x");
    }).join();
    EXPECT_EQ(named.substr(0, 25), "==>[ERROR] (vexa-worker) ");
    EXPECT_EQ(unnamed.substr(0, 14), "==>[ERROR] () ");
}

TEST(CdbgPrint, EveryChannelWorksAndABadChannelFails)
{
    testing::internal::CaptureStdout();
    // Channels 0 and 3 come out on stdout, 1 and 2 on stderr.
    EXPECT_EQ(cdbg_print(0, "INFO", "CCTX", "l", "f", "to %s", "stdout"), 0u);
    EXPECT_EQ(cdbg_print(3, "SPEW", "CCTX", "l", "f", "%s", std::string(3000, 's').c_str()), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("to stdout\n"), std::string::npos);
    // Channel 3 has a single buffer of 2048 bytes.
    EXPECT_EQ(out.size(), strlen("==>[INFO] () CCTX: l f\nto stdout\n") + thread_name().size() + 2047);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdbg_print(1, "WARN", "CCTX", "l", "f", "w"), 0u);
    // Channel 4 does not exist, which is reported as status 3.
    EXPECT_EQ(cdbg_print(4, "WARN", "CCTX", "l", "f", "w"), 3u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\nw\n"), std::string::npos);
}

// Many threads printing at once: every line arrives whole, none is lost.
TEST(CdbgPrint, ConcurrentPrintsDoNotInterleave)
{
    const int threads = 8, lines = 200;
    testing::internal::CaptureStderr();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t] {
            // The name carries the same number as the message, so a header paired with another
            // thread's message can be detected below.
            prctl(PR_SET_NAME, ("p" + std::to_string(t)).c_str(), 0, 0, 0);
            for (int i = 0; i < lines; i++)
                cdbg_print(2, "ERROR", "CMAR", "loc", "fn", "thread %d line %d", t, i);
        });
    for (std::thread &th : pool)
        th.join();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::set<std::string> seen;
    std::string header, message;
    int count = 0;
    // Output is read in pairs of header and message. One torn or missing line shifts the pairs,
    // and the header checks then fail.
    while (std::getline(in, header) && std::getline(in, message)) {
        count++;
        ASSERT_EQ(header.substr(0, 13), "==>[ERROR] (p") << header;
        ASSERT_EQ(header.substr(header.size() - 14), ") CMAR: loc fn") << header;
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(message.c_str(), "thread %d line %d", &t, &i), 2) << message;
        ASSERT_EQ(header, "==>[ERROR] (p" + std::to_string(t) + ") CMAR: loc fn");
        seen.insert(message);
    }
    EXPECT_EQ(count, threads * lines);
    // The line count alone could hide a lost line behind a repeated one. The set shows that all 8
    // * 200 = 1600 messages are distinct.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
}

TEST(CdbgPrintDeathTest, FatalPrintsOneLineAndEndsTheProcess)
{
    // This style runs the child by starting the test binary again instead of continuing from a
    // plain fork, which matters once threads have been used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Looks for a second "==>[" after the first, so a fatal error reported twice fails. TestBody
    // is the function Google Test generates around the test's code.
    auto exactly_one_message = testing::Truly([](const std::string &err) {
        size_t first = err.find("==>[");
        return first != std::string::npos && err.find("==>[", first + 1) == std::string::npos &&
               err.find("==>[ERROR] (") != std::string::npos &&
               err.find(") CMEM: In file: ../tests/cdbg/test_cdbg_print.cpp  line: ") != std::string::npos &&
               err.find(" TestBody\nheap 7 broken\n") != std::string::npos;
    });
    EXPECT_DEATH(CDBG_FATAL("CMEM", "heap %d broken", 7), exactly_one_message);
}

TEST(CdbgRing, BuffersReturnInHandOutOrder)
{
    cdbgp_ring ring;
    // The second argument is a power of two: 2 gives four buffers, here of 64 bytes each.
    ASSERT_EQ(cdbgp_ring_init(&ring, 2, 64), 0u);
    cdbgp_ring_slot *a = cdbgp_ring_take(&ring);
    cdbgp_ring_slot *b = cdbgp_ring_take(&ring);
    cdbgp_ring_slot *c = cdbgp_ring_take(&ring);
    EXPECT_EQ(b->buffer - a->buffer, 64);
    EXPECT_EQ(c->buffer - b->buffer, 64);
    // b is returned first but cannot pass a.
    cdbgp_ring_return(&ring, b);
    // Nothing can be reclaimed while a, the oldest, is still being written. Returning a releases
    // both at once, so the count goes from 0 to 2.
    EXPECT_EQ(ring.reclaimable_count.load(), 0);
    cdbgp_ring_return(&ring, a);
    EXPECT_EQ(ring.reclaimable_count.load(), 2);
    cdbgp_ring_slot *d = cdbgp_ring_take(&ring);
    EXPECT_EQ(d->buffer - c->buffer, 64);
    // The ring is exhausted: the next take reclaims a, then b.
    EXPECT_EQ(cdbgp_ring_take(&ring), a);
    EXPECT_EQ(cdbgp_ring_take(&ring), b);
    EXPECT_EQ(a->state.load(), CDBGP_RING_WRITING);
    // Returned in hand-out order, since a and b were taken again after c and d.
    for (cdbgp_ring_slot *s : {c, d, a, b})
        cdbgp_ring_return(&ring, s);
    // Every buffer is either free or reclaimable again, so none was lost.
    EXPECT_EQ(ring.free_count.load() + ring.reclaimable_count.load(), 4);
    cdbgp_ring_term(&ring);
}

TEST(CdbgRing, SingleBufferRingUnderContention)
{
    cdbgp_ring ring;
    // Two to the power 0 is one buffer, so a take has to wait until the current holder returns it.
    ASSERT_EQ(cdbgp_ring_init(&ring, 0, 16), 0u);
    std::vector<std::thread> pool;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    for (int t = 0; t < 4; t++)
        pool.emplace_back([&] {
            for (int i = 0; i < 500; i++) {
                cdbgp_ring_slot *s = cdbgp_ring_take(&ring);
                // A previous value other than 0 means another thread holds the same buffer at this
                // moment.
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                // Must come before the return. Otherwise the next holder could enter while the
                // count is still 1 and report a false overlap.
                inside.fetch_sub(1);
                cdbgp_ring_return(&ring, s);
            }
        });
    for (std::thread &th : pool)
        th.join();
    EXPECT_FALSE(overlap.load());
    cdbgp_ring_term(&ring);
}

TEST(CdbgChannel, CrLfConversion)
{
    char out[16];
    EXPECT_EQ(cdbgp_crlf_convert(out, sizeof out, "a\nb\n", 4), 6u);
    EXPECT_STREQ(out, "a\r\nb\r\n");
    // Eight bytes hold seven characters. Two are kept for the line ending, so five of the text
    // remain.
    EXPECT_EQ(cdbgp_crlf_convert(out, 8, "abcdefghij\n", 11), 7u);
    EXPECT_STREQ(out, "abcde\r\n");
    // Text without a newline is given the full line ending.
    EXPECT_EQ(cdbgp_crlf_convert(out, sizeof out, "x", 1), 3u);
    EXPECT_STREQ(out, "x\r\n");
}

TEST(CdbgModules, Names)
{
    EXPECT_STREQ(cdbg_module_get_name(0), "UNKNOWN");
    EXPECT_STREQ(cdbg_module_get_name(10), "CMEM");
    EXPECT_STREQ(cdbg_module_get_name(14), "CUTILS");
    EXPECT_STREQ(cdbg_module_get_name(29), "GFXSHADERBINCACHE");
    EXPECT_STREQ(cdbg_module_get_name(31), "CLPOM");
    // One past the last named module. Unknown ids get a printable name, not a null pointer.
    EXPECT_STREQ(cdbg_module_get_name(32), "UNKNOWN");
}

} // namespace
