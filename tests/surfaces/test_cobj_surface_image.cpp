// COBJ image surfaces: placement of planes, wrapping, copies, CRC buffers,
// versions and contents state.

#include <vector>

#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Linear;
using cobj_test::kRgba8Tiled;

// Checks image surfaces by creating small ones on the fixture's device context and reading
// instance fields, reference counts and channel byte sums directly. Make records each template it
// creates, and TearDown releases the recorded ones before the base class checks that the memory
// channels are empty. A test that takes an instance reference of its own must therefore drop it
// before it ends, or that final check reports the bytes still held. Wrapped surfaces are not
// recorded; the tests that make them release them in place. The layout test near the end calls the
// stride computation without a device.
class ImageTest : public CobjSurfaceTest {
  protected:
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    // Callers repeat the null check with ASSERT_NE before they touch the template. Depth is fixed
    // at 1, so a test that needs slices calls the create function itself.
    cobj_image_surface_template *Make(uint32_t w, uint32_t h, uint32_t layout_flags = 0, cobj_format f = kRgba8Tiled)
    {
        cobj_image_surface_template *t = cobj_image_surface_create(ctx, kFlags, w, h, 1, f, layout_flags);
        EXPECT_NE(t, nullptr);
        made.push_back(t);
        return t;
    }

    // The cast relies on the generic instance being the first member, `base`, of the image
    // instance. The pointer is borrowed: no reference is counted, and after
    // cobj_template_new_instance it no longer names the template's current instance, so look it up
    // again.
    static cobj_image_instance *Image(cobj_template *t) { return reinterpret_cast<cobj_image_instance *>(t->current); }
    static cobj_image_instance *Image(cobj_image_surface_template *t) { return Image(&t->base); }

    void TearDown() override
    {
        // Releasing the templates must come before the base TearDown, which expects zero bytes in
        // the channels and then releases the context that the surfaces live on.
        for (auto *t : made)
            cobj_template_release(&t->base);
        made.clear();
        CobjSurfaceTest::TearDown();
    }

    std::vector<cobj_image_surface_template *> made;
};

TEST_F(ImageTest, SurfacesOfAPageOrMoreArePageAligned)
{
    // Sizes follow from 16 x 16 tiles of 1024 bytes: 32 x 32 is four tiles, 4096 bytes, and 64 x
    // 64 is sixteen tiles, 16384 bytes. The last case is a single tile again, where only the flag
    // raises the alignment from 2^6 to 2^12.
    const struct {
        uint32_t w, h, flags;
        uint64_t total;
        uint32_t log2_align;
    } cases[] = {
        {16, 16, COBJ_USAGE_TEXEL, 1024, 6},  // one tile, the plane's own alignment
        {32, 16, COBJ_USAGE_TEXEL, 2048, 6},  // two tiles, still under a page
        {32, 32, COBJ_USAGE_TEXEL, 4096, 12}, // exactly a page
        {64, 64, COBJ_USAGE_TEXEL, 16384, 12}, {16, 16, COBJ_USAGE_TEXEL | COBJ_LAYOUT_FLAG_PAGE_ALIGN, 1024, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
        cobj_image_surface_template *t = Make(c.w, c.h, c.flags);
        ASSERT_NE(t, nullptr);
        cobj_image_instance *im = Image(t);
        EXPECT_EQ(im->planes[0].size, c.total);
        EXPECT_GE(im->log2_align, c.log2_align);
        // The check above is only a lower bound and would also pass if small surfaces were page
        // aligned, so the cases under a page need this upper bound too.
        if (c.log2_align == 6) {
            EXPECT_LT(im->log2_align, 12);
        }
        EXPECT_EQ(im->planes[0].address % (1ull << c.log2_align), 0u);
        // A surface that owns its memory starts versioned at generation 1, with no channel defined
        // and no CRC buffer until one is asked for.
        EXPECT_EQ(im->base.generation, 1u);
        EXPECT_EQ(im->crc_state, (uint32_t)COBJ_CRC_NONE);
        EXPECT_EQ(im->contents, 0u);
    }
    // The five surfaces are still alive in `made`, so the channel holds their sum, 24576 bytes. It
    // counts plane sizes, not pages: the page-aligned single tile adds 1024, not 4096.
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 1024u + 2048 + 4096 + 16384 + 1024);
}

