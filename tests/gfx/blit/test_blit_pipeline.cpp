// Pipeline descriptions of internal draws, what a draw reserves, and the
// sizing and placement of thread storage.

#include <gtest/gtest.h>

#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "tests/gfx/blit/blit_draw_fixture.h"

namespace {

using namespace blit_draw_test;

// Three threads of storage factor (48 threads a core) on 12 cores.
class BlitPipelineTest : public DeviceTest<3, 0xfff> {
  protected:
    // Starts from an empty requirement, so the result holds only what this one description and
    // program add. Each call also checks that the returned alignment matches the one left in the
    // requirement, so a test may rely on either.
    gfx_mem_requirements Size(const gfx_pipeline_desc &desc, const gfx_program_variant *program,
                              uint32_t *alignment = nullptr)
    {
        gfx_mem_requirements r = {};
        uint32_t a = gfx_pipeline_descriptor_size(&desc, &r, program);
        EXPECT_EQ(a, r.gpu_alignment) << "the returned alignment is the requirement's";
        if (alignment != nullptr)
            *alignment = a;
        return r;
    }

    // The description is zeroed before the init call, so a field that init might leave alone reads
    // as zero and not as leftover stack contents.
    static gfx_pipeline_desc Desc(uint8_t components, uint8_t samples, uint8_t textures, uint8_t images,
                                  uint32_t uniforms)
    {
        gfx_pipeline_desc d = {};
        gfx_pipeline_desc_init(&d, components, samples, textures, images, uniforms);
        return d;
    }
};

// One count serves both kinds of resource. With images present the texture count is dropped: 5
// textures and 3 images give a count of 3 and variant 0. Variant 1 covers textures, and also a
// draw that has neither.
TEST_F(BlitPipelineTest, InitChoosesTheResourceFormFromTheImageCount)
{
    struct Case {
        uint8_t textures, images;
        uint8_t count, variant;
        bool uses_images;
    };
    const Case cases[] = {
        {3, 0, 3, 1, false}, // textures take texture descriptors
        {0, 3, 3, 0, true},  // images whatever the texture count
        {5, 3, 3, 0, true},
        {0, 0, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.textures) << " textures, " << int(c.images) << " images");
        gfx_pipeline_desc d = {};
        // 99 differs from the 24 passed to init, so a uniform size that init kept or added to
        // would show up in the last check.
        d.uniform_bytes = 99; // replaced
        gfx_pipeline_desc_init(&d, 2, 4, c.textures, c.images, 24);
        EXPECT_EQ(d.texture_count, c.count);
        EXPECT_EQ(d.variant, c.variant);
        EXPECT_EQ(gfx_pipeline_desc_uses_images(&d), c.uses_images);
        EXPECT_EQ(d.vertex_components, 2u);
        EXPECT_EQ(d.sample_count, 4u);
        EXPECT_EQ(d.uniform_bytes, 24u);
    }
    gfx_pipeline_desc d = Desc(2, 1, 1, 0, 0);
    gfx_pipeline_desc_set_uniform_bytes(&d, 144);
    EXPECT_EQ(d.uniform_bytes, 144u);
    EXPECT_EQ(d.texture_count, 1u) << "nothing else changes";
}

TEST_F(BlitPipelineTest, WithoutAProgramOnlyTheViewportIsReserved)
{
    // The descriptions range from empty to 8 textures with 4096 uniform bytes, yet one size and
    // one alignment are expected for all three: with a null program the description does not
    // influence the reservation.
    const gfx_pipeline_desc descs[] = {Desc(0, 1, 0, 0, 0), Desc(4, 16, 8, 0, 4096), Desc(3, 1, 0, 2, 24)};
    for (const gfx_pipeline_desc &d : descs) {
        uint32_t alignment = 0;
        gfx_mem_requirements r = Size(d, nullptr, &alignment);
        EXPECT_EQ(r.gpu_size, 80u);
        EXPECT_EQ(alignment, 32u);
        EXPECT_EQ(r.arena_size, 0u);
        EXPECT_EQ(r.host_size + r.heap_size + r.dedicated_size, 0u);
    }
    // Added to what is there; a larger alignment stays.
    gfx_mem_requirements r = {};
    // The viewport's 80 bytes go on top of the 1000 already there, giving 1080, and the larger of
    // the alignments 128 and 32 is kept. With no program even a null description is accepted.
    r.gpu_size = 1000;
    r.gpu_alignment = 128;
    EXPECT_EQ(gfx_pipeline_descriptor_size(nullptr, &r, nullptr), 128u);
    EXPECT_EQ(r.gpu_size, 1080u);
}

