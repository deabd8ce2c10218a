// Program objects: attachment, the stage sets a link refuses, use and
// deletion of the current program, validation, attribute bindings,
// parameters, transform feedback varyings, the queries, and how other
// contexts follow a relink.

#include <string.h>

#include "gles/api/vexa_gles_state.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// An error here is a code together with its message, and the comparisons below match both, so this
// value also demands an empty message. take_error clears what it returns: in the first test an
// error is taken, and the next check expects none.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

TEST_F(GlesProgramTest, AttachAndDetachKeepOneShaderPerType)
{
    GLuint program = gles_program_create(a_);
    GLuint vs = gles_shader_create(a_, GL_VERTEX_SHADER);
    GLuint vs2 = gles_shader_create(a_, GL_VERTEX_SHADER);
    GLuint fs = gles_shader_create(a_, GL_FRAGMENT_SHADER);
    // The fragment shader goes in first and the vertex shader follows through the other context.
    // The slot order check below depends on the first, and the refusals depend on both contexts
    // seeing one attachment list.
    gles_program_attach_shader(a_, program, fs);
    gles_program_attach_shader(b_, program, vs);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_program_attach_shader(a_, program, vs);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<shader> is already attached to <program>"));
    // vs2 is a different object from vs, so this refusal comes from the occupied vertex slot and
    // not from attaching the same shader twice.
    gles_program_attach_shader(a_, program, vs2);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "another shader of the same type as <shader> is already attached to <program>"));
    // The attach of vs2 was refused, so there is nothing to detach. The count of 2 afterwards
    // shows that neither refused attach nor this refused detach changed the list.
    gles_program_detach_shader(a_, program, vs2);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<shader> is not attached to <program>"));
    EXPECT_EQ(ProgramInt(a_, program, GL_ATTACHED_SHADERS), 2);

    // Slot order: vertex before fragment, whatever the attach order.
    GLuint names[4] = {};
    // Starts at -1 so that a call that fails to write the count cannot pass by accident.
    GLsizei count = -1;
    gles_program_get_attached_shaders(a_, program, 4, &count, names);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names[0], vs);
    EXPECT_EQ(names[1], fs);
    // Cleared so that the next check proves the one-entry call wrote the name again. With room for
    // 1 of the 2 attached shaders, the count reports names written, not shaders attached.
    names[0] = 0;
    gles_program_get_attached_shaders(a_, program, 1, &count, names);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(names[0], vs);
    gles_program_get_attached_shaders(a_, program, -1, &count, names);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<maxCount> is less than 0"));

    // Detaching vs empties the vertex slot, so the same vs2 that was refused above is now accepted
    // and the total returns to 2.
    gles_program_detach_shader(a_, program, vs);
    gles_program_attach_shader(a_, program, vs2);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_ATTACHED_SHADERS), 2);
}

// A refused link is an outcome of the program, not an API error. Each case therefore expects a
// clean error state, a false link status and an exact log text.
TEST_F(GlesProgramTest, ALinkRefusesStageSetsWithTheirLogsAndNoError)
{
    struct Case {
        const char *what;
        // Types whose shaders are compiled before they are attached. The other list holds types
        // that are attached without ever being compiled, which the link reports as invalid and not
        // as missing.
        std::vector<GLenum> compiled;
        std::vector<GLenum> uncompiled;
        bool separable;
        bool varyings;
        const char *log;
    };
    // Several sets break more than one rule, so the expected log also fixes which check comes
    // first. Compute with fragment has no vertex shader either, yet the log names the mix. The
    // last case has the same lone fragment shader as "no vertex"; being separable it gets past the
    // missing stage check, and the varyings are what refuse it.
    const Case cases[] = {
        {"nothing attached", {}, {}, false, false, "Link failed because of missing shader."},
        {"compute with fragment",
         {GL_COMPUTE_SHADER, GL_FRAGMENT_SHADER},
         {},
         false,
         false,
         "Link failed because of the mix between a compute shader and a non-compute shader."},
        {"no fragment", {GL_VERTEX_SHADER}, {}, false, false, "Link failed because of missing fragment shader."},
        {"no vertex", {GL_FRAGMENT_SHADER}, {}, false, false, "Link failed because of missing vertex shader."},
        {"evaluation without control",
         {GL_VERTEX_SHADER, GL_TESS_EVALUATION_SHADER, GL_FRAGMENT_SHADER},
         {},
         false,
         false,
         "Link failed because of missing tessellation control shader."},
        {"control without evaluation",
         {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_FRAGMENT_SHADER},
         {},
         false,
         false,
         "Link failed because of missing tessellation evaluation shader."},
        {"vertex not compiled",
         {GL_FRAGMENT_SHADER},
         {GL_VERTEX_SHADER},
         false,
         false,
         "Link failed because of invalid vertex shader."},
        {"geometry not compiled",
         {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER},
         {GL_GEOMETRY_SHADER},
         false,
         false,
         "Link failed because of invalid geometry shader."},
        {"separable fragment with varyings",
         {GL_FRAGMENT_SHADER},
         {},
         true,
         true,
         "Link failed because the number of transform feedback varyings is > 0 and the program does not have a "
         "vertex, tessellation evaluation or geometry shader."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint program = gles_program_create(a_);
        for (GLenum type : c.compiled)
            gles_program_attach_shader(a_, program, Compiled(a_, type));
        for (GLenum type : c.uncompiled)
            gles_program_attach_shader(a_, program, gles_shader_create(a_, type));
        // The separable flag and the varyings are set before the link because the link reads them;
        // setting them later would leave this result unchanged.
        gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, c.separable ? 1 : 0);
        if (c.varyings) {
            const char *names[1] = {"v"};
            gles_program_transform_feedback_varyings(a_, program, 1, names, GL_INTERLEAVED_ATTRIBS);
        }
        gles_program_link(a_, program);
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, program), c.log);
    }
}

