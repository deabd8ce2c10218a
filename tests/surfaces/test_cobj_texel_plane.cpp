// Region read, write and copy over a host-memory stand-in for GPU memory that
// records every mapping, cache maintenance call and release.

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_plane.h"

namespace {

// Exercises region read, write and copy on a plane whose memory is a byte vector behind three
// callbacks. The callbacks append to a log, so the tests can check which byte range was mapped,
// whether it was synced and whether it was released as written. The expected order is map, then
// sync where old contents matter, then unmap. Requests that fail their checks early must leave the
// log empty.
cobj_format fmt(uint32_t code, uint32_t order, uint32_t layout = COBJ_LAYOUT_LINEAR)
{
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)layout << 23;
}

// fail_map makes mappings fail on demand, and live counts mappings not yet released, so it must be
// back at 0 after a call, failed or not.
struct Memory {
    std::vector<uint8_t> bytes;
    std::vector<std::string> log;
    int fail_map = 0;
    int live = 0;
};

int mem_map(void *ctx, uint64_t offset, uint64_t size, cobj_plane_mapping *out)
{
    Memory *m = static_cast<Memory *>(ctx);
    // A refused mapping is neither logged nor counted. The 2 returned here does not reach the
    // caller, which sees 1 from the region functions.
    if (m->fail_map || offset + size > m->bytes.size())
        return 2;
    // The pointer goes straight into the vector, so bytes must not be resized while a mapping is
    // live.
    out->ptr = m->bytes.data() + offset;
    out->size = size;
    out->handle = m;
    m->live++;
    m->log.push_back("map " + std::to_string(offset) + "+" + std::to_string(size));
    return 0;
}

void mem_sync(void *ctx, cobj_plane_mapping *)
{
    static_cast<Memory *>(ctx)->log.push_back("sync");
}

void mem_unmap(void *ctx, cobj_plane_mapping *mp)
{
    Memory *m = static_cast<Memory *>(ctx);
    m->live--;
    // The written flag is set by the code under test, not by mem_map, so the log tells a release
    // after a write from one after a read.
    m->log.push_back(mp->written ? "unmap written" : "unmap");
}

const cobj_plane_memory_ops kOps = {mem_map, mem_sync, mem_unmap};

// Keeps a pointer to m, which therefore has to outlive the returned access. The row stride rs is
// in bytes, while host images take theirs in bits.
cobj_plane_access plane(Memory &m, cobj_format f, uint32_t w, uint32_t h, int32_t rs)
{
    return {&kOps, &m, f, {w, h, 1}, rs, 0, 0};
}

using Log = std::vector<std::string>;

TEST(CobjTexelPlane, ReadMapsOnlyTheRegion)
{
    Memory m;
    m.bytes.resize(8 * 64);
    for (size_t i = 0; i < m.bytes.size(); ++i)
        m.bytes[i] = (uint8_t)i;
    cobj_plane_access p = plane(m, fmt(0xBB, 0), 16, 8, 64);
    std::vector<uint8_t> out(3 * 2 * 4);
    cobj_host_image dst{(uint64_t)(uintptr_t)out.data(), 32, 3 * 32, 0, fmt(0xBB, 4)};
    uint32_t region[6] = {5, 3, 0, 3, 2, 1};
    ASSERT_EQ(cobj_plane_region_read(&dst, &p, region), 0);
    // The start is 3 * 64 + 5 * 4 = 212. The size is one full row step plus the last row's three
    // texels, 64 + 12 = 76, not two whole rows.
    EXPECT_EQ(m.log, (Log{"map 212+76", "sync", "unmap"}));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            const uint8_t *s = &m.bytes[(3 + y) * 64 + (5 + x) * 4];
            const uint8_t *d = &out[(y * 3 + x) * 4];
            // The host side has the BGRA order, so bytes 0 and 2 change places and alpha stays.
            EXPECT_EQ(d[0], s[2]);
            EXPECT_EQ(d[2], s[0]);
            EXPECT_EQ(d[3], s[3]);
        }
}

TEST(CobjTexelPlane, Failures)
{
    Memory m;
    m.bytes.resize(8 * 64);
    cobj_plane_access p = plane(m, fmt(0xBB, 0), 16, 8, 64);
    std::vector<uint8_t> buf(1024);
    cobj_host_image img{(uint64_t)(uintptr_t)buf.data(), 32, 16 * 32, 0, fmt(0xBB, 0)};
    // The first region ends at texel 14 + 3 = 17 in a plane 16 wide.
    uint32_t outside[6] = {14, 0, 0, 3, 1, 1}, inside[6] = {0, 0, 0, 2, 2, 1};

    EXPECT_EQ(cobj_plane_region_read(&img, &p, outside), 5);
    EXPECT_EQ(cobj_plane_region_write(&p, outside, &img), 5);
    EXPECT_TRUE(m.log.empty());

    m.fail_map = 1;
    EXPECT_EQ(cobj_plane_region_read(&img, &p, inside), 1);
    EXPECT_EQ(cobj_plane_region_write(&p, inside, &img), 1);
    m.fail_map = 0;

    // In bits this stride is 2^28 * 8 = 2^31, one more than an int32_t can hold.
    cobj_plane_access wide = plane(m, fmt(0xBB, 0), 16, 8, 0x10000000);
    EXPECT_EQ(cobj_plane_region_read(&img, &wide, inside), 9);
    EXPECT_TRUE(m.log.empty()) << "nothing mapped";

    // The copy's own refusal comes back and the mapping is still released.
    cobj_host_image srgb = img;
    srgb.format |= (cobj_format)1 << 20;
    EXPECT_EQ(cobj_plane_region_read(&srgb, &p, inside), 6);
    EXPECT_EQ(m.live, 0);
    EXPECT_EQ(m.log.back(), "unmap");
}

