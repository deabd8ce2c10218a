#ifndef VEXA_CBLEND_H
#define VEXA_CBLEND_H

// CBLEND: the blend state of one colour render target, turned into the GPU's
// 16-byte blend descriptor either as a fixed-function equation or as a
// pointer to a blend shader, and the per-device cache of those shaders.
//
// A target state remembers what it computed last: the setters compare with
// the stored value and mark only what a change makes stale, and
// `cblend_target_prepare` recomputes only that.

#include <pthread.h>
#include <stdint.h>

#include "compiler/interface/driver/vexa_ccomp_blend.h"
#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "cutils/vexa_status.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj_format.h"

// Status of a blend state whose shader cannot be had.
#define CBLEND_STATUS_NO_SHADER VEXA_STATUS_EXECUTION_FAILED

// Equations: 0 add, 1 subtract, 2 reverse subtract, 3 min, 4 max, from 5 on
// the advanced equations.
enum {
    CBLEND_EQ_ADD = 0,
    CBLEND_EQ_SUBTRACT = 1,
    CBLEND_EQ_REVERSE_SUBTRACT = 2,
    CBLEND_EQ_MIN = 3,
    CBLEND_EQ_MAX = 4,
    CBLEND_EQ_FIRST_ADVANCED = 5,
};

// Factor codes: bit 0 one-minus, bit 1 use the operand in bits 2-7 (the
// operand is zero otherwise, so 0 is ZERO and 1 is ONE).
#define CBLEND_FACTOR(operand, one_minus) uint8_t((operand) << 2 | 2 | ((one_minus) ? 1 : 0))
enum {
    CBLEND_FACTOR_ZERO = 0,
    CBLEND_FACTOR_ONE = 1,
};
// Operands; 2, 4 and 7 read the destination.
enum {
    CBLEND_OPERAND_SRC_COLOR = 1,
    CBLEND_OPERAND_DST_COLOR = 2,
    CBLEND_OPERAND_SRC_ALPHA = 3,
    CBLEND_OPERAND_DST_ALPHA = 4,
    CBLEND_OPERAND_CONSTANT_ALPHA = 5,
    CBLEND_OPERAND_CONSTANT_COLOR = 6,
    CBLEND_OPERAND_SRC_ALPHA_SATURATE = 7,
};

// The operand of a factor code (0 for ZERO and ONE).
inline uint32_t cblendp_factor_operand(uint8_t code)
{
    return (code & 2) ? (code >> 2) & 0x3F : 0;
}

inline bool cblendp_operand_reads_destination(uint32_t operand)
{
    return operand == CBLEND_OPERAND_DST_COLOR || operand == CBLEND_OPERAND_DST_ALPHA ||
           operand == CBLEND_OPERAND_SRC_ALPHA_SATURATE;
}

// Bits of the state's flag byte.
enum {
    CBLEND_FLAG_NO_CONVERSION_WORD = 0x01,
    CBLEND_FLAG_NEEDS_CONVERSION = 0x02,
    CBLEND_FLAG_HAS_ALPHA = 0x04,
    CBLEND_FLAG_CLAMP_CONSTANTS = 0x08,
    CBLEND_FLAG_SIGNED_CONSTANTS = 0x10,
    CBLEND_FLAG_READS_DESTINATION = 0x20,
    CBLEND_FLAG_FIXED_FUNCTION = 0x40,
    CBLEND_FLAG_PASS_THROUGH = 0x80,
};

// Fixed-function equation code of "source replaces destination".
#define CBLEND_CODE_REPLACE 0x122u

// The largest number of blend shaders a cache keeps without a holder.
#define CBLEND_CACHE_CAPACITY 128u

struct cblend_cache_entry {
    // Frees the GPU code and returns the entry to its pool.
    void (*destroy)(cblend_cache_entry *entry);
    // 1 for the cache, 1 more per target state holding it.
    int32_t references;
    cutils_list_node node; // use order
    uint32_t equation_word;
    uint32_t control_word;
    float constants[4];
    cmem_gpu_mem mem;
    uint64_t gpu_address;
    uint64_t hash;
    uint32_t tls_size;
    uint32_t code_offset;
    uint16_t register_count;
    uint8_t fsha_flag;
    uint8_t in_table;
};
static_assert(sizeof(cblend_cache_entry) == 104, "104-byte cache entries");

typedef cmpbe_blend_request cblend_request;
typedef void *(*cblend_generator_fn)(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                     const char *options, void *(*alloc)(uint32_t size), void (*free)(void *block));

struct cblend_target_state {
    cctx_device_context *ctx;
    uint32_t rgb_equation;
    uint8_t rgb_src;
    uint8_t rgb_dst;
    uint32_t alpha_equation;
    uint8_t alpha_src;
    uint8_t alpha_dst;
    uint32_t constant_shape;
    uint32_t logic_op;
    cobj_format format;
    uint32_t dst_alpha_mode;
    uint32_t sample_field;
    uint32_t shader_word;
    uint32_t equation_word;
    uint32_t control_word;
    float constants[4];
    uint32_t conversion_word;
    uint32_t format_class;
    cblend_cache_entry *entry;
    uint16_t rgb_code;
    uint16_t alpha_code;
    float ff_constant;
    uint8_t component_count;
    uint8_t sample_class;
    uint8_t flags;
    uint8_t target_index;
    uint8_t target_count;
    uint8_t write_mask;
    uint8_t descriptor_dirty;
    uint8_t format_dirty;
    uint8_t blend_enabled;
    uint8_t srgb_write;
    uint8_t force_shader;
    uint8_t force_class37;
    uint8_t control_bit7;
    uint8_t control_bit11;
    uint8_t logic_op_enabled;
    uint8_t multisample[2];
    uint8_t format_flag;
    uint8_t control_bit17;
    uint8_t component_rule;
};

