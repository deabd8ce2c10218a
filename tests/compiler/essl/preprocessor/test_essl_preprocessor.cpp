/*
 * Runs the preprocessor on small shader texts and compares the tokens it delivers, the log it
 * leaves and its result with expected values. The fixture rebuilds log, target, extension state,
 * scanner and preprocessor for each source, so a test can loop over a table of cases without
 * macros or messages carrying over. The limit tests use a whole parse session instead, because
 * there the memory peak and the parser's verdict count. The last test compares the tokens with
 * those of an external preprocessor, which has to be installed.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace {

// The pool and the store come from the base fixture. One object serves many runs: prepare()
// initialises the members again, so tokens() and text() speak of the latest run only.
class PreprocessorTest : public essl_test::StoreTest {
  protected:
    void SetUp() override
    {
        // The base is set up first. The options are filled once per test and then shared by each
        // target that prepare() creates.
        StoreTest::SetUp();
        cmpbe_v2_init_options(&options, 0, nullptr);
    }

    // Everything before the run; false when set-up failed.
    bool prepare(const std::string &text, const std::string &prelude_text = "")
    {
        // The scanner and the preprocessor receive bare data() pointers, so the texts are copied
        // into members that outlive the call. The next prepare() overwrites them, which ends the
        // use of tokens from the run before.
        source = text;
        prelude = prelude_text;
        // The log wants an unsigned length and the scanner an array of signed ones. Both describe
        // the same single source string.
        const uint32_t length = static_cast<uint32_t>(source.size());
        const int32_t lengths[1] = {static_cast<int32_t>(length)};
        if (!_essl_error_init(&log, &pool, source.data(), &length, 1))
            return false;
        // Each object is built from the ones before it: the state needs the log and the target,
        // the scanner the state, the preprocessor the scanner. A null target leaves the state
        // null, and the && chain then stops before anything uses it.
        target = lir_target_new(&pool, LIR_SHADER_FRAGMENT, &options);
        state = target != nullptr ? essl_extension_state_new(&pool, &log, target, &store) : nullptr;
        return state != nullptr && essl_scanner_init(&scanner, &pool, &pool, &log, state, source.data(), lengths, 1) &&
               essl_pp_init(&pp, &pool, &pool, &log, &scanner, state, prelude.data(),
                            static_cast<int32_t>(prelude.size()));
    }
    bool run(const std::string &text, const std::string &prelude_text = "")
    {
        // False can mean failed set-up as well as a failed run; the log text tells the two apart
        // better than the result.
        return prepare(text, prelude_text) && essl_pp_run(&pp);
    }
    // The delivered texts, end of input left out, one space between.
    std::string tokens() const
    {
        std::string out;
        for (const essl_pp_output_token *t = pp.tokens; t != nullptr; t = t->next) {
            // The list also holds the end-of-file token, whose text would only add a stray space
            // at the end.
            if (t->code == ESSL_TOKEN_END_OF_FILE)
                continue;
            if (!out.empty())
                out += ' ';
            // The length bounds the copy, since a token's text may point into the source, where no
            // terminator follows it.
            out.append(t->text, static_cast<size_t>(t->length));
        }
        return out;
    }
    std::string text()
    {
        // The extra byte leaves room for a terminator and keeps &out[0] usable when the log is
        // empty. The resize then cuts the string to the count the copy returned.
        std::string out(_essl_error_get_log_size(&log) + 1, '\0');
        out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
        return out;
    }

    essl_compiler_options options;
    essl_error_log log;
    lir_target *target = nullptr;
    essl_extension_state *state = nullptr;
    essl_scanner scanner;
    essl_preprocessor pp;
    // These own the bytes that the scanner and the preprocessor read, so they must not change
    // between prepare() and the last look at the tokens.
    std::string source;
    std::string prelude;
};

// The expected tokens are written as tokens() joins them, with one space between, so the spacing
// of the source has no influence on the comparison.
struct OutputCase {
    const char *source;
    const char *tokens;
};

// Sources that preprocess without a message, and what reaches the parser.
TEST_F(PreprocessorTest, ExpandsAndSelects)
{
    // Some of the rules held here: empty parentheses are one empty argument for a one-parameter
    // macro; a function-like name without a parenthesis stays as it is, even when the search
    // crosses a newline or a directive; a macro is not expanded again inside its own expansion, so
    // f(1) becomes g(1), then f(1), and stops. The operand of 'defined' is not expanded, and after
    // a taken branch an #elif expression such as 1/0 is not evaluated.
    const OutputCase cases[] = {
        {"#define m(a) a\nm()", ""},
        {"#define e() 1\ne()", "1"},
        {"#define a a+1\na", "a + 1"},
        {"#define f(x,y) x+y\nf(1,\n2\n)", "1 + 2"},
        {"#define f(x) [x]\nf\n;", "f ;"},
        {"#define f(x) [x]\nf\n#define g 1\ng", "f 1"},
        {"#define f(x) x\n#define g(y) y(1)\ng(f)", "1"},
        {"#define o (x)\no", "( x )"},
        {"#define f(x) g(x)\n#define g(x) f(x)\nf(1)", "f ( 1 )"},
        {"#define f(x) (x)\nf(f(1))", "( ( 1 ) )"},
        {"#define p(a,b) b a\np((1,2),3)", "3 ( 1 , 2 )"},
        {"#define x # y\nx", "# y"},
        {"#define t(a) a a\n#define u t(v)\nu", "v v"},
        {"a\n__LINE__\n#line 10\n__LINE__", "a 2 10"},
        {"__FILE__\n#line 4 7\n__FILE__", "0 7"},
        {"__VERSION__ GL_ES __QOR_VEXA__ GL_FRAGMENT_PRECISION_HIGH", "100 1 2 1"},
        {"#version 300 es\n__VERSION__", "300"},
        {"\xEF\xBB\xBFx", "x"},
        {"\xEF\xBB\xBF", ""},
        {"#if 0\nA\n#elif 1\nB\n#else\nC\n#endif", "B"},
        {"#if 1\nA\n#elif 1/0\nB\n#else\nC\n#endif", "A"},
        {"#ifdef GL_ES\nA\n#endif\n#ifndef GL_ES\nB\n#else\nC\n#endif", "A C"},
        {"#if 0\n#if 1/0\n#foo bar\n#else junk\n#endif junk\nA\n#endif\nB", "B"},
        {"#define X\n#if defined X && defined(X) && defined ( X )\nA\n#endif", "A"},
        {"#define Y Z\n#if defined Y && !defined Z\nA\n#endif", "A"},
        {"#if 1 || UNDEF\nA\n#endif", "A"},
        {"#if 0 && UNDEF\nA\n#else\nB\n#endif", "B"},
        {"#if 0 && 1/0\nA\n#else\nB\n#endif", "B"},
        {"#define X 1\n#define X 1\n#define Y 1 +  2\n#define Y 1 + 2\nX Y", "1 1 + 2"},
        {"#undef NEVER\nNEVER", "NEVER"},
        {"#define Z 1 /* c */  +2\n#define Z 1 +2\nZ", "1 + 2"},
        {"#line 5 2\nx", "x"},
        {"#extension all : warn\n#extension all : disable\n#pragma optimize(on)\nx", "x"},
    };
    for (const OutputCase &c : cases) {
        // Stops at the first source that fails, because the token list of a failed run is no
        // useful evidence. Several cases define f differently without a redefinition message,
        // which also shows that macros end with their run.
        ASSERT_TRUE(run(c.source, "")) << c.source << "\n" << text();
        EXPECT_EQ(tokens(), c.tokens) << c.source;
        EXPECT_EQ(text(), "") << c.source;
    }
}

