// COBJ surface memory: planes of multi-plane and QFBC surfaces, header
// planes cleared when memory is made, and the external memory a job must
// name for imported surfaces.

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::word;

// Checks where surface memory lies and what it holds, by mapping planes and regions through the
// library and comparing addresses, sizes and bytes. The first group of tests covers surfaces that
// own their memory and one wrapped around a heap allocation. The second builds on an imported
// memory file and checks which handles an instance reports for it. Templates are not tracked here,
// so each test releases its own before it ends; the fixture's TearDown expects the channels to be
// empty.
constexpr cobj_format kQfbc = word(0xBB, COBJ_LAYOUT_QFBC);
constexpr cobj_format kYuv2Plane = word(36, COBJ_LAYOUT_LINEAR);

class SurfaceMemoryTest : public CobjSurfaceTest {
  protected:
    // Returns a borrowed pointer to the current instance. Call it again after
    // cobj_template_new_instance, as the renaming test below does, because the earlier pointer
    // then names a replaced instance.
    static cobj_image_instance *Image(cobj_template *t) { return reinterpret_cast<cobj_image_instance *>(t->current); }

    // Every byte of one plane as mapped by COBJ itself.
    static std::vector<uint8_t> Plane(cobj_image_instance *im, uint32_t plane)
    {
        // The mapping decides how many bytes are returned. The size stored in a plane's range
        // cannot be used for that, since it is the size of the allocation that the planes share.
        // The bytes are copied out before the unmap.
        cobj_mapping m;
        EXPECT_EQ(cobj_instance_map_plane(&im->base, plane, nullptr, &m), 0u);
        std::vector<uint8_t> out(m.map.size);
        if (m.map.cpu != nullptr)
            memcpy(out.data(), m.map.cpu, m.map.size);
        cobj_unmap_memory(&m);
        return out;
    }

    static bool All(const std::vector<uint8_t> &bytes, uint8_t v)
    {
        for (uint8_t b : bytes)
            if (b != v)
                return false;
        // An empty vector counts as a mismatch, so a mapping that yields no bytes cannot pass as a
        // cleared plane.
        return !bytes.empty();
    }
};

TEST_F(SurfaceMemoryTest, PlanesShareOneMemoryObjectAtAlignedOffsets)
{
    const struct {
        cobj_format format;
        uint32_t planes;
    } cases[] = {{kYuv2Plane, 2}, {kQfbc, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        ASSERT_EQ(cobj_format_get_plane_count(&c.format), c.planes);
        cobj_image_surface_template *t = cobj_image_surface_create(ctx, kFlags, 64, 32, 1, c.format, COBJ_USAGE_TEXEL);
        ASSERT_NE(t, nullptr);
        cobj_image_instance *im = Image(&t->base);
        // Carries the end of the previous plane from one round to the next. A plane must start at
        // or after it, which proves both the order and the absence of overlap.
        uint64_t end = 0;
        for (uint32_t p = 0; p < c.planes; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(im->planes[p].address, im->planes[0].address);
            EXPECT_EQ(im->planes[p].memory, im->planes[0].memory);
            EXPECT_EQ(im->planes[p].size, im->planes[0].size);
            EXPECT_GE(im->planes[p].offset, end) << "planes do not overlap";
            cobj_mapping m;
            ASSERT_EQ(cobj_instance_map_plane(&im->base, p, nullptr, &m), 0u);
            end = im->planes[p].offset + m.map.size;
            cobj_unmap_memory(&m);
        }
        EXPECT_LE(end, im->planes[0].size) << "the last plane ends inside the allocation";
        // Exact equality works because each round releases its surface before the next one is
        // made, so a single allocation is charged at this point.
        EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), im->planes[0].size);
        cobj_template_release(&t->base);
    }
}