TEST_F(ImageTest, GeometryGettersReadTheCurrentInstance)
{
    // Three different dimensions make a getter that returns the wrong axis show up. The getters
    // below run with locking already enabled on the template.
    cobj_image_surface_template *t = cobj_image_surface_create(ctx, kFlags, 40, 24, 3, kRgba8Linear, 0);
    ASSERT_NE(t, nullptr);
    made.push_back(t);
    ASSERT_EQ(cobj_template_enable_locking(&t->base), 0u);
    ASSERT_EQ(cobj_template_enable_locking(&t->base), 0u) << "a second call changes nothing";
    uint32_t dims[3];
    cobj_surface_get_dimensions(&t->base, dims);
    EXPECT_EQ(dims[0], 40u);
    EXPECT_EQ(dims[1], 24u);
    EXPECT_EQ(dims[2], 3u);
    EXPECT_EQ(cobj_surface_get_width(&t->base), 40u);
    EXPECT_EQ(cobj_surface_get_height(&t->base), 24u);
    EXPECT_EQ(cobj_surface_get_depth(&t->base), 3u);
    EXPECT_EQ(cobj_surface_get_format(&t->base), kRgba8Linear);
    EXPECT_EQ(cobj_template_is_shared(&t->base), 0);
    cobj_template_mark_shared(&t->base);
    EXPECT_EQ(cobj_template_is_shared(&t->base), 1);
}

// The zero defaults matter: a release callback that never ran leaves `calls` at 0 and fails the
// count of one.
struct release_log {
    uint32_t calls = 0;
    uint32_t planes = 0;
    bool had_crc = false;
};

// `data` is the pointer given when the memory was wrapped, here a release_log on the loop's stack,
// so the template has to be released within the same iteration. `crc` is null when no CRC range
// was wrapped. Nothing is freed here; the test frees the memory itself.
void log_release(uint32_t planes, const cobj_memory_range *, const cobj_memory_range *crc, void *data)
{
    auto *log = static_cast<release_log *>(data);
    log->calls++;
    log->planes = planes;
    log->had_crc = crc != nullptr;
}

