// The blend state, colour write masks and attachments a draw's pipeline
// is built with: from the blend block and the draw framebuffer, built again
// when one of them moves and only then, on whole contexts drawing into
// named framebuffers through the entries.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <string.h>

#include "gfx/draw/vexa_gfx_draw_prepare.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"

namespace {

const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

// Mode field of a blend descriptor: 0 blend shader, 1 written whole, 2
// fixed-function blending, 3 off.
uint32_t Mode(const uint8_t *descriptor)
{
    // The mode is the low two bits of the 64-bit word at byte 8. It is copied out with memcpy, so
    // the byte pointer needs no alignment.
    uint64_t word;
    memcpy(&word, descriptor + 8, 8);
    return uint32_t(word & 3u);
}

// The channels a fixed-function descriptor writes.
uint32_t WriteMask(const uint8_t *descriptor)
{
    // The mask is the top four bits of the 32-bit word at byte 4: red is 1, green 2, blue 4 and
    // alpha 8, so 0xF writes all four channels.
    uint32_t word;
    memcpy(&word, descriptor + 4, 4);
    return word >> 28;
}

// Fixture with a linked program and a framebuffer of two RGBA8 colour targets, both enabled for
// drawing. Tests change state through the GL entries, call Draw() to learn whether the pipeline
// was built again, then read the result through State() and Descriptor(). The third renderbuffer
// gets no storage here; the depth test gives it some.
class GlesDrawBlendTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        GlesDeclaredProgramTest::SetUp();
        // The gl* entries take no context argument and work on this one, so it is set before the
        // first of them.
        gles_current_context = a_;
        program_ = Program(a_, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
        ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
        glUseProgram(program_);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(3, rb_);
        Storage(rb_[0], GL_RGBA8);
        Storage(rb_[1], GL_RGBA8);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, rb_[1]);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // A new framebuffer object draws to attachment 0 only; without this call target 1 would
        // not be a draw target.
        glDrawBuffers(2, buffers);
        ASSERT_EQ(take_error(a_), kNoError);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesDeclaredProgramTest::TearDown();
    }

    // Leaves `rb` bound. Called again on an attached renderbuffer, it replaces the storage while
    // the attachment stays.
    static void Storage(GLuint rb, GLenum format)
    {
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, format, 16, 16);
    }

    // Draws once -> whether the pipeline was built (and bound) again.
    bool Draw()
    {
        // Drops what earlier draws recorded, so the draw count and the pipeline binds below belong
        // to this draw alone.
        seams_.clear();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(seams_.draws.size(), 1u);
        EXPECT_EQ(State().built, 1);
        return !seams_.pipeline_binds.empty();
    }

    // A reference into the context's draw state, not a copy: a caller that keeps it sees what
    // later draws build.
    const gfx_graphics_pipeline_state &State() const { return a_->draw_state->graphics_pipeline; }
    // Descriptor `target` of the built pipeline's blend block.
    const uint8_t *Descriptor(uint32_t target) const
    {
        const gfx_pipeline_fragment_state &f = State().pipeline.fragment;
        EXPECT_GT(f.descriptor_count[0], target);
        // Descriptors are 16 bytes each, so target 1 starts at byte 16.
        return f.blend_array[0] + 16 * target;
    }

    static constexpr const char *kVertex = "#version 310 es\n"
                                           "//! in vec4 position\n";
    static constexpr const char *kFragment = "#version 310 es\n"
                                             "//! out vec4 colour\n";
    GLuint program_ = 0;
    GLuint fbo_ = 0;
    GLuint rb_[3] = {};
    GlesRecordSeams seams_;
};

TEST_F(GlesDrawBlendTest, TheBlendBlockShowsWhichTargetsBlend)
{
    // Sets the factors of both targets, so only the per-target enables can make their modes
    // differ.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnablei(GL_BLEND, 1);
    EXPECT_TRUE(Draw());
    ASSERT_EQ(State().pipeline.fragment.descriptor_count[0], 2u) << "one descriptor per colour attachment";
    EXPECT_EQ(Mode(Descriptor(0)), 1u) << "target 0 is written whole";
    EXPECT_EQ(Mode(Descriptor(1)), 2u) << "target 1 blends";

    glDisablei(GL_BLEND, 1);
    glEnablei(GL_BLEND, 0);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(Mode(Descriptor(0)), 2u);
    EXPECT_EQ(Mode(Descriptor(1)), 1u);
    EXPECT_FALSE(Draw()) << "nothing moved";
}