// The test follows one program through its life: made current in one context, deleted from
// another, kept alive by that use, and destroyed once the use ends. The steps depend on each other
// and cannot be reordered.
TEST_F(GlesProgramTest, UseNeedsALinkAndADeletedCurrentProgramLivesUntilUnused)
{
    GLuint unlinked = gles_program_create(a_);
    GLuint program = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    EXPECT_EQ(ProgramInt(a_, program, GL_ATTACHED_SHADERS), 2);
    gles_program_use(a_, program);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_current_name(a_), program);

    // A refused use must leave the earlier binding in place, which is why a linked program is made
    // current before the unlinked one is tried.
    gles_program_use(a_, unlinked);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "<program> could not be made part of current state. <program> is not linked"));
    EXPECT_EQ(gles_program_get_current_name(a_), program);

    // The delete comes from the context that is not using the program. It marks the object at
    // once, but the use in a_ holds off its destruction.
    gles_program_delete(b_, program);
    EXPECT_EQ(take_error(b_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_DELETE_STATUS), GL_TRUE);
    EXPECT_EQ(gles_program_is_program(a_, program), GL_TRUE);
    // Only the context using it still sees it as a program.
    EXPECT_EQ(gles_program_is_program(b_, program), GL_FALSE);
    EXPECT_EQ(gles_program_get_current_name(a_), program);

    // Binding 0 ends the last use, and that carries out the pending delete. From here the name is
    // unknown in a_ as well, so the query fails with an invalid value.
    gles_program_use(a_, 0);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_current_name(a_), 0u);
    EXPECT_EQ(gles_program_is_program(a_, program), GL_FALSE);
    GLint value = 0;
    gles_program_get_iv(a_, program, GL_LINK_STATUS, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<program> is not a value generated by OpenGL"));
    // The name is free again.
    GLuint again = gles_program_create(a_);
    EXPECT_NE(again, 0u);
    EXPECT_EQ(gles_program_is_program(a_, again), GL_TRUE);
}

