// The values of the built-in input variables other than the render-target
// reads: values the GPU supplies, words of the driver, constants from the
// stage's metadata, and "__primitive_id_func", made once per module, whose
// body depends on the stage.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/gen/vexa_lir_gen_stage.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// Front-end ids of the built-in variables.
enum lir_pin_builtin : uint32_t {
    // The numbers matter beyond being distinct: lir_pin_is_compute_or_subgroup tests 46 to 51 and
    // 89 to 93 as ranges, so an id added inside either range is sent to the compute and subgroup
    // values.
    LIR_PIN_PRIMITIVE_ID = 33,
    LIR_PIN_SAMPLE_ID = 35,
    LIR_PIN_FRAG_COORD = 42,
    LIR_PIN_FRAG_SIZE = 96,
    LIR_PIN_NUM_WORK_GROUPS = 46,
    LIR_PIN_WORK_GROUP_ID = 48,
    LIR_PIN_LOCAL_INVOCATION_ID = 49,
    LIR_PIN_GLOBAL_INVOCATION_ID = 50,
    LIR_PIN_LOCAL_INVOCATION_INDEX = 51,
    LIR_PIN_HELPER_INVOCATION = 52,
    LIR_PIN_INVOCATION_ID = 53,
    LIR_PIN_PATCH_VERTICES_IN = 54,
    LIR_PIN_TESS_COORD = 55,
    LIR_PIN_SAMPLE_POSITION = 56,
    LIR_PIN_SAMPLE_MASK_IN = 57,
    LIR_PIN_FRAG_POSITION = 75,
    LIR_PIN_SUBGROUP_INVOCATION_ID = 78,
    LIR_PIN_BASE_VERTEX = 82,
    LIR_PIN_BASE_INSTANCE = 83,
    LIR_PIN_DRAW_ID = 84,
    LIR_PIN_SUBGROUP_SIZE = 85,
    LIR_PIN_SUBGROUP_ID = 86,
    LIR_PIN_NUM_SUBGROUPS = 87,
    LIR_PIN_DEVICE_INDEX = 88,
    LIR_PIN_SUBGROUP_EQ_MASK = 89,
    LIR_PIN_SUBGROUP_GE_MASK = 90,
    LIR_PIN_SUBGROUP_GT_MASK = 91,
    LIR_PIN_SUBGROUP_LE_MASK = 92,
    LIR_PIN_SUBGROUP_LT_MASK = 93,
};

// Byte offsets of driver words, read through lir_gen_builtin_uniform_element. The two vectors take
// three 32-bit words each, so the one at 32 covers bytes 32 to 43.
const uint32_t lir_pin_num_work_groups_offset = 32;
const uint32_t lir_pin_patches_per_instance = 48;
const uint32_t lir_pin_base_vertex_offset = 88;
const uint32_t lir_pin_base_instance_offset = 92;
const uint32_t lir_pin_workgroup_offset_word = 100;
// These are uniform numbers for lir_gen_builtin_uniform_load, not byte offsets; the two kinds of
// constant must not be swapped.
const uint32_t lir_pin_vertex_is_previous_fragment = 11;
const uint32_t lir_pin_patch_vertices_tess_control = 14;
const uint32_t lir_pin_patch_vertices_tess_evaluation = 15;
const uint32_t lir_pin_tess_is_previous = 21;
const uint32_t lir_pin_view_id_uniform = 22;
// Compared with the metadata value "gfx.tess.primitive_mode"; only this mode has a third
// coordinate to compute.
const uint32_t lir_pin_triangles = 1;
const uint32_t lir_pin_rounding = 3;
// Compared with the scalar type in a symbol's descriptor to choose between the signed and the
// unsigned load.
const uint32_t lir_pin_signed_scalar = 2;
const uint32_t lir_pin_private_pointer_class = LIR_SIZE_CLASS_64;
const lir_type lir_pin_int16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type lir_pin_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pin_int32x3 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 3);
const lir_type lir_pin_bool16 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1);
const lir_type lir_pin_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

// Used as a divisor for subgroup ids, subgroup counts and mask lanes, so it has to be at least 1.
uint32_t lir_pin_warp_width(const lir_context *context)
{
    return hwfeat_get_warp_width(context->target->options->gpu.features);
}

uint64_t lir_pin_metadata(const lir_context *context, const char *key)
{
    return lir_metadata_get_int(context->module->metadata, key);
}

// Passes a null operand on as null, so a chain of builds needs one check at its end.
lir_node *lir_pin_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a)
{
    return a != nullptr ? lir_build_unary(context, block, opcode, type, a) : nullptr;
}

// A constant in the type's element size.
lir_node *lir_pin_const(lir_context *context, lir_block *block, lir_type type, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, lir_type_get_element_size(type));
}

// A compute invocation identifier (220, 221 or 222) of the variable's type.
lir_node *lir_pin_invocation_vector(lir_context *context, lir_block *block, uint32_t opcode, lir_type type)
{
    // The GPU gives 32-bit lanes; 16-bit variables take them cut.
    const bool scalar = lir_type_get_vector_width(type) == 1;
    // Only a one-lane variable is read as 32 bits. A vector is read in the variable's own type, so
    // a 16-bit vector comes back already narrow.
    lir_node *value = lir_build_nullary_memop(context, block, opcode, scalar ? lir_pin_int32 : type);
    // Equal types need no conversion; what remains below is the 16-bit scalar, cut from the 32-bit
    // lane.
    if (value == nullptr || value->type == type)
        return value;
    return lir_build_unary(context, block, CMPBE_OP_TRUNC, type, value);
}

