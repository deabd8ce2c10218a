// Programs whose shaders declare their interfaces in their source text,
// compiled and linked through the compiler's stand-in entry points (no
// test hook): the executable a link builds and glUseProgram binds, the
// interface counts and stage properties glGetProgramiv reads, and the logs
// of shaders and links that fail.

#include <string.h>

#include <functional>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "gles/objects/vexa_gles_objects.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// Builds small vertex, fragment and compute programs through the fixture's helpers, then compares
// what the link result, the context and the GL queries say about them. Executable checks start
// from ResultOf, whose executable pointer must match the one the context reports once the program
// is in use. Contexts a_ and b_ share program names, so some tests build in a_ and look from b_.
// The order of use and relink calls matters, because a context keeps the executable and the
// attribute key that the last effective call gave it.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

const char kVertex[] = "#version 310 es\n"
                       "//! in vec4 position\n"
                       "//! in vec3 normal_direction\n"
                       "//! out vec4 shade\n"
                       "//! uniform mat4 mvp\n"
                       "//! uniform sampler2D heights\n";
// Declares five active uniforms by itself: environment, tint, gain and the two members of
// Material. The array tint[2] counts once. Linked with kVertex, mvp and heights bring the total to
// seven.
const char kFragment[] = "#version 310 es\n"
                         "//! in vec4 shade\n"
                         "//! out vec4 colour\n"
                         "//! uniform vec4 tint[2]\n"
                         "//! uniform float gain\n"
                         "//! uniform samplerCube environment\n"
                         "//! block Material vec4 diffuse vec4 specular_colour\n";

TEST_F(GlesDeclaredProgramTest, ALinkBuildsTheExecutableThatUseBinds)
{
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_link_result *first = ResultOf(a_, program);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->executable, nullptr);
    EXPECT_NE(cpom_program_get_gpu_state(first->executable), nullptr) << "its GPU program is built";

    // Linking alone binds nothing; the executable becomes current only through the use call that
    // follows.
    EXPECT_EQ(gles_program_get_current_executable(a_), nullptr);
    gles_program_use(a_, program);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_current_executable(a_), first->executable);

    // A successful relink of the current program is bound at once in the
    // calling context; another context using it keeps its executable.
    gles_program_use(b_, program);
    // Context b_ took the program into use before this relink, so it holds the first executable.
    // That is what lets the checks below tell an update of the calling context from an update of
    // every context.
    gles_program_link(a_, program);
    gles_link_result *second = ResultOf(a_, program);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->executable, first->executable);
    EXPECT_EQ(gles_program_get_current_executable(a_), second->executable);
    EXPECT_EQ(gles_program_get_current_executable(b_), first->executable);

    gles_program_use(a_, 0);
    EXPECT_EQ(gles_program_get_current_executable(a_), nullptr);
}

