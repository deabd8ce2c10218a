// The copy-image helper: the path decision, the element formats, the plan
// of a compute pass (variant, record, workgroups, uniforms), the worst-case
// requirement and the chain rules, and compute passes recorded into real
// command memory with their uniform block and attribute descriptors.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/blit/vexa_blit_copy_image.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/blit/blit_glsl_frontend.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

constexpr uint16_t kClass40 = 40;
constexpr uint16_t kUint128 = 129;
constexpr uint16_t kD24S8Packed = 155;
constexpr uint16_t kD32S8 = 157;

uint32_t Flags(uint16_t id)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    return d != nullptr ? d->flags : 0;
}

// The first format id for which `pick` holds, or 0.
template <class Pick> uint16_t FindFormat(Pick pick)
{
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if (cobj_gpu_format_get_desc(id) != nullptr && pick(id))
            return id;
    return 0;
}

// A single-plane colour format of `bytes` bytes per texel.
uint16_t ColourFormat(uint32_t bytes)
{
    return FindFormat([bytes](uint16_t id) {
        return (Flags(id) & (COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_BLOCK_COMPRESSED | COBJ_GPU_FORMAT_DEPTH |
                             COBJ_GPU_FORMAT_STENCIL)) == 0 &&
               cobj_gpu_format_get_plane_bytes_per_block(id, 0) == bytes;
    });
}