// The driver's work-group offset where compute shaders have one, else NULL
// in *offset.
bool lir_pin_workgroup_offset(lir_context *context, lir_block *block, lir_type type, lir_node **offset)
{
    *offset = nullptr;
    // True with a null offset means that there is nothing to add. Callers must test the result for
    // failure and the offset for presence separately.
    if (context->target->options->workgroup_offset == 0 || context->target->kind != LIR_SHADER_COMPUTE)
        return true;
    // The driver's three words are 32-bit whatever the variable is, so for 16-bit identifiers they
    // are truncated before an addition in the variable's type.
    lir_node *words = lir_gen_builtin_uniform_element(context, block, lir_pin_int32x3, lir_pin_workgroup_offset_word);
    if (words != nullptr && lir_type_get_element_size(type) == LIR_SIZE_CLASS_16)
        words = lir_build_unary(context, block, CMPBE_OP_TRUNC, type, words);
    *offset = words;
    // From here on a null offset is a failure, not an absent offset.
    return words != nullptr;
}

// The identifier the GPU supplies plus the driver's offset, both in the variable's type; without
// an offset no addition is emitted.
lir_node *lir_pin_workgroup_id(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *id = lir_pin_invocation_vector(context, block, CMPBE_OP_WORKGROUP_ID, type);
    lir_node *offset = nullptr;
    if (id == nullptr || !lir_pin_workgroup_offset(context, block, type, &offset))
        return nullptr;
    return offset != nullptr ? lir_gen_stage_binary(context, block, CMPBE_OP_ADD, type, id, offset) : id;
}

// The offset counts work groups while this identifier counts invocations, so it is multiplied by
// the work-group size before it is added. With a size of (8, 4, 1) and an offset of (2, 0, 0), 16
// is added to x.
lir_node *lir_pin_global_invocation_id(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *id = lir_pin_invocation_vector(context, block, CMPBE_OP_GLOBAL_INVOCATION_ID, type);
    lir_node *offset = nullptr;
    if (id == nullptr || !lir_pin_workgroup_offset(context, block, type, &offset))
        return nullptr;
    if (offset == nullptr)
        return id;
    const char *const keys[3] = {"workgroup_size.x", "workgroup_size.y", "workgroup_size.z"};
    // Both widths are filled because the constant is built from raw bytes, whose layout has to
    // match the element size of type.
    uint32_t wide[3] = {};
    uint16_t narrow[3] = {};
    for (uint32_t i = 0; i < 3; i++) {
        wide[i] = static_cast<uint32_t>(lir_pin_metadata(context, keys[i]));
        narrow[i] = static_cast<uint16_t>(wide[i]);
    }
    const bool is_narrow = lir_type_get_element_size(type) == LIR_SIZE_CLASS_16;
    // Handing the 32-bit array to a 16-bit vector would misplace lanes: on a little-endian host,
    // sizes (8, 4, 1) would be read as (8, 0, 4).
    lir_node *size = lir_build_const_from_bytes(
        context, block, type, is_narrow ? static_cast<const void *>(narrow) : static_cast<const void *>(wide));
    lir_node *scaled = lir_gen_stage_binary(context, block, CMPBE_OP_MUL, type, offset, size);
    return lir_gen_stage_binary(context, block, CMPBE_OP_ADD, type, id, scaled);
}

// Computes z * (x size * y size) + y * x size + x from the local identifier. With a size of 4 by 2
// by 3, the invocation (1, 1, 2) gets 2 * 8 + 1 * 4 + 1 = 21.
lir_node *lir_pin_local_invocation_index(lir_context *context, lir_block *block)
{
    const uint64_t x = lir_pin_metadata(context, "workgroup_size.x");
    const uint64_t y = lir_pin_metadata(context, "workgroup_size.y");
    // Read as 32-bit lanes whatever the variable's type, because the index is computed in 32 bits.
    // A failed read passes as null through the lane and binary helpers below.
    lir_node *local = lir_build_nullary_memop(context, block, CMPBE_OP_LOCAL_INVOCATION_ID, lir_pin_int32x3);
    // The product x * y is formed here, at compile time, so the shader performs one multiplication
    // for this term.
    lir_node *layer =
        lir_gen_stage_binary(context, block, CMPBE_OP_MUL, lir_pin_int32, lir_gen_stage_lane(context, block, local, 2),
                             lir_gen_stage_word(context, block, x * y));
    lir_node *row =
        lir_gen_stage_binary(context, block, CMPBE_OP_MUL, lir_pin_int32, lir_gen_stage_lane(context, block, local, 1),
                             lir_gen_stage_word(context, block, x));
    lir_node *sum = lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pin_int32, layer, row);
    return lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pin_int32, sum,
                                lir_gen_stage_lane(context, block, local, 0));
}

// Subgroups are consecutive runs of the local invocation index: with a width of 16, index 37 lies
// in subgroup 37 / 16 = 2.
lir_node *lir_pin_subgroup_id(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *index = lir_pin_local_invocation_index(context, block);
    const uint32_t width = lir_pin_warp_width(context);
    // At width 1 each invocation is its own subgroup, so the index is already the answer.
    if (width != 1)
        index = lir_gen_stage_binary(context, block, CMPBE_OP_UDIV, lir_pin_int32, index,
                                     lir_gen_stage_word(context, block, width));
    // The 32-bit result is returned as it is; this also catches a null index before the
    // truncation.
    if (index == nullptr || lir_type_get_element_size(type) == LIR_SIZE_CLASS_32)
        return index;
    return lir_build_unary(context, block, CMPBE_OP_TRUNC, lir_type_with_vector_width(type, 1), index);
}