TEST_F(PreprocessorTest, HashFromAMacroIsAPlainToken)
{
    // The x stands at the start of a line, where a # written in the source would begin a
    // directive. One that comes out of an expansion must be delivered to the parser instead.
    ASSERT_TRUE(run("#define x #\nx"));
    ASSERT_NE(pp.tokens, nullptr);
    EXPECT_EQ(pp.tokens->code, ESSL_TOKEN_HASH);
}

// Integer arithmetic of #if lines: each expression must be true.
TEST_F(PreprocessorTest, EvaluatesThirtyTwoBitArithmetic)
{
    // Values wrap at 32 bits. A shift count is reduced modulo 32, so 1 << 33 is 1 << 1, which is
    // 2. 0xFFFFFFFF without a suffix is the signed -1 and shifts in ones. Dividing -2147483648 by
    // -1 has no 32-bit result and must wrap back to itself; the plain C++ division would be
    // undefined.
    const char *const expressions[] = {
        "(-2147483648) / -1 == -2147483648",
        "(-2147483648) % -1 == 0",
        "1 << 33 == 2",
        "-1 >> 1 == -1",
        "0xFFFFFFFF >> 28 == -1",
        "2147483647 + 1 == -2147483648",
        "7 % -3 == 1 && -7 % 3 == -1 && -7 / 2 == -3",
        "~0 == -1 && !0 + !5 == 1",
        "1 + 2 * 3 == 7 && (1 + 2) * 3 == 9 && 10 - 4 - 3 == 3",
        "(1 < 2) + (2 <= 2) + (3 > 2) + (2 >= 3) == 3",
        "(6 & 3) == 2 && (6 | 3) == 7 && (6 ^ 3) == 5",
        "true && !false",
        "- -1 == 1 && +1 == 1",
        "0x10 == 16 && 010 == 8",
    };
    for (const char *e : expressions) {
        // The #else branch makes a false expression show up as F, which is easier to tell from a
        // lost group than empty output would be.
        ASSERT_TRUE(run(std::string("#if ") + e + "\nT\n#else\nF\n#endif")) << e << "\n" << text();
        EXPECT_EQ(tokens(), "T") << e;
        EXPECT_EQ(text(), "") << e;
    }
    // Unsigned literals shift in logically.
    ASSERT_TRUE(run("#version 300 es\n#if 0xFFFFFFFFu >> 28 == 15 && -16 >> 2 == -4\nT\n#endif"));
    // T needs both halves: 32 one bits shifted right by 28 leave four, which is 15, while the
    // signed -16 beside it still keeps its sign and gives -4. The u suffix is why the source
    // declares version 300.
    EXPECT_EQ(tokens(), "T");
    EXPECT_EQ(text(), "");
}

