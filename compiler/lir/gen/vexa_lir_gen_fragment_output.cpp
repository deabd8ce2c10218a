// The tail of a fragment shader: the coverage word (input coverage,
// alpha-to-coverage, gl_SampleMask), the combined depth/stencil emit and one
// colour write per written render target, or the writes straight into the
// tile of a shader that writes pixel local storage.

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"

// Builds the LIR that ends a fragment shader. The coverage word comes first, goes through the
// depth/stencil emit, and the emit's result is the coverage operand of each colour or tile write,
// so the operand chain ties the steps together. One epilogue serves ordinary render targets and
// records the written locations in module metadata; the other serves pixel local storage and picks
// a format descriptor from the tables below. Helpers report failure as null or false and the
// epilogues stop at once, leaving the nodes already built in the block.
const lir_gen_pls_descriptor lir_gen_pls_descriptors[LIR_GEN_PLS_FORMAT_COUNT] = {
    {0x485B20u, 0x3000000u, 0x5000000u}, {0x8CB08u, 0x3000000u, 0x5000000u}, {0x9B688u, 0x3000000u, 0x5000000u},
    {0x47688u, 0x3000000u, 0x5000000u},  {0xCCB08u, 0x2000000u, 0x4000000u}, {0xDB688u, 0x2000000u, 0x4000000u},
    {0xACB08u, 0x1000000u, 0u},          {0xBB688u, 0x1000000u, 0u},         {0x43688u, 0x1000000u, 0u},
    {0xCFB08u, 0x1000000u, 0u},          {0xA7B20u, 0x1000000u, 0u},         {0x59A88u, 0x1000000u, 0u},
};

// Indexed by the same format number as the table above, so the two must keep the same row order.
// The last two columns are identical in both tables; only the first one differs.
const lir_gen_pls_descriptor lir_gen_pls_descriptors_v7[LIR_GEN_PLS_FORMAT_COUNT] = {
    {0x485010u, 0x3000000u, 0x5000000u}, {0x8C010u, 0x3000000u, 0x5000000u}, {0x9B000u, 0x3000000u, 0x5000000u},
    {0x47000u, 0x3000000u, 0x5000000u},  {0xCC010u, 0x2000000u, 0x4000000u}, {0xDB000u, 0x2000000u, 0x4000000u},
    {0xAC010u, 0x1000000u, 0u},          {0xBB000u, 0x1000000u, 0u},         {0x43000u, 0x1000000u, 0u},
    {0xCF010u, 0x1000000u, 0u},          {0xA7010u, 0x1000000u, 0u},         {0x59010u, 0x1000000u, 0u},
};

