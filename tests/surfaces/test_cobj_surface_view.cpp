// COBJ image view templates: slots, parameter setters and the cached
// composite instance with its surface-descriptor array.

#include <functional>
#include <vector>

#include "surfaces/vexa_cobj_view.h"
#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Tiled;

// Follows an image view template from its slots to the composite instance built out of them.
// Taking a composite caches it in the view and also gives the caller a reference, so the tests
// release each one they take. A setter that reports 1 makes the view drop its cached composite,
// while one that reports 0 leaves it in place. Reference counts, pointer identity and channel byte
// totals make this visible, and the last test rebuilds a descriptor by hand to compare it byte for
// byte.
class ViewTest : public CobjViewTest {
  protected:
    cobj_image_view_template *View(uint32_t flags, uint32_t levels, uint32_t layers, uint32_t w = 16, uint32_t h = 16)
    {
        return ViewOf(flags, levels, layers, kRgba8Tiled, w, h);
    }
};

TEST_F(ViewTest, DimensionsAndSlotCountFollowTheShape)
{
    const struct {
        uint32_t flags, w, h, d, levels, layers;
        // With flags 0 the low two bits are derived from the size: 1 when height and depth are 1,
        // 2 for a flat image with a height, 3 when the depth exceeds 1. Flags 0x4 and 0x8 come
        // back with 2 added, the latter even at height 1, and a given 1 is kept although the
        // height is 16.
        uint8_t stored_flags;
        // Levels times layers, and six times that with flag 0x4: 2 levels and 1 layer give 12.
        // Zero levels give no slots, whatever the layer count.
        uint64_t slots;
    } cases[] = {
        {0, 16, 1, 1, 3, 1, 1, 3},       {0, 16, 16, 1, 1, 2, 2, 2},    {0, 16, 16, 4, 1, 1, 3, 1},
        {0x4, 16, 16, 1, 2, 1, 0x6, 12}, {0x8, 16, 1, 1, 1, 1, 0xA, 1}, {0x1, 16, 16, 1, 1, 1, 1, 1},
        {0, 16, 16, 1, 0, 4, 2, 0},
    };
    for (const auto &c : cases) {
        const uint32_t size[3] = {c.w, c.h, c.d};
        cobj_image_view_template *v = nullptr;
        ASSERT_EQ(cobj_image_template_create(&v, ctx, c.flags, size, kRgba8Tiled, c.levels, c.layers), 0u);
        EXPECT_EQ(v->flags, c.stored_flags) << std::hex << c.flags;
        EXPECT_EQ(v->slot_count, c.slots);
        EXPECT_EQ(v->layers_in_use, 1u);
        EXPECT_EQ(v->swizzle[3], 3u);
        EXPECT_EQ(v->base.memory_flags, COBJ_VIEW_MEMORY_FLAGS);
        cobj_template_release(&v->base);
    }
}

TEST_F(ViewTest, AViewWithoutSlotsStillHasRoomForOne)
{
    cobj_image_view_template *v = View(0, 0, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->slot_count, 0u);
    // Storage for slot 0 exists and starts out null although slot_count is 0, so this read stays
    // in bounds.
    EXPECT_EQ(v->slots[0].instance, nullptr);
    cobj_region r{};
    cobj_image_template_get_slot(v, 0, &r);
    EXPECT_EQ(r.instance, nullptr);
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, nullptr), 0u) << "no slot 0 to change";
    cobj_composite_instance *c = cobj_image_template_get_instance(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slot_count, 0u);
    EXPECT_EQ(c->slots[0], nullptr);
    EXPECT_EQ(c->base.external_count, 0u);
    cobj_instance_release(&c->base);
}

TEST_F(ViewTest, SettingTheSameSurfaceTwiceKeepsTheComposite)
{
    cobj_image_view_template *v = View(0, 1, 1);
    cobj_image_surface_template *s = Surface(16, 16);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, &s->base), 1u);
    // One reference is the surface template's own, the other belongs to the view's slot.
    EXPECT_EQ(Refs(s->base.current), 2u);
    cobj_composite_instance *c = cobj_image_template_get_instance(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slots[0], s->base.current);
    EXPECT_EQ(Refs(s->base.current), 3u) << "the composite holds its sub-instance";
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, &s->base), 0u);
    cobj_composite_instance *again = cobj_image_template_get_instance(v);
    EXPECT_EQ(again, c) << "cached while nothing changed";
    // Both calls returned the same pointer but each added a reference. Only one is given back
    // here, so c stays valid for the checks after the renaming.
    cobj_instance_release(&again->base);

    // A renamed surface is a different instance: the slot changes.
    ASSERT_EQ(cobj_template_new_instance(&s->base, nullptr), 0u);
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, &s->base), 1u);
    // Reading c is possible only because the test still holds it; base.current tells whether an
    // instance is still the one its template would hand out.
    EXPECT_EQ(c->base.current, 0u) << "the view let go of its cached composite";
    cobj_composite_instance *fresh = cobj_image_template_get_instance(v);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, c);
    EXPECT_EQ(fresh->slots[0], s->base.current);
    cobj_instance_release(&fresh->base);
    cobj_instance_release(&c->base);

    // Clearing the slot must also drop the cached composite. Until then the surface instance has
    // three holders: its template, the slot and the composite in the view. Only the template's
    // reference may remain.
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, nullptr), 1u);
    EXPECT_EQ(Refs(s->base.current), 1u);
}

