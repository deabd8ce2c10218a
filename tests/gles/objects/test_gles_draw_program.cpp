// The program a draw runs never outlives the program it came from: a
// program loaded from a binary that links without an executable (a
// separable stage set that runs only inside a pipeline) neither keeps the
// executable of the program used before bound, nor leaves the draw the GPU
// program of a deleted one; its draws fail with the program-state error.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <string.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_vpb2.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"

namespace {

const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

class GlesDrawProgramTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        GlesDeclaredProgramTest::SetUp();
        gles_current_context = a_;
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(1, &rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
        ASSERT_EQ(take_error(a_), kNoError);
    }
    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesDeclaredProgramTest::TearDown();
    }

    // A separable container of the stage binaries of the slots.
    std::vector<uint8_t> Separable(std::vector<uint32_t> slots)
    {
        std::vector<std::vector<uint8_t>> payloads(CPOM_SLOT_COUNT);
        payloads[CPOM_SLOT_VERTEX] = Binary(CPOM_SLOT_VERTEX, VertexStage());
        payloads[CPOM_SLOT_TESS_CONTROL] = Binary(CPOM_SLOT_TESS_CONTROL, linktest::Stage());
        payloads[CPOM_SLOT_FRAGMENT] = Binary(CPOM_SLOT_FRAGMENT, FragmentStage());
        vpb2_stages stages = {};
        for (uint32_t slot : slots) {
            stages.data[slot] = payloads[slot].data();
            stages.size[slot] = payloads[slot].size();
        }
        vpb2_allocator heap = {nullptr, [](void *, size_t n) { return malloc(n); }, free};
        void *out = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(vpb2_write(&heap, &stages, nullptr, 1, &out, &length), 0u);
        std::vector<uint8_t> b(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + length);
        free(out);
        return b;
    }

    GLuint fbo_ = 0;
    GLuint rb_ = 0;
    GlesRecordSeams seams_;
};

TEST_F(GlesDrawProgramTest, AProgramWithoutAnExecutableNeverReachesTheDraw)
{
    const char *vertex = "#version 320 es\n//! in vec4 position\n";
    const char *fragment = "#version 320 es\n//! out vec4 colour\n";
    struct Case {
        const char *what;
        std::vector<uint32_t> slots;
    };
    // Stage sets a separable program links without an executable.
    const Case cases[] = {
        {"vertex, tess control and fragment", {CPOM_SLOT_VERTEX, CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_FRAGMENT}},
        {"fragment alone", {CPOM_SLOT_FRAGMENT}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GLuint earlier = Program(a_, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}});
        glUseProgram(earlier);
        seams_.clear();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ASSERT_EQ(take_error(a_), kNoError);
        ASSERT_EQ(seams_.draws.size(), 1u);
        gles_draw_call_state *draw = a_->draw_state;
        ASSERT_NE(draw->program, nullptr);

        std::vector<uint8_t> binary = Separable(c.slots);
        GLuint partial = glCreateProgram();
        glProgramBinary(partial, GLES_PROGRAM_BINARY_FORMAT, binary.data(), GLsizei(binary.size()));
        ASSERT_EQ(ProgramInt(a_, partial, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, partial);
        ASSERT_EQ(ResultOf(a_, partial)->executable, nullptr);

        // Using it unbinds the earlier program's executable, which goes
        // with its program; reading the bound one after that is safe.
        glUseProgram(partial);
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(gles_program_get_current_executable(a_), nullptr);
        glDeleteProgram(earlier);
        glEnable(GL_SAMPLE_SHADING);
        glDisable(GL_SAMPLE_SHADING);

        // The draw's program side, prepared for it, refuses it and keeps
        // nothing of the deleted program.
        gles_draw_refresh_program_stages(a_, draw);
        EXPECT_EQ(draw->program, nullptr);
        EXPECT_FALSE(gles_program_prepare_draw(a_, draw));
        EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "the current program state is not valid"));
        EXPECT_EQ(draw->program, nullptr);
        EXPECT_EQ(draw->program_prepared, 0);

        // No draw of it is recorded, with or without tessellation patches.
        seams_.clear();
        for (GLenum mode : {GLenum(GL_TRIANGLES), GLenum(GL_PATCHES)}) {
            glDrawArrays(mode, 0, 3);
            take_error(a_);
        }
        EXPECT_TRUE(seams_.draws.empty());
        glUseProgram(0);
        glDeleteProgram(partial);
    }
}

} // namespace
