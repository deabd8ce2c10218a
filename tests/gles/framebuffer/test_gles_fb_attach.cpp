// The attachment entries and framebuffer queries on real contexts: texture
// and renderbuffer attachments with their checks, draw and read buffers,
// default parameters, sample positions, attachment parameters and the
// framebuffer values of glGet*.

#include <functional>
#include <vector>

#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "tests/gles/framebuffer/vexa_gles_attachment_fixture.h"

namespace {

// Calls the GL framebuffer entries on a context from the fixture and compares both what the API
// answers and what the draw framebuffer object holds. A typical test binds a framebuffer, makes a
// valid call, asserts that it raised nothing, and then walks a table of refused calls. The
// recorded error, a code with its message, is shared state of the context: take_error reads and
// removes it, so it has to be taken after a failing call or the next comparison would see the old
// one. State is looked up through the current draw binding, so a test that rebinds must bind its
// framebuffer again before it inspects it. The last test swaps in a context of its own and works
// by the same pattern.
class GlesFbAttachTest : public GlesAttachmentTest {
  protected:
    // Finds the attachment point for a mask bit in whichever framebuffer is bound for drawing at
    // the time of the call. Colour point n is GLES_FB_COLOUR0 shifted left by n, so colour 2 is
    // GLES_FB_COLOUR0 << 2.
    gles_fb_attachment *point(uint32_t mask) { return gles_fb_attachment_for_mask(draw_framebuffer(), mask); }
};

// Attaches a texture, then detaches it with arguments that a real texture name could not pass, and
// compares the queried type as well as the framebuffer's attachment mask.
TEST_F(GlesFbAttachTest, TextureZeroDetachesWithoutLookingAtTextargetOrLevel)
{
    bound_framebuffer();
    GLuint texture = bound_texture(GL_TEXTURE_2D);
    // Fills the point first, so that the detach below has something to remove and an empty result
    // cannot come from a point that was never used.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_TEXTURE);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(texture));

    // With a texture name other than 0, GL_TEXTURE_3D is refused as a textarget (see the next
    // test). No error here therefore shows that name 0 is handled before textarget and level are
    // checked.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, 0, 99);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    // The query and the mask are separate records of the same fact: the detach has to clear the
    // colour 0 bit too, not just the object type.
    EXPECT_EQ(draw_framebuffer()->attachment_mask, 0u);
}

// Runs a table of refused glFramebufferTexture2D calls. Some rows break more than one rule, and
// the error expected there tells which check comes first.
TEST_F(GlesFbAttachTest, Texture2DChecksRunInOrder)
{
    // One texture of each kind the table needs. Binding a generated name gives it its kind, so the
    // cube map and the external texture need no storage for these checks.
    GLuint array = bound_texture(GL_TEXTURE_2D_ARRAY, 2);
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    GLuint external = 0;
    glGenTextures(1, &external);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, external);
    GLuint plain = bound_texture(GL_TEXTURE_2D);
    // Generated but never bound: the name is reserved, yet no texture object stands behind it. The
    // table expects INVALID_OPERATION for it, although its textarget and level are fine.
    GLuint unbound = 0;
    glGenTextures(1, &unbound);
    ASSERT_EQ(take_error(a_), ok());

    // A call and the error it has to raise. `named` chooses between the generated framebuffer and
    // the default one.
    struct Case {
        const char *what;
        bool named;
        GLenum target, attachment, textarget;
        GLuint texture;
        GLint level;
        GlesError error;
    };
    // The level limit depends on the textarget: 13 is refused for a cube face, 14 for a 2D target,
    // and 1 already for a multisample target. That last row also passes a plain 2D texture, which
    // does not match the textarget, so the level is checked before the texture's kind. Colour
    // attachment 4 is a known enum without a point and gives INVALID_OPERATION, while GL_BACK on a
    // named framebuffer gives INVALID_ENUM.
    const Case cases[] = {
        {"a cube face of a 2D array", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, array,
         0, invalid_operation("<textarget> is not valid")},
        {"external target, cube map texture", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_EXTERNAL_OES, cube,
         0, invalid_operation("<textarget> is not valid")},
        {"external texture on colour 1", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_EXTERNAL_OES, external,
         0, invalid_operation("<textarget> is not valid")},
        {"level 14 of a 2D target", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 14,
         invalid_value("<level> is not an accepted value")},
        {"level 13 of a cube face", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube,
         13, invalid_value("<level> is not an accepted value")},
        {"level 1 of a multisample target", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
         plain, 1, invalid_value("<level> is not an accepted value")},
        {"a 3D textarget", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, plain, 0,
         invalid_enum("<textarget> is not valid")},
        {"a name without texture", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, unbound, 0,
         invalid_operation("<texture> is not an accepted value")},
        {"the default framebuffer", false, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 0,
         invalid_operation("currently bound framebuffer is not valid for this operation")},
        {"a bad target", true, GL_RENDERBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 0,
         invalid_enum("<target> is not an accepted value")},
        {"colour attachment 4", true, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT4, GL_TEXTURE_2D, plain, 0,
         invalid_operation("<attachment> is not valid")},
        {"GL_BACK on a named framebuffer", true, GL_FRAMEBUFFER, GL_BACK, GL_TEXTURE_2D, plain, 0,
         invalid_enum("<attachment> is not valid")},
    };
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebinds in each round because the default framebuffer row would otherwise leave its
        // binding to the rows after it.
        glBindFramebuffer(GL_FRAMEBUFFER, c.named ? fb : 0);
        glFramebufferTexture2D(c.target, c.attachment, c.textarget, c.texture, c.level);
        EXPECT_EQ(take_error(a_), c.error);
        // The named rows share one framebuffer that starts empty, so an attachment left behind by
        // a refused call would show up here at once.
        EXPECT_EQ(draw_framebuffer()->attachment_mask, 0u);
    }
}

