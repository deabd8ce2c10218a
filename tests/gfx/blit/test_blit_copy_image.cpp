// The copy-image helper: the path decision, the element formats, the plan
// of a compute pass (variant, record, workgroups, uniforms), the worst-case
// requirement and the chain rules, compute passes recorded into real
// command memory with their uniform block and attribute descriptors, and
// the fragment path: view formats, mode, programs and their caches, and
// drawn passes with their pre-frame slots, jobs and chain.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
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

// Tests copying between images from the first decision to the words in command memory. Small
// builders make two image sides and a request, on which the path choice, element formats, compute
// plan and view formats are checked as plain functions. Two fixtures then prepare a helper and
// record passes: the first reads compute jobs back through their descriptors, and the second does
// the same for drawn passes with their preload. A request has to be prepared before its memory
// requirement is asked for or its pass is written, because preparing stores the path, programs and
// formats in the helper.
constexpr uint16_t kClass40 = 40;
constexpr uint16_t kUint128 = 129;
constexpr uint16_t kD24S8Packed = 155;
constexpr uint16_t kD32S8 = 157;

// An id without a descriptor yields 0, the same as a format with no flags. FindFormat screens such
// ids out before it calls its predicate, so a test for absent flags cannot match a hole in the
// table.
uint32_t Flags(uint16_t id)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    return d != nullptr ? d->flags : 0;
}

// The first format id for which `pick` holds, or 0.
template <class Pick> uint16_t FindFormat(Pick pick)
{
    // Starts at 1 because 0 is the answer for no match; a caller has to check for it before using
    // the id. The lowest matching id wins, so the format found depends on the order of the table.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if (cobj_gpu_format_get_desc(id) != nullptr && pick(id))
            return id;
    return 0;
}

// A single-plane colour format of `bytes` bytes per texel.
uint16_t ColourFormat(uint32_t bytes)
{
    // YUV, block-compressed, depth and stencil formats are excluded by flag, since some of them
    // also have plane 0 blocks of the wanted size and would be found first.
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
        // The block size comes back as one 64-bit value with the width in the low and the height
        // in the high 32 bits, so 4 x 4 is compared as 4 | 4 << 32.
        return (Flags(id) & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) != 0 &&
               cobj_gpu_format_get_block_size(&id, 0) == (4ull | 4ull << 32) &&
               cobj_gpu_format_get_plane_bytes_per_block(id, 0) == 16;
    });
}

// Takes whichever packed YUV format comes first in the table, or 0 if there is none; the user
// asserts that one was found.
uint16_t PackedYuv()
{
    return FindFormat([](uint16_t id) { return cobj_gpu_format_is_packed_yuv(id) != 0; });
}

// Builds one side of a copy with a single plane. The rectangle is stored by its inclusive corners:
// x0 = 5 with w = 20 ends at 24. Width and height must therefore be at least 1.
gfx_copy_image_side Side(uint16_t format, uint8_t layout, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                         uint64_t address = 0x100000)
{
    gfx_copy_image_side s;
    // Clears the fields that are not set below, among them disjoint and the view flags, which
    // would otherwise steer the code under test with stray values.
    memset(&s, 0, sizeof s);
    const uint32_t r[4] = {x0, y0, x0 + w - 1, y0 + h - 1};
    memcpy(s.rect, r, sizeof r);
    s.aspect = GFX_ASPECT_COLOUR;
    s.width = 1024;
    s.height = 1024;
    s.format = format;
    s.layout = layout;
    s.view.planes[0].address = address;
    // The stride is in bytes and the same for whatever format is passed, so strides counted in
    // blocks differ by format: 4096 bytes are 256 blocks of 16 bytes. The size of 0x40000 bytes
    // covers 64 such rows and comes back in the buffer descriptors of the memory copy.
    s.view.planes[0].row_stride = 4096;
    s.view.planes[0].size = 0x40000;
    // Copied last, when plane 0 is complete. A test that changes s.view afterwards leaves
    // base_view as it is here.
    s.base_view = s.view;
    return s;
}

// Cleared before the two sides are put in, so that the remaining fields of the request are zero
// and two requests made from equal sides are alike.
gfx_copy_image_request Request(const gfx_copy_image_side &source, const gfx_copy_image_side &destination)
{
    gfx_copy_image_request r;
    memset(&r, 0, sizeof r);
    r.source = source;
    r.destination = destination;
    return r;
}

// The length comes from the chunk itself, so the text is not assumed to end in a zero byte.
std::string Text(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

// Searches the program table for the id, skipping entries whose binary has no ccom chunk. Null
// means that no such entry exists; the pointer otherwise leads into the table's own data.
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
    // One expected member of the uniform block: byte offset, scalar type code and vector size. The
    // code 3 is the one used for the unsigned inputs further down.
    struct Member {
        const char *name;
        uint32_t offset, type, components;
    };
    struct Input {
        const char *name;
        uint32_t components;
    };
    // The four members are vectors of four 32-bit values at 16-byte steps, which makes the 64
    // bytes that the block-size variants are expected to declare.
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
    // The variants with block sizes have consecutive ids and share one interface, so they are
    // added in a loop: nine of them and the three listed above make the 12 asserted next. An id
    // inserted into the range would change that count.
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
        // The buffer number sits above the low 16 bits: 0xa0000 is buffer 10 at offset 0.
        EXPECT_EQ(u.address, 0xa0000u);
        ASSERT_NE(u.type.tpib, nullptr);
        EXPECT_EQ(u.type.tpib->layout, 6u);
        EXPECT_EQ(u.type.tpib->kind, 0u);
        // The stride of the block is its full size in bytes, which must also be what the table of
        // uniform buffer sizes states for buffer 10 below.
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
        // The size table is indexed by buffer number, so using buffer 10 requires 11 entries, of
        // which the first ten are 0.
        ASSERT_EQ(common->ubuf.count, 11u);
        for (uint32_t b = 0; b < 11; b++)
            EXPECT_EQ(common->ubuf.sizes[b], b == 10 ? c.size : 0u);
        ASSERT_EQ(common->sinp.count, c.inputs.size());
        for (uint32_t i = 0; i < c.inputs.size(); i++) {
            const cmpbe_chunk_SYMB &in = common->sinp.symb[i];
            EXPECT_EQ(Text(in.name), c.inputs[i].name);
            EXPECT_EQ(in.flags, 0x26u);
            // Inputs are numbered in the order of the expected list, and location and address are
            // the same number; the attribute descriptors a pass writes are therefore indexed by
            // this position.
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
    // A source that does not fit gives length 0 as well, the same answer as for a program without
    // a source.
    EXPECT_EQ(gfx_builtin_source(GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT, text, 16), 0u) << "too small a buffer";
}

// Checks the order in which the path rules apply. A layout other than linear or tiled on either
// side forces the drawn path, even for 4 x 4 texels. After that, differing copy classes or a class
// that cannot be rendered force the compute path, even for 1024 x 1024. Only what is left is
// decided by size.
TEST(CopyImagePathTest, LayoutsClassesAndSizeChooseThePath)
{
    const uint16_t compressed = Compressed16();
    ASSERT_NE(compressed, 0u);
    const cobj_gpu_format_desc *c40 = cobj_gpu_format_get_desc(kClass40);
    ASSERT_NE(c40, nullptr);
    // Bit 0x80 of the tiled features marks a renderable format. The size cases need it set for
    // class 40, or they would go to compute regardless of their size.
    ASSERT_NE(c40->tiled_features & 0x80u, 0u) << "class 40 is renderable";
    // A class of its own that is not renderable.
    const uint16_t unrenderable = FindFormat([](uint16_t id) {
        // The feature is looked up on the copy class and not on the format itself, since it is the
        // class that would be drawn to.
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(cobj_gpu_format_get_copy_class(id));
        return d != nullptr && (d->tiled_features & 0x80u) == 0 && (Flags(id) & COBJ_GPU_FORMAT_YUV) == 0;
    });
    ASSERT_NE(unrenderable, 0u);
    const uint8_t tiled = COBJ_LAYOUT_KIND_TILED, linear = COBJ_LAYOUT_KIND_LINEAR;
    // The size limit is inclusive: 256 x 256 is 65536 texels and still goes to compute, while 257
    // x 256 is 65792 and is drawn.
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
        // The path is a function of the request alone; no helper or device is needed to ask for
        // it.
        EXPECT_EQ(gfx_copy_image_path(&r), c.path);
    }
}