// Folded to a constant, since the work-group size and the warp width are both known at compile
// time.
lir_node *lir_pin_num_subgroups(lir_context *context, lir_block *block, lir_type type)
{
    const uint64_t invocations = lir_pin_metadata(context, "workgroup_size.x") *
                                 lir_pin_metadata(context, "workgroup_size.y") *
                                 lir_pin_metadata(context, "workgroup_size.z");
    // No work group (a stage without a size): no subgroups.
    const uint64_t count = invocations != 0 ? (invocations - 1) / lir_pin_warp_width(context) + 1 : 0;
    return lir_pin_const(context, block, type, count);
}

// Always a 32-bit value, as the mask arithmetic needs; the caller that wants the variable itself
// narrows it.
lir_node *lir_pin_subgroup_invocation(lir_context *context, lir_block *block)
{
    return lir_build_nullary(context, block, CMPBE_OP_SUBGROUP_INVOCATION_ID, lir_pin_int32);
}

// 1 shl (id + plus_one).
lir_node *lir_pin_bit_of(lir_context *context, lir_block *block, lir_node *id, bool plus_one)
{
    // The increment is a shader instruction, because the id is known only at run time.
    if (plus_one)
        id = lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pin_int32, id,
                                  lir_gen_stage_word(context, block, 1));
    return lir_gen_stage_binary(context, block, CMPBE_OP_SHL, lir_pin_int32, lir_gen_stage_word(context, block, 1), id);
}

// Each mask is one bit or a difference of two powers of two. For id 3 at width 8: equal is 0x08,
// greater or equal 0x100 - 0x08 = 0xf8, greater 0x100 - 0x10 = 0xf0, less or equal 0x10 - 1 =
// 0x0f, less 0x08 - 1 = 0x07.
lir_node *lir_pin_subgroup_mask(lir_context *context, lir_block *block, uint32_t builtin, lir_type type)
{
    lir_node *id = lir_pin_subgroup_invocation(context, block);
    const uint32_t width = lir_pin_warp_width(context);
    lir_node *mask = nullptr;
    switch (builtin) {
    case LIR_PIN_SUBGROUP_EQ_MASK:
        mask = lir_pin_bit_of(context, block, id, false);
        break;
    case LIR_PIN_SUBGROUP_GE_MASK:
    case LIR_PIN_SUBGROUP_GT_MASK:
        // Subtracting the lower power from 1 shl width leaves the bits from the lower position up
        // to width - 1, so no bit beyond the subgroup is set.
        mask = lir_gen_stage_binary(context, block, CMPBE_OP_SUB, lir_pin_int32,
                                    lir_pin_bit_of(context, block, lir_gen_stage_word(context, block, width), false),
                                    lir_pin_bit_of(context, block, id, builtin == LIR_PIN_SUBGROUP_GT_MASK));
        break;
    // Only the two "less" masks arrive here, since the caller sends no builtin outside the five
    // mask ids. The flag moves the upper end up by one to include the invocation's own bit.
    default:
        mask = lir_gen_stage_binary(context, block, CMPBE_OP_SUB, lir_pin_int32,
                                    lir_pin_bit_of(context, block, id, builtin == LIR_PIN_SUBGROUP_LE_MASK),
                                    lir_gen_stage_word(context, block, 1));
        break;
    }
    return mask != nullptr ? lir_gen_subgroup_mask_vector(context, block, type, mask) : nullptr;
}

// Loads u and v as a fixed-point pair from a table indexed by the vertex id, derives w, and
// converts all three to float. With u = 0x4000 and v = 0x2000 in a triangle, w is 0x2000 and the
// result is (0.5, 0.25, 0.25).
lir_node *lir_pin_tess_coord(lir_context *context, lir_block *block)
{
    const lir_type pair = lir_type_with_vector_width(lir_pin_int32, 2);
    const lir_type coordinate = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3);
    const uint32_t stage_input = 0;
    // Without this symbol the vertex id, the address and the load all stay null, and the function
    // answers null.
    lir_symbol *table = lir_module_find_symbol(context, "gl_vexa_TessCoord", stage_input);
    lir_node *vertex =
        table != nullptr ? lir_build_nullary(context, block, CMPBE_OP_VERTEX_ID, lir_pin_int32) : nullptr;
    lir_node *address =
        vertex != nullptr
            ? lir_node_new_symbol_address(context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, stage_input), table)
            : nullptr;
    lir_node *uv = lir_gen_stage_binary(context, block, CMPBE_OP_INPUT_LOAD_INDEXED_U, pair, address, vertex);
    lir_node *w = nullptr;
    if (uv != nullptr && lir_pin_metadata(context, "gfx.tess.primitive_mode") == lir_pin_triangles) {
        // Fixed point: 0x8000 is 1.0, so w = 1 - u - v.
        lir_node *sum =
            lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pin_int32, lir_gen_stage_lane(context, block, uv, 0),
                                 lir_gen_stage_lane(context, block, uv, 1));
        w = lir_gen_stage_binary(context, block, CMPBE_OP_SUB, lir_pin_int32,
                                 lir_gen_stage_word(context, block, 0x8000), sum);
    } else if (uv != nullptr) {
        // Other primitive modes have two coordinates, yet the result keeps three lanes, so the
        // third is a constant zero.
        w = lir_gen_stage_word(context, block, 0);
    }
    // The combine below takes a lane from the same position of the chosen operand, so w has to be
    // present in lane 2; the splat puts it there.
    lir_node *w3 = w != nullptr ? lir_build_splat(context, w, 3) : nullptr;
    if (w3 == nullptr)
        return nullptr;
    lir_node *const parts[2] = {uv, w3};
    // One byte per result lane names the operand: lanes 0 and 1 come from uv, lane 2 from w3. The
    // bytes past the third lane are filled with 0xff.
    const uint64_t selectors = 0x010000u | (~uint64_t(0) << 24);
    lir_node *fixed = lir_build_combine(context, block, lir_pin_int32x3, selectors, 0, 2, parts);
    lir_node *floats = fixed != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_UINT_TO_FLOAT, coordinate,
                                                                 lir_pin_rounding, fixed)
                                        : nullptr;
    // This is 2 to the power of -15, which turns the fixed-point 0x8000 into 1.0.
    lir_node *unit =
        floats != nullptr ? lir_build_float_const(context, block, 3, LIR_SIZE_CLASS_32, 3.0517578125e-05) : nullptr;
    return lir_gen_stage_binary(context, block, CMPBE_OP_FMUL, coordinate, floats, unit);
}

