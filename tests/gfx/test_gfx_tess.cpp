/*
 * Checks the triangle strip compressor and the tessellation tables that belong to a device. Strips
 * are decoded back to triangles and compared as sorted lists with rotation removed, so orientation
 * counts but order and starting vertex do not. The fixture builds the device's tables and reads
 * the pattern and size tables into host copies, which the tests compare with the generator
 * gfxp_tess_pattern and with the descriptors. In the generated patterns, vertices below 128 belong
 * to row A and the others to row B. The last tests repeat the build, also from other threads.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "gfx/submit/vexa_gfx_tess.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using Triangle = std::array<uint8_t, 3>;

// The same triangle whatever vertex it starts from.
Triangle Canonical(Triangle t)
{
    // Turning by one place keeps the orientation, so {2, 1, 3} becomes {1, 3, 2} while its mirror
    // image {1, 2, 3} stays different. The loop ends within two turns because the minimum is one
    // of the three.
    while (t[0] != std::min({t[0], t[1], t[2]}))
        t = {t[1], t[2], t[0]};
    return t;
}

// Triangles of a strip-format byte sequence, in orientation.
std::vector<Triangle> Decode(const uint8_t *strip, uint32_t length)
{
    std::vector<Triangle> out;
    std::vector<uint8_t> run;
    for (uint32_t i = 0; i < length; i++) {
        if (strip[i] != GFX_STRIP_RESTART) {
            run.push_back(strip[i]);
            continue;
        }
        // Odd triangles swap their first two vertices to keep the orientation: 0 1 2 3 gives {0,
        // 1, 2} and {2, 1, 3}. Writing the bound as k + 2 < size avoids an unsigned wrap for runs
        // shorter than three, which yield no triangle.
        for (size_t k = 0; k + 2 < run.size(); k++)
            out.push_back(k & 1 ? Triangle{run[k + 1], run[k], run[k + 2]} : Triangle{run[k], run[k + 1], run[k + 2]});
        run.clear();
    }
    EXPECT_TRUE(run.empty()) << "every strip ends with the restart index";
    return out;
}

std::vector<Triangle> Sorted(std::vector<Triangle> v)
{
    for (Triangle &t : v)
        t = Canonical(t);
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t> &list)
{
    // The worst case is a list without shared edges, where a triangle costs three vertices and a
    // restart, or 4 bytes. The 4 spare bytes keep the buffer non-empty for an empty list.
    std::vector<uint8_t> out(list.size() / 3 * 4 + 4, 0xee);
    uint32_t n = gfx_strip_compress(out.data(), list.data(), static_cast<uint32_t>(list.size()));
    EXPECT_LE(n, list.size() / 3 * 4);
    out.resize(n);
    return out;
}

TEST(GfxStrip, CompressesTriangleLists)
{
    // The second list is the first with some triangles started from another vertex, such as {1, 3,
    // 2} for {2, 1, 3}, and must give the same strip. In the case with 128, joining the first two
    // triangles as 128 129 0 1 would end on the edge 0-1, which {1, 129, 130} lacks. Sending the
    // first one alone lets the other three run as 0 129 1 130 2.
    const struct {
        std::vector<uint8_t> list;
        std::vector<uint8_t> strip;
    } cases[] = {
        {{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, {0, 1, 2, 3, 4, 5, 255}},
        {{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}, {0, 1, 2, 3, 4, 5, 255}},
        {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 255, 3, 4, 5, 255}},
        {{0, 1, 2}, {0, 1, 2, 255}},
        // The shared edge in the wrong orientation does not continue a strip.
        {{0, 1, 2, 1, 2, 3}, {0, 1, 2, 255, 1, 2, 3, 255}},
        // A strip, then a triangle that does not continue it.
        {{0, 1, 2, 2, 1, 3, 7, 8, 9}, {0, 1, 2, 3, 255, 7, 8, 9, 255}},
        // A pair that would keep the rest from a strip: the first goes alone.
        {{0, 128, 129, 0, 129, 1, 1, 129, 130, 1, 130, 2}, {0, 128, 129, 255, 0, 129, 1, 130, 2, 255}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> strip = Compress(c.list);
        EXPECT_EQ(strip, c.strip) << c.list.size();
        std::vector<Triangle> in;
        for (size_t i = 0; i < c.list.size(); i += 3)
            in.push_back({c.list[i], c.list[i + 1], c.list[i + 2]});
        // The exact bytes above fix the choice of strips, while this round trip shows that no
        // triangle is lost, doubled or turned over.
        EXPECT_EQ(Sorted(Decode(strip.data(), static_cast<uint32_t>(strip.size()))), Sorted(in));
    }
}

// The two calls report success differently: init returns 1, build returns 0. A build before init
// gives 2. Terminating twice is allowed, and the first call clears mutex_initialised.
TEST(GfxTessTables, BuildNeedsTheMutex)
{
    gfx_tess_tables tables = {};
    EXPECT_EQ(gfx_tess_tables_build(&tables, nullptr, nullptr), 2u);
    EXPECT_EQ(gfx_tess_tables_init(&tables), 1u);
    EXPECT_EQ(tables.mutex_initialised, 1);
    EXPECT_EQ(tables.built, 0);
    gfx_tess_tables_term(&tables);
    EXPECT_EQ(tables.mutex_initialised, 0);
    gfx_tess_tables_term(&tables);
}

class GfxTessTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        tables = &bc.device->tess;
        ASSERT_EQ(gfx_tess_tables_build(tables, &bc.device->heap, &bc.device->second_heap), 0u);
        ASSERT_EQ(tables->built, 1);
        // Record, LengthByte and Triangles index these host copies, so they show the tables as
        // they were right after this build.
        patterns = Read(tables->pattern_table, GFX_TESS_PATTERN_TABLE_SIZE);
        sizes = Read(tables->size_table, GFX_TESS_SIZE_TABLE_SIZE);
    }

    const uint8_t *Record(uint32_t winding, uint32_t record) const
    {
        return patterns.data() + winding * GFX_TESS_WINDING_SIZE + record * GFX_TESS_RECORD_SIZE;
    }
    uint8_t LengthByte(uint32_t winding, uint32_t record) const { return sizes[winding * GFX_TESS_RECORDS + record]; }
    // The size table is four runs of GFX_TESS_RECORDS bytes: the lengths for winding 0 and 1, then
    // the triangle counts for winding 0 and 1. Hence the skip over two runs.
    uint8_t Triangles(uint32_t winding, uint32_t record) const
    {
        return sizes[2 * GFX_TESS_RECORDS + winding * GFX_TESS_RECORDS + record];
    }

    // Sums the bytes over a range of channels, so that a test can tell whether a call took more
    // memory.
    uint64_t BackEndBytes() const
    {
        uint64_t sum = 0;
        for (uint32_t c = GFX_CHANNEL_UNCACHED; c <= GFX_CHANNEL_CMD_PROTECTED; c++)
            sum += ChannelBytes(c);
        return sum;
    }

    gfx_tess_tables *tables = nullptr;
    std::vector<uint8_t> patterns, sizes;
};

TEST_F(GfxTessTest, FixedAndPassThroughRecords)
{
    for (uint32_t w = 0; w < 2; w++) {
        // A record opens with its length as a 32-bit little-endian word, followed by the strip and
        // a restart index that the length does not count. The quad's strip 0 3 1 2 decodes to {0,
        // 3, 1} and {1, 3, 2}.
        const uint8_t quad[4 + 5] = {4, 0, 0, 0, 0, 3, 1, 2, 255};
        const uint8_t tri[4 + 4] = {3, 0, 0, 0, 0, 2, 1, 255};
        EXPECT_EQ(memcmp(Record(w, GFX_TESS_FIXED_QUAD), quad, sizeof quad), 0) << w;
        EXPECT_EQ(memcmp(Record(w, GFX_TESS_FIXED_TRIANGLE), tri, sizeof tri), 0) << w;
        EXPECT_EQ(LengthByte(w, GFX_TESS_FIXED_QUAD), 4);
        // For the fixed and pass-through records this byte repeats the vertex count, 4 for the
        // quad, and not the two triangles its strip decodes to.
        EXPECT_EQ(Triangles(w, GFX_TESS_FIXED_QUAD), 4);
        EXPECT_EQ(LengthByte(w, GFX_TESS_FIXED_TRIANGLE), 3);
        EXPECT_EQ(Triangles(w, GFX_TESS_FIXED_TRIANGLE), 3);
        // With n = 0 the record is just a zero length word followed by the restart index.
        for (uint32_t n : {0u, 1u, 17u, 65u}) {
            const uint8_t *r = Record(w, GFX_TESS_PASS_THROUGH + n);
            uint32_t word;
            memcpy(&word, r, 4);
            EXPECT_EQ(word, n);
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(r[4 + i], i) << n;
            EXPECT_EQ(r[4 + n], 255);
            EXPECT_EQ(LengthByte(w, GFX_TESS_PASS_THROUGH + n), n);
            EXPECT_EQ(Triangles(w, GFX_TESS_PASS_THROUGH + n), n);
        }
    }
}

TEST_F(GfxTessTest, EdgeAndRingRecordsHoldTheirPatterns)
{
    uint32_t written = 0;
    std::vector<uint8_t> list(3 * 256);
    for (uint32_t p = 0; p < GFX_TESS_PASS_THROUGH; p++) {
        uint32_t length = gfxp_tess_pattern(p, list.data(), static_cast<uint32_t>(list.size()));
        std::vector<Triangle> generated;
        for (uint32_t i = 0; i < length; i += 3)
            generated.push_back({list[i], list[i + 1], list[i + 2]});
        for (uint32_t w = 0; w < 2; w++) {
            const uint8_t *r = Record(w, p);
            uint32_t word;
            memcpy(&word, r, 4);
            if (generated.empty()) {
                EXPECT_EQ(word, 0u) << "record " << p << " has no triangles";
                continue;
            }
            ASSERT_EQ(word, LengthByte(w, p)) << p;
            // The length leaves out the final restart, so one is added both for the room after the
            // 4-byte length word and for decoding.
            ASSERT_LE(word + 1, GFX_TESS_RECORD_SIZE - 4u) << p;
            std::vector<Triangle> decoded = Decode(r + 4, word + 1);
            ASSERT_EQ(decoded.size(), Triangles(w, p)) << "record " << p << " winding " << w;
            for (const Triangle &t : decoded) {
                // A triangle must join the two rows, with at least one vertex below 128 and at
                // least one at 128 or above.
                bool row_a = t[0] < 128 || t[1] < 128 || t[2] < 128;
                bool row_b = t[0] >= 128 || t[1] >= 128 || t[2] >= 128;
                ASSERT_TRUE(row_a && row_b) << "record " << p;
                ASSERT_NE(t[0], 255);
            }
            // Winding 0 is winding 1 with every triangle turned over.
            std::vector<Triangle> want = generated;
            if (w == 0)
                for (Triangle &t : want)
                    std::swap(t[1], t[2]);
            ASSERT_EQ(Sorted(decoded), Sorted(want)) << "record " << p << " winding " << w;
            written++;
        }
    }
    // Every ring record and every edge record but the six empty level-1 ones.
    EXPECT_EQ(written, 2u * (GFX_TESS_PASS_THROUGH - 3 * 3 - 4));
}

// In the first family the record number is kind times 64 plus the level, so 128 + 4 is kind 2 at
// level 4. Quad i has the corners i, i + 1, 128 + i and 129 + i. A forward quad is cut from i to
// 129 + i, a backward one from 128 + i to i + 1. The third family case counts row A as 127 - i
// instead.
TEST_F(GfxTessTest, EdgeFamiliesSplitTheirQuads)
{
    std::vector<uint8_t> list(3 * 256);
    const struct {
        uint32_t record;
        std::vector<uint8_t> triangles;
    } cases[] = {
        // First family, kind 0, level 2: one forward quad.
        {2, {0, 128, 129, 0, 129, 1}},
        // Kind 1 at level 1: one backward quad.
        {64 + 1, {128, 1, 0, 128, 129, 1}},
        // Kind 2, level 4: quads 0 and 1 backward, quad 2 forward.
        {128 + 4, {128, 1, 0, 128, 129, 1, 129, 2, 1, 129, 130, 2, 2, 130, 131, 2, 131, 3}},
        // Second family, level 1: the two end triangles.
        {192 + 1, {128, 129, 0, 129, 130, 0}},
        // Third family, level 2: row A numbered down from 127.
        {384 + 2, {127, 128, 129, 127, 129, 126}},
    };
    for (const auto &c : cases) {
        uint32_t length = gfxp_tess_pattern(c.record, list.data(), static_cast<uint32_t>(list.size()));
        EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + length), c.triangles) << c.record;
    }
}

// Record 576 gives the same two triangles as edge record 192 + 1. Record 579 gives one quad cut
// like a backward quad of the edge families, with its triangles started from other vertices.
TEST_F(GfxTessTest, RingRecordsOfTheSmallestLevels)
{
    std::vector<uint8_t> list(3 * 256);
    // p = q = 1, v = 0, first form (record 576): o = 1, lo = 1, hi = 0.
    uint32_t length = gfxp_tess_pattern(576, list.data(), static_cast<uint32_t>(list.size()));
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + length),
              (std::vector<uint8_t>{128, 129, 0, 129, 130, 0}));
    // p = 1, q = 1, v = 1, second form (record 579): o = 0, r = 0.
    length = gfxp_tess_pattern(579, list.data(), static_cast<uint32_t>(list.size()));
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + length),
              (std::vector<uint8_t>{0, 128, 1, 1, 128, 129}));
}

TEST_F(GfxTessTest, DescriptorBlockViewsThePatternTable)
{
    // The block holds the 16-byte buffer descriptor, then 15 attribute words of 8 bytes from byte
    // 16 to 136, and from 160 two pairs of words, one pair per winding.
    std::vector<uint8_t> block = Read(tables->desc_block, GFX_TESS_DESC_BLOCK_SIZE);
    auto word = [&](uint32_t at) {
        uint64_t v;
        memcpy(&v, block.data() + at, 8);
        return v;
    };
    const uint64_t base = tables->desc_block.address;
    EXPECT_EQ(tables->buffer_desc, base);
    EXPECT_EQ(tables->attribute_descs, base + 16);
    EXPECT_EQ(tables->extra_descs[0], base + 160);
    EXPECT_EQ(tables->extra_descs[1], base + 176);

    // The buffer: one-dimensional, stride 4, from the table's 64-byte line
    // over the whole table.
    const uint64_t table = tables->pattern_table.address;
    EXPECT_EQ(word(0) & 0x3F, 1u);
    // The address is stored in 64-byte units, which drops its low bits. The misalignment makes up
    // for them: a table starting 16 bytes into a line has 16 added to the buffer size and to the
    // attribute offsets.
    EXPECT_EQ((word(0) >> 6) & ((1ull << 50) - 1), table >> 6);
    EXPECT_EQ(static_cast<uint32_t>(word(8)), 4u);
    EXPECT_EQ(static_cast<uint32_t>(word(8) >> 32), GFX_TESS_PATTERN_TABLE_SIZE + tables->misalignment);

    // One attribute per buffer slot 0 to 14, at offset 0 or 16.
    for (uint32_t i = 0; i < 15; i++) {
        uint64_t a = word(16 + 8 * i);
        EXPECT_EQ(a & 0x1FF, i);
        EXPECT_NE((a >> 10) & 0x3FFFFF, 0u) << i;
        EXPECT_EQ(a >> 32, tables->misalignment + (i % 2 == 0 ? 0u : 16u)) << i;
    }

    // Per winding, the length word and the strip of any record read through
    // their descriptors (record p lies p x 256 bytes further on).
    for (uint32_t w = 0; w < 2; w++) {
        SCOPED_TRACE(w);
        uint64_t length_desc = word(160 + 16 * w), strip_desc = word(168 + 16 * w);
        EXPECT_EQ(length_desc & 0x1FF, 0u);
        EXPECT_EQ(strip_desc & 0x1FF, 0u);
        EXPECT_NE((length_desc >> 10) & 0x3FFFFF, (strip_desc >> 10) & 0x3FFFFF) << "a word and four bytes";
        for (uint32_t record : {2u, 600u, GFX_TESS_FIXED_QUAD}) {
            // Descriptor offsets count from the 64-byte line while the host copy starts at the
            // table itself, so the misalignment is taken off again.
            uint64_t at = (length_desc >> 32) - tables->misalignment + uint64_t(record) * GFX_TESS_RECORD_SIZE;
            uint32_t length;
            memcpy(&length, patterns.data() + at, 4);
            EXPECT_EQ(length, LengthByte(w, record)) << record;
            uint64_t strip = (strip_desc >> 32) - tables->misalignment + uint64_t(record) * GFX_TESS_RECORD_SIZE;
            // Comparing one byte more than the length takes in the restart index.
            EXPECT_EQ(memcmp(patterns.data() + strip, Record(w, record) + 4, length + 1), 0) << record;
        }
    }
}

TEST_F(GfxTessTest, SecondBuildBuildsNothing)
{
    cmem_gpu_mem before = tables->pattern_table;
    uint64_t bytes = BackEndBytes();
    EXPECT_EQ(gfx_tess_tables_build(tables, &bc.device->heap, &bc.device->second_heap), 0u);
    // No expected status is 99, so the value shows up if the thread did not store its result.
    uint32_t status = 99;
    std::thread other([&] { status = gfx_tess_tables_build(tables, &bc.device->heap, &bc.device->second_heap); });
    other.join();
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(tables->pattern_table.address, before.address);
    EXPECT_EQ(BackEndBytes(), bytes);
    EXPECT_NE(tables->buffer_desc, 0u);
}

TEST_F(GfxTessTest, ConcurrentFirstBuildsBuildOnce)
{
    gfx_tess_tables fresh;
    // The mutex must exist before either thread starts, since a build without it returns 2.
    ASSERT_EQ(gfx_tess_tables_init(&fresh), 1u);
    uint32_t status[2] = {99, 99};
    std::thread t0([&] { status[0] = gfx_tess_tables_build(&fresh, &bc.device->heap, &bc.device->second_heap); });
    std::thread t1([&] { status[1] = gfx_tess_tables_build(&fresh, &bc.device->heap, &bc.device->second_heap); });
    // Both joins come before the status is read and before the tables are terminated, so no thread
    // is still using them or their mutex.
    t0.join();
    t1.join();
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 0u);
    EXPECT_EQ(fresh.built, 1);
    EXPECT_EQ(Read(fresh.pattern_table, GFX_TESS_PATTERN_TABLE_SIZE), patterns);
    gfx_tess_tables_term(&fresh);
}

} // namespace
