/*
 * Checks the error log from offset to text: source strings are joined and handed to init, offsets
 * are turned into string and line numbers, and reports are formatted behind those positions into a
 * buffer that grows by doubling. Much of it concerns failure: once memory runs out, later messages
 * are dropped but still counted, and the copied log ends in an out-of-memory line. The log can
 * also start as zeroed memory, with or without a pool.
 */
#include "tests/compiler/interface/ccomp_test_pool.h"

#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_error.h"

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

// Fixture holding one log over the pool inherited from PoolTest. A test may call init more than
// once; each call starts the log again with new source strings.
class ErrorLogTest : public PoolTest {
  protected:
    // The log over these source strings.
    void init(const std::vector<std::string> &strings)
    {
        // The log takes one run of text plus a length for each string, so offsets in the tests
        // count through the joined text. With "12345" and "1234567", offset 5 is the first
        // character of the second string.
        std::string text;
        std::vector<uint32_t> lengths;
        for (const std::string &s : strings) {
            text += s;
            lengths.push_back(static_cast<uint32_t>(s.size()));
        }
        ASSERT_EQ(_essl_error_init(&log, &pool, text.data(), lengths.data(), static_cast<uint32_t>(lengths.size())), 1);
    }
    std::string position(uint32_t offset)
    {
        // -7 is no valid result, so an output the call fails to write shows up in the returned
        // text.
        int32_t string_number = -7;
        int32_t line = -7;
        _essl_error_get_position(&log, offset, &string_number, &line);
        return std::to_string(string_number) + ":" + std::to_string(line);
    }
    std::string copied()
    {
        // The buffer is filled with 'x' and is 8 bytes longer than the log, so the zero that ends
        // the returned string must come from the copy itself. The size passed on is the exact one,
        // without the spare bytes.
        std::vector<char> out(_essl_error_get_log_size(&log) + 8, 'x');
        _essl_error_copy_log(&log, out.data(), _essl_error_get_log_size(&log));
        return std::string(out.data());
    }

    essl_error_log log;
};

TEST_F(ErrorLogTest, PositionsCountLineBreaksAndStrings)
{
    // Two different break characters in a row form one line break, two equal ones form two. Lines
    // start again at 1 in each string. In the last rows the strings have lengths 4, 0 and 3:
    // offset 4 skips the empty string and opens string 2, and offset 6 is the 'd' behind its line
    // break.
    struct Case {
        std::vector<std::string> strings;
        uint32_t offset;
        const char *position;
    } cases[] = {
        {{"abc"}, 0, "0:1"},
        {{"a\r\nb"}, 3, "0:2"},
        {{"a\n\rb"}, 3, "0:2"},
        {{"a\n\nb"}, 3, "0:3"},
        {{"a\r\rb"}, 3, "0:3"},
        // A break character belongs to the line it ends.
        {{"a\nb"}, 1, "0:1"},
        {{"a\n"}, 2, "0:2"},
        {{"12345", "1234567"}, 6, "1:1"},
        {{"12345", "1234567"}, 5, "1:1"},
        {{"12345", "1234567"}, 4, "0:1"},
        {{"a\nb\n", "", "c\nd"}, 6, "2:2"},
        {{"a\nb\n", "", "c\nd"}, 4, "2:1"},
    };
    for (const Case &c : cases) {
        init(c.strings);
        EXPECT_EQ(position(c.offset), c.position) << c.strings[0] << " offset " << c.offset;
    }
}

TEST_F(ErrorLogTest, PositionsWithoutSourceAreOnTheFirstLine)
{
    ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, nullptr, 0), 1);
    EXPECT_EQ(position(0), "0:1");
    EXPECT_EQ(position(500), "0:1");
}

TEST_F(ErrorLogTest, LineRemapsTakeEffectFromTheirOffset)
{
    // Offsets 10 and 13 start the second and third lines.
    init({"#line 100\nab\ncd\nef"});
    int32_t string_number = 0;
    int32_t line = 100;
    // From offset 10 on, lines count up from 100, so the next line, starting at 13, is 101. Offset
    // 9 is the break that ends the first line and keeps its old position.
    ASSERT_EQ(_essl_error_add_line_remap(&log, 10, &string_number, &line), 1);
    EXPECT_EQ(position(9), "0:1");
    EXPECT_EQ(position(10), "0:100");
    EXPECT_EQ(position(13), "0:101");
    // What is not given keeps the position the offset has now.
    int32_t other_string = 3;
    // With no line given, the remap keeps the 102 that offset 16 has by now and changes only the
    // string number. Earlier offsets are not affected.
    ASSERT_EQ(_essl_error_add_line_remap(&log, 16, &other_string, nullptr), 1);
    EXPECT_EQ(position(16), "3:102");
    EXPECT_EQ(position(13), "0:101");
    int32_t negative = -4;
    ASSERT_EQ(_essl_error_add_line_remap(&log, 17, &negative, nullptr), 1);
    // The negative string number is reported as 0, while the line stays 102.
    EXPECT_EQ(position(17), "0:102");
}

