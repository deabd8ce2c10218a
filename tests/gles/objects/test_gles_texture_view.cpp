// What texture units sample: completeness of mutable and immutable
// textures, the view chosen by the texture's own flags or a bound sampler
// object, the unit slots written through the frame's slot writers (seen
// through their test hooks), and the parameters that drop the views.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <mutex>
#include <vector>

#include "gles/api/vexa_gles_device.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

// One list holds both kinds of write so that their relative order survives. is_view tells which
// fields count: view and yuv for a view write, desc for a descriptor write. The recorders leave
// the rest null or 0.
struct SlotWrite {
    gles_context *ctx;
    uint32_t slot;
    bool is_view;
    cobj_instance *view;
    uint8_t yuv;
    gles_sampler_desc *desc;
};

// Taken by both recorders and by take_writes, so a list is never swapped out in the middle of a
// push.
std::mutex g_writes_mutex;
std::vector<SlotWrite> g_writes;

// Keeps the bare pointers and takes no reference. The tests only compare them with live objects
// and never follow them, which must stay so, since a recorded view may be gone by the time it is
// looked at.
void record_view(gles_context *ctx, uint32_t slot, cobj_instance *view, uint8_t yuv)
{
    std::lock_guard<std::mutex> lock(g_writes_mutex);
    g_writes.push_back({ctx, slot, true, view, yuv, nullptr});
}

void record_sampler(gles_context *ctx, uint32_t slot, gles_sampler_desc *desc)
{
    std::lock_guard<std::mutex> lock(g_writes_mutex);
    g_writes.push_back({ctx, slot, false, nullptr, 0, desc});
}

class GlesTextureViewTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        // The base fixture has to run first: a_ is read on the next line, and the entry points
        // called by the tests act on the current context.
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        // The list is emptied after the observers are in place, so a test starts without records
        // of an earlier one.
        glesp_set_unit_slot_observers(record_view, record_sampler);
        g_writes.clear();
    }

    void TearDown() override
    {
        // The observers go before the base fixture tears down, so slot writes made while objects
        // are destroyed reach no recorder.
        glesp_set_unit_slot_observers(nullptr, nullptr);
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    // A new texture of the target bound on the active unit of a_.
    gles_texture *bind_new(GLenum target, uint32_t kind)
    {
        // The name is created and bound through the current context, but the result is looked up
        // in a_, so a_ must be current here. The caller has to pass a target and a kind that
        // belong together, as neither is derived from the other.
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        return gles_texture_get_bound(a_, kind, gles_get_active_texture_unit(a_));
    }

    // What the filter parameters leave in both flags words: bit 3 linear
    // filtering, bit 4 compare mode, bit 5 mipmapped minification. The
    // views are chosen anew.
    static void set_filter_flags(gles_texture *t, uint32_t bits)
    {
        // The three bits are replaced as a group and other flags are kept. Going from linear with
        // mipmaps (0x28) to linear alone (0x08) therefore clears bit 5 instead of adding to it.
        // Bits passed from outside the mask would be set and not cleared by a later call.
        const uint32_t mask =
            GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_COMPARE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;
        // The context's instance and the shared object each have a flags word, and both must
        // agree. Views that already exist are not released here; only the choice made by the next
        // view request changes.
        t->flags = (t->flags & ~mask) | bits;
        gles_texture_shared *shared = gles_texture_get_shared(t);
        shared->header.flags = (shared->header.flags & ~mask) | bits;
    }

    // The table is indexed by row first and kind second, the reverse of the parameters. The tests
    // expect row 0 for colour and integer textures and row 1 for depth.
    cobj_instance *placeholder(uint32_t kind, uint32_t row) const
    {
        return &gles_device_get_state(device_)->placeholders[row][kind]->base;
    }

    // The unit matters because a sampler object bound there decides in place of the texture's own
    // flags. Both out pointers may be left null by tests that only need the view.
    static cobj_instance *view(gles_texture *t, uint32_t unit = 0, uint8_t *mipmapped = nullptr, uint8_t *own = nullptr)
    {
        return gles_texture_get_sampling_view(t, 1, unit, mipmapped, own);
    }

    // A level of an external texture from a surface of the default format.
    uint32_t specify_external(gles_texture *t, uint32_t width)
    {
        cobj_image_surface_template *s = cobj_image_surface_create(
            device_, 0xF, width, 4, 1, gles_format_default_pixel_format(false), COBJ_USAGE_TEXEL);
        // Returning nonzero here makes the caller's check against 0 stop the test before a null
        // surface is used.
        if (s == nullptr)
            return 2;
        // The status is kept aside so that the reference from creation is released whether or not
        // the level was accepted.
        const uint32_t status = gles_test_specify_image(a_, t, 0, 0, 0, &s->base, width, GLES_SPF_RGBA8);
        // The level storage holds the surface from here.
        cobj_template_release(&s->base);
        return status;
    }

    // Swapping empties the list, so each call returns only the writes since the previous one,
    // oldest first. Tests call it once and discard the result just before the step they measure.
    static std::vector<SlotWrite> take_writes()
    {
        std::lock_guard<std::mutex> lock(g_writes_mutex);
        std::vector<SlotWrite> out;
        out.swap(g_writes);
        return out;
    }
};

