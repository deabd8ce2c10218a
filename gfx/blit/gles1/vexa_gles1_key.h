/*
 * Packs shading state into two small word arrays and gives the shader generators one accessor per
 * field, so the bit positions are written down here and nowhere else in the generators' own terms.
 * The inline readers go through gles1p_bits, which shifts and masks one word; the enumerations
 * give the values that come out. A fragment key holds presence and global bits first, then a pair
 * of combiner words per texture stage, then the point size. A combiner word taken from a stage is
 * decoded again by the gles1_combiner functions. A vertex key holds feature bits in word 0 and
 * per-unit texture bits in word 1.
 */
#ifndef VEXA_GLES1_KEY_H
#define VEXA_GLES1_KEY_H

// The two keys into which the OpenGL ES 1.1 draw path condenses the
// fixed-function state that matters for shading, the enumerations the shader
// generators read from them, and their equality. Keys travel as plain word
// arrays so that the draw path's caches can store and hash them as they are.

#include <stdint.h>

// Two global words, two words for each of the 8 stages (words 2 to 17) and the point size in word
// 18: 2 + 16 + 1 = 19.
#define GLES1_FRAGMENT_KEY_WORD_COUNT 19u
// Word 0 holds the feature bits, word 1 four groups of 8 per-unit bits.
#define GLES1_VERTEX_KEY_WORD_COUNT 2u
// The bit layouts depend on this being 8: stage presence fills bits 0-15 of fragment word 0, and
// the vertex key gives each per-unit flag 8 bits.
#define GLES1_TEXTURE_STAGES 8u

struct gles1_fragment_key {
    uint32_t words[GLES1_FRAGMENT_KEY_WORD_COUNT];
};

struct gles1_vertex_key {
    uint32_t words[GLES1_VERTEX_KEY_WORD_COUNT];
};

// Source of a combiner argument (5 bits).
enum gles1_source : uint32_t {
    GLES1_SOURCE_NONE = 0,
    GLES1_SOURCE_STAGE_CONSTANT0 = 1, // to 8
    GLES1_SOURCE_CONSTANT_COLOR = 9,
    GLES1_SOURCE_PRIMARY_COLOR = 10,
    // Stage n's texel is this value plus n, so stage 3 is 14; the stage constants and the results
    // are numbered the same way from their own first value.
    GLES1_SOURCE_TEXEL0 = 11, // to 18
    GLES1_SOURCE_INITIAL_PREVIOUS = 19,
    GLES1_SOURCE_RESULT0 = 20, // to 27
    GLES1_SOURCE_PREVIOUS = 28,
    // A 5-bit field can still hold 29 to 31, so a reader has to compare against this bound.
    GLES1_SOURCE_FIRST_INVALID = 29,
};

// Stored in the 3 bits above an argument's source; 6 and 7 fit the field but name no operand.
enum gles1_operand : uint32_t {
    GLES1_OPERAND_RGB = 0,
    GLES1_OPERAND_ONE_MINUS_RGB = 1,
    GLES1_OPERAND_ALPHA = 2,
    GLES1_OPERAND_ONE_MINUS_ALPHA = 3,
    GLES1_OPERAND_RGBA = 4,
    GLES1_OPERAND_ONE_MINUS_RGBA = 5,
    GLES1_OPERAND_FIRST_INVALID = 6,
};

// Stored in bits 24-26 of a combiner word. Replace is 0, which is why gles1_combiner_default needs
// no function bits.
enum gles1_combine_function : uint32_t {
    GLES1_COMBINE_REPLACE = 0,
    GLES1_COMBINE_MODULATE = 1,
    GLES1_COMBINE_ADD = 2,
    GLES1_COMBINE_ADD_SIGNED = 3,
    GLES1_COMBINE_INTERPOLATE = 4,
    GLES1_COMBINE_SUBTRACT = 5,
    GLES1_COMBINE_DOT3_RGB = 6,
    GLES1_COMBINE_DOT3_RGBA = 7,
};

