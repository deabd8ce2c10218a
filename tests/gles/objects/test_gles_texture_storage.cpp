// Image storage records and texture image storage on real contexts: surface
// slots, the context's common trackers of EGL-shared surfaces, export
// preparation, the flush before an attached image is respecified, paletted
// upload jobs, kept and new surfaces, the memory layout choices, immutable
// storage, emptied layers and the conversion of busy compressed images.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "surfaces/vexa_cobj_region.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

// Drives the storage functions directly on context a_ and keeps a reference to each surface made
// by new_surface, so the tests can read a surface's count after the code under test has let go of
// it.
class GlesTextureStorageTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        // Gives back the fixture's own references while the device the surfaces were made on is
        // still there.
        for (cobj_template *s : surfaces_)
            cobj_template_release(s);
        GlesBufferTest::TearDown();
    }

    cobj_template *new_surface(uint32_t width, uint32_t height = 4)
    {
        cobj_image_surface_template *s = cobj_image_surface_create(
            device_, 0xF, width, height, 1, gles_format_default_pixel_format(false), COBJ_USAGE_TEXEL);
        // A function that returns a value cannot use the ASSERT macros, so a failed creation is
        // only recorded here.
        EXPECT_NE(s, nullptr);
        // The list takes over the creation reference, so a fresh surface counts 1 and callers must
        // not release it themselves.
        surfaces_.push_back(&s->base);
        return &s->base;
    }

    static uint32_t refs(const cobj_template *surface) { return __atomic_load_n(&surface->refcount, __ATOMIC_ACQUIRE); }

    // A new texture of `target` bound on the active unit of A.
    static gles_texture *bound_texture(GLenum target, uint32_t kind)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        // The name is not returned. Tests that delete the texture read it back from the shared
        // header.
        return gles_texture_get_bound(gles_current_context, kind, gles_get_active_texture_unit(gles_current_context));
    }

    static gles_format rgba8() { return gles_format_from_spf(GLES_SPF_RGBA8); }

    // glTexImage2D of one level without data: 1 done; *changed out.
    static uint32_t specify(gles_texture *t, uint32_t level, uint32_t width, uint32_t height,
                            gles_format format = rgba8(), uint8_t *changed_out = nullptr)
    {
        gles_context *ctx = t->header.context;
        // A refused begin opens no update, so there is nothing to end, and *changed_out is left as
        // it was.
        if (gles_texture_begin_level_update(ctx, t, level, 0) != 0)
            return 0;
        uint8_t changed = 0;
        // The index depends on level_count, so it is worked out after the update has begun and the
        // texture has room for the level.
        const uint32_t index = gles_texture_image_index(level, 0, 0, t->level_count, t->face_count);
        const uint32_t done = gles_texture_specify_image_2d(t, index, 0, 0, width, height, 0, gles_format_spf(format),
                                                            format, nullptr, 0, nullptr, &changed);
        // Ends the update even when specifying failed, so a begun update is never left open. The
        // changed flag is passed on so that an unchanged image need not be announced.
        gles_texture_end_update(ctx, t, changed);
        if (changed_out != nullptr)
            *changed_out = changed;
        return done;
    }

    // Reads the record in the shared object, not the context's image, so tests can compare it with
    // t->images. The level must already exist in the shared object; a missing record or an empty
    // one gives null.
    static cobj_template *surface_at(gles_texture *t, uint32_t level, uint32_t layer = 0)
    {
        const gles_texture_shared *shared = gles_texture_get_shared(t);
        const gles_level_storage *storage =
            shared->level_storage[gles_texture_image_index(level, 0, layer, shared->level_count, shared->face_count)];
        return storage != nullptr ? storage->surface : nullptr;
    }

    // Needs a level that has a surface, so callers specify the level first.
    static uint32_t layout_at(gles_texture *t, uint32_t level)
    {
        return cobj_format_layout(cobj_surface_get_format(surface_at(t, level)));
    }

    // Looks up the context's common tracker by the surface's address and gives null when there is
    // none. The lock covers the lookup alone, so the record may be used afterwards only while
    // something still counts on it.
    static gles_shared_tracker *record_of(gles_context *ctx, cobj_template *surface)
    {
        void *value = nullptr;
        pthread_mutex_lock(&ctx->shared_tracker_mutex);
        (void)cutils_ptrdict_get(&ctx->shared_trackers, reinterpret_cast<uintptr_t>(surface), &value);
        pthread_mutex_unlock(&ctx->shared_tracker_mutex);
        return static_cast<gles_shared_tracker *>(value);
    }

    // One reference for each entry, so none of these surfaces can be freed in the middle of a
    // test.
    std::vector<cobj_template *> surfaces_;
};