const uint32_t kLinear = GLES_TEXTURE_FLAG_NEEDS_FILTERABLE;
const uint32_t kCompare = GLES_TEXTURE_FLAG_COMPARE;
const uint32_t kMipmapped = GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;

// A 4x4 base needs levels of 4, 2 and 1 texels. All three exist with the right sizes here, so the
// GL_RGB8 format of level 1 is the only thing that breaks the chain.
TEST_F(GlesTextureViewTest, LevelsOfAnotherFormatLeaveTheBaseComplete)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_BASE_COMPLETE);

    // A mipmapped filter needs the whole chain, so a texture that is only base complete gives the
    // placeholder. No sampler object is bound on unit 0, which is why own comes back as 1.
    set_filter_flags(t, kLinear | kMipmapped); // GL_LINEAR_MIPMAP_LINEAR
    uint8_t mipmapped = 0;
    uint8_t own = 0;
    EXPECT_EQ(view(t, 0, &mipmapped, &own), placeholder(GLES_TEXTURE_KIND_2D, 0));
    EXPECT_EQ(mipmapped, 1u);
    EXPECT_EQ(own, 1u);
    set_filter_flags(t, kLinear); // GL_LINEAR
    // mipmapped still holds 1 from the request above, so reading 0 afterwards shows that the call
    // writes it in both cases.
    cobj_instance *level0 = view(t, 0, &mipmapped);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0, t->base_view);
    EXPECT_NE(level0, placeholder(GLES_TEXTURE_KIND_2D, 0));
    EXPECT_EQ(mipmapped, 0u);

    // The middle level in the base's format completes the chain.
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(t->base_view, nullptr) << "the new image dropped the views";
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_MIPMAP_COMPLETE);
    set_filter_flags(t, kLinear | kMipmapped);
    cobj_instance *chain = view(t);
    EXPECT_EQ(chain, t->mipmap_view);
    // With the chain complete, both fields name one view object, so code that releases them has to
    // expect the same pointer twice.
    EXPECT_EQ(t->mipmap_view, t->base_view);
    EXPECT_NE(chain, placeholder(GLES_TEXTURE_KIND_2D, 0));
}

// Covers both ways to lack a base: no image at all, and an image at level 1 while the base level
// is still its default of 0.
TEST_F(GlesTextureViewTest, MissingBaseIsIncompleteAndSamplesThePlaceholder)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_INCOMPLETE);
    EXPECT_EQ(view(t), placeholder(GLES_TEXTURE_KIND_2D, 0));
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_INCOMPLETE) << "level 1 alone";
}

TEST_F(GlesTextureViewTest, ImmutableBaseBeyondItsLevelsIsClampedAndComplete)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // Three levels of a 4x4 image: 4x4, 2x2 and 1x1, numbered 0 to 2. Base level 5 is then clamped
    // to min(5, 3 - 1) = 2.
    gles_tex_storage(a_, 4, 4, 1, 0, 3, GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA8), 1, 0);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_NE(t->flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_MIPMAP_COMPLETE);
    // GL_TEXTURE_BASE_LEVEL 5 on three levels.
    t->base_level = 5;
    // The fields are written directly and not through a parameter call, so the context's copy and
    // the shared copy must both be set by hand.
    gles_texture_get_shared(t)->base_level = 5;
    // Without this the next request could return a view built for the old base level.
    gles_texture_release_views(t, true);
    EXPECT_EQ(gles_texture_check_completeness(t), GLES_TEXTURE_MIPMAP_COMPLETE);
    ASSERT_NE(view(t), nullptr);
    EXPECT_NE(t->base_view, placeholder(GLES_TEXTURE_KIND_2D, 0));
    // The view samples level 2, a 1x1 image.
    uint32_t size[3] = {};
    uint32_t origin[3] = {};
    (void)cobj_image_template_get_extent(t->image_template, size, origin, 0);
    // Level 2 of a 4x4 image is 4 >> 2 = 1 texel a side. The arrays start at zero, so an extent
    // that was never filled in would fail here too.
    EXPECT_EQ(size[0], 1u);
    EXPECT_EQ(size[1], 1u);
}