TEST_F(ErrorLogTest, SourceIsCopiedAtInit)
{
    char text[] = "a\nb";
    uint32_t length = 3;
    ASSERT_EQ(_essl_error_init(&log, &pool, text, &length, 1), 1);
    // Both the text and the length array are overwritten after init; the line break at offset 1
    // must still be found.
    text[1] = 'x';
    length = 0;
    EXPECT_EQ(position(2), "0:2");
}

TEST_F(ErrorLogTest, ReportsCarryPositionCodeNameAndWarningMarker)
{
    init({"a\nb\nc d"});
    // Offset 6 is the 'd' on the third line. The general warning code prints just "Warning: ",
    // another code used for a warning prints its name in front of that, and a code without a name
    // prints "<unknown>".
    EXPECT_EQ(_essl_error_report(&log, 18, 6, "'%s' : undeclared\n", "d"), 1);
    EXPECT_EQ(_essl_error_report_warning(&log, ESSL_ERROR_CODE_WARNING, 4, "unused\n"), 1);
    EXPECT_EQ(_essl_error_report_warning(&log, 12, 4, "extension %d\n", 7), 1);
    EXPECT_EQ(_essl_error_report(&log, 500, 0, "odd\n"), 1);
    EXPECT_EQ(copied(), "0:3: S0001: 'd' : undeclared\n"
                        "0:3: Warning: unused\n"
                        "0:3: L0001: Warning: extension 7\n"
                        "0:1: <unknown>: odd\n");
    EXPECT_EQ(_essl_error_get_error_count(&log), 2u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 2u);
    // The size includes the terminator, which used leaves out.
    EXPECT_EQ(_essl_error_get_log_size(&log), log.used + 1);
}

TEST_F(ErrorLogTest, InternalErrorCountsApartAndAsksForTheShader)
{
    init({"x"});
    EXPECT_EQ(_essl_error_report(&log, ESSL_ERROR_CODE_INTERNAL, 0, "lost a node\n"), 1);
    EXPECT_EQ(log.internal_errors, 1u);
    // Internal errors have their own counter, and the error count a caller gets is the sum, so a
    // compile with nothing but an internal error still counts as failed.
    EXPECT_EQ(log.errors, 0u);
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    EXPECT_EQ(copied(), std::string("0:1: F0002: lost a node\n"
                                    "            Please contact ") +
                            VEXA_CCOMP_SUPPORT_ADDRESS " with the shader causing\n"
                                                       "            the problem, along with this error message.\n");
    // A warning with that code gets the notice too, counted as a warning.
    EXPECT_EQ(_essl_error_report_warning(&log, ESSL_ERROR_CODE_INTERNAL, 0, "odd\n"), 1);
    EXPECT_EQ(log.internal_errors, 1u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 1u);
}

TEST_F(ErrorLogTest, NullLogAcceptsReports)
{
    EXPECT_EQ(_essl_error_report(nullptr, 18, 0, "x"), 1);
    EXPECT_EQ(_essl_error_report_warning(nullptr, 1, 0, "x"), 1);
}

TEST_F(ErrorLogTest, BufferDoublesToFitLongMessages)
{
    // The prefix "0:1: S0001: " is 12 bytes; a report fits only with room
    // left for the terminator behind it.
    struct {
        const char *name;
        size_t report; // bytes of the whole report
        uint64_t capacity;
    } rows[] = {
        {"one byte short of the end", 127, 128},
        {"exactly to the end", 128, 256},
        {"past the end", 212, 256},
        {"past twice the capacity", 600, 1024},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        init({"x"});
        EXPECT_EQ(log.capacity, 128u);
        // The prefix takes 12 bytes and the 'z' one more, so the 'm's fill the rest of the report.
        // A report of 127 bytes plus terminator exactly fills 128; one of 128 needs 129 and
        // doubles the buffer. For 600 bytes it doubles three times, to 1024.
        std::string message(r.report - 13, 'm');
        message += 'z'; // the last byte, which must not be lost
        ASSERT_EQ(_essl_error_report(&log, 18, 0, "%s", message.c_str()), 1);
        EXPECT_EQ(log.capacity, r.capacity);
        EXPECT_EQ(log.used, r.report);
        EXPECT_EQ(strlen(log.text), log.used) << "no terminator inside the text";
        EXPECT_EQ(copied(), "0:1: S0001: " + message);
    }
    // A second report grows the buffer again, keeping the first.
    std::string longer(600, 'n');
    // The log still holds the 600 bytes of the last row. Another 12 + 600 bring it to 1212, more
    // than 1024, so it doubles to 2048 and the earlier text has to be carried over.
    ASSERT_EQ(_essl_error_report(&log, 19, 0, "%s", longer.c_str()), 1);
    EXPECT_EQ(log.capacity, 2048u);
    EXPECT_EQ(copied(), "0:1: S0001: " + std::string(587, 'm') + "z" + "0:1: S0002: " + longer);
    EXPECT_EQ(strlen(log.text), log.used);
}

