// Program pipelines over programs whose shaders declare their interfaces:
// names and objects, glUseProgramStages and glActiveShaderProgram, the
// validation rules and their logs, glCreateShaderProgramv, and the program
// state a draw or dispatch prepares (its checks, the executables of
// pipelines and the context's cache of them, the buffers recorded).

#include <string.h>

#include <memory>

#include <GLES3/gl32.h>

#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// What take_error gives when nothing is pending: the no-error code with an empty message.
// Comparing against it therefore checks both halves of the pair.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

// The output shade here and the input shade of kFragment agree in name and type. The validation
// cases rely on that match and break it on purpose with other fragment texts.
const char kVertex[] = "#version 310 es\n//! out vec4 shade\n";
const char kFragment[] = "#version 310 es\n//! in vec4 shade\n//! out vec4 colour\n";
// No outputs are declared, so a pipeline that pairs this with kTessControl has no varying to
// mismatch and fails only on the missing evaluation stage.
const char kBareVertex[] = "#version 320 es\n//! stage vertex\n";
const char kTessControl[] = "#version 320 es\n//! stage tess_control\n";
const char kGeometry[] = "#version 320 es\n//! stage geometry\n";
const char kCompute[] = "#version 310 es\n//! local_size 4 1 1\n";

// Works on two contexts, a_ and b_, and one draw record that lives as long as the test. Because
// draw_ survives from one Draw() to the next, a test can see which checks a second draw repeats
// and which it skips.
class GlesPipelineTest : public GlesDeclaredProgramTest {
  protected:
    // Links the shaders into one program with the separable argument set, which a program needs
    // before gles_pipeline_use_program_stages accepts it. A failed link marks the test as failed
    // but still returns the name, so the test runs on.
    GLuint Separable(std::vector<std::pair<GLenum, const char *>> shaders)
    {
        GLuint program = Program(a_, std::move(shaders), 1);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        return program;
    }
    // Reserves a name only. The pipeline object comes into being on a later use, such as
    // installing a program or querying a parameter.
    GLuint Gen()
    {
        GLuint name = 0;
        gles_pipeline_gen(a_, 1, &name);
        return name;
    }
    // Gives direct access to the pipeline behind a name, creating the object if the name is
    // generated but not yet used. Tests read and overwrite its fields through this pointer, so it
    // must not be used after the pipeline is deleted.
    gles_program_pipeline *Object(GLuint name)
    {
        gles_program_pipeline *pipeline = nullptr;
        EXPECT_TRUE(gles_pipeline_lookup_or_create(a_, name, &pipeline));
        return pipeline;
    }
    GLint PipelineInt(GLuint name, GLenum pname)
    {
        // No query here is expected to give -7, so a call that fails without writing its result
        // shows up as a mismatch instead of passing for a 0.
        GLint value = -7;
        gles_pipeline_get_iv(a_, name, pname, &value);
        return value;
    }
    std::string PipelineLog(GLuint name)
    {
        // Zeroed so that a refused query reads as an empty log. The longest validation text
        // compared in these tests is a little over 100 characters, so 256 bytes do not cut it.
        char text[256] = {};
        gles_pipeline_get_info_log(a_, name, sizeof text, nullptr, text);
        return text;
    }
    // The validation status, with the log a failure left.
    std::pair<bool, std::string> Validate(GLuint name)
    {
        gles_pipeline_validate_api(a_, name);
        return {PipelineInt(name, GL_VALIDATE_STATUS) == GL_TRUE, PipelineLog(name)};
    }
    // A pipeline of {stage bits, program} installs, bound.
    GLuint Bound(std::vector<std::pair<GLbitfield, GLuint>> installs)
    {
        // Installs run in the order given, so a later entry replaces an earlier one for the same
        // stage. Errors are not checked here; they stay pending for the caller's next take_error.
        GLuint name = Gen();
        for (const auto &i : installs)
            gles_pipeline_use_program_stages(a_, name, i.first, i.second);
        gles_pipeline_bind(a_, name);
        return name;
    }
    // What the draw path does before a draw is recorded; the lists are
    // the draw's own.
    bool Draw()
    {
        // The recorded lists start empty for each draw, but program_prepared is left alone on
        // purpose: it carries the knowledge that the last draw already passed its program checks.
        draw_->read_count = draw_->write_count = 0;
        // Cleared so that DrawnProgram() cannot report the program of an earlier draw when this
        // one is refused.
        draw_->program = nullptr;
        gles_draw_refresh_program_stages(a_, draw_.get());
        // The vertex stage check reads the stages refreshed just above, so the order matters. If
        // it fails, nothing is prepared, and the caller sees only false plus whatever error was
        // raised.
        return gles_program_check_draw_vertex_stage(a_, &draw_->stages) && gles_program_prepare_draw(a_, draw_.get());
    }
    // The GPU program a prepared draw records.
    const void *DrawnProgram() const { return draw_->program; }

    // The record is too large for the stack.
    std::unique_ptr<gles_draw_call_state> draw_ = std::make_unique<gles_draw_call_state>();
};