// A block is moved as an unsigned vector of the same number of bytes, with the widest components
// that divide it: 6 bytes become three of 16 bits, 4 bytes one of 32 bits and 3 bytes three of 8
// bits. Depth and stencil aspects move only their own bytes.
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
        // The component type codes 3, 4 and 5 go with 8, 16 and 32 bits, so the hardware format
        // must follow from the bits and count that were just checked.
        EXPECT_EQ(e.hw_format, cobj_hw_format_for_component_type(c.bits == 8 ? 3 : c.bits == 16 ? 4 : 5, c.count, 1));
    }
    // The offset is the position in bytes of the aspect within its texel. Format 155 has three
    // bytes of depth followed by stencil at byte 3, format 157 has four bytes of depth and stencil
    // at byte 4, and format 153 has stencil alone at byte 0.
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
        // Needs exactly two planes, with 2 bytes per block in the second, so that the element
        // below differs from what plane 0 would give.
        return (Flags(id) & COBJ_GPU_FORMAT_YUV) != 0 && cobj_gpu_format_get_plane_count(id, nullptr) == 2 &&
               cobj_gpu_format_get_plane_bytes_per_block(id, 1) == 2;
    });
    ASSERT_NE(two_plane, 0u);
    gfx_copy_element chroma;
    // Aspect 0x20 stands for plane 1. Its two-byte block takes the same element, 80, as the 16-bit
    // depth in the table above.
    gfx_copy_image_element(two_plane, 0x20, &chroma);
    EXPECT_EQ(chroma.format, 80u);
    EXPECT_EQ(gfx_copy_element_format(64, 4), 141u) << "the table's 64-bit row";
    // A combination missing from the table, such as five components or 12-bit ones, gives 0 and
    // not a nearby format.
    EXPECT_EQ(gfx_copy_element_format(8, 5), 0u);
    EXPECT_EQ(gfx_copy_element_format(12, 1), 0u);
}

// The plan turns a request into numbers without writing any memory. It picks either the storage
// image copy, record 0, whose coordinates stay in texels, or a memory copy, whose coordinates and
// extents are converted to blocks on each side.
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
    // A workgroup covers 8 x 8 texels and the division rounds up: 20 / 8 gives 3 and 10 / 8 gives
    // 2.
    const uint32_t groups[3] = {3, 2, 1};
    EXPECT_EQ(memcmp(plan.groups, groups, sizeof groups), 0);
    // Three vectors of four: the extent, the source start and the destination start. The shader
    // needs the extent because the 3 x 2 groups cover 24 x 16 texels, more than the 20 x 10 to be
    // copied.
    const uint32_t image_uniforms[12] = {20, 10, 0, 0, 5, 6, 0, 0, 30, 1, 0, 0};
    EXPECT_EQ(memcmp(plan.uniforms, image_uniforms, sizeof image_uniforms), 0);
    EXPECT_EQ(plan.source.format, 108u);

    // 64 x 64 texels of a tiled 4 x 4-block format into linear 128-bit
    // texels: 16 x 16 blocks, record 8.
    r = Request(Side(compressed, tiled, 8, 4, 64, 64), Side(kUint128, linear, 3, 2, 16, 16));
    gfx_copy_image_plan(&r, &plan);
    EXPECT_EQ(plan.memory_copy, 1u);
    EXPECT_EQ(plan.record, 8u);
    // The record is an index into the helper's programs and into this table of shader ids, which
    // are kept in the same order.
    EXPECT_EQ(gfx_copy_image_shader_ids[plan.record], GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE1X1);
    EXPECT_EQ(plan.uniform_bytes, 64u);
    const uint32_t two[3] = {2, 2, 1};
    EXPECT_EQ(memcmp(plan.groups, two, sizeof two), 0);
    // Row strides in blocks: 4096 bytes of 16-byte blocks.
    const uint32_t memory_uniforms[16] = {16, 16, 256, 256, 2, 1, 0, 0, 3, 2, 0, 0, 2, 2, 0, 0};
    // In order: 16 x 16 blocks, both strides of 4096 / 16 = 256, the source start 8 / 4 and 4 / 4
    // as 2, 1, the destination start 3, 2 unchanged, and the block sizes as powers of two, 2, 2
    // for the 4 x 4 source and 0, 0 for single texels.
    EXPECT_EQ(memcmp(plan.uniforms, memory_uniforms, sizeof memory_uniforms), 0);

    // A packed YUV source in the tiled layout has tiles of its own size.
    r = Request(Side(yuv, tiled, 0, 0, 32, 32), Side(kClass40, linear, 0, 0, 16, 32));
    gfx_copy_image_plan(&r, &plan);
    EXPECT_EQ(plan.memory_copy, 1u);
    // Record 2 fixes only the destination's block size in the shader, since the source's own tile
    // size fits none of the fixed source variants.
    EXPECT_EQ(plan.record, 2u);
    EXPECT_EQ(gfx_copy_image_shader_ids[plan.record], GFX_SHADER_COPY_IMAGE_DSTBLOCKSIZE1X1);

    // Narrower and lower than one block: still one block, one workgroup.
    r = Request(Side(compressed, linear, 4, 4, 2, 3), Side(kUint128, linear, 1, 1, 1, 1));
    gfx_copy_image_plan(&r, &plan);
    const uint32_t one[3] = {1, 1, 1};
    EXPECT_EQ(memcmp(plan.groups, one, sizeof one), 0);
    // 2 x 3 texels lie within one 4 x 4 block. Rounding down here would give an extent of 0 and
    // copy nothing.
    EXPECT_EQ(plan.uniforms[0], 1u);
    EXPECT_EQ(plan.uniforms[1], 1u);
    EXPECT_EQ(plan.record, 5u) << "linear on both sides";
}

