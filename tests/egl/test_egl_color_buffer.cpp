// Colour buffers: creation limits, the CRC buffer, two-phase destruction,
// mapping, wraps of dma-bufs and the sRGB switch.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "egl/src/vexa_egl_color_buffer_internal.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_fixture.h"

using egl_test::kAb24;
using egl_test::kAb24Srgb;

namespace {

// Borrows the template's current instance without taking a reference, so the result must not be
// kept across a change of the buffer's surface.
cobj_image_instance *Instance(egl_color_buffer *b)
{
    return reinterpret_cast<cobj_image_instance *>(b->surface->current);
}

} // namespace

// Both limits are inclusive and hold for each dimension by itself: 65536 x 1 is made, 65537 x 1 is
// not. The three numbers after the configuration argument are y inversion, protection and
// dedicated memory, here all off.
TEST_F(EglTest, SizesOutsideOneTo65536AreRefused)
{
    const struct {
        uint32_t width, height;
        bool made;
    } cases[] = {{0, 16, false},   {16, 0, false},   {65537, 1, false}, {1, 65537, false},
                 {65536, 1, true}, {1, 65536, true}, {1, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, c.width, c.height, nullptr, 0, 0, 0, nullptr);
        EXPECT_EQ(b != nullptr, c.made);
        if (b != nullptr) {
            EXPECT_EQ(egl_color_buffer_get_width(b), c.width);
            EXPECT_EQ(egl_color_buffer_get_height(b), c.height);
        }
        // Refused cases pass null here, which release accepts, so the loop needs no branch for
        // them.
        egl_color_buffer_release(b);
    }
}

TEST_F(EglTest, CreationRefusals)
{
    // Four samples alone are acceptable, as the CRC test below creates such a buffer; it is the
    // combination with the protection argument set to 1 that must fail.
    eglp_config msaa4 = egl_test::config(4, 1, 0, 0);
    EXPECT_EQ(egl_color_buffer_new(&display, kAb24, 16, 16, &msaa4, 0, 1, 0, nullptr), nullptr)
        << "protected multisampled";
    EXPECT_EQ(egl_color_buffer_new(nullptr, kAb24, 16, 16, nullptr, 0, 0, 0, nullptr), nullptr) << "no display";
    EXPECT_EQ(egl_color_buffer_new(&display, egl_test::word(0xBB000, 0), 16, 16, nullptr, 0, 0, 0, nullptr), nullptr)
        << "no memory layout";
    egl_color_buffer_release(nullptr);
}

TEST_F(EglTest, NewBufferHasItsDefaultsAndAPlaneOnChannel5)
{
    // The lambda captures nothing, so it converts to the plain function pointer that creation
    // takes. It finds its counter through the buffer's private data, which therefore has to be
    // still readable when the hook runs during destruction.
    auto hook = [](egl_color_buffer *b) { *static_cast<int *>(egl_color_buffer_get_private_data(b)) += 1; };
    int hooked = 0;
    egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 40, 30, nullptr, 1, 0, 0, hook);
    ASSERT_NE(b, nullptr);
    egl_color_buffer_set_private_data(b, &hooked);
    EXPECT_EQ(egl_color_buffer_get_format(b), kAb24);
    EXPECT_EQ(egl_color_buffer_get_num_planes(b), 1u);
    // A lower bound because the layout may pad rows: 40 pixels of 4 bytes need at least 160 bytes,
    // and the whole 40 x 30 plane at least 4800.
    EXPECT_GE(egl_color_buffer_get_line_stride(b, 0), 40u * 4);
    EXPECT_EQ(egl_color_buffer_get_y_inversion(b), 1u);
    EXPECT_EQ(egl_color_buffer_get_rotation(b), 0u);
    EXPECT_EQ(egl_color_buffer_get_fence(b), -1);
    EXPECT_EQ(egl_color_buffer_get_early_display(b), 0u);
    EXPECT_EQ(egl_color_buffer_is_protected(b), 0u);
    // With no crop set, the rectangle covers the whole buffer, from 0, 0 to 40, 30.
    int32_t crop[4];
    egl_color_buffer_get_crop_rectangle(b, crop);
    EXPECT_EQ(crop[0], 0);
    EXPECT_EQ(crop[1], 0);
    EXPECT_EQ(crop[2], 40);
    EXPECT_EQ(crop[3], 30);
    EXPECT_EQ(b->tracker->state, CDEPS_STATE_RENEWED);
    EXPECT_GT(ChannelBytes(EGLP_CHANNEL_COLOR_PLANE), 0u);
    EXPECT_GE(eglp_color_buffer_get_memory_size(b), 40u * 30 * 4);
    EXPECT_EQ(eglp_color_buffer_get_import_type(b), EGLP_IMPORT_OWN);
    EXPECT_EQ(eglp_color_buffer_get_dma_buf_fd(b), nullptr);
    EXPECT_TRUE(cobj_template_is_shared(b->surface));
    egl_color_buffer_release(b);
    EXPECT_EQ(hooked, 1) << "the destroy hook runs once";
}