// Checks where the layer number ends up for three kinds of layered texture, then the limits of
// level and layer on a point that stays empty until the end.
TEST_F(GlesFbAttachTest, LayersOfArraysCubeArraysAnd3DTexturesAreTakenAsGiven)
{
    bound_framebuffer();
    // Eighteen layer-faces make three cubes of six faces. Layer 13 splits into cube 13 / 6 = 2 and
    // face 13 % 6 = 1, and the framebuffer stores the two parts separately.
    GLuint cube_array = bound_texture(GL_TEXTURE_CUBE_MAP_ARRAY, 18);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, cube_array, 0, 13);
    ASSERT_EQ(take_error(a_), ok());
    // Layer-face 13 is cube 2, face 1; the query answers the layer given.
    EXPECT_EQ(point(GLES_FB_COLOUR0)->layer, 2u);
    EXPECT_EQ(point(GLES_FB_COLOUR0)->face, 1u);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 13);

    // For a 3D texture the same argument picks a depth slice and is kept in `slice` instead of
    // `layer`. With a depth of 4, slice 3 is the last one.
    GLuint volume = bound_texture(GL_TEXTURE_3D, 4);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, volume, 0, 3);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(point(GLES_FB_COLOUR0 << 1)->slice, 3u);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 3);

    GLuint array = bound_texture(GL_TEXTURE_2D_ARRAY, 4);
    GLuint plain = bound_texture(GL_TEXTURE_2D);
    struct Case {
        const char *what;
        GLuint texture;
        GLint level, layer;
        GlesError error;
    };
    // The largest accepted layer depends on the kind of texture: 256 is refused for an array and
    // 4096 for a 3D texture. A 2D texture has no layers to choose from and is refused for its
    // kind, even with level 0 and layer 0.
    const Case cases[] = {
        {"negative level", array, -1, 0, invalid_value("<level> is not an accepted value")},
        {"level 14 of a 2D array", array, 14, 0, invalid_value("<level> is not an accepted value")},
        {"layer 256 of a 2D array", array, 0, 256, invalid_value("<layer> is not an accepted value")},
        {"negative layer", array, 0, -1, invalid_value("<layer> is not an accepted value")},
        {"layer 4096 of a 3D texture", volume, 0, 4096, invalid_value("<layer> is not an accepted value")},
        {"level 15 of a cube map array", cube_array, 15, 0, invalid_value("<level> is not an accepted value")},
        {"a 2D texture", plain, 0, 0, invalid_operation("<textarget> is not valid")},
        {"a name without texture", 777, 0, 0, invalid_operation("<texture> is not an accepted value")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.texture, c.level, c.layer);
        EXPECT_EQ(take_error(a_), c.error);
        // Colour 2 has not been attached so far, so its object type must still be none after each
        // refused call.
        EXPECT_EQ(point(GLES_FB_COLOUR0 << 2)->object_type, GLES_FB_OBJECT_NONE);
    }
    // The same point now takes layer 3, the last of the array's four, which shows that the
    // refusals above came from the arguments and not from the point.
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, array, 0, 3);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 3);
}

