// Depth and stencil reads from the tile buffer. GPUs with hardware issue 4
// cannot read "the first covered sample" (nor a sample chosen at run time)
// in one operation: they read sample 0, then walk the samples one read at a
// time until the wanted one, which an empty coverage never reaches.

#include "compiler/lir/gen/vexa_lir_gen_tile.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"

namespace {

// The tile-buffer format descriptor changes with this feature.
const uint32_t lir_gen_ptile_format_feature = 75;
// Only reads without a constant sample index consult this; a constant index takes one operation on
// these GPUs too.
const uint32_t lir_gen_ptile_sample_walk_issue = 4;
// The index operand of a read that picks its sample by the mask operand instead.
const uint32_t lir_gen_ptile_no_sample = 255;
// The mask operand of a read that names its sample by index, so the mask narrows nothing.
const uint32_t lir_gen_ptile_all_samples = 0xffff;
// One terminator kind serves both jumps: with a condition the first target is taken when it holds,
// with a null condition and a null second target the jump is unconditional.
const uint32_t lir_gen_ptile_terminator_branch = 3;
const uint32_t lir_gen_ptile_rounding_nearest_even = 3;

// What differs between a stencil and a depth read: the selector constant, the format word with and
// without the feature, and the type of the raw result.
struct lir_gen_ptile_kind {
    uint32_t selector;
    uint32_t format;
    uint32_t format_with_feature;
    lir_type read_type;
};

// The read yields a whole 32-bit word here; lir_gen_tile_read_stencil cuts the stencil out of it.
const lir_gen_ptile_kind lir_gen_ptile_stencil = {254, 0x4083000u, 0x40830e2u,
                                                  lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1)};
const lir_gen_ptile_kind lir_gen_ptile_depth = {255, 0x10a7000u, 0x10a70e2u,
                                                lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1)};

const lir_type lir_gen_ptile_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_gen_ptile_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

lir_node *lir_gen_ptile_const(lir_context *context, lir_block *block, uint32_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// The read operands every read of one call shares, made in the first block.
struct lir_gen_ptile_read {
    const lir_gen_ptile_kind *kind;
    lir_node *selector;
    lir_node *format;
    // Goes into payload byte 1 of each read node, so the reads of a walk all carry the caller's
    // flags.
    uint8_t flags;
};

// Builds one tile read. A null index or mask is answered with null, which lets callers pass the
// result of another build straight in and test only the read.
lir_node *lir_gen_ptile_emit(lir_context *context, lir_block *block, const lir_gen_ptile_read *read, lir_node *index,
                             lir_node *mask)
{
    if (index == nullptr || mask == nullptr)
        return nullptr;
    lir_node *node = lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, read->kind->read_type, read->selector,
                                          index, mask, read->format);
    if (node != nullptr)
        node->payload.bytes[1] = read->flags;
    return node;
}