namespace {

const uint32_t lir_gen_pfo_descriptor_v7_feature = 75;
const uint32_t lir_gen_pfo_empty_coverage_issue = 1;
const uint32_t lir_gen_pfo_sample_mask_storage = 5;
const uint32_t lir_gen_pfo_sample_buffers_uniform = 18;
const uint32_t lir_gen_pfo_colour_lanes = 4;
// Position of the render target number inside the coverage operand of a tile write, see
// lir_gen_pls_output_write.
const uint32_t lir_gen_pfo_location_shift = 18;
const lir_type lir_gen_pfo_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

lir_node *lir_gen_pfo_const(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// An output slot's value with four lanes; the missing ones repeat lane 0.
lir_node *lir_gen_pfo_colour(lir_gen_state *state, essl_node *expression)
{
    // This generates the code of the expression, so calling it twice for one output would emit
    // that code twice. The epilogue therefore keeps the result for output 0.
    lir_node *value = lir_gen_expr_in_mode(expression, state, LIR_GEN_MODE_VALUE);
    if (value == nullptr)
        return nullptr;
    // Values with four or more lanes pass through unchanged. A two-lane value (x, y) becomes (x,
    // y, x, x), and a scalar x becomes (x, x, x, x).
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    if (lanes >= lir_gen_pfo_colour_lanes)
        return value;
    lir_swizzle row;
    lir_swizzle_identity_padded(&row, lanes, lir_gen_pfo_colour_lanes);
    return lir_node_new_swizzle(state->context, state->block,
                                lir_type_with_vector_width(value->type, lir_gen_pfo_colour_lanes),
                                lir_swizzle_low(&row), lir_swizzle_high(&row), value);
}

// The colour write of one location; its bit goes into *written.
bool lir_gen_pfo_colour_write(lir_gen_state *state, essl_node *expression, lir_node *value, uint32_t location,
                              lir_node *coverage, uint64_t *written)
{
    // Only an integer type marked unsigned selects the integer write opcode. Signed integers,
    // floats and an expression without a type all use the plain one.
    const essl_type *type = expression->type;
    const bool unsigned_int = type != nullptr && type->kind == ESSL_TYPE_INT && type->is_unsigned == 1;
    lir_node *where = lir_gen_pfo_const(state->context, state->block, location);
    // The location's bit is set only after the write was built, so a failed write never shows up
    // in the mask. Location 2 adds 0x4.
    if (where == nullptr ||
        lir_build_ternary(state->context, state->block, unsigned_int ? CMPBE_OP_COLOR_WRITE_INT : CMPBE_OP_COLOR_WRITE,
                          0, value, where, coverage) == nullptr)
        return false;
    *written |= uint64_t(1) << location;
    return true;
}

} // namespace

uint32_t lir_gen_pls_descriptor_word(const lir_context *context, uint32_t format, uint32_t size_class)
{
    // The feature bit chooses the whole table; the row lookup and the size bits below work the
    // same for both.
    const bool v7 = hwfeat_has_feature(context->target->options->gpu.features, lir_gen_pfo_descriptor_v7_feature) != 0;
    const lir_gen_pls_descriptor *table = v7 ? lir_gen_pls_descriptors_v7 : lir_gen_pls_descriptors;
    // The values past the last format name none and take the first row.
    const lir_gen_pls_descriptor &row = table[format < LIR_GEN_PLS_FORMAT_COUNT ? format : 0];
    // Only a 32-bit element takes added_32; each other element size takes added_narrow. The size
    // must be that of the value actually written, since the descriptor tells the tile write how to
    // read it.
    return row.base | (size_class == LIR_SIZE_CLASS_32 ? row.added_32 : row.added_narrow);
}

uint32_t essl_symbol_pls_format(const essl_node *expression)
{
    uint32_t format = 0;
    // For an access such as block.member the format belongs to the member, since members of one
    // block can differ in format. Looking at the referenced variable instead would miss that.
    if (expression != nullptr && essl_node_kind(expression) == ESSL_NODE_UNARY &&
        expression->op.number == ESSL_OP_MEMBER_SELECT && expression->datum.member != nullptr) {
        format = expression->datum.member->qualifiers.pls_format;
    } else {
        // Other expressions use the qualifiers of the variable they refer to. Without a
        // declaration the format is 0, the same result as for an out-of-range number.
        const essl_symbol *declaration = essl_node_get_referenced_declaration(expression);
        format = declaration != nullptr ? declaration->qualifiers.pls_format : 0;
    }
    // Four bits hold it; the values past the last format name none.
    return format < LIR_GEN_PLS_FORMAT_COUNT ? format : 0;
}

// Keeps the low ten bits of lanes 0 to 2 and the low two bits of lane 3. Excess bits are cut off,
// not clamped: (1025, 5, 2000, 7) becomes (1, 5, 976, 3).
lir_node *lir_gen_mask_rgb10_a2ui(lir_context *context, lir_block *block, lir_node *value)
{
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    // Both widths are filled because the constant is built from raw bytes, which must have the
    // element size of the value's type. Only the first lanes entries are set.
    uint32_t mask[16];
    uint16_t narrow[16];
    for (uint32_t i = 0; i < lanes && i < 16; i++) {
        mask[i] = i == 3 ? 3u : 1023u;
        narrow[i] = static_cast<uint16_t>(mask[i]);
    }
    // A 32-bit value reads the 32-bit array and other sizes read the 16-bit one, so an integer
    // value here is expected to be 32 or 16 bits wide.
    const bool wide = lir_type_get_element_size(value->type) == LIR_SIZE_CLASS_32;
    lir_node *constant = lir_build_const_from_bytes(context, block, value->type,
                                                    wide ? static_cast<void *>(mask) : static_cast<void *>(narrow));
    return constant != nullptr ? lir_build_binary(context, block, CMPBE_OP_AND, value->type, value, constant) : nullptr;
}

// The caller picks the block. The ordinary epilogue loads the mask in the entry block, where it
// can also feed an alpha test placed there; the pixel local storage one uses the current block.
lir_node *lir_gen_load_coverage_mask(lir_context *context, lir_block *block)
{
    return lir_build_nullary(context, block, CMPBE_OP_SYSVAL_76, lir_gen_pfo_int32);
}

// Turns the input coverage mask into the final coverage word through ATEST. Alpha may be null, as
// for integer colours or early tests, and a 16-bit float constant then fills the operand. The
// shader's gl_SampleMask takes part only when the module is flagged as modifying coverage.
lir_node *lir_gen_apply_alpha_and_sample_mask(lir_context *context, lir_block *block, lir_node *alpha, lir_node *mask)
{
    if (alpha == nullptr && (alpha = lir_build_float_const(context, block, 1, LIR_SIZE_CLASS_16, 0.0)) == nullptr)
        return nullptr;
    if (!lir_metadata_get_flag(context->module->metadata, "coverage_modified"))
        return lir_build_binary(context, block, CMPBE_OP_ATEST, lir_gen_pfo_int32, alpha, mask);
    // The flag promises that the symbol exists. If it does not, generation fails here; going on
    // would silently drop the shader's mask.
    lir_symbol *symbol = lir_module_find_symbol(context, "gl_SampleMask", lir_gen_pfo_sample_mask_storage);
    if (symbol == nullptr)
        return nullptr;
    lir_node *address = lir_node_new_symbol_address(
        context, block, lir_type_make_pointer(LIR_SIZE_CLASS_64, lir_gen_pfo_sample_mask_storage), symbol);
    lir_node *written = address != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, lir_gen_pfo_int32,
                                                            symbol->alignment, address)
                                           : nullptr;
    lir_node *buffers = written != nullptr
                            ? lir_gen_builtin_uniform_load(context, block, lir_gen_pfo_sample_buffers_uniform, nullptr,
                                                           lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1))
                            : nullptr;
    // Sign extension turns a 16-bit -1 into 32 one bits and keeps 0 as 0, so the next step works
    // on whole words. With -1, a written mask of 0x5 stays 0x5; with 0, the inverted operand sets
    // all bits and the written mask has no effect.
    lir_node *multisampled =
        buffers != nullptr ? lir_build_unary(context, block, CMPBE_OP_SEXT, lir_gen_pfo_int32, buffers) : nullptr;
    // All samples pass the shader's mask on a single-sampled target.
    lir_node *applied = multisampled != nullptr
                            ? lir_build_binary(context, block, CMPBE_OP_ORNOT, lir_gen_pfo_int32, written, multisampled)
                            : nullptr;
    // ANDing with the input mask means the shader can remove samples but never add one the
    // primitive does not cover: input 0x3 with a shader mask of 0x6 leaves 0x2.
    lir_node *masked =
        applied != nullptr ? lir_build_binary(context, block, CMPBE_OP_AND, lir_gen_pfo_int32, mask, applied) : nullptr;
    return masked != nullptr ? lir_build_binary(context, block, CMPBE_OP_ATEST, lir_gen_pfo_int32, alpha, masked)
                             : nullptr;
}