// Checks that a refused call leaves the slots and the change counter untouched, then that an
// accepted one rewrites each stage named by the bits: with the program where it has that stage,
// with 0 where it has not.
TEST_F(GlesPipelineTest, UseProgramStagesChecksItsArgumentsAndFillsTheStagesOfTheProgram)
{
    GLuint both = Separable({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    GLuint fragment = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    // Linked from the same shaders as both but without the separable argument, so that flag alone
    // explains why it is refused for single stages.
    GLuint whole = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    GLuint unlinked = gles_program_create(a_);
    GLuint name = Gen();
    EXPECT_EQ(gles_pipeline_is_pipeline(a_, name), GL_FALSE) << "a generated name has no object yet";

    // One refused call: the stage bits, the program and the exact error. 0x40 is the first bit
    // above GL_COMPUTE_SHADER_BIT (0x20), so it names no stage.
    struct Case {
        GLbitfield stages;
        GLuint program;
        Error error;
    } refused[] = {
        {0x40,
         fragment,
         {GLES_ERROR_INVALID_VALUE,
          "bits other than GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT and GL_STENCIL_BUFFER_BIT are set in <mask>"}},
        {GL_ALL_SHADER_BITS,
         whole,
         {GLES_ERROR_INVALID_OPERATION, "<program> cannot be bound for individual pipeline stages"}},
        {GL_FRAGMENT_SHADER_BIT,
         unlinked,
         {GLES_ERROR_INVALID_OPERATION, "<program> could not be made part of current state. <program> is not linked"}},
    };
    // A valid install comes first so that the refused calls have something to damage: the fragment
    // slot must still hold this program after each of them.
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, fragment);
    ASSERT_EQ(take_error(a_), kNoError);
    // The counter tells later validations and draws that the pipeline changed. A refused call that
    // advanced it would cause needless rework even with the slots intact.
    uint32_t changes = Object(name)->change_counter;
    for (const Case &c : refused) {
        gles_pipeline_use_program_stages(a_, name, c.stages, c.program);
        EXPECT_EQ(take_error(a_), c.error) << c.stages;
        EXPECT_EQ(PipelineInt(name, GL_FRAGMENT_SHADER), GLint(fragment)) << "the pipeline is as it was";
        EXPECT_EQ(Object(name)->change_counter, changes);
    }
    gles_pipeline_use_program_stages(a_, name + 7, GL_VERTEX_SHADER_BIT, both);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<pipeline> is not a value generated by OpenGL"));
    EXPECT_EQ(gles_pipeline_is_pipeline(a_, name + 7), GL_FALSE);

    // Every stage the program has, and none of the others.
    gles_pipeline_use_program_stages(a_, name, GL_COMPUTE_SHADER_BIT, fragment);
    // both has a vertex and a fragment shader, so those two slots get its name and the other four
    // read 0, including the compute slot named by the call before.
    gles_pipeline_use_program_stages(a_, name, GL_ALL_SHADER_BITS, both);
    EXPECT_EQ(take_error(a_), kNoError);
    const GLenum stages[] = {GL_VERTEX_SHADER,       GL_FRAGMENT_SHADER,        GL_GEOMETRY_SHADER,
                             GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER, GL_COMPUTE_SHADER};
    const GLint expected[] = {GLint(both), GLint(both), 0, 0, 0, 0};
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(PipelineInt(name, stages[i]), expected[i]) << stages[i];
    // The fragment program has no vertex shader, so naming all stages empties the vertex slot that
    // held both instead of leaving the old program there.
    gles_pipeline_use_program_stages(a_, name, GL_ALL_SHADER_BITS, fragment);
    EXPECT_EQ(PipelineInt(name, GL_VERTEX_SHADER), 0);
    EXPECT_EQ(PipelineInt(name, GL_FRAGMENT_SHADER), GLint(fragment));
    // Program 0 is not an error here: it empties the stages named by the bits.
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, 0);
    EXPECT_EQ(PipelineInt(name, GL_FRAGMENT_SHADER), 0);

    // The active program needs no separability.
    gles_pipeline_active_shader_program(a_, name, whole);
    // The same program was refused for the stages above. Being active only makes it the target of
    // uniform calls, so it does not have to serve single stages.
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(PipelineInt(name, GL_ACTIVE_PROGRAM), GLint(whole));
    EXPECT_EQ(gles_pipeline_is_pipeline(a_, name), GL_TRUE);
}