// Message and result are separate: many errors are logged while the run goes on and returns true,
// so a caller has to look at the log as well.
struct MessageCase {
    const char *source;
    // Must appear in the log.
    const char *message;
    // The run's result.
    bool ok;
};

TEST_F(PreprocessorTest, ReportsErrors)
{
    // One character over the 1024 that the message further down names as allowed.
    const std::string long_name(1025, 'n');
    // The code in front of a message can depend on the version: an unknown identifier in #if is
    // P0001 in ESSL 1.00 and P0008 from a 300 es source. Redefinition compares whether there is
    // white space between tokens, so 1+1 and 1 + 1 differ, whereas the earlier table shows that
    // its amount does not matter.
    const MessageCase cases[] = {
        {"#define m(a,b) a\nm(1)", "P0001: Unexpected end of macro invocation\n", false},
        {"#define e() 1\ne(x)", "P0001: Too many arguments for 'e' macro invocation\n", false},
        {"#define m(a) a\nm(1,2)", "Too many arguments for 'm' macro invocation\n", false},
        {"#define m(a) a\nm(1", "Unexpected token '' at the end of file found\n", false},
        {"#define f(x) x\n#if f(1,\n2,\n3)\n#endif", "P0001: Unterminated argument list\n", false},
        {"#if UNDEF && 1\n#endif", "P0001: Error parsing constant expression, unknown identifier 'UNDEF'\n", true},
        {"#version 300 es\n#if UNDEF && 1\n#endif",
         "P0008: Error parsing constant expression, unknown identifier 'UNDEF'\n", true},
        {"#if 1/0\n#endif", "P0001: Error parsing constant expression\n", true},
        {"#if 1 2\n#endif", "Error parsing constant expression\n", true},
        {"#if 1.0\n#endif", "Error parsing constant expression\n", true},
        {"#define X 1+1\n#define X 1 + 1\n", "P0001: Macro 'X' redefined\n", true},
        {"#define X(a) a\n#define X(b) b\n", "Macro 'X' redefined\n", true},
        {"#if 1\n#else\n#elif 1\n#endif", "P0001: Illegal use of elif\n", true},
        {"#if 1\n#else\n#else\n#endif", "Illegal use of else\n", true},
        {"\n#version 300 es\n",
         "P0005: #version must be on the first line in a program and only whitespace are "
         "allowed in the declaration\n",
         true},
        {"/* c */\n#version 300 es\n", "#version must be on the first line", true},
        {"x\n#version 100\n", "P0005: #version must be the first directive/statement in a program\n", true},
        {"#version 300\n",
         "P0007: Language version '300' unknown, this compiler only supports up to version '320 es'\n", true},
        {"#version\n", "Missing version after #version directive\n", true},
        {"#version 300 es x\n", "P0007: Unexpected text found after #version directive\n", true},
        {"#error  a   b\n", "P0002: #error: a b\n", true},
        {"#undef __LINE__\n#undef GL_ES", "Cannot undefine a predefined macro '__LINE__'\n", true},
        {"#undef GL_OES_texture_3D\n", "Macro name 'GL_OES_texture_3D' reserved\n", true},
        {"#undef X Y\n", "Unexpected text found after #undef directive\n", true},
        {"#define GL_X 1\n", "P0001: Macro name 'GL_X' reserved\n", false},
        {"#define 1 2\n", "Invalid identifier '1'\n", true},
        {"#if 1\n", "P0001: Unterminated #if/#ifdef/#ifndef\n", true},
        {"#endif\n", "#endif directive found outside if-section\n", true},
        {"#else\n", "#else directive found outside if-section\n", true},
        {"#ifdef X Y\n#endif\n", "Unexpected text found after #ifdef directive\n", true},
        {"#foo\n", "P0001: Unknown preprocessing directive 'foo'\n", true},
        {"#line 1 2 3\n", "P0006: Wrong #line parameters\n", true},
        {"#line x\n", "Wrong #line parameters\n", true},
        {"#if defined(X\n#endif", "Illegal use of 'defined' operator\n", false},
        {"#if defined 1\n#endif", "Identifier required after 'defined' operator\n", false},
        {"#if (1\n#endif", "No matching right parenthesis found\n", true},
        {"#if 1)\n#endif", "No matching left parenthesis found\n", true},
        {"#if (1 >> -1) == 0\n#endif", "Warning: Right operand of shift has negative value\n", true},
        {"#define f(x,x) x\n", "Token 'x' repeated in argument list\n", true},
        {"#define f(x y) x\n", "Unexpected token 'y' in argument list\n", true},
        {"#define f(x,) x\n", "Unexpected token ')' at the end of argument list\n", true},
        {"#define f(1) x\n", "Expected identifier, found '1'\n", true},
        {"#extension all : enable\n", "P0003: Enabled extensions need to be listed explicitly, 'all' is not allowed\n",
         true},
        {"#extension all : require\n", "Required extensions need to be listed explicitly", true},
        {"#extension GL_nothing : require\n", "P0003: Extension 'GL_nothing' not supported\n", true},
        {"#extension GL_nothing : enable\n", "Warning: Extension 'GL_nothing' not supported\n", true},
        {"#extension GL_OES_texture_3D : maybe\n", "Unknown extension behavior 'maybe', expected one of", true},
        {"#extension GL_OES_texture_3D enable\n", "Expected ':' in #extension directive, found 'enable'\n", true},
        {"x;\n#extension GL_OES_texture_3D : enable\n",
         "Extension directive must occur before any non-preprocessor tokens\n", true},
    };
    // EXPECT lets the remaining rows run after a mismatch. The message is searched as a part of
    // the log, so a row may leave out its code or its end, and further messages do not disturb it.
    for (const MessageCase &c : cases) {
        EXPECT_EQ(run(c.source), c.ok) << c.source << "\n" << text();
        EXPECT_NE(text().find(c.message), std::string::npos) << c.source << "\n" << text();
    }
    // A 1025-character macro name: accepted in ESSL 1.00 only.
    EXPECT_TRUE(run("#define " + long_name + " 1\n" + long_name));
    // The use of the name was replaced, so the definition was stored under the whole name and
    // found again.
    EXPECT_EQ(tokens(), "1");
    EXPECT_FALSE(run("#version 300 es\n#define " + long_name + " 1\n"));
    // The space before the newline belongs to the expected message.
    EXPECT_NE(text().find("P0009: Macro name '" + long_name + "' is too long (1025 characters, allowed 1024) \n"),
              std::string::npos);
}

