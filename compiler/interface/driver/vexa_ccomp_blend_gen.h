#ifndef VEXA_CCOMP_BLEND_GEN_H
#define VEXA_CCOMP_BLEND_GEN_H

// The blend-shader generator's own routines: it builds "__start" straight
// in LIR, one block, from the request words. Every builder returns the node
// it made, or NULL when the pool is exhausted; nothing is computed at
// generation time but constants.
//
// Request words: equation (format 0-5, blending 6, colour equation 8-12,
// colour factors 13-20, alpha equation 21-23, alpha factors 24-31) and
// control (logic operation 0-4, source alpha 1 at 7, sample mode 8-10,
// dither 11, write mask 13-16, single sample 17, 16-bit source 22, blend
// constant from a uniform 23, render target 24-26, target flag A 27).

#include <stdint.h>

#include "compiler/interface/driver/vexa_ccomp_blend.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/vexa_lir.h"

#define CMPBEP_BLEND_CTL_LOGIC_ENABLE (1u << 0)
#define CMPBEP_BLEND_CTL_ALPHA_ONE (1u << 7)
#define CMPBEP_BLEND_CTL_DITHER (1u << 11)
#define CMPBEP_BLEND_CTL_SINGLE_SAMPLE (1u << 17)
#define CMPBEP_BLEND_CTL_HALF (1u << 22)
#define CMPBEP_BLEND_CTL_UNIFORM_CONSTANT (1u << 23)
#define CMPBEP_BLEND_CTL_FLAG_A (1u << 27)
#define CMPBEP_BLEND_EQ_ENABLE (1u << 6)

// The built-in uniform of the blend constant, "gl_vexa_BlendColor".
#define CMPBEP_BLEND_COLOR_UNIFORM 27u
// The hardware feature of the newer pixel-format words.
#define CMPBEP_BLEND_FEATURE_PFD_V7 75u

// One call's state, from the generator's pool.
struct cmpbep_blend_gen {
    const cmpbe_blend_request *state;
    cmpbep_pool *pool;
    lir_context *context;
    lir_function *function;
    lir_block *block;
    // Bits 0-5 of the equation word.
    uint32_t format;
    uint8_t gx02;
    uint8_t pfd_v7;
    // Built once each, when first needed.
    lir_node *coverage;
    lir_node *sample_index;
    lir_node *render_target;
    lir_node *constant;
};

// ---- the generator (vexa_ccomp_blend_gen.cpp) ----

// Everything up to the compile: the context (its error log from the pool)
// and "__start" with its body, exit and dominators, the float relaxations
// set. NULL on failure, with what was made released again.
cmpbep_blend_gen *cmpbep_blend_gen_build(cmpbep_pool *pool, const cmpbe_blend_request *state, uint32_t gpu_id,
                                         const char *override);
// Destroys the context; the generator's pool stays the caller's.
void cmpbep_blend_gen_release(cmpbep_blend_gen *gen);

// cmpbe_blend_shadergen_generate_shader with the back end that compiles
// the generated module; the entry itself takes the default back end, whose
// blend pipeline writes the machine code.
void *cmpbep_blend_generate_with_backend(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                         const char *options, void *(*alloc)(uint32_t size), void (*free)(void *block),
                                         lir_backend_fn backend);

// Samples a shader handles for a control word: 1, 4, 8 or 16, 1 with the
// single-sample bit, 0 for the modes that write nothing.
uint32_t cmpbep_blend_sample_count(uint32_t control);
uint32_t cmpbep_blend_sample_mode(uint32_t control);

lir_node *cmpbep_blend_float_const(cmpbep_blend_gen *gen, uint32_t lanes, uint32_t size_class, double value);
lir_node *cmpbep_blend_int_const(cmpbep_blend_gen *gen, uint64_t fill, uint32_t lanes, uint32_t size_class);
// Lane i of the constant is values[i % count], of the kind and size class.
lir_node *cmpbep_blend_lanes_const(cmpbep_blend_gen *gen, uint32_t kind, uint32_t size_class, uint32_t lanes,
                                   const double *values, uint32_t count);
