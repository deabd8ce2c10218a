// Keys of generated programs: the two packings, what a disabled target and
// the pattern contribute, and that every packed field tells keys apart.

#include <gtest/gtest.h>

#include <string.h>

#include <set>

#include "gfx/blit/glsl/vexa_blit_glsl.h"

namespace {

// Builds an array of target records in one expression. It starts from zeros, so a field no call
// sets has a known value.
struct Targets {
    gfx_glsl_target_desc t[GFX_GLSL_TARGETS];
    Targets() { memset(t, 0, sizeof t); }
    // The tile fields are left alone, so a tile format set earlier still takes the place of
    // int_class in the key.
    Targets &Enable(uint32_t i, uint8_t int_class, uint8_t mode)
    {
        t[i].enabled = 1;
        t[i].int_class = int_class;
        t[i].mode = mode;
        return *this;
    }
    // This does not enable the target; without Enable the record adds nothing to the key.
    Targets &Tile(uint32_t i, uint8_t format, uint8_t pq)
    {
        t[i].tile_format = format;
        t[i].tile_format_valid = 1;
        t[i].apply_pq = pq;
        return *this;
    }
    // A disabled target whose other fields are all set.
    Targets &Noise(uint32_t i)
    {
        // In field order: tile format 4, class 2, mode 3, enabled 0, then the valid and PQ flags
        // at 1.
        t[i] = {4, 2, 3, 0, 1, 1};
        return *this;
    }
};

TEST(BlitGlslKeyTest, TargetsArePackedBelowTheKindAndPattern)
{
    // In the ordinary packing a target takes 6 bits, target 0 at bit 42 down to target 7 at bit 0:
    // 32 for enabled, 4 times a format code, plus the mode. The code is 5 plus the class, or the
    // tile format if valid. Class 0 gives 32 + 20 = 52, class 2 with mode 1 gives 61, and tile
    // format 2 gives 40.
    const struct {
        const char *what;
        uint8_t kind;
        Targets targets;
        bool with_targets;
        uint32_t pattern;
        // For kinds 31 to 33 a target takes 7 bits, from bit 49 down: 64 for enabled, 8 times the
        // format code, 4 for PQ, plus the mode. Tile format 4 with PQ gives 64 + 32 + 4 = 100;
        // class 1 with mode 2 gives 64 + 48 + 2 = 114.
        uint64_t key;
    } cases[] = {
        {"kind 0 without targets", 0, Targets(), false, 0, 133},
        {"kind 5, target 0 of class 0", 5, Targets().Enable(0, 0, 0), true, 0, (5ull << 51) + (52ull << 42) + 133},
        {"kind 31, tile format 4 with PQ", 31, Targets().Enable(0, 0, 0).Tile(0, 4, 1), true, 0,
         (31ull << 56) + (100ull << 49) + 133},
        {"disabled targets add nothing", 5, Targets().Enable(0, 0, 0).Noise(1).Noise(7), true, 0,
         (5ull << 51) + (52ull << 42) + 133},
        {"disabled targets add nothing to the PQ packing", 33, Targets().Noise(0).Noise(6), true, 0,
         (33ull << 56) + 133},
        {"the pattern sits under the kind", 9, Targets().Enable(0, 0, 1), true, 2,
         (9ull << 51) + (2ull << 48) + (53ull << 42) + 133},
        {"target 7 in the lowest bits", 6, Targets().Enable(7, 2, 1), true, 3,
         (6ull << 51) + (3ull << 48) + (61ull) + 133},
        {"a tile format replaces the class", 30, Targets().Enable(1, 2, 0).Tile(1, 2, 0), true, 0,
         (30ull << 51) + (40ull << 36) + 133},
        {"PQ packing of target 7", 33, Targets().Enable(7, 1, 2), true, 0, (33ull << 56) + 114 + 133},
        {"kinds 31 to 33 leave the pattern out", 32, Targets().Enable(2, 0, 3).Tile(2, 1, 0), true, 4,
         (32ull << 56) + ((64ull | 8 | 3) << 35) + 133},
        {"without records, kind and pattern alone", 16, Targets(), false, 3, ((16ull << 3 | 3) << 48) + 133},
        {"without records, a PQ kind alone", 31, Targets(), false, 2, (31ull << 56) + 133},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gfx_glsl_program_key(c.kind, c.with_targets ? c.targets.t : nullptr, c.pattern), c.key);
    }
}

TEST(BlitGlslKeyTest, EveryPackedFieldMakesAKeyOfItsOwn)
{
    // One base request and single-field changes of it; every one a key of
    // its own, none in the built-in identifiers' range.
    Targets base;
    base.Enable(0, 0, 0).Enable(3, 1, 2);
    std::set<uint64_t> keys;
    uint32_t requests = 0;
    // The set drops duplicates while the counter does not, so two requests sharing a key make the
    // totals differ. There are 4 + 8 * 4 = 36 requests.
    auto add = [&](uint8_t kind, const Targets &t, uint32_t pattern) {
        uint64_t key = gfx_glsl_program_key(kind, t.t, pattern);
        EXPECT_GE(key, 133u);
        keys.insert(key);
        requests++;
    };
    add(5, base, 0);
    add(6, base, 0);
    add(5, base, 2);
    add(5, base, 4);
    for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++) {
        Targets t = base;
        t.t[i].enabled = !t.t[i].enabled;
        add(5, t, 0);
        t = base;
        // The target is enabled first because a disabled one packs to nothing and would hide the
        // change.
        t.t[i].enabled = 1;
        t.t[i].mode = uint8_t(t.t[i].mode ^ 1);
        add(5, t, 0);
        t = base;
        t.t[i].enabled = 1;
        // The new class always differs from the old: 0 and 1 become 2, and 2 becomes 1.
        t.t[i].int_class = uint8_t(t.t[i].int_class == 2 ? 1 : 2);
        add(5, t, 0);
        t = base;
        // Class and mode go to 0 here, so a target packs to 32 + 12 = 44 with tile format 3,
        // against 52 without it.
        t.Enable(i, 0, 0).Tile(i, 3, 0);
        add(5, t, 0);
    }
    EXPECT_EQ(keys.size(), requests);

    // The PQ packing: the PQ flag of a target and the transfer kind count,
    // the pattern does not.
    Targets pq;
    pq.Enable(1, 0, 0).Tile(1, 4, 0);
    // A copy keeps the two requests equal except for the PQ flag, which takes target 1 from 96 to
    // 100.
    Targets with = pq;
    with.t[1].apply_pq = 1;
    const uint64_t plain = gfx_glsl_program_key(31, pq.t, 0);
    EXPECT_NE(gfx_glsl_program_key(31, with.t, 0), plain);
    EXPECT_NE(gfx_glsl_program_key(32, pq.t, 0), plain);
    EXPECT_EQ(gfx_glsl_program_key(31, pq.t, 3), plain);
    EXPECT_NE(gfx_glsl_program_key(30, pq.t, 0), gfx_glsl_program_key(30, pq.t, 3)) << "kind 30 keeps the pattern";
}

} // namespace