TEST_F(ViewTest, SettersReportChangesAndDropTheCompositeOnlyThen)
{
    cobj_image_view_template *v = View(0, 1, 1);
    ASSERT_NE(v, nullptr);
    const uint32_t identity[4] = {0, 1, 2, 3}, swapped[4] = {2, 1, 0, 3};
    const uint32_t same_size[3] = {16, 16, 1}, other_size[3] = {16, 8, 1};
    // only_z differs from rect in its third and sixth values alone, which the setter is expected
    // to ignore.
    const cobj_crop_rect rect = {1, 2, 0, 8, 8, 0}, only_z = {1, 2, 5, 8, 8, 9};
    // The cases run in order on one view and build on each other: "same crop" reports 0 only
    // because "crop on" has just stored rect, and "crop off" is a change only while the crop is
    // on.
    const struct {
        const char *name;
        std::function<uint32_t()> set;
        uint32_t changed;
    } cases[] = {
        {"same format", [&] { return cobj_image_template_set_format(v, kRgba8Tiled); }, 0},
        {"other format", [&] { return cobj_image_template_set_format(v, cobj_test::kRgba8Linear); }, 1},
        {"same swizzle", [&] { return cobj_image_template_set_swizzle(v, identity); }, 0},
        {"other swizzle", [&] { return cobj_image_template_set_swizzle(v, swapped); }, 1},
        {"same base size", [&] { return cobj_image_template_set_base_size(v, same_size); }, 0},
        {"other base size", [&] { return cobj_image_template_set_base_size(v, other_size); }, 1},
        {"same lod range", [&] { return cobj_image_template_set_lod_range(v, 0, 0); }, 0},
        {"other lod range", [&] { return cobj_image_template_set_lod_range(v, 0, 0x100); }, 1},
        {"same layer count", [&] { return cobj_image_template_set_layer_count(v, 1); }, 0},
        {"other layer count", [&] { return cobj_image_template_set_layer_count(v, 2); }, 1},
        {"crop stays off", [&] { return cobj_image_template_set_crop(v, 0, &rect); }, 0},
        {"crop on", [&] { return cobj_image_template_set_crop(v, 1, &rect); }, 1},
        {"same crop", [&] { return cobj_image_template_set_crop(v, 1, &rect); }, 0},
        {"crop differing only in z", [&] { return cobj_image_template_set_crop(v, 1, &only_z); }, 0},
        {"crop off", [&] { return cobj_image_template_set_crop(v, 0, nullptr); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference taken here keeps the composite alive when the setter makes the view drop
        // it, so its current mark can still be read afterwards.
        cobj_composite_instance *before = cobj_image_template_get_instance(v);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(c.set(), c.changed);
        EXPECT_EQ(before->base.current, c.changed ? 0u : 1u);
        EXPECT_EQ(v->base.current == &before->base, c.changed == 0);
        cobj_instance_release(&before->base);
    }
    // The crop is off by now, hence the 0 returned, but the last rectangle taken is still
    // reported: z is 0 from rect, not 5 from only_z.
    cobj_crop_rect got{};
    EXPECT_EQ(cobj_image_template_get_crop(v, &got), 0u);
    EXPECT_EQ(got.x, 1u);
    EXPECT_EQ(got.z, 0u) << "a change only in z was not taken";
}

TEST_F(ViewTest, CompositeArraysAreCountedUntilTheLastHolderGoes)
{
    cobj_image_view_template *v = View(0, 1, 2);
    cobj_image_surface_template *a = Surface(16, 16);
    cobj_image_surface_template *b = Surface(16, 16);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A new view has one layer in use even when made with two, so this counts as a change.
    ASSERT_EQ(cobj_image_template_set_layer_count(v, 2), 1u);
    cobj_template_set_sub_instance(v, 0, a->base.current);
    cobj_region r;
    // The region starts as the surface's full 16 x 16. Narrowing the width alone shows that the
    // slot keeps the region it was given, 8 x 16, and not the extent of the instance.
    cobj_region_init(&r, b->base.current);
    r.width = 8;
    cobj_image_template_set_slot(v, 1, &r);
    cobj_region got{};
    cobj_image_template_get_slot(v, 1, &got);
    EXPECT_EQ(got.instance, b->base.current);
    EXPECT_EQ(got.width, 8u);
    EXPECT_EQ(got.height, 16u);

    cobj_composite_instance *c = cobj_image_template_get_instance(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slot_count, 2u);
    EXPECT_EQ(c->slots[1], b->base.current);
    EXPECT_GT(c->array_size, 0u);
    // No other composite is alive, so the whole channel total is this one array.
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_IMAGE_DESCRIPTOR), c->array_size);
    EXPECT_EQ(cobj_instance_copy_to(&c->base, &c->base, nullptr), 3u);
    EXPECT_EQ(cobj_instance_has_memory_flag(&c->base), 0u);

    uint64_t array = c->array_size;
    cobj_template_set_sub_instance(v, 0, nullptr); // drops the cached composite
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_IMAGE_DESCRIPTOR), array) << "still held by the caller";
    // The view let go of the composite when slot 0 was cleared, so this is the last reference and
    // the array's bytes leave the channel.
    cobj_instance_release(&c->base);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_IMAGE_DESCRIPTOR), 0u);
}