// The sample walk; its exit block's phi is the value read.
lir_node *lir_gen_ptile_walk(lir_context *context, lir_block *entry, const lir_gen_ptile_read *read,
                             lir_node *sample_index)
{
    lir_function *function = entry->function;
    // The constants of every block of the walk, in the block that
    // dominates them all.
    lir_node *all = lir_gen_ptile_const(context, entry, lir_gen_ptile_all_samples);
    lir_node *zero = lir_gen_ptile_const(context, entry, 0);
    lir_node *one = lir_gen_ptile_const(context, entry, 1);
    if (all == nullptr || zero == nullptr || one == nullptr)
        return nullptr;
    // Sample 0 is read before coverage is looked at, because this value is also the answer when no
    // sample is covered. The mask is all samples since the index alone names the sample.
    lir_node *first = lir_gen_ptile_emit(context, entry, read, zero, all);
    lir_node *mask = lir_gen_sample_mask_in(context, entry);
    if (first == nullptr || mask == nullptr)
        return nullptr;
    // Coverage as a condition: any bit set enters the loop, none goes straight to the exit with
    // the value of sample 0. For the search by coverage this is also what makes the loop end,
    // since a non-zero mask has a bit the counter will reach.
    lir_node *covered =
        lir_build_unary(context, entry, CMPBE_OP_INT_TO_BOOL, lir_type_with_kind(mask->type, LIR_TYPE_KIND_BOOL), mask);
    lir_block *header = lir_block_new(context, function);
    lir_block *body = lir_block_new(context, function);
    lir_block *exit = lir_block_new(context, function);
    if (covered == nullptr || header == nullptr || body == nullptr || exit == nullptr ||
        lir_block_set_terminator(context, entry, lir_gen_ptile_terminator_branch, covered, header, exit) == nullptr)
        return nullptr;

    // The two phis move together: on entry to the header, value is the read of sample number
    // counter. They start as 0 and the first read, and the body advances both. Their incoming
    // edges are added at the end, once the body's nodes exist.
    lir_node *counter = lir_node_new_phi(context, header, lir_gen_ptile_int32);
    lir_node *value = lir_node_new_phi(context, header, read->kind->read_type);
    if (counter == nullptr || value == nullptr)
        return nullptr;
    lir_node *found = nullptr;
    // Without an index the wanted sample is the lowest covered one, tested as (1 << counter) &
    // mask. With mask 0b0100 counters 0 and 1 give 0 and go to the body, counter 2 gives 4 and
    // leaves with the value of sample 2, after two reads in the body.
    if (sample_index == nullptr) {
        lir_node *bit = lir_build_binary(context, header, CMPBE_OP_SHL, lir_gen_ptile_int32, one, counter);
        lir_node *hit =
            bit == nullptr ? nullptr : lir_build_binary(context, header, CMPBE_OP_AND, lir_gen_ptile_int32, bit, mask);
        found = hit == nullptr ? nullptr
                               : lir_build_unary(context, header, CMPBE_OP_INT_TO_BOOL,
                                                 lir_type_with_kind(hit->type, LIR_TYPE_KIND_BOOL), hit);
    } else {
        // Condition code 0: equal.
        found = lir_build_binary(context, header, CMPBE_OP_ICMP, lir_gen_ptile_bool32, counter, sample_index);
        if (found != nullptr)
            found->payload.imm.value = 0;
    }
    // The test stands in the header, ahead of the body's read, so a wanted sample 0 costs no read
    // beyond the one in the entry block.
    if (found == nullptr ||
        lir_block_set_terminator(context, header, lir_gen_ptile_terminator_branch, found, exit, body) == nullptr)
        return nullptr;

    // The result of this add needs no test of its own: lir_gen_ptile_emit turns a null index into
    // a null read, which the next check catches.
    lir_node *next = lir_build_binary(context, body, CMPBE_OP_ADD, lir_gen_ptile_int32, counter, one);
    lir_node *next_value = lir_gen_ptile_emit(context, body, read, next, all);
    if (next_value == nullptr ||
        lir_block_set_terminator(context, body, lir_gen_ptile_terminator_branch, nullptr, header, nullptr) == nullptr)
        return nullptr;

    // The exit is reached from two blocks: from entry with the first read when nothing is covered,
    // and from the header with the value of the sample found. The null test of result sits in the
    // chain before the edges that use it, so that order must stay.
    lir_node *result = lir_node_new_phi(context, exit, read->kind->read_type);
    if (lir_phi_add_incoming(context, header, counter, zero, entry) == nullptr ||
        lir_phi_add_incoming(context, header, counter, next, body) == nullptr ||
        lir_phi_add_incoming(context, header, value, first, entry) == nullptr ||
        lir_phi_add_incoming(context, header, value, next_value, body) == nullptr || result == nullptr ||
        lir_phi_add_incoming(context, exit, result, first, entry) == nullptr ||
        lir_phi_add_incoming(context, exit, result, value, header) == nullptr)
        return nullptr;
    return result;
}