// glFramebufferTexture has no layer argument, so the kind of texture decides between one image and
// a layered attachment. The test reads the stored image count next to the layered query.
TEST_F(GlesFbAttachTest, FramebufferTextureAttachesEveryLayerOfAnArrayAndOneImageOf2D)
{
    bound_framebuffer();
    GLuint plain = bound_texture(GL_TEXTURE_2D);
    GLuint array = bound_texture(GL_TEXTURE_2D_ARRAY, 3);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, plain, 0);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, array, 0);
    ASSERT_EQ(take_error(a_), ok());
    // One image means not layered. The array below attaches its 3 layers at once, so its count is
    // 3 and the query answers GL_TRUE.
    EXPECT_EQ(point(GLES_FB_COLOUR0)->image_count, 1u);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED), GL_FALSE);
    EXPECT_EQ(point(GLES_FB_COLOUR0 << 1)->image_count, 3u);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_LAYERED), GL_TRUE);

    GLuint external = 0;
    glGenTextures(1, &external);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, external);
    struct Case {
        const char *what;
        bool named;
        GLuint texture;
        GLint level;
        GlesError error;
    };
    // A name without a texture is INVALID_VALUE here, while glFramebufferTextureLayer and
    // glFramebufferTexture2D answer INVALID_OPERATION for it. Level 1 is refused because the array
    // has no such level allocated.
    const Case cases[] = {
        {"a level not allocated", true, array, 1, invalid_value("<level> is not an accepted value")},
        {"a negative level", true, array, -1, invalid_value("<level> is not an accepted value")},
        {"a name without texture", true, 555, 0, invalid_value("<texture> is not an accepted value")},
        {"an external texture", true, external, 0, invalid_operation("<textarget> is not valid")},
        {"the default framebuffer", false, array, 0,
         invalid_operation("currently bound framebuffer is not valid for this operation")},
    };
    // Kept before the loop, because the last row binds the default framebuffer and
    // draw_framebuffer() would then no longer return this one.
    const GLuint named = draw_framebuffer()->name;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glBindFramebuffer(GL_FRAMEBUFFER, c.named ? named : 0);
        glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.texture, c.level);
        EXPECT_EQ(take_error(a_), c.error);
    }
    // point() follows the draw binding, so the named framebuffer has to come back before its
    // colour 2 point is checked.
    glBindFramebuffer(GL_FRAMEBUFFER, named);
    EXPECT_EQ(point(GLES_FB_COLOUR0 << 2)->object_type, GLES_FB_OBJECT_NONE);
}

// Covers the multisampled attachment of an ordinary 2D texture: rounding of the sample count, the
// resolve flag, and two refused calls that must leave the first attachment alone.
TEST_F(GlesFbAttachTest, MultisampledTexturesRoundTheirSampleCount)
{
    bound_framebuffer();
    GLuint plain = bound_texture(GL_TEXTURE_2D);
    // Asks for 3 samples. The attachment gets the next supported count, 4, and it is the rounded
    // number that the query answers.
    glFramebufferTexture2DMultisampleEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 0, 3);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SAMPLES_EXT), 4);
    // The texture itself stays single-sampled, so the point is marked for an implicit resolve of
    // the samples into it.
    EXPECT_EQ(point(GLES_FB_COLOUR0)->implicit_resolve, 1u);

    // This entry takes single-sampled textargets and adds the samples itself, so a multisample
    // textarget is refused as an enum, whatever the texture is.
    glFramebufferTexture2DMultisampleEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, plain, 0, 4);
    EXPECT_EQ(take_error(a_), invalid_enum("<textarget> is not valid"));
    glFramebufferTexture2DMultisampleEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, plain, 0, 17);
    EXPECT_EQ(take_error(a_), invalid_value("invalid number of samples"));
    // Still 4 from the first call: neither the bad textarget nor the 17 samples changed the point.
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SAMPLES_EXT), 4);
}

// Attaches a range of array layers as views and checks the limits of that range, including a base
// that cannot be added to the view count in 32 signed bits.
TEST_F(GlesFbAttachTest, MultiviewAttachesViewsOfA2DArray)
{
    bound_framebuffer();
    GLuint array = bound_texture(GL_TEXTURE_2D_ARRAY, 4);
    // Base view 1 with 2 views covers layers 1 and 2 of the array's 4. The queries answer the
    // count and the base separately.
    glFramebufferTextureMultiviewOVR(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array, 0, 1, 2);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_NUM_VIEWS_OVR), 2);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_BASE_VIEW_INDEX_OVR), 1);

    GLuint plain = bound_texture(GL_TEXTURE_2D);
    struct Case {
        const char *what;
        GLenum target;
        GLuint texture;
        GLint level, base;
        GLsizei views;
        GlesError error;
    };
    // The end of the range is what counts: base 255 with 2 views ends at 257, past 256 layers.
    // Base 0x7FFFFFFF plus 2 does not fit a signed 32-bit integer; a sum that wrapped negative
    // would look small, so the row expects the same <layer> error. The read target is
    // INVALID_OPERATION here, not the INVALID_ENUM that glFramebufferTexture2D gives for an
    // unknown target.
    const Case cases[] = {
        {"no views", GL_FRAMEBUFFER, array, 0, 0, 0, invalid_value("<num_views> is not an accepted value")},
        {"too many views", GL_FRAMEBUFFER, array, 0, 0, 9, invalid_value("<num_views> is not an accepted value")},
        {"the read target", GL_READ_FRAMEBUFFER, array, 0, 0, 2,
         invalid_operation("<target> is not an accepted value")},
        {"a 2D texture", GL_FRAMEBUFFER, plain, 0, 0, 2, invalid_operation("<textarget> is not valid")},
        {"level 1", GL_FRAMEBUFFER, array, 1, 0, 2, invalid_value("<level> is not an accepted value")},
        {"views past 256 layers", GL_FRAMEBUFFER, array, 0, 255, 2, invalid_value("<layer> is not an accepted value")},
        {"a base view that wraps", GL_FRAMEBUFFER, array, 0, 0x7FFFFFFF, 2,
         invalid_value("<layer> is not an accepted value")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glFramebufferTextureMultiviewOVR(c.target, GL_COLOR_ATTACHMENT1, c.texture, c.level, c.base, c.views);
        EXPECT_EQ(take_error(a_), c.error);
    }
    // A texture point without views has no base view.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, plain, 0);
    // The -1 comes together with the error taken on the next line, so it has to be read as a
    // refused query and not as a view index.
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_BASE_VIEW_INDEX_OVR), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("<usage> is not an accepted value"));
}