// CBLEND state inside the device context.
struct cblend_module_state {
    pthread_mutex_t mutex;
    cmem_slab_pool pool;
    cutils_ptrdict dict; // key hash -> entry
    cutils_list lru;     // head least recently used
    uint32_t count;
};

inline cblend_module_state *cblendp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<cblend_module_state>(ctx->cblend);
}

// Module entry of the device context.
bool cblend_init(cctx_device_context *ctx);
void cblend_term(cctx_device_context *ctx);

// Target state.
void cblend_target_init(cblend_target_state *state, cctx_device_context *ctx);
cctx_device_context *cblend_target_is_initialised(const cblend_target_state *state);
void cblend_target_release(cblend_target_state *state);
// 0, or the cache's status with the descriptor left dirty.
VEXA_MUST_CHECK uint32_t cblend_target_prepare(cblend_target_state *state, cblend_cache_entry **entry, bool *changed);
void cblend_target_write_descriptor(const cblend_target_state *state, bool enabled, bool flag, uint8_t out[16]);
uint32_t cblend_target_get_class(const cblend_target_state *state);
// 1 with the held entry's equation word, control word and constants, or 0.
uint32_t cblend_target_get_key(const cblend_target_state *state, uint8_t out[24]);
uint32_t cblend_target_conversion_word(const cblend_target_state *state, uint32_t sample_field);
uint32_t cblend_target_conversion_word_for_draw(const cblend_target_state *state, uint32_t sample_field);

void cblend_target_set_write_mask(cblend_target_state *state, uint8_t mask);
void cblend_target_set_rgb_equation(cblend_target_state *state, uint32_t equation);
void cblend_target_set_rgb_factors(cblend_target_state *state, uint8_t src, uint8_t dst);
void cblend_target_set_alpha_equation(cblend_target_state *state, uint32_t equation);
void cblend_target_set_alpha_factors(cblend_target_state *state, uint8_t src, uint8_t dst);
void cblend_target_set_constants(cblend_target_state *state, float r, float g, float b, float a);
void cblend_target_set_blend_enable(cblend_target_state *state, bool on);
void cblend_target_set_logic_op_enable(cblend_target_state *state, bool on);
void cblend_target_set_logic_op(cblend_target_state *state, uint32_t op);
void cblend_target_set_control_bit11(cblend_target_state *state, bool flag);
void cblend_target_set_srgb_write(cblend_target_state *state, bool flag);
void cblend_target_set_force_shader(cblend_target_state *state, bool flag);
void cblend_target_set_force_class37(cblend_target_state *state, bool flag);
// NULL: no format.
void cblend_target_set_format(cblend_target_state *state, const cobj_format *format, uint32_t samples, bool flag);
void cblend_target_set_target_index(cblend_target_state *state, uint32_t index, uint32_t count, bool first_flag,
                                    bool second_flag);
// Plain stores that mark the descriptor dirty.
void cblend_target_set_dst_alpha_mode(cblend_target_state *state, uint32_t mode);
void cblend_target_set_sample_field(cblend_target_state *state, uint32_t field);
void cblend_target_set_shader_word(cblend_target_state *state, uint32_t word);
void cblend_target_set_control_bit17(cblend_target_state *state, bool flag);
void cblend_target_set_control_bit22(cblend_target_state *state, bool flag);

// The request of the shader a target needs: its words with the format and
// sample classes, and its constants clamped as its format asks.
void cblend_target_make_request(const cblend_target_state *state, cblend_request *request);

// Format classification (on a format change) and the fixed-function check.
void cblend_target_classify_format(cblend_target_state *state);
bool cblend_target_check_fixed_function(cblend_target_state *state);
uint16_t cblend_encode_equation(uint32_t equation, uint8_t src, uint8_t dst);

// Summaries of several targets: out[0] largest register count of the held
// shaders, out[2] and out[3] the two shape flags.
void cblend_targets_summarise(uint32_t count, const cblend_target_state *targets, uint8_t out[4]);
// Clears out first; out[1] = 1 when the first target's destination-alpha
// mode is 2.
void cblend_targets_summarise_first(uint32_t count, const cblend_target_state *targets, uint8_t out[4]);
// Merges the targets' needs into a 64-byte render state descriptor.
void cblend_targets_summarise_into(uint32_t count, const cblend_target_state *targets, uint8_t *render_state);

void cblend_default_descriptor(uint8_t out[16]);
void cblend_descriptor_retarget(const uint8_t descriptor[16], bool flag, uint32_t index, uint8_t out[16]);

// Cache.
VEXA_MUST_CHECK uint32_t cblend_shader_get(cblend_target_state *state, cblend_request *request,
                                           cblend_generator_fn generator);
void cblend_target_release_shader(cblend_target_state *state);
// Private: drops one reference; the last runs the destroy function.
void cblendp_entry_release(cblend_cache_entry *entry);
// Private: the key of a request (masks, constant flags, hash) and whether a
// cache entry matches it.
void cblendp_request_key(cblend_request *request);
bool cblendp_entry_matches(const cblend_cache_entry *entry, const cblend_request *request);
// Private: a constant clamped as the target's format asks.
float cblendp_clamp_constant(const cblend_target_state *state, float c);

#endif