// Returns the word that later writes must use as their coverage. When neither depth nor stencil is
// written no emit is built and the incoming coverage is handed back, so callers need no special
// case; null means failure.
lir_node *lir_gen_depth_stencil_emit(lir_context *context, lir_block *block, lir_node *depth, lir_node *stencil,
                                     lir_node *coverage)
{
    if (depth == nullptr && stencil == nullptr)
        return coverage;
    // The emit has fixed operands for depth and stencil, so when just one of them is written the
    // other gets this undefined value.
    lir_node *undef = lir_build_nullary(context, block, CMPBE_OP_UNDEF, 0);
    if (undef == nullptr)
        return nullptr;
    // Depth has to reach the emit as a 32-bit float, so a narrower value, for example a 16-bit
    // one, is extended first.
    if (depth == nullptr)
        depth = undef;
    else if (lir_type_get_element_size(depth->type) < LIR_SIZE_CLASS_32 &&
             (depth = lir_build_unary(context, block, CMPBE_OP_FEXT,
                                      lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1), depth)) == nullptr)
        return nullptr;
    // The emit takes the stencil's low byte; a byte already is one.
    if (stencil == nullptr)
        stencil = undef;
    else if (lir_type_get_element_size(stencil->type) > LIR_SIZE_CLASS_8 &&
             (stencil = lir_build_unary(context, block, CMPBE_OP_TRUNC,
                                        lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1), stencil)) == nullptr)
        return nullptr;
    return lir_build_ternary(context, block, CMPBE_OP_EFFECT_70, lir_gen_pfo_int32, depth, stencil, coverage);
}