// Attaches renderbuffers to a single point and to the combined depth and stencil point, then
// checks refused calls and a detach that has to clear both halves.
TEST_F(GlesFbAttachTest, RenderbuffersAttachToOnePointOrBothDepthAndStencil)
{
    bound_framebuffer();
    GLuint colour = bound_renderbuffer(GL_RGBA8);
    GLuint depth_stencil = bound_renderbuffer(GL_DEPTH24_STENCIL8);
    attach(GL_COLOR_ATTACHMENT0, colour);
    // One call fills two points. Asking the stencil point alone below must therefore name the same
    // renderbuffer, and the combined point can answer the sizes of both parts.
    attach(GL_DEPTH_STENCIL_ATTACHMENT, depth_stencil);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachment_parameter(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(depth_stencil));
    EXPECT_EQ(attachment_parameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
    EXPECT_EQ(attachment_parameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);

    struct Case {
        const char *what;
        GLenum attachment, renderbuffertarget;
        GLuint renderbuffer;
        GlesError error;
    };
    // GL_COLOR_ATTACHMENT31 is a proper attachment enum without a point behind it, hence
    // INVALID_OPERATION. GL_DEPTH names a buffer and is no attachment enum, hence INVALID_ENUM.
    const Case cases[] = {
        {"a bad renderbuffer target", GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, colour,
         invalid_enum("<renderbuffertarget> is not valid")},
        {"a name without renderbuffer", GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 4242,
         invalid_operation("<renderbuffer> is not an accepted value")},
        {"colour attachment 31", GL_COLOR_ATTACHMENT31, GL_RENDERBUFFER, colour,
         invalid_operation("<attachment> is not valid")},
        {"GL_DEPTH", GL_DEPTH, GL_RENDERBUFFER, colour, invalid_enum("<attachment> is not valid")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, c.attachment, c.renderbuffertarget, c.renderbuffer);
        EXPECT_EQ(take_error(a_), c.error);
    }
    // Renderbuffer 0 detaches whatever the renderbuffer target.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0);
    EXPECT_EQ(take_error(a_), ok());
    // Colour 0 is the one bit left: the single detach removed depth and stencil together, and the
    // refused calls on colour 1 added nothing.
    EXPECT_EQ(draw_framebuffer()->attachment_mask, GLES_FB_COLOUR0);
}

// While the enable bit is set, calls that would change what the draw framebuffer renders to are
// refused: detaching, new storage for an attached renderbuffer, and a change of draw buffers.
TEST_F(GlesFbAttachTest, PixelLocalStorageKeepsTheDrawFramebuffersAttachments)
{
    bound_framebuffer();
    GLuint colour = bound_renderbuffer(GL_RGBA8);
    attach(GL_COLOR_ATTACHMENT0, colour);
    // Sets the bit directly in the context. It comes after the attach above, which would be
    // refused with the bit on.
    a_->enable_bits |= GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE;
    const char *text = "cannot modify current draw FBO attachments when shader pixel local storage is enabled";
    attach(GL_COLOR_ATTACHMENT0, 0);
    EXPECT_EQ(take_error(a_), invalid_operation(text));
    // No attachment call, but the bound renderbuffer is attached to the draw framebuffer, so new
    // storage would change that attachment and gets the same message.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    EXPECT_EQ(take_error(a_), invalid_operation(text));
    GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    EXPECT_EQ(take_error(a_),
              invalid_operation("cannot modify draw buffers when shader pixel local storage is enabled"));
    a_->enable_bits &= ~GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE;
    // The width is still 8 and not 4, so the refused storage call kept the old image.
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 8);
}