// Stored in the top 3 bits of a stage's RGB word, so all eight values are taken.
enum gles1_texture_kind : uint32_t {
    GLES1_TEXTURE_2D = 0,
    GLES1_TEXTURE_PROJECTIVE_STQ = 1,
    GLES1_TEXTURE_PROJECTIVE_STRQ = 2,
    GLES1_TEXTURE_CONVERTIBLE_2D = 3,
    GLES1_TEXTURE_CONVERTIBLE_STQ = 4,
    GLES1_TEXTURE_CONVERTIBLE_STRQ = 5,
    GLES1_TEXTURE_CUBE = 6,
    GLES1_TEXTURE_INVALID = 7,
};

enum gles1_fog_mode : uint32_t {
    GLES1_KEY_FOG_NONE = 0,
    GLES1_KEY_FOG_LINEAR = 1,
    GLES1_KEY_FOG_EXP = 2,
    GLES1_KEY_FOG_EXP2 = 3,
};

// Same order as OpenGL's comparison constants counted from GL_NEVER, with NONE in the place of
// GL_ALWAYS, the test that rejects nothing.
enum gles1_alpha_function : uint32_t {
    GLES1_ALPHA_NEVER = 0,
    GLES1_ALPHA_LESS = 1,
    GLES1_ALPHA_EQUAL = 2,
    GLES1_ALPHA_LEQUAL = 3,
    GLES1_ALPHA_GREATER = 4,
    GLES1_ALPHA_NOTEQUAL = 5,
    GLES1_ALPHA_GEQUAL = 6,
    GLES1_ALPHA_NONE = 7,
};

// The order matters: the vertex linker tests for at least ONE_LIGHT to find out whether lights are
// evaluated, and the class forms the top two bits of the lighting column.
enum gles1_light_class : uint32_t {
    GLES1_LIGHTING_OFF = 0,
    GLES1_LIGHTING_NO_LIGHT = 1,
    GLES1_LIGHTING_ONE_LIGHT = 2,
    GLES1_LIGHTING_MANY_LIGHTS = 3,
};

// Vertex key word 0 bits.
enum : uint32_t {
    // Bits 0-3 serve directly as the column of the transform row in the piece table, so moving one
    // means reordering that row.
    GLES1_VK_UNIT_NORMALS = 1u << 0,
    GLES1_VK_EYE_NORMAL = 1u << 1,
    GLES1_VK_EYE_POSITION = 1u << 2,
    GLES1_VK_SKINNING = 1u << 3,
    // Bits 4-10, light class included, are the column of the lighting row in this order.
    GLES1_VK_COLOR_MATERIAL = 1u << 4,
    GLES1_VK_ATTENUATION = 1u << 5,
    GLES1_VK_SPECULAR = 1u << 6,
    GLES1_VK_SPOT = 1u << 7,
    GLES1_VK_TWO_SIDED = 1u << 8,
    // A shift count, not a mask like its neighbours: the class takes bits 9 and 10, and the next
    // flag starts at bit 11.
    GLES1_VK_LIGHT_CLASS_SHIFT = 9,
    // Bits 11 and 12 together index the four columns of the point size row.
    GLES1_VK_POINT_SIZE_ATTENUATION = 1u << 11,
    GLES1_VK_POINT_SIZE_OUTPUT = 1u << 12,
    GLES1_VK_FOG_DISTANCE = 1u << 13,
    GLES1_VK_CLIP_PLANE = 1u << 14,
};

// Takes count bits starting at bit first. Both must stay below 32, since a shift by the full width
// is undefined. For example, word 0x60 with first 5 and count 2 gives 3.
inline uint32_t gles1p_bits(uint32_t word, uint32_t first, uint32_t count)
{
    return (word >> first) & ((1u << count) - 1u);
}