// Follows one name from generation to deletion. The order of the steps counts: the log query must
// fail before any other call has created the object, and succeed after the parameter query has.
TEST_F(GlesPipelineTest, NamesBindingDeletionAndTheLogOfAPipelineNeverUsed)
{
    GLuint name = Gen();
    char text[16] = "x";
    GLsizei length = -1;
    gles_pipeline_get_info_log(a_, name, sizeof text, &length, text);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<pipeline> is does not represent an existing pipeline object"));
    // A refused query must not write its outputs; -1 was put there beforehand to show it.
    EXPECT_EQ(length, -1);
    gles_pipeline_get_info_log(a_, name, -1, &length, text);
    // The name still has no object at this point, yet the error is about the size, so the size is
    // checked before the pipeline is looked up.
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<bufSize> is less than 0"));

    // A query makes the object; its log is empty.
    EXPECT_EQ(PipelineInt(name, GL_INFO_LOG_LENGTH), 0);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_pipeline_is_pipeline(a_, name), GL_TRUE);
    gles_pipeline_get_info_log(a_, name, sizeof text, &length, text);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(text, "");
    // GL_LINK_STATUS belongs to programs, not to pipelines, so it is refused although the object
    // now exists.
    gles_pipeline_get_iv(a_, name, GL_LINK_STATUS, &length);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));

    gles_object_label(a_, GL_PROGRAM_PIPELINE, name, -1, "sky pass");
    GLsizei label_length = 0;
    gles_get_object_label(a_, GL_PROGRAM_PIPELINE, name, sizeof text, &label_length, text);
    EXPECT_EQ(take_error(a_), kNoError);
    // The returned length leaves out the terminator: 8 for this label, which fits the 16 byte
    // buffer whole.
    EXPECT_EQ(std::string(text, size_t(label_length)), "sky pass");

    gles_pipeline_bind(a_, name);
    EXPECT_EQ(gles_pipeline_get_bound_name(a_), name);
    gles_pipeline_bind(a_, name + 5);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<pipeline> is not a value generated by OpenGL"));
    // A failed bind keeps the previous binding rather than falling back to 0.
    EXPECT_EQ(gles_pipeline_get_bound_name(a_), name);
    // Pipelines are the context's own.
    EXPECT_EQ(gles_pipeline_is_pipeline(b_, name), GL_FALSE);

    // Zero and a name that was not generated are skipped silently, and the loop must go on past
    // them to reach the real name in the last place.
    const GLuint names[3] = {0, name + 9, name};
    gles_pipeline_delete(a_, 3, names);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_pipeline_get_bound_name(a_), 0u) << "deleting the bound pipeline unbinds it";
    EXPECT_EQ(gles_pipeline_is_pipeline(a_, name), GL_FALSE);
    // Deletion gives the name back as well as the object, so binding it again fails just like a
    // name that was never generated.
    gles_pipeline_bind(a_, name);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<pipeline> is not a value generated by OpenGL"));
    // The negative count has to be refused before the array is touched, since the pointer is null.
    gles_pipeline_gen(a_, -1, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<n> is negative"));
}

