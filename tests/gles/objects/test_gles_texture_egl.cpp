// Texture storage lent by EGL on real contexts: EGL image targets with their
// checks, the private copies a respecified EGL-image texture keeps, levels
// exported as EGL images, and eglBindTexImage's and eglReleaseTexImage's
// texture side.

#include <string.h>

#include <vector>

#include "gles/api/vexa_gles_egl_image.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/objects/vexa_gles_texture_egl.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"

// The names whose pbuffer bindings EGL's side was told to end, in order
// (test_gles_texture.cpp stands in for EGL).
std::vector<uint32_t> gles_test_released_binding_names();

namespace {

// EGL's image accessors as the texture code calls them: an image is a list
// of colour buffers (a NULL entry is a plane that cannot be had) and maybe
// a crop rectangle.
struct FakeImage {
    // Borrowed pointers: the fake image takes no reference of its own, so the surfaces must
    // outlive it. The fixture's surfaces_ list sees to that.
    std::vector<cobj_template *> planes;
    // Order is x, y, width, height, source width, source height. The zero default means no crop,
    // because a zero width or height is read that way below.
    int32_t crop[6] = {};
};

} // namespace

// C linkage leaves the parameter types out of the symbol name, so a signature that differs from
// what the texture code calls would still link. Keep the three accessors in step with their
// callers.
extern "C" uint32_t eglp_image_get_num_color_buffers(const void *image)
{
    // A NULL image counts as zero planes, and a NULL entry inside planes still counts as one, so a
    // caller learns that a plane is missing only when it asks for it.
    return image != nullptr ? static_cast<uint32_t>(static_cast<const FakeImage *>(image)->planes.size()) : 0;
}

extern "C" cobj_template *eglp_image_retain_color_buffer(void *image, uint32_t plane)
{
    // The image must not be NULL and plane must be below the count reported above, since neither
    // is checked here.
    cobj_template *buffer = static_cast<FakeImage *>(image)->planes[plane];
    // The reference taken here belongs to the caller, who has to release it. A NULL entry is
    // handed back as it is, with nothing to release.
    if (buffer != nullptr)
        cobj_template_retain(buffer);
    return buffer;
}

extern "C" uint32_t eglp_image_get_crop(const void *image, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                                        int32_t *source_width, int32_t *source_height)
{
    const int32_t *c = static_cast<const FakeImage *>(image)->crop;
    // With no crop the six outputs are left unwritten, so a caller may use them only after a
    // return of 1.
    if (c[2] == 0 || c[3] == 0)
        return 0;
    *x = c[0];
    *y = c[1];
    *width = c[2];
    *height = c[3];
    *source_width = c[4];
    *source_height = c[5];
    return 1;
}

namespace {

class GlesTextureEglTest : public GlesTextureTest {
  protected:
    void TearDown() override
    {
        // Gives back the creation reference that new_surface recorded for each surface. A texture
        // that still targets a surface keeps it alive through its own reference.
        for (cobj_template *s : surfaces_)
            cobj_template_release(s);
        GlesTextureTest::TearDown();
    }

    cobj_template *new_surface(uint32_t width, uint32_t height, cobj_format word)
    {
        cobj_image_surface_template *s =
            cobj_image_surface_create(device_, 0xF, width, height, 1, word, COBJ_USAGE_TEXEL);
        // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and
        // this one returns a pointer. Tests that need the surface assert on the result themselves.
        EXPECT_NE(s, nullptr);
        if (s == nullptr)
            return nullptr;
        // The list owns the creation reference, so callers get a borrowed pointer and must not
        // release it. It is also the single reference that the refcount checks in the tests expect
        // to find.
        surfaces_.push_back(&s->base);
        return &s->base;
    }

    cobj_template *rgba8_surface(uint32_t width, uint32_t height)
    {
        // Both booleans are off and the last argument is 0 for an ordinary surface. Elsewhere the
        // first boolean is set for host texels in transfer, the second for the QFBC plane, and the
        // last argument is 2 for the fixed-rate surface.
        return new_surface(width, height,
                           gles_format_build_pixel_format(GLES_SPF_RGBA8, width, height, 2, false, false, 0));
    }

    // A new 2D texture bound and targeting the image, without error.
    gles_texture *bind_image_2d(FakeImage *image)
    {
        // The target call acts on whatever is bound, so the new texture has to be bound first.
        gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
        expect_error(0, "");
        return texture;
    }

