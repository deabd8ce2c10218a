// The lexer: tokens and their texts, keyword states per language version,
// number forms and suffixes, comments, positions, line continuations, bytes
// it does not know, and the parser's token predicates.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_scanner.h"
#include "tests/compiler/interface/ccomp_test_pool.h"

namespace {

// Holds its own copy of the text, so tokens can be collected and compared after the scanner has
// moved on or been started again.
struct Token {
    uint32_t kind;
    std::string text;
    bool operator==(const Token &other) const { return kind == other.kind && text == other.text; }
};

// Lets googletest print kind and text when a comparison of tokens or token lists fails.
std::ostream &operator<<(std::ostream &out, const Token &token)
{
    return out << "{" << token.kind << ", \"" << token.text << "\"}";
}

// start() sets up log, extension state and scanner over a fresh text, next() takes one token,
// all() drains the rest, and scan() joins start() and all(). Each start() begins a new log, so an
// error count read after scan() belongs to that text alone.
class ScannerTest : public ccomp_test::PoolTest {
  protected:
    // A scanner over a copy of the text with no terminator after it, so that
    // a read past the end is caught by the address sanitizer.
    void start(const std::string &text, uint32_t version, bool splice = false)
    {
        source.assign(text.begin(), text.end());
        const uint32_t length = static_cast<uint32_t>(source.size());
        // A failed ASSERT leaves only this helper, not the test that called it. The log is given
        // no source text here, just the pool.
        ASSERT_EQ(_essl_error_init(&log, &pool, nullptr, &length, 0), 1);
        // The state is built by hand: zeroed, so no extension is on, with the version as its one
        // setting.
        memset(&extensions, 0, sizeof(extensions));
        extensions.version = version;
        const int32_t lengths[1] = {static_cast<int32_t>(source.size())};
        ASSERT_EQ(essl_scanner_init(&scanner, &pool, &pool, &log, &extensions, source.data(), lengths, 1), 1);
        // The order matters: initialise the scanner, then enable the later keywords, then splice.
        // For ESSL 1.00 the table is used as initialisation leaves it.
        if (version >= ESSL_VERSION_300) {
            ASSERT_EQ(essl_scanner_enable_version_keywords(&scanner), 1);
        }
        if (splice) {
            ASSERT_EQ(essl_scanner_splice_lines(&scanner), 1);
        }
    }
    Token next()
    {
        essl_token_text text{};
        const uint32_t kind = essl_scanner_next_token(&scanner, &text);
        // The length bounds the copy, since the texts of most kinds point into the source and
        // carry no terminator.
        return Token{kind, std::string(text.text, static_cast<size_t>(text.length))};
    }
    // Every token up to the end, blanks and newlines included, the end not.
    std::vector<Token> all()
    {
        std::vector<Token> tokens;
        // Input that breaks off, such as an unterminated comment, also ends in the end-of-file
        // kind, so the loop stops there too.
        for (Token token = next(); token.kind != ESSL_TOKEN_END_OF_FILE; token = next())
            tokens.push_back(token);
        return tokens;
    }
    std::vector<Token> scan(const std::string &text, uint32_t version)
    {
        start(text, version);
        return all();
    }
    std::string text()
    {
        std::string out(_essl_error_get_log_size(&log) + 1, '\0');
        out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
        return out;
    }