// The attributes the vertex stage reads (every location an input takes)
// become the ones the vertex state fetches when the program is made
// current or relinked while current; a program without a vertex stage
// leaves them alone.
TEST_F(GlesDeclaredProgramTest, TheVertexStagesInputsAreTheAttributesFetched)
{
    const char vertex[] = "#version 310 es\n"
                          "//! in vec4 position\n"
                          "//! in mat2 turn\n"
                          "//! out vec4 shade\n";
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kFragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    const GLint position = gles_program_get_attrib_location(a_, program, "position");
    const GLint turn = gles_program_get_attrib_location(a_, program, "turn");
    ASSERT_GE(position, 0);
    ASSERT_GE(turn, 0);
    // The key has 16 bits and a mat2 needs two neighbouring ones, so 14 is the highest start that
    // fits: 3 << 14 sets bits 14 and 15. Starting at 15 would lose the upper bit in the uint16_t
    // cast.
    ASSERT_LT(turn, 15);
    // One bit for position and two for turn. With position at 0 and turn at 1 this would be 1 | 6
    // = 7.
    const uint16_t reads = uint16_t(1u << position | 3u << turn);
    EXPECT_EQ(ResultOf(a_, program)->vertex_input_key, reads) << "a mat2 takes two locations";
    GLuint other = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    const uint16_t other_reads = ResultOf(a_, other)->vertex_input_key;
    // The steps below recognise a program by its key alone, so with equal keys they would pass
    // without proving which program's inputs are in force.
    ASSERT_NE(other_reads, reads);
    GLuint fragment_only = Program(a_, {{GL_FRAGMENT_SHADER, kFragment}}, 1);
    ASSERT_EQ(ProgramInt(a_, fragment_only, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, fragment_only);
    EXPECT_EQ(take_error(a_), kNoError);

    // The steps run in order on one context and each inherits the state the previous one left. The
    // row without a vertex stage expects other_reads because the step before it put that key
    // there.
    const struct {
        const char *what;
        std::function<void()> step;
        uint16_t fetched;
    } steps[] = {
        {"made current", [&] { gles_program_use(a_, program); }, reads},
        {"another made current", [&] { gles_program_use(a_, other); }, other_reads},
        {"no vertex stage", [&] { gles_program_use(a_, fragment_only); }, other_reads},
        {"relinked while current",
         [&] {
             gles_program_use(a_, program);
             // Clears the inputs that the use call has just set, so the expected key can come only
             // from the relink on the next line.
             gles_vertex_set_program_inputs(a_, 0, 0, 0, 0);
             gles_program_link(a_, program);
         },
         reads},
        {"relinked while not current",
         [&] {
             // Makes a different program current first, so relinking program must leave the key of
             // other in place.
             gles_program_use(a_, other);
             gles_program_link(a_, program);
         },
         other_reads},
    };
    for (const auto &step : steps) {
        step.step();
        EXPECT_EQ(take_error(a_), kNoError) << step.what;
        EXPECT_EQ(a_->program_input_key, step.fetched) << step.what;
    }
}

// Linking and getting an executable are separate outcomes. All five sets must link, but the
// separable fragment stage alone ends with a null executable, while a vertex stage alone or a
// compute stage gets one.
TEST_F(GlesDeclaredProgramTest, SeparableStageSetsThatCannotRunAloneGetNoExecutable)
{
    const char vertex[] = "//! out vec4 shade\n";
    const char fragment[] = "//! in vec4 shade\n//! out vec4 colour\n";
    struct Case {
        const char *what;
        GLint separable;
        std::vector<std::pair<GLenum, const char *>> shaders;
        bool executable;
    } cases[] = {
        {"whole", 0, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, true},
        {"separable pair", 1, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, true},
        {"vertex alone", 1, {{GL_VERTEX_SHADER, vertex}}, true},
        {"fragment alone", 1, {{GL_FRAGMENT_SHADER, fragment}}, false},
        {"compute", 0, {{GL_COMPUTE_SHADER, "//! local_size 4 1 1\n"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint program = Program(a_, c.shaders, c.separable);
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        gles_link_result *result = ResultOf(a_, program);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->executable != nullptr, c.executable);
        // Every linked program can be used; one without an executable of
        // its own binds none.
        gles_program_use(a_, program);
        EXPECT_EQ(take_error(a_), kNoError);
        // For the fragment-only row both sides are null, which shows that using such a program
        // succeeds and binds nothing.
        EXPECT_EQ(gles_program_get_current_executable(a_), result->executable);
        // Unbinds before the next row, so an executable left over from this one cannot be mistaken
        // for the next result.
        gles_program_use(a_, 0);
    }
}

TEST_F(GlesDeclaredProgramTest, ProgramQueriesCountTheLinkedInterface)
{
    GLuint unlinked = gles_program_create(a_);
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    // Maximum lengths include the terminating null: normal_direction has 16 characters and gives
    // 17. Block members count under their bare names, so specular_colour gives 15 + 1 = 16 with no
    // Material prefix.
    struct Case {
        GLenum pname;
        GLint value;
    } cases[] = {
        {GL_ACTIVE_ATTRIBUTES, 2},
        {GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, GLint(strlen("normal_direction") + 1)},
        // Two samplers, mvp, tint, gain and the block's two members.
        {GL_ACTIVE_UNIFORMS, 7},
        {GL_ACTIVE_UNIFORM_MAX_LENGTH, GLint(strlen("specular_colour") + 1)},
        {GL_ACTIVE_UNIFORM_BLOCKS, 1},
        {GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH, GLint(strlen("Material") + 1)},
        {GL_ACTIVE_ATOMIC_COUNTER_BUFFERS, 0},
        {GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pname);
        // Asked through b_ although a_ built the program, so the counts must come from shared
        // program state. The never-linked program answers 0 to the same queries without raising an
        // error.
        EXPECT_EQ(ProgramInt(b_, program, c.pname), c.value);
        EXPECT_EQ(ProgramInt(b_, unlinked, c.pname), 0);
    }
    EXPECT_EQ(take_error(b_), kNoError);

    // A program without a vertex stage has no attributes.
    GLuint fragment_only = Program(a_, {{GL_FRAGMENT_SHADER, kFragment}}, 1);
    ASSERT_EQ(ProgramInt(a_, fragment_only, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, fragment_only);
    EXPECT_EQ(ProgramInt(a_, fragment_only, GL_ACTIVE_ATTRIBUTES), 0);
    EXPECT_EQ(ProgramInt(a_, fragment_only, GL_ACTIVE_UNIFORMS), 5);
}

TEST_F(GlesDeclaredProgramTest, TheWorkGroupSizeIsTheDeclaredOne)
{
    GLuint sized = Program(a_, {{GL_COMPUTE_SHADER, "#version 310 es\n//! local_size 8 4 2\n"}});
    ASSERT_EQ(ProgramInt(a_, sized, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, sized);
    // The -7 values cannot be a work group size, so an element the query fails to write shows up
    // in the checks.
    GLint size[3] = {-7, -7, -7};
    gles_program_get_iv(a_, sized, GL_COMPUTE_WORK_GROUP_SIZE, size);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 4);
    EXPECT_EQ(size[2], 2);
    // The linker refuses a compute stage without one.
    GLuint unsized = Program(a_, {{GL_COMPUTE_SHADER, "#version 310 es\n//! uniform vec4 v\n"}});
    // A refused link is reported through the link status and the log, not through the context's
    // error.
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, unsized, GL_LINK_STATUS), GL_FALSE);
    EXPECT_NE(ProgramLog(a_, unsized).find("fixed local size"), std::string::npos) << ProgramLog(a_, unsized);
}

TEST_F(GlesDeclaredProgramTest, ShadersAndLinksFailWithTheCompilersLogsAndNoError)
{
    const char broken[] = "//! fail 0:7: S0032: no default precision defined for variable 'v'\n";
    GLuint shader = Shader(a_, GL_FRAGMENT_SHADER, broken);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ShaderInt(a_, shader, GL_COMPILE_STATUS), GL_FALSE);
    const std::string log = "0:7: S0032: no default precision defined for variable 'v'\n";
    // The queried length includes the terminating null and the length returned with the text does
    // not. This log has 58 characters with its newline, so the query gives 59 and the copy reports
    // 58.
    EXPECT_EQ(ShaderInt(a_, shader, GL_INFO_LOG_LENGTH), GLint(log.size() + 1));
    char text[128] = {};
    GLsizei length = -1;
    gles_shader_get_info_log(a_, shader, sizeof text, &length, text);
    EXPECT_EQ(std::string(text), log);
    EXPECT_EQ(length, GLsizei(log.size()));

    // A vertex shader that compiled and fails only at link: a varying the
    // fragment stage reads is written by no one.
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, "//! out vec4 other\n"},
                                  {GL_FRAGMENT_SHADER, "//! in vec4 shade\n//! out vec4 colour\n"}});
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
    EXPECT_NE(ProgramLog(a_, program), "") << "the linker's log";
    // The program has never linked successfully, so the failed link leaves it without a result to
    // read.
    EXPECT_EQ(ResultOf(a_, program), nullptr);
}

} // namespace