TEST_F(GlesTextureViewTest, UnfilterableFormatsSamplePlaceholdersUnderLinearFilters)
{
    // placeholder is whether sampling must fall back. row is the placeholder row for the format,
    // and it is checked even for cases that sample the texture itself.
    struct Case {
        const char *what;
        GLint internalformat;
        GLenum format, type;
        uint32_t flags;
        bool placeholder;
        uint32_t row;
    };
    // Compare mode makes linear filtering acceptable for depth but not for integer formats, so the
    // flag alone must not lift the restriction.
    const Case cases[] = {
        {"integer, GL_LINEAR", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, kLinear, true, 0},
        {"integer, GL_NEAREST", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 0, false, 0},
        {"depth, GL_LINEAR", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, kLinear, true, 1},
        {"depth, GL_LINEAR with compare", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, kLinear | kCompare,
         false, 1},
        {"integer, GL_LINEAR with compare", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, kLinear | kCompare, true, 0},
        {"normalised, GL_LINEAR", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kLinear, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new texture, so no view or flag chosen for an earlier format carries
        // over.
        gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
        // A 1x1 level 0 is already a full mipmap chain. Completeness can't cause a placeholder
        // here, which leaves format and filter as the only reasons.
        glTexImage2D(GL_TEXTURE_2D, 0, c.internalformat, 1, 1, 0, c.format, c.type, nullptr);
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        set_filter_flags(t, c.flags);
        cobj_instance *v = view(t);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v == placeholder(GLES_TEXTURE_KIND_2D, c.row), c.placeholder);
        // The fallback must leave base_view different from the returned view, so the placeholder
        // is not stored as if it were the texture's own.
        EXPECT_EQ(v == t->base_view, !c.placeholder);
        // The kind's placeholder comes from the row the texture's base chooses.
        EXPECT_EQ(gles_texture_placeholder_view(a_, GLES_TEXTURE_KIND_2D, t), placeholder(GLES_TEXTURE_KIND_2D, c.row));
    }
    // Without a texture there is no base format to choose by, and row 0 is used. The kind
    // GLES_PLACEHOLDER_KINDS has no entry and gives null.
    EXPECT_EQ(gles_texture_placeholder_view(a_, GLES_TEXTURE_KIND_3D, nullptr), placeholder(GLES_TEXTURE_KIND_3D, 0));
    EXPECT_EQ(gles_texture_placeholder_view(a_, GLES_PLACEHOLDER_KINDS, nullptr), nullptr);
}