// The view index: a constant for a vertex shader of one view, the driver's
// per-view input, or its uniform.
lir_node *lir_pin_view_index(lir_context *context, lir_block *block, lir_type type)
{
    const bool hal = context->target->options->gfx_hal != 0;
    // Tested before anything is looked up, so a single-view vertex shader reads neither an input
    // nor a uniform.
    if (context->target->kind == LIR_SHADER_VERTEX && lir_pin_metadata(context, "gfx.vert.num_views") == 1)
        return lir_pin_const(context, block, type, 0);
    const uint32_t stage_output = 1;
    // With gfx_hal set the input is not looked up, and the index comes from a uniform further
    // down.
    lir_symbol *input = hal ? nullptr : lir_module_find_symbol(context, "gl_vexa_ViewID", stage_output);
    if (input != nullptr) {
        // The pointer class follows the symbol's own storage kind, so the address agrees with how
        // the symbol was declared.
        lir_node *address = lir_node_new_symbol_address(
            context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, input->storage_kind), input);
        lir_node *view = lir_gen_stage_binary(context, block, CMPBE_OP_INPUT_LOAD_INDEXED_U, lir_pin_int32, address,
                                              address != nullptr ? lir_gen_stage_word(context, block, 0) : nullptr);
        // The input is loaded as 32 bits, so here only a 16-bit variable needs a conversion.
        if (view == nullptr || lir_type_get_element_size(type) != LIR_SIZE_CLASS_16)
            return view;
        return lir_build_unary(context, block, CMPBE_OP_TRUNC, lir_pin_int16, view);
    }
    // Both uniform forms are read as 16 bits, the reverse of the input path: a 32-bit variable is
    // widened below, with zeros as an index is not negative.
    lir_node *view = lir_context_is_multiview_vertex(context) != 0 || !hal
                         ? lir_gen_builtin_uniform_load(context, block, lir_pin_view_id_uniform, nullptr, lir_pin_int16)
                         : lir_gen_builtin_uniform9_element(context, block, lir_pin_int16, 0);
    if (view == nullptr || lir_type_get_element_size(type) != LIR_SIZE_CLASS_32)
        return view;
    return lir_build_unary(context, block, CMPBE_OP_ZEXT, lir_pin_int32, view);
}

// v - (v udiv w) × w with w the patches per instance: the primitive's number
// within its instance.
lir_node *lir_pin_within_instance(lir_context *context, lir_block *block, lir_node *value)
{
    // With 5 patches per instance, value 13 gives instance 13 / 5 = 2, whose first patch is 10,
    // and the answer is 3. A null value falls through the helpers and yields null.
    lir_node *per_instance = lir_gen_stage_driver_word(context, block, lir_pin_patches_per_instance);
    lir_node *instance = lir_gen_stage_binary(context, block, CMPBE_OP_UDIV, lir_pin_int32, value, per_instance);
    lir_node *first = lir_gen_stage_binary(context, block, CMPBE_OP_MUL, lir_pin_int32, instance, per_instance);
    return lir_gen_stage_binary(context, block, CMPBE_OP_SUB, lir_pin_int32, value, first);
}

// A symbol without a full type descriptor counts as unsigned.
bool lir_pin_signed_input(const lir_symbol *symbol)
{
    return symbol->type_desc != nullptr && symbol->type_desc->tpge != nullptr &&
           symbol->type_desc->tpge->scalar_type == lir_pin_signed_scalar;
}

// The geometry emulation's copy of the primitive id of the input primitive.
lir_node *lir_pin_geometry_input_primitive(lir_context *context, lir_block *block)
{
    const uint32_t stage_input = 0;
    lir_symbol *symbol = lir_module_find_symbol(context, "gl_vexa_PrimitiveID", stage_input);
    if (symbol == nullptr)
        return nullptr;
    // The work-group id serves as the number of the input primitive here. Multiplying it by the
    // mode value gives the primitive's first vertex: with a mode of 3, primitive 4 starts at
    // vertex 12.
    lir_node *primitive = lir_build_nullary_memop(context, block, CMPBE_OP_WORKGROUP_ID, lir_pin_int32);
    lir_node *first = lir_gen_stage_binary(
        context, block, CMPBE_OP_MUL, lir_pin_int32, primitive,
        lir_gen_stage_word(context, block, lir_pin_metadata(context, "gfx.geom.in_primitive_mode")));
    // The running index is not used directly; lir_gen_geometry_input_vertex turns it into the
    // vertex number under which the stage before stored its outputs.
    lir_node *vertex = first != nullptr ? lir_gen_geometry_input_vertex(context, block, first) : nullptr;
    lir_node *address =
        vertex != nullptr
            ? lir_node_new_symbol_address(context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, stage_input), symbol)
            : nullptr;
    // The symbol's declared signedness chooses the load, though the result type is the same 32-bit
    // integer.
    return lir_gen_stage_binary(
        context, block, lir_pin_signed_input(symbol) ? CMPBE_OP_INPUT_LOAD_INDEXED_S : CMPBE_OP_INPUT_LOAD_INDEXED_U,
        lir_pin_int32, address, vertex);
}