// Adds a device and a prepared set of copy helpers to the command buffer fixture, along with
// readers for recorded compute jobs. The readers follow pointers stored in the descriptors, so
// they are valid only while the command memory of the test stands.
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
        // The helpers go before the base fixture is torn down, because they were initialised with
        // its device.
        for (auto &h : helpers)
            gfx_copy_image_release(h.get());
        GfxCmdTest::TearDown();
    }

    // Makes a further helper for tests that need one built under other conditions. The list keeps
    // ownership and holds pointers, so a returned helper stays where it is when the list grows,
    // and TearDown releases it.
    gfx_copy_image_helper *New(gfx_device *d)
    {
        helpers.emplace_back(new gfx_copy_image_helper());
        gfx_copy_image_helper *h = helpers.back().get();
        // The initialiser is given zeroed memory, so that cached formats and programs start out
        // empty.
        memset(h, 0, sizeof *h);
        gfx_copy_image_init(h, d, 0, 0);
        return h;
    }

    // Records one copy by way of the general pass function, which is handed the copy operation's
    // own functions in gfx_copy_image_op. That covers preparing, sizing, reserving and writing in
    // one call; 0 means success.
    uint32_t Pass(const gfx_copy_image_request &r) { return gfx_internal_op_pass(&cb, &gfx_copy_image_op, helper, &r); }

    // The draw descriptor is embedded in the compute job at a fixed offset; the byte positions
    // used below are relative to it.
    static const uint8_t *Dcd(const uint8_t *job) { return job + GFX_DRAW_IN_COMPUTE; }
    // Reads a 64-bit address from the descriptor and uses it as a pointer, which works because the
    // addresses written into the test's command memory can be read by the host.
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
        // A table entry packs the address in units of 16 bytes above its low 12 bits, so shifting
        // down by 12 and up by 4 restores the byte address.
        return reinterpret_cast<const uint32_t *>((word >> 12) << 4);
    }

    gfx_device *device = nullptr;
    gfx_copy_image_helper *helper = nullptr;
    // Held by pointer, so that adding a helper does not move the ones already handed out.
    std::vector<std::unique_ptr<gfx_copy_image_helper>> helpers;
};

// Works out the worst case independently and compares it with the requirement the helper computed
// when it was initialised. One pass runs one program, so the sizes are the maximum over the
// programs and not their sum.
TEST_F(CopyImageTest, TheComputeRequirementIsTheWorstRecordPlusTheAttributeBlock)
{
    gfx_mem_requirements resources = {}, jobs = {};
    for (uint32_t i = 0; i < GFX_COPY_PROGRAMS; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(device->builtin_programs[gfx_copy_image_shader_ids[i]], nullptr);
        gfx_size_alignment a = {0, 0};
        // Record 0 is sized for its 48-byte uniform block and the others for 64 bytes, the same
        // numbers the plan reports as uniform_bytes.
        gfx_internal_resources_size(&a, i == 0 ? 48 : 64, &gfx_builtin_storage_image_layouts[2]);
        // The reservation may begin at any address, so up to alignment - 1 bytes can be lost
        // before the block starts.
        resources.gpu_size = std::max(resources.gpu_size, uint32_t(a.size + a.alignment - 1));
        gfx_dispatch_requirements d = {};
        gfx_aux_job job;
        gfx_aux_job_init(&job, &helper->programs[i], true, false, nullptr);
        gfx_aux_job_size(&job, &d, device);
        jobs.gpu_size = std::max(jobs.gpu_size, d.memory.gpu_size);
        jobs.heap_size = std::max(jobs.heap_size, d.storage[0].bytes);
        // The mask is combined with OR and not as a maximum, since whichever program runs must
        // find its bits in it.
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
    // The lower bound adds the attribute block of a memory copy: two buffers of 16 bytes and two
    // attributes of 8 bytes make 48. The upper bound allows some slack for larger records and
    // alignment but catches a requirement that counts more than one program.
    EXPECT_GE(c.gpu_size, resources.gpu_size + jobs.gpu_size + 48);
    EXPECT_LE(c.gpu_size, resources.gpu_size + jobs.gpu_size + 88 + 64);
    EXPECT_EQ(c.heap_size, jobs.heap_size);
    EXPECT_EQ(c.thread_storage_mask, jobs.thread_storage_mask);
    EXPECT_EQ(c.host_size, 0u);
    // A helper whose record 0 has no program refuses the image copy.
    gfx_program_variant *saved = device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT];
    // The program is taken away only while the new helper is initialised and put back right after.
    // The refusal below therefore shows that the helper remembers what it found then, and does not
    // ask the device again.
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT] = nullptr;
    gfx_copy_image_helper *lacking = New(device);
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT] = saved;
    const gfx_copy_image_request r = Request(Side(kClass40, 0, 0, 0, 8, 8), Side(kClass40, 0, 0, 0, 8, 8, 0x200000));
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &r), GFX_INTERNAL_STATUS_NO_PROGRAM);
    // The helper made by SetUp, before the program was removed, is not affected.
    EXPECT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
    // So does one whose last record has none, for the copies that take it.
    const uint16_t compressed = Compressed16();
    saved = device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4];
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4] = nullptr;
    lacking = New(device);
    device->builtin_programs[GFX_SHADER_COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4] = saved;
    // Both sides are tiled with 4 x 4 blocks, which selects the last record. The image copy of the
    // request above uses record 0, so the same incomplete helper still accepts that one.
    const gfx_copy_image_request blocks = Request(Side(compressed, COBJ_LAYOUT_KIND_TILED, 0, 0, 16, 16),
                                                  Side(compressed, COBJ_LAYOUT_KIND_TILED, 0, 0, 16, 16, 0x200000));
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &blocks), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_EQ(gfx_copy_image_prepare(lacking, &r), 0u);
    EXPECT_EQ(gfx_copy_image_prepare(helper, &blocks), 0u);
}