// A block-compressed format of 4 x 4 blocks of 16 bytes.
uint16_t Compressed16()
{
    return FindFormat([](uint16_t id) {
        return (Flags(id) & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0 &&
               cobj_gpu_format_get_block_size(&id, 0) == (4ull | 4ull << 32) &&
               cobj_gpu_format_get_plane_bytes_per_block(id, 0) == 16;
    });
}

uint16_t PackedYuv()
{
    return FindFormat([](uint16_t id) { return cobj_gpu_format_is_packed_yuv(id) != 0; });
}

gfx_copy_image_side Side(uint16_t format, uint8_t layout, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                         uint64_t address = 0x100000)
{
    gfx_copy_image_side s;
    memset(&s, 0, sizeof s);
    const uint32_t r[4] = {x0, y0, x0 + w - 1, y0 + h - 1};
    memcpy(s.rect, r, sizeof r);
    s.aspect = GFX_ASPECT_COLOUR;
    s.width = 1024;
    s.height = 1024;
    s.format = format;
    s.layout = layout;
    s.view.planes[0].address = address;
    s.view.planes[0].row_stride = 4096;
    s.view.planes[0].size = 0x40000;
    s.base_view = s.view;
    return s;
}

gfx_copy_image_request Request(const gfx_copy_image_side &source, const gfx_copy_image_side &destination)
{
    gfx_copy_image_request r;
    memset(&r, 0, sizeof r);
    r.source = source;
    r.destination = destination;
    return r;
}

std::string Text(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

const cmpbe_chunk_CMMN *Common(uint32_t id)
{
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
        if (gfx_builtin_program_table[i].id == id && gfx_builtin_program_table[i].binary->ccom != nullptr)
            return &gfx_builtin_program_table[i].binary->ccom->cmmn;
    return nullptr;
}

// The copy and fill entries: memory views as unsigned inputs at their
// locations, one block in uniform buffer 10, and the storage images of the
// uncompressed image copy.
TEST(CopyShaderTest, EntriesCarryTheirInterfaces)
{
    struct Member {
        const char *name;
        uint32_t offset, type, components;
    };
    struct Input {
        const char *name;
        uint32_t components;
    };
    const Member block[4] = {{"uni0", 0, 3, 4}, {"src", 16, 3, 4}, {"dst", 32, 3, 4}, {"blockSize", 48, 3, 4}};
    const Input memory[2] = {{"srcMemory", 4}, {"dstMemory", 4}};
    const struct Case {
        uint32_t id;
        uint32_t size;
        std::vector<Member> members;
        std::vector<Input> inputs;
        uint32_t images;
    } cases[] = {
        {GFX_SHADER_COPY_BUFFER_DEFAULT,
         12,
         {{"stride", 0, 3, 1}, {"vec_ops_count", 4, 3, 1}, {"vec_ops_remainder", 8, 3, 1}},
         {{"srcMemory", 4}, {"dstMemory", 4}, {"srcMemoryByte", 1}, {"dstMemoryByte", 1}},
         0},
        {GFX_SHADER_FILL_BUFFER_DEFAULT,
         8,
         {{"value", 0, 3, 1}, {"size_v1", 4, 3, 1}},
         {{"attrib_v4", 4}, {"attrib_v1", 1}},
         0},
        {GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT,
         48,
         {{"bounds", 0, 3, 4}, {"srcOffset", 16, 2, 4}, {"dstOffset", 32, 2, 4}},
         {},
         2},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (uint32_t id = GFX_SHADER_COPY_IMAGE_DEFAULT; id <= GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4; id++)
        all.push_back({id, 64, {block, block + 4}, {memory, memory + 2}, 0});
    ASSERT_EQ(all.size(), 12u);
    for (const Case &c : all) {
        SCOPED_TRACE(c.id);
        const cmpbe_chunk_CMMN *common = Common(c.id);
        ASSERT_NE(common, nullptr);
        ASSERT_EQ(common->suni.count, 1u);
        const cmpbe_chunk_SYMB &u = common->suni.symb[0];
        EXPECT_EQ(Text(u.name), "default_uniform_buffer");
        EXPECT_EQ(u.flags, 0x24u);
        EXPECT_EQ(u.address, 0xa0000u);
        ASSERT_NE(u.type.tpib, nullptr);
        EXPECT_EQ(u.type.tpib->layout, 6u);
        EXPECT_EQ(u.type.tpib->kind, 0u);
        EXPECT_EQ(u.type.tpib->stride, c.size);
        ASSERT_EQ(u.type.tpib->nof_members, c.members.size());
        for (uint32_t m = 0; m < c.members.size(); m++) {
            const cmpbe_chunk_TPSE &t = u.type.tpib->tpse[m];
            EXPECT_EQ(Text(t.name), c.members[m].name);
            EXPECT_EQ(t.offset, c.members[m].offset);
            ASSERT_NE(t.type.tpge, nullptr);
            EXPECT_EQ(t.type.tpge->scalar_type, c.members[m].type);
            EXPECT_EQ(t.type.tpge->vector_size, c.members[m].components);
            EXPECT_EQ(t.type.tpge->scalar_size, 2u);
            EXPECT_EQ(t.type.tpge->precision, 1u);
        }
        ASSERT_EQ(common->ubuf.count, 11u);
        for (uint32_t b = 0; b < 11; b++)
            EXPECT_EQ(common->ubuf.sizes[b], b == 10 ? c.size : 0u);
        ASSERT_EQ(common->sinp.count, c.inputs.size());
        for (uint32_t i = 0; i < c.inputs.size(); i++) {
            const cmpbe_chunk_SYMB &in = common->sinp.symb[i];
            EXPECT_EQ(Text(in.name), c.inputs[i].name);
            EXPECT_EQ(in.flags, 0x26u);
            EXPECT_EQ(in.location, i);
            EXPECT_EQ(in.address, i);
            EXPECT_EQ(in.semantics, 0u);
            ASSERT_NE(in.type.tpge, nullptr);
            EXPECT_EQ(in.type.tpge->scalar_type, 3u);
            EXPECT_EQ(in.type.tpge->vector_size, c.inputs[i].components);
        }
        ASSERT_EQ(common->simg.count, c.images);
        for (uint32_t i = 0; i < c.images; i++) {
            const cmpbe_chunk_SYMB &img = common->simg.symb[i];
            EXPECT_EQ(Text(img.name), i == 0 ? "srcImage" : "dstImage");
            EXPECT_EQ(img.binding, i);
            EXPECT_EQ(img.flags, 0x24u);
            ASSERT_NE(img.type.tpsa, nullptr);
            EXPECT_EQ(img.type.tpsa->kind, 57u);
        }
    }
}

// The image copy's source passes the front end as a compute shader with
// the block laid out as its symbols say; the memory copies have none yet.
TEST(CopyShaderTest, TheUncompressedImageCopyHasItsSource)
{
    char text[GFX_BUILTIN_SOURCE_MAX];
    ASSERT_GT(gfx_builtin_source(GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT, text, sizeof text), 0u);
    std::map<std::string, int64_t> offsets;
    EXPECT_EQ(blit_test::FrontEndVerdict(text, &offsets, LIR_SHADER_COMPUTE), "");
    EXPECT_EQ(offsets["bounds"], 0);
    EXPECT_EQ(offsets["srcOffset"], 16);
    EXPECT_EQ(offsets["dstOffset"], 32);
    EXPECT_EQ(gfx_builtin_source(GFX_SHADER_COPY_IMAGE_DEFAULT, text, sizeof text), 0u);
    EXPECT_EQ(gfx_builtin_source(GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT, text, 16), 0u) << "too small a buffer";
}

TEST(CopyImagePathTest, LayoutsClassesAndSizeChooseThePath)
{
    const uint16_t compressed = Compressed16();
    ASSERT_NE(compressed, 0u);
    const cobj_gpu_format_desc *c40 = cobj_gpu_format_get_desc(kClass40);
    ASSERT_NE(c40, nullptr);
    ASSERT_NE(c40->tiled_features & 0x80u, 0u) << "class 40 is renderable";
    // A class of its own that is not renderable.
    const uint16_t unrenderable = FindFormat([](uint16_t id) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(cobj_gpu_format_get_copy_class(id));
        return d != nullptr && (d->tiled_features & 0x80u) == 0 && (Flags(id) & COBJ_GPU_FORMAT_YUV) == 0;
    });
    ASSERT_NE(unrenderable, 0u);
    const uint8_t tiled = COBJ_LAYOUT_KIND_TILED, linear = COBJ_LAYOUT_KIND_LINEAR;
    const struct Case {
        const char *what;
        uint16_t source, destination;
        uint8_t source_layout, destination_layout;
        uint32_t w, h;
        uint8_t path;
    } cases[] = {
        {"65536 texels", kClass40, kClass40, tiled, tiled, 256, 256, GFX_COPY_PATH_COMPUTE},
        {"linear, 65536 texels", kClass40, kClass40, linear, linear, 256, 256, GFX_COPY_PATH_COMPUTE},
        {"one row more", kClass40, kClass40, tiled, tiled, 257, 256, GFX_COPY_PATH_FRAGMENT},
        {"QFBC source", kClass40, kClass40, COBJ_LAYOUT_KIND_QFBC, tiled, 4, 4, GFX_COPY_PATH_FRAGMENT},
        {"QFRC destination", kClass40, kClass40, tiled, COBJ_LAYOUT_KIND_QFRC, 4, 4, GFX_COPY_PATH_FRAGMENT},
        {"unknown layout", kClass40, kClass40, 12, tiled, 4, 4, GFX_COPY_PATH_FRAGMENT},
        {"QFBC beats classes", compressed, kUint128, tiled, COBJ_LAYOUT_KIND_QFBC, 4, 4, GFX_COPY_PATH_FRAGMENT},
        {"different classes", compressed, kUint128, tiled, linear, 1024, 1024, GFX_COPY_PATH_COMPUTE},
        {"not renderable", unrenderable, unrenderable, tiled, tiled, 1024, 1024, GFX_COPY_PATH_COMPUTE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const gfx_copy_image_request r = Request(Side(c.source, c.source_layout, 0, 0, c.w, c.h),
                                                 Side(c.destination, c.destination_layout, 0, 0, c.w, c.h));
        EXPECT_EQ(gfx_copy_image_path(&r), c.path);
    }
}

TEST(CopyImageElementTest, BlocksTravelAsUnsignedVectorsOfTheirSize)
{
    const struct Colour {
        uint32_t bytes;
        uint16_t element;
        uint8_t bits, count;
    } colours[] = {{4, 108, 32, 1}, {6, 94, 16, 3}, {3, 30, 8, 3}, {16, 129, 32, 4}, {8, 115, 32, 2}, {1, 16, 8, 1}};
    for (const Colour &c : colours) {
        SCOPED_TRACE(c.bytes);
        const uint16_t format = ColourFormat(c.bytes);
        ASSERT_NE(format, 0u);
        gfx_copy_element e;
        gfx_copy_image_element(format, GFX_ASPECT_COLOUR, &e);
        EXPECT_EQ(e.format, c.element);
        EXPECT_EQ(e.bits, c.bits);
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(e.offset, 0u);
        EXPECT_EQ(e.hw_format, cobj_hw_format_for_component_type(c.bits == 8 ? 3 : c.bits == 16 ? 4 : 5, c.count, 1));
    }
    const struct DepthStencil {
        uint16_t format;
        uint8_t aspect;
        uint16_t element;
        uint8_t offset;
    } aspects[] = {
        {150, GFX_ASPECT_DEPTH, 80, 0},
        {154, GFX_ASPECT_DEPTH, 80, 0},
        {151, GFX_ASPECT_DEPTH, 30, 0},
        {155, GFX_ASPECT_DEPTH, 30, 0},
        {152, GFX_ASPECT_DEPTH, 108, 0},
        {157, GFX_ASPECT_DEPTH, 108, 0},
        {155, GFX_ASPECT_STENCIL, 16, 3},
        {157, GFX_ASPECT_STENCIL, 16, 4},
        {154, GFX_ASPECT_STENCIL, 16, 2},
        {153, GFX_ASPECT_STENCIL, 16, 0},
        // Another format's depth moves its whole block.
        {kClass40, GFX_ASPECT_DEPTH, 108, 0},
    };
    for (const DepthStencil &a : aspects) {
        SCOPED_TRACE(testing::Message() << a.format << " aspect " << int(a.aspect));
        gfx_copy_element e;
        gfx_copy_image_element(a.format, a.aspect, &e);
        EXPECT_EQ(e.format, a.element);
        EXPECT_EQ(e.offset, a.offset);
    }
    // A plane aspect takes the plane's block: two bytes of chroma.
    const uint16_t two_plane = FindFormat([](uint16_t id) {
        return (Flags(id) & COBJ_GPU_FORMAT_YUV) != 0 && cobj_gpu_format_get_plane_count(id, nullptr) == 2 &&
               cobj_gpu_format_get_plane_bytes_per_block(id, 1) == 2;
    });
    ASSERT_NE(two_plane, 0u);
    gfx_copy_element chroma;
    gfx_copy_image_element(two_plane, 0x20, &chroma);
    EXPECT_EQ(chroma.format, 80u);
    EXPECT_EQ(gfx_copy_element_format(64, 4), 141u) << "the table's 64-bit row";
    EXPECT_EQ(gfx_copy_element_format(8, 5), 0u);
    EXPECT_EQ(gfx_copy_element_format(12, 1), 0u);
}

TEST(CopyImagePlanTest, VariantRecordWorkgroupsAndUniforms)
{
    const uint16_t rgba8 = kClass40, compressed = Compressed16(), yuv = PackedYuv();
    ASSERT_NE(compressed, 0u);
    ASSERT_NE(yuv, 0u);
    const uint8_t tiled = COBJ_LAYOUT_KIND_TILED, linear = COBJ_LAYOUT_KIND_LINEAR;
    gfx_copy_compute_plan plan;

    // 20 x 10 texels between linear images: the image copy over 3 x 2
    // workgroups.
    gfx_copy_image_request r = Request(Side(rgba8, linear, 5, 6, 20, 10), Side(rgba8, linear, 30, 1, 20, 10));
    gfx_copy_image_plan(&r, &plan);
    EXPECT_EQ(plan.memory_copy, 0u);
    EXPECT_EQ(plan.record, 0u);
    EXPECT_EQ(plan.uniform_bytes, 48u);
    const uint32_t groups[3] = {3, 2, 1};
    EXPECT_EQ(memcmp(plan.groups, groups, sizeof groups), 0);
    const uint32_t image_uniforms[12] = {20, 10, 0, 0, 5, 6, 0, 0, 30, 1, 0, 0};
    EXPECT_EQ(memcmp(plan.uniforms, image_uniforms, sizeof image_uniforms), 0);
    EXPECT_EQ(plan.source.format, 108u);

    // 64 x 64 texels of a tiled 4 x 4-block format into linear 128-bit
    // texels: 16 x 16 blocks, record 8.
    r = Request(Side(compressed, tiled, 8, 4, 64, 64), Side(kUint128, linear, 3, 2, 16, 16));
    gfx_copy_image_plan(&r, &plan);
    EXPECT_EQ(plan.memory_copy, 1u);
    EXPECT_EQ(plan.record, 8u);
    EXPECT_EQ(gfx_copy_image_shader_ids[plan.record], GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE1X1);
    EXPECT_EQ(plan.uniform_bytes, 64u);
    const uint32_t two[3] = {2, 2, 1};
    EXPECT_EQ(memcmp(plan.groups, two, sizeof two), 0);
    // Row strides in blocks: 4096 bytes of 16-byte blocks.
    const uint32_t memory_uniforms[16] = {16, 16, 256, 256, 2, 1, 0, 0, 3, 2, 0, 0, 2, 2, 0, 0};
    EXPECT_EQ(memcmp(plan.uniforms, memory_uniforms, sizeof memory_uniforms), 0);

    // A packed YUV source in the tiled layout has tiles of its own size.
    r = Request(Side(yuv, tiled, 0, 0, 32, 32), Side(kClass40, linear, 0, 0, 16, 32));
    gfx_copy_image_plan(&r, &plan);
    EXPECT_EQ(plan.memory_copy, 1u);
    EXPECT_EQ(plan.record, 2u);
    EXPECT_EQ(gfx_copy_image_shader_ids[plan.record], GFX_SHADER_COPY_IMAGE_DSTBLOCKSIZE1X1);

    // Narrower and lower than one block: still one block, one workgroup.
    r = Request(Side(compressed, linear, 4, 4, 2, 3), Side(kUint128, linear, 1, 1, 1, 1));
    gfx_copy_image_plan(&r, &plan);
    const uint32_t one[3] = {1, 1, 1};
    EXPECT_EQ(memcmp(plan.groups, one, sizeof one), 0);
    EXPECT_EQ(plan.uniforms[0], 1u);
    EXPECT_EQ(plan.uniforms[1], 1u);
    EXPECT_EQ(plan.record, 5u) << "linear on both sides";
}

class CopyImageTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        device = bc.device;
        ASSERT_NE(device, nullptr);
        helper = New(device);
    }
    void TearDown() override
    {
        for (auto &h : helpers)
            gfx_copy_image_release(h.get());
        GfxCmdTest::TearDown();
    }

    gfx_copy_image_helper *New(gfx_device *d)
    {
        helpers.emplace_back(new gfx_copy_image_helper());
        gfx_copy_image_helper *h = helpers.back().get();
        memset(h, 0, sizeof *h);
        gfx_copy_image_init(h, d, 0, 0);
        return h;
    }

    uint32_t Pass(const gfx_copy_image_request &r) { return gfx_internal_op_pass(&cb, &gfx_copy_image_op, helper, &r); }

    static const uint8_t *Dcd(const uint8_t *job) { return job + GFX_DRAW_IN_COMPUTE; }
    static const uint8_t *Pointer(const uint8_t *dcd, uint32_t byte)
    {
        return reinterpret_cast<const uint8_t *>(Get(dcd, byte, 8));
    }
    // The driver uniform block of a compute job: entry 10 of its
    // uniform-buffer table.
    static const uint32_t *Uniforms(const uint8_t *job)
    {
        const uint8_t *table = Pointer(Dcd(job), 24);
        const uint64_t word = Get(table, 8 * 10, 8);
        return reinterpret_cast<const uint32_t *>((word >> 12) << 4);
    }

    gfx_device *device = nullptr;
    gfx_copy_image_helper *helper = nullptr;
    std::vector<std::unique_ptr<gfx_copy_image_helper>> helpers;
};

TEST_F(CopyImageTest, TheComputeRequirementIsTheWorstRecordPlusTheAttributeBlock)
{
    gfx_mem_requirements resources = {}, jobs = {};
    for (uint32_t i = 0; i < GFX_COPY_PROGRAMS; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(device->builtin_programs[gfx_copy_image_shader_ids[i]], nullptr);
        gfx_size_alignment a = {0, 0};
        gfx_internal_resources_size(&a, i == 0 ? 48 : 64, &gfx_builtin_storage_image_layouts[2]);
        resources.gpu_size = std::max(resources.gpu_size, uint32_t(a.size + a.alignment - 1));
        gfx_dispatch_requirements d = {};
        gfx_aux_job job;
        gfx_aux_job_init(&job, &helper->programs[i], true, false, nullptr);
        gfx_aux_job_size(&job, &d, device);
        jobs.gpu_size = std::max(jobs.gpu_size, d.memory.gpu_size);
        jobs.heap_size = std::max(jobs.heap_size, d.storage[0].bytes);
        jobs.thread_storage_mask |= d.storage[0].mask;
    }
    // The records in the order of their pipeline objects, each the
    // device's program of its identifier.
    const uint8_t order[GFX_COPY_PROGRAMS] = {44, 35, 36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ(memcmp(gfx_copy_image_shader_ids, order, sizeof order), 0);
    for (uint32_t i = 0; i < GFX_COPY_PROGRAMS; i++) {
        gfx_compute_program expected;
        ASSERT_TRUE(gfx_compute_program_from_builtin(&expected, device, order[i]));
        EXPECT_EQ(helper->programs[i].renderer_state, expected.renderer_state);
        EXPECT_EQ(helper->programs[i].local_size[0], 8u);
        EXPECT_EQ(helper->programs[i].local_size[1], 8u);
    }
    const gfx_mem_requirements &c = helper->compute;
    EXPECT_GE(c.gpu_alignment, 64u) << "the jobs' alignment";
    EXPECT_GE(c.gpu_size, resources.gpu_size + jobs.gpu_size + 48);
    EXPECT_LE(c.gpu_size, resources.gpu_size + jobs.gpu_size + 88 + 64);
    EXPECT_EQ(c.heap_size, jobs.heap_size);
    EXPECT_EQ(c.thread_storage_mask, jobs.thread_storage_mask);
    EXPECT_EQ(c.host_size, 0u);
    // A helper whose record 0 has no program refuses the image copy.
    gfx_program_variant *saved = device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT];
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT] = nullptr;
    gfx_copy_image_helper *lacking = New(device);
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT] = saved;
    const gfx_copy_image_request r = Request(Side(kClass40, 0, 0, 0, 8, 8), Side(kClass40, 0, 0, 0, 8, 8, 0x200000));
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &r), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
    // So does one whose last record has none, for the copies that take it.
    const uint16_t compressed = Compressed16();
    saved = device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4];
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4] = nullptr;
    lacking = New(device);
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4] = saved;
    const gfx_copy_image_request blocks = Request(Side(compressed, COBJ_LAYOUT_KIND_TILED, 0, 0, 16, 16),
                                                  Side(compressed, COBJ_LAYOUT_KIND_TILED, 0, 0, 16, 16, 0x200000));
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &blocks), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &r), 0u);
    EXPECT_EQ(gfx_copy_image_prepare(helper, &blocks), 0u);
}

