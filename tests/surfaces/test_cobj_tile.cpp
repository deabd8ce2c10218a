// Tile order, span splitting and the shape of the tile loops: which routine
// is called where, observed through recording routines.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "surfaces/vexa_cobj_tile.h"
#include "surfaces/vexa_cobj_tile_ops.h"

namespace {

// Checks how planes are cut into tiles of 16 x 16 or 4 x 4 positions and which routine handles
// each piece. The index table is compared with ref_index, which puts x ^ y into the even bits and
// y into the odd ones. The loop tests then pass in recording routines that touch no texels but
// append a Call to g_calls, with pointers kept as offsets from g_a0 and g_b0; the list is compared
// in order with the expected one. The last tests look into the real tables and compare kernels
// with scalar routines.
uint32_t ref_index(uint32_t x, uint32_t y)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; i++) {
        r |= (((x >> i) ^ (y >> i)) & 1u) << (2 * i);
        r |= ((y >> i) & 1u) << (2 * i + 1);
    }
    return r;
}

TEST(CobjTileIndex, FollowsTheBitRuleAndIsAPermutation)
{
    std::set<uint32_t> seen;
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) {
            EXPECT_EQ(cobj_tile_index[y * 16 + x], ref_index(x, y)) << x << "," << y;
            seen.insert(cobj_tile_index[y * 16 + x]);
        }
    // ref_index stays below 256, so 256 different values mean that no two texels of a tile share a
    // position.
    EXPECT_EQ(seen.size(), 256u);
}

TEST(CobjTileIndex, KnownPositions)
{
    // At (15, 0) only the even bits are set, 1 + 4 + 16 + 64 = 85; at (0, 15) both bits of each
    // pair are set, 255; at (15, 15) x ^ y is 0 and only the odd bits remain, 170.
    struct {
        uint32_t x, y, i;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 1, 3}, {15, 0, 85}, {0, 15, 255}, {15, 15, 170}};
    for (auto &c : cases)
        EXPECT_EQ(cobj_tile_index[c.y * 16 + c.x], c.i) << c.x << "," << c.y;

    const uint8_t row0[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
    // Row 1 is row 0 with each value ^ 3, as y = 1 flips bit 0 and sets bit 1.
    const uint8_t row1[16] = {3, 2, 7, 6, 19, 18, 23, 22, 67, 66, 71, 70, 83, 82, 87, 86};
    for (uint32_t x = 0; x < 16; x++) {
        EXPECT_EQ(cobj_tile_index[x], row0[x]);
        EXPECT_EQ(cobj_tile_index[16 + x], row1[x]);
    }
}

TEST(CobjTileIndex, AlignedGroupsHoldConsecutivePositions)
{
    // Every aligned 2^n square holds 4^n consecutive positions, so a 4 x 4
    // tile is the corner of the table.
    for (uint32_t n = 1; n <= 4; n++) {
        uint32_t side = 1u << n;
        for (uint32_t gy = 0; gy < 16; gy += side)
            for (uint32_t gx = 0; gx < 16; gx += side) {
                uint32_t lo = 256, hi = 0;
                for (uint32_t y = gy; y < gy + side; y++)
                    for (uint32_t x = gx; x < gx + side; x++) {
                        lo = std::min<uint32_t>(lo, cobj_tile_index[y * 16 + x]);
                        hi = std::max<uint32_t>(hi, cobj_tile_index[y * 16 + x]);
                    }
                // The spread from lowest to highest proves a group without gaps only together with
                // the permutation test, which rules out duplicates. For n = 2 the square at (4, 0)
                // holds 16 to 31.
                EXPECT_EQ(hi - lo + 1, side * side);
                EXPECT_EQ(lo % (side * side), 0u);
            }
    }
}