    // A surface as EGL hands it out: marked shared between APIs.
    cobj_template *egl_surface(uint32_t width, uint32_t height)
    {
        cobj_template *surface = rgba8_surface(width, height);
        // The surface is marked shared only once locking was enabled with status 0. If that fails,
        // it is still returned, but unshared.
        if (surface != nullptr && cobj_template_enable_locking(surface) == 0)
            cobj_template_mark_shared(surface);
        return surface;
    }

    // Reads (or with `write`, writes) the whole surface's current instance
    // as RGBA8 texels; false when it has none or the transfer failed.
    static bool transfer(cobj_template *surface, uint32_t width, uint32_t height, std::vector<uint8_t> *texels,
                         bool write)
    {
        // The instance comes with a reference, which is released below whether or not the transfer
        // succeeded.
        cobj_instance *instance = cobj_template_get_instance(surface);
        if (instance == nullptr)
            return false;
        // Texel size and row pitch are in bits, the total size in bytes. For 4x4 that is 32 bits a
        // texel, 4 * 32 = 128 bits a row and 4 * 4 * 4 = 64 bytes in all. The vector must hold at
        // least that many.
        const cobj_host_image host = {reinterpret_cast<uint64_t>(texels->data()), 32, static_cast<int32_t>(width * 32),
                                      static_cast<int32_t>(width * height * 4),
                                      gles_format_build_pixel_format(GLES_SPF_RGBA8, width, height, 2, true, false, 0)};
        const cobj_region region = {instance, 0, 0, 0, width, height, 1};
        // Both calls take the destination first, which is why the two arguments swap places
        // between writing and reading.
        const int status = write ? cobj_region_write(&region, &host) : cobj_region_read(&host, &region);
        cobj_instance_release(instance);
        return status == 0;
    }

    // The texels once every upload has run.
    static std::vector<uint8_t> read(cobj_template *surface, uint32_t width, uint32_t height)
    {
        // Uploads may still be queued when GL returns, and the transfer below goes around GL, so
        // without the finish it could read older texels.
        glFinish();
        // The filler 0xCD differs from every value the tests upload or expect, so texels that the
        // transfer did not write cannot pass a comparison.
        std::vector<uint8_t> out(width * height * 4, 0xCD);
        EXPECT_TRUE(transfer(surface, width, height, &out, false));
        return out;
    }

    static void fill(cobj_template *surface, uint32_t width, uint32_t height, uint8_t value)
    {
        std::vector<uint8_t> in(width * height * 4, value);
        // Writes straight to the surface instead of through GL, so a test can set an image's
        // contents without touching any texture's state.
        EXPECT_TRUE(transfer(surface, width, height, &in, true));
    }

