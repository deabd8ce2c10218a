/*
 * Checks the reason mask that cobj_view_check returns for a texture view, where 0 means the view
 * is complete. Small functions build a fixture, alter its view or single slots, and hand it over;
 * tables pair them with the mask expected. The valid cases pin down what must be accepted, and the
 * invalid ones start mostly from the same views with one thing changed. Several cases also fix the
 * order of the check: the no-surfaces flag, the level count and the crop can each end it before
 * the slots are looked at.
 */
#include <gtest/gtest.h>

#include <functional>

#include "surfaces/vexa_cobj_view.h"
#include "test_cobj_view_fixture.h"

using namespace view_test;

namespace {

// Dimension codes, combined by OR with the COBJ_VIEW_ flags in the fixtures below.
constexpr uint8_t k1D = 1, k2D = 2, k3D = 3;

fixture plain_2d()
{
    // 64 has a bit length of 7, so these 7 levels are the full chain from 64 x 32 down to 1 x 1.
    return fixture(k2D, kRgba8Tiled, 64, 32, 1, 7, 1);
}

// One layer whose level-0 region starts at (16, 8) of a larger surface; the
// lower levels follow at half the origin.
fixture windowed_2d()
{
    fixture fx(k2D, kRgba8Tiled, 32, 16, 1, 3, 1);
    for (uint32_t j = 0; j < 3; ++j) {
        cobj_view_slot &s = fx.at(0, j);
        // The assignment that follows replaces the whole slot, so the region size is saved first
        // and put back at the end.
        uint32_t w = s.region_width, h = s.region_height;
        s = surface(kRgba8Tiled, 64 >> j, 32 >> j, 1, s.planes[0].address);
        // The origins come out as (16, 8), (8, 4) and (4, 2). At level 0 the region ends at (48,
        // 24), inside the 64 x 32 surface.
        s.x = 16 >> j;
        s.y = 8 >> j;
        s.region_width = w;
        s.region_height = h;
    }
    return fx;
}

// Holds a function that builds the view, so a case starts from a new fixture and its changes
// cannot reach another case.
struct valid_case {
    const char *name;
    std::function<fixture()> make;
};

TEST(CobjViewCheck, CompleteViewsHaveNoReasons)
{
    const valid_case cases[] = {
        {"2d mip chain", plain_2d},
        {"1d", [] { return fixture(k1D, kRgba8Tiled, 32, 1, 1, 6, 1); }},
        {"3d", [] { return fixture(k3D, kRgba8Tiled, 8, 8, 8, 4, 1); }},
        {"3d deeper than wide", [] { return fixture(k3D, kRgba8Tiled, 2, 2, 16, 5, 1); }},
        {"cube of 3 levels", [] { return fixture(k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 16, 16, 1, 3, 1); }},
        {"array of 3 layers", [] { return fixture(k2D, kRgba8Tiled, 16, 16, 1, 2, 3); }},
        {"multisampled", [] { return fixture(k2D | COBJ_VIEW_MULTISAMPLED, kRgba8Tiled, 16, 16, 4, 1, 1); }},
        {"linear", [] { return fixture(k2D, kRgba8Linear, 16, 16, 1, 1, 1); }},
        {"qfbc",
         [] {
             fixture fx(k2D, word(0xBB, COBJ_LAYOUT_QFBC), 32, 32, 1, 1, 1);
             fx.at(0, 0).planes[1] = {0x900000, 0x4000, 512, 0, 0};
             return fx;
         }},
        {"origin in a larger surface", windowed_2d},
        {"levels below the base level left empty",
         [] {
             fixture fx = plain_2d();
             // The lod carries 8 fractional bits, so 0x200 is level 2, and the empty slots 0 and 1
             // must raise nothing.
             fx.v.min_lod = 0x200;
             fx.at(0, 0).present = 0;
             fx.at(0, 1).present = 0;
             return fx;
         }},
        {"view without surfaces",
         [] {
             fixture fx(k2D | COBJ_VIEW_NO_SURFACES, kRgba8Tiled, 16, 16, 1, 1, 1);
             fx.slots.assign(fx.slots.size(), cobj_view_slot{});
             return fx;
         }},
        {"depth surface sampled through its depth view",
         [] {
             fixture fx(k2D, word(0x5E, COBJ_LAYOUT_TILED), 16, 16, 1, 1, 1);
             fx.at(0, 0).format = word(77, COBJ_LAYOUT_TILED, 1ull << 27);
             return fx;
         }},
        {"sRGB surface in a linear-colour view",
         [] {
             fixture fx = plain_2d();
             // Only this direction is accepted: an sRGB view over a linear-colour surface is
             // expected to give 0x80 in the next test.
             for (cobj_view_slot &s : fx.slots)
                 s.format |= kSrgb;
             return fx;
         }},
        {"crop inside the base size",
         [] {
             fixture fx = plain_2d();
             fx.v.crop_enabled = 1;
             // The crop ends exactly on the edge, at 60 + 4 = 64 and 30 + 2 = 32, which still
             // counts as inside.
             fx.v.crop_x = 60;
             fx.v.crop_y = 30;
             fx.v.crop_width = 4;
             fx.v.crop_height = 2;
             return fx;
         }},
    };
    for (const valid_case &c : cases) {
        fixture fx = c.make();
        EXPECT_EQ(cobj_view_check(fx.view()), 0u) << c.name;
    }
}

// reasons is the exact mask, so an extra bit fails a case just as an absent one does.
struct invalid_case {
    const char *name;
    std::function<fixture()> make;
    uint32_t reasons;
};

TEST(CobjViewCheck, EachReasonFromACraftedView)
{
    const invalid_case cases[] = {
        {"empty slot",
         [] {
             fixture fx = plain_2d();
             fx.at(0, 3).present = 0;
             return fx;
         },
         0x1},
        {"empty cube face",
         [] {
             fixture fx(k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 16, 16, 1, 3, 1);
             // The third index selects the cube face, here the last of six.
             fx.at(0, 2, 5).present = 0;
             return fx;
         },
         0x1},
        {"layer in use beyond the allocated layers",
         [] {
             fixture fx = plain_2d();
             fx.v.layers_in_use = 2;
             return fx;
         },
         0x1},
        {"level beyond the allocated levels is not the next layer's slot",
         [] {
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 2);
             // The slots of both layers are filled, so 0x1 can come only from level 1, which
             // neither layer has.
             fx.v.max_lod = 0x100; // two levels asked, one allocated
             return fx;
         },
         0x1},
        {"level one texel too narrow",
         [] {
             fixture fx = plain_2d();
             fx.at(0, 1).region_width = 31;
             return fx;
         },
         0x2},
        {"3d level of the wrong depth",
         [] {
             fixture fx(k3D, kRgba8Tiled, 8, 8, 8, 4, 1);
             // Depth halves with each level of a 3D view, so level 2 of a depth of 8 must be 2
             // deep.
             fx.at(0, 2).region_depth = 1;
             return fx;
         },
         0x2},
        {"level origin not half the level above",
         [] {
             fixture fx = windowed_2d();
             // Half of 16 is 8. A region starting at 4 still fits its 32 x 16 surface, so 0x20
             // stays clear.
             fx.at(0, 1).x = 4;
             return fx;
         },
         0x4},
        {"layout differs",
         [] {
             fixture fx = plain_2d();
             fx.at(0, 0).format = kRgba8Linear;
             return fx;
         },
         0x8},
        {"format samples differently",
         [] {
             fixture fx = plain_2d();
             fx.at(0, 2).format = word(0xBA, COBJ_LAYOUT_TILED);
             return fx;
         },
         0x10},
        {"region beyond its surface",
         [] {
             fixture fx = windowed_2d();
             // The region ends at 16 + 32 = 48, beyond the reduced width of 40.
             fx.at(0, 0).width = 40;
             return fx;
         },
         0x20},
        {"plane address not aligned",
         [] {
             fixture fx = plain_2d();
             fx.at(0, 1).planes[0].offset = 32;
             return fx;
         },
         0x20},
        {"array layers starting off their origin",
         [] {
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 2);
             // Both layers have the same origin and fit their surfaces, so only the offset itself
             // is left as the reason. A view with several layers must start at (0, 0), while the
             // one-layer windowed view may not.
             for (uint32_t layer = 0; layer < 2; ++layer) {
                 cobj_view_slot &s = fx.at(layer, 0);
                 s = surface(kRgba8Tiled, 64, 64, 1, s.planes[0].address);
                 s.x = s.y = 16;
                 s.region_width = s.region_height = 16;
             }
             return fx;
         },
         0x20},
        {"second layer at another origin",
         [] {
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 2);
             cobj_view_slot &s = fx.at(1, 0);
             s = surface(kRgba8Tiled, 64, 64, 1, s.planes[0].address);
             // Differing from layer 0 gives 0x4, and an offset in a view with several layers gives
             // 0x20.
             s.x = 16;
             s.region_width = s.region_height = 16;
             return fx;
         },
         0x4 | 0x20},
        {"more levels than the size allows",
         [] {
             // 16 has a bit length of 5, so a sixth level is one too many.
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 6, 1);
             return fx;
         },
         0x40},
        {"depth does not add levels to a 2d view",
         [] {
             // The 4 x 4 size allows three levels. In a 3D view the depth of 64 would allow seven.
             fixture fx(k2D, kRgba8Tiled, 4, 4, 64, 4, 1);
             return fx;
         },
         0x40},
        {"yuv view with levels, whatever else is wrong",
         [] {
             fixture fx(k2D, word(0x26, COBJ_LAYOUT_LINEAR), 16, 16, 1, 1, 1);
             // 0x100 asks for a second level. The oversized crop and the empty slot add no bits,
             // so this test comes before both and ends the check.
             fx.v.max_lod = 0x100;
             fx.v.crop_enabled = 1;
             fx.v.crop_width = 100;
             fx.slots[0].present = 0;
             return fx;
         },
         0x40},
        {"srgb view over a linear-colour surface",
         [] {
             fixture fx = plain_2d();
             fx.v.format |= kSrgb;
             return fx;
         },
         0x80},
        {"crop wider than the base",
         [] {
             fixture fx = plain_2d();
             fx.v.crop_enabled = 1;
             fx.v.crop_width = 65;
             fx.v.crop_height = 1;
             return fx;
         },
         0x100},
        {"crop running off the bottom",
         [] {
             fixture fx = plain_2d();
             fx.v.crop_enabled = 1;
             // 31 + 2 = 33 runs past the height of 32.
             fx.v.crop_y = 31;
             fx.v.crop_width = 1;
             fx.v.crop_height = 2;
             return fx;
         },
         0x100},
        {"crop running off the right",
         [] {
             fixture fx = plain_2d();
             fx.v.crop_enabled = 2; // any non-zero value enables it
             // In 32 bits this x plus a width of 1 wraps to 0, so a plain uint32_t sum would make
             // the crop look as if it fitted.
             fx.v.crop_x = 0xFFFFFFFF;
             fx.v.crop_width = 1;
             fx.v.crop_height = 1;
             return fx;
         },
         0x100},
        {"crop over several layers",
         [] {
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 2);
             fx.v.crop_enabled = 1;
             // An 8 x 8 crop fits the 16 x 16 base, which keeps 0x100 out and leaves the second
             // layer as the reason.
             fx.v.crop_width = fx.v.crop_height = 8;
             return fx;
         },
         0x400},
        {"crop over the three-plane code",
         [] {
             fixture fx(k2D, word(56, COBJ_LAYOUT_LINEAR), 16, 16, 1, 1, 1);
             fx.v.crop_enabled = 1;
             fx.v.crop_width = fx.v.crop_height = 8;
             return fx;
         },
         0x400},
        {"crop reasons end the check before the slots",
         [] {
             fixture fx = plain_2d();
             fx.v.crop_enabled = 1;
             fx.v.crop_width = 65;
             // Would add 0x1 if the check still went on to the slots.
             fx.at(0, 0).present = 0;
             return fx;
         },
         0x100},
        {"level failure ends the check before the slots",
         [] {
             fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 6, 1);
             fx.at(0, 0).present = 0;
             return fx;
         },
         0x40},
        {"reasons of several slots add up",
         [] {
             fixture fx = plain_2d();
             // Three levels each break a different rule, so the check has to go on after the first
             // bad slot to collect 0x1, 0x2 and 0x8.
             fx.at(0, 1).present = 0;
             fx.at(0, 2).region_height = 1;
             fx.at(0, 3).format = kRgba8Linear;
             return fx;
         },
         0x1 | 0x2 | 0x8},
    };
    uint32_t seen = 0;
    for (const invalid_case &c : cases) {
        fixture fx = c.make();
        EXPECT_EQ(cobj_view_check(fx.view()), c.reasons) << c.name;
        seen |= c.reasons;
    }
    // Collects the expected masks and not the results, so it guards the table itself: 0x5FF is
    // bits 0 to 8 plus bit 10. Removing the last case for one of these reasons fails here.
    EXPECT_EQ(seen, 0x5FFu);
}

