/*
 * Puts programs together through the library's internal gles_* functions instead of the gl*
 * entries, and on the way out tests that what was linked can be saved and loaded again. SetUp
 * gives the compiler one vertex and one fragment binary, which is enough for Linked to produce a
 * program without further preparation. Tests that need interfaces read from the shader text derive
 * from the second class, which takes the compile hook away after the common setup. TearDown walks
 * the program namespace of a_ while both contexts are still alive, and only then takes down
 * contexts and device.
 */
#ifndef VEXA_GLES_PROGRAM_FIXTURE_H
#define VEXA_GLES_PROGRAM_FIXTURE_H

// Two GLES contexts of one share group on the kgate device, with the
// recording compiler behind the compile entry points: a front-end call
// answers every shader with an intermediate text, the link's back-end call
// with stage binaries written by the VBS2 writer.

#include <gtest/gtest.h>

#include <GLES3/gl32.h>
#include <pthread.h>

#include <string>
#include <utility>
#include <vector>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_stage_code.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/programs/cpom_compiler.h"
#include "tests/programs/cpom_stage_builder.h"
#include "tests/support/vexa_kgate_fixture.h"

class GlesProgramTest : public KgateTest {
  public:
    using Error = std::pair<uint32_t, std::string>;

  protected:
    // A failed assertion here still leads to TearDown, so the pointers start as null and TearDown
    // tests each one before using it. The order is fixed: the contexts need the device context,
    // and b_ needs a_ to share objects with.
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        a_ = gles_context_create(device_, nullptr, 3, 2, 0, 0, 0, 0, 0);
        ASSERT_NE(a_, nullptr);
        b_ = gles_context_create(device_, a_, 3, 2, 0, 0, 0, 0, 0);
        ASSERT_NE(b_, nullptr);
        // The compiler's table is indexed by GPU stage plus one, not by link slot, so the slot is
        // converted first and then shifted by one.
        compiler_.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_VERTEX) + 1] = Binary(CPOM_SLOT_VERTEX, VertexStage());
        compiler_.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_FRAGMENT) + 1] =
            Binary(CPOM_SLOT_FRAGMENT, FragmentStage());
    }

    void TearDown() override
    {
        // Skipped after a fatal failure, since a test that stopped halfway may leave programs that
        // would only add noise to the real failure. It must come before the contexts go, because
        // it creates and loads programs on a_.
        if (a_ != nullptr && !HasFatalFailure())
            ExpectProgramsLoadBack();
        // Contexts go in the reverse order of their creation, and the device context they were
        // made from is released after both.
        if (b_ != nullptr)
            gles_context_destroy(b_);
        if (a_ != nullptr)
            gles_context_destroy(a_);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // The pending error as {GL error index, message text}, then cleared.
    static Error take_error(gles_context *ctx)
    {
        // With no error pending the text is the empty string and not the text of message 0, so a
        // caller can compare the whole pair.
        uint32_t index = 0;
        uint32_t message = 0;
        gles_get_pending_error(ctx, &index, &message);
        gles_set_pending_error(ctx, 0, 0);
        return {index, index != 0 ? gles_get_message_text(message) : ""};
    }

    // gl_Position is the only output, so it links with FragmentStage, which declares no inputs
    // that would need a matching varying.
    linktest::Stage VertexStage()
    {
        linktest::Stage vs;
        vs.sets[linktest::kOutputs] = {
            linktest::Symbol{"gl_Position", records_.vec(4), linktest::kUsed, CPOM_SEMANTICS_POSITION, 0}};
        return vs;
    }
    linktest::Stage FragmentStage()
    {
        linktest::Stage fs;
        fs.fragment_outputs = {linktest::Symbol{"color", records_.vec(4)}};
        return fs;
    }
    // The stage is taken by value, so switching its code on leaves the caller's copy alone. Its
    // symbols must have been built from records_, because the writer is given that same object.
    std::vector<uint8_t> Binary(uint32_t slot, linktest::Stage stage)
    {
        stage.code = true;
        return linktest::StageWriter(records_).Write(slot, stage, 2);
    }

    // Neither the compile status nor the pending error is checked, so it also serves tests of
    // failing compiles; ShaderInt gives the status. The text must be null-terminated, as no
    // lengths are passed.
    GLuint Compiled(gles_context *ctx, GLenum type, const char *text = "void main() {}")
    {
        GLuint shader = gles_shader_create(ctx, type);
        EXPECT_NE(shader, 0u);
        gles_shader_source(ctx, shader, 1, &text, nullptr);
        gles_shader_compile(ctx, shader);
        return shader;
    }

    // A program of a compiled vertex and fragment shader, linked.
    GLuint Linked(gles_context *ctx)
    {
        GLuint program = gles_program_create(ctx);
        GLuint vs = Compiled(ctx, GL_VERTEX_SHADER);
        GLuint fs = Compiled(ctx, GL_FRAGMENT_SHADER);
        gles_program_attach_shader(ctx, program, vs);
        gles_program_attach_shader(ctx, program, fs);
        // Deleting an attached shader only marks it, so the link below still sees both, and they
        // disappear with the program instead of needing cleanup in each test.
        gles_shader_delete(ctx, vs);
        gles_shader_delete(ctx, fs);
        gles_program_link(ctx, program);
        return program;
    }

    static GLint ProgramInt(gles_context *ctx, GLuint program, GLenum pname)
    {
        // A query that is refused leaves the value alone, and -7 then shows up in the comparison
        // where 0 could pass for a real answer such as GL_FALSE.
        GLint value = -7;
        gles_program_get_iv(ctx, program, pname, &value);
        return value;
    }
    static GLint ShaderInt(gles_context *ctx, GLuint shader, GLenum pname)
    {
        GLint value = -7;
        gles_shader_get_iv(ctx, shader, pname, &value);
        return value;
    }
    // The link result the program holds now (or NULL), not retained.
    static gles_link_result *ResultOf(gles_context *ctx, GLuint name)
    {
        // The reference from the lookup is given back before returning, so the result is borrowed
        // from the program: do not use it after the program is relinked or deleted.
        auto *program = static_cast<gles_program_object *>(
            gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, false, false));
        if (program == nullptr)
            return nullptr;
        gles_link_result *result = program->link_result;
        gles_program_object_release(program);
        return result;
    }
    static std::string ProgramLog(gles_context *ctx, GLuint program)
    {
        // The zeroed buffer reads as an empty string when nothing is written, and a longer log is
        // cut to 511 characters plus the terminator.
        char text[512] = {};
        gles_program_get_info_log(ctx, program, sizeof text, nullptr, text);
        return text;
    }

    // The container of every linked program the test left behind, given to
    // glProgramBinary on a new program object of either separable
    // parameter, links again with the program's stages and separable flag
    // and hands out the same bytes: a binary the library wrote always
    // loads back.
    void ExpectProgramsLoadBack()
    {
        // The names are gathered first and the programs handled after the mutex is released,
        // because the loop below creates and deletes programs, which would change the namespace
        // during the walk. The copies it loads are therefore not in the list either.
        std::vector<GLuint> names;
        gles_namespace *ns = gles_program_namespace(a_);
        pthread_mutex_lock(&ns->mutex);
        gles_namespace_for_each_object(
            ns,
            [](gles_shared_object *object, void *out) {
                static_cast<std::vector<GLuint> *>(out)->push_back(object->name);
            },
            &names);
        pthread_mutex_unlock(&ns->mutex);
        // An error the test left pending on purpose would otherwise be taken for one from
        // gles_program_get_binary.
        gles_set_pending_error(a_, 0, 0);
        for (GLuint name : names) {
            // A program without a link result has no container to save, so it is passed over and
            // not reported.
            const gles_link_result *result = ResultOf(a_, name);
            if (result == nullptr)
                continue;
            SCOPED_TRACE(testing::Message()
                         << "program " << name << " of stages 0x" << std::hex << unsigned(result->stage_mask)
                         << std::dec << ", separable " << int(result->separable));
            std::vector<uint8_t> binary(result->binary_length);
            GLenum format = 0;
            gles_program_get_binary(a_, name, GLsizei(binary.size()), nullptr, &format, binary.data());
            // This ends only the helper; TearDown goes on and still destroys the contexts.
            ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
            // One of the two values always disagrees with the flag in the container. For a
            // container saved with separable 1, the round with parameter 0 shows that the load
            // replaces the program's own setting.
            for (GLint parameter : {0, 1}) {
                GLuint loaded = gles_program_create(a_);
                gles_program_parameteri(a_, loaded, GL_PROGRAM_SEPARABLE, parameter);
                gles_program_load_binary(a_, loaded, format, binary.data(), GLsizei(binary.size()));
                EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
                const gles_link_result *again = ResultOf(a_, loaded);
                // Reported without stopping, so the other parameter value and the remaining
                // programs are still tried. The log is read before the program is deleted.
                if (again == nullptr) {
                    ADD_FAILURE() << "does not load into a program of separable parameter " << parameter << ": "
                                  << ProgramLog(a_, loaded);
                    gles_program_delete(a_, loaded);
                    continue;
                }
                EXPECT_EQ(again->stage_mask, result->stage_mask);
                EXPECT_EQ(ProgramInt(a_, loaded, GL_PROGRAM_SEPARABLE), GLint(result->separable));
                // Comparing whole containers also catches differences that the stage mask and the
                // separable flag would not show.
                EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t *>(again->binary),
                                               static_cast<const uint8_t *>(again->binary) + again->binary_length),
                          binary);
                gles_program_delete(a_, loaded);
            }
        }
    }

    // Supplies the types of the stage symbols and is handed to StageWriter along with them, so
    // both must use this one object.
    linktest::Records records_;
    linktest::StageCompiler compiler_;
    cctx_device_context *device_ = nullptr;
    gles_context *a_ = nullptr;
    gles_context *b_ = nullptr;
};