TEST(CobjTileSpan, SplitsEachAxis)
{
    struct {
        // k is the base-2 logarithm of the tile side. Head and tail count texels, whole counts
        // tiles: 40 texels from 3 with k = 4 are 13 up to the boundary, one tile of 16 and 11 left
        // over.
        uint32_t offset, size, k, head, whole, tail;
    } cases[] = {
        {15, 2, 4, 1, 0, 1},   // straddles one boundary
        {3, 4, 4, 4, 0, 0},    // inside the first tile
        {3, 13, 4, 13, 0, 0},  // ends exactly on the boundary
        {0, 32, 4, 0, 2, 0},   // aligned
        {0, 5, 4, 0, 0, 5},    // aligned start, short
        {3, 40, 4, 13, 1, 11}, // head, whole, tail
        {0, 0, 4, 0, 0, 0},    // empty
        {1, 3, 2, 3, 0, 0},    // small tiles
        {2, 7, 2, 2, 1, 1},    {0, 8, 2, 0, 2, 0},
    };
    for (auto &c : cases) {
        cobj_tile_span s;
        // A start off the boundary puts texels into the head even if the region ends in that same
        // tile, while an aligned start has no head, so 0+5 is all tail. The second split below
        // swaps the axes to show that both follow one rule.
        cobj_tile_span_split(&s, c.offset, 0, c.size, 16, c.k);
        EXPECT_EQ(s.head_w, c.head) << c.offset << "+" << c.size;
        EXPECT_EQ(s.whole_x, c.whole) << c.offset << "+" << c.size;
        EXPECT_EQ(s.tail_w, c.tail) << c.offset << "+" << c.size;
        cobj_tile_span t;
        cobj_tile_span_split(&t, 0, c.offset, 16, c.size, c.k);
        EXPECT_EQ(t.head_h, c.head);
        EXPECT_EQ(t.whole_y, c.whole);
        EXPECT_EQ(t.tail_h, c.tail);
        // The segments always add up to the size.
        EXPECT_EQ(s.head_w + (s.whole_x << c.k) + s.tail_w, c.size);
    }
}

// Recording routines.
struct Call {
    char kind; // 'b' bulk, 'r' remainder, 't' per texel
    // Byte offsets of the first and second pointer argument, so the expected lists do not depend
    // on where the vectors were allocated.
    ptrdiff_t a, b;
    // Position and size inside a tile. For per-texel calls x0, y0 belong to the destination tile
    // and sx, sy to the source tile; the other recorders leave sx and sy at 0.
    uint32_t x0, y0, w, h, sx, sy;
    // Run length in texels, filled in by rec_run alone.
    size_t n;
    // All fields take part, so those a recorder does not use have to be 0 in the expected calls as
    // well.
    bool operator==(const Call &o) const
    {
        return kind == o.kind && a == o.a && b == o.b && x0 == o.x0 && y0 == o.y0 && w == o.w && h == o.h &&
               sx == o.sx && sy == o.sy && n == o.n;
    }
};

// Lets gtest print the calls of a list that does not match.
std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << c.kind << "(" << c.a << "," << c.b << " x0=" << c.x0 << " y0=" << c.y0 << " w=" << c.w << " h=" << c.h
              << " sx=" << c.sx << " sy=" << c.sy << " n=" << c.n << ")";
}

std::vector<Call> g_calls;
uint8_t *g_a0; // base of the first pointer argument
const uint8_t *g_b0;

// The stride argument is received but not recorded; the loops' use of the linear stride shows in
// the source offsets of successive calls.
void rec_tile_bulk(uint8_t *tile, const uint8_t *src, ptrdiff_t)
{
    g_calls.push_back({'b', tile - g_a0, src - g_b0, 0, 0, 0, 0, 0, 0, 0});
}

void rec_tile_rem(uint8_t *tile, const uint8_t *src, ptrdiff_t, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    g_calls.push_back({'r', tile - g_a0, src - g_b0, x0, y0, w, h, 0, 0, 0});
}

// In untiling the linear side comes first, so a is the linear offset and b the tiled one, the
// reverse of rec_tile_bulk.
void rec_untile_bulk(uint8_t *dst, const uint8_t *tile, ptrdiff_t)
{
    g_calls.push_back({'b', dst - g_a0, tile - g_b0, 0, 0, 0, 0, 0, 0, 0});
}