// The fragment stage's link records the outputs the shader reads back;
// the executable glUseProgram binds answers them, and a draw that fetches
// per sample shades per sample only for such a program.
TEST_F(GlesProgramTest, AFragmentShaderThatReadsTheFramebufferMarksItsExecutablesReadMask)
{
    GLuint plain = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, plain, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, plain);
    // The two masks differ on purpose: 0x2 is read and 0x3 is written. An executable that reported
    // the written outputs would give 0x3 and fail the check below.
    linktest::Stage fetching = FragmentStage();
    fetching.read_resources = 0x2;
    fetching.write_resources = 0x3;
    // The replacement happens after plain was linked, so plain keeps the earlier fragment binary
    // and the next link picks up this one. The array is indexed by GPU stage plus one.
    compiler_.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_FRAGMENT) + 1] = Binary(CPOM_SLOT_FRAGMENT, fetching);
    GLuint reading = gles_program_create(a_);
    GLuint vs = Compiled(a_, GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }");
    // The source text performs no read, only a comment mentions it. The read mask comes from the
    // binary put in place above.
    GLuint fs = Compiled(a_, GL_FRAGMENT_SHADER, "void main() { /* reads its output back */ }");
    gles_program_attach_shader(a_, reading, vs);
    gles_program_attach_shader(a_, reading, fs);
    // A shader deleted while attached stays usable by its program until it is detached, so the
    // link below still finds both stages.
    gles_shader_delete(a_, vs);
    gles_shader_delete(a_, fs);
    gles_program_link(a_, reading);
    ASSERT_EQ(ProgramInt(a_, reading, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, reading);

    gles_multisample_block *ms = &a_->frame_state->blocks.multisample_block;
    // The enable bit stays on for both programs. What changes between the two updates is the
    // executable, so the result must follow its read mask.
    a_->enable_bits |= GLES_ENABLE_FETCH_PER_SAMPLE;
    gles_program_use(a_, reading);
    cpom_program_executable *executable = gles_program_get_current_executable(a_);
    ASSERT_NE(executable, nullptr);
    EXPECT_EQ(gles_program_get_fb_read_output_mask(a_, executable), 0x2u) << "reads, not writes";
    // The bit is on and the mask is 0x2, not zero, so the update turns sample shading on.
    gles_state_update_sample_shading(a_, executable);
    EXPECT_EQ(ms->sample_shading, 1u);

    // With the same enable bit and a mask of 0, the update has to write 0 over the 1 left by the
    // first program, not just leave the field alone.
    gles_program_use(a_, plain);
    executable = gles_program_get_current_executable(a_);
    ASSERT_NE(executable, nullptr);
    EXPECT_EQ(gles_program_get_fb_read_output_mask(a_, executable), 0u);
    gles_state_update_sample_shading(a_, executable);
    EXPECT_EQ(ms->sample_shading, 0u);
    // Undoes the change to the context before the program is unbound.
    a_->enable_bits &= ~GLES_ENABLE_FETCH_PER_SAMPLE;
    gles_program_use(a_, 0);
    EXPECT_EQ(take_error(a_), kNoError);
}

// A program owns its latest link result, while a context keeps the result it took when it last
// used the program. Relinks in a_ change the first; b_ moves on only with its own call to use the
// program.
TEST_F(GlesProgramTest, ARelinkReplacesTheResultAndOtherContextsKeepTheirsUntilTheyUseItAgain)
{
    GLuint program = Linked(a_);
    gles_program_use(b_, program);
    ASSERT_EQ(take_error(b_), kNoError);
    // Kept as a bare pointer for comparing identity. b_ has the program current, so its
    // current_result must be this same object.
    gles_link_result *first = ResultOf(a_, program);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(b_->program_state->current_result, first);

    // A failed relink leaves the program unlinked; the context using it
    // keeps drawing with what it has, but cannot use it anew.
    GLuint extra = Compiled(a_, GL_COMPUTE_SHADER);
    // A compute shader next to the vertex and fragment shaders is a mix the link refuses, which
    // gives a dependable way to make a relink fail.
    gles_program_attach_shader(a_, program, extra);
    gles_program_link(a_, program);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(b_, program, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(b_->program_state->current_result, first);
    // Use checks the program's latest link, not the result the context still holds, so even the
    // context already using the program is refused.
    gles_program_use(b_, program);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_INVALID_OPERATION);

    // Removing the compute shader restores the stage set that linked before, so this relink
    // succeeds.
    gles_program_detach_shader(a_, program, extra);
    gles_program_link(a_, program);
    gles_link_result *second = ResultOf(a_, program);
    ASSERT_NE(second, nullptr);
    // b_ still has first as its current result here, so different pointers mean a separate result
    // and not the old one filled in again.
    EXPECT_NE(second, first);
    EXPECT_EQ(b_->program_state->current_result, first);
    gles_program_use(b_, program);
    EXPECT_EQ(take_error(b_), kNoError);
    // Using the program again is what moves b_ to the new result. The context and the program then
    // agree, as the next line checks from the program's side.
    EXPECT_EQ(b_->program_state->current_result, second);
    EXPECT_EQ(b_->program_state->current->link_result, second);
}