TEST_F(GlesTextureViewTest, ASamplerObjectChoosesByItsOwnFilters)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 1, 1, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    set_filter_flags(t, 0); // the texture alone samples itself
    ASSERT_EQ(view(t), t->base_view);
    GLuint s = 0;
    glGenSamplers(1, &s);
    glBindSampler(0, s);
    // Starts at 1 so that the 0 expected below can only come from the call.
    uint8_t own = 1;
    EXPECT_EQ(view(t, 0, nullptr, &own), placeholder(GLES_TEXTURE_KIND_2D, 0)) << "the sampler filters linearly";
    EXPECT_EQ(own, 0u);
    // A new sampler object has GL_LINEAR magnification and GL_NEAREST_MIPMAP_LINEAR minification.
    // Both are changed before the integer texture is expected to sample itself.
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(view(t), t->base_view);
    glBindSampler(0, 0);
    glDeleteSamplers(1, &s);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesTextureViewTest, ExternalTexturesSampleClampedThroughASampler)
{
    gles_texture *t = bind_new(GL_TEXTURE_EXTERNAL_OES, GLES_TEXTURE_KIND_EXTERNAL);
    ASSERT_EQ(specify_external(t, 4), 0u);
    ASSERT_NE(view(t), nullptr);
    EXPECT_EQ(t->base_view, view(t)) << "the texture's own state is clamped and not mipmapped";
    GLuint s = 0;
    glGenSamplers(1, &s);
    glBindSampler(0, s);
    // Minification is made non-mipmapped first, so the wrap modes are the only remaining reason
    // for the placeholder in the next two checks.
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(view(t), placeholder(GLES_TEXTURE_KIND_EXTERNAL, 0)) << "wrap S and T are GL_REPEAT";
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(view(t), placeholder(GLES_TEXTURE_KIND_EXTERNAL, 0)) << "wrap T still repeats";
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(view(t), t->base_view);
    // Wrap is already clamped on both axes, so this placeholder comes from the mipmapped filter
    // alone.
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(view(t), placeholder(GLES_TEXTURE_KIND_EXTERNAL, 0)) << "no mipmaps of external images";
    glBindSampler(0, 0);
    glDeleteSamplers(1, &s);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesTextureViewTest, BuildingWritesEveryBoundUnitHighestFirst)
{
    glActiveTexture(GL_TEXTURE3);
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glActiveTexture(GL_TEXTURE0 + 70);
    // The same texture is bound on a second unit, so one build has two slots to fill.
    glBindTexture(GL_TEXTURE_2D, gles_texture_get_shared(t)->header.name);
    GLuint s = 0;
    glGenSamplers(1, &s);
    glBindSampler(70, s);
    // Read while the sampler is bound, because units[70] no longer names it after the unbind
    // further down.
    gles_sampler *sampler = a_->sampler_state->units[70];
    (void)take_writes();
    // The request names unit 3 only, yet the view it builds is written to unit 70 as well.
    ASSERT_NE(view(t, 3), nullptr);
    const std::vector<SlotWrite> writes = take_writes();
    // Unit 70 has a sampler object: its view only. Unit 3: view and the
    // texture's own descriptor.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_TRUE(writes[0].is_view);
    EXPECT_EQ(writes[0].slot, 70u);
    EXPECT_EQ(writes[1].slot, 3u);
    EXPECT_TRUE(writes[1].is_view);
    EXPECT_EQ(writes[1].view, t->base_view);
    EXPECT_FALSE(writes[2].is_view);
    EXPECT_EQ(writes[2].desc, t->sampler_desc);
    // A sampler binding change rewrites the unit's slots of every kind with
    // the sampler's descriptor.
    glBindSampler(70, 0);
    // The unbind and this bind land in the same batch. Only this bind writes the sampler's
    // descriptor, so the count below filters on it.
    glBindSampler(70, s);
    std::vector<SlotWrite> bound = take_writes();
    size_t with_desc = 0;
    // The slot modulo GLES_TEXTURE_UNITS gives the unit, since each kind has its own run of that
    // many slots. The 2D slots seen above equal their unit numbers, 3 and 70; other kinds add a
    // multiple of the run length. One match per kind is expected.
    for (const SlotWrite &w : bound)
        with_desc += !w.is_view && w.desc == sampler->desc && w.slot % GLES_TEXTURE_UNITS == 70 ? 1 : 0;
    EXPECT_EQ(with_desc, GLES_TEXTURE_KIND_COUNT);
    glDeleteSamplers(1, &s);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesTextureViewTest, BindingWritesTheSlotOfTheUnit)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    const GLuint name = gles_texture_get_shared(t)->header.name;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The view has to exist before the bind being measured, so that binding has something to write
    // at once.
    ASSERT_NE(view(t), nullptr);
    glActiveTexture(GL_TEXTURE4);
    (void)take_writes();
    glBindTexture(GL_TEXTURE_2D, name);
    std::vector<SlotWrite> writes = take_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[0].is_view);
    EXPECT_EQ(writes[0].slot, 4u);
    EXPECT_EQ(writes[0].view, t->base_view);
    EXPECT_EQ(writes[1].desc, t->sampler_desc);
    // With a sampler object on the unit its descriptor stays.
    GLuint s = 0;
    glGenSamplers(1, &s);
    // glBindSampler takes the unit as an argument and ignores the active unit, so unit 6 is made
    // active separately for the texture bind.
    glBindSampler(6, s);
    glActiveTexture(GL_TEXTURE6);
    (void)take_writes();
    glBindTexture(GL_TEXTURE_2D, name);
    writes = take_writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].is_view);
    EXPECT_EQ(writes[0].slot, 6u);
    // Deleting a sampler that is still bound resets that binding in the current context, so no
    // explicit unbind is needed.
    glDeleteSamplers(1, &s);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