// Checks glDrawBuffers against the rule that entry i of a named framebuffer is either GL_NONE or
// colour attachment i. The default framebuffer takes exactly one entry and no numbered
// attachments.
TEST_F(GlesFbAttachTest, DrawBuffersAreCheckedInOrder)
{
    struct Case {
        const char *what;
        bool named;
        std::vector<GLenum> buffers;
        GLsizei n;
        GlesError error;
    };
    // The valid named row comes first so that the refused rows after it have a known state to
    // keep. Colour 1 alone sits at index 0 and is out of order. Colour 4 sits at index 3 and is
    // out of order as well, but the error names the attachment, so that check comes first.
    const Case cases[] = {
        {"none then colour 1", true, {GL_NONE, GL_COLOR_ATTACHMENT1}, 2, ok()},
        {"colour 1 first",
         true,
         {GL_COLOR_ATTACHMENT1},
         1,
         invalid_operation("color attachments must be specified in order")},
        {"GL_BACK on a named framebuffer",
         true,
         {GL_BACK},
         1,
         invalid_operation("non-default framebuffers do not have a GL_BACK buffer")},
        {"colour 4",
         true,
         {GL_NONE, GL_NONE, GL_NONE, GL_COLOR_ATTACHMENT4},
         4,
         invalid_operation("<attachment> is not valid")},
        {"five buffers",
         true,
         {GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE},
         5,
         invalid_value("<n> specifies more than GL_MAX_DRAW_BUFFERS")},
        {"negative n", true, {GL_NONE}, -1, invalid_value("<n> is negative")},
        {"a bad enum", true, {GL_TEXTURE_2D}, 1, invalid_enum("<mode> is not an accepted value")},
        {"two on the default framebuffer",
         false,
         {GL_BACK, GL_NONE},
         2,
         invalid_operation("<n> must be 1 for the default framebuffer")},
        {"colour 0 on the default framebuffer",
         false,
         {GL_COLOR_ATTACHMENT0},
         1,
         invalid_operation("the default framebuffer does not have numbered color attachments")},
        {"GL_BACK on the default framebuffer", false, {GL_BACK}, 1, ok()},
    };
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glBindFramebuffer(GL_FRAMEBUFFER, c.named ? fb : 0);
        // Read after the bind, since each framebuffer has its own draw buffers, and before the
        // call, so that a refused row can be compared with it.
        const uint32_t before = draw_framebuffer()->draw_buffer_mask;
        glDrawBuffers(c.n, c.buffers.data());
        EXPECT_EQ(take_error(a_), c.error);
        if (c.error.first != GLES_ERROR_NONE) {
            EXPECT_EQ(draw_framebuffer()->draw_buffer_mask, before);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    // These values come from the first row, {GL_NONE, GL_COLOR_ATTACHMENT1}, and have outlasted
    // the refused calls made on the same framebuffer since.
    EXPECT_EQ(integer(GL_DRAW_BUFFER0), GL_NONE);
    EXPECT_EQ(integer(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);
    // The write mask holds four bits for a draw buffer. Buffer 0 is GL_NONE and leaves bits 0 to 3
    // clear; buffer 1 sets bits 4 to 7, which gives 0xF0.
    EXPECT_EQ(draw_framebuffer()->colour_write_mask, 0xF0u);
    glDrawBuffers(1, nullptr);
    EXPECT_EQ(take_error(a_), invalid_value("input buffer pointer is NULL"));
}

// Checks glReadBuffer on a named and on the default framebuffer. The choice belongs to the
// framebuffer bound for reading, so the loop moves that binding alone.
TEST_F(GlesFbAttachTest, ReadBufferNamesOneOfFourAttachmentsOrTheBackBuffer)
{
    GLuint fb = bound_framebuffer();
    struct Case {
        const char *what;
        bool named;
        GLenum mode;
        GlesError error;
    };
    // Colour 5 is a known enum beyond the four points, so it is INVALID_OPERATION; 32 past colour
    // 0 lies outside the attachment enums and is INVALID_ENUM. The accepted row stands last, so
    // the named framebuffer stays bound and its choice can be read after the loop.
    const Case cases[] = {
        {"colour 5", true, GL_COLOR_ATTACHMENT5, invalid_operation("<attachment> is not valid")},
        {"colour 0 + 32", true, GL_COLOR_ATTACHMENT0 + 32, invalid_enum("<mode> is not an accepted value")},
        {"GL_BACK", true, GL_BACK, invalid_operation("non-default framebuffers do not have a GL_BACK buffer")},
        {"colour 0 on the default", false, GL_COLOR_ATTACHMENT0,
         invalid_operation("the default framebuffer does not have numbered color attachments")},
        {"colour 2", true, GL_COLOR_ATTACHMENT2, ok()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, c.named ? fb : 0);
        glReadBuffer(c.mode);
        EXPECT_EQ(take_error(a_), c.error);
    }
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_COLOR_ATTACHMENT2);
    // After an explicit choice on a named framebuffer, the read buffer must not be marked as
    // following a surface.
    EXPECT_EQ(a_->fb.read->read_buffer_follows_surface, 0u);
    glReadBuffer(GL_NONE);
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_NONE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_BACK);
}