// Emits the ending of a shader with ordinary colour outputs. Depth and stencil are null when not
// written. Returns false on the first failure, when the block may already hold part of the
// epilogue.
bool lir_gen_fragment_epilogue(lir_gen_state *state, lir_node *depth, lir_node *stencil)
{
    lir_context *context = state->context;
    lir_node *colour0 = nullptr;
    lir_node *alpha = nullptr;
    // Output 0 is evaluated before everything else because its alpha feeds the coverage
    // computation, which in turn must exist before a colour can be written.
    if (state->outputs[0] != nullptr) {
        if ((colour0 = lir_gen_pfo_colour(state, state->outputs[0])) == nullptr)
            return false;
        // Integer colours have no alpha to test, so alpha stays null for them and the coverage
        // helper supplies its constant.
        if (lir_type_get_kind(colour0->type) == LIR_TYPE_KIND_FLOAT) {
            lir_swizzle lane;
            // Lane 3 exists even for outputs declared with fewer lanes, because lir_gen_pfo_colour
            // has padded the value to four.
            lir_swizzle_single_lane(&lane, 3);
            alpha = lir_node_new_swizzle(context, state->block, lir_type_with_vector_width(colour0->type, 1),
                                         lir_swizzle_low(&lane), lir_swizzle_high(&lane), colour0);
            if (alpha == nullptr)
                return false;
        }
    }
    lir_node *mask = lir_gen_load_coverage_mask(context, state->entry_block);
    if (mask == nullptr)
        return false;
    lir_node *coverage = nullptr;
    // Without early tests the coverage can depend on alpha and is computed at the current end of
    // the shader. With early tests it is computed in the entry block and takes no alpha, since the
    // colour is not known there yet.
    if (!state->unit->layout.early_fragment_tests) {
        coverage = lir_gen_apply_alpha_and_sample_mask(context, state->block, alpha, mask);
        if (coverage == nullptr)
            return false;
        // These GPUs would write the colour of a fragment whose final
        // coverage is empty; a shader that can discard must discard it.
        if (hwfeat_gpu_has_issue(context->target->options->gpu.gpu_id, lir_gen_pfo_empty_coverage_issue) != 0 &&
            lir_metadata_get_flag(context->module->metadata, "frag_has_kill")) {
            // Compares the final coverage with zero and discards on equality. This is built ahead
            // of the depth/stencil emit and the colour writes, so it takes effect before them.
            lir_node *zero = lir_gen_pfo_const(context, state->block, 0);
            lir_node *empty = zero != nullptr
                                  ? lir_node_new_binary_imm2(context, state->block, CMPBE_OP_ICMP,
                                                             lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1),
                                                             LIR_CMP_EQ, coverage, zero)
                                  : nullptr;
            if (empty == nullptr || lir_gen_discard(context, state->block, empty) == nullptr)
                return false;
        }
    } else if (!state->unit->extensions->disable_alpha_to_coverage) {
        if ((coverage = lir_gen_apply_alpha_and_sample_mask(context, state->entry_block, nullptr, mask)) == nullptr)
            return false;
    } else {
        // With alpha-to-coverage disabled as well, no ATEST is built and the input mask itself
        // serves as the coverage word.
        coverage = mask;
    }
    lir_node *zs = lir_gen_depth_stencil_emit(context, state->block, depth, stencil, coverage);
    if (zs == nullptr)
        return false;
    // Starts from the low 16 bits already recorded and adds to them. With 0x1 recorded and writes
    // to locations 0 and 2, the result is 0x5.
    uint64_t written = lir_metadata_get_int(context->module->metadata, "gfx.written_resources") & 0xffffu;
    for (uint32_t location = 0; location < LIR_GEN_OUTPUT_SLOTS; location++) {
        essl_node *expression = state->outputs[location];
        // Outputs may have gaps; an empty slot gets no write and no bit.
        if (expression == nullptr)
            continue;
        // Location 0 reuses the value made for the alpha test. All writes take zs rather than
        // coverage, which places them after the depth/stencil emit.
        lir_node *value = location == 0 ? colour0 : lir_gen_pfo_colour(state, expression);
        if (value == nullptr || !lir_gen_pfo_colour_write(state, expression, value, location, zs, &written))
            return false;
    }
    // The updated mask is stored only in this mode; otherwise the metadata keeps its earlier value
    // and the local mask is dropped.
    if (context->target->options->essl_on_spirv)
        return lir_metadata_set_int(context->module->metadata, "gfx.written_resources", written);
    return true;
}