// Geometry and fragment shaders: after a tessellation stage the id within
// the instance, else the plain value. A: blocks[0], B: blocks[1], Z: exit.
bool lir_pin_primitive_id_body(lir_context *context, lir_function *function, lir_block *entry)
{
    // Each block is made only if the one before succeeded, so a non-null exit proves that all
    // three exist.
    lir_block *after_tess = lir_block_new(context, function);
    lir_block *plain = after_tess != nullptr ? lir_block_new(context, function) : nullptr;
    lir_block *exit = plain != nullptr ? lir_block_new(context, function) : nullptr;
    // The two arms hand their value to the exit block through this stack slot. It is allocated in
    // entry, which runs before both of them.
    lir_node *result =
        exit != nullptr
            ? lir_node_new_alloca(context, entry, lir_type_make_pointer(lir_pin_private_pointer_class, 5), 4, 4)
            : nullptr;
    const bool geometry = context->target->kind == LIR_SHADER_GEOMETRY;
    // A fragment shader reads its id once in entry, and both arms use it. Geometry reads inside
    // the arms, since the emulated input matters only after a tessellation stage.
    lir_node *fragment = result != nullptr && !geometry ? lir_gen_fragment_primitive_id(context, entry) : nullptr;
    lir_node *previous =
        result != nullptr && (geometry || fragment != nullptr) ? lir_gen_tess_is_previous(context, entry) : nullptr;
    // A null condition stands for any earlier failure. A true condition goes to after_tess, a
    // false one to plain.
    if (previous == nullptr ||
        lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_JUMP, previous, after_tess, plain) == nullptr)
        return false;
    lir_node *value = geometry ? lir_pin_geometry_input_primitive(context, after_tess) : fragment;
    lir_node *within = lir_pin_within_instance(context, after_tess, value);
    lir_node *raw = geometry ? lir_build_nullary_memop(context, plain, CMPBE_OP_WORKGROUP_ID, lir_pin_int32) : fragment;
    // Each arm must both store to the slot and jump to exit; a missing store would leave the load
    // there without a defined value.
    if (within == nullptr || raw == nullptr ||
        lir_build_store(context, after_tess, CMPBE_OP_STORE, lir_pin_int32, 4, 0, result, within) == nullptr ||
        lir_build_store(context, plain, CMPBE_OP_STORE, lir_pin_int32, 4, 0, result, raw) == nullptr ||
        lir_block_set_terminator(context, after_tess, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr ||
        lir_block_set_terminator(context, plain, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr)
        return false;
    lir_node *loaded = lir_build_load(context, exit, CMPBE_OP_LOAD, lir_pin_int32, 4, result);
    return loaded != nullptr && lir_block_make_exit(context, exit, 1, &loaded) != nullptr;
}

// Finds or makes the module's one function for the primitive id, which takes no arguments and
// returns one 32-bit integer. Its body is chosen by the shader kind at the first call; later calls
// get the same function by name.
lir_function *lir_pin_primitive_id_function(lir_context *context)
{
    const char *name = "__primitive_id_func";
    if (lir_function *found = lir_module_find_function(context, name))
        return found;
    lir_function *function = lir_module_add_function(context, 1, &lir_pin_int32, name, 0, 0, nullptr);
    lir_block *entry = function != nullptr ? lir_block_new(context, function) : nullptr;
    if (entry == nullptr)
        return nullptr;
    lir_node *value = nullptr;
    switch (context->target->kind) {
    case LIR_SHADER_TESS_CONTROL:
        // In tessellation control the work-group id is the primitive number and is returned
        // without further reduction.
        value = lir_build_nullary_memop(context, entry, CMPBE_OP_WORKGROUP_ID, lir_pin_int32);
        break;
    case LIR_SHADER_TESS_EVALUATION:
        value = lir_gen_tess_eval_primitive_id(context, entry);
        break;
    default:
        // Geometry and fragment shaders need a run-time branch, so that helper builds the
        // remaining blocks and the exit itself.
        return lir_pin_primitive_id_body(context, function, entry) ? function : nullptr;
    }
    return value != nullptr && lir_block_make_exit(context, entry, 1, &value) != nullptr ? function : nullptr;
}

// Each use emits its own call, while the function behind it is shared; the id is the call's result
// 0.
lir_node *lir_pin_primitive_id(lir_context *context, lir_block *block)
{
    lir_function *function = lir_pin_primitive_id_function(context);
    lir_node *call = function != nullptr ? lir_build_call(context, block, function, 0, nullptr) : nullptr;
    return call != nullptr ? lir_node_new_call_result(context, block, lir_pin_int32, call, 0) : nullptr;
}

// A one-lane read of the variable's kind and element size from a 32-bit value.
lir_node *lir_pin_narrow_scalar(lir_context *context, lir_block *block, lir_type type, lir_node *value)
{
    // Null and all element sizes other than 16 bits pass through unchanged.
    if (value == nullptr || lir_type_get_element_size(type) != LIR_SIZE_CLASS_16)
        return value;
    return lir_build_unary(context, block, CMPBE_OP_TRUNC, lir_pin_int16, value);
}

// Expects an id that lir_pin_is_compute_or_subgroup accepts, because the default case treats
// whatever is left as a subgroup mask.
lir_node *lir_pin_compute_or_subgroup(lir_context *context, lir_block *block, uint32_t builtin, lir_type type)
{
    switch (builtin) {
    case LIR_PIN_NUM_WORK_GROUPS:
        return lir_gen_builtin_uniform_element(context, block, lir_pin_int32x3, lir_pin_num_work_groups_offset);
    case LIR_PIN_WORK_GROUP_ID:
        return lir_pin_workgroup_id(context, block, type);
    // Both variables read the same hardware identifier; the type decides whether one lane or a
    // vector is taken.
    case LIR_PIN_LOCAL_INVOCATION_ID:
    case LIR_PIN_INVOCATION_ID:
        return lir_pin_invocation_vector(context, block, CMPBE_OP_LOCAL_INVOCATION_ID, type);
    case LIR_PIN_GLOBAL_INVOCATION_ID:
        return lir_pin_global_invocation_id(context, block, type);
    case LIR_PIN_LOCAL_INVOCATION_INDEX:
        return lir_pin_local_invocation_index(context, block);
    case LIR_PIN_SUBGROUP_INVOCATION_ID:
        return lir_pin_narrow_scalar(context, block, type, lir_pin_subgroup_invocation(context, block));
    case LIR_PIN_SUBGROUP_SIZE:
        return lir_pin_const(context, block, type, lir_pin_warp_width(context));
    case LIR_PIN_SUBGROUP_ID:
        return lir_pin_subgroup_id(context, block, type);
    case LIR_PIN_NUM_SUBGROUPS:
        return lir_pin_num_subgroups(context, block, type);
    default:
        return lir_pin_subgroup_mask(context, block, builtin, type);
    }
}

// Has to stay in step with the switch above: an id accepted here without a case there would be
// built as a subgroup mask.
bool lir_pin_is_compute_or_subgroup(uint32_t builtin)
{
    return (builtin >= LIR_PIN_NUM_WORK_GROUPS && builtin <= LIR_PIN_LOCAL_INVOCATION_INDEX) ||
           builtin == LIR_PIN_INVOCATION_ID || builtin == LIR_PIN_SUBGROUP_INVOCATION_ID ||
           builtin == LIR_PIN_SUBGROUP_SIZE || builtin == LIR_PIN_SUBGROUP_ID || builtin == LIR_PIN_NUM_SUBGROUPS ||
           (builtin >= LIR_PIN_SUBGROUP_EQ_MASK && builtin <= LIR_PIN_SUBGROUP_LT_MASK);
}

} // namespace