TEST_F(SurfaceMemoryTest, HeaderPlanesStartClearedInEveryNewMemory)
{
    ASSERT_TRUE(cobj_format_qfbc_is_header_plane(&kQfbc, 0));
    // Memory given back dirty is what a new surface of the same size gets.
    auto dirty = [&] {
        cobj_image_surface_template *d = cobj_image_surface_create(ctx, kFlags, 64, 64, 1, kQfbc, COBJ_USAGE_TEXEL);
        EXPECT_NE(d, nullptr);
        // Every plane's range carries the size of the whole allocation, so filling that many bytes
        // through plane 0 dirties the header and the body together.
        Fill(Image(&d->base)->planes[0], 0, Image(&d->base)->planes[0].size, 0xFF);
        uint64_t address = Image(&d->base)->planes[0].address;
        cobj_template_release(&d->base);
        return address;
    };

    uint64_t was = dirty();
    cobj_image_surface_template *t = cobj_image_surface_create(ctx, kFlags, 64, 64, 1, kQfbc, COBJ_USAGE_TEXEL);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(All(Plane(Image(&t->base), 0), 0)) << "header plane of the first instance";
    // The allocator need not hand the same memory back. The body can be expected to hold 0xFF only
    // if the address shows that it did; the header must be zero either way.
    if (Image(&t->base)->planes[0].address == was) {
        EXPECT_TRUE(All(Plane(Image(&t->base), 1), 0xFF)) << "body planes are left as they were";
    }

    // Repeated for renaming, since a new instance gets new memory and its header must be cleared
    // again. `t` still holds its first instance here, so the dirty surface is placed elsewhere.
    was = dirty();
    ASSERT_EQ(cobj_template_new_instance(&t->base, nullptr), 0u);
    EXPECT_TRUE(All(Plane(Image(&t->base), 0), 0)) << "header plane of a renamed instance";
    if (Image(&t->base)->planes[0].address == was) {
        EXPECT_TRUE(All(Plane(Image(&t->base), 1), 0xFF));
    }
    cobj_template_release(&t->base);
}

TEST_F(SurfaceMemoryTest, RegionMappingsCoverOnlyTheRegionsTiles)
{
    // 64 x 64 tiled RGBA8: rows of four 1024-byte tiles, 4096 bytes apart.
    cobj_image_surface_template *t =
        cobj_image_surface_create(ctx, kFlags, 64, 64, 1, cobj_test::kRgba8Tiled, COBJ_USAGE_TEXEL);
    ASSERT_NE(t, nullptr);
    cobj_image_instance *im = Image(&t->base);
    ASSERT_EQ(im->planes[0].row_stride, 4096);
    const uint64_t base = im->planes[0].address + im->planes[0].offset;
    // Regions are x, y, z, width, height, depth. 16,16 is the second tile of the second row: 4096
    // + 1024 = 5120. 20,18 lies in the same tile, so the origin becomes 4,2. 8,24 of 16 x 16
    // touches two tiles in each of two rows: it starts at 4096 and spans one full row stride plus
    // two tiles, 4096 + 2048. The row pitch is in bits and is 0 when a single row of tiles is
    // mapped.
    const struct {
        uint32_t region[6];
        uint64_t offset, size;
        uint32_t origin[3];
        int32_t row_pitch;
    } cases[] = {
        {{16, 16, 0, 16, 16, 1}, 5120, 1024, {0, 0, 0}, 0},
        {{20, 18, 0, 8, 8, 1}, 5120, 1024, {4, 2, 0}, 0},
        {{0, 0, 0, 64, 64, 1}, 0, 16384, {0, 0, 0}, 4096 * 8},
        {{8, 24, 0, 16, 16, 1}, 4096, 2048 + 4096, {8, 8, 0}, 4096 * 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region[0] << "," << c.region[1]);
        cobj_mapping m;
        ASSERT_EQ(cobj_instance_map_plane_region(&im->base, 0, c.region, &m), 0u);
        EXPECT_EQ(m.map.gpu_address, base + c.offset);
        EXPECT_EQ(m.map.size, c.size);
        cobj_unmap_memory(&m);

        // The call rewrites this region in place: x and y become relative to the first mapped
        // tile, while the width stays as it was.
        cobj_region r = {&im->base, c.region[0], c.region[1], c.region[2], c.region[3], c.region[4], c.region[5]};
        cobj_host_image view{};
        ASSERT_EQ(cobj_instance_map_region_view(&im->base, 0, &view, &r, &m), 0u);
        EXPECT_EQ(view.base, reinterpret_cast<uint64_t>(m.map.cpu));
        EXPECT_EQ(view.element_pitch, 1024 * 8);
        EXPECT_EQ(view.row_pitch, c.row_pitch);
        EXPECT_EQ(r.x, c.origin[0]);
        EXPECT_EQ(r.y, c.origin[1]);
        EXPECT_EQ(r.width, c.region[3]) << "only the origin moves";
        cobj_unmap_memory(&m);
    }
    cobj_template_release(&t->base);
}