TEST_F(GlesProgramTest, ValidationFindsSamplersOfTwoClassesOnOneUnit)
{
    GLuint unlinked = gles_program_create(a_);
    // Validating a program that was never linked raises no link; it just sets the status to false
    // and leaves a log.
    gles_program_validate(a_, unlinked);
    EXPECT_EQ(ProgramInt(a_, unlinked, GL_VALIDATE_STATUS), GL_FALSE);
    EXPECT_EQ(ProgramLog(a_, unlinked), "The program object is incomplete.");

    struct Case {
        uint32_t unit_2d;
        uint32_t unit_cube;
        bool valid;
    };
    // Two classes sharing a unit fail, at 40 and again at 95. Different units pass, and 31 with 32
    // checks that neighbouring units are not taken for one.
    for (const Case &c : {Case{40, 40, false}, Case{8, 40, true}, Case{95, 95, false}, Case{31, 32, true}}) {
        SCOPED_TRACE(std::to_string(c.unit_2d) + "/" + std::to_string(c.unit_cube));
        // A new program per case, because the sampler records are added to its link result and
        // would otherwise pile up from case to case.
        GLuint program = Linked(a_);
        gles_link_result *result = ResultOf(a_, program);
        ASSERT_NE(result, nullptr);
        // The sampler records a link's uniforms fill: a 2D and a cube sampler.
        gles_link_result_add_sampler_unit(result, 0, c.unit_2d);
        gles_link_result_add_sampler_unit(result, 1, c.unit_cube);
        gles_program_validate(a_, program);
        // As with a failed link, a failed validation shows in the status and the log and raises no
        // API error.
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(ProgramInt(a_, program, GL_VALIDATE_STATUS), c.valid ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, program),
                  c.valid ? ""
                          : "Two or more active samplers of different type are assigned to the same texture unit.");
    }
}