TEST_F(BlitPipelineTest, VerticesConstantsAndUniformsAddTheirBoundsToTheProgramsResources)
{
    FragmentProgram plain;
    // Twenty bytes starting at offset 4 touch three 8-byte words: 0 to 7, 8 to 15 and 16 to 23.
    // The last case below expects 8 * 3 + 8 = 32 extra bytes for them.
    FragmentProgram constants(4, std::vector<uint8_t>(20, 0x33)); // bytes 4 to 23: three words
    // Measured with no vertices, uniforms or textures. The cases compare against this base, so the
    // size of the program's own tables need not be spelled out here.
    const gfx_mem_requirements base = Size(Desc(0, 1, 0, 0, 0), &plain.variant);
    EXPECT_GT(base.gpu_size, 80u) << "the program's uniform-buffer table and the draw resources";

    struct Case {
        const char *what;
        gfx_pipeline_desc desc;
        const FragmentProgram *program;
        uint32_t extra;
        uint32_t min_alignment;
    };
    // The parts simply add up. For 3 components and 24 uniform bytes the extra is (24 + 16) + (16
    // * 3 + 128) = 216 bytes, with nothing shared between the two.
    const Case cases[] = {
        {"4 components", Desc(4, 1, 0, 0, 0), &plain, 16 * 4 + 128, 64},
        {"2 components", Desc(2, 1, 0, 0, 0), &plain, 16 * 2 + 128, 64},
        {"uniforms", Desc(0, 1, 0, 0, 100), &plain, 100 + 16, 32},
        {"uniforms and vertices", Desc(3, 1, 0, 0, 24), &plain, 24 + 16 + 16 * 3 + 128, 64},
        {"three constant words", Desc(0, 1, 0, 0, 0), &constants, 8 * 3 + 8, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t alignment = 0;
        gfx_mem_requirements r = Size(c.desc, &c.program->variant, &alignment);
        EXPECT_EQ(r.gpu_size, base.gpu_size + c.extra);
        // The remainder check alone would accept an alignment of 0, so the lower bound is needed
        // as well. Together they allow a stricter alignment as long as it is a multiple of the
        // minimum.
        EXPECT_GE(alignment, c.min_alignment);
        EXPECT_EQ(alignment % c.min_alignment, 0u);
    }
}

TEST_F(BlitPipelineTest, TexturesReserveDescriptorSlotsInTheLastAreaImagesDoNot)
{
    FragmentProgram program;
    const gfx_mem_requirements none = Size(Desc(0, 1, 0, 0, 0), &program.variant);
    EXPECT_EQ(none.arena_size, 0u) << "no textures, no slots";

    // Single-sampled slots are sized for three planes: 32 bytes each.
    const gfx_mem_requirements three = Size(Desc(0, 1, 3, 0, 0), &program.variant);
    // A lower bound of 96 bytes, not an exact size, so padding in the reservation does not fail
    // the test.
    EXPECT_GE(three.arena_size, 3u * 32u);
    EXPECT_GE(three.arena_alignment, 32u);
    EXPECT_GT(three.gpu_size, none.gpu_size) << "the layout of three textures";
    // Four samples of one plane: 64 bytes a texture.
    const gfx_mem_requirements ms = Size(Desc(0, 4, 3, 0, 0), &program.variant);
    // The same three textures at 4 samples instead of 1 double the bound from 96 to 192 bytes, so
    // the slot size has to follow the sample count of the description.
    EXPECT_GE(ms.arena_size, 3u * 64u);

    // Images bind through the compute-style tables in descriptor memory.
    const gfx_mem_requirements images = Size(Desc(0, 1, 0, 2, 0), &program.variant);
    EXPECT_EQ(images.arena_size, 0u);
    // The layout table is indexed by the image count, 2 here. Its size has to appear in GPU memory
    // while the arena stays at 0.
    EXPECT_GE(images.gpu_size, none.gpu_size + gfx_builtin_storage_image_layouts[2].total_size);
}

TEST(BlitThreadStorageClassTest, ClassesCountPowersOfTwoFromOneByte)
{
    struct Case {
        uint32_t bytes, size_class;
    };
    // The class is the exponent of the next power of two at or above the size: 17 bytes need 32,
    // hence class 5. Sizes 0 and 1 share class 0. Above 2^31 the class is 32, so turning a class
    // back into bytes takes a 64-bit shift.
    const Case cases[] = {{0, 0},   {1, 0},      {2, 1},      {3, 2},         {16, 4},
                          {17, 5},  {32768, 15}, {32769, 16}, {1u << 31, 31}, {(1u << 31) + 1, 32},
                          {~0u, 32}};
    for (const Case &c : cases)
        EXPECT_EQ(gfx_thread_storage_class(c.bytes), c.size_class) << c.bytes;
}

TEST_F(BlitPipelineTest, SharedClassesUpTo32KBOnlySetTheirBitOthersAddEveryThreadsStorage)
{
    // 16 * 3 * 12 = 576 threads on the fixture's device.
    const uint64_t threads = 16u * 3u * 12u;
    struct Case {
        uint32_t bytes;
        uint8_t sharing;
        uint32_t mask;
        uint64_t added; // storage of every thread, without the block slack
    };
    // Sizes are rounded up to their class before they are multiplied: 100 bytes become 128, so
    // unshared storage adds 128 * 576 = 73728 bytes. When shared, the same size only sets bit 7. A
    // size of 0 leaves the requirement alone either way.
    const Case cases[] = {
        {0, 1, 0, 0},
        {0, 0, 0, 0},
        {1, 1, 1u << 0, 0},
        {100, 1, 1u << 7, 0},
        {32768, 1, 1u << 15, 0},
        {32769, 1, 0, 65536 * threads}, // class 16 has no shared buffer
        {1, 0, 0, 1 * threads},
        {100, 0, 0, 128 * threads},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, sharing " << int(c.sharing));
        // All three fields start out nonzero, so a call that overwrites a field instead of adding
        // to it is caught.
        gfx_tls_requirement t = {7, 16, 0x100};
        gfx_thread_storage_size_add(&t, c.bytes, device, c.sharing);
        EXPECT_EQ(t.mask, 0x100u | c.mask);
        if (c.added == 0) {
            EXPECT_EQ(t.bytes, 7u);
            EXPECT_EQ(t.alignment, 16u);
        } else {
            // The extra 4096 bytes leave room for placement to round its start up to a block
            // boundary. For 100 unshared bytes the total is 7 + 73728 + 4096 = 77831.
            EXPECT_EQ(t.bytes, 7u + c.added + 4096u);
            EXPECT_EQ(t.alignment, 4096u);
        }
    }
}

TEST_F(BlitPipelineTest, PlacementTakesTheSharedBufferOrTheNextBlocksOfTheCursor)
{
    // The shared buffers of classes 0 and 15 have to exist before placement, which is expected to
    // return their addresses. The next check rules out a zero address, which would let the class
    // 15 comparison below pass as 0 equal to 0.
    ASSERT_EQ(gfx_device_ensure_thread_storage(device, (1u << 0) | (1u << 15)), 0u);
    ASSERT_NE(device->thread_storage[15].address, 0u);
    const uint64_t per_class16 = 16u * 3u * 12u * 65536u;

    // The cursor is deliberately not a multiple of 4096, so even a mere rounding of it would be
    // noticed.
    uint64_t cursor = 0x1234;
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 0, device, 1), 0u) << "no storage";
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 0, device, 0), 0u);
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 1, device, 1), device->thread_storage[0].address);
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 32768, device, 1), device->thread_storage[15].address);
    EXPECT_EQ(cursor, 0x1234u) << "shared storage takes nothing of the cursor";

    // Dedicated: from cursor 0 the first block, then the first multiple of
    // 4096 at or after the storage of every thread.
    cursor = 0;
    // Sharing is requested, but class 16 has no shared buffer, so the cursor is used. The 0
    // returned here is a position, unlike the 0 for no storage above.
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 32769, device, 1), 0u);
    EXPECT_EQ(cursor, per_class16);
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 32769, device, 0), (per_class16 + 4095) & ~uint64_t(4095));
    const uint64_t threads = 16u * 3u * 12u;
    // Three bytes round up to 4. The cursor moves from 1 to the boundary at 4096 and ends at 4096
    // + 4 * 576 = 6400. It is left unaligned, as rounding takes place at the start of the next
    // placement.
    cursor = 1;
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 3, device, 0), 4096u);
    EXPECT_EQ(cursor, 4096u + 4u * threads);
}