// The texture and sampler names made in a_ are used in b_ too, so the two contexts share objects
// while each keeps its own instances, bindings and slots.
TEST_F(GlesTextureViewTest, ASamplerFlagChangeRevalidatesItsUnitsInEveryContext)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint s = 0;
    glGenSamplers(1, &s);
    glBindSampler(0, s);
    ASSERT_NE(view(gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0)), nullptr);
    gles_current_context = b_;
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindSampler(5, s);
    // Builds b_'s own view with the sampler on unit 5, so that there is a slot to refresh later.
    ASSERT_NE(view(gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D, 5), 5), nullptr);
    gles_current_context = a_;
    (void)take_writes();
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    std::vector<SlotWrite> writes = take_writes();
    // Only a_ is written, although the sampler is also bound in b_: a change does not reach into
    // the slots of a context that is not current.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].ctx, a_);
    EXPECT_EQ(writes[0].slot, 0u);
    // A wrap change chooses no other view: nothing is rewritten.
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    EXPECT_TRUE(take_writes().empty());
    // b's instance catches up at its next use, and its unit with it.
    gles_current_context = b_;
    GLint mode = 0;
    // The query is there for its side effect as much as its value: it is b_'s first use of the
    // sampler since the change, and it brings b_'s slot on unit 5 up to date.
    glGetSamplerParameteriv(s, GL_TEXTURE_COMPARE_MODE, &mode);
    EXPECT_EQ(mode, GL_COMPARE_REF_TO_TEXTURE);
    writes = take_writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].ctx, b_);
    EXPECT_EQ(writes[0].slot, 5u);
    // Deletion only unbinds in the context that is current, so b_ drops its binding itself first.
    glBindSampler(5, 0);
    gles_current_context = a_;
    glBindSampler(0, 0);
    glDeleteSamplers(1, &s);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

TEST_F(GlesTextureViewTest, SwizzleAndDepthStencilModeDropTheViews)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_NE(view(t), nullptr);
    // The setters return 1 when the value changed and 0 when it was unchanged or refused. Only the
    // error state tells the last two apart.
    EXPECT_EQ(gles_texture_set_swizzle(t, 0, GL_ZERO), 1u);
    EXPECT_EQ(gles_texture_get_swizzle(t, 0), static_cast<uint32_t>(GL_ZERO));
    // The shared object stores its own code for the component, here 4, and the getter turns it
    // back into the GL value.
    EXPECT_EQ(gles_texture_get_shared(t)->swizzle[0], 4u);
    EXPECT_EQ(t->base_view, nullptr);
    // The cached completeness is cleared along with the views, so the next request works it out
    // again.
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_COMPLETENESS, 0u);
    EXPECT_EQ(gles_texture_set_swizzle(t, 0, GL_ZERO), 0u) << "unchanged";
    // GL_RGBA is not a swizzle source. The refused call must leave component 1 at its default,
    // GL_GREEN.
    EXPECT_EQ(gles_texture_set_swizzle(t, 1, GL_RGBA), 0u);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<param> is not an accepted value")));
    EXPECT_EQ(gles_texture_get_swizzle(t, 1), static_cast<uint32_t>(GL_GREEN));

    // Builds the view again; otherwise the null check after the mode change would hold without the
    // setter doing anything.
    ASSERT_NE(view(t), nullptr);
    EXPECT_EQ(gles_texture_get_depth_stencil_mode(t), static_cast<uint32_t>(GL_DEPTH_COMPONENT));
    EXPECT_EQ(gles_texture_set_depth_stencil_mode(t, GL_STENCIL_INDEX), 1u);
    EXPECT_NE(gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_STENCIL_MODE, 0u);
    // The slots still hold what was written for the released view, so they are marked for
    // rewriting.
    EXPECT_EQ(t->slots_stale, 1u);
    EXPECT_EQ(t->base_view, nullptr);
    EXPECT_EQ(gles_texture_get_depth_stencil_mode(t), static_cast<uint32_t>(GL_STENCIL_INDEX));
    EXPECT_EQ(gles_texture_set_depth_stencil_mode(t, GL_STENCIL_INDEX), 0u);
    // GL_DEPTH is refused; the accepted name for the depth aspect is GL_DEPTH_COMPONENT.
    EXPECT_EQ(gles_texture_set_depth_stencil_mode(t, GL_DEPTH), 0u);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM);
    // The next view request rewrites the stale slots and clears the flag.
    ASSERT_NE(view(t), nullptr);
    EXPECT_EQ(t->slots_stale, 0u);
}

