/*
 * Builds image views over made-up surface descriptions and checks the surface list, the texture
 * payload in GPU memory and the descriptors written for each. The fixture fills an image and its
 * surfaces, creates the view through one helper and reads payload addresses back through a
 * mapping. Two counting allocators separate the array that the view keeps from the temporary one
 * used while building it. A test that makes several views releases each before the next, and
 * teardown checks that both allocators have nothing left.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/gfx_counting_allocator.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// An uncompressed colour format, used wherever a test does not depend on the format.
constexpr uint16_t kRgba8 = 40;

class GfxImageViewTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        // Teardown releases the view even if a test never creates one or its creation fails, so it
        // has to start out cleared.
        gfx_image_view_clear(&view);
    }
    void TearDown() override
    {
        // The release has to come before the leak checks, which would otherwise count the view's
        // own array, and before the base teardown, which ends the fixture the view was made with.
        // Tests that already released the view release it a second time here.
        gfx_image_view_release(&view);
        EXPECT_TRUE(arrays.live.empty()) << "the view's array is freed";
        EXPECT_TRUE(temps.live.empty()) << "temporary arrays are freed";
        GfxTest::TearDown();
    }

    // An image of `layers` x `levels` surface descriptions, each plane set
    // at its own addresses.
    void MakeImage(uint16_t format, uint32_t layers, uint32_t levels, uint8_t kind = 1)
    {
        gfx_image_desc_clear(&image);
        image.kind = kind;
        image.samples = 1;
        image.descriptor_count = 1;
        image.descriptions_per_layer = levels;
        image.format = format;
        image.format_flags = GFX_IMAGE_USE_TEXTURE;
        // Surfaces are ordered by layer, then level: layer * levels + level. Views store pointers
        // into this vector, so release a view before calling this again, as the assignment may
        // move or overwrite the elements.
        surfaces.assign(layers * levels, gfx_surface_desc{});
        for (uint32_t i = 0; i < surfaces.size(); i++) {
            gfx_surface_desc &s = surfaces[i];
            gfx_surface_desc_clear(&s);
            // The size halves with each level and is not held at 1, so levels past 4 would get a
            // zero width. Depth stays 4 at every level.
            s.width = 30 >> (i % levels);
            s.height = 18 >> (i % levels);
            s.depth = 4;
            // Surfaces lie 1 MiB apart and the stencil plane half of that after the colour plane.
            // No two planes share an address and none is at 0, so a wrong surface or plane shows
            // up in the payload.
            s.colour.planes[0] = {0x100000ull * (i + 1), 0x400, 128, 0, 0x400};
            s.stencil.planes[0] = {0x100000ull * (i + 1) + 0x80000, 0x100, 32, 0, 0x100};
        }
    }

    uint32_t Create(uint8_t type, gfx_subresource_range range, uint16_t view_format = 0, uint8_t storage = 0,
                    uint16_t *out_format = nullptr)
    {
        // A view format of 0 stands for the image's own format, so most tests leave it out.
        return gfx_image_view_create(&view, &bc, &image, view_format != 0 ? view_format : image.format, image.format,
                                     &range, nullptr, surfaces.data(), type, &arrays.record, &temps.record, out_format,
                                     storage);
    }

    // The address of payload entry `e` (one sample per entry).
    uint64_t PayloadAddress(uint32_t e)
    {
        cmem_mapping m;
        EXPECT_EQ(gfx_memory_map(&view.texture_memory, 0, view.texture_memory.size, &m), 0u);
        uint64_t a = 0;
        // An entry past the end, or a mapping without a CPU address, reads as 0. No plane lies at
        // 0, so such a read fails the caller's comparison instead of touching foreign memory.
        if (m.cpu != nullptr && (e + 1) * 16ull <= view.texture_memory.size)
            memcpy(&a, static_cast<uint8_t *>(m.cpu) + 16 * e, 8);
        cmem_mapping_release(&m);
        return a;
    }

    gfx_image_desc image;
    std::vector<gfx_surface_desc> surfaces;
    CountingAllocator arrays, temps;
    gfx_image_view view;
};

TEST_F(GfxImageViewTest, CubeArrayListsFacesOfEachCube)
{
    MakeImage(kRgba8, 18, 3);
    // The range reads aspect, first level, level count, first layer, layer count: levels 1 and 2
    // of layers 6 to 17.
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_CUBE_ARRAY, {GFX_ASPECT_COLOUR, 1, 2, 6, 12}), 0u);
    ASSERT_EQ(view.surface_count, 24u) << "2 cubes, 12 entries per level";
    for (uint32_t cube = 0; cube < 2; cube++)
        for (uint32_t face = 0; face < 6; face++)
            for (uint32_t j = 0; j < 2; j++) {
                // Entries run by cube, then face, then level, while the image has 3 levels per
                // layer. For cube 1, face 2, j 1 the entry is (6 + 2) * 2 + 1 = 17 and the surface
                // is 1 + 3 * 14 + 1 = 44, which is level 2 of layer 14.
                uint32_t e = (cube * 6 + face) * 2 + j;
                uint32_t index = 1 + 3 * (6 + cube * 6 + face) + j;
                EXPECT_EQ(view.surfaces[e], &surfaces[index]) << cube << " " << face << " " << j;
                EXPECT_EQ(PayloadAddress(e), surfaces[index].colour.planes[0].address) << e;
            }
    EXPECT_EQ(view.levels, 2u);
    // Surface 19 is level 1 of layer 6, the first one in the range, so the view's width is 30 >> 1
    // = 15.
    EXPECT_EQ(view.width, surfaces[1 + 18].width);
    const uint8_t *d = view.texture.hw.bytes;
    EXPECT_EQ(d[0] >> 4 & 7, GFX_TEXTURE_DIM_CUBE);
    EXPECT_EQ(view.texture.extent_m1[2], 1u) << "counted in cubes";
    uint64_t payload;
    memcpy(&payload, d + 16, 8);
    EXPECT_EQ(payload, view.texture_memory.address);
    EXPECT_EQ(view.texture_memory.size, 24u * 16);

    // A cube view of a part of a cube holds no face.
    gfx_image_view_release(&view);
    // Five layers divide into zero whole cubes.
    EXPECT_EQ(Create(GFX_IMAGE_VIEW_CUBE, {GFX_ASPECT_COLOUR, 0, 1, 0, 5}), GFX_STATUS_FAILED);
}

TEST_F(GfxImageViewTest, DepthStencilAspectsChooseFormatAndPlanes)
{
    struct Case {
        uint16_t format;
        uint8_t aspect;
        uint16_t view_format;
        bool stencil;
    };
    // Both packed formats share one stencil view format but have different depth ones. Depth is
    // read from the colour planes, stencil from the planes of its own.
    for (Case c : {Case{GFX_FORMAT_D32S8, GFX_ASPECT_STENCIL, GFX_FORMAT_S8_ASPECT, true},
                   Case{GFX_FORMAT_D32S8, GFX_ASPECT_DEPTH, GFX_FORMAT_D32_ASPECT, false},
                   Case{GFX_FORMAT_D24S8, GFX_ASPECT_STENCIL, GFX_FORMAT_S8_ASPECT, true},
                   Case{GFX_FORMAT_D24S8, GFX_ASPECT_DEPTH, GFX_FORMAT_D24_ASPECT, false}}) {
        MakeImage(c.format, 1, 1);
        // Storage use is added so that the buffer descriptor is built as well and can be checked
        // against the same plane.
        image.format_flags = GFX_IMAGE_USE_TEXTURE | GFX_IMAGE_USE_STORAGE;
        uint16_t out = 0;
        ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {c.aspect, 0, 1, 0, 1}, 0, 0, &out), 0u) << c.format;
        EXPECT_EQ(view.format, c.view_format);
        EXPECT_EQ(out, c.view_format);
        const gfx_plane &plane = c.stencil ? surfaces[0].stencil.planes[0] : surfaces[0].colour.planes[0];
        EXPECT_EQ(PayloadAddress(0), plane.address) << c.format << " aspect " << int(c.aspect);
        uint64_t storage;
        memcpy(&storage, view.storage.buffer, 8);
        // Only the bits from 6 up are compared; the low six bits of this word are left out of the
        // check.
        EXPECT_EQ(storage >> 6, plane.address >> 6);
        uint32_t row;
        memcpy(&row, view.storage.buffer + 24, 4);
        EXPECT_EQ(row, plane.row_stride);
        gfx_image_view_release(&view);
    }
}

TEST_F(GfxImageViewTest, SixteenEntriesNeedNoTemporaryArray)
{
    for (uint32_t layers : {16u, 17u}) {
        MakeImage(kRgba8, layers, 1);
        // The counter keeps growing over the test, so only the difference belongs to this view.
        int before = temps.calls;
        ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D_ARRAY, {GFX_ASPECT_COLOUR, 0, 1, 0, layers}), 0u);
        EXPECT_EQ(temps.calls - before, layers > GFX_IMAGE_VIEW_INLINE_ENTRIES ? 1 : 0) << layers;
        EXPECT_EQ(view.surface_count, layers);
        EXPECT_EQ(PayloadAddress(layers - 1), surfaces[layers - 1].colour.planes[0].address);
        gfx_image_view_release(&view);
    }

    // Arrays that cannot be had.
    MakeImage(kRgba8, 17, 1);
    // Setting the failing index to the current count makes the next request the one refused. The
    // 17 layers are needed here, as 16 or fewer would never ask for a temporary array.
    temps.fail_at = temps.calls;
    EXPECT_EQ(Create(GFX_IMAGE_VIEW_2D_ARRAY, {GFX_ASPECT_COLOUR, 0, 1, 0, 17}), GFX_STATUS_OUT_OF_CPU_MEMORY);
    gfx_image_view_release(&view);
    // Two layers stay within the inline entries, so this failure can only come from the array that
    // the view keeps.
    arrays.fail_at = arrays.calls;
    EXPECT_EQ(Create(GFX_IMAGE_VIEW_2D_ARRAY, {GFX_ASPECT_COLOUR, 0, 1, 0, 2}), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(view.surfaces, nullptr);
}

TEST_F(GfxImageViewTest, TwoDimensionalViewsOfAThreeDimensionalImageUseLayerZero)
{
    MakeImage(kRgba8, 3, 4, GFX_IMAGE_KIND_3D);
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 4, 0, 1}), 0u);
    ASSERT_EQ(view.surface_count, 4u);
    for (uint32_t j = 0; j < 4; j++)
        EXPECT_EQ(view.surfaces[j], &surfaces[j]) << j;
    gfx_image_view_release(&view);

    // The range asks for layers 1 and 2, but both rows list layer 0 at levels 1 and 2. Using the
    // layer would give surfaces 5 and 6 for the first row instead of 1 and 2.
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D_ARRAY, {GFX_ASPECT_COLOUR, 1, 2, 1, 2}), 0u);
    ASSERT_EQ(view.surface_count, 4u);
    for (uint32_t i = 0; i < 2; i++)
        for (uint32_t j = 0; j < 2; j++)
            EXPECT_EQ(view.surfaces[i * 2 + j], &surfaces[1 + j]) << i << " " << j;
    gfx_image_view_release(&view);

    // Seen as three-dimensional it keeps its depth.
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_3D, {GFX_ASPECT_COLOUR, 0, 4, 0, 1}), 0u);
    EXPECT_EQ(view.texture.hw.bytes[0] >> 4 & 7, GFX_TEXTURE_DIM_3D);
    // The depth of 4 less one, taken from the surface and not from the range's layer count of 1.
    EXPECT_EQ(view.texture.extent_m1[2], 3u);
}

TEST_F(GfxImageViewTest, StorageViewsUseOneLevelAndBuildBothDescriptors)
{
    MakeImage(kRgba8, 2, 3);
    image.flags = GFX_IMAGE_FLAG_STORAGE;
    image.format_flags = 0;
    // Two levels are asked for and only the first is kept, so 2 layers give 2 entries instead of
    // 4. The second entry is layer 1 at level 1, surface 3 + 1.
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D_ARRAY, {GFX_ASPECT_COLOUR, 1, 2, 0, 2}), 0u);
    EXPECT_EQ(view.levels, 1u);
    ASSERT_EQ(view.surface_count, 2u);
    EXPECT_EQ(view.surfaces[1], &surfaces[3 + 1]);
    EXPECT_NE(view.texture_memory.address, 0u);
    EXPECT_EQ(view.storage.buffer[16] & 63, GFX_BUFFER_CONTINUATION);
    EXPECT_EQ(view.storage.size_m1[2], 1u);
    gfx_image_view_release(&view);

    // Without texture or storage use: no descriptor memory, no storage
    // descriptor unless asked for.
    image.flags = 0;
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}), 0u);
    EXPECT_EQ(view.texture_memory.address, 0u);
    EXPECT_EQ(view.storage.buffer[16], 0u);
    gfx_image_view_release(&view);
    // The last argument asks for the storage descriptor although neither the image's flags nor its
    // format flags do.
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}, 0, 1), 0u);
    EXPECT_EQ(view.storage.buffer[16] & 63, GFX_BUFFER_CONTINUATION);
}

TEST_F(GfxImageViewTest, UncompressedViewsOfBlockCompressedImagesCountBlocks)
{
    uint16_t bc_format = 0;
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT && bc_format == 0; id++) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
        // The description may be null for an id. A view format is also required, so that the
        // compressed view made later in this test can be described.
        if (d != nullptr && (d->flags & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) && d->view_format != 0)
            bc_format = id;
    }
    ASSERT_NE(bc_format, 0u);
    uint64_t block = cobj_gpu_format_get_block_size(&bc_format, 0);
    uint32_t bw = static_cast<uint32_t>(block), bh = static_cast<uint32_t>(block >> 32);
    ASSERT_GT(bw, 1u);
    MakeImage(bc_format, 1, 1);
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}, kRgba8), 0u);
    // Partial blocks count as whole ones: with blocks 4 wide, 30 texels make (30 + 3) / 4 = 8.
    EXPECT_EQ(view.width, (30 + bw - 1) / bw);
    EXPECT_EQ(view.height, (18 + bh - 1) / bh);
    gfx_image_view_release(&view);
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}), 0u);
    EXPECT_EQ(view.width, 30u) << "a compressed view keeps the texel size";

    // The format of the image's DRM description wins over the one given.
    gfx_image_view_release(&view);
    // From here on the image counts as uncompressed although its own format still is a block one,
    // so the width is no longer divided.
    gfx_format_desc_set(&image.drm_format, kRgba8, 0);
    ASSERT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}, kRgba8), 0u);
    EXPECT_EQ(view.width, 30u);
}

TEST_F(GfxImageViewTest, RefusesViewsItCannotDescribe)
{
    MakeImage(kRgba8, 1, 1);
    EXPECT_EQ(Create(7, {GFX_ASPECT_COLOUR, 0, 1, 0, 1}), GFX_STATUS_FAILED);
    EXPECT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 0, 0, 1}), GFX_STATUS_FAILED);
    EXPECT_EQ(Create(GFX_IMAGE_VIEW_2D, {GFX_ASPECT_COLOUR, 0, 1, 0, 0}), GFX_STATUS_FAILED);
    // Each refusal comes before the view's array is requested; otherwise the counter would have
    // moved.
    EXPECT_EQ(arrays.calls, 0);
}

} // namespace
