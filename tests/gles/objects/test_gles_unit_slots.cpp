// The frame's unit slots as draws read them: texture slots holding the
// sampled view and the sampler descriptor, image slots with the storage
// descriptor of a binding (one layer, a 3D slice, a layered view), the
// views' release through the frame's deferred list, and layered views.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <string.h>

#include <memory>

#include "gfx/submit/vexa_gfx_desc.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "gles/objects/vexa_gles_unit_slots.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

uint32_t refs(const cobj_instance *instance)
{
    return __atomic_load_n(&instance->refcount, __ATOMIC_ACQUIRE);
}

// Each test gives a texture its storage, binds it to a texture or image unit, and then runs the
// lookup a draw would make, either gles_texture_get_sampling_view or prepare. The outcome is read
// back from the frame's unit slots, which the tests hold by reference, so one reference shows the
// state after each later step. Tests clear the dirty bits just before a step, so that a bit found
// afterwards was raised by that step.
class GlesUnitSlotsTest : public GlesTextureTest {
  protected:
    gles_frame_unit_slots &slots() { return a_->frame_state->unit_slots; }

    // Storage is 8 x 8 at level 0, so level 1 is 4 x 4. The depth is the slice count of a 3D
    // texture, the layer count of an array, and 1 for plain 2D and cube textures. The texture
    // stays bound to the active texture unit, so a test that samples it must select that unit
    // first. The GL name is handed out because glBindImageTexture needs it.
    gles_texture *immutable(GLenum target, uint32_t kind, uint32_t levels, uint32_t depth, GLuint *name = nullptr)
    {
        gles_texture *t = bind_new(target, kind, name);
        gles_tex_storage(a_, 8, 8, depth, 0, levels, kind, gles_format_from_spf(GLES_SPF_RGBA8), 1, 0);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        return t;
    }

    // Bit n of the mask stands for image unit n: (1u << 2) | (1u << 4) prepares units 2 and 4.
    bool prepare(uint32_t mask)
    {
        // A new record for each call, so that written() answers for the latest prepare and not for
        // an earlier one.
        draw_.reset(new gles_draw_call_state());
        return gles_texture_prepare_image_units(a_, draw_.get(), 1, mask);
    }

    // The cast is unchecked: pass the instance of one image, not a composite view. Callers shift
    // the result right by 6 to compare it with a descriptor, whose address field counts in units
    // of 64 bytes.
    static uint64_t plane_base(cobj_instance *instance)
    {
        const cobj_memory_range &p = reinterpret_cast<cobj_image_instance *>(instance)->planes[0];
        return p.address + p.offset;
    }

    // Returns a borrowed pointer, so callers have nothing to release. Write access can replace the
    // surface's instance, hence the tests ask again after a prepare instead of keeping the earlier
    // answer.
    static cobj_instance *current(const gles_texture *t, uint32_t index)
    {
        cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(t->images[index]->surface));
        cobj_instance_release(instance); // the surface holds it
        return instance;
    }

    // Builds a null descriptor with the driver's own initialiser and compares against that, so the
    // check does not depend on its bit pattern. Only the buffer words and the attribute count;
    // size_m1 is not compared.
    static bool is_null(const gfx_storage_image_record &record)
    {
        gfx_storage_image_record null = {};
        gfx_buffer_desc_init_null(&null, nullptr);
        return memcmp(record.buffer, null.buffer, sizeof(null.buffer)) == 0 && record.attribute == null.attribute;
    }

    // Needs an earlier prepare, because draw_ is null until then. Only the first write_count
    // entries are looked at.
    bool written(const cobj_instance *instance) const
    {
        for (uint32_t i = 0; i < draw_->write_count; i++) {
            if (draw_->writes[i].instance == instance)
                return true;
        }
        return false;
    }

    std::unique_ptr<gles_draw_call_state> draw_;
};