// ---- fragment key word 0 ----
inline uint32_t gles1_fragment_key_rgb_present(const gles1_fragment_key *k, uint32_t stage)
{
    // Each stage has a pair of bits, RGB at the even position and alpha above it: stage 3 uses
    // bits 6 and 7. A stage of 8 or more would read the fields that start at bit 16.
    return gles1p_bits(k->words[0], 2 * stage, 1);
}
inline uint32_t gles1_fragment_key_alpha_present(const gles1_fragment_key *k, uint32_t stage)
{
    return gles1p_bits(k->words[0], 2 * stage + 1, 1);
}
// Whether stage k's combiner words belong to the key at all.
inline uint32_t gles1_fragment_key_stage_present(const gles1_fragment_key *k, uint32_t stage)
{
    // Reads the pair at once, so one present half is enough.
    return gles1p_bits(k->words[0], 2 * stage, 2) != 0 ? 1u : 0u;
}
inline uint32_t gles1_fragment_key_initial_previous(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 16, 5);
}
inline uint32_t gles1_fragment_key_final_color(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 21, 5);
}
inline uint32_t gles1_fragment_key_flat_shading(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 26, 1);
}
inline uint32_t gles1_fragment_key_fog_mode(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 27, 2);
}
inline uint32_t gles1_fragment_key_two_sided_color(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 29, 1);
}
inline uint32_t gles1_fragment_key_clip_plane(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 30, 1);
}
inline uint32_t gles1_fragment_key_point_smoothing(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[0], 31, 1);
}

// ---- fragment key word 1 ----
inline uint32_t gles1_fragment_key_alpha_function(const gles1_fragment_key *k)
{
    // Bits 0-15 of this word have no accessor here; the function starts at bit 16.
    return gles1p_bits(k->words[1], 16, 3);
}
inline uint32_t gles1_fragment_key_hal_mode(const gles1_fragment_key *k)
{
    return gles1p_bits(k->words[1], 19, 1);
}

// ---- stage words ----
// The combiner words as stored (bits 0-28); without the present bit the
// generators use gles1_combiner_default instead.
inline uint32_t gles1_fragment_key_rgb_combiner(const gles1_fragment_key *k, uint32_t stage)
{
    // Stage 0 starts at word 2 and stage 7 ends at word 17. The mask of 29 bits strips the texture
    // kind, which shares this word.
    return gles1p_bits(k->words[2 + 2 * stage], 0, 29);
}
inline uint32_t gles1_fragment_key_alpha_combiner(const gles1_fragment_key *k, uint32_t stage)
{
    return gles1p_bits(k->words[3 + 2 * stage], 0, 29);
}
inline uint32_t gles1_fragment_key_texture_kind(const gles1_fragment_key *k, uint32_t stage)
{
    return gles1p_bits(k->words[2 + 2 * stage], 29, 3);
}
inline uint32_t gles1_fragment_key_point_sprite(const gles1_fragment_key *k, uint32_t stage)
{
    return gles1p_bits(k->words[3 + 2 * stage], 29, 1);
}
inline uint32_t gles1_fragment_key_color_space_conversion(const gles1_fragment_key *k, uint32_t stage)
{
    return gles1p_bits(k->words[3 + 2 * stage], 30, 1);
}
inline float gles1_fragment_key_point_size(const gles1_fragment_key *k)
{
    float size;
    // Copies the bit pattern instead of converting the number: a word of 0x3F800000 reads as 1.0.
    __builtin_memcpy(&size, &k->words[18], sizeof(size));
    return size;
}

