// The view operations the GLES layer calls on an image view template: the
// check of its surfaces, its extent and origin, and its header, read under
// the template's mutex.

#include <atomic>
#include <thread>
#include <vector>

#include "surfaces/vexa_cobj_view.h"
#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Linear;
using cobj_test::kRgba8Tiled;
using cobj_test::word;

constexpr cobj_format kR8Tiled = word(0xA3, COBJ_LAYOUT_TILED);

class ViewTemplateTest : public CobjViewTest {
  protected:
    cobj_image_view_template *View(uint32_t flags, uint32_t levels, uint32_t layers, cobj_format f = kRgba8Tiled,
                                   uint32_t w = 16, uint32_t h = 16)
    {
        return ViewOf(flags, levels, layers, f, w, h);
    }
};

TEST_F(ViewTemplateTest, CheckReportsSurfacesThatDisagreeWithTheView)
{
    const struct {
        const char *what;
        cobj_format surface;
        uint32_t reasons;
    } cases[] = {
        {"same format", kRgba8Tiled, 0},
        {"other format", kR8Tiled, COBJ_VIEW_REASON_SAMPLING},
        {"other layout", kRgba8Linear, COBJ_VIEW_REASON_LAYOUT},
        {"sRGB view of a linear-colour surface", kRgba8Tiled, COBJ_VIEW_REASON_SRGB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cobj_format view_format = c.reasons == COBJ_VIEW_REASON_SRGB ? kRgba8Tiled | 1ull << 20 : kRgba8Tiled;
        cobj_image_view_template *v = View(0, 1, 1, view_format);
        cobj_image_surface_template *s = Surface(16, 16, c.surface);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cobj_image_template_check(v), (uint32_t)COBJ_VIEW_REASON_EMPTY_SLOT);
        cobj_image_template_set_surface(v, 0, &s->base);
        EXPECT_EQ(cobj_image_template_check(v), c.reasons);
    }
}

// The check reads the template under its mutex while a setter changes it:
// every answer is that of one of the two formats, never of a mixture.
TEST_F(ViewTemplateTest, CheckRunsUnderTheTemplateMutex)
{
    cobj_image_view_template *v = View(0, 1, 1);
    cobj_image_surface_template *s = Surface(16, 16);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cobj_template_enable_locking(&v->base), 0u);
    cobj_image_template_set_surface(v, 0, &s->base);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (uint32_t i = 0; !stop.load(); ++i)
            cobj_image_template_set_format(v, (i & 1) ? kR8Tiled : kRgba8Tiled);
    });
    for (int i = 0; i < 2000; ++i) {
        uint32_t r = cobj_image_template_check(v);
        ASSERT_TRUE(r == 0 || r == COBJ_VIEW_REASON_SAMPLING) << r;
        uint32_t size[3], origin[3];
        cobj_image_template_get_extent(v, size, origin, 1);
        ASSERT_EQ(size[0], 16u);
    }
    stop = true;
    setter.join();
}

