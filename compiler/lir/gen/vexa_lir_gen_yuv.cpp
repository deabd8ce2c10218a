// The YUV conversions of the YUV target extension in LIR. The matrices
// come from cmpbep_yuv_conversion_matrix, shared with the front end's
// constant evaluation, so a folded call and a run one agree.

#include "compiler/lir/gen/vexa_lir_gen_yuv.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/sfu/vexa_lir_yuv.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// Every caller converts 8-bit YUV data.
const uint32_t lir_gen_yuv_bit_depth = 8;
// One column for each of the three colour lanes and a fourth for the constant term of the affine
// map.
const uint32_t lir_gen_yuv_columns = 4;
const uint32_t lir_gen_yuv_table_kind = 8;
const uint32_t lir_gen_yuv_table_space = 8;
const uint32_t lir_gen_yuv_load_alignment = 1;

// A null operand gives a null result, so a chain of these calls can be built without checks in
// between and tested once at its end.
lir_node *lir_gen_yuv_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                             lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, type, a, b) : nullptr;
}

} // namespace

bool lir_gen_yuv_matrix_constants(lir_context *context, lir_block *block, lir_type colour_type, uint32_t standard,
                                  int to_yuv, uint32_t bit_depth, lir_node *out[4])
{
    // Three rows of four, stored row by row. Column j is therefore m[j], m[4 + j] and m[8 + j],
    // which the loops below gather into lanes 0 to 2 of out[j].
    double m[12];
    cmpbep_yuv_conversion_matrix(m, standard, to_yuv, bit_depth);
    const bool half = lir_type_get_element_size(colour_type) == LIR_SIZE_CLASS_16;
    for (uint32_t j = 0; j < lir_gen_yuv_columns; j++) {
        // Room for 16 lanes of any width; the lanes past row 2 stay zero.
        uint8_t bytes[128] = {};
        for (uint32_t r = 0; r < 3; r++) {
            if (half) {
                // Lanes are packed at the element's own width, so row 2 starts at byte 4 for half
                // floats and at byte 8 for 32-bit floats.
                uint16_t bits = lir_double_to_half_bits(m[r * 4 + j]);
                memcpy(bytes + r * sizeof bits, &bits, sizeof bits);
            } else {
                uint32_t bits = lir_double_to_float_bits(m[r * 4 + j]);
                memcpy(bytes + r * sizeof bits, &bits, sizeof bits);
            }
        }
        out[j] = lir_build_const_from_bytes(context, block, colour_type, bytes);
        // The columns before this one are already in out, so after false the array is only partly
        // filled and must not be used.
        if (out[j] == nullptr)
            return false;
    }
    return true;
}

lir_node *lir_gen_yuv_apply_matrix(lir_context *context, lir_block *block, lir_type colour_type, lir_node *columns[4],
                                   lir_node *colour)
{
    for (uint32_t k = 0; k < 3; k++) {
        lir_swizzle sel;
        memset(sel.sel, LIR_SWIZZLE_UNUSED, sizeof sel.sel);
        // Copies lane k into all three result lanes, so for k = 1 the swizzle reads y, y, y. The
        // remaining selectors keep the unused mark.
        sel.sel[0] = sel.sel[1] = sel.sel[2] = static_cast<int8_t>(k);
        lir_node *lane =
            lir_node_new_swizzle(context, block, colour_type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), colour);
        // Overwrites the caller's array, which holds products and no longer the matrix once this
        // returns.
        columns[k] = lir_gen_yuv_binary(context, block, CMPBE_OP_FMUL, colour_type, lane, columns[k]);
        if (columns[k] == nullptr)
            return nullptr;
    }
    lir_node *sum = lir_gen_yuv_binary(context, block, CMPBE_OP_FADD, colour_type, columns[0], columns[1]);
    sum = lir_gen_yuv_binary(context, block, CMPBE_OP_FADD, colour_type, sum, columns[2]);
    // Lane r ends up as m[4r] x + m[4r + 1] y + m[4r + 2] z + m[4r + 3]. A null from an earlier
    // addition comes through to this result.
    return lir_gen_yuv_binary(context, block, CMPBE_OP_FADD, colour_type, sum, columns[3]);
}