TEST_F(BlitPipelineTest, EachSharedBufferHoldsEveryThreadOfItsClass)
{
    ASSERT_EQ(gfx_device_ensure_thread_storage(device, (1u << 0) | (1u << 9)), 0u);
    const uint64_t threads = 16u * 3u * 12u;
    // The buffers may be larger than asked for, so their sizes are lower bounds: 576 bytes for
    // class 0 and 512 * 576 = 294912 for class 9. The computed size below is exact.
    EXPECT_GE(cmem_gpu_mem_get_size(&device->thread_storage[0]), 1u * threads);
    EXPECT_GE(cmem_gpu_mem_get_size(&device->thread_storage[9]), 512u * threads);
    EXPECT_EQ(gfx_thread_storage_bytes(9, device), 512u * threads);
}

// 256 units of factor on 16 cores: the storage of class 16 is exactly
// 2^32 bytes, which wraps a 32-bit product to 0.
class BlitLargeStorageTest : public DeviceTest<256, 0xffff> {};

TEST_F(BlitLargeStorageTest, StorageBeyondThirtyTwoBitsSaturatesAndItsReservationFails)
{
    // There are 16 * 256 * 16 = 65536 threads, and 65536 bytes for each makes 2^32. Class 15 needs
    // half of that and still fits 32 bits.
    EXPECT_EQ(gfx_thread_storage_bytes(16, device), uint64_t(1) << 32);
    EXPECT_EQ(gfx_thread_storage_bytes(15, device), uint64_t(1) << 31);
    gfx_tls_requirement t = {};
    gfx_thread_storage_size_add(&t, 32769, device, 1);
    // The true need is 2^32 plus the slack of 4096 bytes. Cut to 32 bits it would be just 4096, a
    // size that could be reserved and then overrun by the threads.
    EXPECT_EQ(t.bytes, UINT32_MAX) << "saturated, not wrapped to a sliver";
    // One more job leaves it saturated.
    gfx_thread_storage_size_add(&t, 100, device, 0);
    EXPECT_EQ(t.bytes, UINT32_MAX);
    // The nonzero start makes the merge add 4096 to a value already at the limit, where a plain
    // 32-bit sum would wrap to 4095.
    gfx_tls_requirement sum = {4096, 4096, 0};
    gfx_tls_requirement_merge(&sum, &t);
    EXPECT_EQ(sum.bytes, UINT32_MAX);

    // Placement moves the cursor by the whole storage.
    uint64_t cursor = 0;
    // The cursor has 64 bits, so placement does not clamp as the requirement does.
    EXPECT_EQ(gfx_thread_storage_place(&cursor, 32769, device, 0), 0u);
    EXPECT_EQ(cursor, uint64_t(1) << 32);

    // A requirement carrying it cannot be reserved: GPU memory runs out.
    gfx_cmd_memory mem;
    ASSERT_EQ(gfx_cmd_memory_init(&mem, &bc, 16384), 0u);
    gfx_cmd_cursor at = {};
    at.memory = &mem;
    at.context = &bc;
    gfx_mem_requirements r = {};
    // The saturated size is passed on as a heap request, so the overflow surfaces as an allocation
    // failure and not as a buffer that is too small. The heap address has to stay 0 after the
    // failure.
    r.heap_size = t.bytes;
    r.heap_alignment = t.alignment;
    EXPECT_EQ(gfx_cmd_memory_alloc(&at, &r), GFX_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(at.heap_address, 0u);
    // Adding more to it in a merged requirement stays saturated as well.
    gfx_mem_requirements merged = r;
    gfx_mem_requirements_merge(&merged, &r);
    EXPECT_EQ(merged.heap_size, UINT32_MAX);
    // Reached even when a check above fails, because everything after the initialisation uses
    // EXPECT, which does not leave the test.
    gfx_cmd_memory_term(&mem);
}

} // namespace