    static std::vector<uint8_t> bytes(uint32_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

    // Returns a borrowed pointer, or nullptr when there is no storage at the index. For a 2D
    // texture the index is the level; for level 0 of a cube it is the face, so 3 means face 3.
    static cobj_template *level_surface(gles_texture *texture, uint32_t index)
    {
        // Beyond the image grid there is no storage either.
        const gles_texture_shared *shared = gles_texture_get_shared(texture);
        // Three levels with one face and one layer give a count of 3, so index 3 yields nullptr
        // instead of a read past the grid.
        const uint32_t count = static_cast<uint32_t>(shared->level_count) * shared->face_count * shared->layer_count;
        const gles_level_storage *storage = index < count ? shared->level_storage[index] : nullptr;
        return storage != nullptr ? storage->surface : nullptr;
    }

    static uint32_t shared_flags(gles_texture *texture)
    {
        // The flags word is shared state that is also changed atomically, so it is loaded
        // atomically too. The result is a snapshot, and a test must call again after each step it
        // wants to observe.
        return __atomic_load_n(&gles_texture_get_shared(texture)->header.flags, __ATOMIC_ACQUIRE);
    }

    void upload(GLint level, uint32_t size, uint8_t value)
    {
        // Four bytes per RGBA8 texel: size 4 gives 64 bytes, size 1 gives 4. Rows are a multiple
        // of 4 bytes, so GL's default unpack alignment adds no padding.
        std::vector<uint8_t> data = bytes(size * size * 4, value);
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        expect_error(0, "", "upload");
    }

    std::vector<cobj_template *> surfaces_;
};

// Comparing the masked flags with kEglFlags demands both bits, and comparing with 0 demands
// neither, so a state with just one of them set fails either check.
const uint32_t kEglFlags = GLES_TEXTURE_FLAG_EGL_SHARED | GLES_TEXTURE_FLAG_EGL_IMAGE;

TEST_F(GlesTextureEglTest, EglImageTargetChecksInOrder)
{
    cobj_template *rgba = rgba8_surface(4, 4);
    cobj_template *yuv = new_surface(4, 4, cobj_gpu_format_make_format(239, 0, 0, nullptr, 0));
    ASSERT_NE(yuv, nullptr);
    cobj_template *wide = rgba8_surface(16384, 1);
    FakeImage none;
    // The first plane is good and the second missing, so a reference to rgba has already been
    // taken when the refusal comes. The refcount check after the loop shows whether it was given
    // back.
    FakeImage lost{{rgba, nullptr}};
    FakeImage plain{{rgba}};
    FakeImage planar{{yuv}};
    FakeImage too_wide{{wide}};
    // A 2x2 rectangle at (1, 1) of a 4x4 source. The 2D target refuses it and the external target
    // accepts it.
    FakeImage cropped{{rgba}, {1, 1, 2, 2, 4, 4}};
    bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    const struct {
        const char *what;
        GLenum target;
        FakeImage *image;
        uint32_t error;
        const char *message;
    } cases[] = {
        {"multisample target", GL_TEXTURE_2D_MULTISAMPLE, &plain, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"buffer target", GL_TEXTURE_BUFFER, &plain, GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
        {"no planes", GL_TEXTURE_2D, &none, GLES_ERROR_INVALID_OPERATION, "<image> is not a valid EGLImage"},
        {"a plane cannot be had", GL_TEXTURE_2D, &lost, GLES_ERROR_INVALID_OPERATION,
         "<image> is not a valid EGLImage"},
        {"YUV on 2D", GL_TEXTURE_2D, &planar, GLES_ERROR_INVALID_OPERATION,
         "<image> is a valid EGLImage but has an unsupported format"},
        {"16384 wide", GL_TEXTURE_2D, &too_wide, GLES_ERROR_INVALID_VALUE, "invalid dimensions"},
        {"crop on 2D", GL_TEXTURE_2D, &cropped, GLES_ERROR_INVALID_OPERATION, "<image> is not a valid EGLImage"},
    };
    for (const auto &c : cases) {
        glEGLImageTargetTexture2DOES(c.target, c.image);
        expect_error(c.error, c.message, c.what);
    }
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    EXPECT_EQ(level_surface(texture, 0), nullptr) << "every refusal leaves the storage alone";
    // The dropped plane reference of the refused two-plane image is given
    // back: only the test and the fixture list hold the surface.
    EXPECT_EQ(__atomic_load_n(&rgba->refcount, __ATOMIC_ACQUIRE), 1u);

    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &plain);
    expect_error(0, "", "RGBA8 on 2D");
    EXPECT_EQ(level_surface(texture, 0), rgba);
    // GLES_TEXTURE_FLAG_IMMUTABLE is in the mask but not in the expected value, so this also
    // proves that the plain image target leaves the texture mutable.
    EXPECT_EQ(shared_flags(texture) & (kEglFlags | GLES_TEXTURE_FLAG_IMMUTABLE), kEglFlags);
    EXPECT_EQ(gles_texture_get_shared(texture)->level_storage[0]->width, 4u);

    gles_texture *external = bind_new(GL_TEXTURE_EXTERNAL_OES, GLES_TEXTURE_KIND_EXTERNAL);
    // The same YUV image that the 2D target refused as an unsupported format is accepted here, so
    // the format check depends on the target.
    glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, &planar);
    expect_error(0, "", "YUV on external");
    EXPECT_EQ(level_surface(external, 0), yuv);

    glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, &cropped);
    expect_error(0, "", "crop on external");
    gles_texture_shared *shared = gles_texture_get_shared(external);
    EXPECT_NE(shared->header.flags & GLES_TEXTURE_FLAG_EGL_CROP, 0u);
    // The stored crop is x, y, a zero, width, height: 1, 1, 0, 2, 2. The 4x4 source size is kept
    // apart from it, in the texture's egl_region_size.
    EXPECT_EQ(std::vector<uint32_t>(shared->egl_crop, shared->egl_crop + 5), (std::vector<uint32_t>{1, 1, 0, 2, 2}));
    EXPECT_EQ(external->egl_region_size[0], 4u);
    EXPECT_EQ(external->egl_region_size[1], 4u);
    // Retargeting the same texture to an uncropped image must clear both the crop flag and the
    // region size, or the earlier crop would go on applying to the new image.
    glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, &plain);
    expect_error(0, "", "uncropped again");
    EXPECT_EQ(shared->header.flags & GLES_TEXTURE_FLAG_EGL_CROP, 0u);
    EXPECT_EQ(external->egl_region_size[0], 0u);
}