TEST(CobjViewCheck, ExtentLevelCountIsTheLargestDimensionsBitLength)
{
    struct Case {
        uint32_t extent[3];
        uint32_t levels;
    };
    // 200 lies between 128 and 255, so it has 8 levels, while 256 needs a ninth bit. Zero
    // dimensions do not count beside a larger one, and three zeros give 0 levels. The last row
    // sets the top bit, where the count reaches 32.
    const Case cases[] = {
        {{0, 0, 0}, 0},   {{1, 1, 1}, 1},     {{2, 1, 1}, 2}, {{3, 1, 1}, 2},      {{1, 1, 64}, 7},
        {{5, 200, 1}, 8}, {{256, 255, 1}, 9}, {{0, 7, 0}, 3}, {{16384, 1, 1}, 15}, {{0x80000000u, 1, 1}, 32},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cobj_extent_level_count(c.extent), c.levels)
            << c.extent[0] << " x " << c.extent[1] << " x " << c.extent[2];
}

TEST(CobjViewCheck, NoSurfacesEndsTheCheck)
{
    fixture fx(k2D | COBJ_VIEW_NO_SURFACES, kRgba8Tiled, 16, 16, 1, 1, 1);
    fx.slots[0].present = 0;
    EXPECT_EQ(cobj_view_check(fx.view()), 0u);
    // With the flag cleared the same empty slot is reported, which shows that the flag alone held
    // the check back.
    fx.v.flags &= ~COBJ_VIEW_NO_SURFACES;
    EXPECT_EQ(cobj_view_check(fx.view()), 0x1u);
}

} // namespace