lir_node *lir_gen_stage_word(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// The null test lets callers nest these calls and check just the outermost result.
lir_node *lir_gen_stage_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_build_binary(context, block, opcode, type, a, b) : nullptr;
}

lir_node *lir_gen_stage_lane(lir_context *context, lir_block *block, lir_node *vector, uint32_t lane)
{
    if (vector == nullptr)
        return nullptr;
    // The row selects the wanted lane, and the result type keeps the vector's kind and element
    // size at width one.
    lir_swizzle row;
    lir_swizzle_single_lane(&row, lane);
    return lir_node_new_swizzle(context, block, lir_type_with_vector_width(vector->type, 1), lir_swizzle_low(&row),
                                lir_swizzle_high(&row), vector);
}

lir_node *lir_gen_stage_driver_word(lir_context *context, lir_block *block, uint32_t offset)
{
    return lir_gen_builtin_uniform_element(context, block, lir_pin_int32, offset);
}

// Without gfx_hal the driver gives a boolean. With it the uniform is a signed 16-bit word whose
// sign carries the answer, and the sign that means yes depends on the stage.
lir_node *lir_gen_tess_is_previous(lir_context *context, lir_block *block)
{
    if (context->target->options->gfx_hal == 0)
        return lir_gen_builtin_uniform_load(context, block, lir_pin_tess_is_previous, nullptr, lir_pin_bool16);
    lir_node *word = lir_gen_builtin_uniform_load(context, block, lir_pin_tess_is_previous, nullptr, lir_pin_int16);
    lir_node *zero = word != nullptr ? lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_16) : nullptr;
    // A fragment shader takes a negative word as true, other stages a positive one: -1 is true in
    // a fragment shader and false in geometry, 1 the other way round, and 0 false in both.
    const uint32_t condition = context->target->kind == LIR_SHADER_FRAGMENT ? LIR_CMP_SLT : LIR_CMP_SGT;
    return zero != nullptr
               ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP, lir_pin_bool16, condition, word, zero)
               : nullptr;
}

// The id that is read runs on across instances, so it is reduced to the patch's number within its
// instance.
lir_node *lir_gen_tess_eval_primitive_id(lir_context *context, lir_block *block)
{
    lir_node *primitive = lir_gen_read_primitive_id(context, block);
    return primitive != nullptr ? lir_pin_within_instance(context, block, primitive) : nullptr;
}

// Starts from the hardware's id and, where a geometry shader may have written its own, emits a
// run-time choice between the two.
lir_node *lir_gen_fragment_primitive_id(lir_context *context, lir_block *block)
{
    lir_node *hardware = lir_node_new_unchained(context, block, CMPBE_OP_PRIMITIVE_ID, lir_pin_int32);
    // With layered rendering on the target the hardware's value is final and no emulated symbol is
    // looked up.
    if (hardware == nullptr || lir_target_has_layered_rendering(context->target))
        return hardware;
    const uint32_t stage_output = 1;
    // Written by the geometry emulation; a shader without it has only the
    // hardware's value.
    lir_symbol *emulated = lir_module_find_symbol(context, "gl_vexa_PrimitiveID", stage_output);
    if (emulated == nullptr)
        return hardware;
    // Whether a vertex stage comes directly before is known only when drawing, so both ids are
    // kept and this flag chooses between them.
    lir_node *direct =
        lir_gen_builtin_uniform_load(context, block, lir_pin_vertex_is_previous_fragment, nullptr, lir_pin_bool16);
    // The flag is loaded as a 16-bit boolean and widened because the select works on 32-bit
    // values.
    lir_node *flag = lir_pin_unary(context, block, CMPBE_OP_BOOL_WIDEN, lir_pin_bool32, direct);
    lir_node *address =
        flag != nullptr ? lir_node_new_symbol_address(context, block,
                                                      lir_type_make_pointer(LIR_SIZE_CLASS_32, stage_output), emulated)
                        : nullptr;
    // The value 8 is the one lir_pin_frag_size names flat: an id must not be interpolated across
    // the primitive.
    lir_node *written = lir_gen_stage_binary(
        context, block, lir_pin_signed_input(emulated) ? CMPBE_OP_PURE_READ_S : CMPBE_OP_PURE_READ_U, lir_pin_int32,
        address, address != nullptr ? lir_gen_stage_word(context, block, 8) : nullptr);
    return written != nullptr
               ? lir_build_ternary(context, block, CMPBE_OP_SELECT, lir_pin_int32, hardware, written, flag)
               : nullptr;
}

