// Renderbuffers on real contexts of one share group: names and bindings,
// storage and its multisample forms, the parameter query, deletion while
// attached, the version protocol between contexts, storage from an EGL
// image and the export as one.

#include <mutex>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_egl_image.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "gles/objects/vexa_gles_image.h"
#include "tests/gles/framebuffer/vexa_gles_attachment_fixture.h"

namespace {

// EGL's image accessors as the renderbuffer code calls them: an image is a
// list of colour buffers.
struct FakeImage {
    // The pointers are borrowed; the test class holds the references. An entry may be null, which
    // stands for an image whose buffer cannot be had.
    std::vector<cobj_template *> buffers;
};

} // namespace

// Defined outside the unnamed namespace, which would give it internal linkage and hide it from the
// renderbuffer code that calls it by this name.
extern "C" uint32_t eglp_image_get_num_color_buffers(const void *image)
{
    return static_cast<uint32_t>(static_cast<const FakeImage *>(image)->buffers.size());
}

// Returns a reference the caller has to release. A null entry comes back as null without a retain,
// and plane must be below the count the function above reports.
extern "C" cobj_template *eglp_image_retain_color_buffer(void *image, uint32_t plane)
{
    cobj_template *buffer = static_cast<FakeImage *>(image)->buffers[plane];
    if (buffer != nullptr)
        cobj_template_retain(buffer);
    return buffer;
}

namespace {

// Adds surfaces for the fake images to the attachment fixture and keeps one reference to each
// until the test ends, so a test can pass them around without releasing them.
class GlesRenderbufferTest : public GlesAttachmentTest {
  protected:
    void TearDown() override
    {
        // The surfaces were created on the fixture's device, so they are released before the base
        // class takes its own set-up down.
        for (cobj_image_surface_template *s : surfaces_)
            cobj_template_release(&s->base);
        GlesAttachmentTest::TearDown();
    }

    // Reads the given context's own instance, whichever context is current, so the instances of
    // both contexts can be compared directly.
    static gles_renderbuffer *bound(gles_context *ctx) { return gles_renderbuffer_get_bound(ctx); }

    cobj_template *new_surface(gles_spf format, uint32_t width, uint32_t height)
    {
        cobj_image_surface_template *s = cobj_image_surface_create(
            device_, 0xF, width, height, 1, gles_format_build_pixel_format(format, width, height, 1, false, false, 0),
            COBJ_USAGE_TEXEL);
        // An EXPECT and not an ASSERT, since GoogleTest's fatal assertions return without a value
        // and cannot be used in a function that returns one.
        EXPECT_NE(s, nullptr);
        surfaces_.push_back(s);
        // The caller gets a borrowed pointer; the creation reference stays with surfaces_.
        return &s->base;
    }

    std::vector<cobj_image_surface_template *> surfaces_;
};

TEST_F(GlesRenderbufferTest, NamesGetTheirObjectAtTheFirstBind)
{
    GLuint names[2] = {};
    glGenRenderbuffers(2, names);
    ASSERT_EQ(take_error(a_), ok());
    // Generating only reserves the name. The object behind it comes with the first bind, so the
    // answer changes from false to true over the next lines.
    EXPECT_EQ(glIsRenderbuffer(names[0]), GL_FALSE) << "generated, never bound";
    glBindRenderbuffer(GL_RENDERBUFFER, names[0]);
    EXPECT_EQ(glIsRenderbuffer(names[0]), GL_TRUE);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), static_cast<GLint>(names[0]));
    // Any other name gets its object too, and the other context sees it.
    glBindRenderbuffer(GL_RENDERBUFFER, 900);
    // The GL entry points work on gles_current_context, so assigning it is how a test changes
    // contexts. It has to be set back before the checks on the first context go on.
    gles_current_context = b_;
    EXPECT_EQ(glIsRenderbuffer(900), GL_TRUE);
    gles_current_context = a_;
    EXPECT_EQ(glIsRenderbuffer(0), GL_FALSE);

    // Neither name is bound any more, as 900 took the binding. Deleting them must therefore leave
    // the binding at 900, while deleting 900 itself resets it to 0.
    glDeleteRenderbuffers(2, names);
    EXPECT_EQ(glIsRenderbuffer(names[0]), GL_FALSE);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), 900) << "only the bound one is unbound";
    GLuint bound_name = 900;
    glDeleteRenderbuffers(1, &bound_name);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), 0);
    EXPECT_EQ(take_error(a_), ok());

    struct Case {
        const char *what;
        std::function<void()> call;
        GlesError error;
    };
    // The rows with a negative count pass a null pointer as well, and the count is the error
    // expected. The null pointer is reported only when the count is valid.
    const Case cases[] = {
        {"bind to another target", [] { glBindRenderbuffer(GL_FRAMEBUFFER, 1); },
         invalid_enum("<target> is not an accepted value")},
        {"gen negative", [] { glGenRenderbuffers(-1, nullptr); }, invalid_value("<n> is negative")},
        {"gen into NULL", [] { glGenRenderbuffers(1, nullptr); }, invalid_value("output buffer pointer is NULL")},
        {"delete negative", [] { glDeleteRenderbuffers(-1, nullptr); }, invalid_value("<n> is negative")},
        {"delete from NULL", [] { glDeleteRenderbuffers(1, nullptr); }, invalid_value("input buffer pointer is NULL")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(take_error(a_), c.error);
    }
}