TEST_F(GlesDrawBlendTest, BlendStateBuildsThePipelineAgainOnlyWhenItMoves)
{
    glEnablei(GL_BLEND, 0);
    EXPECT_TRUE(Draw());
    // The rows run in order on one context, and each expectation depends on the state the rows
    // before it left. A "same" row repeats its predecessor. The first blend colour comes while the
    // factors are GL_ONE, so it changes nothing; the second comes after GL_CONSTANT_COLOR is in
    // use, and its red moves from 0.5 to 0.25. Target 1 never blends here, so its own factors do
    // not matter.
    struct Case {
        const char *name;
        void (*change)();
        bool rebuilt;
    } cases[] = {
        {"blend function", [] { glBlendFunc(GL_ONE, GL_ONE); }, true},
        {"same blend function", [] { glBlendFunc(GL_ONE, GL_ONE); }, false},
        {"blend equation", [] { glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); }, true},
        {"same blend equation", [] { glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); }, false},
        {"factors of a target that does not blend", [] { glBlendFunci(1, GL_DST_COLOR, GL_ZERO); }, false},
        {"blend colour no factor reads", [] { glBlendColor(0.5f, 0.5f, 0.5f, 1.0f); }, false},
        {"constant factor", [] { glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO); }, true},
        {"blend colour a factor reads", [] { glBlendColor(0.25f, 0.5f, 0.5f, 1.0f); }, true},
        {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }, true},
        {"same colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); }, false},
        {"colour mask of one target", [] { glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }, true},
        {"blending off", [] { glDisablei(GL_BLEND, 0); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(Draw(), c.rebuilt);
    }
    // The masked channels are not written: target 0 writes red, blue and
    // alpha, target 1 nothing.
    EXPECT_EQ(Mode(Descriptor(0)), 2u) << "a partly written target is blended";
    // 0xD is 1 + 4 + 8: red, blue and alpha, with green's 2 missing. The last row turned blending
    // off, yet the mode is still 2 because of this partial mask.
    EXPECT_EQ(WriteMask(Descriptor(0)), 0xDu);
    const gfx_pipeline_create_info &info = State().info;
    EXPECT_EQ(info.full_write_mask & 0x3u, 0u) << "neither target writes all its channels";
    EXPECT_EQ(info.attachments[1].write_flags, 0) << "target 1 is not written";
}

TEST_F(GlesDrawBlendTest, AnotherColourFormatOrADepthAttachmentBuildsThePipelineAgain)
{
    // Depth testing is on from the start, so adding the attachment later is the only depth change
    // that draw sees.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    EXPECT_TRUE(Draw());
    const gfx_graphics_pipeline_state &ps = State();
    // Copied by value, because the next build changes the format behind `ps`.
    const cobj_format rgba8 = ps.blend.targets[1]->format;
    EXPECT_NE(rgba8, 0u);
    EXPECT_EQ(ps.info.full_write_mask, 0x3u) << "both targets written whole, no depth";
    EXPECT_EQ(ps.pipeline.fragment.variants[0].render_state[35] & 0xFu, 7u) << "no depth test without depth";

    // Another format for the same attachment.
    Storage(rb_[1], GL_RGB565);
    ASSERT_EQ(take_error(a_), kNoError);
    // No framebuffer entry was called in between: new storage behind an attached renderbuffer is
    // enough to cause the build.
    EXPECT_TRUE(Draw());
    EXPECT_NE(ps.blend.targets[1]->format, rgba8) << "target 1 blends into its new format";
    EXPECT_EQ(ps.blend.targets[0]->format, rgba8);
    EXPECT_EQ(ps.info.full_write_mask, 0x3u) << "RGB565 has no alpha to write";
    EXPECT_FALSE(Draw());

    // A depth attachment added.
    Storage(rb_[2], GL_DEPTH_COMPONENT16);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[2]);
    ASSERT_EQ(take_error(a_), kNoError);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(ps.info.has_depth, 1);
    EXPECT_EQ(ps.info.has_stencil, 0);
    EXPECT_NE(ps.info.depth_format, 0u);
    // 0x103 is 0x100 for depth plus 0x1 and 0x2 for the two colour targets.
    EXPECT_EQ(ps.info.full_write_mask, 0x103u) << "depth written too";
    // The low three bits hold the compare function in GL's order from GL_NEVER: GL_LESS is 1, and
    // the 7 seen earlier is GL_ALWAYS.
    EXPECT_EQ(ps.pipeline.fragment.variants[0].render_state[35] & 0x7u, 1u) << "the depth test is the draw's";
    EXPECT_FALSE(Draw());
    // The attachment and the test stay; only depth writes stop, which takes 0x100 out of the mask.
    glDepthMask(GL_FALSE);
    EXPECT_TRUE(Draw());
    EXPECT_EQ(ps.info.full_write_mask, 0x3u);
}

} // namespace