// The conditions are met one at a time on one texture: first the flag is missing, then the level
// is wrong, then both are right. A second texture changes only the format.
TEST_F(GlesTextureViewTest, AutomaticMipmapsNeedTheFlagLevelZeroAndAGeneratingFormat)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(gles_texture_auto_generate_mipmaps(t, 0), 0u) << "GL_GENERATE_MIPMAP is off";
    t->flags |= GLES_TEXTURE_FLAG_GENERATE_MIPMAP;
    GlesBlitCapture generated;
    EXPECT_EQ(gles_texture_auto_generate_mipmaps(t, 1), 0u) << "level 1 is not the base";
    EXPECT_TRUE(generated.blits.empty());
    EXPECT_EQ(gles_texture_auto_generate_mipmaps(t, 0), 1u);
    // The count is kept as a baseline and not compared with a fixed number. The integer texture
    // must leave it as it is.
    const size_t levels = generated.blits.size();
    EXPECT_NE(levels, 0u);
    gles_texture *integer = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 4, 4, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    integer->flags |= GLES_TEXTURE_FLAG_GENERATE_MIPMAP;
    EXPECT_EQ(gles_texture_auto_generate_mipmaps(integer, 0), 0u) << "integer formats generate no mipmaps";
    EXPECT_EQ(generated.blits.size(), levels);
}

TEST_F(GlesTextureViewTest, NewTexturesCarryTheirKindsSamplerDefaults)
{
    gles_texture *external = bind_new(GL_TEXTURE_EXTERNAL_OES, GLES_TEXTURE_KIND_EXTERNAL);
    // These are the values held in the pending parameters of the texture's own descriptor, read
    // before any parameter is set on it.
    const gfx_sampler_params &e = external->sampler_desc->object.pending;
    EXPECT_EQ(e.wrap_s, GLES_SAMPLER_WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(e.wrap_t, GLES_SAMPLER_WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(e.min_filter, 1u);
    EXPECT_EQ(external->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, 0u);
    gles_texture *ms = bind_new(GL_TEXTURE_2D_MULTISAMPLE, GLES_TEXTURE_KIND_2D_MULTISAMPLE);
    EXPECT_EQ(ms->sampler_desc->object.pending.mipmap_mode, GLES_SAMPLER_MIPMAP_NONE);
    // A multisample texture starts with neither linear nor mipmapped filtering, unlike the plain
    // 2D texture below.
    EXPECT_EQ(ms->flags & (kLinear | kMipmapped), 0u);
    gles_texture *plain = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    EXPECT_EQ(plain->sampler_desc->object.pending.mipmap_mode, GLES_SAMPLER_MIPMAP_LINEAR);
    EXPECT_EQ(plain->sampler_desc->object.pending.wrap_s, GLES_SAMPLER_WRAP_REPEAT);
    // The GL default minification filter is mipmapped, so a new 2D texture needs a full chain
    // until its filter is changed.
    EXPECT_NE(plain->flags & kMipmapped, 0u);
    // The other context's instance follows the shared descriptor.
    gles_current_context = b_;
    // Binding the existing name gives b_ its own instance. bind_new would not do, as it creates
    // another texture and looks the binding up in a_.
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, gles_texture_get_shared(external)->header.name);
    gles_texture *other = gles_texture_get_bound(b_, GLES_TEXTURE_KIND_EXTERNAL, 0);
    EXPECT_EQ(other->sampler_desc->object.pending.wrap_s, GLES_SAMPLER_WRAP_CLAMP_TO_EDGE);
    // The values match but the descriptors are separate objects, so each context has its own to
    // put in its slots.
    EXPECT_NE(other->sampler_desc, external->sampler_desc);
}

} // namespace