// Several rows break two rules at once, and the error that comes back tells which check runs
// first.
TEST_F(GlesRenderbufferTest, StorageChecksRunInOrder)
{
    struct Case {
        const char *what;
        bool bind;
        std::function<void()> call;
        GlesError error;
    };
    // The bad format comes with width -1 and still reports the format; -1 by -1 reports the width.
    // With 17 samples on a wrong target, the core multisample call reports the samples and the EXT
    // call the target.
    const Case cases[] = {
        {"a bad target", true, [] { glRenderbufferStorage(GL_TEXTURE_2D, GL_RGBA8, 4, 4); },
         invalid_enum("<target> is not an accepted value")},
        {"a bad format", true, [] { glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, -1, 4); },
         invalid_enum("<format> is not an accepted value")},
        {"negative width", true, [] { glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, -1, -1); },
         invalid_value("<width> is negative")},
        {"negative height", true, [] { glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, -1); },
         invalid_value("<height> is negative")},
        {"too wide", true, [] { glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16384, 4); },
         invalid_value("invalid dimensions")},
        {"nothing bound", false, [] { glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4); },
         invalid_operation("no renderbuffer bound to target GL_RENDERBUFFER")},
        {"17 samples before the target", true,
         [] { glRenderbufferStorageMultisample(GL_TEXTURE_2D, 17, GL_RGBA8, 4, 4); },
         invalid_operation("invalid number of samples")},
        {"negative samples", true, [] { glRenderbufferStorageMultisample(GL_RENDERBUFFER, -1, GL_RGBA8, 4, 4); },
         invalid_value("<samples> is negative")},
        {"the EXT form's target first", true,
         [] { glRenderbufferStorageMultisampleEXT(GL_TEXTURE_2D, 17, GL_RGBA8, 4, 4); },
         invalid_enum("<target> is not an accepted value")},
    };
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The binding is set anew for each row, because one row needs nothing bound and the rows
        // after it need the renderbuffer back.
        glBindRenderbuffer(GL_RENDERBUFFER, c.bind ? name : 0);
        c.call();
        EXPECT_EQ(take_error(a_), c.error);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    // GL_RGBA4 and width 0 are the initial state of a renderbuffer. Finding them here proves that
    // none of the failed calls changed it.
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGBA4) << "still without storage";
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 0);
}