// Levels beyond what the 8-bit level count holds are refused before any
// slot count is formed, so the count can no longer wrap either.
TEST_F(ViewTest, ASlotCountBeyondSixtyFourBitsIsRefused)
{
    const uint32_t size[3] = {16, 16, 1};
    // A non-null start value, never dereferenced, so that the null seen afterwards proves the
    // failed call wrote the output pointer.
    cobj_image_view_template *v = reinterpret_cast<cobj_image_view_template *>(1);
    // The product of the two counts alone still fits 64 bits; the factor of six that flag 0x4
    // brings would push it over.
    EXPECT_EQ(cobj_image_template_create(&v, ctx, 0x4, size, kRgba8Tiled, 0xFFFFFFFFu, 0xFFFFFFFFu), 3u);
    EXPECT_EQ(v, nullptr);
}

// The composite describes its slots to the descriptor builder straight from
// the instances; the same view written out by hand must come out the same.
TEST_F(ViewTest, CompositeDescriptorMatchesThePlainDescription)
{
    cobj_image_view_template *v = View(0, 2, 1, 32, 32);
    cobj_image_surface_template *l0 = Surface(32, 32);
    cobj_image_surface_template *l1 = Surface(16, 16);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(l0, nullptr);
    ASSERT_NE(l1, nullptr);
    ASSERT_EQ(cobj_image_template_set_lod_range(v, 0, 0x100), 1u);
    cobj_image_template_set_surface(v, 0, &l0->base);
    cobj_image_template_set_surface(v, 1, &l1->base);
    cobj_composite_instance *c = cobj_image_template_get_instance(v);
    ASSERT_NE(c, nullptr);
    ASSERT_GT(c->array_size, 0u);

    std::vector<cobj_view_slot> slots(2);
    cobj_image_surface_template *levels[2] = {l0, l1};
    for (int i = 0; i < 2; ++i) {
        // The cast relies on the current instance of an image surface being a cobj_image_instance.
        auto *im = reinterpret_cast<cobj_image_instance *>(levels[i]->base.current);
        cobj_view_slot &s = slots[i];
        s.present = 1;
        s.format = im->format;
        // set_surface was given whole surfaces, so the region of each slot equals the full size of
        // its level.
        s.width = s.region_width = im->width;
        s.height = s.region_height = im->height;
        s.depth = s.region_depth = im->depth;
        for (int p = 0; p < 4; ++p)
            s.planes[p] = {im->planes[p].address, im->planes[p].size, im->planes[p].row_stride,
                           im->planes[p].slice_stride, im->planes[p].offset};
    }
    cobj_view plain{};
    plain.format = kRgba8Tiled;
    for (uint32_t i = 0; i < 4; ++i)
        plain.swizzle[i] = i;
    plain.base_width = 32;
    plain.base_height = 32;
    plain.base_depth = 1;
    plain.layers = 1;
    plain.layers_in_use = 1;
    plain.max_lod = 0x100;
    plain.levels = 2;
    // Taken from the view because creation added the dimension bits to the 0 that was passed in.
    plain.flags = v->flags;
    plain.slot_count = 2;
    plain.slot = cobj_view_array_slot;
    // The builder reaches the slots through this pointer, so the vector must stay alive and
    // unresized until the call below has returned.
    plain.slot_owner = slots.data();
    std::vector<uint8_t> array(c->array_size);
    gfx_texture_descriptor want{};
    // The bytes go into a local array, but the address passed is the composite's own, so addresses
    // placed in the descriptor can match.
    ASSERT_EQ(cobj_view_build_descriptor(&plain, array.data(), array.size(), c->array.address, &want), 0);
    EXPECT_EQ(memcmp(&want, &c->descriptor, sizeof(want)), 0);
    cobj_memory_range r = {c->array.address, c->array.block, c->array_size, 0, 0, 0};
    EXPECT_EQ(Read(r, 0, c->array_size), array);
    cobj_instance_release(&c->base);
}

} // namespace
