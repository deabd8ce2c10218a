// A bounded, deterministic share of the fuzzing of glProgramBinary and the
// program queries: the seeds are containers the library wrote for linked
// programs of every kind the tests declare, each loaded as it is and then
// edited byte by byte; under the sanitizers any read or write outside a
// buffer fails the test, and every query keeps to its GL type's size.

#include <vector>

#include "tests/gles/framebuffer/program_binary_fuzz_one.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

const char kVertex[] = "#version 310 es\n"
                       "//! in vec4 position\n"
                       "//! in vec2 uv @3\n"
                       "//! out vec4 tint_out\n"
                       "//! uniform mat4 transform\n"
                       "//! uniform vec4 colours[3]\n"
                       "//! uniform uint limit\n"
                       "//! uniform int steps\n";
const char kFragment[] = "#version 310 es\n"
                         "//! in vec4 tint_out\n"
                         "//! out vec4 colour\n"
                         "//! uniform vec2 offset\n"
                         "//! uniform bool enabled\n"
                         "//! uniform mat3 rotation\n"
                         "//! uniform mat2x4 skew\n"
                         "//! uniform sampler2D albedo @3\n"
                         "//! uniform samplerCube sky\n"
                         "//! uniform image2D picture @1\n"
                         "//! block Light vec4 direction\n"
                         "//! block Shadow @7 vec4 bias\n";
const char kCompute[] = "#version 310 es\n"
                        "//! local_size 8 4 1\n"
                        "//! uniform vec4 scale\n";

class GlesProgramBinaryFuzzTest : public GlesDeclaredProgramTest {
  protected:
    std::vector<uint8_t> BinaryOf(GLuint program)
    {
        std::vector<uint8_t> b(size_t(ProgramInt(a_, program, GL_PROGRAM_BINARY_LENGTH)));
        GLenum format = 0;
        gles_program_get_binary(a_, program, GLsizei(b.size()), nullptr, &format, b.data());
        return b;
    }
};

TEST_F(GlesProgramBinaryFuzzTest, LoadedBinariesAndTheirQueriesKeepTheirContracts)
{
    const std::vector<std::pair<GLenum, const char *>> sets[] = {
        {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}},
        {{GL_VERTEX_SHADER, kVertex}},
        {{GL_FRAGMENT_SHADER, kFragment}},
        {{GL_COMPUTE_SHADER, kCompute}},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto &set : sets)
        for (GLint separable : {0, 1}) {
            GLuint program = Program(a_, set, separable);
            if (ProgramInt(a_, program, GL_LINK_STATUS) == GL_TRUE)
                seeds.push_back(BinaryOf(program));
        }
    // Monolithic and separable vertex and fragment, each stage alone
    // separable, and compute either way.
    ASSERT_EQ(seeds.size(), 6u);

    for (const std::vector<uint8_t> &seed : seeds) {
        bool linked = false;
        ASSERT_TRUE(program_binary_fuzz::load_and_query(a_, seed.data(), seed.size(), &linked));
        EXPECT_TRUE(linked) << "a container the library wrote loads back";
    }

    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    uint32_t linked_count = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::vector<uint8_t> input = seeds[next() % seeds.size()];
        // Edits past the header, which would otherwise refuse nearly all:
        // small values keep counts plausible, any byte reaches the rest.
        uint32_t edits = 1 + uint32_t(next() % 4);
        for (uint32_t e = 0; e < edits; e++) {
            size_t at = 36 + size_t(next() % (input.size() - 36));
            input[at] = next() % 2 ? uint8_t(next() % 8) : uint8_t(next());
        }
        if (next() % 16 == 0)
            input.resize(input.size() - size_t(next() % 64));
        bool linked = false;
        ASSERT_TRUE(program_binary_fuzz::load_and_query(a_, input.data(), input.size(), &linked))
            << "iteration " << iter;
        linked_count += linked ? 1 : 0;
    }
    // Edits that keep a program linkable reach the queries.
    EXPECT_GT(linked_count, 200u);
}

} // namespace