TEST_F(PreprocessorTest, ReportsTheLineOfTheMessage)
{
    EXPECT_TRUE(run("\n\n#foo\n#line 20\n#bar\n"));
    EXPECT_NE(text().find("0:3: P0001: Unknown preprocessing directive 'foo'"), std::string::npos) << text();
    EXPECT_NE(text().find("0:20: P0001: Unknown preprocessing directive 'bar'"), std::string::npos) << text();
}

TEST_F(PreprocessorTest, PreludeDefinitionsReachTheSource)
{
    // A comes from the prelude as 7. B is function-like there and has no parenthesis behind it, so
    // it passes through. __LINE__ keeps its built-in meaning despite the prelude's 9, and its
    // value 1 shows that prelude lines are not counted.
    ASSERT_TRUE(run("A B __LINE__", "#define A 7\n#define B(x) x\n#define __LINE__ 9\n"));
    EXPECT_EQ(tokens(), "7 B 1");
    EXPECT_EQ(text(), "");
}

TEST_F(PreprocessorTest, OutputTokensCarryTheirPlace)
{
    ASSERT_TRUE(run("int\n  x;"));
    // The position counts bytes from 0: three letters, a newline and two spaces put x at 6. Line
    // and column count from 1, hence column 3 after two spaces.
    const essl_pp_output_token *x = pp.tokens->next;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->position, 6u);
    EXPECT_EQ(x->line, 2);
    EXPECT_EQ(x->column, 3);
}