// The factor is the sample count divided by 4 in whole numbers, except that no multisampling
// counts as 1. For a buffer 64 wide, 8 samples give a CRC layout 128 wide and 16 samples give 256,
// while 2 samples give a width of 0.
TEST_F(EglTest, CrcBufferWidthFollowsTheSampleCount)
{
    const struct {
        int32_t samples;
        uint32_t factor;
    } cases[] = {{0, 1}, {4, 1}, {2, 0}, {8, 2}, {16, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples");
        eglp_config config = egl_test::config(c.samples, c.samples != 0, 0, 0);
        egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 64, 32, &config, 0, 0, 0, nullptr);
        ASSERT_NE(b, nullptr);
        const cobj_memory_range *crc = nullptr;
        ASSERT_EQ(cobj_instance_get_crc_buffer(b->surface->current, &crc), 0u);
        cobj_memory_range expected;
        const uint32_t size[3] = {64 * c.factor, 32, 1};
        // The expected layout comes from the same helper for the scaled width, so the test checks
        // the choice of width and the header placement, not the stride formula itself.
        cobj_crc_buffer_layout(&expected, nullptr, size);
        EXPECT_EQ(crc->row_stride, expected.row_stride);
        // The 64 header bytes come before the CRC rows: they are added to the size, and the
        // range's offset points past them.
        EXPECT_EQ(crc->size, expected.size + 64) << "with its header";
        EXPECT_EQ(crc->offset, 64u);
        EXPECT_GT(ChannelBytes(EGLP_CHANNEL_CRC), 0u);
        egl_color_buffer_release(b);
    }
}

namespace {

// Lives on the test's stack while the event callback uses it, so the test has to wait for done
// before it terminates the sync object or returns.
struct held_instance {
    cobj_instance *instance;
    osup_sync_object done;
};

// The instance is released before the signal. In the other order the waiting test could read the
// channel counters while the memory was still held.
void release_held(void *, int32_t, void *data)
{
    auto *h = static_cast<held_instance *>(data);
    cobj_instance_release(h->instance);
    osup_sync_object_set_and_broadcast(&h->done);
}

} // namespace