TEST_F(ErrorLogTest, OutOfMemoryKeepsTheVerdictAndEndsTheCopy)
{
    init({"x"});
    ASSERT_EQ(_essl_error_report(&log, 18, 0, "first\n"), 1);
    uint64_t used = log.used;
    // Bigger than a pool chunk: the next chunk request fails.
    alloc_log().fail_after = 0;
    std::string huge(5000, 'h');
    EXPECT_EQ(_essl_error_report(&log, 19, 0, "%s", huge.c_str()), 0);
    EXPECT_EQ(log.out_of_memory, 1u);
    EXPECT_EQ(log.used, used);
    // Three errors: the stored report, the dropped one, and one for running out of memory itself.
    // The next dropped report raises this to 4, as the memory error counts once.
    EXPECT_EQ(_essl_error_get_error_count(&log), 3u);
    // Later reports only count.
    EXPECT_EQ(_essl_error_report(&log, 20, 0, "later\n"), 0);
    EXPECT_EQ(_essl_error_report_warning(&log, 1, 0, "later\n"), 0);
    EXPECT_EQ(_essl_error_get_error_count(&log), 4u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 1u);
    // The closing line has 27 characters, and the terminator makes 28.
    EXPECT_EQ(_essl_error_get_log_size(&log), used + 28);
    EXPECT_EQ(copied(), "0:1: S0001: first\n0:1: F0001: Out of memory.\n");
    char out[64];
    // The return value covers the stored text only; the out-of-memory line is written but not
    // counted.
    EXPECT_EQ(_essl_error_copy_log(&log, out, _essl_error_get_log_size(&log)), used);
}

TEST_F(ErrorLogTest, SetOutOfMemoryCountsOneError)
{
    init({"x"});
    _essl_error_set_out_of_memory(&log);
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    EXPECT_EQ(copied(), "0:1: F0001: Out of memory.\n");
}

