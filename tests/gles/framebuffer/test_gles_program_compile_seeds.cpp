// The per-input logic of the shader, link and program-binary fuzz target in
// the default build: a table of seeds with the verdicts the compiler must
// give them, every seed of the target's corpus, and byte edits of a valid
// pair, all through a display-less context of the drop-in libraries and
// the driver's own compiler.

#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gles/framebuffer/gles_program_fuzz_one.h"

namespace {

std::string pair(const std::string &vertex, const std::string &fragment)
{
    return vertex + std::string(1, '\0') + fragment;
}

const char kPairVertex[] = "#version 300 es\nin vec4 position;\nout vec2 uv;\n"
                           "void main() {\n  uv = position.xy;\n  gl_Position = position;\n}\n";
const char kPairFragment[] = "#version 300 es\nprecision mediump float;\nin vec2 uv;\nout vec4 colour;\n"
                             "void main() {\n  colour = vec4(uv, 0.0, 1.0);\n}\n";

std::string fragment_with_identifier(size_t length)
{
    std::string name = "v" + std::string(length - 1, 'x');
    return "#version 310 es\nprecision mediump float;\nout vec4 " + name + ";\nvoid main() {\n  " + name +
           " = vec4(0.5);\n}\n";
}

struct Case {
    const char *what;
    std::string input;
    bool vertex_compiled;
    bool fragment_compiled;
    bool linked;
    // Found in the fragment shader's log, or in the program's when the
    // shaders compiled; empty for none expected.
    const char *message;
};

class GlesProgramCompileSeedsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gles_program_fuzz::make_context_current()); }

    static void Run(const std::string &input, gles_program_fuzz::outcome *out, const std::string &what)
    {
        std::string why;
        EXPECT_TRUE(
            gles_program_fuzz::fuzz_one(reinterpret_cast<const uint8_t *>(input.data()), input.size(), out, &why))
            << what << ": " << why;
    }
};

TEST_F(GlesProgramCompileSeedsTest, SeedsGetTheCompilersVerdicts)
{
    const Case cases[] = {
        {"a valid pair", pair(kPairVertex, kPairFragment), true, true, true, ""},
        {"a fragment shader with the fixed vertex shader",
         "#version 310 es\nprecision highp float;\nout vec4 colour;\nvoid main() {\n  colour = vec4(1.0);\n}\n", true,
         true, true, ""},
        {"a syntax error",
         "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() {\n  c = vec4(1.0) +;\n}\n", true, false,
         false, "0:5: L0001: "},
        {"an empty input", "", true, false, false, "L0009: Missing main() function for shader"},
        {"an empty pair", pair("", ""), false, false, false, "L0009: Missing main() function for shader"},
        {"an identifier of the longest length", fragment_with_identifier(1024), true, true, true, ""},
        {"an identifier past the longest length", fragment_with_identifier(1025), true, false, false, "L0004: "},
        {"a varying whose types differ",
         pair("#version 300 es\nout vec4 v;\nvoid main() {\n  v = vec4(1.0);\n  gl_Position = v;\n}\n",
              "#version 300 es\nprecision mediump float;\nin vec3 v;\nout vec4 c;\nvoid main() {\n"
              "  c = vec4(v, 1.0);\n}\n"),
         true, true, false, "L0008 "},
    };
    for (const Case &c : cases) {
        gles_program_fuzz::outcome out;
        Run(c.input, &out, c.what);
        EXPECT_EQ(out.vertex_compiled, c.vertex_compiled) << c.what << ": " << out.vertex_log;
        EXPECT_EQ(out.fragment_compiled, c.fragment_compiled) << c.what << ": " << out.fragment_log;
        EXPECT_EQ(out.linked, c.linked) << c.what << ": " << out.program_log;
        EXPECT_EQ(out.reloaded, c.linked) << c.what;
        const std::string &log = !c.fragment_compiled ? out.fragment_log : out.program_log;
        if (c.message[0] != '\0') {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
        }
        // A failure always says why; a shader that compiled says nothing.
        EXPECT_EQ(out.fragment_log.empty(), out.fragment_compiled) << c.what;
        EXPECT_EQ(out.program_log.empty(), out.linked) << c.what;
    }
}

