// What a fragment shader reads about its own pixel: the render target's
// colour through tile reads (framebuffer fetch, and the average over the
// covered samples of gl_LastFragColorQOR), the last depth and stencil, and
// the per-sample inputs held in the invocation's sample word.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"

namespace {

const uint32_t lir_gen_pfi_conversion_uniform = 10;
const uint32_t lir_gen_pfi_any_sample = 255;
const uint32_t lir_gen_pfi_branch = 3;
const uint32_t lir_gen_pfi_rounding = 3;
// Covers bits 16 to 20 of the sample-info word, so the extracted index lies in 0 to 31. The shift
// below has to match the lowest bit of this mask.
const uint32_t lir_gen_pfi_sample_index_bits = 0x1f0000u;
const uint32_t lir_gen_pfi_sample_index_shift = 16;
const uint32_t lir_gen_pfi_last_frag_color = 43;
const uint32_t lir_gen_pfi_last_frag_depth = 44;
const uint32_t lir_gen_pfi_last_frag_stencil = 45;
const lir_type lir_gen_pfi_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_gen_pfi_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
const lir_type lir_gen_pfi_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// The value is taken as unsigned 64-bit, so 0x80000000 arrives as a plain top bit and is not
// sign-extended on the way in.
lir_node *lir_gen_pfi_const(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// The register-format code the conversion word carries for the read type.
uint32_t lir_gen_pfi_format_bits(lir_type type, bool is_signed)
{
    const uint32_t kind = lir_type_get_kind(type);
    const uint32_t size = lir_type_get_element_size(type);
    // Width is tested together with kind and size: a two-component 32-bit float does not get the
    // float code below but falls through to the last return.
    const bool four = lir_type_get_vector_width(type) == 4;
    // A zero code means the conversion word is used exactly as loaded; lir_gen_tile_read skips the
    // OR for it.
    if (four && kind == LIR_TYPE_KIND_FLOAT && size == LIR_SIZE_CLASS_16)
        return 0;
    if (four && kind == LIR_TYPE_KIND_FLOAT && size == LIR_SIZE_CLASS_32)
        return 0x1000000u;
    if (four && kind == LIR_TYPE_KIND_INT && size == LIR_SIZE_CLASS_32)
        return is_signed ? 0x2000000u : 0x3000000u;
    // Catches every remaining type, including 16-bit integers and vectors that are not four wide.
    // Here is_signed decides the code even for floats, so the flag a caller passes for a float
    // type matters.
    return is_signed ? 0x4000000u : 0x5000000u;
}

// The loop's memory: the running sum and the samples still to read.
struct lir_gen_pfi_average {
    // Points to one value of the full read type, zeroed in the block that precedes the loop.
    lir_node *sum;
    // Points to a 32-bit word that starts as the coverage; a set bit is a sample not yet added to
    // the sum.
    lir_node *remaining;
};

// One iteration: read the highest remaining sample, add it, clear its bit.
lir_node *lir_gen_pfi_average_step(lir_gen_state *state, lir_block *body, lir_type type,
                                   const lir_gen_pfi_average &slots)
{
    lir_context *context = state->context;
    // Has to agree with the alignment given to the sum's alloca and to its initial store and final
    // load in lir_gen_pfi_average_colour.
    const uint32_t sum_alignment = 1;
    lir_node *remaining = lir_build_load(context, body, CMPBE_OP_LOAD, lir_gen_pfi_int32, 4, slots.remaining);
    // Counting leading zeros locates the highest set bit. The word must be nonzero here, since
    // zero would give 32, which is out of range for the 32-bit shift below; both branches into the
    // body test for that.
    lir_node *zeros =
        remaining != nullptr ? lir_build_unary(context, body, CMPBE_OP_CLZ, lir_gen_pfi_int32, remaining) : nullptr;
    lir_node *sample = zeros != nullptr ? lir_gen_tile_read(state, body, type, false, 0, remaining) : nullptr;
    lir_node *sum =
        sample != nullptr ? lir_build_load(context, body, CMPBE_OP_LOAD, type, sum_alignment, slots.sum) : nullptr;
    lir_node *added = sum != nullptr ? lir_build_binary(context, body, CMPBE_OP_FADD, type, sample, sum) : nullptr;
    // A failure anywhere in the chain above leaves added null, so past this point zeros is known
    // to be valid and can be used without another test.
    if (added == nullptr ||
        lir_build_store(context, body, CMPBE_OP_STORE, type, sum_alignment, 0, slots.sum, added) == nullptr)
        return nullptr;
    lir_node *top = lir_gen_pfi_const(context, body, 0x80000000u);
    // Turns the zero count back into a single-bit mask. With remaining 0b101 the count is 29 and
    // 0x80000000 >> 29 is 0b100; removing it leaves 0b001, and the next pass leaves 0 and ends the
    // loop.
    lir_node *highest =
        top != nullptr ? lir_build_binary(context, body, CMPBE_OP_LSHR, lir_gen_pfi_int32, top, zeros) : nullptr;
    lir_node *again = highest != nullptr
                          ? lir_build_load(context, body, CMPBE_OP_LOAD, lir_gen_pfi_int32, 4, slots.remaining)
                          : nullptr;
    lir_node *rest = again != nullptr
                         ? lir_build_binary(context, body, CMPBE_OP_ANDNOT, lir_gen_pfi_int32, again, highest)
                         : nullptr;
    if (rest == nullptr ||
        lir_build_store(context, body, CMPBE_OP_STORE, lir_gen_pfi_int32, 4, 0, slots.remaining, rest) == nullptr)
        return nullptr;
    // The caller builds the loop condition from this value, so it needs no further load of the
    // slot.
    return rest;
}

// The average of the covered samples' colour at location 0.
lir_node *lir_gen_pfi_average_colour(lir_gen_state *state, lir_type type)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    lir_node *coverage = lir_gen_sample_mask_in(context, block);
    lir_gen_pfi_average slots{};
    // Both slots are allocated in the entry block, so they are created once per invocation even
    // when the read itself sits inside a shader loop.
    slots.sum = coverage != nullptr ? lir_node_new_alloca(context, state->entry_block, lir_gen_pfi_private_pointer,
                                                          lir_type_get_size_bytes(type), 1)
                                    : nullptr;
    slots.remaining = slots.sum != nullptr
                          ? lir_node_new_alloca(context, state->entry_block, lir_gen_pfi_private_pointer, 4, 4)
                          : nullptr;
    lir_node *zero = slots.remaining != nullptr ? lir_build_zero_const(context, block, type) : nullptr;
    // The slots are initialised in the current block, not in the entry block, so a read that is
    // executed repeatedly starts again from a zero sum and the full coverage each time.
    if (zero == nullptr || lir_build_store(context, block, CMPBE_OP_STORE, type, 1, 0, slots.sum, zero) == nullptr ||
        lir_build_store(context, block, CMPBE_OP_STORE, lir_gen_pfi_int32, 4, 0, slots.remaining, coverage) == nullptr)
        return nullptr;
    lir_block *body = lir_block_new(context, state->function);
    lir_block *exit = body != nullptr ? lir_block_new(context, state->function) : nullptr;
    // Tests the coverage before the first iteration, because the body relies on at least one bit
    // being set.
    lir_node *any =
        exit != nullptr ? lir_build_unary(context, block, CMPBE_OP_INT_TO_BOOL, lir_gen_pfi_bool32, coverage) : nullptr;
    if (any == nullptr || lir_block_set_terminator(context, block, lir_gen_pfi_branch, any, body, exit) == nullptr)
        return nullptr;
    // The step builds into the body block passed to it while state->block still names the block
    // before the loop; only the exit block becomes current.
    lir_node *rest = lir_gen_pfi_average_step(state, body, type, slots);
    lir_node *more =
        rest != nullptr ? lir_build_unary(context, body, CMPBE_OP_INT_TO_BOOL, lir_gen_pfi_bool32, rest) : nullptr;
    // The body branches back to itself while samples remain. Making the exit block current lets
    // code generated after the read follow the loop.
    if (more == nullptr || lir_block_set_terminator(context, body, lir_gen_pfi_branch, more, body, exit) == nullptr ||
        !lir_gen_set_current_block(exit, state))
        return nullptr;
    // Counts the original coverage, not the remaining word, which is zero by the time the loop
    // ends. Coverage 0b1011 gives a divisor of 3.
    lir_node *count = lir_build_unary(context, exit, CMPBE_OP_POPCOUNT, lir_gen_pfi_int32, coverage);
    // The count is converted to one component of the colour's own element type, then splatted, so
    // that the division has matching operand types.
    lir_node *samples = count != nullptr
                            ? lir_node_new_unary_imm(context, exit, CMPBE_OP_UINT_TO_FLOAT,
                                                     lir_type_with_vector_width(type, 1), lir_gen_pfi_rounding, count)
                            : nullptr;
    lir_node *divisor =
        samples != nullptr ? lir_build_splat(context, samples, lir_type_get_vector_width(type)) : nullptr;
    lir_node *sum = divisor != nullptr ? lir_build_load(context, exit, CMPBE_OP_LOAD, type, 1, slots.sum) : nullptr;
    lir_node *average = sum != nullptr ? lir_build_binary(context, exit, CMPBE_OP_FDIV, type, sum, divisor) : nullptr;
    // The flag is set on the unit only once the whole average has been built.
    if (average != nullptr)
        state->unit->color_read = 1;
    return average;
}

// The read may end in a block of its own; generation goes on there.
lir_node *lir_gen_pfi_continue_after(lir_gen_state *state, lir_node *value)
{
    // Compares blocks because the depth and stencil reads may return a node outside the block they
    // were given; without the switch, later code would be added to a block that has already ended.
    // Null passes straight through as failure.
    if (value != nullptr && value->block != state->block && !lir_gen_set_current_block(value->block, state))
        return nullptr;
    return value;
}

} // namespace