// Each case builds a fresh pipeline, so no earlier result can be reused, and checks status, log
// text and log length together.
TEST_F(GlesPipelineTest, ValidationFailsWithTheTextOfTheFirstBrokenRule)
{
    GLuint both = Separable({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    GLuint vertex = Separable({{GL_VERTEX_SHADER, kVertex}});
    GLuint fragment = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    GLuint bare = Separable({{GL_VERTEX_SHADER, kBareVertex}});
    // Linking a lone control stage works because the program is separable; the missing evaluation
    // stage is an error only once a pipeline is validated.
    GLuint control = Separable({{GL_TESS_CONTROL_SHADER, kTessControl}});
    GLuint geometry = Separable({{GL_GEOMETRY_SHADER, kGeometry}});
    GLuint compute = Separable({{GL_COMPUTE_SHADER, kCompute}});
    // Two inputs against the single output of kVertex break the rule on the count. The next two
    // programs keep the count at one, so they get past it and fail on the name and on the type.
    GLuint two_inputs =
        Separable({{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 shade\n//! in vec4 glow\n//! out vec4 c\n"}});
    GLuint other_name = Separable({{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 glow\n//! out vec4 c\n"}});
    GLuint other_type = Separable({{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec2 shade\n//! out vec4 c\n"}});

    const char *partial = "The program installed only for part of the stages it was linked for";
    // A null-free table row: log is the empty string for valid pipelines, and also for the empty
    // pipeline, which fails without leaving any text.
    struct Case {
        const char *what;
        std::vector<std::pair<GLbitfield, GLuint>> installs;
        bool valid;
        const char *log;
    } cases[] = {
        {"empty", {}, false, ""},
        {"fragment only", {{GL_FRAGMENT_SHADER_BIT, fragment}}, true, ""},
        {"compute only", {{GL_COMPUTE_SHADER_BIT, compute}}, true, ""},
        {"one program, every stage", {{GL_ALL_SHADER_BITS, both}}, true, ""},
        {"two programs", {{GL_VERTEX_SHADER_BIT, vertex}, {GL_FRAGMENT_SHADER_BIT, fragment}}, true, ""},
        {"vertex program with a fragment stage",
         {{GL_VERTEX_SHADER_BIT, both}, {GL_FRAGMENT_SHADER_BIT, fragment}},
         false,
         partial},
        {"fragment stage of a program left out", {{GL_VERTEX_SHADER_BIT, both}}, false, partial},
        {"more inputs than outputs",
         {{GL_VERTEX_SHADER_BIT, vertex}, {GL_FRAGMENT_SHADER_BIT, two_inputs}},
         false,
         "The number of varyings in the programA program differ from the number of varyings in the programB "
         "program"},
        {"no input of the name",
         {{GL_VERTEX_SHADER_BIT, vertex}, {GL_FRAGMENT_SHADER_BIT, other_name}},
         false,
         "Either the programA varying does not have a match in programB shader or they differ on declaration"},
        {"an input of another type",
         {{GL_VERTEX_SHADER_BIT, vertex}, {GL_FRAGMENT_SHADER_BIT, other_type}},
         false,
         "Either the programA varying does not have a match in programB shader or they differ on declaration"},
        {"tess control without evaluation",
         {{GL_VERTEX_SHADER_BIT, bare}, {GL_TESS_CONTROL_SHADER_BIT, control}},
         false,
         "There is missing active program for the tessellation evaluation stage"},
        {"geometry without vertex",
         {{GL_GEOMETRY_SHADER_BIT, geometry}},
         false,
         "There is missing active program for the vertex stage"},
    };
    for (const Case &c : cases) {
        GLuint name = Gen();
        for (const auto &i : c.installs)
            gles_pipeline_use_program_stages(a_, name, i.first, i.second);
        // The installs themselves must succeed; otherwise validation would judge a different
        // pipeline from the one the case describes.
        ASSERT_EQ(take_error(a_), kNoError) << c.what;
        auto result = Validate(name);
        EXPECT_EQ(result.first, c.valid) << c.what;
        EXPECT_EQ(result.second, c.log) << c.what;
        // The reported length counts the terminator, except that an empty log gives 0 and not 1.
        // The 52 characters of the missing vertex stage message, for example, give 53.
        GLint expected_length = c.log[0] != '\0' ? GLint(strlen(c.log) + 1) : 0;
        EXPECT_EQ(PipelineInt(name, GL_INFO_LOG_LENGTH), expected_length) << c.what;
        EXPECT_EQ(take_error(a_), kNoError) << c.what << ": validation raises no error";
    }
}

// Shows when a validation result is reused and when it is worked out again, by planting a wrong
// result and watching whether it survives.
TEST_F(GlesPipelineTest, AValidationHoldsUntilTheSlotsOrTheirProgramsChange)
{
    GLuint vertex = Separable({{GL_VERTEX_SHADER, kVertex}});
    GLuint fragment = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    GLuint name = Gen();
    gles_pipeline_use_program_stages(a_, name, GL_VERTEX_SHADER_BIT, vertex);
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, fragment);
    ASSERT_TRUE(Validate(name).first);

    // Nothing changed: the second call keeps the first result.
    gles_program_pipeline *pipeline = Object(name);
    // The pipeline is valid, so this false status serves as a marker: as long as Validate()
    // reports failure the stored result was reused, and a fresh validation would turn it back to
    // true.
    pipeline->validate_status = 0;
    EXPECT_FALSE(Validate(name).first);
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, fragment);
    EXPECT_FALSE(Validate(name).first) << "installing the same program again changes nothing";
    gles_pipeline_use_program_stages(a_, name, GL_COMPUTE_SHADER_BIT, 0);
    EXPECT_FALSE(Validate(name).first) << "emptying an empty slot changes nothing";

    // A relink in this context reaches the pipeline through the instance:
    // the slot holds the new link result, and without the flag the
    // program no longer serves single stages.
    gles_link_result *before = pipeline->results[GLES_PIPELINE_SLOT_FRAGMENT];
    gles_program_link(a_, fragment);
    // The old pointer is only compared, not followed, since the relink may have released the
    // result it points to.
    EXPECT_NE(pipeline->results[GLES_PIPELINE_SLOT_FRAGMENT], before);
    EXPECT_EQ(pipeline->results[GLES_PIPELINE_SLOT_FRAGMENT], ResultOf(a_, fragment));
    // The planted failure is gone, which proves that the relink counted as a change and the rules
    // ran again.
    EXPECT_TRUE(Validate(name).first);
    gles_program_parameteri(a_, fragment, GL_PROGRAM_SEPARABLE, 0);
    gles_program_link(a_, fragment);
    ASSERT_EQ(ProgramInt(a_, fragment, GL_LINK_STATUS), GL_FALSE) << "a fragment shader alone links only separable";
    // The vertex program is now to be linked as a whole program, so it needs a fragment shader of
    // its own. The link has to succeed for the pipeline to pick up a result that no longer serves
    // single stages.
    gles_program_parameteri(a_, vertex, GL_PROGRAM_SEPARABLE, 0);
    GLuint fs = gles_shader_create(a_, GL_FRAGMENT_SHADER);
    const char *text = kFragment;
    gles_shader_source(a_, fs, 1, &text, nullptr);
    gles_shader_compile(a_, fs);
    gles_program_attach_shader(a_, vertex, fs);
    // The attachment keeps the shader alive, so deleting it before the link only drops the name's
    // own hold.
    gles_shader_delete(a_, fs);
    gles_program_link(a_, vertex);
    ASSERT_EQ(ProgramInt(a_, vertex, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, vertex);
    auto result = Validate(name);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second,
              "One of the PPO's installed programs was re-linked with GL_PROGRAM_SEPARABLE flag set to GL_FALSE");
}

// A failed compile still returns a program, unlinked and with the compiler's text in its log, and
// raises no error. Only a fault in the call's own arguments returns 0.
TEST_F(GlesPipelineTest, CreateShaderProgramvLinksASeparableProgramOrKeepsTheCompileLog)
{
    const char *good[] = {kFragment};
    GLuint program = gles_program_create_shader_programv(a_, GL_FRAGMENT_SHADER, 1, good);
    ASSERT_NE(program, 0u);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE);
    EXPECT_EQ(ProgramInt(a_, program, GL_PROGRAM_SEPARABLE), GL_TRUE);
    EXPECT_EQ(ProgramInt(a_, program, GL_ATTACHED_SHADERS), 0) << "the shader is detached and gone";

    // The declaration line makes the compile fail with the text that follows it, which must then
    // be found inside the program's log.
    const char *bad[] = {"//! fail 0:3: S0001: syntax error\n"};
    program = gles_program_create_shader_programv(a_, GL_VERTEX_SHADER, 1, bad);
    ASSERT_NE(program, 0u);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
    EXPECT_NE(ProgramLog(a_, program).find("0:3: S0001: syntax error"), std::string::npos) << ProgramLog(a_, program);

    // An error of the call itself gives 0 and is reported; one pending from
    // before wins.
    EXPECT_EQ(gles_program_create_shader_programv(a_, GL_TEXTURE_2D, 1, good), 0u);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM);
    gles_set_error(a_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    EXPECT_NE(gles_program_create_shader_programv(a_, GL_FRAGMENT_SHADER, 1, good), 0u);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"));
}

// Exercises three draw checks on a plain current program. The steps build on each other: flags
// written into the link result stay there until the end of the test.
TEST_F(GlesPipelineTest, DrawChecksOfTheCurrentProgram)
{
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, kVertex},
                                  {GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 shade\n//! out vec4 colour\n"
                                                       "//! uniform sampler2D flat_map\n"
                                                       "//! uniform samplerCube sky\n"}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    gles_link_result *result = ResultOf(a_, program);
    GLint sky = gles_program_get_uniform_location(a_, program, "sky");
    ASSERT_GE(sky, 0);
    // Sampler uniforms start at unit 0, so without this the 2D and the cube sampler would share
    // that unit and even the first draw would be refused.
    gles_uniform1i(a_, sky, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    ASSERT_TRUE(Draw());
    // Without a pipeline the draw uses the executable made by the program's own link.
    EXPECT_EQ(DrawnProgram(), cpom_program_get_gpu_state(result->executable));

    // The cube sampler onto the 2D sampler's unit: the next draw refuses.
    gles_uniform1i(a_, sky, 0);
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the current program state is not valid"));
    // Setting the uniform is enough to have the units checked again; program_prepared does not
    // have to be cleared by hand.
    gles_uniform1i(a_, sky, 2);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(take_error(a_), kNoError);

    // Pixel local storage used but not enabled.
    result->shader_property_flags |= GLES_SHADER_PROPERTY_PLS_WRITE;
    // The flag was written straight into the link result, which nothing notices as a change.
    // Without this reset the draw would count as prepared and skip the check under test.
    draw_->program_prepared = 0;
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "cannot draw using a program which accesses shader pixel local storage when shader "
                                    "pixel local storage is not enabled"));
    a_->draw_flags |= GLES_DRAW_PLS_ACTIVE;
    EXPECT_TRUE(Draw());
    // The link result still says the shader writes pixel local storage. The draws below pass all
    // the same, because the draw just made prepared the program and this check is not repeated.
    a_->draw_flags &= ~GLES_DRAW_PLS_ACTIVE;

    // Advanced blending against the equations the shader declares.
    gles_state_set_blend_enable(a_, 0, 1);
    gles_blend_equation(a_, GL_MULTIPLY_KHR);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_TRUE(Draw()) << "every equation declared";
    // Only the screen equation is now declared, so multiply is refused and screen passes.
    // program_prepared is not reset here, yet the next draw must fail: the blend equation is
    // compared even when the program is already prepared.
    result->blend_support = 1u << 1; // blend_support_screen
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_OPERATION, "fragment shader used with incompatible advanced blending equation"));
    gles_blend_equation(a_, GL_SCREEN_KHR);
    EXPECT_TRUE(Draw());
    gles_state_set_blend_enable(a_, 0, 0);
    // Multiply is still missing from the declared equations, so this draw passes only because
    // blending is disabled.
    gles_blend_equation(a_, GL_MULTIPLY_KHR);
    EXPECT_TRUE(Draw()) << "blending off";
}

// A draw with nothing to produce returns false and leaves no error, while a pipeline that breaks a
// rule returns false with one. Callers cannot tell the two apart by the return value.
TEST_F(GlesPipelineTest, DrawsWithNothingToRunAreSkippedWithoutAnError)
{
    GLuint vertex_only = Separable({{GL_VERTEX_SHADER, kVertex}});
    GLuint geometry = Separable({{GL_GEOMETRY_SHADER, kGeometry}});
    EXPECT_FALSE(Draw()) << "no program, no pipeline";
    EXPECT_EQ(take_error(a_), kNoError);

    Bound({{GL_VERTEX_SHADER_BIT, vertex_only}});
    EXPECT_FALSE(Draw()) << "no fragment stage, no capture, no query";
    EXPECT_EQ(take_error(a_), kNoError);

    // A geometry stage without a vertex stage is a broken pipeline, not an idle one, so this time
    // an error is raised.
    Bound({{GL_GEOMETRY_SHADER_BIT, geometry}});
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_OPERATION, "There is missing active program for the vertex stage"));

    // Sampler types that clash across two programs are a draw-time error.
    GLuint vs = Separable({{GL_VERTEX_SHADER, "#version 310 es\n//! out vec4 shade\n//! uniform sampler2D m\n"}});
    GLuint fs = Separable(
        {{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 shade\n//! out vec4 c\n//! uniform samplerCube e\n"}});
    // Both samplers are left at their initial unit 0. Each program has one sampler type and links
    // without trouble; the clash of 2D and cube exists only in the combination.
    GLuint name = Bound({{GL_VERTEX_SHADER_BIT, vs}, {GL_FRAGMENT_SHADER_BIT, fs}});
    EXPECT_TRUE(Validate(name).first) << "glValidateProgramPipeline leaves the sampler types to the draw";
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "Any two active samplers in the set of active program objects are of different "
                                    "types, but refer to the same texture image unit"));
}

// Covers the context's cache of pipeline executables: when two pipelines share an entry, which
// programs are kept out of it, and what a relink in this context or in another one does to it.
TEST_F(GlesPipelineTest, PipelinesOfTheSameProgramsShareOneExecutableUntilARelink)
{
    // Program names first, so that they are known: 1 to 4, then 8.
    GLuint names[8];
    for (GLuint &n : names)
        n = gles_program_create(a_);
    // The cache keys below are written out from program names, so the test stops here unless
    // numbering starts at 1.
    ASSERT_EQ(names[0], 1u);
    // Separability is set before the link because it takes effect only there. A failed assertion
    // returns from the lambda alone, so the test itself carries on.
    auto link = [&](GLuint program, GLenum type, const char *text) {
        gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, 1);
        GLuint shader = gles_shader_create(a_, type);
        gles_shader_source(a_, shader, 1, &text, nullptr);
        gles_shader_compile(a_, shader);
        gles_program_attach_shader(a_, program, shader);
        gles_shader_delete(a_, shader);
        gles_program_link(a_, program);
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    };
    link(3, GL_VERTEX_SHADER, kVertex);
    // Same shader text as program 3. The cache goes by program name, so this program must still
    // get an executable of its own.
    link(8, GL_VERTEX_SHADER, kVertex);
    link(4, GL_FRAGMENT_SHADER, kFragment);
    GLuint high = 0;
    // Uses up names until one reaches 300, which does not fit the eight bits a program gets in the
    // key. Cut to eight bits, 300 would become 44 and collide with the entries of program 44.
    while (high < 300)
        high = gles_program_create(a_);
    link(high, GL_VERTEX_SHADER, kVertex);

    struct Drawn {
        gles_program_pipeline *pipeline;
        const void *gpu_program;
    };
    // Makes a new pipeline for each call. Two calls with the same programs can therefore share an
    // executable only through the context's cache, not through the pipeline.
    auto draw = [&](GLuint vs, GLuint fs) {
        GLuint name = Bound({{GL_VERTEX_SHADER_BIT, vs}, {GL_FRAGMENT_SHADER_BIT, fs}});
        EXPECT_TRUE(Draw()) << take_error(a_).second;
        gles_program_pipeline *pipeline = Object(name);
        EXPECT_NE(pipeline->graphics_executable, nullptr);
        EXPECT_EQ(gles_program_get_current_executable(a_), pipeline->graphics_executable);
        return Drawn{pipeline, DrawnProgram()};
    };
    Drawn a = draw(3, 4);
    Drawn a2 = draw(3, 4);
    Drawn b = draw(8, 4);
    EXPECT_NE(a.gpu_program, nullptr);
    EXPECT_EQ(a.pipeline->graphics_executable, a2.pipeline->graphics_executable);
    EXPECT_EQ(a.gpu_program, a2.gpu_program);
    EXPECT_NE(a.pipeline->graphics_executable, b.pipeline->graphics_executable);
    Drawn c = draw(high, 4);
    Drawn c2 = draw(high, 4);
    EXPECT_NE(c.pipeline->graphics_executable, c2.pipeline->graphics_executable)
        << "a name of 300 keeps the combination out of the cache";

    // Another context relinks program 3: the combination cached here is
    // stale, and the next draw builds from the new link.
    gles_program_link(b_, 3);
    // The pipelines drawn since then replaced the binding, so the first one has to be bound again
    // before it can notice the other context's relink.
    gles_pipeline_bind(a_, a.pipeline->name);
    EXPECT_TRUE(Draw());
    ASSERT_NE(a.pipeline->graphics_executable, nullptr);
    // The executable must hold the storage of the new link; the old storage here would mean that
    // the stale cache entry had been used.
    EXPECT_EQ(a.pipeline->graphics_executable->storages[CPOM_SLOT_VERTEX], ResultOf(a_, 3)->storage);

    cutils_ptrdict *cache = &a_->program_state->pipeline_executables;
    // The vertex program's name sits in bits 24 to 31 and the fragment program's in bits 16 to 23:
    // programs 3 and 4 give 0x03040000, programs 8 and 4 give 0x08040000.
    const uintptr_t key_a = 3u << 24 | 4u << 16;
    const uintptr_t key_b = 8u << 24 | 4u << 16;
    ASSERT_TRUE(cutils_ptrdict_contains(cache, key_a));
    ASSERT_TRUE(cutils_ptrdict_contains(cache, key_b));
    gles_program_link(a_, 3);
    // A relink in this context drops the entry at once, without waiting for a draw, and only where
    // the relinked program takes part: the entry of programs 8 and 4 stays.
    EXPECT_FALSE(cutils_ptrdict_contains(cache, key_a));
    EXPECT_TRUE(cutils_ptrdict_contains(cache, key_b));
    EXPECT_EQ(a.pipeline->graphics_executable, nullptr) << "the relink reached the pipeline too";

    // The next draw builds anew, and the cache keeps it.
    gles_pipeline_bind(a_, a.pipeline->name);
    EXPECT_TRUE(Draw());
    EXPECT_NE(a.pipeline->graphics_executable, nullptr);
    EXPECT_TRUE(cutils_ptrdict_contains(cache, key_a));
    EXPECT_EQ(take_error(a_), kNoError);
}

// A draw through a pipeline fetches the attributes its vertex program
// reads, whatever the fragment program's.
TEST_F(GlesPipelineTest, APipelineDrawFetchesTheVertexProgramsInputs)
{
    const char vertex[] = "#version 310 es\n//! in vec4 position\n//! in vec2 coords\n//! out vec4 shade\n";
    GLuint vertex_program = Separable({{GL_VERTEX_SHADER, vertex}});
    GLuint fragment_program = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    // The locations are asked for rather than assumed, and must differ, or the two bits of the
    // expected key would fall together.
    const GLint position = gles_program_get_attrib_location(a_, vertex_program, "position");
    const GLint coords = gles_program_get_attrib_location(a_, vertex_program, "coords");
    ASSERT_GE(position, 0);
    ASSERT_GE(coords, 0);
    ASSERT_NE(position, coords);
    Bound({{GL_VERTEX_SHADER_BIT, vertex_program}, {GL_FRAGMENT_SHADER_BIT, fragment_program}});
    ASSERT_EQ(a_->program_input_key, 0u);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(take_error(a_), kNoError);
    // The key has one bit for each attribute location read. With the inputs at locations 0 and 1,
    // for example, it is 1 | 2 = 3.
    EXPECT_EQ(a_->program_input_key, uint16_t(1u << position | 1u << coords));
}

// Plants a flag that would fail the checks, then uses it to tell which calls make a prepared draw
// run them again.
TEST_F(GlesPipelineTest, APreparedDrawSkipsTheProgramChecksUntilSomethingChanges)
{
    GLuint vs = Separable({{GL_VERTEX_SHADER, kVertex}});
    GLuint fs = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    GLuint name = Bound({{GL_VERTEX_SHADER_BIT, vs}, {GL_FRAGMENT_SHADER_BIT, fs}});
    ASSERT_TRUE(Draw());
    EXPECT_EQ(draw_->program_prepared, 1);
    gles_program_pipeline *pipeline = Object(name);
    cpom_program_executable *built = pipeline->graphics_executable;

    // A check that would now fail is not run again for the same programs.
    pipeline->results[GLES_PIPELINE_SLOT_FRAGMENT]->shader_property_flags |= GLES_SHADER_PROPERTY_PLS_READ;
    EXPECT_TRUE(Draw());
    EXPECT_EQ(pipeline->graphics_executable, built);
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, fs);
    EXPECT_TRUE(Draw()) << "the same program again is no change";
    // The slot ends up with the program it had before, but emptying and refilling it are two real
    // changes. The checks run again and now meet the planted flag while pixel local storage is not
    // enabled.
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, 0);
    gles_pipeline_use_program_stages(a_, name, GL_FRAGMENT_SHADER_BIT, fs);
    EXPECT_FALSE(Draw());
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
}