TEST_F(ImageTest, WrappedImagesTakeTheirStateFromTheCaller)
{
    cobjp_gpu_heap *heap = nullptr;
    ASSERT_EQ(cobj_gpu_heap_get(&heap, ctx, kFlags), 0u);
    cobjp_gpu_mem mem;
    ASSERT_EQ(cobjp_gpu_alloc(heap, &mem, 8192, 12), 0u);
    // The plane starts at offset 0 and needs only one 1024-byte tile, while the CRC range starts
    // at 4096 in the same block, so the two do not overlap. Both ranges give the size of the whole
    // block, 8192.
    cobj_memory_range planes[4] = {{mem.address, mem.block, 8192, 1024, 0, 0}};
    cobj_memory_range crc = {mem.address, mem.block, 8192, 64, 0, 4096};

    // Memory declared as defined gives an unversioned instance, generation 0, whose contents are
    // 0xF0: four channels defined, none a known constant. Otherwise the instance is versioned from
    // 1 with nothing defined. A CRC range passed in starts as stale, since nothing says that it
    // matches the image.
    const struct {
        uint8_t defined;
        bool with_crc;
        uint32_t generation, contents, crc_state;
    } cases[] = {
        {1, false, 0, 0xF0, COBJ_CRC_NONE},
        {0, false, 1, 0, COBJ_CRC_NONE},
        {0, true, 1, 0, COBJ_CRC_STALE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "defined " << int(c.defined) << " crc " << c.with_crc);
        release_log log;
        cobj_image_surface_template *t = cobj_image_surface_wrap_memory(
            ctx, 16, 16, 1, kRgba8Tiled, 0, c.defined, planes, c.with_crc ? &crc : nullptr, log_release, &log);
        ASSERT_NE(t, nullptr);
        cobj_image_instance *im = Image(t);
        EXPECT_EQ(im->base.generation, c.generation);
        EXPECT_EQ(im->contents, c.contents);
        EXPECT_EQ(im->crc_state, c.crc_state);
        EXPECT_EQ(im->wrapped, 1);
        const cobj_memory_range *got = nullptr;
        if (c.with_crc) {
            EXPECT_EQ(cobj_instance_get_crc_buffer(&im->base, &got), 0u);
            EXPECT_EQ(got->offset, 4096u);
        } else {
            EXPECT_EQ(cobj_instance_get_crc_buffer(&im->base, &got), 3u) << "no CRC memory of its own to make";
            EXPECT_EQ(got, nullptr);
        }
        // A wrapped surface has no memory of its own to rename into, so a new instance is refused
        // with status 3. The output pointer may be null.
        EXPECT_EQ(cobj_template_new_instance(&t->base, nullptr), 3u);
        cobj_template_release(&t->base);
        EXPECT_EQ(log.calls, 1u);
        EXPECT_EQ(log.planes, 1u);
        EXPECT_EQ(log.had_crc, c.with_crc);
    }
    // Checked while `mem` is still allocated: neither the wrapped surfaces nor this direct
    // allocation was charged to the channels.
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 0u);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_CRC), 0u);
    // Comes after the last template is released, because the wrapped instances point into this
    // block.
    cobjp_gpu_free(&mem);
}

TEST_F(ImageTest, CrcBufferCoversTilesOfThirtyTwoTexelBlocks)
{
    // Width and height round up to blocks of 32 texels, and a block takes two rows of 16 bytes.
    // 100 x 60 becomes 4 x 2 blocks: four rows of 64 bytes, 256 in all. The header flag puts 64
    // bytes in front, giving offset 64 and size 320. Rows are at least 64 bytes apart, but the
    // last one is not padded, so 16 x 16 takes 64 + 16 = 80.
    const struct {
        uint32_t w, h, flags;
        uint64_t size, offset;
        int32_t row_stride;
    } cases[] = {
        {100, 60, 0, 256, 0, 64},
        {100, 60, COBJ_LAYOUT_FLAG_CRC_HEADER, 320, 64, 64},
        {16, 16, 0, 80, 0, 64},    // two 16-byte rows 64 bytes apart
        {256, 64, 0, 512, 0, 128}, // 16 tiles of 8 bytes per row
    };
    uint64_t total = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << c.flags);
        cobj_image_surface_template *t = Make(c.w, c.h, c.flags);
        ASSERT_NE(t, nullptr);
        cobj_instance *im = t->base.current;
        const cobj_memory_range *crc = nullptr;
        ASSERT_EQ(cobj_instance_get_crc_buffer(im, &crc), 0u);
        EXPECT_EQ(crc->size, c.size);
        EXPECT_EQ(crc->offset, c.offset);
        EXPECT_EQ(crc->row_stride, c.row_stride);
        EXPECT_EQ(crc->address % 64, 0u);
        // Asking for the buffer moves the state from none to stale: memory now exists, but no
        // write has filled it with matching CRCs.
        EXPECT_EQ(Image(&t->base)->crc_state, (uint32_t)COBJ_CRC_STALE);
        const cobj_memory_range *again = nullptr;
        ASSERT_EQ(cobj_instance_get_crc_buffer(im, &again), 0u);
        EXPECT_EQ(again, crc) << "made once per instance";
        total += c.size;

        cobj_memory_range layout{};
        const uint32_t size[3] = {c.w, c.h, 1};
        // The layout function knows nothing of the header flag, so the 64 header bytes are added
        // back before comparing: 256 + 64 = 320. The only non-zero flag in the table is the header
        // one.
        cobj_crc_buffer_layout(&layout, nullptr, size);
        EXPECT_EQ(layout.size + (c.flags ? 64 : 0), c.size);
        EXPECT_EQ(layout.offset, 0u);
    }
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_CRC), total);
}