// Uses a framebuffer without attachments, whose size and samples come from its default parameters.
// The requested sample count and the one in effect are kept apart.
TEST_F(GlesFbAttachTest, DefaultParametersKeepTheRequestAndActOnTheRoundedSamples)
{
    bound_framebuffer();
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 16);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 8);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_SAMPLES, 3);
    ASSERT_EQ(take_error(a_), ok());
    // Starts at -1, which is no sample count, so a query that writes nothing cannot pass for the
    // expected 3.
    GLint value = -1;
    glGetFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_SAMPLES, &value);
    EXPECT_EQ(value, 3);
    // A default width and height above 0 are enough for completeness without an attachment.
    // GL_SAMPLES then answers the rounded 4, although the parameter query above still gives the
    // requested 3.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(integer(GL_SAMPLES), 4);
    EXPECT_EQ(integer(GL_SAMPLE_BUFFERS), 1);

    // A change of the defaults makes the framebuffer check again.
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 0);
    // Looked at before glCheckFramebufferStatus, because that call makes the check this flag asks
    // for.
    EXPECT_EQ(draw_framebuffer()->needs_validation, 1u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    // An incomplete framebuffer answers 0 samples, even though the requested 3 is still stored.
    EXPECT_EQ(integer(GL_SAMPLES), 0);

    struct Case {
        const char *what;
        GLenum pname;
        GLint param;
        GlesError error;
    };
    // A negative size and a size that is too large have different messages, so both are tried. The
    // default layers stop below 257, and GL_FRAMEBUFFER_BINDING is a real GL enum that is no
    // framebuffer parameter.
    const Case cases[] = {
        {"negative width", GL_FRAMEBUFFER_DEFAULT_WIDTH, -1, invalid_value("<width> is negative")},
        {"wide", GL_FRAMEBUFFER_DEFAULT_WIDTH, 16384, invalid_value("invalid dimensions")},
        {"negative height", GL_FRAMEBUFFER_DEFAULT_HEIGHT, -1, invalid_value("<height> is negative")},
        {"negative layers", GL_FRAMEBUFFER_DEFAULT_LAYERS, -1,
         invalid_value("the number of frame buffer layers specified is negative")},
        {"257 layers", GL_FRAMEBUFFER_DEFAULT_LAYERS, 257,
         invalid_value("the number of frame buffer layers is invalid")},
        {"17 samples", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 17, invalid_value("invalid number of samples")},
        {"fixed locations 2", GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS, 2,
         invalid_value("<param> is not an accepted value")},
        {"a bad pname", GL_FRAMEBUFFER_BINDING, 0, invalid_enum("<pname> is not an accepted value")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glFramebufferParameteri(GL_FRAMEBUFFER, c.pname, c.param);
        EXPECT_EQ(take_error(a_), c.error);
    }
    glGetFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_SAMPLES, &value);
    EXPECT_EQ(value, 3);
    glGetFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_HEIGHT, nullptr);
    EXPECT_EQ(take_error(a_), invalid_value("output buffer pointer is NULL"));
    // The default parameters belong to named framebuffers; setting one on the default framebuffer
    // is refused even with a valid width.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 4);
    EXPECT_EQ(take_error(a_), invalid_operation("<framebufferObject> is invalid"));
}

// Reads sample positions under different flips and rotations, then the range of the index. The
// framebuffer needs no image: default width, height and 4 samples make it complete.
TEST_F(GlesFbAttachTest, SamplePositionsFollowTheTableFlipAndRotation)
{
    bound_framebuffer();
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 4);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 4);
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_SAMPLES, 4);
    ASSERT_EQ(take_error(a_), ok());
    struct Case {
        uint32_t rotation;
        uint8_t y_flip;
        GLuint index;
        float x, y;
    };
    // Sample 0 lies at (0.375, 0.125) unturned. The flip turns y into 1 - y, so 0.125 becomes
    // 0.875. Rotation 1 gives (y, 1 - x) = (0.125, 0.625), rotation 2 gives (1 - x, 1 - y) =
    // (0.625, 0.875), and rotation 3 gives (1 - y, x) = (0.875, 0.375). The values are multiples
    // of 1/8 and exact in a float, so they can be compared for equality.
    const Case cases[] = {
        {0, 0, 0, 0.375f, 0.125f}, {0, 0, 3, 0.625f, 0.875f}, {0, 1, 0, 0.375f, 0.875f},
        {1, 0, 0, 0.125f, 0.625f}, {2, 0, 0, 0.625f, 0.875f}, {3, 0, 0, 0.875f, 0.375f},
    };
    gles_framebuffer *fb = draw_framebuffer();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << int(c.y_flip) << " " << c.index);
        // Rotation and flip are set on the framebuffer object itself and not by a GL call, which
        // lets a row choose them freely.
        fb->rotation = c.rotation;
        fb->y_flip = c.y_flip;
        // Positions lie between 0 and 1, so -1 shows a coordinate that was not written.
        GLfloat position[2] = {-1.0f, -1.0f};
        glGetMultisamplefv(GL_SAMPLE_POSITION, c.index, position);
        EXPECT_EQ(take_error(a_), ok());
        EXPECT_EQ(position[0], c.x);
        EXPECT_EQ(position[1], c.y);
    }
    GLfloat position[2] = {-1.0f, -1.0f};
    // Four samples have indices 0 to 3, so 4 is the first one refused.
    glGetMultisamplefv(GL_SAMPLE_POSITION, 4, position);
    EXPECT_EQ(take_error(a_), invalid_value("<index> is invalid"));
    glGetMultisamplefv(GL_SAMPLES, 0, position);
    EXPECT_EQ(take_error(a_), invalid_enum("<pname> is not an accepted value"));
    // Neither refused call may touch the output, so the -1 from the start is still there.
    EXPECT_EQ(position[0], -1.0f);
    // An incomplete framebuffer has no samples.
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 0);
    glGetMultisamplefv(GL_SAMPLE_POSITION, 0, position);
    EXPECT_EQ(take_error(a_), invalid_value("<index> is invalid"));
}