TEST_F(GlesUnitSlotsTest, TextureSlotHoldsTheViewAndTheDescriptorInUse)
{
    // Binding goes to the active unit, so this must come before bind_new. The 3 passed to the view
    // lookup, to the slot index and to glBindSampler is the same unit.
    glActiveTexture(GL_TEXTURE3);
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    slots().dirty = 0;
    cobj_instance *view = gles_texture_get_sampling_view(t, 1, 3, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view, t->base_view);
    // A reference and not a copy: the checks after the sampler and swizzle changes read the live
    // slot through it.
    const gles_frame_texture_slot &slot = slots().textures[GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 3)];
    auto *composite = reinterpret_cast<cobj_composite_instance *>(view);
    EXPECT_EQ(slot.view, view);
    EXPECT_EQ(slot.format, composite->format);
    // The slot points at the descriptor inside the composite, so the pointer is good only while
    // the view lives. The slot's reference to the view keeps it alive.
    EXPECT_EQ(slot.descriptor, &composite->descriptor);
    EXPECT_EQ(slot.yuv_valid, 0u);
    EXPECT_EQ(slot.sampler, t->sampler_desc);
    EXPECT_NE(slots().dirty & GLES_FRAME_DESCRIPTORS_TEXTURES, 0u);
    // Other units and kinds are untouched.
    EXPECT_EQ(slots().textures[GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 4)].view, nullptr);
    EXPECT_EQ(slots().textures[GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_3D, 3)].view, nullptr);

    // A sampler object bound there replaces the descriptor, not the view.
    GLuint s = 0;
    glGenSamplers(1, &s);
    // The slot follows the bind at once, with no view lookup in between. Binding 0 below puts the
    // texture's own descriptor back.
    glBindSampler(3, s);
    EXPECT_EQ(slot.sampler, a_->sampler_state->units[3]->desc);
    EXPECT_EQ(slot.view, view);
    glBindSampler(3, 0);
    EXPECT_EQ(slot.sampler, t->sampler_desc);
    glDeleteSamplers(1, &s);

    // The slot keeps its own reference: a new view replacing it drops one.
    cobj_instance_retain(view);
    // The test's own reference, taken just above, keeps the old view readable for refs() after the
    // texture and the slot have let it go.
    EXPECT_EQ(gles_texture_set_swizzle(t, 0, GL_ZERO), 1u);
    // Empties the deferred list before the count is taken, so that a reference waiting there
    // cannot be dropped later and blur the difference of one.
    gles_frame_release_deferred_if_idle(a_);
    // The template lets its old composite go once it takes the swizzle.
    EXPECT_NE(gles_texture_check_completeness(t), GLES_TEXTURE_INCOMPLETE);
    // Taken after the completeness check, which already makes the template drop its old composite.
    // What remains to fall between here and the second count is the slot's reference.
    const uint32_t held = refs(view);
    ASSERT_NE(gles_texture_get_sampling_view(t, 1, 3, nullptr, nullptr), nullptr);
    EXPECT_NE(slot.view, view);
    EXPECT_EQ(slot.view, t->base_view);
    EXPECT_EQ(refs(view), held - 1);
    cobj_instance_release(view);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

// base_view and mipmap_view point at one instance here but hold a reference each, so the test
// expects one deferred object and, once the frame is idle, a count lower by two.
TEST_F(GlesUnitSlotsTest, ReleasedViewsWaitInTheFrameUntilItIsIdle)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // One texel: complete with its chain, so both views are the same one.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_NE(gles_texture_get_sampling_view(t, 1, 0, nullptr, nullptr), nullptr);
    cobj_instance *view = t->base_view;
    ASSERT_EQ(t->mipmap_view, view);
    // Without this reference the view could be gone after the idle release, and the last refs()
    // would read freed memory.
    cobj_instance_retain(view);
    // Empties the list first, so that the increase by one further down belongs to
    // gles_texture_release_views alone.
    gles_frame_release_deferred_if_idle(a_);
    const uint64_t deferred = a_->frame_state->deferred.count;
    const uint32_t before = refs(view);
    // The texture's fields are cleared at once, while their references move to the frame. The
    // count of the view therefore stays level until the idle release.
    gles_texture_release_views(t, true);
    EXPECT_EQ(t->base_view, nullptr);
    EXPECT_EQ(t->mipmap_view, nullptr);
    EXPECT_EQ(a_->frame_state->deferred.count, deferred + 1) << "both views in one deferred object";
    EXPECT_EQ(refs(view), before) << "nothing is dropped before the frame is idle";
    gles_frame_release_deferred_if_idle(a_);
    EXPECT_EQ(a_->frame_state->deferred.count, 0u);
    EXPECT_EQ(refs(view), before - 2);
    cobj_instance_release(view);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