TEST_F(SurfaceMemoryTest, ViewsRefuseRowStridesTheyCannotHold)
{
    cobjp_gpu_heap *heap = nullptr;
    ASSERT_EQ(cobj_gpu_heap_get(&heap, ctx, kFlags), 0u);
    cobjp_gpu_mem mem;
    ASSERT_EQ(cobjp_gpu_alloc(heap, &mem, 4096, 12), 0u);
    // The row stride of 0x10000000 bytes is 2^31 in bits, one more than the view's signed 32-bit
    // row pitch can hold. At 16 x 32 the surface has two rows of tiles, so mapping the whole plane
    // needs that pitch and is refused with status 66.
    cobj_memory_range planes[4] = {{mem.address, mem.block, 4096, 0x10000000, 0, 0}};
    cobj_image_surface_template *t =
        cobj_image_surface_wrap_memory(ctx, 16, 32, 1, cobj_test::kRgba8Tiled, 0, 0, planes, nullptr, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    cobj_host_image view{};
    cobj_mapping m;
    EXPECT_EQ(cobj_instance_map_plane(t->base.current, 0, &view, &m), 66u);
    EXPECT_EQ(m.map.cpu, nullptr) << "nothing mapped";
    // A region of 16 rows stays within the first row of tiles, so the pitch is 0 and the huge
    // stride is never used. The mapped tile lies inside the 4096 bytes allocated.
    cobj_region one_row = {t->base.current, 0, 0, 0, 16, 16, 1};
    EXPECT_EQ(cobj_instance_map_region_view(t->base.current, 0, &view, &one_row, &m), 0u)
        << "one row of tiles needs no row pitch";
    cobj_unmap_memory(&m);
    cobj_template_release(&t->base);
    cobjp_gpu_free(&mem);
}

// Wraps planes around two separate ranges of one imported memory file. Both ranges lead back to
// the same import handle, so the tests can predict every word reported.
class ImportedMemoryTest : public SurfaceMemoryTest {
  protected:
    void SetUp() override
    {
        SurfaceMemoryTest::SetUp();
        int fd = memfd_create("import", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 16 * 1024), 0);
        handle = base_mem_import(ctx, 2, &fd, 0xf, 0, &pages);
        // The import does not need the descriptor any more. Closing it before the handle is
        // checked means that a failed import does not leave it open.
        close(fd);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(cmem_gpu_heap_init_imported(&heap, ctx, handle, pages), 0u);
        ASSERT_EQ(cmem_gpu_heap_alloc_at(&heap, &a, 0, 4096), 0u);
        // Ends at 8192 + 8192, exactly the 16 KiB given to the file.
        ASSERT_EQ(cmem_gpu_heap_alloc_at(&heap, &b, 8192, 8192), 0u);
        heap_up = true;
    }

    void TearDown() override
    {
        if (heap_up) {
            // Undone in reverse: the two ranges, then their heap, then the import under it. The
            // context has to outlive all of these, so the base TearDown runs last.
            cmem_gpu_mem_free(&a);
            cmem_gpu_mem_free(&b);
            cmem_gpu_heap_term(&heap);
            base_mem_free(ctx, handle, pages);
        }
        SurfaceMemoryTest::TearDown();
    }

    cobj_image_surface_template *Wrap(bool with_crc)
    {
        cobj_memory_range planes[4] = {{a.address, a.block, 4096, 64, 0, 0}, {b.address, b.block, 8192, 64, 0, 0}};
        // The CRC range lies in the second half of `b`, the same block as the second plane. No
        // release callback is given, so releasing the template leaves `a` and `b` to the fixture.
        cobj_memory_range crc = {b.address, b.block, 8192, 64, 0, 4096};
        return cobj_image_surface_wrap_memory(ctx, 64, 32, 1, kYuv2Plane, 0, 0, planes, with_crc ? &crc : nullptr,
                                              nullptr, nullptr);
    }

    // Reported words carry the handle with its low 12 bits cleared.
    uint64_t Word() const { return handle & ~0xfffull; }

    uint64_t handle = 0;
    uint64_t pages = 0;
    cmem_gpu_heap heap{};
    cmem_gpu_mem a{}, b{};
    bool heap_up = false;
};