// Valid fragment shaders (with the fixed vertex shader) that the back end
// has refused at link: each links and reloads, or, while the back end still
// refuses it, fails with that refusal in the program's log (a listed
// refusal that goes away fails too, so the list only shrinks).
TEST_F(GlesProgramCompileSeedsTest, ValidFragmentShadersLink)
{
    struct Case {
        const char *shader;
        const char *refusal; // empty: links
    } cases[] = {
        // A uniform times a constant vector: two immediates in one
        // instruction, which share one constant word of a new clause.
        {"#version 310 es\nprecision mediump float;\nuniform vec4 tint;\nout vec4 c;\nvoid main() {\n"
         "  c = tint * vec4(0.5, 0.0, 0.0, 1.0);\n}\n",
         ""},
        // A mediump remainder beside a quotient: the expansions' two
        // immediates in one instruction, after a clause of 64-bit slots.
        {"#version 310 es\nprecision mediump float;\nprecision mediump int;\nuniform int k;\nout vec4 c;\n"
         "void main() {\n  c = vec4(float(k % 7), float(k / 4), 0.0, 1.0);\n}\n",
         ""},
        // The fragment's window position.
        {"#version 310 es\nprecision mediump float;\nout vec4 c;\nvoid main() {\n"
         "  c = vec4(gl_FragCoord.xy, 0.0, 1.0);\n}\n",
         ""},
    };
    for (const Case &c : cases) {
        gles_program_fuzz::outcome out;
        Run(c.shader, &out, c.shader);
        const bool links = c.refusal[0] == '\0';
        EXPECT_EQ(out.linked, links) << c.shader << out.program_log;
        EXPECT_EQ(out.reloaded, links) << c.shader;
        if (!links) {
            EXPECT_NE(out.program_log.find(c.refusal), std::string::npos) << c.shader << out.program_log;
        }
    }
}

TEST_F(GlesProgramCompileSeedsTest, EveryCorpusSeedKeepsTheContracts)
{
    DIR *dir = opendir(VEXA_GLES_PROGRAM_CORPUS);
    ASSERT_NE(dir, nullptr) << VEXA_GLES_PROGRAM_CORPUS;
    size_t seeds = 0;
    size_t linked = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream file(std::string(VEXA_GLES_PROGRAM_CORPUS) + "/" + entry->d_name, std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        gles_program_fuzz::outcome out;
        Run(input, &out, entry->d_name);
        seeds++;
        linked += out.linked ? 1 : 0;
    }
    closedir(dir);
    // The corpus gives the fuzzer programs that link and inputs that fail.
    EXPECT_GE(seeds, 5u);
    EXPECT_GE(linked, 3u);
    EXPECT_LT(linked, seeds);
}

TEST_F(GlesProgramCompileSeedsTest, EditedSourcesKeepTheContracts)
{
    const std::string seed = pair(kPairVertex, kPairFragment);
    const char alphabet[] = "(){};.,=+*0aviou\n\0#";
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    size_t linked = 0;
    for (int iter = 0; iter < 60; iter++) {
        std::string input = seed;
        uint32_t edits = 1 + uint32_t(next() % 3);
        for (uint32_t e = 0; e < edits; e++) {
            size_t at = size_t(next() % input.size());
            switch (next() % 3) {
            case 0:
                input[at] = alphabet[next() % (sizeof alphabet - 1)];
                break;
            case 1:
                input.erase(at, 1 + size_t(next() % 8));
                break;
            default:
                input.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
                break;
            }
        }
        gles_program_fuzz::outcome out;
        Run(input, &out, "edit " + std::to_string(iter));
        linked += out.linked ? 1 : 0;
    }
    // Some edits leave a source that still links, most break it: both
    // paths are reached.
    EXPECT_GT(linked, 0u);
    EXPECT_LT(linked, 60u);
}

} // namespace