TEST_F(PreprocessorTest, DeepNestingFailsCleanly)
{
    const std::string nested = "#define f(x) x\n";
    std::string deep;
    // 100000 levels lie far beyond ESSL_PP_NESTING_LIMIT. The run must end with a message here
    // instead of going down level by level until the stack is used up.
    for (int i = 0; i < 100000; i++)
        deep += "f(";
    deep += "1";
    deep += std::string(100000, ')');
    EXPECT_FALSE(run(nested + deep));
    EXPECT_NE(text().find("P0001: Macro invocations nested too deeply\n"), std::string::npos);

    std::string fine;
    // Ten levels under the limit must still work, and the nested calls all reduce to the innermost
    // 1.
    for (int i = 0; i < ESSL_PP_NESTING_LIMIT - 10; i++)
        fine += "f(";
    fine += "1" + std::string(ESSL_PP_NESTING_LIMIT - 10, ')');
    ASSERT_TRUE(run(nested + fine)) << text();
    EXPECT_EQ(tokens(), "1");
}

TEST_F(PreprocessorTest, ExponentialExpansionRunsOutOfMemory)
{
    // a0 gives two tokens and each further name twice as many: 4, 8, 16 and so on, so a39 would
    // give 2^40.
    std::string doubling = "#define a0 1 1\n";
    for (int i = 1; i < 40; i++)
        doubling +=
            "#define a" + std::to_string(i) + " a" + std::to_string(i - 1) + " a" + std::to_string(i - 1) + "\n";
    // The macro is used once in ordinary text and once in an #if line, as both ways of expanding
    // have to obey the limit.
    for (const char *use : {"a39\n", "#if a39\n#endif\n"}) {
        // prepare() is called without run(), because the limit has to be changed after the
        // preprocessor is initialised and before it starts.
        ASSERT_TRUE(prepare(doubling + use));
        // A lower ceiling keeps the test small; the counting is the same.
        pp.expansion_limit = 1u << 14;
        EXPECT_FALSE(essl_pp_run(&pp)) << use;
        // The refusal shows as the log's out-of-memory mark, which callers can tell from a plain
        // syntax error.
        EXPECT_NE(log.out_of_memory, 0u) << use;
    }
    // Well under the ceiling.
    ASSERT_TRUE(prepare(doubling + "a3"));
    pp.expansion_limit = 1u << 14;
    ASSERT_TRUE(essl_pp_run(&pp));
    // a3 gives 2^4 = 16 tokens, far from the 16384 set above.
    EXPECT_EQ(tokens(), "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1");
}