// Destruction has two phases: releasing the buffer drops its own hold, and the memory goes back
// only when the last instance reference is gone. The pending event plays the GPU work, and its
// callback drops that last reference.
TEST_F(EglTest, LastReleaseDuringPendingWriteFreesAfterItCompletes)
{
    eglp_config config = egl_test::config(0, 0, 0, 0);
    egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 64, 64, &config, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    const cobj_memory_range *crc = nullptr;
    // Shows that this configuration gives the buffer a CRC range, so the CRC channel checks
    // further down have something to count.
    ASSERT_EQ(cobj_instance_get_crc_buffer(b->surface->current, &crc), 0u);

    // The GPU work that writes the buffer holds its instance until it ends.
    cmar_event *work = cmar_user_event_create(ctx);
    ASSERT_NE(work, nullptr);
    held_instance held;
    // This reference is what keeps both planes and CRC memory alive after the buffer is released;
    // release_held gives it back.
    held.instance = cobj_template_get_instance(b->surface);
    ASSERT_EQ(osup_sync_object_init(&held.done), 0);
    // The write has to be on the tracker before the buffer is released, so that destruction meets
    // a buffer with work still pending.
    ASSERT_EQ(cdeps_tracker_add_write(eglp_color_buffer_get_tracker(b), work, nullptr), 0u);
    ASSERT_EQ(cmar_event_add_callback(work, release_held, &held, 0), 0u);

    // The buffer pointer must not be used past this call; from here on the test looks only at the
    // channel counters.
    egl_color_buffer_release(b);
    EXPECT_GT(ChannelBytes(EGLP_CHANNEL_COLOR_PLANE), 0u) << "the write still uses the memory";
    EXPECT_GT(ChannelBytes(EGLP_CHANNEL_CRC), 0u);

    cmar_event_set_status(work, 0);
    // The callback may run on another thread, so completing the event does not by itself mean that
    // the instance is already released.
    osup_sync_object_wait(&held.done);
    osup_sync_object_term(&held.done);
    cmar_event_release(work);
    EXPECT_EQ(ChannelBytes(EGLP_CHANNEL_COLOR_PLANE), 0u);
    EXPECT_EQ(ChannelBytes(EGLP_CHANNEL_CRC), 0u);
}

namespace {

uint32_t g_maps = 0;
uint32_t g_fail_at = 0;

// Stands in for the plane mapping function and fails exactly one call, counted from zero since
// g_maps was last reset. The failing call clears the mapping, so a plane that failed cannot look
// mapped through leftover values; the other calls go to the real function.
uint32_t map_failing_at(const cmem_gpu_mem *mem, cmem_mapping *mapping)
{
    if (g_maps++ == g_fail_at) {
        memset(mapping, 0, sizeof(*mapping));
        return 2;
    }
    return cmem_gpu_mem_map(mem, mapping);
}

// The first linear colour-buffer word of `planes` planes.
uint64_t LinearWordWithPlanes(uint32_t planes)
{
    // Walks the 21-bit hardware format range and validates each word before asking for its plane
    // count. It returns 0 when nothing matches, which is why callers assert a nonzero result.
    for (uint32_t hw = 0; hw < 0x200000; hw++) {
        uint64_t f = egl_test::word(hw, COBJ_LAYOUT_LINEAR);
        if (egl_color_buffer_validate_format(f) && cobj_format_get_plane_count(&f) == planes)
            return f;
    }
    return 0;
}

} // namespace

TEST_F(EglTest, MapMakesEveryPlaneReachableAndUndoesAFailure)
{
    uint64_t two = LinearWordWithPlanes(2);
    ASSERT_NE(two, 0u);
    egl_color_buffer *b = egl_color_buffer_new(&display, two, 64, 32, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);

    g_maps = 0;
    // Index 1 is the second call: plane 0 maps, plane 1 fails, and the buffer must then unmap
    // plane 0 again instead of staying half mapped.
    g_fail_at = 1;
    eglp_color_buffer_map_fn_set(map_failing_at);
    EXPECT_EQ(egl_color_buffer_map(b), EGLP_BAD_ALLOC);
    // Null puts the normal mapping function back, which the successful map below depends on.
    eglp_color_buffer_map_fn_set(nullptr);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(egl_color_buffer_get_mapped_address(b, i), nullptr) << i;
        EXPECT_EQ(b->plane_memory[i].mapping.cpu, nullptr) << "plane " << i << " left mapped";
    }

    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    for (uint32_t i = 0; i < 2; i++) {
        auto *p = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, i));
        ASSERT_NE(p, nullptr) << i;
        // Each plane gets its own value, 0x5A for plane 0 and 0x5B for plane 1, so a mapping that
        // returned the same address twice would show up when plane 1 is read back.
        memset(p, 0x5A + i, egl_color_buffer_get_line_stride(b, i));
    }
    egl_color_buffer_flush_mapping_to_gpu(b);
    egl_color_buffer_unmap(b);
    EXPECT_EQ(egl_color_buffer_get_mapped_address(b, 0), nullptr);
    // Mapping again after the unmap proves that the bytes live in the buffer's memory and not in
    // the mapping.
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    egl_color_buffer_flush_mapping_to_cpu(b);
    EXPECT_EQ(static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 1))[0], 0x5B) << "contents kept";
    egl_color_buffer_release(b);
}