TEST_F(ViewTemplateTest, OriginIsUsedByOneLayerTwoDimensionalViewsOnly)
{
    const cobj_format k420 = word(56, COBJ_LAYOUT_LINEAR);
    const struct {
        const char *what;
        uint32_t flags, layers, layers_in_use;
        cobj_format format;
        uint32_t uses;
    } cases[] = {
        {"2D", 2, 1, 1, kRgba8Tiled, 1},
        {"2D multisampled", 2 | COBJ_VIEW_MULTISAMPLED, 1, 1, kRgba8Tiled, 1},
        {"2D array of one layer in use", 2, 4, 1, kRgba8Tiled, 1},
        {"2D array", 2, 4, 2, kRgba8Tiled, 0},
        {"cube", 2 | COBJ_VIEW_CUBE, 1, 1, kRgba8Tiled, 0},
        {"1D", 1, 1, 1, kRgba8Tiled, 0},
        {"3D", 3, 1, 1, kRgba8Tiled, 0},
        {"three-plane YUV", 2, 1, 1, k420, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cobj_image_view_template *v = View(c.flags, 1, c.layers, c.format);
        ASSERT_NE(v, nullptr);
        cobj_image_template_set_layer_count(v, c.layers_in_use);
        EXPECT_EQ(cobj_image_template_uses_origin(v), c.uses);
    }
}

TEST_F(ViewTemplateTest, ExtentStartsAtTheBaseLevelOriginScaledToLevelZero)
{
    cobj_image_view_template *v = View(2, 2, 1, kRgba8Tiled, 32, 32);
    cobj_image_surface_template *big = Surface(64, 64);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(big, nullptr);
    cobj_region r = {big->base.current, 16, 8, 0, 32, 32, 1};
    cobj_image_template_set_slot(v, 0, &r);
    uint32_t size[3], origin[3];
    EXPECT_EQ(cobj_image_template_get_extent(v, size, origin, 1), 1u);
    EXPECT_EQ(origin[0], 16u);
    EXPECT_EQ(origin[1], 8u);
    EXPECT_EQ(size[0], 48u);
    EXPECT_EQ(size[1], 40u);
    EXPECT_EQ(cobj_image_template_get_extent(v, size, origin, 0), 0u) << "without the origin: the base size";
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 32u);

    // The header of the used origin: dimension 4, the offset, the base size.
    gfx_texture_descriptor d;
    cobj_image_template_write_header(v, &d, 0, 1, 1);
    EXPECT_EQ(d.bytes[0] >> 4 & 7, 4);
    EXPECT_EQ(d.bytes[24] | d.bytes[25] << 8, 16);
    EXPECT_EQ(d.bytes[26] | d.bytes[27] << 8, 8);
    EXPECT_EQ(d.bytes[28] | d.bytes[29] << 8, 31);
    EXPECT_EQ(cobj_image_template_check(v), 0u) << "the descriptor carries the origin";

    // From base level 1, whose slot starts at (4, 2): level-0 texels (8, 4).
    cobj_image_surface_template *small = Surface(32, 32);
    ASSERT_NE(small, nullptr);
    cobj_region r1 = {small->base.current, 4, 2, 0, 16, 16, 1};
    cobj_image_template_set_slot(v, 1, &r1);
    cobj_image_template_set_lod_range(v, 0x100, 0x100);
    EXPECT_EQ(cobj_image_template_get_extent(v, size, origin, 1), 1u);
    EXPECT_EQ(origin[0], 8u);
    EXPECT_EQ(origin[1], 4u);
}

TEST_F(ViewTemplateTest, MoreLevelsThanTheCountHoldsAreRefused)
{
    const uint32_t size[3] = {16, 16, 1};
    cobj_image_view_template *v = nullptr;
    EXPECT_EQ(cobj_image_template_create(&v, ctx, 2, size, kRgba8Tiled, 256, 1), 3u);
    EXPECT_EQ(v, nullptr);
    ASSERT_EQ(cobj_image_template_create(&v, ctx, 2, size, kRgba8Tiled, 255, 1), 0u);
    EXPECT_EQ(v->levels, 255u);
    EXPECT_EQ(v->slot_count, 255u);
    cobj_template_release(&v->base);
}

// A renamed instance names only the memory it holds. The current instance's
// count stands for memory of its own a job must name (such as an imported
// CRC buffer); the fresh instance has no CRC buffer and plane memory of its
// own heap.
TEST_F(ViewTemplateTest, RenamedInstanceCountsItsOwnMemory)
{
    cobj_image_surface_template *s = Surface(16, 16);
    ASSERT_NE(s, nullptr);
    s->base.current->external_count = 1;
    cobj_instance *fresh = nullptr;
    ASSERT_EQ(cobj_template_new_instance(&s->base, &fresh), 0u);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->external_count, 0u);
    uint64_t words[2] = {0, 0};
    EXPECT_EQ(cobj_instance_get_memory_handles(fresh, words, 2), 0u);
    cobj_instance_release(fresh);
}

} // namespace