TEST_F(GlesTextureStorageTest, SurfaceSlotsMoveReferencesOnlyWhenTheyChange)
{
    cobj_template *first = new_surface(4);
    cobj_template *second = new_surface(8);
    gles_level_storage storage;
    gles_level_storage_init(&storage);

    // The setter returns 1 when the slot changed and 0 when it already held the surface. The
    // fixture's reference and the slot's make 2.
    EXPECT_EQ(gles_level_storage_set_surface(&storage, first), 1u);
    EXPECT_EQ(refs(first), 2u);
    EXPECT_EQ(gles_level_storage_set_surface(&storage, first), 0u);
    EXPECT_EQ(refs(first), 2u) << "the same surface again takes no reference";
    // Replacing the surface takes a reference to the new one and drops the old one's, so the
    // counts swap from 2 and 1 to 1 and 2.
    EXPECT_EQ(gles_level_storage_set_surface(&storage, second), 1u);
    EXPECT_EQ(refs(first), 1u);
    EXPECT_EQ(refs(second), 2u);

    EXPECT_EQ(gles_level_storage_set_secondary_surface(&storage, first), 1u);
    EXPECT_EQ(gles_level_storage_set_secondary_surface(&storage, first), 0u);
    EXPECT_EQ(refs(first), 2u);

    cmar_event *event = cmar_user_event_create(device_);
    ASSERT_NE(event, nullptr);
    gles_level_storage_set_event(&storage, event);
    // Setting the same event again must be harmless, just as with the surfaces.
    gles_level_storage_set_event(&storage, event);
    EXPECT_EQ(storage.pending_event, event);

    gles_level_storage_release(&storage);
    EXPECT_EQ(storage.surface, nullptr);
    EXPECT_EQ(storage.secondary, nullptr);
    EXPECT_EQ(storage.pending_event, nullptr);
    EXPECT_EQ(refs(first), 1u);
    EXPECT_EQ(refs(second), 1u);
    // The storage has let go of the event by now, so completing it here works through the test's
    // own reference, which the next line drops.
    EXPECT_EQ(cmar_user_event_set_status(event, 0), 0u);
    cmar_event_release(event);
}

TEST_F(GlesTextureStorageTest, TexturesOnOneSharedSurfaceShareOneCountedTracker)
{
    cobj_template *surface = new_surface(4);
    // Images use the context's common tracker for surfaces marked as shared; others keep the
    // tracker of their own.
    cobj_template_mark_shared(surface);
    gles_level_storage storage;
    gles_level_storage_init(&storage);
    (void)gles_level_storage_set_surface(&storage, surface);
    // The record was filled by hand and not by specifying an image, so its size has to be set as
    // well.
    storage.width = 4;
    storage.height = 4;
    storage.depth = 1;

    gles_texture *one = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    gles_texture *two = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    gles_image *images[2] = {gles_texture_create_image(one, 0), gles_texture_create_image(two, 0)};
    for (gles_image *image : images) {
        ASSERT_NE(image, nullptr);
        // Returns true when the image took something new from the storage, and false further down
        // when the same storage is applied again.
        EXPECT_TRUE(gles_image_update_from_storage(image, &storage));
    }
    gles_shared_tracker *record = record_of(a_, surface);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refcount, 2u);
    // Both images point into one record, so work on the surface through either texture is ordered
    // by the same tracker.
    EXPECT_EQ(images[0]->tracker, &record->tracker);
    EXPECT_EQ(images[1]->tracker, &record->tracker);

    // The same storage again keeps the count.
    EXPECT_FALSE(gles_image_update_from_storage(images[0], &storage));
    EXPECT_EQ(record->refcount, 2u);

    GLuint name = gles_texture_get_shared(one)->header.name;
    glDeleteTextures(1, &name);
    // Waits for outstanding work before the count is read, so a release that comes late is already
    // included.
    glFinish();
    ASSERT_EQ(record_of(a_, surface), record);
    EXPECT_EQ(record->refcount, 1u);
    name = gles_texture_get_shared(two)->header.name;
    glDeleteTextures(1, &name);
    glFinish();
    EXPECT_EQ(record_of(a_, surface), nullptr) << "freed with its last image";

    // An image leaving the shared surface gives its count back.
    gles_image image;
    ASSERT_EQ(gles_image_init(a_, &image), 0u);
    (void)gles_image_update_from_storage(&image, &storage);
    ASSERT_NE(record_of(a_, surface), nullptr);
    // An empty storage takes the surface away from the image, which then falls back to its own
    // tracker. As the last user it also removes the common record.
    gles_level_storage empty;
    gles_level_storage_init(&empty);
    EXPECT_TRUE(gles_image_update_from_storage(&image, &empty));
    EXPECT_EQ(image.tracker, &image.own_tracker);
    EXPECT_EQ(record_of(a_, surface), nullptr);
    gles_image_term(&image);
    gles_level_storage_release(&storage);
}