TEST_F(GlesTextureEglTest, TexStorageFormIsImmutableAndReadsItsAttributes)
{
    cobj_template *rgba = rgba8_surface(4, 4);
    cobj_template *fixed_rate =
        new_surface(16, 16, gles_format_build_pixel_format(GLES_SPF_RGBA8, 16, 16, 1, false, false, 2));
    ASSERT_NE(fixed_rate, nullptr);
    // Confirms that the format really is fixed-rate; otherwise the refusals below would be testing
    // an ordinary surface.
    ASSERT_TRUE(gles_pixel_format_is_qfrc(cobj_surface_get_format(fixed_rate)));
    FakeImage plain{{rgba}};
    FakeImage compressed{{fixed_rate}};
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // Attribute lists are name and value pairs closed by a 0.
    const GLint rate_4bpc[] = {GL_SURFACE_COMPRESSION_EXT, 0x96C7, 0};
    // The value is one that the compression attribute can take, so it is the unknown name that
    // gets this list refused.
    const GLint other[] = {0x1234, GL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT, 0};
    const GLint none[] = {GL_SURFACE_COMPRESSION_EXT, GL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT, 0};
    const GLint fixed_default[] = {GL_SURFACE_COMPRESSION_EXT, GL_SURFACE_COMPRESSION_FIXED_RATE_DEFAULT_EXT, 0};
    // Just the terminator. This differs from passing nullptr: a fixed-rate image is refused with a
    // null list but accepted with this one.
    const GLint empty[] = {0};
    const struct {
        const char *what;
        void *image;
        const GLint *list;
        uint32_t error;
        const char *message;
    } refused[] = {
        {"no image", nullptr, nullptr, GLES_ERROR_INVALID_VALUE, "<image> is not a valid EGLImage"},
        {"4BPC", &plain, rate_4bpc, GLES_ERROR_INVALID_VALUE, "<attrib list> is not a valid value"},
        {"other attribute", &plain, other, GLES_ERROR_INVALID_VALUE, "<attrib list> is not a valid value"},
        {"fixed-rate image, no list", &compressed, nullptr, GLES_ERROR_INVALID_OPERATION,
         "<attrib list> is not a valid value"},
        {"fixed-rate image, NONE", &compressed, none, GLES_ERROR_INVALID_OPERATION,
         "<attrib list> is not a valid value"},
    };
    // A list that is unacceptable in itself gives INVALID_VALUE, while a list, or the lack of one,
    // that does not suit the fixed-rate image gives INVALID_OPERATION. One texture serves all
    // cases, and its storage is checked after each.
    for (const auto &c : refused) {
        glEGLImageTargetTexStorageEXT(GL_TEXTURE_2D, c.image, c.list);
        expect_error(c.error, c.message, c.what);
        EXPECT_EQ(level_surface(texture, 0), nullptr) << c.what;
    }
    // DEFAULT, or an empty list, takes a fixed-rate image.
    for (const GLint *list : {fixed_default, empty}) {
        // Each list needs a texture of its own, because a successful call makes the texture
        // immutable and a second one on it would be refused.
        gles_texture *fresh = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        glEGLImageTargetTexStorageEXT(GL_TEXTURE_2D, &compressed, list);
        expect_error(0, "");
        EXPECT_EQ(level_surface(fresh, 0), fixed_rate);
    }
    texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glEGLImageTargetTexStorageEXT(GL_TEXTURE_2D, &plain, nullptr);
    expect_error(0, "");
    EXPECT_NE(shared_flags(texture) & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    // Immutable from now on, for EGL images too.
    std::vector<uint8_t> data = bytes(64, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    expect_error(GLES_ERROR_INVALID_OPERATION, "the buffer/texture bound to <target> is immutable");
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &plain);
    expect_error(GLES_ERROR_INVALID_OPERATION, "the buffer/texture bound to <target> is immutable");
    // Neither refused call may have replaced the storage before noticing that the texture is
    // immutable.
    EXPECT_EQ(level_surface(texture, 0), rgba);
}

TEST_F(GlesTextureEglTest, RespecifyingKeepsPrivateCopiesAndLeavesTheImageAlone)
{
    cobj_template *plane = egl_surface(4, 4);
    // Filled before it is targeted, so the copy made later has known bytes to be compared with.
    fill(plane, 4, 4, 0xA5);
    FakeImage image{{plane}};
    gles_texture *texture = bind_image_2d(&image);
    ASSERT_EQ(level_surface(texture, 0), plane);

    // Level 1 is respecified: level 0 keeps the image's contents in a
    // surface of its own.
    upload(1, 2, 0x3C);
    cobj_template *copy = level_surface(texture, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, plane);
    // A copy still marked shared would not be private to the texture.
    EXPECT_EQ(cobj_template_is_shared(copy), 0u);
    EXPECT_EQ(read(copy, 4, 4), bytes(64, 0xA5));
    EXPECT_EQ(read(level_surface(texture, 1), 2, 2), bytes(16, 0x3C));
    // Once a level is respecified the texture as a whole stops counting as an EGL image, even
    // though level 0 still shows the image's former contents.
    EXPECT_EQ(shared_flags(texture) & kEglFlags, 0u);
    // The texture object carries its own flags word beside the shared one, and the two must agree,
    // so both have to lose the bits.
    EXPECT_EQ(texture->flags & kEglFlags, 0u);

    // Writing the copy leaves the image's bytes as they were.
    std::vector<uint8_t> data = bytes(64, 0x5A);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    expect_error(0, "");
    // The surface is looked up again instead of reusing copy, so the check holds even if the
    // upload gave the level another one.
    EXPECT_EQ(read(level_surface(texture, 0), 4, 4), bytes(64, 0x5A));
    EXPECT_EQ(read(plane, 4, 4), bytes(64, 0xA5));

    // Respecifying the image's own level drops the image's surface there.
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &image);
    expect_error(0, "");
    upload(0, 4, 0x77);
    EXPECT_NE(level_surface(texture, 0), plane);
    EXPECT_EQ(read(level_surface(texture, 0), 4, 4), bytes(64, 0x77));
    EXPECT_EQ(read(plane, 4, 4), bytes(64, 0xA5));
    // The one reference left is that of surfaces_. Both times the image was targeted, the
    // texture's reference must have been dropped, by the copy first and by respecifying level 0
    // second.
    EXPECT_EQ(__atomic_load_n(&plane->refcount, __ATOMIC_ACQUIRE), 1u) << "the texture holds the image no longer";
}

