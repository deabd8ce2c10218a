// Image copies of a command buffer: the requests the copy-image helper
// prepares, one per pass of each layer or slice, and the jobs it records.

#include <vector>

#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/blit/vexa_blit_image.h"
#include "gfx/draw/vexa_gfx_cmd_copy.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

void LogCopy(const gfx_copy_image_request *request, void *data)
{
    static_cast<std::vector<gfx_copy_image_request> *>(data)->push_back(*request);
}

// An image of `layers` one-level surfaces whose planes name their layer.
struct CopyImage {
    gfx_image_desc image = {};
    std::vector<gfx_surface_desc> surfaces;
    std::vector<gfx_surface_desc *> pointers;

    CopyImage(uint16_t format, uint32_t layers, uint64_t base, uint8_t kind = GFX_IMAGE_KIND_2D)
    {
        image.format = format;
        image.samples = 1;
        image.kind = kind;
        image.descriptions_per_layer = 1;
        surfaces.resize(layers);
        for (uint32_t l = 0; l < layers; l++) {
            surfaces[l] = {};
            surfaces[l].width = 64;
            surfaces[l].height = 32;
            surfaces[l].colour.planes[0].address = base + 0x1000 * l;
            surfaces[l].colour.planes[0].layer_stride = 0x100;
            surfaces[l].colour.planes[0].row_stride = 256;
            surfaces[l].colour.planes[0].size = 0x800;
            surfaces[l].stencil.planes[0].address = base + 0x1000 * l + 0x800;
            pointers.push_back(&surfaces[l]);
        }
    }
};

gfx_copy_image_region Region(uint32_t width, uint32_t height, uint32_t layers = 1)
{
    gfx_copy_image_region r = {};
    r.aspect = GFX_ASPECT_COLOUR;
    r.layer_count = layers;
    r.extent[0] = width;
    r.extent[1] = height;
    r.extent[2] = 1;
    return r;
}

// The first block-compressed format with 4 x 4 blocks.
uint16_t CompressedFormat()
{
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
        if (d != nullptr && (d->flags & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0 &&
            cobj_gpu_format_get_block_size(&id, 0) == (4ull | 4ull << 32))
            return id;
    }
    return 0;
}

class GfxCmdCopyTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfxp_copy_image_set_hook(LogCopy, &records);
    }
    void TearDown() override
    {
        gfxp_copy_image_set_hook(nullptr, nullptr);
        GfxCmdTest::TearDown();
    }

    uint32_t Copy(CopyImage &source, CopyImage &destination, uint32_t count, const gfx_copy_image_region *regions)
    {
        return gfx_cmd_copy_image(&cb, &source.image, &destination.image, source.pointers.data(),
                                  destination.pointers.data(), count, regions);
    }

    std::vector<gfx_copy_image_request> records;
};

TEST_F(GfxCmdCopyTest, EachLayerIsOneRequestWithInclusiveEnds)
{
    CopyImage source(26, 3, 0x100000), destination(26, 4, 0x200000);
    source.image.layout = COBJ_LAYOUT_KIND_TILED;
    source.image.flags = GFX_IMAGE_FLAG_DISJOINT;
    gfx_copy_image_region region = Region(16, 8, 2);
    region.source_layer = 1;
    region.destination_layer = 2;
    region.source_offset[0] = 4;
    region.destination_offset[1] = 6;
    const uint8_t *before = GpuCursor();
    ASSERT_EQ(Copy(source, destination, 1, &region), 0u);
    ASSERT_EQ(records.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const gfx_copy_image_request &r = records[i];
        const uint32_t s[4] = {4, 0, 19, 7}, d[4] = {0, 6, 15, 13};
        EXPECT_EQ(memcmp(r.source.rect, s, sizeof s), 0);
        EXPECT_EQ(memcmp(r.destination.rect, d, sizeof d), 0);
        EXPECT_EQ(r.source.view.planes[0].address, 0x100000u + 0x1000 * (1 + i));
        EXPECT_EQ(r.destination.view.planes[0].address, 0x200000u + 0x1000 * (2 + i));
        EXPECT_EQ(r.source.base_view.planes[0].address, 0x100000u) << "the image's first surface";
        EXPECT_EQ(r.source.format, 26u);
        EXPECT_EQ(r.source.width, 64u);
        EXPECT_EQ(r.destination.height, 32u);
        EXPECT_EQ(r.source.aspect, GFX_ASPECT_COLOUR);
        EXPECT_EQ(r.source.layout, COBJ_LAYOUT_KIND_TILED);
        EXPECT_EQ(r.destination.layout, COBJ_LAYOUT_KIND_LINEAR);
        EXPECT_EQ(r.source.disjoint, 1u);
        EXPECT_EQ(r.destination.disjoint, 0u);
        EXPECT_EQ(r.destination.view_flags & GFX_VIEW_PRELOADABLE, GFX_VIEW_PRELOADABLE);
    }
    EXPECT_NE(GpuCursor(), before) << "each pass recorded into the command memory";
    // Small copies of one class run as compute jobs in one compute chain.
    const std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0]->kind, GFX_CHAIN_GPU);
    EXPECT_EQ(chains[0]->stream_mask & 8u, 8u);
    ASSERT_EQ(Jobs(chains[0]).size(), 2u);
    for (uint8_t *job : Jobs(chains[0]))
        EXPECT_EQ(Kind(job), GFX_JOB_COMPUTE);
}