// Tries four kinds of storage. A refusal must leave the surface unshared and its count untouched;
// a success adds one reference that belongs to the caller.
TEST_F(GlesTextureStorageTest, ExportPreparationRefusesWhatCannotBeShared)
{
    struct Case {
        const char *what;
        uint32_t samples;
        bool secondary;
        bool surface;
        uint32_t expected;
    };
    // Only the plain case can be exported. A multisampled surface and one whose stencil lies in a
    // second surface are refused, as is an image with nothing in it.
    const Case cases[] = {
        {"no storage", 0, false, false, GLES_IMAGE_NOT_SHAREABLE},
        {"multisampled", 4, false, true, GLES_IMAGE_NOT_SHAREABLE},
        {"with a stencil surface", 0, true, true, GLES_IMAGE_NOT_SHAREABLE},
        {"plain", 0, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gles_level_storage storage;
        gles_level_storage_init(&storage);
        cobj_template *surface = c.surface ? new_surface(4) : nullptr;
        (void)gles_level_storage_set_surface(&storage, surface);
        (void)gles_level_storage_set_secondary_surface(&storage, c.secondary ? new_surface(4) : nullptr);
        storage.samples = static_cast<uint16_t>(c.samples);
        gles_image image;
        ASSERT_EQ(gles_image_init(a_, &image), 0u);
        (void)gles_image_update_from_storage(&image, &storage);
        // Taken after the image was updated, so the references of the fixture, the storage and the
        // image are already in it and any difference comes from the export.
        const uint32_t before = surface != nullptr ? refs(surface) : 0;
        EXPECT_EQ(gles_image_share_surface(&image), c.expected);
        if (c.expected == 0) {
            EXPECT_NE(cobj_template_is_shared(surface), 0);
            EXPECT_EQ(refs(surface), before + 1) << "the exporter's reference";
            gles_shared_tracker *record = record_of(a_, surface);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(image.tracker, &record->tracker);
            EXPECT_EQ(record->refcount, 2u) << "one for the export, one for the image";
            // A second export is turned down with a status of its own and takes no further
            // reference.
            EXPECT_EQ(gles_image_share_surface(&image), GLES_IMAGE_ALREADY_SHARED);
            EXPECT_EQ(refs(surface), before + 1);
            // Gives back the reference that the successful export handed to the caller.
            cobj_template_release(surface);
        } else if (surface != nullptr) {
            EXPECT_EQ(cobj_template_is_shared(surface), 0);
            EXPECT_EQ(refs(surface), before);
        }
        gles_image_term(&image);
        gles_level_storage_release(&storage);
    }
}

TEST_F(GlesTextureStorageTest, OnlyTheBoundDrawFramebufferIsFlushedBeforeANewImage)
{
    gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    ASSERT_EQ(specify(t, 0, 16, 16), 1u);
    GLuint fbos[2] = {};
    glGenFramebuffers(2, fbos);
    // The texture is attached to the second framebuffer, and then the first is bound, so at the
    // first check the image is attached but not to the framebuffer being drawn to.
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
    gles_fb_attach_request request = {};
    ASSERT_EQ(gles_fb_attach_texture(gles_fb_get_draw_framebuffer(a_), GLES_FB_COLOUR0, &t->fb_object, &request), 0u);
    gles_framebuffer *other = gles_fb_get_draw_framebuffer(a_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);

    GlesStepRecorder &rec = GlesStepRecorder::get();
    rec.reset();
    // Cleared by hand, here and below, so that a pending validation does not play a part in the
    // result.
    gles_fb_get_draw_framebuffer(a_)->needs_validation = 0;
    EXPECT_EQ(gles_image_flush_if_attached(a_, t->images[0]), 0u);
    EXPECT_FALSE(rec.called("gles_fb_flush")) << "attached elsewhere only";

    glBindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
    ASSERT_EQ(gles_fb_get_draw_framebuffer(a_), other);
    other->needs_validation = 0;
    rec.reset();
    // Makes the recorded gles_fb_flush fail with 1, which shows that its status is passed on to
    // the caller and not dropped.
    rec.status = 1;
    rec.failing.insert("gles_fb_flush");
    EXPECT_EQ(gles_image_flush_if_attached(a_, t->images[0]), 1u) << "the flush's status";
    EXPECT_TRUE(rec.called("gles_fb_flush"));
    // Takes the forced failure away again, so that deleting the framebuffers does not run into it.
    rec.reset();
    glDeleteFramebuffers(2, fbos);
}

TEST_F(GlesTextureStorageTest, PalettedUploadsRunAsJobsThatLetGoOfTheirReferences)
{
    const cobj_format rgba = gles_format_to_pixel_format(rgba8());
    // Made with the RGBA8 pixel format and not through new_surface, so the texels read back can be
    // compared byte for byte with the palette entries.
    cobj_image_surface_template *made = cobj_image_surface_create(device_, 0xF, 4, 4, 1, rgba, COBJ_USAGE_TEXEL);
    ASSERT_NE(made, nullptr);
    surfaces_.push_back(&made->base);
    cobj_template *surface = &made->base;
    cobj_instance *instance = cobj_template_get_instance(surface);
    ASSERT_NE(instance, nullptr);
    // The starting count; the job may hold the instance while it runs, but the count has to be
    // back here afterwards.
    const uint32_t instance_refs = __atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE);
    struct Upload {
        // Must stay the first member, with ref first inside it: the destroy callback turns the
        // gles_ref pointer straight back into an Upload pointer.
        gles_upload_buffer buffer;
        bool destroyed;
    } upload = {};
    // This is the test's own reference. The job has to take and drop another, so the buffer is not
    // destroyed until the test releases it.
    upload.buffer.ref.refcount = 1;
    upload.buffer.ref.destroy = [](gles_ref *ref) { reinterpret_cast<Upload *>(ref)->destroyed = true; };
    // Sixteen RGBA entries, 16 bytes of another level, then the indices of
    // three texels in two bytes.
    std::vector<uint8_t> data(16 * 4 + 16 + 2, 0xEE);
    for (uint8_t i = 0; i < 16; ++i) {
        // Entry i is {i, 2i, 3i, 255}, so a texel tells which index produced it.
        const uint8_t entry[4] = {i, static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i * 3), 255};
        memcpy(&data[i * 4], entry, 4);
    }
    // 0x7A holds the indices 7 and 10, and 0x3F holds 3 followed by an unused nibble, since the
    // row is three texels wide. They give {7, 14, 21}, {10, 20, 30} and {3, 6, 9}, each with alpha
    // 255.
    data[16 * 4 + 16] = 0x7A;
    data[16 * 4 + 17] = 0x3F;
    upload.buffer.data = data.data();
    // Counted from the end of the palette: the indices start at 64 + 16 = 80. Without the offset
    // the filler 0xEE would be read, giving entry 14.
    upload.buffer.offset = 16;
    const gles_paletted_source source = {&upload.buffer, 0, 0, 0, 3, 1, 1};
    const cobj_region destination = {instance, 0, 0, 0, 3, 1, 1};
    cdeps_tracker destination_tracker;
    cdeps_tracker_init(&destination_tracker, device_);

    GlesStepRecorder &rec = GlesStepRecorder::get();
    rec.reset();
    cmar_event *event = nullptr;
    ASSERT_EQ(gles_paletted_upload_schedule(a_, nullptr, &source, &destination, &destination_tracker,
                                            GLES_SPF_PALETTE4_RGBA8, &event),
              1u);
    ASSERT_NE(event, nullptr);
    // The event says that the texels are done. glFinish follows before the reference counts are
    // checked, so that the job's cleanup is over too.
    EXPECT_EQ(cmar_event_wait(event), 0);
    cmar_event_release(event);
    glFinish();
    // The high nibble, the low nibble, then the high nibble of the last byte.
    std::vector<uint8_t> texels(3 * 4, 0);
    // Describes the host copy: 32 bits a texel, 96 bits a row and 12 bytes in all.
    cobj_host_image read = {reinterpret_cast<uint64_t>(texels.data()), 32, 3 * 32, 12, rgba};
    ASSERT_EQ(cobj_region_read(&read, &destination), 0);
    EXPECT_EQ(texels, (std::vector<uint8_t>{7, 14, 21, 255, 10, 20, 30, 255, 3, 6, 9, 255}));
    EXPECT_EQ(__atomic_load_n(&upload.buffer.ref.refcount, __ATOMIC_ACQUIRE), 1u) << "the job's reference went";
    EXPECT_FALSE(upload.destroyed);
    EXPECT_EQ(__atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE), instance_refs);
    cdeps_tracker_term(&destination_tracker);
    // Drops the last reference, which must run the destroy callback.
    gles_release_ref(&upload.buffer.ref);
    EXPECT_TRUE(upload.destroyed);
    cobj_instance_release(instance);
}