// A pass joins the current chain if the chain is of the right kind and either unsealed or already
// marked with bit 3 of its mask. Otherwise memory for a new chain is part of the requirement.
TEST_F(CopyImageTest, ChainsAreReusedWhenTheyTakeCopies)
{
    const gfx_copy_image_request r = Request(Side(kClass40, 0, 0, 0, 8, 8), Side(kClass40, 0, 0, 0, 8, 8, 0x200000));
    // The requirement depends on the path stored by this call, here compute because 8 x 8 texels
    // are few.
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
        // The chain lives on the stack and is zero except for the three fields under test; the
        // list merely points to it.
        memset(&chain, 0, sizeof chain);
        chain.kind = c.kind;
        chain.start_flag = c.sealed;
        chain.stream_mask = c.usage;
        gfx_job_chain_list stream;
        gfx_job_chain_list_init(&stream);
        stream.current = &chain;
        // Asking for the requirement also changes state: it sets bit 3 on a chain that will be
        // reused. That is why each case gets a fresh chain.
        const gfx_mem_requirements req = gfx_copy_image_requirement(helper, &stream);
        // Host memory is needed for the chain object alone, so a nonzero size means that a new
        // chain will be made.
        EXPECT_EQ(req.host_size != 0, !c.reused);
        if (!c.reused) {
            EXPECT_GE(req.host_size, uint32_t(sizeof(gfx_job_chain)));
        }
        EXPECT_EQ((chain.stream_mask & 8u) != 0, c.reused) << "bit 3 only on a chain that takes the pass";
        EXPECT_EQ(req.gpu_size, helper->compute.gpu_size);
    }
    // A list without a current chain needs a new one too, as for the first pass in a command
    // buffer.
    gfx_job_chain_list empty;
    gfx_job_chain_list_init(&empty);
    EXPECT_GE(gfx_copy_image_requirement(helper, &empty).host_size, uint32_t(sizeof(gfx_job_chain)));

    // A drawn pass takes the pipeline's requirement and a fragment job, and
    // a fragment chain.
    const gfx_copy_image_request large =
        Request(Side(kClass40, 0, 0, 0, 512, 512), Side(kClass40, 0, 0, 0, 512, 512, 0x200000));
    // 512 x 512 is 262144 texels, beyond the 65536 of the compute path, so the same helper now
    // holds a drawn pass.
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
        // The 144 bytes come on top of the pipeline's own memory, for the fragment job written
        // with the pass.
        EXPECT_GE(req.gpu_size, base.gpu_size + 144);
        EXPECT_GE(req.gpu_alignment, 64u);
        EXPECT_EQ(req.host_size != 0, kind != GFX_CHAIN_FRAGMENT);
        // The compute chain cannot take a fragment job, so its mask must stay 0 even though it is
        // the current one and unsealed.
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
        // With no dependency between them the two copies may run side by side.
        EXPECT_EQ(gfx_desc_get(job, GFX_JOB_DEPENDENCY1), 0u);
    }
    // A sealed chain without bit 3 makes way for a new one.
    chains[0]->start_flag = 1;
    // Now the chain matches the refused row of the table: sealed and with bit 3 clear. Leaving the
    // bit set would let the next pass join it.
    chains[0]->stream_mask = 0;
    ASSERT_EQ(Pass(r), 0u);
    EXPECT_EQ(Chains().size(), 2u);
    // The new chain has to become the current one, or a following pass would look at the sealed
    // chain again.
    EXPECT_EQ(cb.chain_list.current, Chains()[1]);
}

// Reads both storage images back from the recorded job. A buffer descriptor can hold only a
// 64-byte aligned address, so the rest of the address moves to the attribute's offset, together
// with the position of the aspect inside the texel.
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
        // Both sides copy the same aspect, so one expected element and offset serve for source and
        // destination.
        s.aspect = d.aspect = c.aspect;
        const gfx_copy_image_request r = Request(s, d);
        // Starts an empty list, so that the job of this case is the only one found in it.
        gfx_job_chain_list_init(&cb.chain_list);
        ASSERT_EQ(Pass(r), 0u);
        ASSERT_EQ(Chains().size(), 1u);
        const std::vector<uint8_t *> jobs = Jobs(Chains()[0]);
        ASSERT_EQ(jobs.size(), 1u);
        const uint32_t *u = Uniforms(jobs[0]);
        const uint32_t expected[12] = {20, 10, 0, 0, 5, 6, 0, 0, 30, 1, 0, 0};
        EXPECT_EQ(memcmp(u, expected, sizeof expected), 0);
        // Byte 64 of the draw descriptor points to the attribute buffers and byte 72 to the
        // attributes that refer to them.
        const uint8_t *buffers = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        ASSERT_NE(buffers, nullptr);
        ASSERT_NE(attributes, nullptr);
        const uint32_t type = c.layout == COBJ_LAYOUT_KIND_TILED ? GFX_BUFFER_3D_INTERLEAVED : GFX_BUFFER_3D_LINEAR;
        const uint64_t addresses[2] = {0x100014, 0x200000};
        for (uint32_t b = 0; b < 2; b++) {
            SCOPED_TRACE(b);
            // A three-dimensional buffer takes two records of 16 bytes, hence the step of 32 bytes
            // and, below, the buffer numbers 0 and 2.
            const uint8_t *buffer = buffers + 32 * b;
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), type);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS), addresses[b] >> 6);
            // The stride is the size of the whole texel even when a single aspect is copied:
            // stencil at byte 3 of a texel still steps from texel to texel.
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), cobj_gpu_format_get_plane_bytes_per_block(c.format, 0));
            const uint64_t attribute = Get(attributes, 8 * b, 8);
            EXPECT_EQ(attribute & 0x1ffu, 2u * b) << "each binding's first buffer";
            // Bits 10 to 31 of the attribute hold the format, which is why both values are cut to
            // 22 bits.
            EXPECT_EQ(attribute >> 10 & 0x3fffffu, cobj_gpu_format_get_hw_format(c.element) & 0x3fffffu)
                << "the element format's texels";
            // For the source 0x100014 & 63 is 20, so the stencil of the packed format is read from
            // 20 + 3 = 23. The destination is aligned and keeps just the element offset.
            EXPECT_EQ(attribute >> 32, (addresses[b] & 63) + c.element_offset);
        }
    }
}

// The same copy is recorded with aligned and with misaligned plane addresses. The uniforms must
// not change between them, because the misalignment is taken up entirely by the descriptors.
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
        // The same sixteen words that the plan test derives for this rectangle, now read from the
        // job's uniform buffer.
        const uint32_t expected[16] = {16, 16, 256, 256, 2, 1, 0, 0, 3, 2, 0, 0, 2, 2, 0, 0};
        EXPECT_EQ(memcmp(u, expected, sizeof expected), 0);
        const uint8_t *block = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(attributes, block + 32) << "the attributes follow the two buffers";
        // The block is carved out of the reservation together with other data, so its alignment
        // has to be established when it is written.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        const uint64_t addresses[2] = {c.source, c.destination};
        for (uint32_t b = 0; b < 2; b++) {
            SCOPED_TRACE(b);
            // A one-dimensional buffer needs a single 16-byte record, so here the buffers are
            // numbered 0 and 1, unlike those of the image copy.
            const uint8_t *buffer = block + 16 * b;
            const uint32_t misalignment = uint32_t(addresses[b] & 63);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), GFX_BUFFER_1D);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS), addresses[b] >> 6);
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_STRIDE), 16u);
            // The base is rounded down to 64 bytes, so the size grows by the same amount. Without
            // that the last bytes of the plane would lie outside the buffer: for 0x100014 the size
            // is 0x40000 + 20.
            EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_SIZE), 0x40000u + misalignment);
            const uint64_t attribute = Get(attributes, 8 * b, 8);
            EXPECT_EQ(attribute & 0x1ffu, b);
            // Four unsigned 32-bit components, which is one 16-byte block for each element and
            // matches the stride.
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
        // Aspect 0x20 selects plane 1, so the copy must not simply use the address of plane 0.
        s.aspect = 0x20;
        s.disjoint = disjoint;
        s.view.planes[1] = s.view.planes[0];
        // 0x80000 bytes beyond plane 0. The distance is a multiple of 64 and shows up unchanged as
        // the attribute's offset when the planes are not disjoint.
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