TEST_F(GlesProgramTest, AttributeBindingsCheckIndexNameAndPrefix)
{
    GLuint program = gles_program_create(a_);
    struct Case {
        GLuint index;
        const char *name;
        Error error;
    };
    // All cases run on one program, so the accepted ones build up. Index 16 is refused and 15
    // accepted, which places the limit. The empty name is accepted without an error but adds no
    // entry. "pos" is bound to 15 and then to 3, so the later binding must win.
    const Case cases[] = {
        {16, "pos", {GLES_ERROR_INVALID_VALUE, "<index> is invalid"}},
        {0, nullptr, {GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"}},
        {0, "gl_Foo", {GLES_ERROR_INVALID_OPERATION, "<name> starts with reserved prefix 'gl_'"}},
        {0, "", {GLES_ERROR_NONE, ""}},
        {15, "pos", {GLES_ERROR_NONE, ""}},
        {3, "pos", {GLES_ERROR_NONE, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        gles_program_bind_attrib_location(a_, program, c.index, c.name);
        EXPECT_EQ(take_error(a_), c.error);
    }
    auto *object = static_cast<gles_program_object *>(
        gles_program_object_lookup(a_, program, GLES_OBJECT_KIND_PROGRAM, false, false));
    ASSERT_NE(object, nullptr);
    void *value = nullptr;
    EXPECT_EQ(cutils_strdict_get(&object->attribute_bindings, "pos", &value), 0u);
    // The dictionary stores the location itself in the pointer-sized value; it is not an address
    // to follow.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), 3u);
    // The two built-in names are in the dictionary although the test never bound them and the call
    // refuses names with the gl_ prefix.
    EXPECT_EQ(cutils_strdict_get(&object->attribute_bindings, "gl_VertexID", &value), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), GLES_VERTEX_ID_LOCATION);
    EXPECT_EQ(cutils_strdict_get(&object->attribute_bindings, "gl_InstanceID", &value), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), GLES_INSTANCE_ID_LOCATION);
    // Three entries: the two built-in names and "pos". The repeated binding replaced its entry,
    // and neither the refused names nor the empty one added any.
    EXPECT_EQ(cutils_strdict_count(&object->attribute_bindings), 3);
    // The lookup's reference is given back after the last read of the object's fields.
    gles_program_object_release(object);
}

TEST_F(GlesProgramTest, TransformFeedbackVaryingsAndParametersAreCheckedInOrder)
{
    GLuint program = gles_program_create(a_);
    const char *five[5] = {"a", "b", "c", "d", "e"};
    struct Case {
        const char *what;
        GLsizei count;
        const char *const *names;
        GLenum mode;
        Error error;
    };
    // The limit applies to separate mode alone: five names are refused there, four are accepted,
    // and the same five pass when interleaved. The accepted interleaved case must stay last,
    // because the checks after the loop read the state it leaves.
    const Case cases[] = {
        {"negative", -1, five, GL_INTERLEAVED_ATTRIBS, {GLES_ERROR_INVALID_VALUE, "<count> is less than 0"}},
        {"no names", 2, nullptr, GL_INTERLEAVED_ATTRIBS, {GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"}},
        {"mode",
         2,
         five,
         GL_TRIANGLES,
         {GLES_ERROR_INVALID_ENUM, "<bufferMode> must be GL_SEPARATE_ATTRIBS or GL_INTERLEAVED_ATTRIBS"}},
        {"five separate",
         5,
         five,
         GL_SEPARATE_ATTRIBS,
         {GLES_ERROR_INVALID_VALUE, "<count> is greater than GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS"}},
        {"four separate", 4, five, GL_SEPARATE_ATTRIBS, {GLES_ERROR_NONE, ""}},
        {"five interleaved", 5, five, GL_INTERLEAVED_ATTRIBS, {GLES_ERROR_NONE, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gles_program_transform_feedback_varyings(a_, program, c.count, c.names, c.mode);
        EXPECT_EQ(take_error(a_), c.error);
    }
    auto *object = static_cast<gles_program_object *>(
        gles_program_object_lookup(a_, program, GLES_OBJECT_KIND_PROGRAM, false, false));
    ASSERT_NE(object, nullptr);
    // An assertion, not an expectation, because the check of xfb_names[4] needs five names to be
    // there.
    ASSERT_EQ(object->xfb_count, 5u);
    EXPECT_EQ(object->xfb_separate, 0u);
    EXPECT_STREQ(object->xfb_names[4], "e");
    gles_program_object_release(object);

    gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, 2);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<value> is not GL_FALSE or GL_TRUE"));
    // The link status can be queried but not set, so the same name that ProgramInt accepts is
    // refused here.
    gles_program_parameteri(a_, program, GL_LINK_STATUS, 1);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));
    // One error check covers both calls, since an error stays recorded until it is taken.
    gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, 1);
    gles_program_parameteri(a_, program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(ProgramInt(a_, program, GL_PROGRAM_SEPARABLE), 1);
    EXPECT_EQ(ProgramInt(a_, program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT), 1);
}

TEST_F(GlesProgramTest, ProgramQueriesOfLinkedAndUnlinkedPrograms)
{
    GLuint unlinked = gles_program_create(a_);
    GLuint linked = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, linked, GL_LINK_STATUS), GL_TRUE);
    struct Case {
        GLenum pname;
        GLint unlinked;
        GLint linked;
    };
    // The unlinked program is read through a_ and the linked one through b_, so the table also
    // shows that the values belong to the shared program. An empty log has length 0, not 1 for a
    // terminator.
    for (const Case &c : {Case{GL_LINK_STATUS, GL_FALSE, GL_TRUE}, Case{GL_DELETE_STATUS, GL_FALSE, GL_FALSE},
                          Case{GL_VALIDATE_STATUS, GL_FALSE, GL_FALSE}, Case{GL_INFO_LOG_LENGTH, 0, 0},
                          Case{GL_ATTACHED_SHADERS, 0, 2}, Case{GL_PROGRAM_SEPARABLE, 0, 0},
                          Case{GL_TRANSFORM_FEEDBACK_BUFFER_MODE, GL_INTERLEAVED_ATTRIBS, GL_INTERLEAVED_ATTRIBS},
                          Case{GL_TRANSFORM_FEEDBACK_VARYINGS, 0, 0}}) {
        SCOPED_TRACE(c.pname);
        EXPECT_EQ(ProgramInt(a_, unlinked, c.pname), c.unlinked);
        EXPECT_EQ(ProgramInt(b_, linked, c.pname), c.linked);
    }
    EXPECT_EQ(take_error(a_), kNoError);

    struct Stage {
        GLenum pname;
        Error error;
    };
    const Error not_linked = {GLES_ERROR_INVALID_OPERATION,
                              "<program> could not be made part of current state. <program> is not linked"};
    // These values need a linked program that has the matching stage. The unlinked program gives
    // the same error for all four names, so the link check comes before the stage check.
    for (const Stage &s :
         {Stage{GL_GEOMETRY_VERTICES_OUT,
                {GLES_ERROR_INVALID_OPERATION, "There is missing active program for the geometry stage"}},
          Stage{GL_TESS_CONTROL_OUTPUT_VERTICES,
                {GLES_ERROR_INVALID_OPERATION, "There is missing active program for the tessellation control stage"}},
          Stage{
              GL_TESS_GEN_MODE,
              {GLES_ERROR_INVALID_OPERATION, "There is missing active program for the tessellation evaluation stage"}},
          Stage{GL_COMPUTE_WORK_GROUP_SIZE, {GLES_ERROR_INVALID_OPERATION, "<shader> is not attached to <program>"}}}) {
        SCOPED_TRACE(s.pname);
        // Room for three values, because a work group size has three. The -7 shows that a refused
        // query wrote nothing to the first one.
        GLint values[3] = {-7, -7, -7};
        gles_program_get_iv(a_, unlinked, s.pname, values);
        EXPECT_EQ(take_error(a_), not_linked);
        gles_program_get_iv(a_, linked, s.pname, values);
        EXPECT_EQ(take_error(a_), s.error);
        EXPECT_EQ(values[0], -7);
    }
    // GL_SHADER_TYPE is not a program parameter, but with a null output the pointer error is the
    // one reported. The next call passes a real pointer and gets the name error.
    gles_program_get_iv(a_, linked, GL_SHADER_TYPE, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    GLint value = 0;
    gles_program_get_iv(a_, linked, GL_SHADER_TYPE, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));

    // Info logs: bufSize 1 writes only the terminator.
    gles_program_validate(a_, unlinked);
    char text[8];
    memset(text, '#', sizeof text);
    GLsizei length = -1;
    gles_program_get_info_log(a_, unlinked, 1, &length, text);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(text[1], '#');
    EXPECT_EQ(length, 0);
    // A buffer of 8 takes seven characters and the terminator, and the returned length leaves the
    // terminator out. GL_INFO_LOG_LENGTH below counts it: the text has 33 characters, so the query
    // gives 34.
    gles_program_get_info_log(a_, unlinked, 8, &length, text);
    EXPECT_STREQ(text, "The pro");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(ProgramInt(a_, unlinked, GL_INFO_LOG_LENGTH), GLint(strlen("The program object is incomplete.") + 1));
    gles_program_get_info_log(a_, unlinked, -1, &length, text);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<maxLength> is less than 0"));
}

TEST_F(GlesProgramTest, BindingTablesCountEveryChange)
{
    gles_device_state *device = gles_device_get_state(device_);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->backend, nullptr);
    // One entry count per binding kind. A kind with a count of 0 gets no entry array at all, as
    // the storage block check at the end shows.
    const uint32_t counts[GLES_BINDING_KINDS] = {2, 1, 0, 0, 3};
    gles_resource_binding_table *table = nullptr;
    ASSERT_EQ(gles_resource_binding_table_create(&device->backend->host_allocator, counts, &table), 0u);
    uint32_t start = table->change_counters[GLES_BINDING_SAMPLERS];
    // A counter starts from the low 32 bits of the table's address and not from 0, so the checks
    // below are made relative to start.
    EXPECT_EQ(start, uint32_t(reinterpret_cast<uintptr_t>(table)));
    // Two writes to the same entry, 136 and then 8, must count as two changes even though only the
    // last value remains.
    gles_resource_binding_set(table, GLES_BINDING_SAMPLERS, 1, 40 + 96 * 1);
    gles_resource_binding_set(table, GLES_BINDING_SAMPLERS, 1, 8);
    // Out of range: nothing changes.
    gles_resource_binding_set(table, GLES_BINDING_SAMPLERS, 2, 1);
    // This kind has no entries, so index 0 is already out of range and its counter must stay at
    // start.
    gles_resource_binding_set(table, GLES_BINDING_STORAGE_BLOCKS, 0, 1);
    EXPECT_EQ(table->change_counters[GLES_BINDING_SAMPLERS], start + 2);
    EXPECT_EQ(table->change_counters[GLES_BINDING_STORAGE_BLOCKS], start);
    EXPECT_EQ(table->entries[GLES_BINDING_SAMPLERS][1].value, 8u);
    EXPECT_EQ(table->entries[GLES_BINDING_SAMPLERS][0].value, 0u);
    EXPECT_EQ(table->entries[GLES_BINDING_STORAGE_BLOCKS], nullptr);
    gles_resource_binding_table_destroy(table);
}

} // namespace
