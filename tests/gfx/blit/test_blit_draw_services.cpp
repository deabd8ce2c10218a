// What the draw path takes of the blit engine: the scissor box of a draw
// (viewport in the surface's orientation, clamped, cut by the mirrored
// scissor) and the tiler levels a frame may use within the bin budget.

#include <gtest/gtest.h>

#include <math.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_rect.h"

namespace {

// Runs two pure calculations of the draw path over tables of inputs and expected results.
// gfx_draw_scissor_rect turns a viewport, a scissor, an orientation and a surface size into a
// pixel box with inclusive corners, where {1, 1, 0, 0} stands for an empty box.
// gfx_tiler_hierarchy_mask_fit moves a mask of tiler levels towards coarser levels until the
// frame's bins fit the budget, or returns 0 when no level is left. The cases concentrate on edges:
// saturation, NaN, zero extents, mirroring past the surface and counts beyond 32 bits.
constexpr uint32_t kAll = 0xFFFFFFFFu;
// One less than the exclusive bound 2147483647, because the box's maxima are inclusive.
constexpr uint32_t kMax = 2147483646u; // the last pixel of an unbounded axis

} // namespace

TEST(BlitScissorBox, ViewportOrientationClampsAndScissor)
{
    struct Case {
        const char *name;
        gfx_draw_viewport viewport;
        // Given as x, y, width, height, unlike the expected box, which holds two corners.
        uint32_t scissor[4];
        // Bit 1 swaps the axes, bit 2 mirrors x and bit 4 mirrors y. The swap comes first: with 3,
        // the viewport's y range 20 to 70 becomes x and is then mirrored in a width of 400 to 330
        // through 379.
        uint8_t transform;
        uint32_t width, height;
        // Left, top, right, bottom, with the last two inclusive: x 10 and width 100 end at 109.
        uint32_t expect[4];
    };
    const float nan = nanf("");
    // Origin and extent are added before truncation: 10.7 + 5.6 is 16.3, so the last pixel is 15,
    // where truncating each first would give 14. Mirroring x places a range at width - x - extent,
    // so 400 - 10 - 100 puts the viewport at 290. A scissor from 350 to 450 mirrors to -50 through
    // 50 and is cut to 0 through 49.
    const Case cases[] = {
        {"inside", {10, 20, 100, 50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {10, 20, 109, 69}},
        {"left of the surface", {-200, 10, 150, 50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {1, 1, 0, 0}},
        {"ends at the left edge", {-100, 10, 100, 50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {1, 1, 0, 0}},
        {"negative height", {10, 100, 100, -50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {10, 50, 109, 99}},
        {"as the positive height", {10, 50, 100, 50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {10, 50, 109, 99}},
        {"clamped to the surface", {-10, -10, 1000, 1000, 0, 1}, {0, 0, 5000, 5000}, 0, 400, 300, {0, 0, 399, 299}},
        {"fractions truncate toward zero",
         {10.7f, 20.2f, 5.6f, 5.9f, 0, 1},
         {0, 0, 400, 300},
         0,
         400,
         300,
         {10, 20, 15, 25}},
        {"a small negative origin truncates to 0",
         {-0.5f, -0.9f, 4.0f, 4.0f, 0, 1},
         {0, 0, 400, 300},
         0,
         400,
         300,
         {0, 0, 2, 2}},
        {"floats beyond int saturate",
         {-3e9f, -3e9f, 6e9f, 6e9f, 0, 1},
         {0, 0, 400, 300},
         0,
         400,
         300,
         {0, 0, 399, 299}},
        {"a NaN extent is empty", {10, 20, nan, 50, 0, 1}, {0, 0, 400, 300}, 0, 400, 300, {1, 1, 0, 0}},
        {"scissor cuts", {10, 20, 100, 50, 0, 1}, {50, 0, 20, 30}, 0, 400, 300, {50, 20, 69, 29}},
        {"disjoint scissor", {10, 20, 100, 50, 0, 1}, {200, 200, 10, 10}, 0, 400, 300, {1, 1, 0, 0}},
        {"scissor width 0", {0, 0, 400, 300, 0, 1}, {0, 0, 0, 300}, 0, 400, 300, {1, 1, 0, 0}},
        {"scissor width 0, mirrored", {0, 0, 400, 300, 0, 1}, {100, 0, 0, 300}, 2, 400, 300, {1, 1, 0, 0}},
        {"scissor height 0", {0, 0, 400, 300, 0, 1}, {0, 10, 400, 0}, 0, 400, 300, {1, 1, 0, 0}},
        // Surface width 0: only 0 and 2147483647 bound either axis, the
        // height given notwithstanding.
        {"unbounded surface", {-5, -5, 3e9f, 3e9f, 0, 1}, {0, 0, kAll, kAll}, 0, 0, 300, {0, 0, kMax, kMax}},
        {"unbounded surface ignores the height",
         {10, 500, 100, 100, 0, 1},
         {0, 0, kAll, kAll},
         0,
         0,
         300,
         {10, 500, 109, 599}},
        {"unbounded surface clamps at 0", {-50, -50, 100, 100, 0, 1}, {0, 0, kAll, kAll}, 0, 0, 0, {0, 0, 49, 49}},
        // Orientation: mirrored axes move the viewport and mirror the
        // scissor inside the surface.
        {"mirrored x", {10, 20, 100, 50, 0, 1}, {0, 0, 400, 300}, 2, 400, 300, {290, 20, 389, 69}},
        {"mirrored y", {10, 20, 100, 50, 0, 1}, {0, 0, 400, 300}, 4, 400, 300, {10, 230, 109, 279}},
        {"mirrored x scissor inside", {0, 0, 400, 300, 0, 1}, {10, 0, 20, 300}, 2, 400, 300, {370, 0, 389, 299}},
        {"mirrored x scissor past the right edge",
         {0, 0, 400, 300, 0, 1},
         {350, 0, 100, 300},
         2,
         400,
         300,
         {0, 0, 49, 299}},
        {"mirrored x scissor wholly past the edge",
         {0, 0, 400, 300, 0, 1},
         {500, 0, 100, 300},
         2,
         400,
         300,
         {1, 1, 0, 0}},
        {"mirrored y scissor past the bottom edge",
         {0, 0, 400, 300, 0, 1},
         {0, 280, 400, 100},
         4,
         400,
         300,
         {0, 0, 399, 19}},
        // Transposed: the viewport's and the scissor's y extents become x.
        {"transposed", {10, 20, 100, 50, 0, 1}, {0, 30, 400, 10}, 1, 400, 300, {30, 10, 39, 109}},
        {"transposed and mirrored x", {10, 20, 100, 50, 0, 1}, {0, 0, 300, 400}, 3, 400, 300, {330, 10, 379, 109}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gfx_scissor_source s = {
            c.viewport, {c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]}, c.transform, c.width, c.height};
        // No case expects a 7, so an element the function fails to write is caught, also for empty
        // boxes.
        uint32_t out[4] = {7, 7, 7, 7};
        gfx_draw_scissor_rect(&s, out);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(out[i], c.expect[i]) << i;
    }
}

TEST(BlitTilerLevels, MaskFitsTheBinBudget)
{
    struct Case {
        const char *name;
        // Bit n of the mask selects level n, whose square tiles are 16 << n pixels wide.
        uint32_t width, height, mask, expect;
    };
    // The whole mask shifts, which keeps the distance between levels. At 8192 x 8192, levels 0 and
    // 1 need 262144 + 65536 bins, over the budget of 262144; one step up they need 65536 + 16384,
    // hence 0x3 becomes 0x6. At 65536 x 65536, level 0 has to climb to level 3, where 512 x 512
    // tiles just fit. A bit shifted beyond level 12 is dropped, so 0x1000 ends as 0 and not as
    // 0x2000.
    const Case cases[] = {
        // 60 x 34 + 15 x 9 = 2175 bins.
        {"1920 x 1080 at levels 1 and 3", 1920, 1080, 0xA, 0xA},
        {"a one-pixel frame", 1, 1, 0xA, 0xA},
        // 512 x 512 tiles: 262144 bins at level 0, exactly the budget.
        {"8192 x 8192, level 0 alone", 8192, 8192, 0x1, 0x1},
        {"8192 x 8192, levels 0 and 1 move up one", 8192, 8192, 0x3, 0x6},
        {"16384 x 16384 at levels 1 and 3 move up one", 16384, 16384, 0xA, 0x14},
        {"65536 x 65536 from level 0", 65536, 65536, 0x1, 0x8},
        {"65536 x 65536 at level 12", 65536, 65536, 0x1000, 0x1000},
        // 2^28 tiles a side: even level 12 holds 2^32 bins; the tile count
        // does not wrap to 0.
        {"shifted out entirely", kAll, kAll, 0x1000, 0},
        {"every level shifted out", kAll, kAll, 0xA, 0},
        {"levels above 12 hold no bins", kAll, kAll, 0x2000, 0x2000},
        {"no levels", 8192, 8192, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gfx_tiler_hierarchy_mask_fit(c.width, c.height, c.mask), c.expect) << c.name;
}