// Unit 2 gets level 1 of a 2D texture and unit 4 gets slice 3 of a 3D texture with four slices.
// The two differ in how the address is found: the level has an image of its own, the slice lies
// inside the level's single image.
TEST_F(GlesUnitSlotsTest, ImageSlotOfOneLayerAndOfA3DSlice)
{
    GLuint flat = 0;
    gles_texture *t = immutable(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 2, 1, &flat);
    GLuint volume = 0;
    gles_texture *v = immutable(GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D, 1, 4, &volume);
    // RGBA8UI and R32UI have 32-bit texels like the RGBA8 storage, so both bindings fit although
    // the formats differ. RGBA16F, used at the end of the test, has 64-bit texels and does not
    // fit.
    glBindImageTexture(2, flat, 1, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8UI);
    glBindImageTexture(4, volume, 0, GL_FALSE, 3, GL_WRITE_ONLY, GL_R32UI);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    slots().dirty = 0;
    ASSERT_TRUE(prepare((1u << 2) | (1u << 4)));
    EXPECT_NE(slots().dirty & GLES_FRAME_DESCRIPTORS_IMAGES, 0u);

    const gles_frame_image_slot &one = slots().images[2];
    cobj_instance *level1 = current(t, gles_texture_image_index(1, 0, 0, t->level_count, 1));
    EXPECT_EQ(one.surface, level1);
    EXPECT_EQ(one.layered_view, nullptr);
    EXPECT_EQ(one.dimension, 1u);
    EXPECT_EQ(one.layers, 1u);
    EXPECT_EQ(gfx_desc_get(one.descriptor.buffer, GFX_BUFFER_ADDRESS), plane_base(level1) >> 6);
    // size_m1 holds each extent minus one: the 4 x 4 level gives 3 and 3, and a depth of one gives
    // 0.
    EXPECT_EQ(one.descriptor.size_m1[0], 3u) << "level 1 of 8 x 8";
    EXPECT_EQ(one.descriptor.size_m1[1], 3u);
    EXPECT_EQ(one.descriptor.size_m1[2], 0u);

    const gles_frame_image_slot &slice = slots().images[4];
    // One image holds all slices of a 3D level, so index 0 is right for slice 3 too, and the
    // slot's surface is the whole volume.
    cobj_instance *whole = current(v, 0);
    EXPECT_EQ(slice.surface, whole);
    // The dimension follows the texture and not the bound part: 2 for the 3D texture although a
    // single slice is bound, 1 for the 2D texture above.
    EXPECT_EQ(slice.dimension, 2u);
    EXPECT_EQ(slice.slice, 3);
    const int32_t stride = reinterpret_cast<cobj_image_instance *>(whole)->planes[0].slice_stride;
    // The stride is signed. A negative one would wrap to a huge offset in the unsigned sum below,
    // so the test stops here first.
    ASSERT_GT(stride, 0);
    EXPECT_EQ(gfx_desc_get(slice.descriptor.buffer, GFX_BUFFER_ADDRESS),
              (plane_base(whole) + 3u * static_cast<uint64_t>(stride)) >> 6);
    EXPECT_EQ(slice.descriptor.size_m1[2], 0u) << "one slice";
    // The write list names the texture's composite view, whereas the slot's surface names the
    // image instance inside it.
    EXPECT_TRUE(written(v->base_view));

    // Draws prepare their units every time: the same bindings again move
    // no descriptor, so no table is rebuilt for them.
    slots().dirty = 0;
    ASSERT_TRUE(prepare((1u << 2) | (1u << 4)));
    EXPECT_EQ(slots().dirty & GLES_FRAME_DESCRIPTORS_IMAGES, 0u);

    // A binding the unit's format does not fit resets the slot.
    glBindImageTexture(2, flat, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
    // Still succeeds: a unit that cannot be used does not end the draw, it only gets a null
    // descriptor. The dirty bit needs no clearing first, since the check above has just found it
    // clear.
    ASSERT_TRUE(prepare(1u << 2));
    EXPECT_NE(slots().dirty & GLES_FRAME_DESCRIPTORS_IMAGES, 0u);
    EXPECT_EQ(one.surface, nullptr);
    EXPECT_TRUE(is_null(one.descriptor));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

// A tracker can ask for its image to get a new instance. Read access leaves that request alone;
// write access honours it, and then everything that names the old instance has to be moved to the
// new one.
TEST_F(GlesUnitSlotsTest, WriteAccessTakesAWritableInstance)
{
    GLuint name = 0;
    gles_texture *t = immutable(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1, 1, &name);
    glBindImageTexture(3, name, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_TRUE(prepare(1u << 3));
    gles_image *image = t->images[0];
    cobj_instance *first = current(t, 0);
    cobj_instance *first_view = t->base_view;
    ASSERT_NE(first_view, nullptr);
    // The tracker asks for a new instance at its next acquisition: reading
    // does not acquire one.
    (void)cdeps_tracker_set_state(image->tracker, CDEPS_STATE_RENEW);
    // The request stays pending across this read-only preparation, which is why the write access
    // below still meets it.
    ASSERT_TRUE(prepare(1u << 3));
    EXPECT_EQ(current(t, 0), first);
    EXPECT_EQ(t->base_view, first_view);
    // Writing does: the slot, the texture's template and its views follow.
    glBindImageTexture(3, name, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_TRUE(prepare(1u << 3));
    cobj_instance *second = current(t, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(slots().images[3].surface, second);
    // The template is checked apart from the view: if it still named the old instance, a composite
    // built from it later would bring that one back.
    cobj_region slot = {};
    cobj_image_template_get_slot(t->image_template, 0, &slot);
    EXPECT_EQ(slot.instance, second);
    ASSERT_NE(t->base_view, nullptr);
    EXPECT_NE(t->base_view, first_view);
    EXPECT_EQ(reinterpret_cast<cobj_composite_instance *>(t->base_view)->slots[0], second);
    EXPECT_TRUE(written(t->base_view));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesUnitSlotsTest, WriteAccessOnANonZeroLayerTakesAWritableInstance)
{
    // A 3D slice binds the level's only image; a 2D texture ignores the
    // layer. Either way writing must renew the image the slot reads.
    struct Case {
        GLenum target;
        uint32_t kind;
        uint32_t depth;
        // Layer 3 is the last slice of the depth of 4, while layer 2 lies outside the 2D texture,
        // which has one layer.
        GLint layer;
    } cases[] = {
        {GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D, 4, 3},
        {GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        GLuint name = 0;
        gles_texture *t = immutable(c.target, c.kind, 1, c.depth, &name);
        glBindImageTexture(2, name, 0, GL_FALSE, c.layer, GL_WRITE_ONLY, GL_RGBA8);
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        ASSERT_TRUE(prepare(1u << 2));
        cobj_instance *first = current(t, 0);
        // Both textures have one level and so one image, at index 0. Had the layer been used to
        // pick the image, the 3D case would have looked for a fourth one that does not exist.
        EXPECT_EQ(slots().images[2].surface, first);
        (void)cdeps_tracker_set_state(t->images[0]->tracker, CDEPS_STATE_RENEW);
        ASSERT_TRUE(prepare(1u << 2));
        cobj_instance *second = current(t, 0);
        EXPECT_NE(second, first);
        EXPECT_EQ(slots().images[2].surface, second);
        ASSERT_NE(t->base_view, nullptr);
        EXPECT_EQ(reinterpret_cast<cobj_composite_instance *>(t->base_view)->slots[0], second);
        EXPECT_TRUE(written(t->base_view));
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    }
}

// The texture is sampled on texture unit 4 and bound for reading and writing on image unit 5.
// Repeating the draw must keep the view: a new one each time would add a deferred release and
// rewrite the texture slot per draw.
TEST_F(GlesUnitSlotsTest, IdenticalDrawsOfASampledImageDeferNoViewAndMarkNoTexture)
{
    glActiveTexture(GL_TEXTURE4);
    GLuint name = 0;
    gles_texture *t = immutable(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1, 1, &name);
    glBindImageTexture(5, name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_TRUE(prepare(1u << 5));
    ASSERT_NE(gles_texture_get_sampling_view(t, 1, 4, nullptr, nullptr), nullptr);
    cobj_instance *view = t->base_view;
    const gles_frame_texture_slot &slot = slots().textures[GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 4)];
    ASSERT_EQ(slot.view, view);
    // Fixes the starting count, so that any view released by the repeated draws shows up as a
    // difference.
    gles_frame_release_deferred_if_idle(a_);
    const uint64_t deferred = a_->frame_state->deferred.count;
    // Two rounds, so that a change which the first repeat only sets up for its successor is caught
    // as well.
    for (int draw = 0; draw < 2; draw++) {
        SCOPED_TRACE(draw);
        slots().dirty = 0;
        ASSERT_TRUE(prepare(1u << 5));
        EXPECT_EQ(t->base_view, view);
        EXPECT_EQ(slot.view, view);
        EXPECT_EQ(a_->frame_state->deferred.count, deferred);
        EXPECT_EQ(slots().dirty & GLES_FRAME_DESCRIPTORS_TEXTURES, 0u);
    }
    // A descriptor rebuilt in place still moves the tables when the slot
    // is written again.
    slots().dirty = 0;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    // The descriptor's contents have changed but it is passed from the same field, so comparing
    // the pointer alone would miss the change. The second call below passes unchanged contents and
    // must leave the bit clear.
    gles_frame_set_unit_sampler(a_, GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 4), t->sampler_desc);
    EXPECT_NE(slots().dirty & GLES_FRAME_DESCRIPTORS_TEXTURES, 0u);
    slots().dirty = 0;
    gles_frame_set_unit_sampler(a_, GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 4), t->sampler_desc);
    EXPECT_EQ(slots().dirty & GLES_FRAME_DESCRIPTORS_TEXTURES, 0u);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesUnitSlotsTest, LayeredBindingsUseTheLevelsLayeredView)
{
    // The depth is what the storage call gets, the layers what the view has to span. An array of 3
    // gives 3, a cube of depth 1 gives its 6 faces, and a cube array counts layer-faces already,
    // so 12 (two cubes) stays 12.
    struct Case {
        GLenum target;
        uint32_t kind;
        uint32_t depth;
        uint64_t layers; // of the layered view
    } cases[] = {
        {GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY, 3, 3},
        {GL_TEXTURE_CUBE_MAP, GLES_TEXTURE_KIND_CUBE_MAP, 1, 6},
        {GL_TEXTURE_CUBE_MAP_ARRAY, GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, 12, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        GLuint name = 0;
        gles_texture *t = immutable(c.target, c.kind, 2, c.depth, &name);
        glBindImageTexture(7, name, 1, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        ASSERT_TRUE(prepare(1u << 7));
        ASSERT_NE(t->layered_views, nullptr);
        // The views are indexed by level, and the binding above names level 1. With GL_TRUE its
        // layer argument plays no part.
        cobj_instance *layered = t->layered_views[1];
        ASSERT_NE(layered, nullptr);
        auto *composite = reinterpret_cast<cobj_composite_instance *>(layered);
        ASSERT_EQ(composite->slot_count, c.layers);
        // Works out from the memory itself whether one stride reaches all layers: equal sizes,
        // each starting where the previous one ends. With layers of 4096 bytes, layer 2 has to
        // start 8192 bytes after layer 0.
        bool contiguous = true;
        for (uint32_t i = 0; i < c.layers; i++) {
            // Faces run fastest. In the cube array, with 6 faces, i = 7 is face 1 of layer 1; in
            // the 2D array, with 1 face, i is simply the layer.
            const uint32_t index =
                gles_texture_image_index(1, i % t->face_count, i / t->face_count, t->level_count, t->face_count);
            EXPECT_EQ(composite->slots[i], current(t, index)) << "layer-face " << i;
            const cobj_memory_range &p = reinterpret_cast<cobj_image_instance *>(composite->slots[i])->planes[0];
            const cobj_memory_range &p0 = reinterpret_cast<cobj_image_instance *>(composite->slots[0])->planes[0];
            contiguous = contiguous && p.size == p0.size &&
                         plane_base(composite->slots[i]) == plane_base(composite->slots[0]) + i * p0.size;
        }
        // The draw holds the layered view and the texture's view.
        EXPECT_TRUE(written(layered));
        EXPECT_TRUE(written(t->base_view));
        const gles_frame_image_slot &slot = slots().images[7];
        // Where the layers lie is up to the allocation, so both outcomes are valid and the test
        // expects the one that fits the addresses just read.
        if (contiguous) {
            // One descriptor steps through every layer.
            EXPECT_EQ(slot.layered_view, layered);
            EXPECT_EQ(slot.layers, c.layers);
            EXPECT_EQ(gfx_desc_get(slot.descriptor.buffer, GFX_BUFFER_ADDRESS), plane_base(composite->slots[0]) >> 6);
        } else {
            // Layers no single stride reaches: nothing is addressed.
            EXPECT_EQ(slot.layered_view, nullptr);
            EXPECT_TRUE(is_null(slot.descriptor));
        }
        // A second draw reuses the view; a change releases it (deferred).
        ASSERT_TRUE(prepare(1u << 7));
        EXPECT_EQ(t->layered_views[1], layered);
        const uint64_t deferred = a_->frame_state->deferred.count;
        gles_texture_release_views(t, false);
        // Only the entry is cleared; the table of views stays allocated, so indexing it again is
        // still valid.
        EXPECT_EQ(t->layered_views[1], nullptr);
        EXPECT_GT(a_->frame_state->deferred.count, deferred);
        glBindImageTexture(7, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        // With no texture on the unit the preparation succeeds and resets the slot, as for a
        // format that does not fit. The next case starts from an empty unit.
        ASSERT_TRUE(prepare(1u << 7));
        EXPECT_TRUE(is_null(slot.descriptor));
        EXPECT_EQ(slot.surface, nullptr);
    }
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

} // namespace