TEST_F(GlesTextureEglTest, OrphaningAFailedCopyIsReportedAndKeepsTheImage)
{
    // A QFBC plane is copied on the GPU, whose submission fails here.
    cobj_template *plane =
        new_surface(16, 16, gles_format_build_pixel_format(GLES_SPF_RGBA8, 16, 16, 2, false, true, 0));
    ASSERT_NE(plane, nullptr);
    // Same marking as egl_surface, repeated here because that helper builds only the ordinary
    // format.
    if (cobj_template_enable_locking(plane) == 0)
        cobj_template_mark_shared(plane);
    FakeImage image{{plane}};
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &image);
    expect_error(0, "");
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    // Installed only after the image was targeted, so the failing submission hits the copy of
    // level 0 and not the setup.
    backend.install();
    backend.submit_status = 2;
    std::vector<uint8_t> data = bytes(16, 1);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    // Uninstalled before anything is checked, so the failing backend cannot affect later calls.
    GlesRecordingBackend::uninstall();
    expect_error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory");
    // A failed copy has to leave everything as it was: level 0 still the image's surface and both
    // flags still set. Dropping the image first would lose its contents.
    EXPECT_EQ(level_surface(texture, 0), plane);
    EXPECT_EQ(shared_flags(texture) & kEglFlags, kEglFlags);
    // Called directly on a new 3D texture, which has no EGL image to orphan, the function answers
    // 3 instead of 0.
    EXPECT_EQ(gles_texture_orphan_egl_images(bind_new(GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D), 0, 0), 3u);
}

TEST_F(GlesTextureEglTest, OrphaningAnImageWithoutContentsFailsAndKeepsTheImage)
{
    cobj_template *plane = egl_surface(4, 4);
    fill(plane, 4, 4, 0xA5);
    FakeImage image{{plane}};
    gles_texture *texture = bind_image_2d(&image);
    // The shared surface has no instance to copy from while level 1 is
    // respecified: level 0 must not be left with undefined texels.
    cobj_instance *held = plane->current;
    // The pointer is taken away without releasing the instance, so held must be put back before
    // the surface is read or released. That is why it is restored right after the GL call, ahead
    // of the checks.
    plane->current = nullptr;
    std::vector<uint8_t> data = bytes(16, 1);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    plane->current = held;
    expect_error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory");
    EXPECT_EQ(level_surface(texture, 0), plane);
    EXPECT_EQ(shared_flags(texture) & kEglFlags, kEglFlags);
    // Works only because the instance is back in place; it also shows that the failed
    // respecification did not touch the image's bytes.
    EXPECT_EQ(read(plane, 4, 4), bytes(64, 0xA5));
}