// Shaders that declare their interfaces in their text, compiled by the
// compile entry points' own stand-in (no hook).
class GlesDeclaredProgramTest : public GlesProgramTest {
  protected:
    // The base class has to run first for the device and contexts. With the hook removed
    // afterwards, the two binaries it stored in compiler_ no longer decide what a shader compiles
    // to.
    void SetUp() override
    {
        GlesProgramTest::SetUp();
        // The stand-in compiles the declaration lines itself.
        cmpbep_set_compile_hook(nullptr);
    }

    GLuint Shader(gles_context *ctx, GLenum type, const char *text)
    {
        GLuint shader = gles_shader_create(ctx, type);
        gles_shader_source(ctx, shader, 1, &text, nullptr);
        gles_shader_compile(ctx, shader);
        return shader;
    }
    // A program of shaders {type, text}, linked; the shaders go with it.
    GLuint Program(gles_context *ctx, std::vector<std::pair<GLenum, const char *>> shaders, GLint separable = 0)
    {
        GLuint program = gles_program_create(ctx);
        // The separable parameter takes effect at the next link, so it has to be set before
        // gles_program_link.
        gles_program_parameteri(ctx, program, GL_PROGRAM_SEPARABLE, separable);
        for (const auto &s : shaders) {
            GLuint shader = Shader(ctx, s.first, s.second);
            gles_program_attach_shader(ctx, program, shader);
            gles_shader_delete(ctx, shader);
        }
        gles_program_link(ctx, program);
        return program;
    }
    // A program of a vertex and a fragment shader capturing `varyings`
    // interleaved, linked.
    GLuint CapturingProgram(gles_context *ctx, const char *vertex, const char *fragment,
                            std::vector<const GLchar *> varyings)
    {
        GLuint program = gles_program_create(ctx);
        // The list of captured varyings is also read at link time; set after the link, it would
        // leave this program capturing nothing.
        gles_program_transform_feedback_varyings(ctx, program, GLsizei(varyings.size()), varyings.data(),
                                                 GL_INTERLEAVED_ATTRIBS);
        for (auto s : {std::make_pair(GL_VERTEX_SHADER, vertex), std::make_pair(GL_FRAGMENT_SHADER, fragment)}) {
            GLuint shader = Shader(ctx, s.first, s.second);
            gles_program_attach_shader(ctx, program, shader);
            gles_shader_delete(ctx, shader);
        }
        gles_program_link(ctx, program);
        return program;
    }
};

#endif