TEST_F(CopyImageTest, ChainsAreReusedWhenTheyTakeCopies)
{
    const gfx_copy_image_request r = Request(Side(kClass40, 0, 0, 0, 8, 8), Side(kClass40, 0, 0, 0, 8, 8, 0x200000));
    ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
    const struct Case {
        const char *what;
        uint8_t kind, sealed, usage;
        bool reused;
    } cases[] = {
        {"compute chain with bit 3", GFX_CHAIN_GPU, 1, 8, true},
        {"unsealed compute chain", GFX_CHAIN_GPU, 0, 0, true},
        {"sealed compute chain without bit 3", GFX_CHAIN_GPU, 1, 0, false},
        {"unsealed fragment chain", GFX_CHAIN_FRAGMENT, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_job_chain chain;
        memset(&chain, 0, sizeof chain);
        chain.kind = c.kind;
        chain.start_flag = c.sealed;
        chain.stream_mask = c.usage;
        gfx_job_chain_list stream;
        gfx_job_chain_list_init(&stream);
        stream.current = &chain;
        const gfx_mem_requirements req = gfx_copy_image_requirement(helper, &stream);
        EXPECT_EQ(req.host_size != 0, !c.reused);
        if (!c.reused) {
            EXPECT_GE(req.host_size, uint32_t(sizeof(gfx_job_chain)));
        }
        EXPECT_EQ((chain.stream_mask & 8u) != 0, c.reused) << "bit 3 only on a chain that takes the pass";
        EXPECT_EQ(req.gpu_size, helper->compute.gpu_size);
    }
    gfx_job_chain_list empty;
    gfx_job_chain_list_init(&empty);
    EXPECT_GE(gfx_copy_image_requirement(helper, &empty).host_size, uint32_t(sizeof(gfx_job_chain)));

    // A drawn pass takes the pipeline's requirement and a fragment job, and
    // a fragment chain.
    const gfx_copy_image_request large =
        Request(Side(kClass40, 0, 0, 0, 512, 512), Side(kClass40, 0, 0, 0, 512, 512, 0x200000));
    ASSERT_EQ(gfx_copy_image_prepare(helper, &large), 0u);
    EXPECT_EQ(helper->path, GFX_COPY_PATH_FRAGMENT);
    for (uint8_t kind : {uint8_t(GFX_CHAIN_FRAGMENT), uint8_t(GFX_CHAIN_GPU)}) {
        SCOPED_TRACE(int(kind));
        gfx_job_chain chain;
        memset(&chain, 0, sizeof chain);
        chain.kind = kind;
        gfx_job_chain_list stream;
        gfx_job_chain_list_init(&stream);
        stream.current = &chain;
        const gfx_mem_requirements base = gfx_internal_pipeline_requirement(&helper->pipeline);
        const gfx_mem_requirements req = gfx_copy_image_requirement(helper, &stream);
        EXPECT_GE(req.gpu_size, base.gpu_size + 144);
        EXPECT_GE(req.gpu_alignment, 64u);
        EXPECT_EQ(req.host_size != 0, kind != GFX_CHAIN_FRAGMENT);
        EXPECT_EQ(chain.stream_mask, kind == GFX_CHAIN_FRAGMENT ? 8u : 0u);
    }

    // Recorded: two passes into one new compute chain with bit 3; no job
    // waits for the one before it.
    ASSERT_EQ(Pass(r), 0u);
    ASSERT_EQ(Pass(r), 0u);
    const std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0]->kind, GFX_CHAIN_GPU);
    EXPECT_EQ(chains[0]->stream_mask, 8u);
    const std::vector<uint8_t *> jobs = Jobs(chains[0]);
    ASSERT_EQ(jobs.size(), 2u);
    for (const uint8_t *job : jobs) {
        EXPECT_EQ(Kind(job), GFX_JOB_COMPUTE);
        EXPECT_EQ(gfx_desc_get(job, GFX_JOB_DEPENDENCY1), 0u);
    }
    // A sealed chain without bit 3 makes way for a new one.
    chains[0]->start_flag = 1;
    chains[0]->stream_mask = 0;
    ASSERT_EQ(Pass(r), 0u);
    EXPECT_EQ(Chains().size(), 2u);
    EXPECT_EQ(cb.chain_list.current, Chains()[1]);
}