lir_node *lir_gen_builtin_yuv_convert(lir_context *context, lir_block *block, lir_node *colour, lir_node *standard,
                                      int to_yuv)
{
    const lir_type type = colour->type;
    const bool half = lir_type_get_element_size(type) == LIR_SIZE_CLASS_16;
    lir_node *columns[4];
    // With a constant standard the four columns are built right in the block, and no table is
    // looked up or created.
    if (standard->opcode == CMPBE_OP_CONSTANT) {
        const uint32_t code = static_cast<uint32_t>(lir_const_get_lane_bits(standard, 0));
        if (!lir_gen_yuv_matrix_constants(context, block, type, code, to_yuv, lir_gen_yuv_bit_depth, columns))
            return nullptr;
        return lir_gen_yuv_apply_matrix(context, block, type, columns, colour);
    }

    // The name carries the direction and the element width, the two things that change the table's
    // contents. The longest form has 12 characters, which fits the 16 bytes with its terminator.
    char name[16];
    const int32_t written =
        cutils_snprintf(name, sizeof name, "$$%s_%d", to_yuv ? "rgb2yuv" : "yuv2rgb", half ? 16 : 32);
    if (written < 0 || static_cast<size_t>(written) >= sizeof name)
        return nullptr;
    const uint32_t column_bytes = lir_type_get_size_bytes(type);
    // The first conversion of a given direction and width creates the table, and later ones in the
    // same module find it by name.
    lir_symbol *table = lir_module_find_symbol(context, name, lir_gen_yuv_table_kind);
    if (table == nullptr) {
        lir_node *members[LIR_GEN_YUV_TABLE_STANDARDS * 4];
        // The members are built in the init block because the module's table outlives any one use,
        // while the loads go into the caller's block. Standard s fills members 4s to 4s + 3, so
        // column 1 of standard 2 is member 9.
        for (uint32_t s = 0; s < LIR_GEN_YUV_TABLE_STANDARDS; s++)
            if (!lir_gen_yuv_matrix_constants(context, context->init_block, type, s, to_yuv, lir_gen_yuv_bit_depth,
                                              members + 4 * s))
                return nullptr;
        table = lir_module_new_symbol_with_members(context, name, lir_gen_yuv_table_kind,
                                                   LIR_GEN_YUV_TABLE_STANDARDS * 4 * column_bytes, 1,
                                                   LIR_GEN_YUV_TABLE_STANDARDS * 4, members);
        if (table == nullptr)
            return nullptr;
    }

    const lir_type pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, lir_gen_yuv_table_space);
    const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    const lir_type wide = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
    lir_node *start = lir_node_new_symbol_address(context, block, pointer, table);
    // Bytes from one standard to the next. If a column takes 16 bytes, the stride is 64 and
    // standard 3 starts at byte 192.
    lir_node *stride = lir_build_int_const(context, block, 4 * column_bytes, 1, LIR_SIZE_CLASS_32);
    if (start == nullptr || stride == nullptr)
        return nullptr;
    lir_node *code = standard;
    if (lir_type_get_element_size(code->type) < LIR_SIZE_CLASS_32) {
        code = lir_node_new_unary(context, block, CMPBE_OP_SEXT, word, code);
        if (code == nullptr)
            return nullptr;
    }
    // The table holds standards 0 to 5 only: a larger value (or a negative
    // one, read unsigned) would index past it, so it reads the last.
    code = lir_gen_yuv_binary(context, block, CMPBE_OP_UMIN, code->type, code,
                              lir_build_int_const_of_type(context, block, code->type, LIR_GEN_YUV_TABLE_STANDARDS - 1));
    lir_node *offset =
        lir_gen_yuv_binary(context, block, CMPBE_OP_MUL, code != nullptr ? code->type : word, code, stride);
    // The clamp above has to come before the multiplication. It keeps the code between 0 and 5, so
    // the offset is small and non-negative and sign extension does not change its value.
    offset = offset != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_SEXT, wide, offset) : nullptr;
    lir_node *base = lir_gen_yuv_binary(context, block, CMPBE_OP_ADD, pointer, start, offset);
    if (base == nullptr)
        return nullptr;
    for (uint32_t j = 0; j < lir_gen_yuv_columns; j++) {
        lir_node *address = base;
        // Column 0 lies at the base itself and needs no addition. Continuing the example, column 2
        // of standard 3 is loaded from byte 192 + 32 = 224.
        if (j != 0)
            address = lir_gen_yuv_binary(
                context, block, CMPBE_OP_ADD, pointer, base,
                lir_build_int_const(context, block, uint64_t(j) * column_bytes, 1, LIR_SIZE_CLASS_64));
        columns[j] = address != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_LOAD, type,
                                                                 lir_gen_yuv_load_alignment, address)
                                        : nullptr;
        if (columns[j] == nullptr)
            return nullptr;
    }
    return lir_gen_yuv_apply_matrix(context, block, type, columns, colour);
}