TEST_F(ImportedMemoryTest, WrappedPlanesAndCrcAreNamedWhileThereIsRoom)
{
    const struct {
        bool crc;
        uint64_t max;
        // `count` is the full number of ranges, whatever room there is: two planes, plus one for a
        // CRC buffer. `written` is the smaller of count and max. The same import is not merged:
        // two planes give the same word twice. With max 0 the output may be null.
        uint64_t count, written;
    } cases[] = {
        {false, 0, 2, 0}, {false, 1, 2, 1}, {false, 4, 2, 2}, {true, 2, 3, 2}, {true, 4, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "crc " << c.crc << " max " << c.max);
        cobj_image_surface_template *t = Wrap(c.crc);
        ASSERT_NE(t, nullptr);
        cobj_instance *im = t->base.current;
        EXPECT_EQ(im->external_count, c.count);
        uint64_t out[4] = {0, 0, 0, 0};
        EXPECT_EQ(cobj_instance_get_memory_handles(im, c.max ? out : nullptr, c.max), c.count);
        for (uint64_t i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], i < c.written ? Word() : 0u) << i;
        uint64_t listed[4] = {0, 0, 0, 0};
        EXPECT_EQ(cobj_instance_list_memory(im, listed, c.max), c.count);
        EXPECT_EQ(memcmp(listed, out, sizeof(out)), 0);
        cobj_template_release(&t->base);
    }
}

TEST_F(ImportedMemoryTest, CompositesAndBuffersNameTheirImportedMemory)
{
    cobj_image_surface_template *t = Wrap(false);
    ASSERT_NE(t, nullptr);
    cobj_image_surface_template *own = cobj_image_surface_create(ctx, kFlags, 64, 32, 1, kYuv2Plane, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->base.current->external_count, 0u);
    uint64_t none[1] = {0};
    EXPECT_EQ(cobj_instance_list_memory(own->base.current, none, 1), 0u);

    const uint32_t size[3] = {64, 32, 1};
    cobj_image_view_template *v = nullptr;
    ASSERT_EQ(cobj_image_template_create(&v, ctx, 0, size, kYuv2Plane, 1, 3), 0u);
    EXPECT_EQ(cobj_image_template_set_surface(v, 0, &t->base), 1u);
    EXPECT_EQ(cobj_image_template_set_surface(v, 2, &own->base), 1u);
    cobj_composite_instance *c = cobj_image_template_get_instance(v);
    ASSERT_NE(c, nullptr);
    // Layer 0 brings the two imported planes, layer 1 is empty, and layer 2 owns its memory and
    // adds nothing, so the composite reports two.
    EXPECT_EQ(c->base.external_count, 2u);
    uint64_t out[3] = {0, 0, 0};
    EXPECT_EQ(cobj_instance_list_memory(&c->base, out, 3), 2u);
    EXPECT_EQ(out[0], Word());
    EXPECT_EQ(out[1], Word());
    EXPECT_EQ(out[2], 0u);
    cobj_instance_release(&c->base);
    cobj_template_release(&v->base);

    // A buffer has a single range, so one imported block gives exactly one word.
    cobj_memory_range r = {a.address, a.block, 4096, 0, 0, 0};
    cobj_buffer_template *buf = nullptr;
    ASSERT_EQ(cobj_buffer_template_wrap_memory(&buf, ctx, 0, &r, nullptr, nullptr), 0u);
    uint64_t word0 = 0;
    EXPECT_EQ(cobj_buffer_instance_get_external(buf->base.current, &word0, 1), 1u);
    EXPECT_EQ(word0, Word());
    cobj_template_release(&buf->base);
    cobj_template_release(&own->base);
    cobj_template_release(&t->base);
}

} // namespace