void rec_untile_rem(uint8_t *dst, const uint8_t *tile, ptrdiff_t, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    g_calls.push_back({'r', dst - g_a0, tile - g_b0, x0, y0, w, h, 0, 0, 0});
}

void rec_run(uint8_t *dst, const uint8_t *src, size_t n)
{
    g_calls.push_back({'b', dst - g_a0, src - g_b0, 0, 0, 0, 0, 0, 0, n});
}

void rec_copy_rem(uint8_t *dst, const uint8_t *src, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    g_calls.push_back({'r', dst - g_a0, src - g_b0, x0, y0, w, h, 0, 0, 0});
}

void rec_texel(uint8_t *dst, const uint8_t *src, uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy, uint32_t w,
               uint32_t h)
{
    g_calls.push_back({'t', dst - g_a0, src - g_b0, dx, dy, w, h, sx, sy, 0});
}

class CobjTileLoops : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so the bases must be taken again from the new
    // vectors, and calls left by the previous test dropped.
    void SetUp() override
    {
        g_calls.clear();
        g_a0 = a.data();
        g_b0 = b.data();
    }
    // The recorders only form addresses inside these buffers, but TableEntriesRefuseWhatTheyLack
    // runs the real routines on them, so they need real storage.
    std::vector<uint8_t> a = std::vector<uint8_t>(1 << 20);
    std::vector<uint8_t> b = std::vector<uint8_t>(1 << 20);
};

const cobj_tile_routines k_rec_tile = {rec_tile_bulk, rec_tile_rem};
const cobj_untile_routines k_rec_untile = {rec_untile_bulk, rec_untile_rem};
const cobj_tile_copy_routines k_rec_copy = {rec_run, rec_copy_rem};

TEST_F(CobjTileLoops, RegionInsideOneTileIsOneRemainderCall)
{
    const ptrdiff_t ls = 1000, ts = 4 * 1024 * 3;
    // Tile (1, 2) of a plane three tiles wide.
    cobj_tile_to_tiled_run(&k_rec_tile, 4, 4, 4, a.data(), ts, 16 + 3, 32 + 5, b.data(), ls, 4, 4);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], (Call{'r', 2 * ts + 1024, 0, 3, 5, 4, 4, 0, 0, 0}));

    g_calls.clear();
    cobj_tile_to_linear_run(&k_rec_untile, 4, 4, 4, a.data(), ls, b.data(), ts, 16 + 3, 32 + 5, 4, 4);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], (Call{'r', 0, 2 * ts + 1024, 3, 5, 4, 4, 0, 0, 0}));
}