namespace {

// The stage input of a fragment built-in the driver supplies as a varying,
// made on first use with its generic descriptor, semantics and use flag.
lir_symbol *lir_pin_fragment_input(lir_context *context, const char *name, uint32_t scalar_type, uint32_t vector_size,
                                   uint32_t semantics)
{
    // Lookup, creation and the address pointers built by the callers all use storage number 1;
    // they have to change together or the symbol is not found again.
    const uint32_t stage_output = 1;
    lir_symbol *symbol = lir_module_find_symbol(context, name, stage_output);
    // A later use returns the symbol as it was first made, so callers must pass the same type and
    // semantics for a given name.
    if (symbol == nullptr) {
        symbol = lir_module_new_symbol(context, name, stage_output, 1, 1);
        // Both descriptor records are allocated before either is written, so one test of leaf
        // covers the symbol and both allocations.
        auto *type = symbol != nullptr
                         ? static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TYPE)))
                         : nullptr;
        auto *leaf = type != nullptr
                         ? static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TPGE)))
                         : nullptr;
        if (leaf == nullptr)
            return nullptr;
        // Zeroed first, since only some fields are set below and the others must not hold whatever
        // the pool returned.
        memset(type, 0, sizeof *type);
        memset(leaf, 0, sizeof *leaf);
        leaf->scalar_type = scalar_type;
        leaf->vector_size = vector_size;
        leaf->scalar_size = 2;
        leaf->precision = 1;
        leaf->stride = 1;
        leaf->aux_qualifier = 9;
        type->tpge = leaf;
        symbol->type_desc = type;
        symbol->semantics = semantics;
        // Set only when the symbol is created here; a symbol that already existed keeps its own
        // metadata.
        if (!lir_metadata_set_flag(symbol->metadata, "gfx.is_used", true))
            return nullptr;
    }
    return symbol;
}

// gl_FragSize: the fragment's width and height in pixels, two unsigned
// 32-bit integers of the flat stage input "gl_FragSize".
lir_node *lir_pin_frag_size(lir_context *context, lir_block *block)
{
    const uint32_t stage_output = 1, unsigned_scalar = 3, flat = 8;
    lir_symbol *symbol = lir_pin_fragment_input(context, "gl_FragSize", unsigned_scalar, 2, LIR_PIN_FRAG_SIZE);
    lir_node *address =
        symbol != nullptr ? lir_node_new_symbol_address(context, block,
                                                        lir_type_make_pointer(LIR_SIZE_CLASS_32, stage_output), symbol)
                          : nullptr;
    return lir_gen_stage_binary(context, block, CMPBE_OP_PURE_READ_U,
                                lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2), address,
                                address != nullptr ? lir_gen_stage_word(context, block, flat) : nullptr);
}

// gl_FragCoord, with x and y scaled by the fragment's size when the
// request asks for it; z and w are multiplied by 1.0.
lir_node *lir_pin_frag_coord(lir_context *context, lir_block *block)
{
    lir_node *value = lir_gen_frag_coord_varying(context, block);
    const cmpbe_v2_compile_request *request = context->module->request;
    // Without a request, or with fragment_size at zero, the varying is returned as it was read and
    // no "gl_FragSize" input is created from here.
    if (value == nullptr || request == nullptr || request->fragment_size == 0)
        return value;
    const lir_type pair = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
    const lir_type position = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    lir_node *size = lir_pin_frag_size(context, block);
    // The size is an integer pair, so it becomes float before it can scale the position.
    lir_node *floats =
        size != nullptr ? lir_node_new_unary_imm(context, block, CMPBE_OP_UINT_TO_FLOAT, pair, lir_pin_rounding, size)
                        : nullptr;
    // Made four lanes wide so that lanes 2 and 3, the ones the combine takes from it, exist at
    // their own positions.
    lir_node *one = floats != nullptr ? lir_build_float_const(context, block, 4, LIR_SIZE_CLASS_32, 1.0) : nullptr;
    if (one == nullptr)
        return nullptr;
    lir_node *const parts[2] = {floats, one};
    // Lane i of operand s_i: (s.x, s.y, 1.0, 1.0).
    const uint64_t selectors = 0x01010000u;
    lir_node *scale = lir_build_combine(context, block, position, selectors, 0, 2, parts);
    // A fragment of 2 by 2 pixels gives the scale (2, 2, 1, 1), so a position of (5.5, 3.5)
    // becomes (11, 7), with z and w unchanged.
    return lir_gen_stage_binary(context, block, CMPBE_OP_FMUL, position, scale, value);
}

} // namespace

// Reads the plain varying without the fragment-size scaling, which lir_pin_frag_coord adds on top.
lir_node *lir_gen_frag_coord_varying(lir_context *context, lir_block *block)
{
    const uint32_t stage_output = 1;
    const lir_type position = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    lir_symbol *symbol = lir_pin_fragment_input(context, "gl_FragCoord", 1, 4, LIR_PIN_FRAG_COORD);
    if (symbol == nullptr)
        return nullptr;
    lir_node *address =
        lir_node_new_symbol_address(context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, stage_output), symbol);
    return lir_gen_stage_binary(context, block, CMPBE_OP_PURE_READ_F, position, address,
                                address != nullptr ? lir_gen_stage_word(context, block, 80) : nullptr);
}