TEST_F(CopyImageTest, TheImageCopyBindsBothSidesAsStorageImages)
{
    const struct Case {
        const char *what;
        uint16_t format;
        uint8_t aspect;
        uint8_t layout;
        uint32_t element_offset;
        uint16_t element;
    } cases[] = {
        {"linear 32-bit colour", kClass40, GFX_ASPECT_COLOUR, COBJ_LAYOUT_KIND_LINEAR, 0, 108},
        {"tiled 32-bit colour", kClass40, GFX_ASPECT_COLOUR, COBJ_LAYOUT_KIND_TILED, 0, 108},
        {"stencil of packed depth-stencil", kD24S8Packed, GFX_ASPECT_STENCIL, COBJ_LAYOUT_KIND_TILED, 3, 16},
        {"stencil of 32-bit depth-stencil", kD32S8, GFX_ASPECT_STENCIL, COBJ_LAYOUT_KIND_TILED, 4, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The source 20 bytes past a 64-byte boundary.
        gfx_copy_image_side s = Side(c.format, c.layout, 5, 6, 20, 10, 0x100014);
        gfx_copy_image_side d = Side(c.format, c.layout, 30, 1, 20, 10, 0x200000);
        s.aspect = d.aspect = c.aspect;
        const gfx_copy_image_request r = Request(s, d);
        gfx_job_chain_list_init(&cb.chain_list);
        ASSERT_EQ(Pass(r), 0u);
        ASSERT_EQ(Chains().size(), 1u);
        const std::vector<uint8_t *> jobs = Jobs(Chains()[0]);
        ASSERT_EQ(jobs.size(), 1u);
        const uint32_t *u = Uniforms(jobs[0]);
        const uint32_t expected[12] = {20, 10, 0, 0, 5, 6, 0, 0, 30, 1, 0, 0};
        EXPECT_EQ(memcmp(u, expected, sizeof expected), 0);
        const uint8_t *buffers = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        ASSERT_NE(buffers, nullptr);
        ASSERT_NE(attributes, nullptr);
        const uint32_t type = c.layout == COBJ_LAYOUT_KIND_TILED ? GFX_BUFFER_3D_INTERLEAVED : GFX_BUFFER_3D_LINEAR;
        const uint64_t addresses[2] = {0x100014, 0x200000};
        for (uint32_t b = 0; b < 2; b++) {
            SCOPED_TRACE(b);
            const uint8_t *buffer = buffers + 32 * b;
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), type);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS), addresses[b] >> 6);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), cobj_gpu_format_get_plane_bytes_per_block(c.format, 0));
            const uint64_t attribute = Get(attributes, 8 * b, 8);
            EXPECT_EQ(attribute & 0x1ffu, 2u * b) << "each binding's first buffer";
            EXPECT_EQ(attribute >> 10 & 0x3fffffu, cobj_gpu_format_get_hw_format(c.element) & 0x3fffffu)
                << "the element format's texels";
            EXPECT_EQ(attribute >> 32, (addresses[b] & 63) + c.element_offset);
        }
    }
}

