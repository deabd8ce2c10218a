// The fast path of CPU copies: the byte reorderings, the class table, the way
// rows and transposed blocks are cut into calls, mirrored and transposed
// destinations, and the refusals that leave the destination untouched.

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"
#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

// Checks the fast copy from three sides: the class chosen for a pair of formats, the way a region
// is cut into routine calls, and the bytes that end up in the destination. Sources hold a
// repeatable pseudo-random pattern, and destinations checked for stray writes start with a fixed
// fill byte. Expected bytes come from plain loops over texels or from portable routines, never
// from the copy under test. A refused copy returns 3 and must leave the destination as it was.
cobj_format fmt(uint32_t code, uint32_t order, uint32_t layout = COBJ_LAYOUT_LINEAR)
{
    // The order takes the low bits, the code starts at bit 12 and the layout at bit 23; fmt(0xBB,
    // 4) is 0xBB004 before the layout is added. Casting first makes the shifts run in the width of
    // cobj_format.
    return (cobj_format)order | (cobj_format)code << 12 | (cobj_format)layout << 23;
}

const cobj_format RGBA8 = fmt(0xBB, 0), BGRA8 = fmt(0xBB, 4), RGBX8 = fmt(0xBB, 16), BGRX8 = fmt(0xBB, 20),
                  RGB8 = fmt(0xB3, 16), RGBA8UI = fmt(0x9B, 0), R16 = fmt(0xA4, 0), RGBA32F = fmt(0xBF, 0);

// bpp and row_bytes are in bytes, while the image stores its pitches in bits: 4 becomes 32. The
// result points into mem, so the vector must outlive it and must not be resized. A non-zero offset
// gives a misaligned base.
cobj_host_image view(std::vector<uint8_t> &mem, cobj_format f, uint32_t bpp, uint32_t row_bytes, size_t offset = 0)
{
    return {(uint64_t)(uintptr_t)(mem.data() + offset), (int32_t)(bpp * 8), (int32_t)(row_bytes * 8), 0, f};
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same bytes on every run;
        // the byte is taken from bits 16 to 23 of the state.
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

TEST(CobjTexelFast, ClassTable)
{
    struct Case {
        cobj_format dst, src;
        // -1 is a refusal. Class 0 swaps the first and third bytes, 1 sets the fourth to 255, 2
        // widens three bytes to four with 255, 3 drops the fourth byte and 4 keeps all four. RGBA8
        // from BGRX8 would need a swap and a fill at once, which none of these does.
        int want;
    } cases[] = {
        {RGBA8, RGBA8, COBJ_TEXEL_OP_COPY32},
        {RGBA8, RGBX8, 1},
        {RGBA8, BGRA8, 0},
        {RGBA8, BGRX8, -1},
        {RGBA8, RGB8, 2},
        {RGBX8, RGBA8, 4},
        {RGBX8, BGRA8, 0},
        {RGBX8, BGRX8, 0},
        {RGBX8, RGB8, 2},
        {BGRA8, RGBA8, 0},
        {BGRA8, RGBX8, -1},
        {BGRA8, RGB8, -1},
        {BGRX8, RGBA8, 0},
        {BGRX8, RGBX8, 0},
        {BGRX8, BGRA8, 4},
        {RGB8, RGBA8, 3},
        {RGB8, RGBX8, 3},
        {RGB8, BGRA8, -1},
        {RGB8, RGB8, COBJ_TEXEL_OP_COPY24},
        // Same byte layout, different data type: refused.
        {RGBA8UI, RGBA8, -1},
        // Same format in another layout is still a raw copy.
        {fmt(0xA4, 0, COBJ_LAYOUT_TILED), R16, COBJ_TEXEL_OP_COPY16},
        {RGBA32F, RGBA32F, COBJ_TEXEL_OP_COPY128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cobj_texel_class_for_formats(&c.dst, &c.src), c.want) << std::hex << c.dst << " <- " << c.src;
}

// Reorderings of a 3 x 20 region (one bulk and a remainder per row) between
// padded rows.
TEST(CobjTexelFast, Reorderings)
{
    struct Case {
        cobj_format dst, src;
        uint32_t db, sb;
        uint8_t map[4]; // destination byte i from source byte map[i]; 0xFF is 255
    } cases[] = {
        {BGRA8, RGBA8, 4, 4, {2, 1, 0, 3}}, {RGBA8, RGBX8, 4, 4, {0, 1, 2, 0xFF}}, {RGBA8, RGB8, 4, 3, {0, 1, 2, 0xFF}},
        {RGB8, RGBA8, 3, 4, {0, 1, 2, 0}},  {RGBX8, RGBA8, 4, 4, {0, 1, 2, 3}},
    };
    const uint32_t w = 20, h = 3;
    for (const Case &c : cases) {
        // The odd padding keeps rows from being joined into one run and makes them start at
        // unaligned addresses: 20 texels of 4 bytes plus 7 put the second source row at byte 87.
        uint32_t srow = w * c.sb + 7, drow = w * c.db + 5;
        std::vector<uint8_t> src = pattern(srow * h), dst(drow * h, 0xAA);
        cobj_host_image si = view(src, c.src, c.sb, srow), di = view(dst, c.dst, c.db, drow);
        uint32_t region[6] = {0, 0, 0, w, h, 1}, origin[3] = {0, 0, 0};
        ASSERT_EQ(cobj_texel_copy_fast(&di, origin, &si, region), 0);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t b = 0; b < c.db; ++b) {
                    uint8_t want = c.map[b] == 0xFF ? 0xFF : src[y * srow + x * c.sb + c.map[b]];
                    ASSERT_EQ(dst[y * drow + x * c.db + b], want) << x << "," << y << " byte " << b;
                }
            for (uint32_t b = w * c.db; b < drow; ++b)
                ASSERT_EQ(dst[y * drow + b], 0xAA) << "row padding written";
        }
    }
}