// Reinterprets the 32-bit mask as lanes of the variable's element size and pads the result to the
// variable's width.
lir_node *lir_gen_subgroup_mask_vector(lir_context *context, lir_block *block, lir_type type, lir_node *mask)
{
    const uint32_t lane_bits = 8u * lir_size_class_bytes(lir_type_get_element_size(type));
    const uint32_t lanes = lir_type_get_vector_width(type);
    // The number of lanes that the warp's bits reach, rounded up: for a width of 32, 31 / 32 + 1 =
    // 1 lane of 32 bits, or 31 / 16 + 1 = 2 lanes of 16 bits.
    uint32_t used = (lir_pin_warp_width(context) - 1) / lane_bits + 1;
    // A variable with fewer lanes than the warp needs limits the count, so the result never gets
    // wider than its type.
    if (used > lanes)
        used = lanes;
    lir_node *bits = lir_build_unary(context, block, CMPBE_OP_BITCAST, lir_type_with_vector_width(type, used), mask);
    // When the mask fills the vector there is nothing to pad; a failed bitcast leaves here as
    // well.
    if (bits == nullptr || used == lanes)
        return bits;
    lir_swizzle row;
    // The combine needs operands of the full width, so the short vector is first widened with its
    // lanes kept in place.
    lir_swizzle_identity(&row, used);
    lir_node *widened = lir_node_new_swizzle(context, block, type, lir_swizzle_low(&row), lir_swizzle_high(&row), bits);
    lir_node *undefined = widened != nullptr ? lir_node_new_unchained(context, block, CMPBE_OP_UNDEF, type) : nullptr;
    if (undefined == nullptr)
        return nullptr;
    lir_node *const parts[2] = {widened, undefined};
    uint64_t low = 0;
    uint64_t high = 0;
    for (uint32_t i = 0; i < lanes; i++) {
        // Each word holds the selector bytes of eight lanes: lane 9 goes into the second byte of
        // high.
        uint64_t &word = i < 8 ? low : high;
        // Zero picks the mask and one the undefined operand. With four lanes of which one is used,
        // low becomes 0x01010100.
        word |= uint64_t(i < used ? 0 : 1) << (8 * (i & 7));
    }
    return lir_build_combine(context, block, type, low, high, 2, parts);
}

// Entry point for reading a built-in input: the compute and subgroup ids are split off first, the
// rest go through the switch. An id without a case ends up as the view index, so a new built-in
// needs its own case here.
lir_node *lir_gen_stage_builtin_input(lir_context *context, lir_block *block, uint32_t builtin_id, lir_type type)
{
    if (lir_pin_is_compute_or_subgroup(builtin_id))
        return lir_pin_compute_or_subgroup(context, block, builtin_id, type);
    switch (builtin_id) {
    case LIR_PIN_PRIMITIVE_ID:
        return lir_pin_primitive_id(context, block);
    case LIR_PIN_SAMPLE_ID:
        // The sample id is fitted to the variable: a 16-bit one gets it truncated, others take it
        // as built.
        return lir_pin_narrow_scalar(context, block, type, lir_gen_sample_id(context, block));
    case LIR_PIN_FRAG_COORD:
        return lir_pin_frag_coord(context, block);
    case LIR_PIN_HELPER_INVOCATION: {
        lir_node *helper = lir_gen_helper_invocation(context, block);
        // Booleans have their own narrowing operation, so lir_pin_narrow_scalar, which truncates
        // to an integer, cannot be used here.
        if (helper == nullptr || lir_type_get_element_size(type) != LIR_SIZE_CLASS_16)
            return helper;
        return lir_build_unary(context, block, CMPBE_OP_BOOL_NARROW, lir_pin_bool16, helper);
    }
    case LIR_PIN_PATCH_VERTICES_IN:
        // The driver keeps two counts: tessellation control reads uniform 14, any other stage
        // uniform 15.
        return lir_gen_builtin_uniform_load(context, block,
                                            context->target->kind == LIR_SHADER_TESS_CONTROL
                                                ? lir_pin_patch_vertices_tess_control
                                                : lir_pin_patch_vertices_tess_evaluation,
                                            nullptr, lir_pin_int32);
    case LIR_PIN_TESS_COORD:
        return lir_pin_tess_coord(context, block);
    case LIR_PIN_SAMPLE_POSITION: {
        lir_node *position = lir_gen_sample_position(context, block);
        const lir_type wide = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
        // Extended only for a variable of exactly two 32-bit floats; otherwise the position is
        // returned in the type it was built in.
        if (position == nullptr || type != wide)
            return position;
        return lir_build_unary(context, block, CMPBE_OP_FEXT, wide, position);
    }
    case LIR_PIN_SAMPLE_MASK_IN:
        return lir_gen_sample_mask_in(context, block);
    case LIR_PIN_FRAG_POSITION:
        return lir_build_nullary(context, block, CMPBE_OP_SYSVAL_78, type);
    case LIR_PIN_BASE_VERTEX:
        return lir_gen_stage_driver_word(context, block, lir_pin_base_vertex_offset);
    case LIR_PIN_BASE_INSTANCE:
        return lir_gen_stage_driver_word(context, block, lir_pin_base_instance_offset);
    case LIR_PIN_DRAW_ID:
        // A constant zero: no driver word is read for this variable.
        return lir_gen_stage_word(context, block, 0);
    case LIR_PIN_DEVICE_INDEX:
        // Also zero, but made in the variable's element size, whereas the draw id is a 32-bit
        // constant.
        return lir_pin_const(context, block, type, 0);
    default:
        return lir_pin_view_index(context, block, type);
    }
}