TEST_F(ImageTest, GenerationsSkipZeroAndOldInstancesStayValid)
{
    cobj_image_surface_template *t = Make(16, 16);
    ASSERT_NE(t, nullptr);
    cobj_instance *first = cobj_template_get_instance(&t->base);
    // Sets the template's counter close to its limit by hand, so that two new instances are enough
    // to reach the wrap: 0xFFFFFFFE goes to 0xFFFFFFFF, then past 0 to 1.
    t->base.generation = 0xFFFFFFFEu;
    cobj_instance *a = nullptr, *b = nullptr;
    ASSERT_EQ(cobj_template_new_instance(&t->base, &a), 0u);
    EXPECT_EQ(a->generation, 0xFFFFFFFFu);
    ASSERT_EQ(cobj_template_new_instance(&t->base, &b), 0u);
    EXPECT_EQ(b->generation, 1u) << "0 would mean unversioned";
    EXPECT_EQ(first->current, 0u);
    EXPECT_EQ(a->current, 0u);
    EXPECT_EQ(b->current, 1u);
    EXPECT_EQ(t->base.current, b);
    EXPECT_EQ(Refs(first), 1u) << "only the holder keeps the replaced instance";
    // Three instances of 1024 bytes are alive: `first` and `a` through the references held here,
    // `b` through both the template and this test.
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 3 * 1024u);
    cobj_instance_release(first);
    // With `first` and `a` gone, one tile remains. Releasing `b` afterwards only drops this test's
    // reference; the template keeps the instance until TearDown.
    cobj_instance_release(a);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 1024u);
    cobj_instance_release(b);
}

TEST_F(ImageTest, RefreshCountsReferencesOnlyWhenTheInstanceChanged)
{
    cobj_image_surface_template *t = Make(16, 16);
    ASSERT_NE(t, nullptr);
    cobj_instance *held = cobj_template_get_instance(&t->base);
    // One reference belongs to the template and one to this test.
    EXPECT_EQ(Refs(held), 2u);
    EXPECT_EQ(cobj_template_refresh_instance(&t->base, held), held);
    EXPECT_EQ(Refs(held), 2u);

    ASSERT_EQ(cobj_template_new_instance(&t->base, nullptr), 0u);
    // The template gave up its reference when it moved on to the new instance, so `held` now lives
    // only through this test. The refresh below drops that last reference, and `held` must not be
    // used after it.
    EXPECT_EQ(Refs(held), 1u);
    cobj_instance *now = cobj_template_refresh_instance(&t->base, held); // drops the old one
    EXPECT_EQ(now, t->base.current);
    EXPECT_EQ(Refs(now), 2u);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 1024u) << "the refreshed-away instance is gone";
    cobj_instance_release(now);
}