// Writes one output directly to the tile. The format comes from the output's qualifiers, and
// together with the element size of the value it gives the descriptor word.
bool lir_gen_pls_output_write(lir_gen_state *state, const essl_node *expression, lir_node *value, uint32_t location,
                              lir_node *coverage)
{
    lir_context *context = state->context;
    const uint32_t format = essl_symbol_pls_format(expression);
    const uint32_t descriptor = lir_gen_pls_descriptor_word(context, format, lir_type_get_element_size(value->type));
    lir_node *sample = lir_gen_pfo_const(context, state->block, 128);
    lir_node *target = sample != nullptr ? lir_gen_pfo_const(context, state->block, 1) : nullptr;
    lir_node *word = target != nullptr ? lir_gen_pfo_const(context, state->block, descriptor) : nullptr;
    if (word == nullptr)
        return false;
    // The location is merged into the coverage operand from bit 18 up: location 3 adds 0xC0000.
    // Location 0 would add nothing, so the OR is left out. Only the local parameter changes, so
    // the caller can pass the same coverage for the next output.
    if (location != 0) {
        const uint64_t field = uint64_t(location & 0x3fffffffu) << lir_gen_pfo_location_shift;
        lir_node *bits = lir_gen_pfo_const(context, state->block, field);
        if (bits == nullptr || (coverage = lir_build_binary(context, state->block, CMPBE_OP_OR, lir_gen_pfo_int32,
                                                            coverage, bits)) == nullptr)
            return false;
    }
    // This format has fields of ten and two bits, so wider integers are cut down before the write.
    if (format == LIR_GEN_PLS_FORMAT_RGB10_A2UI &&
        (value = lir_gen_mask_rgb10_a2ui(context, state->block, value)) == nullptr)
        return false;
    return lir_build_quinary(context, state->block, CMPBE_OP_TILE_WRITE, value->type, target, sample, coverage, word,
                             value) != nullptr;
}

// Unlike the ordinary epilogue this one passes no alpha, runs the coverage step whether or not
// early tests are on, and keeps no record of written locations.
bool lir_gen_fragment_epilogue_pls(lir_gen_state *state, lir_node *depth, lir_node *stencil)
{
    lir_context *context = state->context;
    lir_node *mask = lir_gen_load_coverage_mask(context, state->block);
    lir_node *coverage =
        mask != nullptr ? lir_gen_apply_alpha_and_sample_mask(context, state->block, nullptr, mask) : nullptr;
    lir_node *zs =
        coverage != nullptr ? lir_gen_depth_stencil_emit(context, state->block, depth, stencil, coverage) : nullptr;
    if (zs == nullptr)
        return false;
    for (uint32_t location = 0; location < 4; location++) {
        essl_node *expression = state->outputs[location];
        if (expression == nullptr)
            continue;
        // The value keeps its own lane count here; the padding to four lanes belongs to the colour
        // writes only.
        lir_node *value = lir_gen_expr_in_mode(expression, state, LIR_GEN_MODE_VALUE);
        if (value == nullptr || !lir_gen_pls_output_write(state, expression, value, location, zs))
            return false;
    }
    return true;
}