TEST_F(GlesTextureEglTest, ExportTakesACompleteTextureOrItsBaseLevelAlone)
{
    GLuint name = 0;
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, &name);
    // Level 0 is 4x4 and level 2 is 1x1. The 2x2 level between them is missing until later, so the
    // mipmap chain has a gap.
    upload(0, 4, 0x21);
    upload(2, 1, 0x22);
    // Starts as a non-null dummy, so the check below proves that a refused export writes NULL
    // instead of leaving the argument alone.
    cobj_template *out = reinterpret_cast<cobj_template *>(0x1);
    EXPECT_EQ(gles_texture_export_egl_image_2d(a_, name, 0, &out), 5u) << "levels 0 and 2 without 1";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(shared_flags(texture) & kEglFlags, 0u);
    upload(1, 2, 0x23);
    ASSERT_EQ(gles_texture_export_egl_image_2d(a_, name, 1, &out), 0u) << "complete with mipmaps";
    // The exported pointer is the texture's own surface, not a copy, and comes with a reference
    // that the test releases further down.
    EXPECT_EQ(out, level_surface(texture, 1));
    EXPECT_NE(cobj_template_is_shared(out), 0u);
    EXPECT_EQ(shared_flags(texture) & kEglFlags, kEglFlags);
    cobj_template *again = nullptr;
    // A level can be exported once; the second try gets its own status and no surface, so there is
    // no further reference to release.
    EXPECT_EQ(gles_texture_export_egl_image_2d(a_, name, 1, &again), GLES_IMAGE_ALREADY_SHARED);
    EXPECT_EQ(again, nullptr);

    // Respecifying the exported level leaves the image's surface and bytes.
    upload(1, 2, 0x44);
    EXPECT_NE(level_surface(texture, 1), out);
    // The texture has moved on to a new surface for level 1, and the reference held in out keeps
    // the exported one readable with its old 0x23 texels.
    EXPECT_EQ(read(out, 2, 2), bytes(16, 0x23));
    EXPECT_EQ(read(level_surface(texture, 0), 4, 4), bytes(64, 0x21));
    cobj_template_release(out);

    GLuint single = 0;
    gles_texture *base_only = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, &single);
    upload(0, 4, 0x31);
    // With just level 0 specified, level 1 has nothing to export, and level 0 is still allowed
    // although the chain is incomplete.
    EXPECT_EQ(gles_texture_export_egl_image_2d(a_, single, 1, &out), 5u) << "not complete: only level 0";
    ASSERT_EQ(gles_texture_export_egl_image_2d(a_, single, 0, &out), 0u);
    EXPECT_EQ(out, level_surface(base_only, 0));
    cobj_template_release(out);

    GLuint cube = 0;
    bind_new(GL_TEXTURE_CUBE_MAP, GLES_TEXTURE_KIND_CUBE_MAP, &cube);
    std::vector<uint8_t> data = bytes(64, 0x41);
    // The six face enums are consecutive, so the loop covers the whole cube. GL keeps an error
    // until it is read, so the single check after the loop speaks for all six uploads.
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
        glTexImage2D(face, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    expect_error(0, "");
    const struct {
        const char *what;
        // The lambdas capture nothing and so convert to this plain function pointer, which lets
        // the 2D and cube forms share one table.
        uint32_t (*call)(gles_context *ctx, uint32_t name, cobj_template **out);
        uint32_t name;
    } bad[] = {
        {"name 0",
         [](gles_context *c, uint32_t n, cobj_template **o) { return gles_texture_export_egl_image_2d(c, n, 0, o); },
         0},
        {"no texture",
         [](gles_context *c, uint32_t, cobj_template **o) { return gles_texture_export_egl_image_2d(c, 4321, 0, o); },
         0},
        {"level 14",
         [](gles_context *c, uint32_t n, cobj_template **o) { return gles_texture_export_egl_image_2d(c, n, 14, o); },
         single},
        {"negative level",
         [](gles_context *c, uint32_t n, cobj_template **o) { return gles_texture_export_egl_image_2d(c, n, -1, o); },
         single},
        {"2D form of a cube",
         [](gles_context *c, uint32_t n, cobj_template **o) { return gles_texture_export_egl_image_2d(c, n, 0, o); },
         cube},
        {"cube form of a 2D",
         [](gles_context *c, uint32_t n, cobj_template **o) {
             // Level 0 of this texture has already been exported, yet the expected answer is 5 and
             // not GLES_IMAGE_ALREADY_SHARED, so the wrong kind of texture is what counts.
             return gles_texture_export_egl_image_cube(c, n, 0, 0, o);
         },
         single},
        {"cube level 13",
         [](gles_context *c, uint32_t n, cobj_template **o) {
             // The face comes before the level in the cube form: here face 0, level 13.
             return gles_texture_export_egl_image_cube(c, n, 0, 13, o);
         },
         cube},
        {"face 6",
         [](gles_context *c, uint32_t n, cobj_template **o) {
             // Faces run from 0 to 5, so 6 is the first one out of range.
             return gles_texture_export_egl_image_cube(c, n, 6, 0, o);
         },
         cube},
    };
    for (const auto &b : bad) {
        cobj_template *none = nullptr;
        EXPECT_EQ(b.call(a_, b.name, &none), 5u) << b.what;
        EXPECT_EQ(none, nullptr) << b.what;
    }
    gles_texture *cube_texture = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_CUBE_MAP, 0);
    ASSERT_EQ(gles_texture_export_egl_image_cube(a_, cube, 3, 0, &out), 0u);
    // One level is specified, so face 3 of level 0 is found at index 3.
    EXPECT_EQ(out, level_surface(cube_texture, 3));
    EXPECT_EQ(read(out, 4, 4), bytes(64, 0x41));
    cobj_template_release(out);
}