// Follows a uniform buffer from its indexed binding into the draw's read list. Only the vertex
// shader declares the block, so the buffer must be recorded for the vertex work alone.
TEST_F(GlesPipelineTest, UniformBlocksRecordTheirBuffersForTheStagesThatReadThem)
{
    GLuint program = Program(a_, {{GL_VERTEX_SHADER, "#version 310 es\n//! out vec4 shade\n//! block Frame vec4 a\n"},
                                  {GL_FRAGMENT_SHADER, kFragment}});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    gles_program_use(a_, program);
    GLuint buffer = 0;
    gles_gen_buffers(a_, 1, &buffer);
    // The block declares no binding, so it reads binding point 0, which is where the buffer has to
    // go.
    gles_bind_buffer_base(a_, GL_UNIFORM_BUFFER, 0, buffer);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_buffer *bound = gles_buffer_get_indexed_binding(a_, GLES_BUFFER_TARGET_UNIFORM, 0);
    ASSERT_NE(bound, nullptr);

    // Without storage the buffer has nothing to record.
    ASSERT_TRUE(Draw());
    EXPECT_EQ(draw_->read_count, 0u);

    // A stand-in backing (never dereferenced by the recording) shows where
    // the buffer goes: read by the vertex work only.
    int backing = 0;
    bound->backing = reinterpret_cast<cobj_instance *>(&backing);
    bool drawn = Draw();
    // Taken out again before the first assertion, which could leave the test: the buffer must not
    // keep a pointer to a local variable when the context is torn down.
    bound->backing = nullptr;
    ASSERT_TRUE(drawn);
    ASSERT_EQ(draw_->read_count, 1u);
    const gles_draw_resource_entry &entry = draw_->reads[0];
    EXPECT_EQ(static_cast<void *>(entry.instance), static_cast<void *>(&backing));
    // The entry points at the tracker inside the buffer itself, not at a copy, so the buffer has
    // to outlive the recorded draw.
    EXPECT_EQ(entry.tracker, &bound->tracker);
    EXPECT_EQ(entry.batch_index, GLES_DRAW_BATCH_VERTEX);
    EXPECT_EQ(entry.access, GLES_DRAW_ACCESS_BUFFER);
    EXPECT_EQ(draw_->write_count, 0u);
}