    // Must stay unchanged while tokens are in use: the scanner reads from it and punctuation and
    // blank texts point into it.
    std::vector<char> source;
    essl_error_log log;
    essl_extension_state extensions;
    essl_scanner scanner;
};

const uint32_t kV100 = ESSL_VERSION_100;
const uint32_t kV300 = ESSL_VERSION_300;
const uint32_t kV310 = ESSL_VERSION_310;
const uint32_t kV320 = ESSL_VERSION_320;

TEST_F(ScannerTest, PunctuationTakesTheLongestOperator)
{
    // The kinds are written as plain numbers on purpose of comparison: a shifted enumeration is
    // noticed here, where named constants would shift along with it.
    static const struct {
        const char *text;
        uint32_t kind;
    } cases[] = {
        {"#", 4},    {";", 7},   {"{", 8},   {"}", 9},   {",", 10},  {":", 11},  {"=", 12},  {"(", 13},
        {")", 14},   {"[", 15},  {"]", 16},  {".", 17},  {"!", 18},  {"-", 19},  {"+", 20},  {"*", 21},
        {"/", 22},   {"\\", 23}, {"<", 24},  {">", 25},  {"?", 26},  {"+=", 27}, {"-=", 28}, {"*=", 29},
        {"/=", 30},  {"<=", 31}, {">=", 32}, {"==", 33}, {"!=", 34}, {"++", 35}, {"--", 36}, {"&&", 37},
        {"||", 38},  {"^^", 39}, {"~", 40},  {"^", 41},  {"%", 42},  {"|", 43},  {"&", 44},  {">>=", 45},
        {"<<=", 46}, {">>", 47}, {"<<", 48}, {"%=", 49}, {"&=", 50}, {"^=", 51}, {"|=", 52},
    };
    for (const auto &c : cases) {
        // The list must hold exactly one token, so an operator cut short, such as <<= read as <<
        // and =, fails. The name lookup must give back the same spelling.
        EXPECT_EQ(scan(c.text, kV300), (std::vector<Token>{{c.kind, c.text}})) << c.text;
        EXPECT_STREQ(essl_token_kind_name(c.kind), c.text);
    }
    // Kind 53 is the identifier. The operator must be found between names as well, with no blank
    // to end it.
    EXPECT_EQ(scan("a<<=b", kV300), (std::vector<Token>{{53, "a"}, {46, "<<="}, {53, "b"}}));
    EXPECT_EQ(scan("a<<b", kV300), (std::vector<Token>{{53, "a"}, {48, "<<"}, {53, "b"}}));
    // Three of a kind: the longest first, then what is left.
    EXPECT_EQ(scan("+++", kV300), (std::vector<Token>{{35, "++"}, {20, "+"}}));
    EXPECT_EQ(scan(">>>=", kV300), (std::vector<Token>{{47, ">>"}, {32, ">="}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << text();
}

TEST_F(ScannerTest, KeywordStatesFollowTheVersion)
{
    // A word unknown to a version comes back as identifier 53. A reserved word keeps its own kind
    // and is marked by essl_scanner_is_reserved. So packed is 103 and reserved in 1.00 but a plain
    // name in 3.00, and volatile is 214 in each version listed, reserved until 3.10 makes it
    // usable.
    static const struct {
        const char *word;
        uint32_t version;
        uint32_t kind;
        bool reserved;
    } cases[] = {
        {"uint", kV100, 53, false},
        {"uint", kV300, 157, false},
        {"switch", kV100, 105, true},
        {"switch", kV300, 105, false},
        {"case", kV100, 53, false},
        {"case", kV300, 147, false},
        {"packed", kV100, 103, true},
        {"packed", kV300, 53, false},
        {"packed", kV320, 53, false},
        {"varying", kV100, 90, false},
        {"varying", kV300, 90, true},
        {"attribute", kV300, 54, true},
        {"flat", kV100, 114, true},
        {"flat", kV300, 114, false},
        {"buffer", kV100, 53, false},
        {"buffer", kV300, 53, false},
        {"buffer", kV310, 233, false},
        {"shared", kV320, 234, false},
        {"coherent", kV100, 53, false},
        {"coherent", kV300, 212, true},
        {"coherent", kV310, 212, false},
        {"volatile", kV100, 214, true},
        {"volatile", kV300, 214, true},
        {"volatile", kV310, 214, false},
        {"resource", kV310, 172, true},
        {"samplerCubeArray", kV300, 53, false},
        {"samplerCubeArray", kV310, 235, true},
        {"precise", kV320, 242, true},
        {"goto", kV320, 104, true},
        // Only extensions make these words.
        {"samplerExternalOES", kV320, 53, false},
        {"samplerOESExternal", kV320, 53, false},
    };
    for (const auto &c : cases) {
        const std::vector<Token> tokens = scan(c.word, c.version);
        ASSERT_EQ(tokens.size(), 1u) << c.word;
        EXPECT_EQ(tokens[0], (Token{c.kind, c.word})) << c.word << " in " << essl_version_name(c.version);
        // Asks about the expected kind after the scan, as the answer depends on the version the
        // scanner was started with.
        EXPECT_EQ(essl_scanner_is_reserved(&scanner, c.kind) != 0, c.reserved)
            << c.word << " in " << essl_version_name(c.version);
    }
    // The operators ESSL 1.00 reserves, and the unsigned literal it lacks.
    start("", kV100);
    // These kinds run from ~ to |=. The scanner still delivers them in ESSL 1.00; it is the
    // reserved mark that lets a caller reject them.
    for (uint32_t kind = 40; kind <= 52; kind++)
        EXPECT_TRUE(essl_scanner_is_reserved(&scanner, kind)) << essl_token_kind_name(kind);
    // With this state 1u is not one literal in ESSL 1.00 but the integer 1 followed by the name u.
    EXPECT_EQ(scanner.table[ESSL_TOKEN_UINT_LITERAL].state, ESSL_KEYWORD_NONE);
    start("", kV300);
    for (uint32_t kind = 40; kind <= 52; kind++)
        EXPECT_FALSE(essl_scanner_is_reserved(&scanner, kind)) << essl_token_kind_name(kind);
    EXPECT_EQ(scanner.table[ESSL_TOKEN_UINT_LITERAL].state, ESSL_KEYWORD_AVAILABLE);
    // The first number past the last kind must be answered with false, not looked up.
    EXPECT_FALSE(essl_scanner_is_reserved(&scanner, ESSL_TOKEN_KIND_COUNT));
}

TEST_F(ScannerTest, WordsEnteredLaterReplaceTheDictionaryEntry)
{
    start("samplerExternalOES sampler2DShadow", kV100);
    // Does by hand what is needed to add a word: give its kind a state and an extension in the
    // table, then enter the word in the dictionary. Both halves are needed, the first for what the
    // kind means, the second for finding it.
    scanner.table[208].state = ESSL_KEYWORD_EXTENSION;
    scanner.table[208].extension = ESSL_EXT_OES_EGL_IMAGE_EXTERNAL;
    // The dictionary stores the kind itself in the pointer value, nothing is pointed to. 18 is the
    // length of the word without a terminator. Without this entry the word would be scanned as
    // identifier 53.
    ASSERT_EQ(cmpbep_dict_insert(&scanner.dictionary, "samplerExternalOES", 18, reinterpret_cast<void *>(208)), 1);
    EXPECT_EQ(next(), (Token{208, "samplerExternalOES"}));
    EXPECT_EQ(essl_scanner_keyword_extension(&scanner, 208), ESSL_EXT_OES_EGL_IMAGE_EXTERNAL);
    // Steps over the blank between the two words.
    next();
    // A word that was not touched is still found in the dictionary.
    EXPECT_EQ(next(), (Token{136, "sampler2DShadow"}));
}

TEST_F(ScannerTest, NumberFormsAndSuffixes)
{
    // The scanner settles where a number ends, not whether it is well formed: 08, 0x and 1e+ pass
    // as literals. A sign belongs to the number only right after the e, so 1e+5+3 is 1e+5, + and
    // 3. In 1..2 the first number takes one dot and the second begins with the other. A dot with
    // no digit next to it, as in a.b, is punctuation.
    static const struct {
        const char *text;
        uint32_t version;
        std::vector<Token> tokens;
    } cases[] = {
        {"1u", kV300, {{3, "1u"}}},
        {"1U", kV310, {{3, "1U"}}},
        {"1u", kV100, {{2, "1"}, {53, "u"}}},
        {"1.5f", kV300, {{1, "1.5f"}}},
        {"1.5F", kV320, {{1, "1.5F"}}},
        {"1.5f", kV100, {{1, "1.5"}, {53, "f"}}},
        // Only a float takes the f, only an integer the u.
        {"1f", kV300, {{2, "1"}, {53, "f"}}},
        {"1.0u", kV300, {{1, "1.0"}, {53, "u"}}},
        {"0xg", kV300, {{2, "0x"}, {53, "g"}}},
        {"0x1Fu", kV300, {{3, "0x1Fu"}}},
        {"0XaBc", kV100, {{2, "0XaBc"}}},
        {"017u", kV300, {{3, "017u"}}},
        {"08", kV300, {{2, "08"}}},
        {"0", kV100, {{2, "0"}}},
        {".5", kV100, {{1, ".5"}}},
        {"5.", kV100, {{1, "5."}}},
        {"1.e3", kV100, {{1, "1.e3"}}},
        {"1e", kV100, {{1, "1e"}}},
        {"1e+", kV100, {{1, "1e+"}}},
        {"2E-7f", kV300, {{1, "2E-7f"}}},
        {"1e+5+3", kV100, {{1, "1e+5"}, {20, "+"}, {2, "3"}}},
        {"1..2", kV100, {{1, "1."}, {1, ".2"}}},
        {"0.x", kV100, {{1, "0."}, {53, "x"}}},
        {"3.x", kV100, {{1, "3."}, {53, "x"}}},
        {"a.b", kV100, {{53, "a"}, {17, "."}, {53, "b"}}},
        {"x1", kV100, {{53, "x1"}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scan(c.text, c.version), c.tokens) << c.text << " in " << essl_version_name(c.version);
        // Even the incomplete forms leave the log empty at this stage.
        EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << c.text << "\n" << text();
    }
}

TEST_F(ScannerTest, LettersAfterTheUnsignedSuffixAreReported)
{
    // The literal ends at its suffix and the letters become a token of their own, so the scan goes
    // on after the message.
    EXPECT_EQ(scan("1uab", kV300), (std::vector<Token>{{3, "1u"}, {53, "ab"}}));
    EXPECT_EQ(text(), "0:1: L0001: Invalid suffix on integer constant\n");
    EXPECT_EQ(scan("0x2u_", kV300), (std::vector<Token>{{3, "0x2u"}, {53, "_"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    // The log is new for each scan, so this error is the digit's own: not only letters but also a
    // digit directly after the suffix is reported. An operator, as in 7u+ below, is not.
    EXPECT_EQ(scan("7u9", kV300), (std::vector<Token>{{3, "7u"}, {2, "9"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    EXPECT_EQ(scan("7u+", kV300), (std::vector<Token>{{3, "7u"}, {20, "+"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
}

TEST_F(ScannerTest, TextsOfWordsAreTerminatedCopies)
{
    start("abc def;", kV100);
    essl_token_text text{};
    ASSERT_EQ(essl_scanner_next_token(&scanner, &text), ESSL_TOKEN_IDENTIFIER);
    // The copy is what makes room for a terminator, which the source does not have between two
    // tokens.
    EXPECT_NE(text.text, source.data()) << "identifiers are copied";
    EXPECT_STREQ(text.text, "abc");
    ASSERT_EQ(essl_scanner_next_token(&scanner, &text), ESSL_TOKEN_BLANK);
    EXPECT_EQ(text.text, source.data() + 3) << "other tokens point into the source";
    // A caller that needs only the kind may pass no text; the token is consumed all the same.
    EXPECT_EQ(essl_scanner_next_token(&scanner, nullptr), ESSL_TOKEN_IDENTIFIER);
    ASSERT_EQ(essl_scanner_next_token(&scanner, &text), ESSL_TOKEN_SEMICOLON);
    // The semicolon is byte 7, after two words of three letters and one blank counted from 0.
    EXPECT_EQ(text.text, source.data() + 7);
    // The end stays the end.
    EXPECT_EQ(next(), (Token{0, ""}));
    EXPECT_EQ(next(), (Token{0, ""}));
    // Asking again at the end does not move the scanner past the 8 bytes of the text.
    EXPECT_EQ(essl_scanner_offset(&scanner), 8);
}

TEST_F(ScannerTest, BlanksNewlinesAndComments)
{
    // Two different line-end characters in a row make one newline token and two equal ones make
    // two. The six characters after a therefore split into \n\r, \r\n, \n and \n.
    EXPECT_EQ(
        scan(" \t\v\fa\n\r\r\n\n\nb", kV100),
        (std::vector<Token>{{6, " \t\v\f"}, {53, "a"}, {5, "\n\r"}, {5, "\r\n"}, {5, "\n"}, {5, "\n"}, {53, "b"}}));
    // A line comment leaves its newline; at the end of the text, the end.
    EXPECT_EQ(scan("a // x\r\nb // y", kV100),
              (std::vector<Token>{{53, "a"}, {6, " "}, {5, "\r\n"}, {53, "b"}, {6, " "}}));
    // A block comment becomes a single blank whatever its length, so it still separates the two
    // names.
    EXPECT_EQ(scan("a/* x */b", kV100), (std::vector<Token>{{53, "a"}, {6, " "}, {53, "b"}}));
    start("a/* x */b", kV100);
    // Set after start(), which initialises the scanner. The comment then has its own kind, 246,
    // while its text stays one space.
    scanner.comments_as_blanks = 0;
    EXPECT_EQ(all(), (std::vector<Token>{{53, "a"}, {246, " "}, {53, "b"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << text();
}

TEST_F(ScannerTest, UnterminatedCommentEndsTheInput)
{
    EXPECT_EQ(scan("a /* b\n c", kV100), (std::vector<Token>{{53, "a"}, {6, " "}}));
    EXPECT_EQ(text(), "0:1: L0001: Unterminated comment\n");
    // The text ends on the star, so looking for the slash must not read beyond the buffer.
    EXPECT_EQ(scan("a /* b *", kV100), (std::vector<Token>{{53, "a"}, {6, " "}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
}

TEST_F(ScannerTest, LinesAndColumns)
{
    start("ab /* 1\n2\n3 */ c\n  d", kV100);
    struct Step {
        uint32_t kind;
        int32_t line;
        int32_t column;
    };
    // The comment adds its newlines to the line and its length to the column.
    const Step steps[] = {{53, 1, 3}, {6, 1, 4}, {6, 3, 15}, {6, 3, 16}, {53, 3, 17},
                          {5, 4, 1},  {6, 4, 3}, {53, 4, 4}, {0, 4, 4}};
    for (const Step &step : steps) {
        // No text is requested, as only the movement of the scanner matters here.
        EXPECT_EQ(essl_scanner_next_token(&scanner, nullptr), step.kind);
        EXPECT_EQ(essl_scanner_line(&scanner), step.line) << "after kind " << step.kind;
        EXPECT_EQ(essl_scanner_column(&scanner), step.column) << "after kind " << step.kind;
    }
    EXPECT_EQ(essl_scanner_offset(&scanner), static_cast<int32_t>(source.size()));
}

TEST_F(ScannerTest, ContinuationsJoinLinesFromEssl300)
{
    // Covers the three line ends a backslash can join: \n, \r\n and a lone \r. Everything falls
    // into one line, and the single newline at the end was added by the splice.
    start("a\\\nb \\\r\nc\\\r\\\n", kV300, true);
    EXPECT_EQ(all(), (std::vector<Token>{{53, "ab"}, {6, " "}, {53, "c"}, {5, "\n"}}));
    EXPECT_EQ(essl_scanner_line(&scanner), 2) << "joined lines count as one";
    EXPECT_EQ(scan("a\\\nb", kV100), (std::vector<Token>{{53, "a"}, {23, "\\"}, {5, "\n"}, {53, "b"}}));
    // Splicing an ESSL 1.00 scanner succeeds and changes nothing, so the backslash remains a
    // token.
    start("a\\\nb", kV100, true);
    EXPECT_EQ(all(), (std::vector<Token>{{53, "a"}, {23, "\\"}, {5, "\n"}, {53, "b"}})) << "nothing to splice";

    // The copy gets a final newline unless it already ends in a line end, and a lone \r counts as
    // one. The result is not joined a second time: of two backslashes before a newline the second
    // goes with that newline, and the first stays in front of the added one.
    static const struct {
        const char *text;
        int32_t offset;
        const char *copy;
    } cases[] = {
        {"", 0, "\n"},
        {"x", 0, "x\n"},
        {"x\n", 0, "x\n"},
        {"x\r", 0, "x\r"},
        {"x\\", 0, "x\\\n"},
        {"x\\\n", 0, "x\n"},
        {"a\n\\\n", 0, "a\n\n"},
        {"\\\\\n", 0, "\\\n"},
        // What lies before the offset is kept as it is.
        {"a\\\nb\\\nc", 3, "a\\\nbc\n"},
        {"a\\\nb\\\nc\n", 3, "a\\\nbc\n"},
    };
    for (const auto &c : cases) {
        // Starts at -1 so that a length left unset is noticed.
        int32_t length = -1;
        const char *copy =
            essl_copy_without_continuations(&pool, c.text, static_cast<int32_t>(strlen(c.text)), c.offset, &length);
        ASSERT_NE(copy, nullptr);
        // The length includes the terminating zero: x becomes x, newline and zero, a length of 3.
        // The scanner tests rely on none of this padding, but a caller of the copy has to subtract
        // it.
        EXPECT_EQ(std::string(copy, static_cast<size_t>(length)), std::string(c.copy) + '\0') << c.text;
    }
}

TEST_F(ScannerTest, SplicingKeepsTheOffset)
{
    // Splicing may happen in the middle of a text. Bytes before the offset are kept as they are,
    // so the offset 1 stays right in the new text, and scanning resumes at the blank with y and z
    // joined.
    start("x y\\\nz", kV300);
    EXPECT_EQ(next(), (Token{53, "x"}));
    ASSERT_EQ(essl_scanner_splice_lines(&scanner), 1);
    EXPECT_EQ(essl_scanner_offset(&scanner), 1);
    EXPECT_EQ(all(), (std::vector<Token>{{6, " "}, {53, "yz"}, {5, "\n"}}));
}

TEST_F(ScannerTest, UnknownBytesAreReportedAndSkipped)
{
    // The byte is dropped but still ends the word, so a and b do not become one name.
    EXPECT_EQ(scan("a$b", kV100), (std::vector<Token>{{53, "a"}, {53, "b"}}));
    // The message gives the character and its decimal code.
    EXPECT_EQ(text(), "0:1: L0001: Unknown character '$'(36)\n");
    // The last byte after a skipped one or after a comment is still scanned.
    EXPECT_EQ(scan("@x", kV100), (std::vector<Token>{{53, "x"}}));
    // Two unknown bytes in a row give two messages, and with nothing else in the text the list is
    // empty.
    EXPECT_EQ(scan("\"'", kV100), std::vector<Token>{});
    EXPECT_EQ(_essl_error_get_error_count(&log), 2u);
    EXPECT_EQ(scan("//c\nx", kV100), (std::vector<Token>{{5, "\n"}, {53, "x"}}));
    // None of these three bytes can begin a character, so each is reported alone. The codes must
    // be printed unsigned, 128 and 191, also where plain char is signed.
    EXPECT_EQ(scan(std::string("\x7f\x80\xbf", 3) + ";", kV100), (std::vector<Token>{{7, ";"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 3u);
    EXPECT_NE(text().find("(128)"), std::string::npos) << text();
    EXPECT_NE(text().find("(191)"), std::string::npos) << text();
    EXPECT_EQ(scan(std::string("a\0b", 3), kV100), (std::vector<Token>{{53, "a"}})) << "a NUL ends the input";
}

TEST_F(ScannerTest, Utf8WordsAreOneIdentifier)
{
    // The first byte of a sequence tells how many bytes belong to it. This word ends in a two-byte
    // character; the next one has a three-byte and a four-byte character and goes on with _1.
    EXPECT_EQ(scan("caf\xc3\xa9 x", kV100), (std::vector<Token>{{53, "caf\xc3\xa9"}, {6, " "}, {53, "x"}}));
    EXPECT_EQ(scan("\xe2\x82\xac\xf0\x9f\x98\x80_1", kV100),
              (std::vector<Token>{{53, "\xe2\x82\xac\xf0\x9f\x98\x80_1"}}));
    // Continuation bytes are not checked, but never taken past the end.
    EXPECT_EQ(scan("\xc3+", kV100), (std::vector<Token>{{53, "\xc3+"}}));
    // The first byte announces four bytes but only two are left, so the word ends with the text.
    EXPECT_EQ(scan("ab\xf0\x9f", kV100), (std::vector<Token>{{53, "ab\xf0\x9f"}}));
    EXPECT_EQ(scan("\xe2", kV100), (std::vector<Token>{{53, "\xe2"}}));
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << text();
}

TEST_F(ScannerTest, SeveralSourceStringsAreOneText)
{
    const char text[] = "ab;cd";
    const uint32_t length = 5;
    ASSERT_EQ(_essl_error_init(&log, &pool, text, &length, 1), 1);
    memset(&extensions, 0, sizeof(extensions));
    extensions.version = kV100;
    // Cuts the text into a, b;c, an empty string and d. The name ab crosses the first border and
    // cd the empty string, so borders must not end a token. The lengths add up to 5.
    const int32_t lengths[] = {1, 3, 0, 1};
    ASSERT_EQ(essl_scanner_init(&scanner, &pool, &pool, &log, &extensions, text, lengths, 4), 1);
    EXPECT_EQ(scanner.length, 5);
    EXPECT_EQ(all(), (std::vector<Token>{{53, "ab"}, {7, ";"}, {53, "cd"}}));
}

TEST_F(ScannerTest, AllocationFailureEndsTheScan)
{
    start("name", kV100);
    // Memory is cut off only after start(), which needs some itself. An identifier is the right
    // token for this, because its text has to be copied.
    ccomp_test::alloc_log().fail_after = 0;
    allocator.out_of_memory = 1;
    // The end is returned instead of a name without text, so loops over tokens stop by themselves.
    EXPECT_EQ(essl_scanner_next_token(&scanner, nullptr), ESSL_TOKEN_END_OF_FILE);
    EXPECT_NE(log.out_of_memory, 0u);
    // In ESSL 1.00 splicing has nothing to do and would succeed without memory, so the version is
    // raised to make it need a copy.
    extensions.version = kV300;
    EXPECT_EQ(essl_scanner_splice_lines(&scanner), 0);
}

TEST(EsslTokenPredicates, ParserQuestions)
{
    // The two kinds are a token and the one after it: a name before ( starts a call, a name before
    // [ an index.
    EXPECT_TRUE(essl_token_is_call_start(53, 13));
    EXPECT_FALSE(essl_token_is_call_start(53, 15));
    EXPECT_FALSE(essl_token_is_call_start(72, 13)) << "a constructor is no call";
    EXPECT_TRUE(essl_token_is_index_start(53, 15));
    EXPECT_FALSE(essl_token_is_index_start(16, 15));
    for (uint32_t kind = 0; kind < ESSL_TOKEN_KIND_COUNT; kind++)
        EXPECT_EQ(essl_token_is_literal(kind) != 0, (kind >= 1 && kind <= 3) || kind == 65 || kind == 88) << kind;

    // Before these, an operator is binary or postfix.
    const uint32_t operand_ends[] = {14, 16, 17, 1, 2, 3, 53};
    // The operators are !, -, + and ~, and the second argument is the token before them.
    for (uint32_t op : {18u, 19u, 20u, 40u}) {
        EXPECT_TRUE(essl_token_is_unary_context(op, 12)) << op;
        EXPECT_TRUE(essl_token_is_unary_context(op, 13)) << op;
        EXPECT_TRUE(essl_token_is_unary_context(op, ESSL_TOKEN_UNKNOWN)) << op;
        for (uint32_t previous : operand_ends)
            EXPECT_FALSE(essl_token_is_unary_context(op, previous)) << op << " after " << previous;
        for (uint32_t previous : {35u, 36u, 245u})
            EXPECT_FALSE(essl_token_is_unary_context(op, previous)) << op << " after " << previous;
    }
    EXPECT_FALSE(essl_token_is_unary_context(21, 12)) << "'*' is never unary";
    // ++ and -- differ from the operators above in what may come before: after another ++ or kind
    // 245 they count as prefix, while a minus there is not unary.
    for (uint32_t op : {35u, 36u}) {
        EXPECT_TRUE(essl_token_is_prefix_incdec(op, 12));
        EXPECT_TRUE(essl_token_is_prefix_incdec(op, 35)) << "a second ++ begins the operand";
        EXPECT_TRUE(essl_token_is_prefix_incdec(op, 245));
        for (uint32_t previous : operand_ends)
            EXPECT_FALSE(essl_token_is_prefix_incdec(op, previous)) << op << " after " << previous;
    }
    EXPECT_FALSE(essl_token_is_prefix_incdec(19, 12));

    // Indexed by class number. Class 2 takes three operands, classes 14 to 16 take one. Class 17
    // has -1, the same answer as the numbers outside the range, 19 and -1, checked below.
    const int counts[] = {2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, -1, 2};
    for (int32_t c = 0; c <= 18; c++)
        EXPECT_EQ(essl_operand_count_of_class(c), counts[c]) << c;
    EXPECT_EQ(essl_operand_count_of_class(19), -1);
    EXPECT_EQ(essl_operand_count_of_class(-1), -1);
}

} // namespace