TEST_F(CopyImageTest, TheMemoryCopyReadsPlaneZeroThroughTwoAttributeBuffers)
{
    const uint16_t compressed = Compressed16();
    ASSERT_NE(compressed, 0u);
    const struct Case {
        uint64_t source, destination;
    } cases[] = {{0x100000, 0x200000}, {0x100014, 0x200028}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const gfx_copy_image_request r = Request(Side(compressed, COBJ_LAYOUT_KIND_TILED, 8, 4, 64, 64, c.source),
                                                 Side(kUint128, COBJ_LAYOUT_KIND_LINEAR, 3, 2, 16, 16, c.destination));
        gfx_job_chain_list_init(&cb.chain_list);
        ASSERT_EQ(Pass(r), 0u);
        const std::vector<uint8_t *> jobs = Jobs(Chains()[0]);
        ASSERT_EQ(jobs.size(), 1u);
        const uint32_t *u = Uniforms(jobs[0]);
        const uint32_t expected[16] = {16, 16, 256, 256, 2, 1, 0, 0, 3, 2, 0, 0, 2, 2, 0, 0};
        EXPECT_EQ(memcmp(u, expected, sizeof expected), 0);
        const uint8_t *block = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(attributes, block + 32) << "the attributes follow the two buffers";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        const uint64_t addresses[2] = {c.source, c.destination};
        for (uint32_t b = 0; b < 2; b++) {
            SCOPED_TRACE(b);
            const uint8_t *buffer = block + 16 * b;
            const uint32_t misalignment = uint32_t(addresses[b] & 63);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), GFX_BUFFER_1D);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS), addresses[b] >> 6);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), 16u);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_SIZE), 0x40000u + misalignment);
            const uint64_t attribute = Get(attributes, 8 * b, 8);
            EXPECT_EQ(attribute & 0x1ffu, b);
            EXPECT_EQ(attribute >> 10 & 0x3fffffu, cobj_hw_format_for_component_type(5, 4, 1) & 0x3fffffu);
            EXPECT_EQ(attribute >> 32, misalignment);
        }
    }
}