// The formats both sides are drawn through, by the layouts of the sides.
TEST(CopyImageViewTest, ViewFormatsFollowTheCompressedSideAndTheClassMap)
{
    const uint8_t qfbc = COBJ_LAYOUT_KIND_QFBC, tiled = COBJ_LAYOUT_KIND_TILED, qfrc = COBJ_LAYOUT_KIND_QFRC;
    // Depth and stencil formats are drawn as colour texels of their size.
    const std::map<uint16_t, uint16_t> class_map = {{150, 19}, {151, 40}, {152, 40}, {153, 12}, {155, 40}};
    // Formats missing from the map stand for themselves, such as 154 in the cases below.
    auto mapped = [&](uint16_t f) { return class_map.count(f) != 0 ? class_map.at(f) : f; };
    const uint16_t rgba = 12;
    // The compressed side decides: its format, put through the map, is used for both views, and if
    // both sides are compressed the destination's compressible variant counts. If neither is, both
    // views take the destination's copy class.
    const struct Case {
        const char *what;
        uint16_t source, destination;
        uint8_t source_layout, destination_layout;
        uint16_t source_view, destination_view;
        uint8_t mismatch;
    } cases[] = {
        {"QFBC source 150", 150, kClass40, qfbc, tiled, 19, 19, 0},
        {"QFBC source 151", 151, kClass40, qfbc, tiled, 40, 40, 0},
        {"QFBC source 152", 152, kClass40, qfbc, tiled, 40, 40, 0},
        {"QFBC source 155", 155, kClass40, qfbc, tiled, 40, 40, 0},
        {"QFBC source 153", 153, kClass40, qfbc, tiled, 12, 12, 0},
        {"QFBC source 154 maps to itself", 154, kClass40, qfbc, tiled, 154, 154, 0},
        {"QFBC destination 150", kClass40, 150, tiled, qfbc, 19, 19, 0},
        {"QFBC destination 153", kClass40, 153, qfrc, qfbc, 12, 12, 0},
        {"both QFBC, one format", rgba, rgba, qfbc, qfbc, mapped(cobj_gpu_format_get_compressible_variant(rgba)),
         mapped(cobj_gpu_format_get_compressible_variant(rgba)), 0},
        {"both QFBC, two formats", kClass40, rgba, qfbc, qfbc, mapped(cobj_gpu_format_get_compressible_variant(rgba)),
         mapped(cobj_gpu_format_get_compressible_variant(rgba)), 1},
        {"neither: the destination's copy class", rgba, kClass40, tiled, qfrc, cobj_gpu_format_get_copy_class(kClass40),
         cobj_gpu_format_get_copy_class(kClass40), 0},
    };
    // Selecting the views needs no device, so a zeroed helper that was never initialised is enough
    // here.
    gfx_copy_image_helper helper;
    memset(&helper, 0, sizeof helper);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set to the opposite of the expected value, so the check also fails if the function
        // leaves the field alone. A reused helper would otherwise carry over the mismatch of its
        // previous copy.
        helper.layout_mismatch = uint8_t(1 - c.mismatch);
        const gfx_copy_image_request r =
            Request(Side(c.source, c.source_layout, 0, 0, 4, 4), Side(c.destination, c.destination_layout, 0, 0, 4, 4));
        uint16_t sv = 0, dv = 0;
        gfx_copy_image_select_view_formats(&helper, &r, &sv, &dv);
        EXPECT_EQ(sv, c.source_view);
        EXPECT_EQ(dv, c.destination_view);
        EXPECT_EQ(helper.layout_mismatch, c.mismatch);
    }

    // A plane of a multi-plane YUV side is viewed through the plane's own
    // format, the other side through the destination's copy class.
    const uint16_t two_plane = FindFormat([](uint16_t id) {
        return (Flags(id) & COBJ_GPU_FORMAT_YUV) != 0 && cobj_gpu_format_get_plane_count(id, nullptr) == 2;
    });
    ASSERT_NE(two_plane, 0u);
    gfx_copy_image_request r = Request(Side(kClass40, tiled, 0, 0, 4, 4), Side(two_plane, tiled, 0, 0, 4, 4));
    // Asks for plane 1 of the destination; the source keeps its colour aspect and so must not be
    // given a plane format.
    r.destination.aspect = 0x20;
    uint16_t sv = 0, dv = 0;
    gfx_copy_image_select_view_formats(&helper, &r, &sv, &dv);
    EXPECT_EQ(dv, cobj_gpu_format_get_yuv_plane_format(two_plane, 1));
    EXPECT_EQ(sv, cobj_gpu_format_get_copy_class(two_plane));
    // With the sides exchanged the plane is on the source, and the other view now follows class 40
    // as the destination.
    std::swap(r.source, r.destination);
    gfx_copy_image_select_view_formats(&helper, &r, &sv, &dv);
    EXPECT_EQ(sv, cobj_gpu_format_get_yuv_plane_format(two_plane, 1));
    EXPECT_EQ(dv, cobj_gpu_format_get_copy_class(kClass40));
}

// The converting shader is told both formats as plain words, one for each side. They describe the
// formats as if linear, although the first side here is QFBC and the second tiled.
TEST(CopyImageViewTest, UniformWordsAreHardwareFormatsInTheLinearLayout)
{
    const uint16_t formats[][2] = {{kClass40, 12}, {155, 151}, {Compressed16(), kUint128}};
    for (const auto &f : formats) {
        SCOPED_TRACE(f[0]);
        const gfx_copy_image_request r =
            Request(Side(f[0], COBJ_LAYOUT_KIND_QFBC, 0, 0, 4, 4), Side(f[1], COBJ_LAYOUT_KIND_TILED, 0, 0, 4, 4));
        uint32_t words[2] = {0, 0};
        gfx_copy_image_uniforms(&r, words);
        for (uint32_t i = 0; i < 2; i++) {
            EXPECT_EQ(words[i], cobj_gpu_format_get_hw_format(f[i]) | 1u << 24);
            // The layout code takes bits 23 to 26, and bit 24 alone reads as 2 there.
            EXPECT_EQ(words[i] >> 23 & 15u, 2u) << "the linear-layout code";
        }
    }
}

// Drawn passes. The destination has 64 x 64 texels.
class CopyImageFragmentTest : public CopyImageTest {
  protected:
    // Takes the rectangle by its inclusive corners and turns it back into the origin and extent
    // that Side expects: 4 to 23 is an extent of 20. The same rectangle is used on both sides.
    gfx_copy_image_request Drawn(uint16_t source, uint8_t source_layout, uint16_t destination,
                                 uint8_t destination_layout, const uint32_t rect[4], bool preloadable)
    {
        gfx_copy_image_side s =
            Side(source, source_layout, rect[0], rect[1], rect[2] - rect[0] + 1, rect[3] - rect[1] + 1, 0x100000);
        gfx_copy_image_side d = Side(destination, destination_layout, rect[0], rect[1], rect[2] - rect[0] + 1,
                                     rect[3] - rect[1] + 1, 0x200000);
        // Replaces the 1024 x 1024 of Side, so that the rectangles used for preloading leave part
        // of the image uncovered.
        s.width = s.height = d.width = d.height = 64;
        // The preload depends on this flag of the destination's view. Without it the earlier
        // contents are not loaded even if the copy covers a block partly.
        d.view_flags = preloadable ? GFX_VIEW_PRELOADABLE : 0;
        return Request(s, d);
    }