// Import type 2 reads back as EGLP_IMPORT_DMA_BUF. The wrap needs 32 rows of 256 bytes from offset
// 4096, so it ends at 12288, well inside the 65536 bytes of the dma-buf.
TEST_F(EglTest, WrapOfADmaBufSharesItsBytes)
{
    int fd = MakeDmaBuf(64 * 1024);
    ASSERT_GE(fd, 0);
    egl_color_buffer *b =
        egl_color_buffer_wrap_external(&display, 2, &fd, 4096, 256, 64, 32, nullptr, kAb24, 0, 0, 1, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(egl_color_buffer_get_line_stride(b, 0), 256u);
    ASSERT_NE(eglp_color_buffer_get_dma_buf_fd(b), nullptr);
    // The buffer reports the caller's own descriptor number, not a duplicate's; the test still
    // closes that descriptor itself after the release.
    EXPECT_EQ(*eglp_color_buffer_get_dma_buf_fd(b), fd);
    EXPECT_EQ(eglp_color_buffer_get_import_type(b), EGLP_IMPORT_DMA_BUF);
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    memset(egl_color_buffer_get_mapped_address(b, 0), 0xC3, 256);
    egl_color_buffer_flush_mapping_to_gpu(b);
    uint8_t byte = 0;
    // Reading through the descriptor bypasses the buffer's mapping, so a match shows real sharing
    // and the right starting offset.
    ASSERT_EQ(pread(fd, &byte, 1, 4096), 1);
    EXPECT_EQ(byte, 0xC3) << "the plane starts at the given offset of the dma-buf";
    egl_color_buffer_release(b);
    close(fd);
}

TEST_F(EglTest, WrapRefusals)
{
    int fd = MakeDmaBuf(64 * 1024);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(egl_color_buffer_wrap_external(&display, 1, &fd, 0, 256, 64, 32, nullptr, kAb24, 0, 0, 0, nullptr),
              nullptr)
        << "import type 1";
    EXPECT_EQ(egl_color_buffer_wrap_external(&display, 2, &fd, -4, 256, 64, 32, nullptr, kAb24, 0, 0, 0, nullptr),
              nullptr)
        << "negative offset";
    EXPECT_EQ(egl_color_buffer_wrap_external(&display, 2, &fd, 0, -256, 64, 32, nullptr, kAb24, 1, 0, 0, nullptr),
              nullptr)
        << "negative stride with y inversion";
    // 1024 rows of 256 bytes come to 262144 bytes, four times the size of the dma-buf.
    EXPECT_EQ(egl_color_buffer_wrap_external(&display, 2, &fd, 0, 256, 64, 1024, nullptr, kAb24, 0, 0, 0, nullptr),
              nullptr)
        << "larger than the dma-buf";

    // Bottom-up rows: the plane data sits a lead of 31 rows before the
    // offset's row.
    const uint64_t lead = 31 * 256;
    // The lead is 7936 bytes, so this offset is 7680 and the lowest row in memory would start at
    // -256. With the offset at exactly 7936 that row starts at 0, which is the first accepted
    // value.
    EXPECT_EQ(egl_color_buffer_wrap_external(&display, 2, &fd, static_cast<int32_t>(lead) - 256, -256, 64, 32, nullptr,
                                             kAb24, 0, 0, 0, nullptr),
              nullptr)
        << "offset below the lead";
    egl_color_buffer *b = egl_color_buffer_wrap_external(&display, 2, &fd, static_cast<int32_t>(lead), -256, 64, 32,
                                                         nullptr, kAb24, 0, 0, 0, nullptr);
    EXPECT_NE(b, nullptr) << "offset at the lead";
    egl_color_buffer_release(b);

    egl_color_buffer_plane_desc none;
    // Zeroed import types mean that no plane is given, in which case the buffer allocates its own
    // memory instead of importing any.
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(egl_color_buffer_wrap_external_planar(&display, &none, 16, 16, nullptr, kAb24, 0, 0, 0, 1, nullptr),
              nullptr)
        << "memory of its own cannot take the caller's CRC permission";
    b = egl_color_buffer_wrap_external_planar(&display, &none, 16, 16, nullptr, kAb24, 0, 0, 0, 0, nullptr);
    EXPECT_NE(b, nullptr) << "no plane given: memory of its own";
    egl_color_buffer_release(b);
    close(fd);
}

TEST_F(EglTest, SrgbSwitchFlipsBit20OfEightBitUnormFormatsOnly)
{
    egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 32, 32, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    // Kept for pointer comparison only, because a switch that changes the format replaces the
    // template.
    cobj_template *first = b->surface;
    EXPECT_EQ(eglp_color_buffer_set_srgb(b, 0), 0u);
    EXPECT_EQ(b->surface, first) << "nothing to change";
    EXPECT_EQ(eglp_color_buffer_set_srgb(b, 1), 0u);
    EXPECT_EQ(egl_color_buffer_get_format(b), kAb24Srgb);
    EXPECT_NE(b->surface, first);
    EXPECT_EQ(cobj_surface_get_format(b->surface), kAb24Srgb);
    // The new template must point at the existing plane allocation; otherwise the switch would
    // lose the buffer's contents.
    EXPECT_EQ(Instance(b)->planes[0].address, b->plane_memory[0].mem.address) << "same memory";
    EXPECT_EQ(eglp_color_buffer_set_srgb(b, 0), 0u);
    EXPECT_EQ(egl_color_buffer_get_format(b), kAb24);
    egl_color_buffer_release(b);

    uint64_t yuv = LinearWordWithPlanes(2);
    ASSERT_NE(yuv, 0u);
    ASSERT_TRUE(cobj_format_is_yuv(&yuv));
    b = egl_color_buffer_new(&display, yuv, 32, 32, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    // For YUV the call still reports success, so a caller cannot tell from the result whether the
    // format changed.
    EXPECT_EQ(eglp_color_buffer_set_srgb(b, 1), 0u);
    EXPECT_EQ(egl_color_buffer_get_format(b), yuv) << "YUV is left alone";
    egl_color_buffer_release(b);
}

// Covers state that is stored on the buffer and read back, then who owns what when a buffer or a
// surface is attached to something else.
TEST_F(EglTest, AttributesPropertiesAndGroups)
{
    egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 8, 8, nullptr, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    egl_color_buffer_set_age(b, 3);
    egl_color_buffer_increment_age(b);
    EXPECT_EQ(egl_color_buffer_get_age(b), 4);
    egl_color_buffer_set_transform(b, 270, 1);
    EXPECT_EQ(egl_color_buffer_get_rotation(b), 270u);
    EXPECT_EQ(egl_color_buffer_get_y_inversion(b), 1u);
    const int32_t crop[4] = {1, 2, 3, 4};
    egl_color_buffer_set_crop_rectangle(b, crop);
    int32_t out[4];
    egl_color_buffer_get_crop_rectangle(b, out);
    EXPECT_EQ(memcmp(crop, out, sizeof(out)), 0);

    int a = 0, c = 0;
    // Starts out non-null so that the check proves the lookup writes null for an absent key, not
    // that it leaves the variable alone.
    void *value = &c;
    egl_color_buffer_user_property_get(b, 7, &value);
    EXPECT_EQ(value, nullptr) << "absent key";
    EXPECT_EQ(egl_color_buffer_user_property_set(b, 7, &a), 1u);
    EXPECT_EQ(egl_color_buffer_user_property_set(b, 7, &c), 1u);
    egl_color_buffer_user_property_get(b, 7, &value);
    EXPECT_EQ(value, &c) << "the last value set";

    egl_color_buffer_group *g = egl_color_buffer_group_create(&display, 2);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(egl_color_buffer_group_get_num_layers(g), 2u);
    EXPECT_EQ(egl_color_buffer_group_get_layer(g, 1), nullptr);
    egl_color_buffer_group_set_layer(g, 1, b);
    EXPECT_EQ(egl_color_buffer_group_get_layer(g, 1), b);
    egl_color_buffer_group_free(g);
    // Neither setting the layer nor freeing the group touches the count, so whoever puts a buffer
    // in a group has to keep it alive for as long as the group refers to it.
    EXPECT_EQ(b->refcount, 1) << "the group never owned the buffer";

    cobj_template *msaa = &cobj_image_surface_create(ctx, 0xF, 8, 8, 4, kAb24, 0)->base;
    eglp_color_buffer_set_msaa_surface(b, msaa);
    // The buffer holds a reference of its own after the set, so the creator's can go at once. The
    // getter hands out a further reference, which the caller has to release as done below.
    cobj_template_release(msaa);
    cobj_template *got = eglp_color_buffer_get_msaa_surface(b);
    EXPECT_EQ(got, msaa);
    cobj_template_release(got);
    egl_color_buffer_release(b);
}

// A block-compressed buffer has two planes, header and body, in a single allocation. The body is
// found by its offset from the header's start, and the layout parameters decide its alignment:
// 1024 for 3, 4096 for 11.
TEST_F(EglTest, BlockCompressedBodiesShareTheirHeadersRange)
{
    const struct {
        uint64_t params;
        uint64_t align;
    } cases[] = {{3, 1024}, {11, 4096}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "parameters " << c.params);
        uint64_t f = egl_test::word(0xBB000, COBJ_LAYOUT_QFBC, c.params);
        ASSERT_TRUE(egl_color_buffer_validate_format(f));
        egl_color_buffer *b = egl_color_buffer_new(&display, f, 64, 64, nullptr, 0, 0, 0, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(egl_color_buffer_get_num_planes(b), 2u);
        // Plane 1 has an address but no memory object, so freeing and size accounting go through
        // plane 0 alone.
        EXPECT_EQ(b->plane_memory[1].memory, nullptr) << "the body owns no memory";
        EXPECT_EQ(b->plane_memory[1].mem.address, b->plane_memory[0].mem.address);
        EXPECT_GT(b->planes[1].offset, 0);
        EXPECT_EQ(static_cast<uint64_t>(b->planes[1].offset) % c.align, 0u);
        EXPECT_EQ(eglp_color_buffer_get_memory_size(b), cmem_gpu_mem_get_size(&b->plane_memory[0].mem))
            << "one range counted once";
        ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
        const auto *header = static_cast<const uint8_t *>(egl_color_buffer_get_mapped_address(b, 0));
        // Runs up to the body's offset, so any alignment gap after the header is checked as well.
        for (int64_t i = 0; i < b->planes[1].offset; i++)
            ASSERT_EQ(header[i], 0) << "the header starts cleared, byte " << i;
        egl_color_buffer_release(b);
    }
}

TEST_F(EglTest, CompressedWrapPutsTheBodyAfterTheHeaderInOneImport)
{
    int fd = MakeDmaBuf(256 * 1024);
    ASSERT_GE(fd, 0);
    uint64_t f = egl_test::word(0xBB000, COBJ_LAYOUT_QFBC, 3);
    egl_color_buffer_plane_desc desc;
    memset(&desc, 0, sizeof(desc));
    desc.fd[0] = fd;
    desc.import_type[0] = EGLP_IMPORT_DMA_BUF;
    // Entry 0 is the only one filled in: for a compressed format it describes header and body
    // together, and the body's place is computed.
    desc.offset[0] = 8192;
    egl_color_buffer *b =
        egl_color_buffer_wrap_external_planar(&display, &desc, 64, 64, nullptr, f, 0, 0, 1, 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->surface_flags, 0x189u) << "compressed variant";
    ASSERT_NE(b->plane_memory[0].memory, nullptr);
    EXPECT_EQ(b->plane_memory[0].memory->import_type, EGLP_IMPORT_DMA_BUF);
    EXPECT_EQ(b->plane_memory[1].memory, nullptr);
    EXPECT_EQ(b->planes[1].offset % 1024, 0);
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    *static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 1)) = 0x77;
    egl_color_buffer_flush_mapping_to_gpu(b);
    uint8_t byte = 0;
    // The body's offset counts from the start of the header, so its place in the dma-buf is that
    // offset plus 8192.
    ASSERT_EQ(pread(fd, &byte, 1, 8192 + b->planes[1].offset), 1);
    EXPECT_EQ(byte, 0x77) << "the body sits after the header from the given offset";
    egl_color_buffer_release(b);
    close(fd);
}