// One renderbuffer is given storage in one format after another, so each query must follow the
// latest storage. Channels a format lacks report 0: GL_RGB565 gives 5, 6, 5 and alpha 0.
TEST_F(GlesRenderbufferTest, ParametersFollowTheFormat)
{
    struct Case {
        GLenum format;
        GLint red, green, blue, alpha, depth, stencil;
    };
    // 16-bit depth is kept in the 24-bit depth format of the hardware table,
    // and the query reports the bits stored.
    const Case cases[] = {
        {GL_RGBA8, 8, 8, 8, 8, 0, 0},
        {GL_RGB565, 5, 6, 5, 0, 0, 0},
        {GL_RGB10_A2, 10, 10, 10, 2, 0, 0},
        {GL_DEPTH_COMPONENT16, 0, 0, 0, 0, 24, 0},
        {GL_DEPTH24_STENCIL8, 0, 0, 0, 0, 24, 8},
        {GL_STENCIL_INDEX8, 0, 0, 0, 0, 0, 8},
    };
    bound_renderbuffer();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        glRenderbufferStorage(GL_RENDERBUFFER, c.format, 32, 16);
        ASSERT_EQ(take_error(a_), ok());
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), static_cast<GLint>(c.format));
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 32);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_HEIGHT), 16);
        // Plain storage reports 0 samples, not 1.
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_SAMPLES), 0);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_RED_SIZE), c.red);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_GREEN_SIZE), c.green);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_BLUE_SIZE), c.blue);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_ALPHA_SIZE), c.alpha);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_DEPTH_SIZE), c.depth);
        EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_STENCIL_SIZE), c.stencil);
        EXPECT_EQ(take_error(a_), ok());
    }
    // A query that fails reads as -1 through this helper, which no size or format here can be, so
    // an unwritten result is not mistaken for a real one.
    EXPECT_EQ(renderbuffer_parameter(GL_TEXTURE_WIDTH), -1);
    EXPECT_EQ(take_error(a_), invalid_enum("<pname> is not an accepted value"));
    // Called directly, because the helper supplies an output of its own and could not pass null.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, nullptr);
    EXPECT_EQ(take_error(a_), invalid_value("output buffer pointer is NULL"));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), -1);
    EXPECT_EQ(take_error(a_), invalid_operation("no renderbuffer bound to target GL_RENDERBUFFER"));
}

TEST_F(GlesRenderbufferTest, EmptyStorageKeepsTheFormatWithoutSurfacesAndRevalidates)
{
    bound_framebuffer();
    GLuint name = bound_renderbuffer(GL_RGBA8);
    attach(GL_COLOR_ATTACHMENT0, name);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // The status check above has validated the framebuffer and lowered the flag. The storage call
    // has to raise it again.
    ASSERT_EQ(draw_framebuffer()->needs_validation, 0u);

    // A width of 0 is no error. The format and the height of 8 are recorded, but there is nothing
    // to allocate, so the surface is null and the attachment becomes incomplete.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, 0, 8);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGB565);
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_HEIGHT), 8);
    EXPECT_EQ(bound(a_)->image.surface, nullptr);
    // Read before the status is asked for, since a status check validates the framebuffer and may
    // lower the flag.
    EXPECT_EQ(draw_framebuffer()->needs_validation, 1u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
}

TEST_F(GlesRenderbufferTest, SampleCountsAreRoundedAndTheExtFormResolves)
{
    bound_renderbuffer();
    // 3 samples are rounded up to 4, and the query reports the rounded count, not the one asked
    // for.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 3, GL_RGBA8, 32, 32);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_SAMPLES), 4);
    auto *surface = static_cast<cobj_template *>(bound(a_)->image.surface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(cobj_surface_get_depth(surface), 4u) << "the samples are the surface's third dimension";
    // Multisampled storage is not compressed, unlike the single-sampled GL_RGBA8 storage of the
    // same size that the export test starts from.
    EXPECT_FALSE(gles_pixel_format_is_qfbc(cobj_surface_get_format(surface)));

    // Attached before the EXT storage: the point learns of the resolve.
    bound_framebuffer();
    GLuint name = bound_renderbuffer(GL_RGBA8);
    attach(GL_COLOR_ATTACHMENT0, name);
    // Baseline: plain storage gives the attachment point no resolve, so the 1 expected below comes
    // from the EXT call alone.
    EXPECT_EQ(draw_framebuffer()->points[0].implicit_resolve, 0u);
    glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, 4, GL_RGBA8, 32, 32);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_SAMPLES), 4);
    // Fetched again, since the storage call gave the renderbuffer another surface.
    surface = static_cast<cobj_template *>(bound(a_)->image.surface);
    ASSERT_NE(surface, nullptr);
    // The query says 4 samples while the surface has a depth of 1. The samples exist only during
    // rendering and are resolved into this surface, which is what implicit_resolve tells the
    // attachment point.
    EXPECT_EQ(cobj_surface_get_depth(surface), 1u) << "single-sampled storage";
    EXPECT_EQ(draw_framebuffer()->points[0].implicit_resolve, 1u);
    EXPECT_EQ(bound(a_)->fb_object.render_to_texture, 1u);

    // Attached after: the point takes the resolve from the renderbuffer; a
    // plain storage again ends it.
    attach(GL_COLOR_ATTACHMENT1, name);
    EXPECT_EQ(draw_framebuffer()->points[1].implicit_resolve, 1u);
    // Both points refer to the same renderbuffer, so one storage call has to reach each of them,
    // the one attached before the EXT call and the one attached after it.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 32);
    EXPECT_EQ(draw_framebuffer()->points[0].implicit_resolve, 0u);
    EXPECT_EQ(draw_framebuffer()->points[1].implicit_resolve, 0u);
    EXPECT_EQ(bound(a_)->fb_object.render_to_texture, 0u);
}