// A write of part of the plane syncs the mapping to the CPU first, so the
// bytes of the range outside the region keep their contents; a write of the
// whole plane does not need to.
TEST(CobjTexelPlane, WriteSyncsPartialRegions)
{
    Memory m;
    m.bytes.assign(4 * 16, 0xEE);
    cobj_plane_access p = plane(m, fmt(0xBB, 0), 4, 4, 16);
    std::vector<uint8_t> src(16 * 4, 0x42);
    cobj_host_image s{(uint64_t)(uintptr_t)src.data(), 32, 4 * 32, 0, fmt(0xBB, 0)};
    uint32_t part[6] = {1, 1, 0, 2, 2, 1}, whole[6] = {0, 0, 0, 4, 4, 1};
    ASSERT_EQ(cobj_plane_region_write(&p, part, &s), 0);
    // The range runs from 16 + 4 = 20 over 16 + 8 = 24 bytes. It includes bytes 28 to 35, which
    // lie between the two written rows and must still read 0xEE.
    EXPECT_EQ(m.log, (Log{"map 20+24", "sync", "unmap written"}));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(m.bytes[y * 16 + x * 4], in ? 0x42 : 0xEE) << x << "," << y;
        }
    m.log.clear();
    ASSERT_EQ(cobj_plane_region_write(&p, whole, &s), 0);
    EXPECT_EQ(m.log, (Log{"map 0+64", "unmap written"}));
}

// 3 x 3 texels at the right and bottom edges of an 11 x 11 ETC2 plane: the
// corner block is written whole.
TEST(CobjTexelPlane, CompressedEdgeWriteIsWholeBlocks)
{
    Memory m;
    // An 11-texel side needs three 4-texel blocks, the last partly outside the plane, at 8 bytes a
    // block.
    m.bytes.assign(3 * 3 * 8, 0);
    cobj_plane_access p = plane(m, fmt(0x01, 0), 11, 11, 3 * 8);
    uint8_t block[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    cobj_host_image s{(uint64_t)(uintptr_t)block, 64, 64, 0, fmt(0x01, 0)};
    uint32_t region[6] = {8, 8, 0, 3, 3, 1};
    ASSERT_EQ(cobj_plane_region_write(&p, region, &s), 0);
    std::vector<uint8_t> want(m.bytes.size(), 0);
    // Block row 2 and block column 2 start at byte 2 * 24 + 2 * 8 = 64.
    memcpy(&want[2 * 24 + 16], block, 8);
    EXPECT_EQ(m.bytes, want);
    // Short of the edge the size is not whole blocks.
    uint32_t inner[6] = {4, 4, 0, 3, 3, 1};
    // This region ends at texel 7, inside the plane, so a width of 3 is not excused by the edge.
    EXPECT_EQ(cobj_plane_region_write(&p, inner, &s), 7);
    EXPECT_EQ(m.live, 0);
}

TEST(CobjTexelPlane, Copy)
{
    Memory a, b;
    a.bytes.resize(8 * 32);
    for (size_t i = 0; i < a.bytes.size(); ++i)
        a.bytes[i] = (uint8_t)(i * 3);
    b.bytes.assign(8 * 32, 0);
    cobj_plane_access src = plane(a, fmt(0xBB, 0), 8, 8, 32), dst = plane(b, fmt(0xBB, 4), 8, 8, 32);
    uint32_t sr[6] = {1, 2, 0, 4, 3, 1}, dr[6] = {3, 0, 0, 4, 3, 1}, other[6] = {0, 0, 0, 4, 2, 1};
    // The sizes must agree: 4 x 2 against 4 x 3 is refused before anything is mapped.
    EXPECT_EQ(cobj_plane_region_copy(&dst, other, &src, sr), 4);
    uint32_t out[6] = {6, 0, 0, 4, 3, 1};
    EXPECT_EQ(cobj_plane_region_copy(&dst, out, &src, sr), 5);
    EXPECT_TRUE(a.log.empty() && b.log.empty());

    ASSERT_EQ(cobj_plane_region_copy(&dst, dr, &src, sr), 0);
    // The source starts at 2 * 32 + 4 = 68 and the destination at 3 * 4 = 12; both span 2 * 32 +
    // 16 = 80 bytes. The destination is synced too, as only part of it is written.
    EXPECT_EQ(a.log, (Log{"map 68+80", "sync", "unmap"}));
    EXPECT_EQ(b.log, (Log{"map 12+80", "sync", "unmap written"}));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t *s = &a.bytes[(2 + y) * 32 + (1 + x) * 4];
            const uint8_t *d = &b.bytes[y * 32 + (3 + x) * 4];
            EXPECT_EQ(d[0], s[2]);
            EXPECT_EQ(d[1], s[1]);
            EXPECT_EQ(d[2], s[0]);
        }

    // The destination failing to map releases the source.
    b.fail_map = 1;
    a.log.clear();
    EXPECT_EQ(cobj_plane_region_copy(&dst, dr, &src, sr), 1);
    EXPECT_EQ(a.live, 0);
    // No sync appears, so the source may be synced only once both mappings have succeeded.
    EXPECT_EQ(a.log, (Log{"map 68+80", "unmap"}));
}

} // namespace