// Here each plane has its own entry, though they all name the same descriptor. Their offsets count
// from the start of the dma-buf, unlike a compressed body's, which counts from its header.
TEST_F(EglTest, ThreePlanesOfOneDescriptorKeepTheirOffsets)
{
    uint64_t f = LinearWordWithPlanes(3);
    ASSERT_NE(f, 0u);
    int fd = MakeDmaBuf(64 * 1024);
    ASSERT_GE(fd, 0);
    egl_color_buffer_plane_desc desc;
    memset(&desc, 0, sizeof(desc));
    const int32_t offsets[3] = {0, 16384, 24576};
    for (uint32_t i = 0; i < 3; i++) {
        desc.fd[i] = fd;
        desc.import_type[i] = EGLP_IMPORT_DMA_BUF;
        desc.offset[i] = offsets[i];
        desc.line_stride[i] = i == 0 ? 128 : 64;
    }
    egl_color_buffer *b =
        egl_color_buffer_wrap_external_planar(&display, &desc, 64, 32, nullptr, f, 0, 0, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(b->planes[i].offset, offsets[i]) << i;
        *static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, i)) = static_cast<uint8_t>(0x10 + i);
    }
    egl_color_buffer_flush_mapping_to_gpu(b);
    for (uint32_t i = 0; i < 3; i++) {
        uint8_t byte = 0;
        // The planes hold 0x10, 0x11 and 0x12, so two planes that landed on the same bytes would
        // be noticed.
        ASSERT_EQ(pread(fd, &byte, 1, offsets[i]), 1);
        EXPECT_EQ(byte, 0x10 + i) << "plane " << i;
    }
    egl_color_buffer_release(b);

    // Clearing one import type leaves a partial description, which is refused; only a description
    // with no plane at all falls back to memory of its own.
    desc.import_type[2] = 0;
    EXPECT_EQ(egl_color_buffer_wrap_external_planar(&display, &desc, 64, 32, nullptr, f, 0, 0, 0, 0, nullptr), nullptr)
        << "every plane of the format must be given";
    close(fd);
}