    // The pass written into a reservation of its own requirement.
    void Write(const gfx_copy_image_request &r, gfx_fbd_result *result)
    {
        // Must come first: the requirement and the writer both read what this stores in the
        // helper.
        ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
        ASSERT_EQ(helper->path, GFX_COPY_PATH_FRAGMENT);
        const gfx_mem_requirements req = gfx_copy_image_requirement(helper, cb.chains);
        gfx_cmd_cursor cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &req), 0u);
        // Kept because the writer moves cursor.gpu forward; the distance between the two is what
        // was really used.
        uint8_t *start = cursor.gpu;
        gfx_copy_image_write_fragment(helper, &cursor, &r, result);
        EXPECT_LE(cursor.gpu, start + req.gpu_size) << "within the reservation";
        // Tells the streams how far the pass got. Without this the next reservation could begin
        // inside the descriptors that the test is about to read.
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }

    // The draws that run before the frame lie next to each other as records of 128 bytes; slot 0
    // is the preload and slot 1 the copy.
    static const uint8_t *Slot(const gfx_fbd_result &result, uint32_t slot)
    {
        return reinterpret_cast<const uint8_t *>(result.pre_frame) + 128 * slot;
    }
    static uint32_t SlotMode(const gfx_fbd_result &result, uint32_t slot)
    {
        // The modes are packed in three bits each at the start of the framebuffer descriptor, so
        // slot 1 is found in bits 3 to 5.
        return uint32_t(gfx_desc_get(reinterpret_cast<const uint8_t *>(result.descriptor), {0, uint8_t(3 * slot), 3}));
    }
    // The scissor of a slot's draw: x0, y0, x1, y1.
    static std::vector<uint32_t> Scissor(const gfx_fbd_result &result, uint32_t slot)
    {
        // The draw refers to its viewport by the pointer at byte 96, and the scissor's maximum
        // corner is inclusive.
        const uint8_t *viewport = Pointer(Slot(result, slot), 96);
        return {uint32_t(gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MIN_X)),
                uint32_t(gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MIN_Y)),
                uint32_t(gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MAX_X)),
                uint32_t(gfx_desc_get(viewport, GFX_VIEWPORT_SCISSOR_MAX_Y))};
    }
    // The format word of the first texture of a slot's draw.
    static uint64_t TextureFormat(const gfx_fbd_result &result, uint32_t slot)
    {
        // The texture table is the pointer at byte 32 of the draw, and its first entry is the
        // copy's source in slot 1.
        return gfx_desc_get(Pointer(Slot(result, slot), 32), GFX_TEXTURE_FORMAT);
    }
};