// GL_DEPTH32F_STENCIL8 is kept as two surfaces, each with its own tracker. GL_DEPTH24_STENCIL8
// packs both into one and leaves stencil_surface null.
TEST_F(GlesRenderbufferTest, OnlyDepth32fStencil8HasASeparateStencilSurface)
{
    bound_renderbuffer(GL_DEPTH32F_STENCIL8);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_NE(bound(a_)->image.surface, nullptr);
    EXPECT_NE(bound(a_)->image.stencil_surface, nullptr);
    EXPECT_NE(bound(a_)->image.second_tracker, nullptr);
    // Another context tracks the stencil surface apart too.
    const GLuint shared_name = a_->renderbuffer_state->bound->header.shared->name;
    gles_current_context = b_;
    glBindRenderbuffer(GL_RENDERBUFFER, shared_name);
    // The surface itself is shared by the group, but each context needs its own tracker for it.
    // Checking both shows that binding alone sets up the second context.
    EXPECT_EQ(bound(b_)->image.stencil_surface, bound(a_)->image.stencil_surface);
    EXPECT_NE(bound(b_)->image.second_tracker, nullptr);
    gles_current_context = a_;
    bound_renderbuffer(GL_DEPTH24_STENCIL8);
    EXPECT_NE(bound(a_)->image.surface, nullptr);
    EXPECT_EQ(bound(a_)->image.stencil_surface, nullptr);

    // A framebuffer takes its stencil from the separate surface.
    bound_framebuffer();
    GLuint name = bound_renderbuffer(GL_DEPTH32F_STENCIL8);
    attach(GL_DEPTH_STENCIL_ATTACHMENT, name);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // The 8 bits must come from the second surface, since the first holds depth only.
    EXPECT_EQ(attachment_parameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
}

// Deleting detaches the renderbuffer from the framebuffer bound at that moment and from no other.
// An attachment elsewhere keeps the object alive after its name is gone.
TEST_F(GlesRenderbufferTest, DeletingKeepsTheAttachmentsOfUnboundFramebuffers)
{
    GLuint kept = bound_framebuffer();
    GLuint name = bound_renderbuffer(GL_RGBA8);
    attach(GL_COLOR_ATTACHMENT0, name);
    // This second framebuffer is the bound one when the name is deleted, and the first is not.
    // That difference decides the two outcomes below.
    GLuint current = bound_framebuffer();
    attach(GL_COLOR_ATTACHMENT0, name);
    glDeleteRenderbuffers(1, &name);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, kept);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_RENDERBUFFER);
    EXPECT_EQ(attachment_parameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), 8);
    // Complete, so the storage is still there and not just the record of an attachment.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_NE(current, kept);
}

TEST_F(GlesRenderbufferTest, AnotherContextSeesTheStorageAtItsNextUse)
{
    GLuint name = bound_renderbuffer(GL_RGBA8, 8, 8);
    gles_current_context = b_;
    // The second context binds before the storage changes, so it holds an instance with the old
    // size of 8.
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 8);
    gles_current_context = a_;
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, 24, 12);
    ASSERT_EQ(take_error(a_), ok());
    gles_current_context = b_;
    // There is no new bind in this context. The query alone has to notice that the shared version
    // moved on and take over the new size, 24 instead of 8.
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 24);
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGB565);
    EXPECT_EQ(bound(b_)->image.surface, bound(a_)->image.surface) << "one storage for the share group";
    EXPECT_NE(bound(b_), bound(a_)) << "each context has its own instance";
    EXPECT_EQ(take_error(b_), ok());
    gles_current_context = a_;
}