TEST_F(EglTest, DedicatedPlanesGetKernelMemoryOfTheirOwn)
{
    egl_color_buffer *b = egl_color_buffer_new(&display, kAb24, 64, 64, nullptr, 0, 0, 1, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->plane_memory[0].memory, nullptr);
    EXPECT_NE(b->plane_memory[0].memory->handle, 0u);
    // 64 x 64 pixels of 4 bytes are 16384 bytes, which is four pages of 4096.
    EXPECT_EQ(b->plane_memory[0].memory->pages, 4u);
    EXPECT_EQ(ChannelBytes(EGLP_CHANNEL_COLOR_PLANE), 0u) << "not from the plane heap";
    ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
    memset(egl_color_buffer_get_mapped_address(b, 0), 1, 64 * 4);
    egl_color_buffer_release(b);

    // Block-compressed buffers start cleared, from a heap of their own.
    b = egl_color_buffer_new(&display, egl_test::word(0xBB000, COBJ_LAYOUT_QFBC, 3), 64, 64, nullptr, 0, 0, 1, nullptr);
    ASSERT_NE(b, nullptr);
    // The dedicated argument is 1 here too, but the zero handle and the channel bytes show that
    // the plane came from the heap.
    EXPECT_EQ(b->plane_memory[0].memory->handle, 0u);
    EXPECT_GT(ChannelBytes(EGLP_CHANNEL_COLOR_PLANE), 0u);
    egl_color_buffer_release(b);
}