TEST_F(GlesTextureStorageTest, EightBitPalettesOfThreeByteEntries)
{
    cobj_template *surface = new_surface(4);
    cobj_instance *instance = cobj_template_get_instance(surface);
    ASSERT_NE(instance, nullptr);
    // 256 RGB entries, then one index a texel.
    std::vector<uint8_t> data(256 * 3 + 2);
    // Entry i is {i, 255 - i, i / 2}. Entry 200 is therefore {200, 55, 100}, and entry 1 is {1,
    // 254, 0} because the division rounds down.
    for (uint32_t i = 0; i < 256; ++i) {
        data[i * 3] = static_cast<uint8_t>(i);
        data[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        data[i * 3 + 2] = static_cast<uint8_t>(i / 2);
    }
    // With 3 bytes an entry the palette takes 768 bytes, and the offset is left at 0, so the
    // indices follow directly.
    data[256 * 3] = 200;
    data[256 * 3 + 1] = 1;
    struct Upload {
        gles_upload_buffer buffer;
        bool destroyed;
    } upload = {};
    upload.buffer.ref.refcount = 1;
    upload.buffer.ref.destroy = [](gles_ref *ref) { reinterpret_cast<Upload *>(ref)->destroyed = true; };
    upload.buffer.data = data.data();
    const gles_paletted_source source = {&upload.buffer, 0, 0, 0, 2, 1, 1};
    // Starts at x 1, y 2 inside the 4 x 4 surface, so the upload has to respect the destination's
    // origin. The read-back uses the same region.
    const cobj_region destination = {instance, 1, 2, 0, 2, 1, 1};
    cdeps_tracker destination_tracker;
    cdeps_tracker_init(&destination_tracker, device_);
    cmar_event *event = nullptr;
    ASSERT_EQ(gles_paletted_upload_schedule(a_, nullptr, &source, &destination, &destination_tracker,
                                            GLES_SPF_PALETTE8_RGB8, &event),
              1u);
    EXPECT_EQ(cmar_event_wait(event), 0);
    cmar_event_release(event);
    glFinish();
    std::vector<uint8_t> texels(2 * 4, 0);
    cobj_host_image read = {reinterpret_cast<uint64_t>(texels.data()), 32, 2 * 32, 8,
                            gles_format_default_pixel_format(false)};
    ASSERT_EQ(cobj_region_read(&read, &destination), 0);
    // Only the colour bytes are compared, as the palette has no alpha to check against.
    EXPECT_EQ(texels[0], 200);
    EXPECT_EQ(texels[1], 55);
    EXPECT_EQ(texels[2], 100);
    EXPECT_EQ(texels[4], 1);
    EXPECT_EQ(texels[5], 254);
    EXPECT_EQ(texels[6], 0);
    cdeps_tracker_term(&destination_tracker);
    gles_release_ref(&upload.buffer.ref);
    EXPECT_TRUE(upload.destroyed);
    cobj_instance_release(instance);
}

TEST_F(GlesTextureStorageTest, RespecifyingTheSameSizeKeepsTheSurface)
{
    gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    uint8_t changed = 0;
    ASSERT_EQ(specify(t, 0, 16, 16, rgba8(), &changed), 1u);
    EXPECT_EQ(changed, 1u);
    cobj_template *first = surface_at(t, 0);
    ASSERT_NE(first, nullptr);
    // The context's image must point at the same surface as the shared record; the test checks the
    // pair again once the image is emptied.
    EXPECT_EQ(t->images[0]->surface, first);

    // The same size and format again reuse the surface and report no change, so a repeated
    // glTexImage2D does not force others to resync.
    ASSERT_EQ(specify(t, 0, 16, 16, rgba8(), &changed), 1u);
    EXPECT_EQ(surface_at(t, 0), first);
    EXPECT_EQ(changed, 0u) << "nothing changed";

    ASSERT_EQ(specify(t, 0, 32, 16, rgba8(), &changed), 1u);
    EXPECT_NE(surface_at(t, 0), first);
    EXPECT_EQ(cobj_surface_get_width(surface_at(t, 0)), 32u);
    EXPECT_EQ(changed, 1u);

    const gles_format rgb565 = gles_format_from_spf(GLES_SPF_RGB565);
    // The size stays 32 x 16 here, so the format alone must cause the new surface.
    cobj_template *wide = surface_at(t, 0);
    ASSERT_EQ(specify(t, 0, 32, 16, rgb565, &changed), 1u);
    EXPECT_NE(surface_at(t, 0), wide) << "another format";

    // Size 0 leaves the image without storage.
    ASSERT_EQ(specify(t, 0, 0, 0, rgb565, &changed), 1u);
    EXPECT_EQ(surface_at(t, 0), nullptr);
    EXPECT_EQ(t->images[0]->surface, nullptr);
    EXPECT_EQ(changed, 1u);
}

// The layout is chosen at the first stored level, from the size the texture would have at level 0,
// and later levels keep that choice.
TEST_F(GlesTextureStorageTest, LayoutFollowsSizeAndTheFirstStoredLevel)
{
    struct Case {
        const char *what;
        uint32_t level;
        uint32_t side;
        bool small;
        uint32_t layout;
    };
    // A side at level n stands for side << n at level 0. So 8 at level 1 counts as 16 and is
    // compressed, while 4 at level 1 counts as 8 and is too small.
    const Case cases[] = {
        {"16 x 16 level 0", 0, 16, false, COBJ_LAYOUT_QFBC},
        {"8 x 8 level 0", 0, 8, true, COBJ_LAYOUT_TILED},
        {"8 x 8 level 1 (16 at level 0)", 1, 8, false, COBJ_LAYOUT_QFBC},
        {"4 x 4 level 1", 1, 4, true, COBJ_LAYOUT_TILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        ASSERT_EQ(specify(t, c.level, c.side, c.side), 1u);
        // The choice is remembered as a flag on the shared object, which is how later levels can
        // follow it.
        EXPECT_EQ((gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_NO_COMPRESSED_FB) != 0, c.small);
        EXPECT_EQ(layout_at(t, c.level), c.layout);
        // A bigger level later follows the texture's choice.
        ASSERT_EQ(specify(t, c.level + 1, 64, 64), 1u);
        // 64 x 64 would be big enough for compression by itself, yet beside a small first level it
        // stays tiled.
        EXPECT_EQ(layout_at(t, c.level + 1), c.layout);
    }

    // Kinds without compressed framebuffer layouts.
    gles_texture *volume = bound_texture(GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D);
    ASSERT_EQ(gles_texture_begin_level_update(a_, volume, 0, 0), 0u);
    uint8_t changed = 0;
    ASSERT_EQ(gles_texture_specify_image_3d(volume, 0, 0, 0, 0, 16, 16, 4, 0, GLES_SPF_RGBA8, rgba8(), nullptr, 0,
                                            nullptr, &changed, 0),
              1u);
    gles_texture_end_update(a_, volume, changed);
    // 16 x 16 is enough for a compressed 2D texture, so here the kind decides. The four slices
    // live in one surface of depth 4.
    EXPECT_EQ(layout_at(volume, 0), static_cast<uint32_t>(COBJ_LAYOUT_TILED));
    EXPECT_EQ(cobj_surface_get_depth(surface_at(volume, 0)), 4u);

    // After level 0 moved to linear memory, new levels are linear.
    gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    ASSERT_EQ(specify(t, 0, 32, 32), 1u);
    ASSERT_EQ(layout_at(t, 0), static_cast<uint32_t>(COBJ_LAYOUT_QFBC));
    ASSERT_EQ(gles_texture_convert_storage(t, COBJ_LAYOUT_LINEAR, GLES_TEXTURE_MEMORY_FLAGS, 0), 0u);
    EXPECT_EQ(layout_at(t, 0), static_cast<uint32_t>(COBJ_LAYOUT_LINEAR));
    // The conversion replaces the surface, so the image has to be pointed at the new one as well.
    EXPECT_EQ(t->images[0]->surface, surface_at(t, 0));
    ASSERT_EQ(specify(t, 1, 16, 16), 1u);
    EXPECT_EQ(layout_at(t, 1), static_cast<uint32_t>(COBJ_LAYOUT_LINEAR));
}

TEST_F(GlesTextureStorageTest, DepthStencil32fKeepsItsStencilApart)
{
    struct Case {
        gles_spf spf;
        bool secondary;
    };
    // Both formats combine depth and stencil, but only the 32-bit float one gets a second surface
    // for its stencil.
    for (const Case &c : {Case{GLES_SPF_DEPTH32F_STENCIL8, true}, Case{GLES_SPF_DEPTH24_STENCIL8, false}}) {
        SCOPED_TRACE(c.spf);
        gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        ASSERT_EQ(specify(t, 0, 16, 16, gles_format_from_spf(c.spf)), 1u);
        const gles_level_storage *storage = gles_texture_get_shared(t)->level_storage[0];
        ASSERT_NE(storage->surface, nullptr);
        EXPECT_EQ(storage->secondary != nullptr, c.secondary);
        EXPECT_EQ(t->images[0]->stencil_surface, storage->secondary);
        // A separate stencil surface needs a tracker of its own; without one there must be none.
        EXPECT_EQ(t->images[0]->second_tracker != nullptr, c.secondary);
        if (c.secondary) {
            // The second surface's pixel format has to map back to an 8-bit stencil format.
            const cobj_format word = cobj_surface_get_format(storage->secondary);
            EXPECT_EQ(gles_format_spf(gles_format_from_pixel_format(&word)), GLES_SPF_STENCIL_INDEX8);
        }
    }
}

TEST_F(GlesTextureStorageTest, ImmutableStorageRefusesTheDefaultTextureAndFillsEveryLevel)
{
    // Nothing is bound yet, so this addresses the default texture, which cannot take immutable
    // storage.
    gles_tex_storage(a_, 16, 16, 1, 0, 3, GLES_TEXTURE_KIND_2D, rgba8(), 1, 0);
    EXPECT_EQ(take_error(a_), std::make_pair(static_cast<uint32_t>(GLES_ERROR_INVALID_OPERATION),
                                             std::string("cannot specify a default texture object from an EGLimage")));

    gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    gles_tex_storage(a_, 16, 16, 1, 0, 3, GLES_TEXTURE_KIND_2D, rgba8(), 1, 0);
    EXPECT_EQ(take_error(a_).first, 0u);
    const uint32_t flags = gles_texture_get_shared(t)->header.flags;
    EXPECT_NE(flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    EXPECT_NE(flags & GLES_TEXTURE_FLAG_FIXED_SAMPLES, 0u);
    for (uint32_t level = 0; level < 3; level++) {
        SCOPED_TRACE(level);
        ASSERT_NE(surface_at(t, level), nullptr);
        // The three levels are 16, 8 and 4 wide.
        EXPECT_EQ(cobj_surface_get_width(surface_at(t, level)), 16u >> level);
    }
    // Once immutable, a level cannot be respecified. The begin call itself refuses, so no end call
    // follows it.
    EXPECT_EQ(gles_texture_begin_level_update(a_, t, 0, 0), GLES_TEXTURE_STATUS_IMMUTABLE);

    // Releasing the storage empties every level.
    ASSERT_EQ(gles_texture_begin_update(a_, t), 0u);
    gles_texture_release_storage(t);
    // The release reports no change flag, so 1 is passed to have the emptied levels made known.
    gles_texture_end_update(a_, t, 1);
    for (uint32_t level = 0; level < 3; level++) {
        EXPECT_EQ(surface_at(t, level), nullptr);
        EXPECT_EQ(t->images[level]->surface, nullptr);
    }
}

TEST_F(GlesTextureStorageTest, FewerLayersEmptyTheUpperLayersOfTheLevel)
{
    gles_texture *t = bound_texture(GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY);
    auto layers = [&](uint32_t count) {
        // Begins with the highest layer, count - 1, so that the texture has room for all of them
        // before they are specified.
        ASSERT_EQ(gles_texture_begin_level_update(a_, t, 0, count - 1), 0u);
        uint8_t changed = 0;
        ASSERT_EQ(
            gles_texture_specify_layers(t, 0, 16, 16, count, 0, GLES_SPF_RGBA8, rgba8(), nullptr, 0, nullptr, &changed),
            1u);
        gles_texture_end_update(a_, t, changed);
    };
    layers(4);
    for (uint32_t layer = 0; layer < 4; layer++)
        EXPECT_NE(surface_at(t, 0, layer), nullptr) << layer;
    // The answer is the number of layers in use: 4 although 5 is passed here, and 2 further down
    // where 0 is passed.
    EXPECT_EQ(gles_texture_count_used_layers(t, 0, 5), 4u);

    layers(2);
    for (uint32_t layer = 0; layer < 4; layer++) {
        SCOPED_TRACE(layer);
        // Specifying two layers must also empty layers 2 and 3 left over from the earlier four, or
        // they would keep stale images.
        EXPECT_EQ(surface_at(t, 0, layer) != nullptr, layer < 2);
        const uint32_t index = gles_texture_image_index(0, 0, layer, t->level_count, t->face_count);
        EXPECT_EQ(t->images[index]->surface, surface_at(t, 0, layer));
        if (layer >= 2) {
            // The record of an emptied layer stays in place with width 0; it is not removed from
            // the table.
            EXPECT_EQ(gles_texture_get_shared(t)->level_storage[index]->width, 0u);
        }
    }
    EXPECT_EQ(gles_texture_count_used_layers(t, 0, 0), 2u);
}

TEST_F(GlesTextureStorageTest, OnlyRecentlyWrittenCompressedImagesAreDecompressed)
{
    struct Case {
        const char *what;
        uint32_t stamp;
        uint32_t layout;
    };
    const uint32_t now = 100;
    // The limit lies between 9 and 10 frames: at 9 the image is still converted to linear, at 10
    // it stays compressed. A stamp of 103 with the counter at 100 counts as recent, although the
    // plain unsigned difference would be 4294967293.
    const Case cases[] = {
        {"written 5 frames ago", now - 5, COBJ_LAYOUT_LINEAR}, {"written 9 frames ago", now - 9, COBJ_LAYOUT_LINEAR},
        {"written 10 frames ago", now - 10, COBJ_LAYOUT_QFBC}, {"written 20 frames ago", now - 20, COBJ_LAYOUT_QFBC},
        {"stamped after a wrap", now + 3, COBJ_LAYOUT_LINEAR},
    };
    a_->fb.frame_counter = now;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        ASSERT_EQ(specify(t, 0, 32, 32), 1u);
        ASSERT_EQ(layout_at(t, 0), static_cast<uint32_t>(COBJ_LAYOUT_QFBC));
        // Set after the image has been specified, so that each case starts from a known age.
        t->images[0]->frame_stamp = c.stamp;
        // Returns 0 whether or not it converted anything, so the layout is what shows the outcome.
        EXPECT_EQ(gles_texture_decompress_if_busy(t, 0), 0u);
        EXPECT_EQ(layout_at(t, 0), c.layout);
        EXPECT_EQ(cobj_format_layout(cobj_surface_get_format(static_cast<cobj_template *>(t->images[0]->surface))),
                  c.layout);
        const bool converted = c.layout == COBJ_LAYOUT_LINEAR;
        // A conversion also sets the flag against compressed layouts; an image that was left alone
        // must not have it.
        EXPECT_EQ((gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_NO_COMPRESSED_FB) != 0, converted);
    }
}

} // namespace

namespace {

TEST_F(GlesTextureStorageTest, AttachmentImagesAreMadeEmptyWhenMissing)
{
    gles_texture *t = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    ASSERT_EQ(specify(t, 0, 16, 16), 1u);
    gles_image *image = nullptr;
    ASSERT_EQ(gles_texture_get_attachment_image(&image, t, 0, 0, 0), 0u);
    EXPECT_EQ(image, t->images[0]);
    EXPECT_NE(static_cast<cobj_template *>(image->surface)->locking, 0u) << "made thread-safe";

    // A level beyond the texture grows it and is specified empty.
    const uint32_t version = gles_texture_get_shared(t)->header.version;
    // Asking for level 2 of a one-level texture gives it levels 0 to 2, so level_count becomes 3.
    ASSERT_EQ(gles_texture_get_attachment_image(&image, t, 2, 0, 0), 0u);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(t->level_count, 3u);
    EXPECT_EQ(image, t->images[2]);
    EXPECT_EQ(image->surface, nullptr);
    // The texture grew, so the shared version has to move for other contexts to notice.
    EXPECT_NE(gles_texture_get_shared(t)->header.version, version);

    // Immutable storage lacking the level has no image to give.
    gles_texture *fixed = bound_texture(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    gles_tex_storage(a_, 8, 8, 1, 0, 1, GLES_TEXTURE_KIND_2D, rgba8(), 1, 0);
    // Starts from a valid image of the other texture, so the null found afterwards must have been
    // written by the call.
    image = t->images[0];
    // Returns 0 although there is no image, so callers have to check the pointer and not only the
    // status.
    EXPECT_EQ(gles_texture_get_attachment_image(&image, fixed, 3, 0, 0), 0u);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(fixed->level_count, 1u);
}

} // namespace