// Counting routines: each call is logged as (kind, n) or (kind, w, h).
struct CallLog {
    std::vector<std::vector<int>> calls;
};
// The routines are plain functions without a context argument, so they reach the log through this
// pointer. It refers to a local of the running test and must be set before each run.
CallLog *g_log;

void log_bulk(uint8_t *, const uint8_t *, size_t n)
{
    g_log->calls.push_back({0, (int)n});
}
void log_rem(uint8_t *, const uint8_t *, size_t n)
{
    g_log->calls.push_back({1, (int)n});
}
// A full block is passed without a size, so the fixed 8 x 8 is logged for it.
void log_block(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t)
{
    g_log->calls.push_back({0, 8, 8});
}
void log_block_rem(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, uint32_t w, uint32_t h)
{
    g_log->calls.push_back({1, (int)w, (int)h});
}

TEST(CobjTexelFast, RowsAreCutInto16AndRemainder)
{
    struct Case {
        // srs and drs are row pitches in bytes, at 4 bytes a texel. A row of 5 texels takes 20, so
        // a pitch of 20 on both sides means no gaps, and 5 x 7 = 35 texels run as one bulk call of
        // 32 and a remainder of 3.
        uint32_t w, h, srs, drs;
        std::vector<std::vector<int>> want;
    } cases[] = {
        {15, 1, 100, 100, {{1, 15}}},
        {17, 2, 100, 100, {{0, 16}, {1, 1}, {0, 16}, {1, 1}}},
        {16, 2, 100, 100, {{0, 16}, {0, 16}}},
        // Packed on both sides: one run over the whole region.
        {5, 7, 20, 20, {{0, 32}, {1, 3}}},
        // Packed on one side only: rows stay apart.
        {5, 2, 20, 24, {{1, 5}, {1, 5}}},
    };
    // The logging routines never read or write through their pointers, so four bytes are enough to
    // stand for both images.
    static uint8_t mem[4];
    for (const Case &c : cases) {
        CallLog log;
        g_log = &log;
        cobjp_texel_linear_job j{};
        j.op = 4;
        j.dbase = mem;
        j.src = mem;
        j.srs = c.srs;
        j.drs = c.drs;
        j.sb = j.db = 4;
        j.w = c.w;
        j.h = c.h;
        cobjp_texel_run_plain(j, cobj_texel_run_routines{log_bulk, log_rem});
        EXPECT_EQ(log.calls, c.want) << c.w << "x" << c.h;
    }
}

TEST(CobjTexelFast, TransposedBlocksOf13x11)
{
    CallLog log;
    g_log = &log;
    static uint8_t mem[4];
    cobjp_texel_linear_job j{};
    j.op = 4;
    j.dbase = mem;
    j.src = mem;
    j.srs = 64;
    // Transposed steps: the next source row moves the destination by one 4-byte texel, the next
    // texel in a row by 64 bytes.
    j.drs = 4;
    j.dstep = 64;
    j.sb = j.db = 4;
    j.w = 13;
    j.h = 11;
    cobjp_texel_run_transposed(j, cobj_texel_block_routines{log_block, log_block_rem}, mem, 32);
    // 13 is 8 + 5 and 11 is 8 + 3. The upper band gives a full block and a 5 x 8 rest, then the
    // lower band gives 8 x 3 and 5 x 3.
    std::vector<std::vector<int>> want = {{0, 8, 8}, {1, 5, 8}, {1, 8, 3}, {1, 5, 3}};
    EXPECT_EQ(log.calls, want);
}