TEST_F(ImageTest, ImageCopyMovesPlanesAndContentsState)
{
    cobj_image_surface_template *a = Make(32, 32);
    cobj_image_surface_template *b = Make(32, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Fill(Image(a)->planes[0], 0, 4096, 0x5A);
    Fill(Image(b)->planes[0], 0, 4096, 0x00);
    // In order: CRC effect, channels written, channels defined, channels constant, and the
    // constant values. Channels 0 and 1 become defined and channel 1 is known to be 77. Contents
    // keep the defined mask in the high four bits and the constant mask in the low four, hence
    // 0x32 below.
    cobj_write_info info = {0, 0x3, 0x3, 0x2, {0, 77, 0, 0}};
    cobj_instance_mark_written(&Image(a)->base, &info, nullptr, nullptr);
    ASSERT_EQ(cobj_instance_copy_to(&Image(a)->base, &Image(b)->base, nullptr), 0u);
    std::vector<uint8_t> got = Read(Image(b)->planes[0], 0, 4096);
    EXPECT_EQ(std::vector<uint8_t>(4096, 0x5A), got);
    EXPECT_EQ(Image(b)->contents, 0x32u);
    const uint32_t want[4] = {0, 77, 0, 0};
    EXPECT_EQ(cobj_instance_constants_match(&Image(b)->base, 0x2, want), 1u);
    EXPECT_EQ(cobj_instance_copy_to(&Image(a)->base, &Image(a)->base, nullptr), 0u) << "same instance";
}

TEST_F(ImageTest, VersionsMoveOnlyForVersionedInstances)
{
    cobj_image_surface_template *t = Make(16, 16);
    ASSERT_NE(t, nullptr);
    cobj_instance *im = t->base.current;
    // Starting from 9 shows that the call really stores both versions, as none of the expected
    // values is 9.
    cobj_version old_v{9, 9}, new_v{9, 9};
    cobj_instance_bump_version(im, &old_v, &new_v);
    EXPECT_EQ(old_v.generation, 1u);
    EXPECT_EQ(old_v.counter, 0u);
    EXPECT_EQ(new_v.counter, 1u);
    cobj_instance_bump_version(im, nullptr, nullptr);
    EXPECT_EQ(im->version, 2u);

    // The wrapped surface borrows the plane of `t`, which stays alive in `made` until TearDown,
    // while `w` is released at the end of this test. Passing 1 for defined makes its instance
    // unversioned.
    cobj_memory_range planes[4] = {Image(t)->planes[0]};
    cobj_image_surface_template *w =
        cobj_image_surface_wrap_memory(ctx, 16, 16, 1, kRgba8Tiled, 0, 1, planes, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    cobj_instance *u = w->base.current;
    old_v = {9, 9};
    new_v = {9, 9};
    // Generation 0 marks an unversioned instance: both outputs are stored as zero and the counter
    // does not move.
    cobj_instance_bump_version(u, &old_v, &new_v);
    EXPECT_EQ(old_v.generation, 0u);
    EXPECT_EQ(old_v.counter, 0u);
    EXPECT_EQ(new_v.generation, 0u);
    EXPECT_EQ(new_v.counter, 0u);
    EXPECT_EQ(u->version, 0u);
    cobj_instance_mark_written(u, nullptr, nullptr, nullptr);
    EXPECT_EQ(Image(&w->base)->contents, 0xF0u) << "unversioned contents are never updated";
    cobj_template_release(&w->base);
}

// Each case starts from contents `before` (constants 0) and CRC state
// `crc_before`, applies one write, and checks the result.
TEST_F(ImageTest, WritesUpdateContentsFlagsConstantsAndCrc)
{
    // First case: 0xEE has channels 1 to 3 defined and constant; writing channel 0 as a constant
    // adds bits 4 and 0, giving 0xFF. Fourth case: an undefined write to channel 0 of 0x33 clears
    // the same two bits, giving 0x22. CRC effect 1 turns stale into valid but cannot make a CRC
    // where there is none, and effect 2 turns valid into stale.
    const struct {
        const char *name;
        uint32_t before, crc_before;
        bool default_info;
        cobj_write_info info;
        uint32_t contents, crc_after;
        uint32_t constant0;
    } cases[] = {
        {"one constant channel keeps the others",
         0xEE,
         COBJ_CRC_STALE,
         false,
         {1, 0x1, 0x1, 0x1, {42, 1, 2, 3}},
         0xFF,
         COBJ_CRC_VALID,
         42},
        {"default write defines all, keeps no constant", 0x1F, COBJ_CRC_VALID, true, {}, 0xF0, COBJ_CRC_STALE, 0},
        {"CRC effect 1 leaves no-CRC alone", 0, COBJ_CRC_NONE, false, {1, 0x1, 0x1, 0, {}}, 0x10, COBJ_CRC_NONE, 0},
        {"undefined write clears the channel",
         0x33,
         COBJ_CRC_STALE,
         false,
         {3, 0x1, 0, 0, {}},
         0x22,
         COBJ_CRC_STALE,
         0},
        {"no channels written changes no flags",
         0x5A,
         COBJ_CRC_VALID,
         false,
         {2, 0, 0xF, 0xF, {7, 7, 7, 7}},
         0x5A,
         COBJ_CRC_STALE,
         0},
    };
    cobj_image_surface_template *t = Make(16, 16);
    ASSERT_NE(t, nullptr);
    cobj_image_instance *im = Image(t);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One instance serves all the cases, so its state is set by hand each time. The version is
        // not reset, which is why it is compared with the value read just before the write.
        im->contents = c.before;
        im->crc_state = c.crc_before;
        memset(im->constants, 0, sizeof(im->constants));
        uint32_t version = im->base.version;
        cobj_instance_mark_written(&im->base, c.default_info ? nullptr : &c.info, nullptr, nullptr);
        EXPECT_EQ(im->contents, c.contents);
        EXPECT_EQ(im->crc_state, c.crc_after);
        EXPECT_EQ(im->constants[0], c.constant0);
        EXPECT_EQ(im->constants[1], 0u) << "only constant channels that were written store a value";
        EXPECT_EQ(im->base.version, version + 1);
    }
}

TEST_F(ImageTest, ConstantsMatchOnlyKnownConstantChannels)
{
    cobj_image_surface_template *t = Make(16, 16);
    ASSERT_NE(t, nullptr);
    cobj_instance *im = t->base.current;
    const uint32_t v[4] = {5, 6, 7, 8};
    EXPECT_EQ(cobj_instance_constants_match(im, 0, v), 1u) << "empty mask";
    EXPECT_EQ(cobj_instance_constants_match(im, 0x1, v), 0u) << "nothing known yet";
    cobj_write_info info = {0, 0x5, 0x5, 0x5, {5, 0, 7, 0}};
    cobj_instance_mark_written(im, &info, nullptr, nullptr);
    // After the write, channels 0 and 2 are known as 5 and 7. Mask 0x2 fails although the value 0
    // equals what is stored, because channel 1 is not a known constant; mask 0x7 fails for the
    // same reason, since one unknown channel spoils the whole match.
    const struct {
        uint32_t mask;
        uint32_t values[4];
        uint32_t match;
    } cases[] = {
        {0x1, {5, 0, 0, 0}, 1}, {0x5, {5, 0, 7, 0}, 1}, {0x4, {0, 0, 8, 0}, 0},
        {0x2, {0, 0, 0, 0}, 0}, {0x7, {5, 0, 7, 0}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cobj_instance_constants_match(im, c.mask, c.values), c.match) << std::hex << c.mask;
    cobj_constants k = cobj_instance_get_constants(im);
    EXPECT_EQ(k.words[0], 5u);
    // The words are packed: channel 1 is not a known constant, so the 7 of channel 2 comes back in
    // word 1.
    EXPECT_EQ(k.words[1], 7u);

    // Acts like a default write: every channel is defined and no constant is kept, so the value 5,
    // which matched before, no longer does.
    cobj_image_mark_gpu_written(im, nullptr, nullptr);
    EXPECT_EQ(Image(&t->base)->contents, 0xF0u);
    EXPECT_EQ(cobj_instance_constants_match(im, 0x1, v), 0u);
}

TEST_F(ImageTest, GroupsKeepTheirInstancesAlive)
{
    // The kernel aliases whole pages: surfaces of one page each.
    cobj_image_surface_template *a = Make(32, 32);
    cobj_image_surface_template *b = Make(32, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    cobj_instance *list[3] = {a->base.current, nullptr, b->base.current};
    // Starts as a non-null dummy so that the failure branch can tell that the call stored null.
    cobj_instance_group *g = reinterpret_cast<cobj_instance_group *>(1);
    uint32_t status = cobj_instance_group_create(&g, list, 3);
    if (status != 0) {
        // The kernel may refuse the alias; then nothing is kept.
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(Refs(list[0]), 1u);
        EXPECT_EQ(Refs(list[2]), 1u);
        return;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Refs(list[0]), 2u);
    // An empty slot and an index past the end both give null. A filled slot gives a counted
    // reference, which is why `got` is released below.
    EXPECT_EQ(cobj_instance_group_get(g, 1), nullptr);
    EXPECT_EQ(cobj_instance_group_get(g, 3), nullptr);
    cobj_instance *got = cobj_instance_group_get(g, 2);
    EXPECT_EQ(got, list[2]);
    cobj_instance_release(got);

    ASSERT_EQ(cobj_template_new_instance(&a->base, nullptr), 0u);
    // Three pages are held: the replaced instance of `a` through the group, the new one, and that
    // of `b`. Releasing the group frees just the first, as the templates still hold the other two.
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 4096u * 3) << "the group still holds the first";
    cobj_instance_group_release(g);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 4096u * 2);
}

} // namespace