TEST_F(CopyImageTest, ThePlaneOffsetOfAnImageCopySide)
{
    // Plane 1 of a view: without disjoint planes the descriptor starts at
    // plane 0 and the offset reaches plane 1; with them plane 1's record
    // is the start.
    for (uint8_t disjoint = 0; disjoint < 2; disjoint++) {
        SCOPED_TRACE(int(disjoint));
        gfx_copy_image_side s = Side(kClass40, COBJ_LAYOUT_KIND_LINEAR, 0, 0, 4, 4, 0x100000);
        s.aspect = 0x20;
        s.disjoint = disjoint;
        s.view.planes[1] = s.view.planes[0];
        s.view.planes[1].address = 0x180000;
        const gfx_copy_image_request r = Request(s, Side(kClass40, COBJ_LAYOUT_KIND_LINEAR, 0, 0, 4, 4, 0x200000));
        gfx_job_chain_list_init(&cb.chain_list);
        ASSERT_EQ(Pass(r), 0u);
        const std::vector<uint8_t *> jobs = Jobs(Chains()[0]);
        ASSERT_EQ(jobs.size(), 1u);
        const uint8_t *buffers = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        EXPECT_EQ(gfx_desc_get(buffers, GFX_BUFFER_ADDRESS), (disjoint ? 0x180000u : 0x100000u) >> 6);
        EXPECT_EQ(Get(attributes, 0, 8) >> 32, disjoint ? 0u : 0x80000u);
    }
}

} // namespace