TEST_F(ErrorLogTest, CopyIsBoundedByTheDestination)
{
    init({"x"});
    ASSERT_EQ(_essl_error_report(&log, 18, 0, "abc"), 1);
    char out[16];
    memset(out, 'x', sizeof(out));
    // The destination size includes the terminator: 5 leaves room for four characters, and the
    // byte behind stays untouched.
    EXPECT_EQ(_essl_error_copy_log(&log, out, 5), 4u);
    EXPECT_STREQ(out, "0:1:");
    EXPECT_EQ(out[5], 'x');
    // Size 0 has no room for the terminator: nothing is written.
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(_essl_error_copy_log(&log, out, 0), 0u);
    EXPECT_EQ(out[0], 'x');
    _essl_error_set_out_of_memory(&log);
    EXPECT_EQ(_essl_error_copy_log(&log, out, 1), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    // The out-of-memory line is cut to what is left.
    EXPECT_EQ(_essl_error_copy_log(&log, out, sizeof(out)), 15u);
    EXPECT_STREQ(out, "0:1: S0001: abc");
}

TEST_F(ErrorLogTest, InitFailsWhenThePoolIsExhausted)
{
    allocator.out_of_memory = 1;
    EXPECT_EQ(_essl_error_init(&log, &pool, nullptr, nullptr, 0), 0);
    // A log left without its buffer drops reports, keeps the verdict and
    // copies as out of memory.
    EXPECT_EQ(_essl_error_report(&log, 18, 0, "lost\n"), 0);
    // The lost report and the memory failure count one each.
    EXPECT_EQ(_essl_error_get_error_count(&log), 2u);
    EXPECT_EQ(copied(), "0:1: F0001: Out of memory.\n");
}

TEST_F(ErrorLogTest, AnAllZeroLogTakesItsTextFromItsPoolAtTheFirstReport)
{
    // As a compile context is handed one: zero but for the pool.
    memset(&log, 0, sizeof log);
    log.pool = &pool;
    const std::string longer(300, 'l');
    ASSERT_EQ(_essl_error_report(&log, 18, 0, "first\n"), 1);
    EXPECT_EQ(log.capacity, 128u);
    ASSERT_EQ(_essl_error_report_warning(&log, 1, 0, "second\n"), 1);
    // 18 and 21 bytes are stored already and this report adds 313. The 352 bytes and their
    // terminator exceed 256, so the capacity goes from 128 to 512.
    ASSERT_EQ(_essl_error_report(&log, 19, 0, "%s\n", longer.c_str()), 1);
    EXPECT_EQ(log.capacity, 512u);
    ASSERT_EQ(_essl_error_report(&log, 20, 0, "fourth\n"), 1);
    EXPECT_EQ(copied(), "0:1: S0001: first\n0:1: Warning: second\n0:1: S0002: " + longer + "\n0:1: S0003: fourth\n");
    EXPECT_EQ(strlen(log.text), log.used);
    EXPECT_EQ(_essl_error_get_error_count(&log), 3u);
    EXPECT_EQ(_essl_error_get_warning_count(&log), 1u);
    EXPECT_EQ(log.out_of_memory, 0u);
    int32_t line = 4;
    // A remap also works on a log that never went through init; the missing string number is
    // allowed here too.
    EXPECT_EQ(_essl_error_add_line_remap(&log, 0, nullptr, &line), 1);
}

TEST_F(ErrorLogTest, AnAllZeroLogWhoseFirstBufferIsRefusedOnlyCounts)
{
    struct {
        const char *name;
        bool pool;
    } rows[] = {
        {"the pool ran out", true},
        {"no pool", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        memset(&log, 0, sizeof log);
        log.pool = r.pool ? &pool : nullptr;
        // The allocator fails only in the row that has a pool, so in the other row the missing
        // pool is the sole cause. Both must end in the same state.
        allocator.out_of_memory = r.pool ? 1 : 0;
        EXPECT_EQ(_essl_error_report(&log, 18, 0, "lost\n"), 0);
        EXPECT_EQ(log.out_of_memory, 1u);
        EXPECT_EQ(log.used, 0u);
        EXPECT_EQ(log.text, nullptr);
        EXPECT_EQ(_essl_error_report_warning(&log, 1, 0, "lost too\n"), 0);
        EXPECT_EQ(_essl_error_get_error_count(&log), 2u);
        EXPECT_EQ(_essl_error_get_warning_count(&log), 1u);
        // No text is stored, so this is the 27 characters of the out-of-memory line and the
        // terminator.
        EXPECT_EQ(_essl_error_get_log_size(&log), 28u);
        EXPECT_EQ(copied(), "0:1: F0001: Out of memory.\n");
        int32_t line = 4;
        EXPECT_EQ(_essl_error_add_line_remap(&log, 0, nullptr, &line), 0);
    }
    allocator.out_of_memory = 0;
}

TEST(ErrorCodeNames, BoundariesOfEachSeries)
{
    // Numbers within a series do not always follow the code: 52 is S0035 but 53 is S0037, so the
    // offset shifts by one there. Names also repeat, with S0001 standing for 18, 93 and 106, so a
    // name cannot be turned back into a code. From 113 on the result is "<unknown>", up to the
    // largest 32-bit value.
    struct Case {
        uint32_t code;
        const char *name;
    } cases[] = {
        {0, "????"},    {1, "Warning"},     {2, ""},
        {3, "P0001"},   {11, "P0009"},      {12, "L0001"},
        {17, "L0006"},  {18, "S0001"},      {19, "S0002"},
        {52, "S0035"},  {53, "S0037"},      {76, "S0060"},
        {77, "L0001"},  {82, "L0006"},      {83, "L0003"},
        {84, "L0004"},  {85, "L0006"},      {86, "L0007"},
        {88, "L0009"},  {89, "F0001"},      {90, "F0002"},
        {91, "F0003"},  {92, "F0004"},      {93, "S0001"},
        {106, "S0001"}, {107, "L0099"},     {108, "L0099"},
        {109, "M0001"}, {110, "SPV01"},     {111, "SPV02"},
        {112, "JSN01"}, {113, "<unknown>"}, {0xffffffff, "<unknown>"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(essl_error_code_name(c.code), c.name) << c.code;
}

} // namespace