// ---- combiner words ----
inline uint32_t gles1_combiner_arg_source(uint32_t combiner, uint32_t argument)
{
    // Arguments 0 to 2 take one byte each, source in the low 5 bits and operand in the high 3. The
    // fourth byte holds function and scale, so an argument of 3 would misread them.
    return gles1p_bits(combiner, 8 * argument, 5);
}
inline uint32_t gles1_combiner_arg_operand(uint32_t combiner, uint32_t argument)
{
    return gles1p_bits(combiner, 8 * argument + 5, 3);
}
inline uint32_t gles1_combiner_function(uint32_t combiner)
{
    return gles1p_bits(combiner, 24, 3);
}
inline uint32_t gles1_combiner_scale_code(uint32_t combiner)
{
    return gles1p_bits(combiner, 27, 2);
}
// Scale codes 0-3 give factors 1, 2, 4 and 0.
inline float gles1_combiner_scale(uint32_t combiner)
{
    static const float factors[4] = {1.0f, 2.0f, 4.0f, 0.0f};
    return factors[gles1_combiner_scale_code(combiner)];
}
// A half whose present bit is clear: replace with the previous result.
inline uint32_t gles1_combiner_default(uint32_t alpha_half)
{
    // The shift binds tighter than the OR. The alpha half gives 28 | 2 << 5 = 0x5C, the RGB half
    // 0x1C; function and scale code stay 0, meaning replace with factor 1.
    return GLES1_SOURCE_PREVIOUS | (alpha_half != 0 ? GLES1_OPERAND_ALPHA : GLES1_OPERAND_RGB) << 5;
}
// The number of arguments a combine function reads.
uint32_t gles1_combine_argument_count(uint32_t function);

// ---- vertex key ----
inline uint32_t gles1_vertex_key_unit_normals(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 0, 1);
}
inline uint32_t gles1_vertex_key_eye_normal(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 1, 1);
}
inline uint32_t gles1_vertex_key_eye_position(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 2, 1);
}
inline uint32_t gles1_vertex_key_skinning(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 3, 1);
}
inline uint32_t gles1_vertex_key_color_material(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 4, 1);
}
inline uint32_t gles1_vertex_key_attenuation(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 5, 1);
}
inline uint32_t gles1_vertex_key_specular(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 6, 1);
}
inline uint32_t gles1_vertex_key_spot(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 7, 1);
}
inline uint32_t gles1_vertex_key_two_sided(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 8, 1);
}
inline uint32_t gles1_vertex_key_light_class(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 9, 2);
}
inline uint32_t gles1_vertex_key_point_size_attenuation(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 11, 1);
}
inline uint32_t gles1_vertex_key_point_size_output(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 12, 1);
}
inline uint32_t gles1_vertex_key_fog_distance(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 13, 1);
}
inline uint32_t gles1_vertex_key_clip_plane(const gles1_vertex_key *k)
{
    return gles1p_bits(k->words[0], 14, 1);
}
inline uint32_t gles1_vertex_key_unit_enabled(const gles1_vertex_key *k, uint32_t unit)
{
    // Word 1 keeps four bytes of per-unit flags: enabled, texture matrix, generated and normal
    // map. Unit 2 therefore uses bits 2, 10, 18 and 26.
    return gles1p_bits(k->words[1], unit, 1);
}
inline uint32_t gles1_vertex_key_texture_matrix(const gles1_vertex_key *k, uint32_t unit)
{
    return gles1p_bits(k->words[1], 8 + unit, 1);
}
inline uint32_t gles1_vertex_key_generated(const gles1_vertex_key *k, uint32_t unit)
{
    return gles1p_bits(k->words[1], 16 + unit, 1);
}
// 1 normal map, 0 reflection map; meaningful with the generated bit.
inline uint32_t gles1_vertex_key_generation_normal_map(const gles1_vertex_key *k, uint32_t unit)
{
    return gles1p_bits(k->words[1], 24 + unit, 1);
}

// 1 when equal, else 0. The draw path's caches call these with the stored
// key words.
uint32_t gles1_fragment_key_equal(const uint32_t *a, const uint32_t *b);
uint32_t gles1_vertex_key_equal(const uint32_t *a, const uint32_t *b);

#endif