// Chooses one of three forms: a single read by constant index, the sample walk, or a single read
// by mask. Only the walk adds blocks, and its result then lies in the walk's exit block, so
// callers build on in value->block and not in the block they passed.
lir_node *lir_gen_ptile_read_value(lir_context *context, lir_block *block, lir_node *sample_index,
                                   const lir_gen_ptile_kind *kind, uint8_t flags)
{
    const essl_compiler_options *options = context->target->options;
    const bool feature = hwfeat_has_feature(options->gpu.features, lir_gen_ptile_format_feature) != 0;
    const bool walk = hwfeat_gpu_has_issue(options->gpu.gpu_id, lir_gen_ptile_sample_walk_issue) != 0;
    // Both constants are made in the incoming block, which dominates the blocks a walk adds, so
    // its later reads can share them.
    lir_gen_ptile_read read = {kind, lir_gen_ptile_const(context, block, kind->selector),
                               lir_gen_ptile_const(context, block, feature ? kind->format_with_feature : kind->format),
                               flags};
    if (read.selector == nullptr || read.format == nullptr)
        return nullptr;
    // Tested before the walk, so a sample known at build time never costs a loop.
    const bool constant_index = sample_index != nullptr && sample_index->opcode == CMPBE_OP_CONSTANT;
    if (constant_index)
        return lir_gen_ptile_emit(context, block, &read, sample_index,
                                  lir_gen_ptile_const(context, block, lir_gen_ptile_all_samples));
    if (walk)
        return lir_gen_ptile_walk(context, block, &read, sample_index);
    // The mask picks the sample: a single bit for an index known only at run time (index 3 gives 1
    // << 3 = 8), else the fragment's coverage, from which the first covered sample is read.
    lir_node *mask = nullptr;
    if (sample_index != nullptr) {
        lir_node *one = lir_gen_ptile_const(context, block, 1);
        if (one == nullptr)
            return nullptr;
        mask = lir_build_binary(context, block, CMPBE_OP_SHL, lir_gen_ptile_int32, one, sample_index);
    } else
        mask = lir_gen_sample_mask_in(context, block);
    return lir_gen_ptile_emit(context, block, &read, lir_gen_ptile_const(context, block, lir_gen_ptile_no_sample),
                              mask);
}

} // namespace

lir_node *lir_gen_tile_read_stencil(lir_context *context, lir_block *block, lir_node *sample_index, lir_type type,
                                    uint8_t flags)
{
    lir_node *value = lir_gen_ptile_read_value(context, block, sample_index, &lir_gen_ptile_stencil, flags);
    if (value == nullptr)
        return nullptr;
    // The stencil is byte 0 of the word read.
    lir_block *at = value->block;
    // The word is seen as four 8-bit lanes and lane 0 is kept. These nodes go into the block of
    // the value, since a walk may have ended the original block with a branch.
    lir_node *bytes =
        lir_build_unary(context, at, CMPBE_OP_BITCAST, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 4), value);
    lir_swizzle lane;
    lir_swizzle_single_lane(&lane, 0);
    lir_node *stencil = bytes == nullptr
                            ? nullptr
                            : lir_node_new_swizzle(context, at, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1),
                                                   lir_swizzle_low(&lane), lir_swizzle_high(&lane), bytes);
    if (stencil == nullptr)
        return nullptr;
    // Zero extension keeps the upper half of the stencil range positive: 0x80 becomes 128, not
    // -128.
    return lir_build_unary(context, at, CMPBE_OP_ZEXT, type, stencil);
}

lir_node *lir_gen_tile_read_depth(lir_context *context, lir_block *block, lir_node *sample_index, lir_type type,
                                  uint8_t flags)
{
    lir_node *value = lir_gen_ptile_read_value(context, block, sample_index, &lir_gen_ptile_depth, flags);
    // Any type but the 16-bit float scalar gets the 32-bit value as read, without a conversion; a
    // failed read leaves here as null.
    if (value == nullptr || type != lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1))
        return value;
    // Built in the value's own block for the same reason as in the stencil read. The rounding mode
    // is set on the node after it is made.
    lir_node *narrow = lir_build_unary(context, value->block, CMPBE_OP_FTRUNC, type, value);
    if (narrow != nullptr)
        narrow->payload.imm.value = lir_gen_ptile_rounding_nearest_even;
    return narrow;
}

// A value sent through the tile in one pixel format and read back in
// another, as the blend shader generator converts between formats.
lir_node *lir_gen_tile_write_then_read(lir_context *context, lir_block *block, lir_node *render_target,
                                       lir_node *sample, lir_node *coverage, lir_node *write_word, lir_type write_type,
                                       lir_node *value, lir_node *read_word, lir_type read_type)
{
    // The write must be built before the read, and both name the same render target, sample and
    // coverage, so the read sees the bits just written, reinterpreted by read_word. If the write
    // cannot be made, no read is built.
    lir_node *write = lir_build_quinary(context, block, CMPBE_OP_TILE_WRITE, write_type, render_target, sample,
                                        coverage, write_word, value);
    if (write == nullptr)
        return nullptr;
    return lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, read_type, render_target, sample, coverage,
                                read_word);
}