// Compares what an empty point, a renderbuffer and an sRGB texture answer, then checks the
// arguments of the query itself.
TEST_F(GlesFbAttachTest, AttachmentParametersOfEmptyAndOccupiedPoints)
{
    bound_framebuffer();
    // An empty point still answers its type and its name without an error. Other values, such as
    // the red size below, need an image and give INVALID_OPERATION.
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), 0);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("<usage> is not an accepted value"));

    GLuint colour = bound_renderbuffer(GL_RGB565);
    attach(GL_COLOR_ATTACHMENT0, colour);
    GLuint srgb = bound_texture(GL_TEXTURE_2D);
    // Gives level 0 an sRGB format before it is attached, so that colour 1 differs from colour 0
    // in its encoding as well as in its kind of object.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, srgb, 0);
    ASSERT_EQ(take_error(a_), ok());
    struct Case {
        GLenum attachment, pname;
        GLint value;
    };
    // Before any check: the image's format answers.
    const Case cases[] = {
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_RENDERBUFFER},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, static_cast<GLint>(colour)},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 5},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, 6},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 0},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, 0},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_UNSIGNED_NORMALIZED},
        {GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_LINEAR},
        {GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_TEXTURE},
        {GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_SRGB},
        {GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 8},
        {GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, 0},
        {GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attachment << " " << c.pname);
        EXPECT_EQ(attachment_parameter(c.attachment, c.pname), c.value);
        EXPECT_EQ(take_error(a_), ok());
    }
    // A renderbuffer has no texture answers; the target and pointer are checked.
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL), -1);
    EXPECT_EQ(take_error(a_), invalid_enum("<pname> is not valid for this attachment"));
    // Called directly, because the null output pointer is the point of this check. The attachment
    // and the pname are valid, so nothing but the pointer can raise the error.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                          nullptr);
    EXPECT_EQ(take_error(a_), invalid_value("output buffer pointer is NULL"));
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT4, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("<attachment> is not valid"));
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_RENDERBUFFER), -1);
    EXPECT_EQ(take_error(a_), invalid_enum("<target> is not an accepted value"));
}

// Puts different renderbuffers on depth and stencil. Each point answers for itself, while the
// combined point has no single object to answer for.
TEST_F(GlesFbAttachTest, DepthStencilQueriesNeedOneObjectOnBothPoints)
{
    bound_framebuffer();
    GLuint depth = bound_renderbuffer(GL_DEPTH_COMPONENT16);
    GLuint stencil = bound_renderbuffer(GL_STENCIL_INDEX8);
    attach(GL_DEPTH_ATTACHMENT, depth);
    attach(GL_STENCIL_ATTACHMENT, stencil);
    ASSERT_EQ(take_error(a_), ok());
    // Compared with "at least", so storage with more depth bits than the 16 asked for is accepted.
    EXPECT_GE(attachment_parameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 16);
    EXPECT_EQ(attachment_parameter(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
    EXPECT_EQ(attachment_parameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("<target> is GL_DEPTH_STENCIL_ATTACHMENT but the same object is not "
                                                "bound to DEPTH and STENCIL attachments"));
    // The two points still hold different objects, yet the message is about the pname: a component
    // type is refused for the combined point before the objects are compared.
    EXPECT_EQ(attachment_parameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("<pname> is not valid for this attachment"));
}

// Binds no framebuffer, so the queries go to the default one, where the colour buffer is called
// GL_BACK.
TEST_F(GlesFbAttachTest, DefaultFramebufferQueriesNameItsBuffersByGlBack)
{
    // No surface is bound: the window's points are empty.
    EXPECT_EQ(attachment_parameter(GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), -1);
    EXPECT_EQ(take_error(a_), invalid_enum("<attachment> is not valid"));
    // A numbered attachment is INVALID_ENUM on the default framebuffer, whereas a named one
    // answers INVALID_OPERATION for a number beyond its points.
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), -1);
    EXPECT_EQ(take_error(a_), invalid_enum("<attachment> is not valid"));
}