TEST_F(GfxCmdCopyTest, CombinedDepthStencilCopiesDepthThenStencil)
{
    struct Case {
        uint16_t format, depth;
    } cases[] = {{GFX_FORMAT_D32S8, GFX_FORMAT_D32_ASPECT}, {GFX_FORMAT_D24S8, GFX_FORMAT_D24_ASPECT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        records.clear();
        CopyImage source(c.format, 1, 0x100000), destination(c.format, 1, 0x200000);
        gfx_copy_image_region region = Region(8, 8);
        region.aspect = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
        ASSERT_EQ(Copy(source, destination, 1, &region), 0u);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].source.aspect, GFX_ASPECT_DEPTH);
        EXPECT_EQ(records[0].source.format, c.depth);
        EXPECT_EQ(records[0].destination.format, c.depth);
        EXPECT_EQ(records[0].destination.view.planes[0].address, 0x200000u);
        EXPECT_EQ(records[1].destination.aspect, GFX_ASPECT_STENCIL);
        EXPECT_EQ(records[1].source.format, GFX_FORMAT_S8_ASPECT);
        EXPECT_EQ(records[1].source.view.planes[0].address, 0x100800u) << "the stencil planes";
    }
}

TEST_F(GfxCmdCopyTest, BlocksAndTexelsConvertWhenOneSideIsCompressed)
{
    const uint16_t compressed = CompressedFormat();
    ASSERT_NE(compressed, 0u);
    struct Case {
        uint16_t source, destination;
        uint32_t width, height;
        int32_t destination_end[2];
    } cases[] = {
        {compressed, 26, 10, 8, {2, 1}}, // ten texels are three blocks
        {26, compressed, 3, 2, {11, 7}}, // three blocks are twelve texels
        {compressed, compressed, 8, 8, {7, 7}},
        {26, 26, 5, 5, {4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        records.clear();
        CopyImage source(c.source, 1, 0x100000), destination(c.destination, 1, 0x200000);
        gfx_copy_image_region region = Region(c.width, c.height);
        ASSERT_EQ(Copy(source, destination, 1, &region), 0u);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].source.rect[2], c.width - 1);
        EXPECT_EQ(int32_t(records[0].destination.rect[2]), c.destination_end[0]);
        EXPECT_EQ(int32_t(records[0].destination.rect[3]), c.destination_end[1]);
    }
}

TEST_F(GfxCmdCopyTest, SlicesOfThreeDimensionalImagesAndRefusedRegions)
{
    CopyImage source(26, 1, 0x100000, GFX_IMAGE_KIND_3D), destination(26, 1, 0x200000, GFX_IMAGE_KIND_3D);
    gfx_copy_image_region region = Region(4, 4);
    region.extent[2] = 3;
    region.source_offset[2] = 2;
    region.destination_offset[2] = 5;
    ASSERT_EQ(Copy(source, destination, 1, &region), 0u);
    ASSERT_EQ(records.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(records[i].source.view.planes[0].address, 0x100000u + 0x100 * (2 + i)) << "slices are layer strides";
        EXPECT_EQ(records[i].destination.view.planes[0].address, 0x200000u + 0x100 * (5 + i));
        EXPECT_EQ(records[i].source.base_view.planes[0].address, 0x100000u);
    }

    records.clear();
    CopyImage a(26, 1, 0x100000), b(26, 1, 0x200000), line(26, 1, 0x300000, GFX_IMAGE_KIND_1D);
    gfx_copy_image_region regions[4] = {Region(0, 4), Region(4, 0), Region(2, 2), Region(2, 2)};
    regions[3].destination_offset[0] = -1;
    EXPECT_EQ(Copy(a, b, 4, regions), GFX_STATUS_FAILED);
    EXPECT_EQ(records.size(), 1u) << "empty regions copy nothing; the one before the refused one stays";

    // A one-dimensional source copies its row whatever the height; a
    // three-dimensional one without slices copies nothing.
    records.clear();
    gfx_copy_image_region row = Region(4, 0);
    ASSERT_EQ(Copy(line, b, 1, &row), 0u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source.rect[3], 0u);
    records.clear();
    gfx_copy_image_region flat = Region(4, 4);
    flat.extent[2] = 0;
    ASSERT_EQ(Copy(source, destination, 1, &flat), 0u);
    EXPECT_TRUE(records.empty());
}

} // namespace