TEST_F(GlesTextureEglTest, ExportLeavesTheApplicationsErrorAlone)
{
    GLuint name = 0;
    bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, &name);
    upload(0, 4, 1);
    // Unit 200 is out of range and leaves INVALID_ENUM pending on purpose. The export must neither
    // fail because of it nor consume it.
    glActiveTexture(GL_TEXTURE0 + 200);
    cobj_template *out = nullptr;
    ASSERT_EQ(gles_texture_export_egl_image_2d(a_, name, 0, &out), 0u);
    cobj_template_release(out);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM) << "still pending";
    // The refusal is reported by the return value alone; the check after it shows that no GL error
    // is raised.
    EXPECT_EQ(gles_texture_export_egl_image_2d(a_, name, 0, &out), GLES_IMAGE_ALREADY_SHARED);
    expect_error(0, "", "a refusal raises none");
}

TEST_F(GlesTextureEglTest, BindTexImageChecksLevelAndSizeAndReleaseEndsIt)
{
    GLuint name = 0;
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, &name);
    cobj_template *pbuffer = egl_surface(8, 8);
    cobj_template *long_one = rgba8_surface(5000, 100);
    cobj_template *fits = rgba8_surface(4095, 100);
    uint32_t bound = 0;
    EXPECT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, 15, 0, &bound), 2u) << "level 15";
    // The size limit shrinks with the level: 16383 >> 2 = 4095. A width of 5000 is therefore
    // refused at level 2, and 4095 is the widest that fits.
    EXPECT_EQ(gles_texture_bind_egl_surface(a_, long_one, nullptr, 2, 0, &bound), 2u) << "5000 > 4095 at level 2";
    EXPECT_EQ(level_surface(texture, 0), nullptr);
    EXPECT_EQ(level_surface(texture, 2), nullptr);
    EXPECT_EQ(gles_texture_bind_egl_surface(a_, fits, nullptr, 2, 0, &bound), 0u);
    EXPECT_EQ(level_surface(texture, 2), fits);

    EXPECT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, 0, 0, &bound), 0u);
    // The name handed back is what a later release takes to find the texture again.
    EXPECT_EQ(bound, name);
    EXPECT_EQ(level_surface(texture, 0), pbuffer);
    EXPECT_EQ(level_surface(texture, 2), nullptr) << "the earlier binding's storage is released";
    // A pbuffer binding sets PBUFFER together with EGL_SHARED, unlike an image target, which sets
    // EGL_SHARED together with EGL_IMAGE.
    const uint32_t pbuffer_flags = GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED;
    EXPECT_EQ(shared_flags(texture) & pbuffer_flags, pbuffer_flags);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 8);

    EXPECT_EQ(gles_texture_release_egl_surface(a_, name, 0), 0u);
    EXPECT_EQ(level_surface(texture, 0), nullptr);
    EXPECT_EQ(shared_flags(texture) & pbuffer_flags, 0u);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    // The variable still held 8 from the earlier query, so a 0 here must have been written by this
    // one.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(gles_texture_release_egl_surface(a_, name, 0), 3u) << "nothing bound now";
    EXPECT_EQ(gles_texture_release_egl_surface(a_, 4321, 0), 3u) << "a name without a texture";

    // Respecifying the bound level ends the binding on EGL's side.
    ASSERT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, 0, 0, &bound), 0u);
    // The list of released names is not reset here, so the test compares against its length before
    // the upload instead of expecting exactly one entry.
    const size_t before = gles_test_released_binding_names().size();
    upload(0, 4, 9);
    const std::vector<uint32_t> released = gles_test_released_binding_names();
    ASSERT_EQ(released.size(), before + 1);
    EXPECT_EQ(released.back(), name);
    EXPECT_NE(level_surface(texture, 0), pbuffer);
    EXPECT_EQ(gles_texture_release_egl_surface(a_, name, 0), 3u) << "nothing left to release";

    // An immutable texture refuses the binding.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
    expect_error(0, "");
    gles_texture *immutable = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    // Immutability answers 3, while a bad level or size answers 2.
    EXPECT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, 0, 0, &bound), 3u);
    EXPECT_NE(level_surface(immutable, 0), pbuffer);
}

