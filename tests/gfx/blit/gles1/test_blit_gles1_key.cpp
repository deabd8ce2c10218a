// Fixed-function keys: field decoding and the equality the caches confirm a
// hash hit with.

#include <string.h>

#include <gtest/gtest.h>

#include "gfx/blit/gles1/vexa_gles1_key.h"

namespace {

// Word 18 of a fragment key holds the point size as raw float bits. The memcpy yields those bits
// without the undefined behaviour of reading a float through a uint32_t pointer.
uint32_t float_bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// One row is a pair of keys that differ in a single word. Both start from word0, the second then
// gets its word changed, and expected is the answer of the equality: 1 for equal, 0 for different.
struct FragmentCase {
    const char *what;
    uint32_t word0;
    uint32_t word;   // the word changed in the second key
    uint32_t change; // xor applied to it
    uint32_t expected;
};

// Presence bits in word 0 decide which words count. Stage s has its rgb bit at 2s and its alpha
// bit at 2s + 1, and its two words at 2 + 2s and 3 + 2s. Stage 3 thus owns words 8 and 9, and
// stage 7 ends at word 17. Either bit makes both words of the stage count.
TEST(Gles1Key, FragmentEqualityComparesOnlyWhatTheKeyHolds)
{
    const uint32_t smooth = 1u << 31;
    const FragmentCase cases[] = {
        {"stage 3 absent: its words do not count", 1u << 2, 8, 0x1234u, 1},
        {"stage 3 absent: its alpha word does not count", 1u << 2, 9, 1u << 29, 1},
        {"stage 1 rgb only: its alpha word counts", 1u << 2, 5, 1u, 0},
        {"stage 1 alpha only: its rgb word counts", 1u << 3, 4, 1u << 29, 0},
        {"stage 7, the last, counts", 1u << 15, 17, 1u << 8, 0},
        {"no stage: every stage word is ignored", 0, 2, 0xFFFFu, 1},
        {"word 0 differs", 0, 0, 1u << 26, 0},
        {"alpha function differs", 0, 1, 1u << 16, 0},
        {"other bits of word 1 differ", 0, 1, 1u, 0},
        {"point size without smoothing is not read", 0, 18, 0x00400000u, 1},
        {"point size with smoothing is built in", smooth, 18, 0x00400000u, 0},
    };
    for (const FragmentCase &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t a[GLES1_FRAGMENT_KEY_WORD_COUNT];
        // Every word gets a different non-zero filler, so absent stages hold junk as they might in
        // a real key. Words 0 and 18 are replaced below.
        for (uint32_t i = 0; i < GLES1_FRAGMENT_KEY_WORD_COUNT; i++)
            a[i] = 0x01010101u * (i + 1);
        a[0] = c.word0;
        a[18] = float_bits(4.2f);
        uint32_t b[GLES1_FRAGMENT_KEY_WORD_COUNT];
        memcpy(b, a, sizeof(a));
        // The xor with a non-zero value guarantees a difference. On the point size, 4.2f is
        // 0x40866666, and flipping 0x00400000 gives 0x40C66666, which is 6.2f.
        b[c.word] ^= c.change;
        EXPECT_EQ(gles1_fragment_key_equal(a, b), c.expected);
        // The answer must not depend on which key is the stored one and which the looked-up one.
        EXPECT_EQ(gles1_fragment_key_equal(b, a), c.expected);
    }
    // Two sizes that an integer hash cannot tell apart.
    uint32_t a[GLES1_FRAGMENT_KEY_WORD_COUNT] = {smooth};
    uint32_t b[GLES1_FRAGMENT_KEY_WORD_COUNT] = {smooth};
    // Both sizes truncate to 4 as integers, so only a comparison of the float itself separates
    // them. Smoothing is on in both keys, otherwise word 18 would be skipped and the keys would be
    // equal.
    a[18] = float_bits(4.2f);
    b[18] = float_bits(4.7f);
    EXPECT_EQ(gles1_fragment_key_equal(a, b), 0u);
}

TEST(Gles1Key, VertexEqualityComparesBothWords)
{
    const uint32_t a[2] = {0x1234u, 0x00FF0001u};
    // Walks one flipped bit through both words: bit 35, for example, lands in word 1 as bit 3.
    // Unlike the fragment key, no bit here may be ignored.
    for (uint32_t bit = 0; bit < 64; bit++) {
        uint32_t b[2] = {a[0], a[1]};
        b[bit / 32] ^= 1u << (bit % 32);
        EXPECT_EQ(gles1_vertex_key_equal(a, b), 0u) << bit;
    }
    const uint32_t same[2] = {a[0], a[1]};
    EXPECT_EQ(gles1_vertex_key_equal(a, same), 1u);
}

// Packs fields by hand with shifts and reads them back through the accessors, which pins the bit
// layout as well as the accessors.
TEST(Gles1Key, FragmentFieldsDecode)
{
    gles1_fragment_key k{};
    k.words[0] = (1u << 5) | (19u << 16) | (28u << 21) | (1u << 26) | (2u << 27) | (1u << 29) | (1u << 31);
    k.words[1] = (6u << 16) | (1u << 19);
    // Stage 2: rgb = interpolate(texel 2 rgb, constant 1 one-minus-alpha,
    // previous alpha) scaled by 4, cube map; alpha with point sprites.
    k.words[6] =
        13u | (0u << 5) | (2u << 8) | (3u << 13) | (28u << 16) | (2u << 21) | (4u << 24) | (2u << 27) | (6u << 29);
    k.words[7] = (1u << 29) | (1u << 30) | (3u << 27);
    k.words[18] = float_bits(2.5f);
    // Only bit 5 of the presence bits is set, the alpha half of stage 2. One half is enough for
    // the stage to be present.
    EXPECT_EQ(gles1_fragment_key_rgb_present(&k, 2), 0u);
    EXPECT_EQ(gles1_fragment_key_alpha_present(&k, 2), 1u);
    EXPECT_EQ(gles1_fragment_key_stage_present(&k, 2), 1u);
    EXPECT_EQ(gles1_fragment_key_stage_present(&k, 1), 0u);
    EXPECT_EQ(gles1_fragment_key_initial_previous(&k), GLES1_SOURCE_INITIAL_PREVIOUS);
    EXPECT_EQ(gles1_fragment_key_final_color(&k), GLES1_SOURCE_PREVIOUS);
    EXPECT_EQ(gles1_fragment_key_flat_shading(&k), 1u);
    EXPECT_EQ(gles1_fragment_key_fog_mode(&k), GLES1_KEY_FOG_EXP);
    EXPECT_EQ(gles1_fragment_key_two_sided_color(&k), 1u);
    EXPECT_EQ(gles1_fragment_key_clip_plane(&k), 0u);
    EXPECT_EQ(gles1_fragment_key_point_smoothing(&k), 1u);
    EXPECT_EQ(gles1_fragment_key_alpha_function(&k), GLES1_ALPHA_GEQUAL);
    EXPECT_EQ(gles1_fragment_key_hal_mode(&k), 1u);
    // The rgb half is marked absent, yet the accessor still returns the fields of word 6. A caller
    // has to test presence itself and take gles1_combiner_default for an absent half.
    const uint32_t rgb = gles1_fragment_key_rgb_combiner(&k, 2);
    EXPECT_EQ(rgb >> 29, 0u) << "the texture kind is not part of the combiner";
    // An argument takes eight bits, five of source and three of operand. Source 13 is therefore
    // texel 2, counted from GLES1_SOURCE_TEXEL0.
    EXPECT_EQ(gles1_combiner_arg_source(rgb, 0), GLES1_SOURCE_TEXEL0 + 2);
    EXPECT_EQ(gles1_combiner_arg_operand(rgb, 0), GLES1_OPERAND_RGB);
    EXPECT_EQ(gles1_combiner_arg_source(rgb, 1), 2u);
    EXPECT_EQ(gles1_combiner_arg_operand(rgb, 1), GLES1_OPERAND_ONE_MINUS_ALPHA);
    EXPECT_EQ(gles1_combiner_arg_source(rgb, 2), GLES1_SOURCE_PREVIOUS);
    EXPECT_EQ(gles1_combiner_arg_operand(rgb, 2), GLES1_OPERAND_ALPHA);
    EXPECT_EQ(gles1_combiner_function(rgb), GLES1_COMBINE_INTERPOLATE);
    EXPECT_EQ(gles1_combine_argument_count(gles1_combiner_function(rgb)), 3u);
    EXPECT_EQ(gles1_combiner_scale(rgb), 4.0f);
    // The scale is a two-bit code at bit 27: code 2 in the rgb word gave 4.0, while code 3 yields
    // 0.0.
    EXPECT_EQ(gles1_combiner_scale(gles1_fragment_key_alpha_combiner(&k, 2)), 0.0f) << "scale code 3";
    EXPECT_EQ(gles1_fragment_key_texture_kind(&k, 2), GLES1_TEXTURE_CUBE);
    EXPECT_EQ(gles1_fragment_key_point_sprite(&k, 2), 1u);
    EXPECT_EQ(gles1_fragment_key_color_space_conversion(&k, 2), 1u);
    EXPECT_EQ(gles1_fragment_key_point_size(&k), 2.5f);

    // Indexed by the three-bit combine function; function 4, the interpolation, is the one that
    // takes three arguments.
    const uint32_t counts[8] = {1, 2, 2, 2, 3, 2, 2, 2};
    for (uint32_t f = 0; f < 8; f++)
        EXPECT_EQ(gles1_combine_argument_count(f), counts[f]) << f;
    // An absent half replaces with the previous result, scaled by 1.
    for (uint32_t alpha = 0; alpha < 2; alpha++) {
        const uint32_t d = gles1_combiner_default(alpha);
        EXPECT_EQ(gles1_combiner_arg_source(d, 0), GLES1_SOURCE_PREVIOUS);
        EXPECT_EQ(gles1_combiner_arg_operand(d, 0), alpha ? GLES1_OPERAND_ALPHA : GLES1_OPERAND_RGB);
        EXPECT_EQ(gles1_combiner_function(d), GLES1_COMBINE_REPLACE);
        EXPECT_EQ(gles1_combiner_scale(d), 1.0f);
    }
}

TEST(Gles1Key, VertexFieldsDecode)
{
    gles1_vertex_key k{};
    k.words[0] = 0x7FFFu;
    // Word 1 is four bytes with one bit per texture unit: enabled, texture matrix, generated, and
    // normal map generation. Unit 3 therefore sets bits 3, 11, 19 and 27.
    k.words[1] = (1u << 3) | (1u << (8 + 3)) | (1u << (16 + 3)) | (1u << (24 + 3));
    // The order is the bit order: entry n must read bit n of word 0, which the loop below relies
    // on.
    uint32_t (*const word0[])(const gles1_vertex_key *) = {
        gles1_vertex_key_unit_normals, gles1_vertex_key_eye_normal,     gles1_vertex_key_eye_position,
        gles1_vertex_key_skinning,     gles1_vertex_key_color_material, gles1_vertex_key_attenuation,
        gles1_vertex_key_specular,     gles1_vertex_key_spot,           gles1_vertex_key_two_sided,
    };
    for (uint32_t bit = 0; bit < 9; bit++) {
        k.words[0] = 1u << bit;
        // With a single bit set, exactly one accessor may answer 1, so an accessor that reads a
        // neighbour's bit fails here.
        for (uint32_t f = 0; f < 9; f++)
            EXPECT_EQ(word0[f](&k), f == bit ? 1u : 0u) << bit << " " << f;
    }
    // The light class is a two-bit field at bit 9. The attenuation and fog distance bits stay
    // clear to show that the fields around them do not leak in.
    k.words[0] = (3u << 9) | GLES1_VK_POINT_SIZE_OUTPUT | GLES1_VK_CLIP_PLANE;
    EXPECT_EQ(gles1_vertex_key_light_class(&k), GLES1_LIGHTING_MANY_LIGHTS);
    EXPECT_EQ(gles1_vertex_key_point_size_attenuation(&k), 0u);
    EXPECT_EQ(gles1_vertex_key_point_size_output(&k), 1u);
    EXPECT_EQ(gles1_vertex_key_fog_distance(&k), 0u);
    EXPECT_EQ(gles1_vertex_key_clip_plane(&k), 1u);
    for (uint32_t unit = 0; unit < 8; unit++) {
        const uint32_t on = unit == 3 ? 1u : 0u;
        EXPECT_EQ(gles1_vertex_key_unit_enabled(&k, unit), on);
        EXPECT_EQ(gles1_vertex_key_texture_matrix(&k, unit), on);
        EXPECT_EQ(gles1_vertex_key_generated(&k, unit), on);
        EXPECT_EQ(gles1_vertex_key_generation_normal_map(&k, unit), on);
    }
}

} // namespace