TEST_F(GlesRenderbufferTest, EglImageStorageTakesTheImagesOnlyColourBuffer)
{
    GLuint name = bound_renderbuffer();
    FakeImage two_planes{{new_surface(GLES_SPF_R8, 8, 8), new_surface(GLES_SPF_RG8, 4, 4)}};
    FakeImage no_buffer{{nullptr}};
    FakeImage one_plane{{new_surface(GLES_SPF_RGBA8, 20, 10)}};
    // Only an image with exactly one colour buffer can back a renderbuffer. Two buffers give an
    // invalid operation, and one that is null gives an invalid value with the same message.
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &two_planes);
    EXPECT_EQ(take_error(a_), invalid_operation("<image> is not a valid EGLImage"));
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &no_buffer);
    EXPECT_EQ(take_error(a_), invalid_value("<image> is not a valid EGLImage"));
    glEGLImageTargetRenderbufferStorageOES(GL_TEXTURE_2D, &one_plane);
    EXPECT_EQ(take_error(a_), invalid_enum("<target> is not an accepted value"));
    // Three failed calls must leave the renderbuffer without storage, so the width is still 0.
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 0);

    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &one_plane);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_WIDTH), 20);
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_HEIGHT), 10);
    // No format is passed in the call; it is derived from the surface's own format.
    EXPECT_EQ(renderbuffer_parameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GL_RGBA8);
    // The same surface, not a copy, so rendering to the renderbuffer shows in the image.
    EXPECT_EQ(bound(a_)->image.surface, one_plane.buffers[0]);
    EXPECT_NE(bound(a_)->flags & GLES_RENDERBUFFER_FLAG_EGL_SHARED, 0u);
    // Shared storage is never relaid out.
    EXPECT_EQ(gles_renderbuffer_convert_from_qfbc(bound(a_), 1, 0xF), 0u);
    EXPECT_EQ(bound(a_)->image.surface, one_plane.buffers[0]);

    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &one_plane);
    EXPECT_EQ(take_error(a_), invalid_operation("no renderbuffer bound to target GL_RENDERBUFFER"));
    EXPECT_NE(name, 0u);
}

// Covers the refusals first (no object, no storage, multisampled) and then an export that succeeds
// once. The output pointer stays null on each failure it is checked for.
TEST_F(GlesRenderbufferTest, ExportHandsOutTheSurfaceOnce)
{
    cobj_template *out = nullptr;
    EXPECT_EQ(gles_renderbuffer_export_egl_image(a_, 4321, &out), 5u) << "no renderbuffer behind the name";
    EXPECT_EQ(out, nullptr);
    GLuint empty = bound_renderbuffer();
    EXPECT_EQ(gles_renderbuffer_export_egl_image(a_, empty, &out), GLES_IMAGE_NOT_SHAREABLE);
    GLuint multisampled = bound_renderbuffer();
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 8, 8);
    EXPECT_EQ(gles_renderbuffer_export_egl_image(a_, multisampled, &out), GLES_IMAGE_NOT_SHAREABLE);

    GLuint name = bound_renderbuffer(GL_RGBA8, 32, 32);
    // The storage has to start compressed, or the check that the exported surface is not would
    // prove nothing.
    ASSERT_TRUE(
        gles_pixel_format_is_qfbc(cobj_surface_get_format(static_cast<cobj_template *>(bound(a_)->image.surface))));
    // Taken before the export, to show that the export raises it. Other contexts compare this
    // version to learn that the storage was replaced.
    const uint32_t version = __atomic_load_n(&bound(a_)->header.shared->version, __ATOMIC_ACQUIRE);
    ASSERT_EQ(gles_renderbuffer_export_egl_image(a_, name, &out), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(gles_pixel_format_is_qfbc(cobj_surface_get_format(out))) << "exported out of the compressed layout";
    // The renderbuffer itself moved to the uncompressed surface. Had only a copy been converted,
    // the two would drift apart with the next draw.
    EXPECT_EQ(out, bound(a_)->image.surface);
    EXPECT_NE(bound(a_)->flags & GLES_RENDERBUFFER_FLAG_EGL_SHARED, 0u);
    EXPECT_GT(__atomic_load_n(&bound(a_)->header.shared->version, __ATOMIC_ACQUIRE), version);
    cobj_template *again = nullptr;
    // The flag set by the first export makes the second fail. The output is a fresh variable, so
    // it is clear that nothing was written to it.
    EXPECT_EQ(gles_renderbuffer_export_egl_image(a_, name, &again), GLES_IMAGE_ALREADY_SHARED);
    EXPECT_EQ(again, nullptr);
    // The export handed out a reference of its own, which the caller must release.
    cobj_template_release(out);
}

// The number of storage calls each thread makes. The widths run from 1 to this value, so it is
// also the largest width that can be seen and the one both threads end on.
const int kRounds = 40;