// Builds one tile read in the given block and returns null on failure. It never changes
// state->block, which lets the averaging loop call it for a block that is not current.
lir_node *lir_gen_tile_read(lir_gen_state *state, lir_block *block, lir_type type, bool is_signed, uint32_t location,
                            lir_node *mask)
{
    lir_context *context = state->context;
    // The conversion word is prepared in the entry block, so it is available to a read in any
    // block and is not loaded again on each pass of the averaging loop.
    lir_node *word = lir_gen_builtin_uniform_load(context, state->entry_block, lir_gen_pfi_conversion_uniform, nullptr,
                                                  lir_gen_pfi_int32);
    const uint32_t format = lir_gen_pfi_format_bits(type, is_signed);
    if (word != nullptr && format != 0) {
        lir_node *bits = lir_gen_pfi_const(context, state->entry_block, format);
        word = bits != nullptr
                   ? lir_node_new_binary(context, state->entry_block, CMPBE_OP_OR, lir_gen_pfi_int32, word, bits)
                   : nullptr;
    }
    lir_node *any = word != nullptr ? lir_gen_pfi_const(context, block, lir_gen_pfi_any_sample) : nullptr;
    lir_node *where = any != nullptr ? lir_gen_pfi_const(context, block, location) : nullptr;
    lir_node *read = where != nullptr
                         ? lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, type, where, any, mask, word)
                         : nullptr;
    if (read == nullptr)
        return nullptr;
    // Signedness is recorded on the node for integer reads only; for other kinds the payload byte
    // stays as the builder left it.
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_INT)
        read->payload.bytes[1] = is_signed ? 1 : 0;
    // Accumulates a bit mask of the locations read. The low 16 bits of the earlier value are kept
    // and this location is added: 0b001 followed by a read of location 2 becomes 0b101.
    if (context->target->options->essl_on_spirv) {
        lir_metadata *metadata = context->module->metadata;
        const uint64_t bits =
            (lir_metadata_get_int(metadata, "gfx.read_resources") & 0xffffu) | (uint64_t(1) << location);
        if (!lir_metadata_set_int(metadata, "gfx.read_resources", bits))
            return nullptr;
    }
    return read;
}

