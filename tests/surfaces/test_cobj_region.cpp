// Region read, write and copy of image instances through their GPU memory.

#include <vector>

#include "surfaces/vexa_cobj_region.h"
#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Linear;
using cobj_test::kRgba8Tiled;

// Makes surfaces, regions on them and host views. The surfaces belong to the fixture, so tests
// must not release them.
class RegionTest : public CobjSurfaceTest {
  protected:
    cobj_region RegionOf(cobj_image_surface_template *t, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        // Takes the instance that is current at this moment. A region made before a renaming would
        // still point to the old instance.
        return cobj_region{t->base.current, x, y, 0, w, h, 1};
    }

    cobj_image_surface_template *Make(uint32_t w, uint32_t h, cobj_format f)
    {
        cobj_image_surface_template *t = cobj_image_surface_create(ctx, kFlags, w, h, 1, f, COBJ_USAGE_TEXEL);
        // A fatal assertion cannot be used in a function that returns a value, so callers check
        // the result again with ASSERT_NE.
        EXPECT_NE(t, nullptr);
        made.push_back(t);
        return t;
    }

    // A linear host view of w x h RGBA8 texels.
    static cobj_host_image HostView(std::vector<uint32_t> &texels, uint32_t w)
    {
        // Size and row stride are in bits: 13 texels across make a stride of 416. The view borrows
        // the vector's storage, so the vector must outlive it and must not grow meanwhile.
        return cobj_host_image{reinterpret_cast<uint64_t>(texels.data()), 32, static_cast<int32_t>(w * 32), 0,
                               kRgba8Linear};
    }

    void TearDown() override
    {
        // The surfaces go before the base class tears down the context they were made with.
        for (auto *t : made)
            cobj_template_release(&t->base);
        made.clear();
        CobjSurfaceTest::TearDown();
    }

    std::vector<cobj_image_surface_template *> made;
};

TEST_F(RegionTest, WriteThenReadBackThroughTiledAndLinearSurfaces)
{
    for (cobj_format f : {kRgba8Tiled, kRgba8Linear}) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << f);
        cobj_image_surface_template *t = Make(40, 24, f);
        ASSERT_NE(t, nullptr);
        // The index of each of the 91 texels goes into the top byte, so no two are equal and a
        // misplaced texel shows.
        std::vector<uint32_t> in(13 * 7);
        for (size_t i = 0; i < in.size(); i++)
            in[i] = 0x01000000u * static_cast<uint32_t>(i) + 0x00010203u * static_cast<uint32_t>(i % 7);
        cobj_host_image src = HostView(in, 13);
        cobj_region r = RegionOf(t, 9, 5, 13, 7);
        ASSERT_EQ(cobj_region_write(&r, &src), 0);

        // Filled with a marker, so a read that skips texels cannot pass.
        std::vector<uint32_t> out(13 * 7, 0xdeadbeef);
        cobj_host_image dst = HostView(out, 13);
        ASSERT_EQ(cobj_region_read(&dst, &r), 0);
        EXPECT_EQ(out, in);

        // A 1x1 read at the region's corner lands on the right texel.
        std::vector<uint32_t> one(1);
        cobj_host_image one_view = HostView(one, 1);
        cobj_region corner = RegionOf(t, 9 + 12, 5 + 6, 1, 1);
        ASSERT_EQ(cobj_region_read(&one_view, &corner), 0);
        EXPECT_EQ(one[0], in.back());
    }
}

TEST_F(RegionTest, CopyBetweenSurfacesOfDifferentLayouts)
{
    cobj_image_surface_template *a = Make(32, 32, kRgba8Linear);
    cobj_image_surface_template *b = Make(32, 32, kRgba8Tiled);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The multiplier is odd, so the products stay distinct after the cut to 32 bits.
    std::vector<uint32_t> in(20 * 10);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<uint32_t>(i * 2654435761u);
    cobj_host_image src = HostView(in, 20);
    cobj_region ra = RegionOf(a, 3, 4, 20, 10);
    ASSERT_EQ(cobj_region_write(&ra, &src), 0);

    cobj_region rb = RegionOf(b, 10, 17, 20, 10);
    // The destination comes first, as in the read and write calls. The two offsets differ, so
    // mixing them up would show.
    ASSERT_EQ(cobj_region_copy(&rb, &ra), 0);
    std::vector<uint32_t> out(20 * 10, 0);
    cobj_host_image dst = HostView(out, 20);
    ASSERT_EQ(cobj_region_read(&dst, &rb), 0);
    EXPECT_EQ(out, in);
}

TEST_F(RegionTest, RefusesRegionsOutsideOrOfOtherSizesOrKinds)
{
    cobj_image_surface_template *t = Make(16, 16, kRgba8Tiled);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> texels(16 * 16);
    cobj_host_image view = HostView(texels, 16);
    const struct {
        // The first two overshoot by one texel, as 1 + 16 and 15 + 2 are both 17. The last begins
        // right at the edge.
        uint32_t x, y, w, h;
    } outside[] = {{1, 0, 16, 1}, {0, 15, 1, 2}, {16, 0, 1, 1}};
    for (const auto &c : outside) {
        cobj_region r = RegionOf(t, c.x, c.y, c.w, c.h);
        EXPECT_EQ(cobj_region_write(&r, &view), 5) << c.x << "," << c.y;
        EXPECT_EQ(cobj_region_read(&view, &r), 5) << c.x << "," << c.y;
    }
    cobj_region whole = RegionOf(t, 0, 0, 16, 16);
    cobj_region part = RegionOf(t, 0, 0, 8, 16);
    // Both regions lie inside the surface, so the refusal comes from the unequal sizes alone.
    EXPECT_EQ(cobj_region_copy(&part, &whole), 4);

    cobj_region none = {nullptr, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(cobj_region_read(&view, &none), 3);
}

} // namespace