TEST_F(GlesPipelineTest, DispatchesRunTheComputeProgramOfTheProgramOrThePipeline)
{
    GLuint compute = Separable({{GL_COMPUTE_SHADER, kCompute}});
    GLuint fragment = Separable({{GL_FRAGMENT_SHADER, kFragment}});
    // Uses a new record for each call, so nothing prepared by an earlier dispatch carries over. A
    // repeated result then has to come from the executable kept by the pipeline.
    auto dispatch = [&]() {
        auto record = std::make_unique<gles_draw_call_state>();
        gles_program_get_dispatch_stages(a_, &record->stages);
        bool ok = gles_program_prepare_dispatch(a_, record.get());
        return std::make_pair(ok, ok ? record->program : nullptr);
    };
    EXPECT_FALSE(dispatch().first);

    GLuint name = Bound({{GL_FRAGMENT_SHADER_BIT, fragment}});
    EXPECT_FALSE(dispatch().first) << "a pipeline without a compute program";
    EXPECT_EQ(take_error(a_), kNoError);
    // The pipeline is already bound, and the next dispatch must see the new stage without another
    // bind.
    gles_pipeline_use_program_stages(a_, name, GL_COMPUTE_SHADER_BIT, compute);
    auto first = dispatch();
    ASSERT_TRUE(first.first) << take_error(a_).second;
    gles_program_pipeline *pipeline = Object(name);
    ASSERT_NE(pipeline->compute_executable, nullptr);
    EXPECT_EQ(first.second, cpom_program_get_gpu_state(pipeline->compute_executable));
    EXPECT_EQ(gles_program_get_current_executable(a_), pipeline->compute_executable);
    // The record is new but the GPU program is the same, so the pipeline's compute executable was
    // reused.
    EXPECT_EQ(dispatch().second, first.second) << "built once";

    // The current program wins over the pipeline.
    gles_program_use(a_, compute);
    auto current = dispatch();
    ASSERT_TRUE(current.first);
    // The pipeline is still bound and holds the same compute program. The expected state is that
    // of the program's own link, not of the executable built for the pipeline.
    EXPECT_EQ(current.second, cpom_program_get_gpu_state(ResultOf(a_, compute)->executable));
}