// Doubling macros make a small shader expand exponentially. The count of
// produced tokens stops an expansion as soon as it passes the limit, and
// the limit keeps what a shader just below it expands and parses to within
// a few tens of MB.
TEST(PreprocessorLimit, DoublingMacrosStopAtTheLimitWithinTensOfMegabytes)
{
    // Level k of the chain expands to 2^(k+2) - 1 tokens.
    auto shader = [](int levels) {
        // a0 is the three tokens 1 , 1 and each next level is two copies of the last with a comma
        // between: 3, 7, 15. The commas make the result a valid constructor argument list, so an
        // accepted expansion can be parsed too.
        std::string s = "#version 300 es\nprecision mediump float;\n#define a0 1,1\n";
        for (int i = 1; i < levels; i++)
            s += "#define a" + std::to_string(i) + " a" + std::to_string(i - 1) + ",a" + std::to_string(i - 1) + "\n";
        return s + "float f[] = float[](a" + std::to_string(levels - 1) + ");\nvoid main() {}\n";
    };
    int below = 1;
    while ((uint64_t(1) << (below + 3)) - 1 <= ESSL_PP_EXPANSION_LIMIT)
        below++;
    const struct {
        const char *what;
        int levels;
        bool parses;
    } cases[] = {
        {"just below the limit", below, true},
        {"just past it", below + 1, false},
        {"2^42 tokens", 40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each shader, so that the peak and the log belong to that shader alone.
        essl_test::ParseSession session;
        EXPECT_EQ(session.run(shader(c.levels), LIR_SHADER_FRAGMENT), c.parses) << session.log_text();
        // Ties a refusal to the limit: a shader rejected for its syntax would not set the mark and
        // would be noticed here.
        EXPECT_EQ(session.log.out_of_memory != 0, !c.parses);
        // 64 MiB. The refused shaders are held to it as well, so expansion has to stop while
        // tokens are being produced, not after the full list exists.
        EXPECT_LT(session.peak_bytes(), uint64_t(64) << 20);
    }
}

// The limit grows with the source: a long shader that uses its macros on
// every line expands to about a token per source byte, far past the floor,
// and still compiles; the same count of expanded tokens from a short source
// is refused.
TEST(PreprocessorLimit, ALongMacroHeavyShaderIsNotRefused)
{
    const char *head = "#version 300 es\nprecision highp float;\n#define HALF(x) ((x) * 0.5)\n"
                       "#define TWICE(x) ((x) + (x))\nout vec4 color;\nvoid main()\n{\n    float a = 1.0;\n";
    auto shader = [&](int lines) {
        std::string s = head;
        // One such line is 24 bytes, so 20 000 lines are 480 000 bytes of source. That size is
        // what raises the limit high enough for their expansion.
        for (int i = 0; i < lines; i++)
            s += "    a = TWICE(HALF(a));\n";
        return s + "    color = vec4(a);\n}\n";
    };
    // Each line expands to 20 tokens: 20 000 lines are 400 000 expanded
    // tokens, past the floor alone.
    static_assert(20000u * 20u > ESSL_PP_EXPANSION_LIMIT, "the shader must pass the floor");
    essl_test::ParseSession session;
    EXPECT_TRUE(session.run(shader(20000), LIR_SHADER_FRAGMENT)) << session.log_text();
    EXPECT_EQ(session.log.out_of_memory, 0);
    // A short source with a long expansion still stops near the floor.
    std::string doubling = "#version 300 es\nprecision mediump float;\n#define a0 1,1\n";
    // Twenty levels make a19 about two million tokens, 2^21 - 1, from less than a kilobyte of
    // source, so the growth with the source hardly helps here.
    for (int i = 1; i < 20; i++)
        doubling +=
            "#define a" + std::to_string(i) + " a" + std::to_string(i - 1) + ",a" + std::to_string(i - 1) + "\n";
    doubling += "float f[] = float[](a19);\nvoid main() {}\n";
    essl_test::ParseSession refused;
    EXPECT_FALSE(refused.run(doubling, LIR_SHADER_FRAGMENT));
    EXPECT_NE(refused.log.out_of_memory, 0);
}

// glslangValidator -E on the corpus' macro shaders: its output, read back
// by this preprocessor, must give the same tokens as the shader itself.
// Known differences it avoids: no '##', no macros of this compiler's own.
TEST_F(PreprocessorTest, GlslangPreprocessesTheMacroShadersAlike)
{
    // A missing tool makes the test fail instead of passing unnoticed.
    ASSERT_EQ(system("command -v glslangValidator > /dev/null 2>&1"), 0) << "glslangValidator is not installed";
    const struct {
        const char *name;
        // A function-like macro of the shader, gone once expanded.
        const char *macro;
    } shaders[] = {{"accept_es100_macros.frag", "MAX3"}, {"accept_es300_macros.vert", "QUAD"}};
    for (const auto &s : shaders) {
        const char *name = s.name;
        const std::string path = std::string(ESSL_CORPUS_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        std::stringstream shader;
        shader << in.rdbuf();
        ASSERT_TRUE(run(shader.str())) << name << "\n" << text();
        // Copied now, because the second run() below replaces the source and the token list.
        const std::string ours = tokens();

        // The quotes keep a path with spaces in one piece for the shell, and the tool's own
        // messages are dropped so that only the shader text is read.
        FILE *pipe = popen(("glslangValidator -E '" + path + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string expanded;
        char buffer[4096];
        // Reads until nothing more comes, before the pipe is closed. The exit status is checked
        // next, so the partial output of a failed tool is not compared.
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            expanded.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << name;
        ASSERT_TRUE(run(expanded)) << name << "\n" << text();
        EXPECT_EQ(tokens(), ours) << name;
        // Without this, the two outputs could also agree because neither had expanded the macro.
        EXPECT_EQ(ours.find(s.macro), std::string::npos) << name;
    }
}

} // namespace