TEST_F(CobjTileLoops, AlignedRegionIsBulkOnly)
{
    const ptrdiff_t ls = 4 * 64, ts = 1024 * 4; // plane four tiles wide
    cobj_tile_to_tiled_run(&k_rec_tile, 4, 4, 4, a.data(), ts, 16, 16, b.data(), ls, 48, 32);
    std::vector<Call> want;
    // Three by two whole tiles, row by row. One tile to the right is 1024 bytes in the tiled plane
    // but 16 texels * 4 = 64 bytes in the linear one, and one tile down is 16 linear rows.
    for (ptrdiff_t ty = 0; ty < 2; ty++)
        for (ptrdiff_t tx = 0; tx < 3; tx++)
            want.push_back({'b', (1 + ty) * ts + (1 + tx) * 1024, ty * 16 * ls + tx * 64, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, TilingVisitsHeadWholeAndTailInRowOrder)
{
    // 1-byte texels: tile bytes 256. Start (15, 14), size 2 x 20: head width
    // 1, tail width 1; head height 2, one whole row, tail height 2.
    const ptrdiff_t ls = 100, ts = 256 * 4;
    cobj_tile_to_tiled_run(&k_rec_tile, 4, 1, 1, a.data(), ts, 15, 14, b.data(), ls, 2, 20);
    // The linear side advances by the texels already handled: 2 rows after the head and 2 + 16 =
    // 18 after the whole row of tiles. There the one-texel columns are 16 high but still need
    // remainder calls, as they do not fill a tile's width.
    std::vector<Call> want = {
        {'r', 0, 0, 15, 14, 1, 2, 0, 0, 0},           {'r', 256, 1, 0, 14, 1, 2, 0, 0, 0},
        {'r', ts, 2 * ls, 15, 0, 1, 16, 0, 0, 0},     {'r', ts + 256, 2 * ls + 1, 0, 0, 1, 16, 0, 0, 0},
        {'r', 2 * ts, 18 * ls, 15, 0, 1, 2, 0, 0, 0}, {'r', 2 * ts + 256, 18 * ls + 1, 0, 0, 1, 2, 0, 0, 0},
    };
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, FourByFourTilesStepByTheirSmallerSize)
{
    // 8-byte blocks in 4 x 4 tiles: 128 bytes per tile. Start (2, 0), 6 x 4.
    const ptrdiff_t ls = 512, ts = 128 * 8;
    // y = 4 is the top of the second row of tiles, so both calls lie at ts and there is no head
    // row. The head takes 2 columns, 16 bytes of the linear row, and the remaining 4 columns fill
    // a whole tile.
    cobj_tile_to_tiled_run(&k_rec_tile, 2, 8, 8, a.data(), ts, 2, 4, b.data(), ls, 6, 4);
    std::vector<Call> want = {
        {'r', ts, 0, 2, 0, 2, 4, 0, 0, 0},
        {'b', ts + 128, 16, 0, 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, TileToTileContiguousIsOneBulkCall)
{
    // Both planes are exactly three tiles wide, so the rows of tiles join.
    const ptrdiff_t ts = 3 * 1024;
    cobj_tile_copy_aligned_run(&k_rec_copy, 4, 4, a.data(), ts, 0, 0, b.data(), ts, 0, 0, 48, 32);
    ASSERT_EQ(g_calls.size(), 1u);
    // The run length is in texels: 3 * 2 tiles of 256 each. Joining needs both strides to equal
    // the copied width of 3 * 1024 bytes, otherwise the run would cross tiles outside the region.
    EXPECT_EQ(g_calls[0], (Call{'b', 0, 0, 0, 0, 0, 0, 0, 0, 3 * 2 * 256}));
}

TEST_F(CobjTileLoops, TileToTileOneBulkCallPerRowWhenRowsDoNotJoin)
{
    // Source plane wider than the copied width: one run per row of tiles,
    // with the head and tail rows of tiles by remainder calls.
    const ptrdiff_t ds = 3 * 1024, ss = 5 * 1024;
    // A remainder call carries one x0, y0 for both planes, so the two positions must agree inside
    // their tiles: x 0 and 16, y 8 and 8. Height 40 from y 8 is a head of 8 and two whole rows of
    // tiles, with no tail.
    cobj_tile_copy_aligned_run(&k_rec_copy, 4, 4, a.data(), ds, 0, 8, b.data(), ss, 16, 8, 48, 40);
    std::vector<Call> want = {
        {'r', 0, 1024, 0, 8, 16, 8, 0, 0, 0},
        {'r', 1024, 2048, 0, 8, 16, 8, 0, 0, 0},
        {'r', 2048, 3072, 0, 8, 16, 8, 0, 0, 0},
        {'b', ds, ss + 1024, 0, 0, 0, 0, 0, 0, 3 * 256},
        {'b', 2 * ds, 2 * ss + 1024, 0, 0, 0, 0, 0, 0, 3 * 256},
    };
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, TileToTileNegativeStrideNeverJoins)
{
    const ptrdiff_t ts = 2 * 1024;
    uint8_t *dst_last_row = a.data() + 4 * ts;
    // The copied width equals the stride's magnitude in both planes, yet the destination's rows of
    // tiles run down in memory, so one long run would write past its first row in the wrong
    // direction.
    cobj_tile_copy_aligned_run(&k_rec_copy, 4, 4, dst_last_row, -ts, 0, 0, b.data(), ts, 0, 0, 32, 32);
    std::vector<Call> want = {
        {'b', 4 * ts, 0, 0, 0, 0, 0, 0, 0, 512},
        {'b', 3 * ts, ts, 0, 0, 0, 0, 0, 0, 512},
    };
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, ShiftedCopyFromTwoSourceTilesIntoOne)
{
    // Source offset (2, 0) to destination (0, 0), 16 x 16: 14 columns from the
    // first source tile to x 0-13, 2 from the next to x 14-15.
    const ptrdiff_t ts = 4 * 1024;
    // The positions differ inside their tiles, so a piece ends wherever either plane reaches a
    // tile boundary; here the source does, after 16 - 2 = 14 columns, and the second piece starts
    // at its column 0.
    cobj_tile_copy_shifted_run(rec_texel, 4, 4, a.data(), ts, 0, 0, b.data(), ts, 2, 0, 16, 16);
    std::vector<Call> want = {
        {'t', 0, 0, 0, 0, 14, 16, 2, 0, 0},
        {'t', 0, 1024, 14, 0, 2, 16, 0, 0, 0},
    };
    EXPECT_EQ(g_calls, want);
}

TEST_F(CobjTileLoops, WindowStraddlingFourTiles)
{
    const ptrdiff_t ts = 4 * 1024;
    cobj_tile_window_ctx ctx = {ts, 4, rec_texel};
    // The window goes from (1, 2) of a single source tile to (10, 12) of the destination. Its 9 x
    // 7 texels are cut at the destination's boundaries into widths 6 and 3 and heights 4 and 3.
    // The source offset stays 0 while sx and sy move on to 7 and 6, and the pieces go down a
    // column of tiles before moving right.
    cobj_tile_window_copy(a.data(), b.data(), 10, 12, 1, 2, 9, 7, &ctx);
    std::vector<Call> want = {
        {'t', 0, 0, 10, 12, 6, 4, 1, 2, 0},
        {'t', ts, 0, 10, 0, 6, 3, 1, 6, 0},
        {'t', 1024, 0, 0, 12, 3, 4, 7, 2, 0},
        {'t', ts + 1024, 0, 0, 0, 3, 3, 7, 6, 0},
    };
    EXPECT_EQ(g_calls, want);

    g_calls.clear();
    cobj_tile_window_copy(a.data(), b.data(), 0, 0, 3, 3, 5, 5, &ctx);
    // From (0, 0) a 5 x 5 window stays inside one destination tile, so no empty pieces may be
    // issued for its neighbours.
    ASSERT_EQ(g_calls.size(), 1u);
}

TEST_F(CobjTileLoops, TableEntriesRefuseWhatTheyLack)
{
    // 4 x 4 tiles exist only for 64- and 128-bit blocks; untiling and tiled
    // copies only for 16 x 16 tiles.
    for (int op = 0; op < COBJ_TEXEL_OP_COUNT; op++) {
        // 0 is success and 3 a refusal. The size of 1 x 1 keeps the accepted calls to a single
        // texel.
        int want = (op == COBJ_TEXEL_OP_COPY64 || op == COBJ_TEXEL_OP_COPY128) ? 0 : 3;
        EXPECT_EQ(cobj_tile_to_tiled((cobj_texel_op)op, 2, a.data(), 4096, 0, 0, b.data(), 1024, 1, 1), want) << op;
        EXPECT_EQ(cobj_tile_to_tiled((cobj_texel_op)op, 4, a.data(), 4096, 0, 0, b.data(), 1024, 1, 1), 0) << op;
        EXPECT_EQ(cobj_tile_to_linear((cobj_texel_op)op, 2, a.data(), 4096, b.data(), 1024, 0, 0, 1, 1), 3);
        EXPECT_EQ(cobj_tile_tiled_copy((cobj_texel_op)op, 2, a.data(), 4096, 0, 0, b.data(), 4096, 0, 0, 1, 1), 3);
    }
    // Entry 12 of the tiling table already belongs to the 4 x 4 tiles, so an operation number of
    // 12 has to be refused before it is used as an index.
    EXPECT_EQ(cobj_tile_to_tiled((cobj_texel_op)12, 4, a.data(), 4096, 0, 0, b.data(), 1024, 1, 1), 3);
    // 3 would mean 8 x 8 tiles, which are refused even for an operation that 16 x 16 tiles accept.
    EXPECT_EQ(cobj_tile_to_tiled(COBJ_TEXEL_OP_COPY32, 3, a.data(), 4096, 0, 0, b.data(), 1024, 1, 1), 3);
}

TEST(CobjTileTables, EveryRequiredSlotIsPresent)
{
    for (int op = 0; op < COBJ_TEXEL_OP_COUNT; op++) {
        EXPECT_TRUE(cobj_tile_table[op].bulk && cobj_tile_table[op].rem) << op;
        EXPECT_TRUE(cobj_untile_table[op].bulk && cobj_untile_table[op].rem) << op;
        EXPECT_TRUE(cobj_tile_copy_table[op].bulk && cobj_tile_copy_table[op].rem) << op;
        EXPECT_TRUE(cobj_tile_texel_table[op] != nullptr) << op;
        EXPECT_EQ(cobj_tile_copy_table[op].bulk, cobj_tile_plain_bulk[op]) << op;
        bool small = op == COBJ_TEXEL_OP_COPY64 || op == COBJ_TEXEL_OP_COPY128;
        // The tiling table has a second half, starting at 12, for 4 x 4 tiles; an operation
        // without such a kernel has a null bulk entry there.
        EXPECT_EQ(cobj_tile_table[12 + op].bulk != nullptr, small) << op;
        if (small) {
            // Both tile sizes can share a remainder routine because the positions of a 4 x 4 tile
            // are the corner of the 16 x 16 index table.
            EXPECT_EQ(cobj_tile_table[12 + op].rem, cobj_tile_table[op].rem);
        }
    }
}

// RGB widened to RGBA: the word-wise row and the whole-tile kernel give the
// scalar routines' bytes, at every run length and unaligned starts.
TEST(CobjTileTables, RgbToRgbaMatchesTheScalarRoutines)
{
    // Room for 16 rows at a stride of 67 bytes plus a start offset of up to 2. A row of 16 RGB
    // texels takes 48 bytes, and the odd stride gives the rows differing alignments.
    std::vector<uint8_t> src(16 * 67 + 3);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<uint8_t>(i * 37 + 5);
    for (size_t n = 0; n <= 21; n++) {
        for (size_t off = 0; off < 3; off++) {
            // The buffers are longer than the 4 * n bytes of output and filled with 0x77, so
            // comparing them whole also catches a word-wise write before the start or past the
            // end. n = 0 must leave them untouched.
            std::vector<uint8_t> a(4 * n + 8, 0x77), b(4 * n + 8, 0x77);
            cobj_tile_row_plain_2(a.data() + off, src.data() + off, n);
            cobjp_run_scalar<COBJ_TEXEL_OP_RGB_TO_RGBA>(b.data() + off, src.data() + off, n);
            ASSERT_EQ(a, b) << n << " at " << off;
        }
    }
    // Tests the kernel the table holds as well as the plain one by name, so the latter is covered
    // whichever of them the table uses.
    std::vector<cobj_tile_bulk_fn> kernels = {cobj_tile_table[COBJ_TEXEL_OP_RGB_TO_RGBA].bulk,
                                              cobj_tile_kernel_tile_rgb_to_rgba};
#if defined(__SSE2__)
    // The SSSE3 kernel is added only if the processor supports it, since running its instructions
    // elsewhere would stop the test program.
    if (__builtin_cpu_supports("ssse3"))
        kernels.push_back(cobj_tile_kernel_tile_rgb_to_rgba_ssse3);
#endif
    for (size_t k = 0; k < kernels.size(); k++) {
        for (size_t off = 0; off < 3; off++) {
            // 1024 bytes are exactly one tile of 256 RGBA texels, so a texel the kernel skips
            // keeps 0x77 and is compared with the scalar result.
            std::vector<uint8_t> a(1024, 0x77), b(1024, 0x77);
            kernels[k](a.data(), src.data() + off, 67);
            cobjp_tile_scalar_bulk<COBJ_TEXEL_OP_RGB_TO_RGBA>(b.data(), src.data() + off, 67);
            ASSERT_EQ(a, b) << "kernel " << k << " at " << off;
        }
    }
}

} // namespace