TEST_F(GlesPipelineTest, WithoutACurrentProgramUniformsGoToThePipelinesActiveProgram)
{
    GLuint fragment = Separable(
        {{GL_FRAGMENT_SHADER, "#version 310 es\n//! in vec4 shade\n//! out vec4 c\n//! uniform sampler2D m\n"}});
    GLint location = gles_program_get_uniform_location(a_, fragment, "m");
    ASSERT_GE(location, 0);
    // The error is the same with no pipeline bound and with one that has no active program, so the
    // one value serves both checks.
    const Error none = {GLES_ERROR_INVALID_OPERATION, "there is no current program object"};
    gles_uniform1i(a_, location, 3);
    EXPECT_EQ(take_error(a_), none);
    GLuint name = Bound({{GL_FRAGMENT_SHADER_BIT, fragment}});
    gles_uniform1i(a_, location, 3);
    EXPECT_EQ(take_error(a_), none) << "installed for a stage, but not the active program";

    gles_pipeline_active_shader_program(a_, name, fragment);
    gles_uniform1i(a_, location, 3);
    EXPECT_EQ(take_error(a_), kNoError);
    // The program declares a single sampler, so index 0 is m, and unit 3 shows that the uniform
    // call reached this program's link result.
    EXPECT_EQ(ResultOf(a_, fragment)->samplers[0].unit, 3u);
}

} // namespace