// Mirrored, transposed and transposed-reversed destinations against the
// element placement rule: source (i, j) to element (dx + i, dy + j) at
// base + X * element pitch + Y * row pitch.
TEST(CobjTexelFast, OrientedDestinations)
{
    const uint32_t W = 13, H = 11, dx = 2, dy = 3;
    struct Case {
        const char *name;
        cobj_format dst;
        uint32_t db;
        // An ep of -1 walks X backwards, which mirrors the image; an ep of 40 with an rp of 1 or
        // -1 swaps the axes.
        int32_t ep, rp; // destination element and row pitch, in texels
        cobj_format src;
        uint8_t map[4];
    } cases[] = {
        {"mirrored", RGBA8, 4, -1, 40, RGBA8, {0, 1, 2, 3}},
        {"mirrored swap", BGRA8, 4, -1, 40, RGBA8, {2, 1, 0, 3}},
        {"transposed", RGBA8, 4, 40, 1, RGBA8, {0, 1, 2, 3}},
        {"transposed fill", RGBA8, 4, 40, 1, RGBX8, {0, 1, 2, 0xFF}},
        {"transposed rev", BGRA8, 4, 40, -1, RGBA8, {2, 1, 0, 3}},
        {"transposed rgb", RGB8, 3, 40, 1, RGBA8, {0, 1, 2, 0}},
        {"mirrored rgb", RGBA8, 4, -1, 40, RGB8, {0, 1, 2, 0xFF}},
        {"transposed 16", R16, 2, 40, -1, R16, {0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        uint32_t sb = c.src == RGB8 ? 3 : c.src == R16 ? 2 : 4;
        uint32_t srow = 20 * sb;
        std::vector<uint8_t> src = pattern(srow * 16, 7);
        std::vector<uint8_t> dst(40 * 40 * 4, 0xAA);
        // The base sits in the middle so that negative pitches stay inside.
        size_t mid = 20 * 40 * c.db + 20 * c.db;
        cobj_host_image si = view(src, c.src, sb, srow);
        // The cast of db keeps the product signed, so a pitch of -1 texel of 4 bytes becomes -32
        // bits instead of a huge unsigned value.
        cobj_host_image di{(uint64_t)(uintptr_t)(dst.data() + mid), (int32_t)(c.ep * (int32_t)c.db * 8),
                           (int32_t)(c.rp * (int32_t)c.db * 8), 0, c.dst};
        uint32_t region[6] = {1, 2, 0, W, H, 1}, origin[3] = {dx, dy, 0};
        ASSERT_EQ(cobj_texel_copy_fast(&di, origin, &si, region), 0) << c.name;
        // Starts with the same fill as dst, so comparing the whole buffers also catches bytes
        // written outside the region.
        std::vector<uint8_t> want(dst.size(), 0xAA);
        for (uint32_t j = 0; j < H; ++j)
            for (uint32_t i = 0; i < W; ++i) {
                // For "mirrored", the first texel lands at mid + (2 * -1 + 3 * 40) * 4, which is
                // mid + 472. The casts to ptrdiff_t are needed because dx + i is unsigned and
                // would turn a negative pitch into a large positive one.
                ptrdiff_t at = (ptrdiff_t)mid + ((ptrdiff_t)(dx + i) * c.ep + (ptrdiff_t)(dy + j) * c.rp) * c.db;
                const uint8_t *s = &src[(2 + j) * srow + (1 + i) * sb];
                for (uint32_t b = 0; b < c.db; ++b)
                    want[at + b] = c.map[b] == 0xFF ? 0xFF : s[c.map[b]];
            }
        EXPECT_EQ(dst, want) << c.name;
    }
}

TEST(CobjTexelFast, RefusalsWriteNothing)
{
    std::vector<uint8_t> src = pattern(64 * 64), dst(64 * 64, 0x5A);
    const std::vector<uint8_t> before = dst;
    uint32_t region[6] = {0, 0, 0, 4, 4, 1}, origin[3] = {0, 0, 0};
    struct Case {
        const char *name;
        cobj_host_image d, s;
        uint32_t region[6];
        uint32_t origin[3];
    } cases[] = {
        {"z origin", view(dst, RGBA8, 4, 64), view(src, RGBA8, 4, 64), {0, 0, 1, 4, 4, 1}, {0, 0, 0}},
        {"dst z", view(dst, RGBA8, 4, 64), view(src, RGBA8, 4, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 1}},
        {"depth 2", view(dst, RGBA8, 4, 64), view(src, RGBA8, 4, 64), {0, 0, 0, 4, 4, 2}, {0, 0, 0}},
        {"pair", view(dst, BGRA8, 4, 64), view(src, RGBX8, 4, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 0}},
        {"bgrx to rgba", view(dst, RGBA8, 4, 64), view(src, BGRX8, 4, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 0}},
        {"src pitch", view(dst, RGBA8, 4, 64), view(src, RGBA8, 8, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 0}},
        {"dst pitch", view(dst, RGBA8, 8, 64), view(src, RGBA8, 4, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 0}},
        {"layout", view(dst, fmt(0xBB, 0, 12), 4, 64), view(src, RGBA8, 4, 64), {0, 0, 0, 4, 4, 1}, {0, 0, 0}},
        {"mirrored tiled",
         view(dst, fmt(0xBB, 0, COBJ_LAYOUT_TILED), 4, 64),
         view(src, RGBA8, 4, 64),
         {0, 0, 0, 4, 4, 1},
         {0, 0, 0}},
        // Tiling an 8-bit RGBA class needs a 4-byte aligned tiled side.
        {"tiling alignment",
         view(dst, fmt(0xBB, 4, COBJ_LAYOUT_TILED), 1024, 0, 1),
         view(src, RGBA8, 4, 64),
         {0, 0, 0, 4, 4, 1},
         {0, 0, 0}},
    };
    // Index 8 is the "mirrored tiled" entry, so a case inserted before it must move this index
    // too. The pitch is patched in because view() takes unsigned sizes; -8192 bits is one tile of
    // 16 x 16 texels at 4 bytes, walked backwards.
    cases[8].d.element_pitch = -8192; // a mirrored tiled destination
    (void)region;
    (void)origin;
    for (const Case &c : cases) {
        EXPECT_EQ(cobj_texel_copy_fast(&c.d, c.origin, &c.s, c.region), 3) << c.name;
        // Compared after every case, so that a stray write is reported under the name of the case
        // that made it.
        EXPECT_EQ(dst, before) << c.name;
    }
}

// Linear to tiled and back through the tile loops gives the source back.
TEST(CobjTexelFast, TilingRoundTrip)
{
    const uint32_t W = 37, H = 21;
    std::vector<uint8_t> src = pattern(W * H * 4, 3);
    // Tiles of 16 x 16 texels at 4 bytes take 1024 bytes. The region at (5, 3) ends at column 42
    // and row 24, which fits in the 4 x 2 tiles allocated.
    std::vector<uint8_t> tiled(4 * 2 * 1024 + 64, 0), back(W * H * 4, 0);
    // The tiled side has the other byte order, so the round trip only matches if red and blue are
    // swapped on the way in and again on the way out.
    cobj_format tiled_bgra = fmt(0xBB, 4, COBJ_LAYOUT_TILED);
    cobj_host_image si = view(src, RGBA8, 4, W * 4);
    // For a tiled image the element pitch is the size of one tile and the row pitch that of a row
    // of tiles, both in bits.
    cobj_host_image ti{(uint64_t)(uintptr_t)tiled.data(), 1024 * 8, 4 * 1024 * 8, 0, tiled_bgra};
    cobj_host_image bi = view(back, RGBA8, 4, W * 4);
    uint32_t region[6] = {0, 0, 0, W, H, 1}, origin[3] = {5, 3, 0};
    ASSERT_EQ(cobj_texel_copy_fast(&ti, origin, &si, region), 0);
    uint32_t tregion[6] = {5, 3, 0, W, H, 1}, zero[3] = {0, 0, 0};
    ASSERT_EQ(cobj_texel_copy_fast(&bi, zero, &ti, tregion), 0);
    EXPECT_EQ(back, src);
    // Texel (0, 0) of the region sits at tile position (5, 3), swapped.
    size_t at = (size_t)cobj_tile_index[3 * 16 + 5] * 4;
    EXPECT_EQ(tiled[at + 0], src[2]);
    EXPECT_EQ(tiled[at + 2], src[0]);
    EXPECT_EQ(tiled[at + 3], src[3]);
}

} // namespace

#if defined(__SSE2__)
namespace {

// The x86 row kernels give the portable routines' bytes, at every length the
// bulk slot takes and at unaligned starts.
TEST(CobjTexelFast, Sse2RowsMatchPortable)
{
    struct Kernel {
        cobj_texel_run_fn simd, portable;
    } kernels[] = {
        {cobj_texel_row_swap_rb_sse2, cobj_tile_row_plain_0},
        {cobj_texel_row_fill_alpha_sse2, cobj_tile_row_plain_1},
    };
    // Room for the longest run, 256 texels of 4 bytes, at the largest start offset of 2.
    std::vector<uint8_t> src = pattern(4 * 256 + 3, 11);
    for (const Kernel &k : kernels)
        for (size_t n = 16; n <= 256; n += 16)
            for (size_t off = 0; off < 3; ++off) {
                // At least 6 fill bytes remain after the run at every offset, so a kernel that
                // stores past its n texels makes the buffers differ.
                std::vector<uint8_t> a(4 * n + 8, 0x77), b(4 * n + 8, 0x77);
                k.simd(a.data() + off, src.data() + off, n);
                k.portable(b.data() + off, src.data() + off, n);
                ASSERT_EQ(a, b) << n << " at " << off;
            }
}

} // namespace
#endif