// To lanes lanes of the kind and size class; a float to integer conversion
// is unsigned unless is_signed. The value itself when the type matches;
// lanes differing, the value's lanes are repeated first.
lir_node *cmpbep_blend_convert(cmpbep_blend_gen *gen, lir_node *value, uint32_t kind, uint32_t lanes,
                               uint32_t size_class, bool is_signed);
lir_node *cmpbep_blend_convert_int(cmpbep_blend_gen *gen, lir_node *value, uint32_t lanes, uint32_t size_class,
                                   bool is_signed);
// Reinterprets the bits; the value itself when the type matches.
lir_node *cmpbep_blend_bitcast(cmpbep_blend_gen *gen, lir_node *value, lir_type type);

// Selectors: lanes first..last in order; lane i from lane i % n; for a
// combine, lane i from operand i / n; lane i from i | 3. Lanes past the
// count are unused.
lir_swizzle cmpbep_swizzle_range(uint32_t first, uint32_t last);
lir_swizzle cmpbep_swizzle_repeat(uint32_t n, uint32_t lanes);
lir_swizzle cmpbep_selector_blocks(uint32_t n, uint32_t lanes);
lir_swizzle cmpbep_swizzle_alpha(uint32_t lanes);
lir_node *cmpbep_blend_swizzle(cmpbep_blend_gen *gen, lir_node *value, lir_type type, const lir_swizzle *selectors);
lir_node *cmpbep_blend_combine_lanes(cmpbep_blend_gen *gen, lir_type type, const lir_swizzle *selectors, uint32_t count,
                                     lir_node *const *operands);
// Every lane of each group of four the group's alpha.
lir_node *cmpbep_blend_alpha_broadcast(cmpbep_blend_gen *gen, lir_node *value);
// A node of the value's type over one or two operands.
lir_node *cmpbep_blend_op(cmpbep_blend_gen *gen, uint32_t opcode, lir_node *a, lir_node *b);
// A float comparison: booleans of the operand's lane shape.
lir_node *cmpbep_blend_compare(cmpbep_blend_gen *gen, uint32_t condition, lir_node *a, lir_node *b);
// condition ? a : b.
lir_node *cmpbep_blend_select(cmpbep_blend_gen *gen, lir_node *a, lir_node *b, lir_node *condition);

// The coverage input, the sample index read from the fragment and the
// render-target constant.
lir_node *cmpbep_blend_coverage(cmpbep_blend_gen *gen);
lir_node *cmpbep_blend_fragment_sample(cmpbep_blend_gen *gen);
lir_node *cmpbep_blend_render_target(cmpbep_blend_gen *gen);
// The sample of loop index i: the fragment's with the single-sample bit,
// else the constant i.
lir_node *cmpbep_blend_sample(cmpbep_blend_gen *gen, uint32_t i);

// Builds the body into the block; 0 when the pool is exhausted.
int cmpbep_blend_build_body(cmpbep_blend_gen *gen);
// The single-sample, averaged or per-sample form by the sample mode; with
// blend unset the source is written as it is.
int cmpbep_blend_shadergen_blend_samples(cmpbep_blend_gen *gen, lir_node *source, bool blend);
int cmpbep_blend_blend_and_write(cmpbep_blend_gen *gen, lir_node *source);
int cmpbep_blend_write_unblended(cmpbep_blend_gen *gen, lir_node *source);
// The samples added in order and scaled to their mean.
lir_node *cmpbep_blend_average(cmpbep_blend_gen *gen, lir_node *const *samples, uint32_t count);

// ---- colour arithmetic (vexa_ccomp_blend_equation.cpp) ----