// Two contexts on two threads give one renderbuffer storage and read it
// back; each sees a size one of them gave, and both end on the last one.
// A submitted frame that rendered into a renderbuffer held in the
// compressed layout notes its event on the storage, which a later relayout
// of it waits for.
TEST_F(GlesRenderbufferTest, ASubmittedFrameNotesItsEventOnCompressedStorage)
{
    bound_renderbuffer(GL_RGBA8, 32, 32);
    gles_renderbuffer *renderbuffer = bound(a_);
    // The event is noted for compressed storage, so the test has to make sure it has that layout
    // before it renders.
    ASSERT_TRUE(
        gles_pixel_format_is_qfbc(cobj_surface_get_format(static_cast<cobj_template *>(renderbuffer->image.surface))));
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, integer(GL_RENDERBUFFER_BINDING));
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gles_framebuffer *fb = a_->fb.draw;
    // Opening the frame is enough to get a batch. Its event is what the storage must point at
    // after the flush.
    ASSERT_TRUE(gles_fb_ensure_frame(a_, fb));
    gles_cmd_batch *batch = gles_fb_get_render_batch(fb);
    ASSERT_NE(batch, nullptr);
    cmar_event *event = batch->event;
    // The batch leaves the stream with the flush. A reference of our own keeps the event alive, so
    // its address can still be compared afterwards and cannot belong to a newer event.
    cmar_event_retain(event);
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    // The event is kept on the object the share group has in common and not on the context's
    // instance, so a relayout started from another context finds it too.
    auto *shared = reinterpret_cast<gles_renderbuffer_shared *>(renderbuffer->header.shared);
    EXPECT_EQ(shared->storage.pending_event, event);
    EXPECT_EQ(take_error(a_), ok());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &name);
    // The submitted work is waited for before the last reference taken here is dropped.
    gles_context_wait_idle(a_);
    cmar_event_release(event);
}

TEST_F(GlesRenderbufferTest, TwoThreadsMeetOnOneRenderbuffer)
{
    // The 1 by 1 storage gives both threads a valid size from the start, so even the earliest
    // query reads at least 1.
    const GLuint name = bound_renderbuffer(GL_RGBA8, 1, 1);
    auto work = [name](gles_context *ctx, GLsizei height) {
        gles_current_context = ctx;
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        for (GLsizei width = 1; width <= kRounds; width++) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
            // Another thread may have given new storage since the call above. After setting 7 this
            // may read 12, so only the range from 1 to 40 can be checked, not the exact width.
            const GLint seen = renderbuffer_parameter(GL_RENDERBUFFER_WIDTH);
            EXPECT_GE(seen, 1);
            EXPECT_LE(seen, kRounds);
        }
        // Cleared before the thread ends, so that the context is no longer current there.
        gles_current_context = nullptr;
    };
    // The heights differ, 2 and 3, but the last width is the same for both. Whichever thread
    // finishes last, the width ends at 40, while the height depends on the order and is not
    // checked.
    std::thread first(work, a_, 2);
    std::thread second(work, b_, 3);
    first.join();
    second.join();
    for (gles_context *ctx : {a_, b_}) {
        gles_renderbuffer *renderbuffer = bound(ctx);
        // The fields are read directly below, without a GL call that would bring the instance up
        // to date first, so it has to be synced by hand. The context that finished earlier may
        // still hold the other's older storage.
        gles_renderbuffer_sync(renderbuffer);
        EXPECT_EQ(renderbuffer->image.width, static_cast<uint32_t>(kRounds));
        EXPECT_EQ(take_error(ctx), ok());
    }
    // Equal sizes could come from two separate storages; equal pointers prove there is one.
    EXPECT_EQ(bound(a_)->image.surface, bound(b_)->image.surface);
    gles_current_context = a_;
}

TEST_F(GlesRenderbufferTest, LabelsReachTheSharedRenderbuffer)
{
    GLuint name = bound_renderbuffer();
    // A negative length means the label ends at its null character.
    glObjectLabel(GL_RENDERBUFFER, name, -1, "depth");
    ASSERT_EQ(take_error(a_), ok());
    char label[16] = {};
    GLsizei length = 0;
    gles_current_context = b_;
    // The second context has not bound the renderbuffer, so the label has to be found through the
    // name on the shared object. The returned length leaves out the null character: 5 for this
    // label.
    glGetObjectLabel(GL_RENDERBUFFER, name, sizeof(label), &length, label);
    EXPECT_EQ(std::string(label, length), "depth");
    gles_current_context = a_;
}

} // namespace