lir_node *lir_gen_last_frag_data_read(lir_gen_state *state, lir_block *block, const essl_symbol *output,
                                      uint32_t location)
{
    const essl_type *type = output->type;
    // For an array output the read has the type of one element; which element is meant is
    // expressed by location alone.
    if (type->kind == ESSL_TYPE_ARRAY && type->element != nullptr)
        type = type->element;
    const lir_type read = lir_gen_type_of(type);
    lir_node *mask = read != 0 ? lir_gen_sample_mask_in(state->context, block) : nullptr;
    // Signed is the default for whatever is not marked unsigned, floats included, which affects
    // the format code of floats that are not four wide.
    return mask != nullptr ? lir_gen_tile_read(state, block, read, type->is_unsigned == 0, location, mask) : nullptr;
}

lir_node *lir_gen_coverage_mask_input(lir_context *context, lir_block *block)
{
    return lir_gen_load_coverage_mask(context, block);
}

// Isolates the index field and moves it down to bit 0. A word of 0x00030005 is masked to 0x30000
// and shifted to 3.
lir_node *lir_gen_sample_id(lir_context *context, lir_block *block)
{
    lir_node *word = lir_build_nullary(context, block, CMPBE_OP_SAMPLE_INFO, lir_gen_pfi_int32);
    lir_node *bits = word != nullptr ? lir_gen_pfi_const(context, block, lir_gen_pfi_sample_index_bits) : nullptr;
    lir_node *field =
        bits != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_AND, lir_gen_pfi_int32, word, bits) : nullptr;
    lir_node *shift = field != nullptr ? lir_gen_pfi_const(context, block, lir_gen_pfi_sample_index_shift) : nullptr;
    return shift != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_LSHR, lir_gen_pfi_int32, field, shift)
                            : nullptr;
}