lir_node *cmpbep_blend_combine(cmpbep_blend_gen *gen, lir_node *source, lir_node *destination);
lir_node *cmpbep_blend_apply_equation(cmpbep_blend_gen *gen, uint32_t equation, uint32_t source_factor,
                                      uint32_t source_one_minus, uint32_t destination_factor,
                                      uint32_t destination_one_minus, lir_node *source, lir_node *destination,
                                      lir_node *constant);
lir_node *cmpbep_blend_factor(cmpbep_blend_gen *gen, uint32_t factor, uint32_t one_minus, lir_node *source,
                              lir_node *destination, lir_node *constant);
lir_node *cmpbep_blend_clamp_for_format(cmpbep_blend_gen *gen, lir_node *value);
// The blend constant in four lanes of the size class.
lir_node *cmpbep_blend_constant(cmpbep_blend_gen *gen, uint32_t size_class);
// Lanes the format has not get (0, 0, 0, 1).
lir_node *cmpbep_blend_fill_format_channels(cmpbep_blend_gen *gen, lir_node *value);
lir_node *cmpbep_blend_advanced(cmpbep_blend_gen *gen, uint32_t equation, lir_node *source, lir_node *destination);

lir_node *cmpbep_blend_unpremultiply(cmpbep_blend_gen *gen, lir_node *colour);
lir_node *cmpbep_blend_lum(cmpbep_blend_gen *gen, lir_node *colour);
lir_node *cmpbep_blend_rgb_min_max(cmpbep_blend_gen *gen, lir_node *colour, bool minimum);
lir_node *cmpbep_blend_linear3(cmpbep_blend_gen *gen, lir_node *x, lir_node *y, int a, int b, int c);
// accumulator + coefficient * value; accumulator NULL starts a sum. *failed
// is set when the pool runs out.
lir_node *cmpbep_blend_accumulate(cmpbep_blend_gen *gen, lir_node *accumulator, lir_node *value, int coefficient,
                                  bool *failed);
lir_node *cmpbep_blend_overlay(cmpbep_blend_gen *gen, lir_node *a, lir_node *b, lir_node *selector);
lir_node *cmpbep_blend_set_lum(cmpbep_blend_gen *gen, lir_node *base, lir_node *lum_source);
lir_node *cmpbep_blend_set_lum_sat(cmpbep_blend_gen *gen, lir_node *base, lir_node *sat_source, lir_node *lum_source);

// ---- formats and tile access (vexa_ccomp_blend_format.cpp) ----

bool cmpbep_blend_format_is_unorm(uint32_t format);
bool cmpbep_blend_format_is_snorm(uint32_t format);
bool cmpbep_blend_format_is_integer(uint32_t format);
bool cmpbep_blend_format_is_signed_integer(uint32_t format);
bool cmpbep_blend_format_needs_32bit(uint32_t format);
uint32_t cmpbep_blend_format_channels(uint32_t format);

uint32_t cmpbep_blend_pixel_format_word(bool pfd_v7, uint32_t channels, uint32_t type, uint32_t size,
                                        uint32_t conversion);
uint32_t cmpbep_blend_special_format_word(bool pfd_v7, uint32_t format_value, uint32_t conversion, bool srgb);

// How a format is read and written.
struct cmpbep_blend_tile_access {
    lir_type read_type;
    uint32_t read_word;
    uint32_t write_word;
    // Lanes a write carries: 3 for codes 13 and 14, n for integer codes of
    // n < 4 channels, else 4.
    uint32_t write_lanes;
    // The read takes the format's missing channels from (0, 0, 0, 1).
    uint8_t fill_missing;
    // Code 37: ten bits per channel above six unused ones.
    uint8_t ten_bit;
};
cmpbep_blend_tile_access cmpbep_blend_tile_access_of(uint32_t format, bool pfd_v7, bool dither);