namespace {

TEST(CobjLayout, StridesBeyond32BitsAreRefusedNotCut)
{
    // Rows of 65536 32-bit texels are 256 KiB: slices of 4096 rows (1 GiB) fit
    // the 32-bit stride, slices of 8192 rows (2 GiB) no longer do.
    const cobj_format f = cobj_test::kRgba8Linear;
    cobj_plane_layout layout;
    cobj_plane_layout_init(&layout, &f, COBJ_USAGE_TEXEL, 0);
    // The limit is that of a signed 32-bit stride: 8192 rows of 2^18 bytes make 2^31, one more
    // than it can hold. The first case has far larger slices, yet fits because a single slice
    // needs no slice stride.
    const struct {
        uint32_t size[3];
        bool fits;
    } cases[] = {
        {{65536, 65536, 1}, true}, {{65536, 65536, 2}, false}, {{65536, 4096, 2}, true}, {{65536, 8192, 2}, false}};
    for (const auto &c : cases) {
        // Reset for each case, so that the zeros expected of a refused layout show that nothing
        // was stored.
        int32_t row = 0, slice = 0;
        uint64_t bytes = 0, offset = 0;
        uint32_t changes = cobj_plane_layout_compute(&layout, c.size, 1, &row, &slice, &bytes, &offset);
        SCOPED_TRACE(testing::Message() << c.size[0] << "x" << c.size[1] << "x" << c.size[2]);
        EXPECT_EQ((changes & COBJ_LAYOUT_STRIDE_TOO_LARGE) == 0, c.fits);
        if (c.fits) {
            EXPECT_GT(row, 0);
            EXPECT_GE(static_cast<uint64_t>(bytes), static_cast<uint64_t>(c.size[0]) * 4 * c.size[1] * c.size[2]);
        } else {
            EXPECT_EQ(row, 0) << "nothing is stored for a layout that does not fit";
            EXPECT_EQ(slice, 0);
        }
    }
}

TEST_F(ImageTest, SurfaceWhoseSliceStrideDoesNotFitIsNotCreated)
{
    // The same size that the layout refuses above must make creation fail as a whole. TearDown
    // then also confirms that no channel memory was left behind.
    EXPECT_EQ(cobj_image_surface_create(ctx, kFlags, 65536, 65536, 2, kRgba8Linear, COBJ_USAGE_TEXEL), nullptr);
}

} // namespace