// Follows the choice of mode, view formats and main program for passes without a preload. In the
// table mode 1 is a colour copy, 2 a depth copy and 4 a stencil copy; depth of 152 is viewed as
// colour format 40 and so takes mode 1.
TEST_F(CopyImageFragmentTest, ModeViewsAndProgramsOfAPass)
{
    const uint32_t small[4] = {0, 0, 15, 15}, large[4] = {0, 0, 511, 511};
    const uint8_t qfbc = COBJ_LAYOUT_KIND_QFBC, linear = COBJ_LAYOUT_KIND_LINEAR;
    const struct Case {
        const char *what;
        uint16_t source, destination;
        uint8_t source_layout, destination_layout;
        uint8_t aspect;
        const uint32_t *rect;
        uint8_t mode;
        uint16_t source_view, destination_view;
        uint8_t mismatch;
    } cases[] = {
        {"512 x 512 of class 40, linear", kClass40, kClass40, linear, linear, GFX_ASPECT_COLOUR, large, 1, 40, 40, 0},
        {"depth of 155 into 151", kD24S8Packed, 151, linear, qfbc, GFX_ASPECT_DEPTH, small, 2, 155, 155, 0},
        {"stencil of 155 into 153", kD24S8Packed, 153, linear, qfbc, GFX_ASPECT_STENCIL, small, 4, 155, 153, 0},
        {"depth of 151 into 155", 151, kD24S8Packed, qfbc, linear, GFX_ASPECT_DEPTH, small, 2, 155, 155, 0},
        {"depth of 152 is a colour copy", 152, 152, qfbc, linear, GFX_ASPECT_DEPTH, small, 1, 40, 40, 0},
        {"both QFBC, two formats", kClass40, 12, qfbc, qfbc, GFX_ASPECT_COLOUR, small, 1,
         uint16_t(cobj_gpu_format_get_compressible_variant(12) == 40 ? 40 : 0), 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_copy_image_request r = Drawn(c.source, c.source_layout, c.destination, c.destination_layout, c.rect, false);
        // Set on both sides after building the request, as Drawn leaves the colour aspect in
        // place.
        r.source.aspect = r.destination.aspect = c.aspect;
        ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
        EXPECT_EQ(helper->path, GFX_COPY_PATH_FRAGMENT);
        EXPECT_EQ(helper->pipeline.preload, 0u) << "bit 0 of the view flags is clear";
        EXPECT_EQ(helper->main_mode, c.mode);
        EXPECT_EQ(helper->layout_mismatch, c.mismatch);
        // With mismatched formats the program is the single converting copy, which is not keyed by
        // view format. The view columns of that row are therefore not compared.
        if (c.mismatch) {
            EXPECT_EQ(helper->main_program, gfx_glsl_get_convert_copy(device));
            continue;
        }
        EXPECT_EQ(helper->main_source_format, c.source_view);
        EXPECT_EQ(helper->main_destination_format, c.destination_view);
        ASSERT_NE(helper->main_program, nullptr);
        // The device hands out the same object for the same key, so comparing pointers shows that
        // format and mode were passed on correctly.
        EXPECT_EQ(helper->main_program, gfx_glsl_get_copy(device, c.source_view, c.mode, 0));
        ASSERT_EQ(Pass(r), 0u);
    }
}

TEST_F(CopyImageFragmentTest, APreloadedPassDrawsTheWidenedRectangleThenTheCopyThenFlushes)
{
    // A QFBC destination of 4 x 4 blocks: the rectangle leaves part of its
    // outer blocks, which the preload keeps.
    const uint16_t blocks = Compressed16();
    ASSERT_NE(blocks, 0u);
    // In blocks this reaches from 1 to 5 across and from 1 to 7 down. The last row, 30, is not the
    // last of its block, so that block is only partly overwritten.
    const uint32_t rect[4] = {4, 4, 23, 30};
    const gfx_copy_image_request r = Drawn(blocks, COBJ_LAYOUT_KIND_TILED, blocks, COBJ_LAYOUT_KIND_QFBC, rect, true);
    gfx_fbd_result result;
    Write(r, &result);
    ASSERT_EQ(helper->pipeline.preload, 1u);
    EXPECT_EQ(helper->preload_kind, GFX_COPY_PRELOAD_COLOUR);
    const uint16_t view = helper->main_destination_format;
    EXPECT_EQ(helper->preload_format, view);
    // Target 0 gets the view format and the remaining targets stay 0, the key for loading a single
    // colour target.
    const uint16_t formats[GFX_GLSL_TARGETS] = {view};
    EXPECT_EQ(helper->preload_program, gfx_glsl_get_colour_load(device, formats, 0, 1, 0, nullptr));
    EXPECT_EQ(SlotMode(result, 0), 1u) << "slot 0: the preload";
    EXPECT_EQ(SlotMode(result, 1), 1u) << "slot 1: the copy";
    // Bit 0x08 of byte 1 is set in the preload's draw and clear in the copy's, so the two cannot
    // share one descriptor setup.
    EXPECT_NE(Slot(result, 0)[1] & 0x08, 0);
    EXPECT_EQ(Slot(result, 1)[1] & 0x08, 0);
    // The preload over the rectangle rounded out to whole blocks, the copy
    // over the rectangle in blocks.
    EXPECT_EQ(Scissor(result, 0), (std::vector<uint32_t>{4, 4, 23, 31}));
    // Here 4 / 4 = 1, 23 / 4 = 5 and 30 / 4 = 7, since the copy treats a block as one pixel. The
    // preload's scissor stays in texels, where 30 is rounded up to 31.
    EXPECT_EQ(Scissor(result, 1), (std::vector<uint32_t>{1, 1, 5, 7}));
    // The copy's uniforms: both format words.
    uint32_t words[2] = {0, 0};
    gfx_copy_image_uniforms(&r, words);
    // The pipeline keeps a pointer to the uniform data, so it is compared after the write and must
    // still refer to the words of this request.
    const void *uniforms = helper->pipeline.main_draw.desc.draw_resources.uniform_data;
    ASSERT_NE(uniforms, nullptr);
    EXPECT_EQ(memcmp(uniforms, words, sizeof words), 0);

    // Recorded: the fragment job and the flush behind it in one chain, with
    // bit 3; the next pass joins the chain.
    gfx_job_chain_list_init(&cb.chain_list);
    ASSERT_EQ(Pass(r), 0u);
    ASSERT_EQ(Chains().size(), 1u);
    gfx_job_chain *chain = Chains()[0];
    EXPECT_EQ(chain->kind, GFX_CHAIN_FRAGMENT);
    EXPECT_EQ(chain->stream_mask, 8u);
    std::vector<uint8_t *> jobs = Jobs(chain);
    ASSERT_EQ(jobs.size(), 2u);
    // Jobs returns the jobs in chain order, and the flush has to come after the fragment job whose
    // output it concerns.
    EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
    EXPECT_EQ(gfx_desc_get(jobs[0], GFX_JOB_DEPENDENCY1), 1u);
    EXPECT_EQ(Kind(jobs[1]), GFX_JOB_CACHE_FLUSH);
    // Without the preload flag: the copy alone, no flush.
    const gfx_copy_image_request plain =
        Drawn(blocks, COBJ_LAYOUT_KIND_TILED, blocks, COBJ_LAYOUT_KIND_QFBC, rect, false);
    ASSERT_EQ(Pass(plain), 0u);
    ASSERT_EQ(Chains().size(), 1u);
    jobs = Jobs(chain);
    // The two jobs of the first pass and one more, as a pass without a preload adds no flush.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(Kind(jobs[2]), GFX_JOB_FRAGMENT);
    Write(plain, &result);
    EXPECT_EQ(SlotMode(result, 0), 0u) << "no preload";
    EXPECT_EQ(Scissor(result, 1), (std::vector<uint32_t>{1, 1, 5, 7}));
    // The copy's last block column is 5, so a framebuffer reaching beyond it would process tiles
    // that the copy does not touch.
    EXPECT_LE(result.area[2], 5u) << "a framebuffer as far as the copy reaches";
}

// What has to be loaded follows from the aspects of the destination's view, not from the aspect
// copied. Writing stencil into the packed format loads depth as well, since both share the texels
// that are written back.
TEST_F(CopyImageFragmentTest, DepthAndStencilPreloadsByTheDestinationsAspects)
{
    // The edges fall inside blocks on each side, which makes the preload necessary for these
    // compressed destinations.
    const uint32_t rect[4] = {3, 5, 20, 30};
    const struct Case {
        const char *what;
        uint16_t source, destination;
        uint8_t aspect;
        uint8_t kind;
    } cases[] = {
        {"stencil into 155 loads both", 153, kD24S8Packed, GFX_ASPECT_STENCIL, GFX_COPY_PRELOAD_DEPTH_STENCIL},
        {"depth of 155 into 151 loads both of its view 155", kD24S8Packed, 151, GFX_ASPECT_DEPTH,
         GFX_COPY_PRELOAD_DEPTH_STENCIL},
        {"depth of 155 into 152 loads depth", kD24S8Packed, 152, GFX_ASPECT_DEPTH, GFX_COPY_PRELOAD_DEPTH},
        {"stencil of 155 into 153 loads stencil", kD24S8Packed, 153, GFX_ASPECT_STENCIL, GFX_COPY_PRELOAD_STENCIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_copy_image_request r =
            Drawn(c.source, COBJ_LAYOUT_KIND_TILED, c.destination, COBJ_LAYOUT_KIND_QFBC, rect, true);
        r.source.aspect = r.destination.aspect = c.aspect;
        ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
        ASSERT_EQ(helper->pipeline.preload, 1u);
        EXPECT_EQ(helper->preload_kind, c.kind);
        // Built from the expected kind alone; matching pointers show that the helper asked the
        // device for the same variant.
        const gfx_program_variant *expected =
            c.kind == GFX_COPY_PRELOAD_DEPTH_STENCIL ? gfx_glsl_get_depth_stencil_load(device, 155, 0, 0, 0, 0)
            : c.kind == GFX_COPY_PRELOAD_DEPTH       ? gfx_glsl_get_depth_load(device, 0, 0, 0)
                                                     : gfx_glsl_get_stencil_load(device, 0, 0, 0);
        EXPECT_EQ(helper->preload_program, expected);
        ASSERT_EQ(Pass(r), 0u);
    }
    // One view format loaded as depth and then as colour: the depth of
    // 155 into a format of 4 x 4 blocks keeps that format as its view, as
    // does a colour copy into it.
    const uint16_t blocks = Compressed16();
    ASSERT_NE(blocks, 0u);
    gfx_copy_image_request depth =
        Drawn(kD24S8Packed, COBJ_LAYOUT_KIND_TILED, blocks, COBJ_LAYOUT_KIND_QFBC, rect, true);
    depth.source.aspect = depth.destination.aspect = GFX_ASPECT_DEPTH;
    ASSERT_EQ(gfx_copy_image_prepare(helper, &depth), 0u);
    ASSERT_EQ(helper->pipeline.preload, 1u);
    ASSERT_EQ(helper->preload_kind, GFX_COPY_PRELOAD_DEPTH);
    // The precondition for the second half: depth and colour must meet at the same view format, so
    // that only the kind tells the two preloads apart.
    ASSERT_EQ(helper->preload_format, blocks);
    const gfx_copy_image_request colour =
        Drawn(blocks, COBJ_LAYOUT_KIND_TILED, blocks, COBJ_LAYOUT_KIND_QFBC, rect, true);
    ASSERT_EQ(gfx_copy_image_prepare(helper, &colour), 0u);
    EXPECT_EQ(helper->main_mode, 1u);
    ASSERT_EQ(helper->pipeline.preload, 1u);
    EXPECT_EQ(helper->preload_format, blocks);
    // If the cached preload were matched by format alone, the depth load of the previous pass
    // would be kept here and the colour left unloaded.
    EXPECT_EQ(helper->preload_kind, GFX_COPY_PRELOAD_COLOUR);
    const uint16_t formats[GFX_GLSL_TARGETS] = {blocks};
    EXPECT_EQ(helper->preload_program, gfx_glsl_get_colour_load(device, formats, 0, 1, 0, nullptr));
}

TEST_F(CopyImageFragmentTest, PlaneAspectsAndTheMismatchedSourceFormat)
{
    // Into plane 1 of a destination: the framebuffer's target is that
    // plane, whatever the mode.
    const uint32_t rect[4] = {0, 0, 7, 7};
    gfx_copy_image_request r = Drawn(kClass40, COBJ_LAYOUT_KIND_QFBC, kClass40, COBJ_LAYOUT_KIND_LINEAR, rect, false);
    r.destination.view.planes[1] = r.destination.view.planes[0];
    // An address unlike that of plane 0, so the one found in the framebuffer descriptor tells
    // which plane is drawn.
    r.destination.view.planes[1].address = 0x280000;
    for (uint8_t aspect : {uint8_t(0x20), uint8_t(0x10)}) {
        SCOPED_TRACE(int(aspect));
        r.destination.aspect = aspect;
        gfx_fbd_result result;
        Write(r, &result);
        EXPECT_EQ(helper->main_mode, 1u);
        const uint8_t *fbd = reinterpret_cast<const uint8_t *>(result.descriptor);
        bool plane1 = false, plane0 = false;
        // Looks through the first 704 bytes of the descriptor, one 64-bit word at a time, instead
        // of relying on the place of the target's address. The low six bits are masked off because
        // aligned addresses leave them free for other fields.
        for (uint32_t at = 0; at + 8 <= 704; at += 8) {
            plane1 |= (Get(fbd, at, 8) & ~uint64_t(63)) == 0x280000;
            plane0 |= (Get(fbd, at, 8) & ~uint64_t(63)) == 0x200000;
        }
        // Exactly one of the two planes may turn up for each aspect; finding both would mean that
        // plane 0 is still attached as well.
        EXPECT_EQ(plane1, aspect == 0x20) << "aspect 0x20 draws plane 1";
        EXPECT_EQ(plane0, aspect == 0x10) << "plane 0 is drawn as the mode";
    }

    // Both sides QFBC with two formats: the converting copy samples the
    // source through its own format.
    const uint32_t square[4] = {0, 0, 15, 15};
    gfx_fbd_result result;
    r = Drawn(kClass40, COBJ_LAYOUT_KIND_QFBC, 12, COBJ_LAYOUT_KIND_QFBC, square, false);
    Write(r, &result);
    EXPECT_EQ(helper->layout_mismatch, 1u);
    EXPECT_EQ(helper->main_program, gfx_glsl_get_convert_copy(device));
    // Slot 1 is the copy, and its first texture is the source. The value is kept to be compared
    // with a pass whose formats agree.
    const uint64_t mismatched = TextureFormat(result, 1);
    // The same destination with a source of its own format: this clears the mismatch left in the
    // helper by the previous pass.
    r = Drawn(12, COBJ_LAYOUT_KIND_QFBC, 12, COBJ_LAYOUT_KIND_QFBC, square, false);
    Write(r, &result);
    EXPECT_EQ(helper->layout_mismatch, 0u);
    const uint64_t viewed = TextureFormat(result, 1);
    uint32_t selectors[4];
    const uint8_t identity[4] = {0, 1, 2, 3};
    // The expected word goes through the compressible variant of the source's format, with the
    // channels in their natural order.
    const uint32_t source_word = cobj_gpu_format_get_view_swizzle(cobj_gpu_format_get_compressible_variant(kClass40),
                                                                  GFX_ASPECT_COLOUR, identity, selectors);
    EXPECT_EQ(mismatched, source_word & 0x3fffffu) << "the source's own format";
    // Makes sure the first comparison means something: were both texture words equal, it could not
    // show which format the source was sampled through.
    EXPECT_NE(mismatched, viewed);
}

// The helper keeps the programs of the last pass with the formats they were chosen for. Repeating
// a request must reuse them, and a failed selection must not leave a program behind that belongs
// to another key.
TEST_F(CopyImageFragmentTest, CachesKeepTheirChoiceAndFailuresEmptyThem)
{
    const uint32_t rect[4] = {3, 5, 20, 30};
    const uint16_t blocks = Compressed16();
    const gfx_copy_image_request r = Drawn(blocks, COBJ_LAYOUT_KIND_TILED, blocks, COBJ_LAYOUT_KIND_QFBC, rect, true);
    ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
    const gfx_program_variant *main = helper->main_program, *preload = helper->preload_program;
    ASSERT_NE(main, nullptr);
    ASSERT_NE(preload, nullptr);
    // Taken by value, because preparing the next pass recomputes the requirement inside the
    // pipeline.
    const gfx_mem_requirements first = gfx_internal_pipeline_requirement(&helper->pipeline);
    // The same keys keep everything and size the same pass.
    ASSERT_EQ(gfx_copy_image_prepare(helper, &r), 0u);
    EXPECT_EQ(helper->main_program, main);
    EXPECT_EQ(helper->preload_program, preload);
    const gfx_mem_requirements again = gfx_internal_pipeline_requirement(&helper->pipeline);
    EXPECT_EQ(again.gpu_size, first.gpu_size) << "the working requirement starts afresh";

    // A missing preload program fails the pass and empties the field; the
    // next pass selects again.
    gfx_glsl_set_generator_hook(
        [](gfx_internal_glsl_kind, const gfx_glsl_target_desc *, uint32_t, gfx_glsl_source_buffer *) {});
    // Stencil into the packed format always loads the destination first.
    gfx_copy_image_request other = Drawn(153, COBJ_LAYOUT_KIND_TILED, kD24S8Packed, COBJ_LAYOUT_KIND_QFBC, rect, true);
    // This request needs a different preload and a different main program from the first one, so
    // neither can be served from what the helper holds.
    other.source.aspect = other.destination.aspect = GFX_ASPECT_STENCIL;
    // The hook writes no source, so no new program can be built and preparing reports 2.
    EXPECT_EQ(gfx_copy_image_prepare(helper, &other), 2u);
    EXPECT_EQ(helper->preload_program, nullptr);
    EXPECT_EQ(helper->main_program, main) << "the main draw's choice stays";
    // A missing main program leaves the main cache as it was.
    gfx_glsl_set_generator_hook(nullptr);
    gfx_copy_image_request unloaded = other;
    // Without the flag there is no preload to fail first, and the missing main program is what
    // stops this pass.
    unloaded.destination.view_flags = 0;
    gfx_glsl_set_generator_hook(
        [](gfx_internal_glsl_kind, const gfx_glsl_target_desc *, uint32_t, gfx_glsl_source_buffer *) {});
    const uint16_t cached = helper->main_source_format;
    EXPECT_EQ(gfx_copy_image_prepare(helper, &unloaded), 2u);
    // Program and format must stay together: a new format stored beside the old program would make
    // the next pass with that format use the wrong shader.
    EXPECT_EQ(helper->main_program, main);
    EXPECT_EQ(helper->main_source_format, cached);
    gfx_glsl_set_generator_hook(nullptr);
    // With the generator back the same request succeeds, so the failure was not remembered as a
    // result.
    ASSERT_EQ(gfx_copy_image_prepare(helper, &other), 0u) << "selected again";
    EXPECT_NE(helper->preload_program, nullptr);
    EXPECT_NE(helper->main_program, main);
}

} // namespace