// Lane k of every group of four from (0, 0, 0, 1) where bit k of the mask
// is set, from the value elsewhere.
lir_node *cmpbep_blend_fill_lanes(cmpbep_blend_gen *gen, lir_node *value, uint32_t mask);
lir_node *cmpbep_blend_fill_missing_channels(cmpbep_blend_gen *gen, lir_node *value);
lir_node *cmpbep_blend_read_destination(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage);
// out[0..count-1] from samples 0 to count - 1; 0 when the pool ran out.
int cmpbep_blend_read_destination_samples(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage, lir_node **out,
                                          uint32_t count);
// A read of the format at the sample.
lir_node *cmpbep_blend_read_sample(cmpbep_blend_gen *gen, uint32_t format, lir_node *coverage, uint32_t i);
int cmpbep_blend_write_target(cmpbep_blend_gen *gen, uint32_t format, lir_node *value, lir_node *destination,
                              lir_node *coverage);
// Sample i of the loop.
int cmpbep_blend_write_sample(cmpbep_blend_gen *gen, uint32_t format, lir_node *value, lir_node *destination,
                              lir_node *coverage, uint32_t i);
int cmpbep_blend_write_target_samples(cmpbep_blend_gen *gen, uint32_t format, lir_node *const *values,
                                      lir_node *const *destinations, lir_node *coverage, uint32_t count);
lir_node *cmpbep_blend_tile_write(cmpbep_blend_gen *gen, lir_type type, lir_node *render_target, lir_node *sample,
                                  lir_node *coverage, lir_node *word, lir_node *value);
// The colour write mask: the new value's lanes of the enabled channels,
// the destination's elsewhere.
lir_node *cmpbep_blend_colour_write_mask(cmpbep_blend_gen *gen, lir_node *value, lir_node *destination);

// ---- logic operations and tile bits (vexa_ccomp_blend_logic.cpp) ----

int cmpbep_blend_logic_op_path(cmpbep_blend_gen *gen, lir_node *source);
lir_node *cmpbep_blend_logic_op(cmpbep_blend_gen *gen, uint32_t operation, lir_node *source, lir_node *destination);
lir_node *cmpbep_blend_apply_write_mask(cmpbep_blend_gen *gen, lir_node *destination, lir_node *value,
                                        uint32_t enables);
lir_node *cmpbep_blend_quantize_packed(cmpbep_blend_gen *gen, uint32_t format, lir_node *value);
// Sixteen byte lanes of the colour (four 16-bit floats) as the tile holds it.
lir_node *cmpbep_blend_to_tile_bits(cmpbep_blend_gen *gen, uint32_t format, lir_node *colour);
lir_node *cmpbep_blend_to_unorm_bits(cmpbep_blend_gen *gen, uint32_t format, lir_node *colour);
lir_node *cmpbep_blend_pack_rgb10a2(cmpbep_blend_gen *gen, lir_node *colour);
lir_node *cmpbep_blend_pack_srgb8(cmpbep_blend_gen *gen, lir_node *colour);
lir_node *cmpbep_blend_pack_r11g11b10(cmpbep_blend_gen *gen, lir_node *colour);
// Bytes of the tile word of the logic path: 2, 4 or 8.
uint32_t cmpbep_blend_logic_bytes(uint32_t format);

// A channel of a packed 16-bit layout: 0 red, 1 green, 2 blue, 3 alpha.
struct cmpbep_blend_packed_field {
    uint8_t channel;
    uint8_t width;
};
// Codes 52 to 57, bit 0 upwards; NULL for other codes.
const cmpbep_blend_packed_field *cmpbep_blend_packed16_layout(uint32_t format);
// The enabled channels' fields (bit 0 red ... bit 3 alpha) in both halves.
uint32_t cmpbep_blend_packed16_mask(uint32_t format, uint32_t enables);
// The bitwise-select mask of a packed code, and whether the code has one.
bool cmpbep_blend_packed_select_mask(uint32_t format, uint32_t enables, uint32_t *mask);

#endif