// Reads the glGet* values first from an empty, incomplete framebuffer and then from a complete one
// with colour and depth-stencil.
TEST_F(GlesFbAttachTest, FramebufferValuesOfGlGetNeedACompleteFramebuffer)
{
    bound_framebuffer();
    // The value stays 0 and the error tells why. GL_SAMPLES below also answers 0 but raises
    // nothing, so it can be asked of an incomplete framebuffer.
    EXPECT_EQ(integer(GL_RED_BITS), 0);
    EXPECT_EQ(take_error(a_), GlesError(GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION,
                                        "currently bound framebuffer is not valid for this operation"));
    EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT), 0);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION);
    EXPECT_EQ(integer(GL_SAMPLES), 0);
    EXPECT_EQ(take_error(a_), ok());

    GLuint colour = bound_renderbuffer(GL_RGB565);
    GLuint depth_stencil = bound_renderbuffer(GL_DEPTH24_STENCIL8);
    attach(GL_COLOR_ATTACHMENT0, colour);
    attach(GL_DEPTH_STENCIL_ATTACHMENT, depth_stencil);
    ASSERT_EQ(take_error(a_), ok());
    struct Case {
        GLenum pname;
        GLint value;
    };
    // The bits follow RGB565: 5, 6, 5 and no alpha. Draw buffer 1 is GL_NONE because a new
    // framebuffer draws to colour 0 alone. The renderbuffer binding is the depth-stencil one, as
    // it was bound last.
    const Case cases[] = {
        {GL_RED_BITS, 5},
        {GL_GREEN_BITS, 6},
        {GL_BLUE_BITS, 5},
        {GL_ALPHA_BITS, 0},
        {GL_DEPTH_BITS, 24},
        {GL_STENCIL_BITS, 8},
        {GL_SAMPLES, 0},
        {GL_SAMPLE_BUFFERS, 0},
        {GL_IMPLEMENTATION_COLOR_READ_FORMAT, GL_RGB},
        {GL_IMPLEMENTATION_COLOR_READ_TYPE, GL_UNSIGNED_SHORT_5_6_5},
        {GL_READ_BUFFER, GL_COLOR_ATTACHMENT0},
        {GL_DRAW_BUFFER0, GL_COLOR_ATTACHMENT0},
        {GL_DRAW_BUFFER1, GL_NONE},
        {GL_RENDERBUFFER_BINDING, static_cast<GLint>(depth_stencil)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pname);
        EXPECT_EQ(integer(c.pname), c.value);
        EXPECT_EQ(take_error(a_), ok());
    }
    // The class comes back through the pointer. RGB565 holds unsigned normalised components, so
    // UNORM is expected.
    uint32_t cls = 0;
    gles_fb_read_component_class(a_, &cls);
    EXPECT_EQ(cls, static_cast<uint32_t>(GLES_FORMAT_CLASS_UNORM));
    // Without a read buffer the colour read answers RGBA and unsigned bytes.
    glReadBuffer(GL_NONE);
    EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT), GL_RGBA);
    EXPECT_EQ(integer(GL_IMPLEMENTATION_COLOR_READ_TYPE), GL_UNSIGNED_BYTE);
}

} // namespace

// The OpenGL ES 1.1 framebuffer entries (GLES/glext.h does not go with the
// OpenGL ES 3.2 headers).
extern "C" {
// The parameter lists have to agree with the definitions: with C linkage the linker matches names
// alone and would not notice a difference.
void glGenFramebuffersOES(GLsizei n, GLuint *framebuffers);
void glBindFramebufferOES(GLenum target, GLuint framebuffer);
void glGenRenderbuffersOES(GLsizei n, GLuint *renderbuffers);
void glBindRenderbufferOES(GLenum target, GLuint renderbuffer);
void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer);
void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint *params);
}

namespace {

// OpenGL ES 1.1 has the OES forms without depth-stencil, numbered colour
// attachments beyond the first or queries of the default framebuffer.
TEST_F(GlesFbAttachTest, OpenGlEs1TakesTheOesFormsOnly)
{
    // A second context on the fixture's device, so the OpenGL ES 1.1 rules can be tested while a_
    // stays as it is.
    gles_context *es1 = gles_context_create(device_, nullptr, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(es1, nullptr);
    // The GL entries work on the current context, so from here on errors are recorded in es1 and
    // have to be taken from it, not from a_.
    gles_current_context = es1;
    GLint value = -1;
    // No framebuffer is bound yet, so this asks the default one, which is refused here even for
    // the object type.
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &value);
    EXPECT_EQ(take_error(es1), invalid_operation("Operation not allowed on the default framebuffer"));
    GLuint fb = 0;
    glGenFramebuffersOES(1, &fb);
    glBindFramebufferOES(GL_FRAMEBUFFER, fb);
    GLuint colour = 0;
    glGenRenderbuffersOES(1, &colour);
    glBindRenderbufferOES(GL_RENDERBUFFER, colour);
    glRenderbufferStorageOES(GL_RENDERBUFFER, GL_RGB565, 8, 8);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(take_error(es1), ok());
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
    EXPECT_EQ(value, static_cast<GLint>(colour));
    // No format answers in OpenGL ES 1.1: the renderbuffer answers only its name.
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                             &value);
    EXPECT_EQ(take_error(es1), invalid_enum("<pname> is not valid for this attachment"));
    // Nothing is attached to depth. A newer context answers name 0 for an empty point without an
    // error, but here the pname is refused.
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                             &value);
    EXPECT_EQ(take_error(es1), invalid_enum("<pname> is not valid for this attachment")) << "an empty point";
    glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &value);
    EXPECT_EQ(take_error(es1), invalid_enum("<attachment> is not valid"));
    // The combined attachment is no known enum here, so the call fails before it matters that the
    // renderbuffer has a colour format.
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, colour);
    EXPECT_EQ(take_error(es1), invalid_enum("<attachment> is not valid"));
    GLint red = -1;
    // The red size is refused as an attachment query above, but glGetIntegerv still answers it
    // from the RGB565 renderbuffer.
    glGetIntegerv(GL_RED_BITS, &red);
    EXPECT_EQ(red, 5);
    // Puts the fixture's context back before es1 is destroyed; otherwise the global would go on
    // pointing to a destroyed context.
    gles_current_context = a_;
    gles_context_destroy(es1);
}

} // namespace