// A mipmapped pbuffer bound at level 0 of a texture with GL_GENERATE_MIPMAP
// gets its chain generated; the application's pending error stays.
TEST_F(GlesTextureEglTest, BindTexImageGeneratesTheChainWhenAsked)
{
    gles_texture *texture = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // The flag is set directly, without a GL call, so it has to go into both the shared flags and
    // the texture's own copy.
    __atomic_or_fetch(&gles_texture_get_shared(texture)->header.flags, GLES_TEXTURE_FLAG_GENERATE_MIPMAP,
                      __ATOMIC_ACQ_REL);
    texture->flags |= GLES_TEXTURE_FLAG_GENERATE_MIPMAP;
    cobj_template *pbuffer = egl_surface(8, 8);
    const struct {
        uint32_t level;
        uint8_t mipmap_texture;
        // Generation needs both level 0 and a mipmapped pbuffer; the first two cases each lack one
        // of these.
        bool generates;
    } cases[] = {{0, 0, false}, {1, 1, false}, {0, 1, true}};
    for (const auto &c : cases) {
        // Gives each case a distinct trace number: 0, 11 and 1.
        SCOPED_TRACE(c.level * 10 + c.mipmap_texture);
        // Created anew for each case, so blits recorded for one case cannot count for the next.
        GlesBlitCapture generated;
        // Puts an error in place before the binding, so the check at the end can tell whether
        // generating the mipmaps swallowed or replaced it.
        glActiveTexture(GL_TEXTURE0 + 200);
        uint32_t bound = 0;
        EXPECT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, c.level, c.mipmap_texture, &bound), 0u);
        // The chain of the 8x8 level: 4x4 from 8x8 first.
        EXPECT_EQ(!generated.blits.empty(), c.generates);
        // A failed EXPECT does not stop the test, so the list is checked again before its first
        // entry is read.
        if (!generated.blits.empty()) {
            EXPECT_EQ(generated.blits[0].source_size[0], 8u);
            EXPECT_EQ(generated.blits[0].destination_size[0], 4u);
        }
        expect_error(GLES_ERROR_INVALID_ENUM, "<texture> is not an accepted value", "still pending");
        // Ends the binding, so the next case starts from a texture without a pbuffer.
        EXPECT_EQ(gles_texture_release_egl_surface(a_, bound, c.level), 0u);
    }
}

TEST_F(GlesTextureEglTest, BindTexImageOnTheDefaultTextureIsReleasedByNameZero)
{
    glBindTexture(GL_TEXTURE_2D, 0);
    gles_texture *fallback = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    cobj_template *pbuffer = egl_surface(8, 8);
    // Preset to 77 so that a result of 0 must have been written by the call.
    uint32_t bound = 77;
    ASSERT_EQ(gles_texture_bind_egl_surface(a_, pbuffer, nullptr, 0, 0, &bound), 0u);
    EXPECT_EQ(bound, 0u);
    EXPECT_EQ(level_surface(fallback, 0), pbuffer);
    // Another context's default texture holds no binding.
    EXPECT_EQ(gles_texture_release_egl_surface(b_, 0, 0), 3u);
    EXPECT_EQ(gles_texture_release_egl_surface(a_, 0, 0), 0u);
    EXPECT_EQ(level_surface(fallback, 0), nullptr);
}

} // namespace