lir_node *lir_gen_sample_position(lir_context *context, lir_block *block)
{
    const lir_type table = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);
    const lir_type raw_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 2);
    const lir_type position = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 2);
    lir_node *base = lir_build_nullary(context, block, CMPBE_OP_SAMPLE_POSITIONS_ADDRESS, table);
    lir_node *index = base != nullptr ? lir_gen_sample_id(context, block) : nullptr;
    lir_node *wide = index != nullptr
                         ? lir_node_new_unary(context, block, CMPBE_OP_ZEXT,
                                              lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1), index)
                         : nullptr;
    lir_node *address =
        wide != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, table, base, wide) : nullptr;
    lir_node *raw = address != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, raw_type, 64, address) : nullptr;
    lir_node *units = raw != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_SINT_TO_FLOAT, position,
                                                              lir_gen_pfi_rounding, raw)
                                     : nullptr;
    // The raw coordinates are signed 16-bit integers in units of 1/256, so 128 becomes 0.5 and 64
    // becomes 0.25.
    lir_node *scale = units != nullptr ? lir_build_float_const(context, block, 2, LIR_SIZE_CLASS_16, 256.0) : nullptr;
    return scale != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FDIV, position, units, scale) : nullptr;
}

// An invocation counts as a helper when its sample mask is zero, that is, when it covers no
// sample.
lir_node *lir_gen_helper_invocation(lir_context *context, lir_block *block)
{
    lir_node *mask = lir_gen_sample_mask_in(context, block);
    lir_node *zero = mask != nullptr ? lir_gen_pfi_const(context, block, 0) : nullptr;
    return zero != nullptr
               ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP, lir_gen_pfi_bool32, LIR_CMP_EQ, mask, zero)
               : nullptr;
}

lir_node *lir_gen_last_frag_depth(lir_gen_state *state, lir_type type)
{
    return lir_gen_pfi_continue_after(state, lir_gen_tile_read_depth(state->context, state->block, nullptr, type, 0));
}

lir_node *lir_gen_last_frag_stencil(lir_gen_state *state, lir_type type)
{
    return lir_gen_pfi_continue_after(state, lir_gen_tile_read_stencil(state->context, state->block, nullptr, type, 0));
}

// The colour, depth and stencil cases can move state->block, so a caller must fetch the current
// block again afterwards and not reuse a pointer saved before the call. The default case passes
// only the context and block. A declaration whose type has no lowering yields null.
lir_node *lir_gen_fragment_builtin_input(lir_gen_state *state, const essl_symbol *declaration)
{
    const lir_type type = lir_gen_type_of(declaration->type);
    if (type == 0)
        return nullptr;
    switch (declaration->builtin_id) {
    case lir_gen_pfi_last_frag_color:
        return lir_gen_pfi_average_colour(state, type);
    case lir_gen_pfi_last_frag_depth:
        return lir_gen_last_frag_depth(state, type);
    case lir_gen_pfi_last_frag_stencil:
        return lir_gen_last_frag_stencil(state, type);
    default:
        return lir_gen_stage_builtin_input(state->context, state->block, declaration->builtin_id, type);
    }
}
