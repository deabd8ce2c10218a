// Texture sampling: a texture call classified by its built-in identifier
// and its sampler's type kind into a descriptor, its coordinates projected,
// cube-mapped and laid out in four lanes, LOD and bias in the texture
// unit's 8.8 fixed point, offsets clamped, absent operands defaulted, and
// one sample node (a tree of four gathers for textureGatherOffsets).

#include "compiler/lir/gen/vexa_lir_gen_texture.h"

#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// Rounding immediate given to both the integer-to-float and the float-to-integer conversions of
// lir_gen_texture_lod_fixed.
const uint32_t lir_gen_round_toward_zero = 2;
const uint32_t lir_gen_first_kind = 5;
const uint32_t lir_gen_last_kind = 89;
// 89 - 5 + 1 = 85 entries, so the last kind, 89, lands on index 84.
const uint32_t lir_gen_kind_count = lir_gen_last_kind - lir_gen_first_kind + 1;
// The two address spaces separate the addresses of one combined symbol: the same symbol is
// addressed once as image and once as sampler in lir_gen_tex_image_and_sampler.
const uint32_t lir_gen_combined_space_image = 3;
const uint32_t lir_gen_combined_space_sampler = 4;
const uint32_t lir_gen_fragment_stage = 2;

// The six per-kind columns, indexed by the type kind minus 5.
struct lir_gen_tex_kind_tables {
    uint8_t dims[lir_gen_kind_count];
    uint8_t coord_op[lir_gen_kind_count];
    uint8_t is_array[lir_gen_kind_count];
    uint8_t is_ms[lir_gen_kind_count];
    uint8_t is_shadow[lir_gen_kind_count];
    uint8_t offset_lanes[lir_gen_kind_count];
};

// An offset_lanes of 0 marks the cube kinds, and lir_gen_texture_builtin relies on that mark to
// find the compare lane and to choose the cube gradient path. A new cube row must keep it 0, and a
// new row of another shape must not use it.
struct lir_gen_tex_kind_row {
    uint8_t kind, dims, coord_op, is_array, is_ms, is_shadow, offset_lanes;
};

// Row order has no meaning, since each row is placed by its kind. If a kind is listed twice the
// later row wins silently.
constexpr lir_gen_tex_kind_row lir_gen_tex_kind_rows[] = {
    // sampler2D, isampler2D, usampler2D, samplerExternalOES, the Y2Y sampler
    {5, 2, 60, 0, 0, 0, 2},
    {35, 2, 60, 0, 0, 0, 2},
    {36, 2, 60, 0, 0, 0, 2},
    {9, 2, 60, 0, 0, 0, 2},
    {89, 2, 60, 0, 0, 0, 2},
    // sampler3D, isampler3D, usampler3D
    {6, 3, 60, 0, 0, 0, 3},
    {39, 3, 60, 0, 0, 0, 3},
    {42, 3, 60, 0, 0, 0, 3},
    // samplerCube, isamplerCube, usamplerCube
    {7, 2, 157, 0, 0, 0, 0},
    {40, 2, 157, 0, 0, 0, 0},
    {43, 2, 157, 0, 0, 0, 0},
    // sampler2DShadow, samplerCubeShadow
    {8, 2, 60, 0, 0, 1, 2},
    {38, 2, 157, 0, 0, 1, 0},
    // sampler2DArray, isampler2DArray, usampler2DArray, sampler2DArrayShadow
    {29, 2, 60, 1, 0, 0, 2},
    {41, 2, 60, 1, 0, 0, 2},
    {44, 2, 60, 1, 0, 0, 2},
    {33, 2, 60, 1, 0, 1, 2},
    // samplerCubeArray, isamplerCubeArray, usamplerCubeArray, the shadow one
    {30, 2, 157, 1, 0, 0, 0},
    {78, 2, 157, 1, 0, 0, 0},
    {79, 2, 157, 1, 0, 0, 0},
    {34, 2, 157, 1, 0, 1, 0},
    // sampler2DMS, isampler2DMS, usampler2DMS
    {37, 2, 60, 0, 1, 0, 2},
    {46, 2, 60, 0, 1, 0, 2},
    {47, 2, 60, 0, 1, 0, 2},
    // sampler2DMSArray, isampler2DMSArray, usampler2DMSArray
    {31, 2, 60, 1, 1, 0, 2},
    {61, 2, 60, 1, 1, 0, 2},
    {62, 2, 60, 1, 1, 0, 2},
    // samplerBuffer, isamplerBuffer, usamplerBuffer
    {86, 1, 60, 0, 0, 0, 1},
    {87, 1, 60, 0, 0, 0, 1},
    {88, 1, 60, 0, 0, 0, 1},
};

// Kinds without a row, and those outside the range, take these.
constexpr lir_gen_tex_kind_row lir_gen_tex_kind_default = {0, 2, 157, 1, 0, 1, 0};

// Runs at compile time and turns the rows into one array per column. The defaults have to be
// written first, because the rows then overwrite only the entries they name.
constexpr lir_gen_tex_kind_tables lir_gen_tex_make_tables()
{
    lir_gen_tex_kind_tables t{};
    for (uint32_t i = 0; i < lir_gen_kind_count; i++) {
        t.dims[i] = lir_gen_tex_kind_default.dims;
        t.coord_op[i] = lir_gen_tex_kind_default.coord_op;
        t.is_array[i] = lir_gen_tex_kind_default.is_array;
        t.is_ms[i] = lir_gen_tex_kind_default.is_ms;
        t.is_shadow[i] = lir_gen_tex_kind_default.is_shadow;
        t.offset_lanes[i] = lir_gen_tex_kind_default.offset_lanes;
    }
    for (const lir_gen_tex_kind_row &row : lir_gen_tex_kind_rows) {
        // Kind 35 goes to index 30. A row kind below 5 would wrap to a huge index and one above 89
        // would pass the end; either stops the build, because an out-of-bounds write is not
        // allowed in a constant expression.
        const uint32_t i = row.kind - lir_gen_first_kind;
        t.dims[i] = row.dims;
        t.coord_op[i] = row.coord_op;
        t.is_array[i] = row.is_array;
        t.is_ms[i] = row.is_ms;
        t.is_shadow[i] = row.is_shadow;
        t.offset_lanes[i] = row.offset_lanes;
    }
    return t;
}

constexpr lir_gen_tex_kind_tables lir_gen_tex_kinds = lir_gen_tex_make_tables();

// The older texture functions, ids 123 to 136; bias is the argument index
// of the optional bias, -1 for none.
struct lir_gen_tex_legacy_row {
    // These rows take the place of the per-kind columns for the older functions, so shape and
    // offset width follow the function called and not the sampler. Array, multisample, gradient
    // and gather flags have no column and stay zero.
    uint8_t dims, coord_op, mode, has_lod, is_shadow, offset_lanes;
    int8_t bias;
};

const uint32_t lir_gen_legacy_first = 123;
const uint32_t lir_gen_legacy_last = 136;

// Indexed by id minus 123, so the order is fixed: id 129 reads row 6, texture3D. The 14 rows must
// match the range 123 to 136 exactly.
const lir_gen_tex_legacy_row lir_gen_tex_legacy[] = {
    {2, 60, 0, 0, 0, 2, 2},   // texture2D
    {2, 160, 0, 0, 0, 2, 2},  // texture2DProj, 3 lanes
    {2, 161, 0, 0, 0, 2, 2},  // texture2DProj, 4 lanes
    {2, 60, 0, 1, 0, 2, -1},  // texture2DLod
    {2, 160, 0, 1, 0, 2, -1}, // texture2DProjLod, 3 lanes
    {2, 161, 0, 1, 0, 2, -1}, // texture2DProjLod, 4 lanes
    {3, 60, 0, 0, 0, 3, 2},   // texture3D
    {3, 161, 0, 0, 0, 3, 2},  // texture3DProj
    {3, 60, 0, 1, 0, 3, -1},  // texture3DLod
    {3, 161, 0, 1, 0, 3, -1}, // texture3DProjLod
    {2, 157, 0, 0, 0, 0, 2},  // textureCube
    {2, 157, 0, 1, 0, 0, -1}, // textureCubeLod
    {2, 60, 2, 0, 1, 2, 2},   // shadow2DEXT
    {2, 161, 2, 0, 1, 2, 2},  // shadow2DProjEXT
};

lir_type lir_gen_f32(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
}

lir_node *lir_gen_f32_const(lir_context *context, lir_block *block, double value)
{
    return lir_build_float_const(context, block, 1, LIR_SIZE_CLASS_32, value);
}

bool lir_gen_is_float(const lir_node *node)
{
    return lir_type_get_kind(node->type) == LIR_TYPE_KIND_FLOAT;
}

// The constant's lane 0 as an integer component index, or -1.
int64_t lir_gen_const_component(const lir_node *node)
{
    // A missing component and one that is not constant both give -1, which the gather case turns
    // into component 0. A float constant is truncated toward zero.
    if (node == nullptr || node->opcode != CMPBE_OP_CONSTANT)
        return -1;
    return lir_type_get_kind(node->type) == LIR_TYPE_KIND_FLOAT
               ? static_cast<int64_t>(lir_const_get_lane_float(node, 0))
               : lir_const_get_lane_int(node, 0);
}

bool lir_gen_has_feature(const lir_context *context, uint32_t feature)
{
    // Without a target or options the feature counts as absent, so projection is then done by
    // emitted nodes.
    return context->target != nullptr && context->target->options != nullptr &&
           hwfeat_has_feature(context->target->options->gpu.features, feature) != 0;
}

// The argument when the call has it, else NULL.
lir_node *lir_gen_argument(uint32_t count, lir_node *const *arguments, int32_t index)
{
    // A negative index means that this form of the call has no such operand, so callers can pass
    // their -1 straight in.
    return index >= 0 && static_cast<uint32_t>(index) < count ? arguments[index] : nullptr;
}

// Offsets of three lanes: a narrower offset padded with its lane 0.
lir_node *lir_gen_offsets3(lir_context *context, lir_block *block, lir_node *offsets)
{
    const uint32_t lanes = lir_type_get_vector_width(offsets->type);
    if (lanes >= 3)
        return offsets;
    // Two lanes (3, -2) become (3, -2, 3) and a single lane is repeated three times. The filler
    // lane only completes the shape the sample node takes.
    const int8_t sel[3] = {0, static_cast<int8_t>(lanes > 1 ? 1 : 0), 0};
    lir_node *as_int = offsets;
    // The bits are reinterpreted, not converted, so the padded value has the integer type that the
    // signed clamp in lir_gen_texture_sample_node works on.
    if (lir_type_get_kind(offsets->type) != LIR_TYPE_KIND_INT)
        as_int = lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                    lir_type_with_kind(offsets->type, LIR_TYPE_KIND_INT), offsets);
    return as_int != nullptr ? lir_gen_tex_swizzle(context, block, as_int, 3, sel) : nullptr;
}

} // namespace

// ---- shared by sampling and fetch ----

lir_gen_tex_desc lir_gen_tex_desc_for_kind(uint32_t sampler_kind)
{
    // Zero initialisation matters: mode, LOD, gradient, gather, projection and result kind are not
    // set here, and callers fill in just those their call needs.
    lir_gen_tex_desc desc{};
    desc.sampler_kind = sampler_kind;
    if (sampler_kind >= lir_gen_first_kind && sampler_kind <= lir_gen_last_kind) {
        // The range test above keeps this unsigned subtraction from wrapping.
        const uint32_t i = sampler_kind - lir_gen_first_kind;
        desc.dims = lir_gen_tex_kinds.dims[i];
        desc.coord_op = lir_gen_tex_kinds.coord_op[i];
        desc.is_array = lir_gen_tex_kinds.is_array[i];
        desc.is_ms = lir_gen_tex_kinds.is_ms[i];
        desc.is_shadow = lir_gen_tex_kinds.is_shadow[i];
        desc.offset_lanes = lir_gen_tex_kinds.offset_lanes[i];
    } else {
        // The defaults equal the row of kind 34, a cube array with compare. The descriptor still
        // carries the kind it was asked for, although the columns do not come from it.
        desc.dims = lir_gen_tex_kind_default.dims;
        desc.coord_op = lir_gen_tex_kind_default.coord_op;
        desc.is_array = lir_gen_tex_kind_default.is_array;
        desc.is_ms = lir_gen_tex_kind_default.is_ms;
        desc.is_shadow = lir_gen_tex_kind_default.is_shadow;
        desc.offset_lanes = lir_gen_tex_kind_default.offset_lanes;
    }
    return desc;
}

uint32_t lir_gen_tex_result_kind(const essl_type *type)
{
    // Encodes the result as 0 for float, 1 for signed and 2 for unsigned integers; a missing type
    // counts as float.
    if (type == nullptr || type->kind == ESSL_TYPE_FLOAT)
        return 0;
    return type->is_unsigned != 0 ? 2 : 1;
}

bool lir_gen_tex_apply_projection(lir_context *context, lir_block *block, lir_gen_tex_desc *desc,
                                  lir_node **coordinates)
{
    // Either hands the projection to the texture unit or emits the divide here, never both. It may
    // rewrite both the descriptor and the coordinates, so code that needs the original coord_op
    // has to read it before this call.
    const uint32_t op = desc->coord_op;
    if (lir_gen_has_feature(context, LIR_GEN_FEATURE_TEXTURE_PROJECTION)) {
        desc->hw_proj = op == LIR_GEN_TEX_COORD_DIVIDE_Z   ? 2
                        : op == LIR_GEN_TEX_COORD_DIVIDE_W ? 3
                        : op == LIR_GEN_TEX_COORD_CUBE     ? 4
                                                           : 0;
        // Clearing the operation stops lir_gen_texture_sample from running the cube transform on
        // coordinates the unit will map itself. After this, coord_op no longer tells whether the
        // sampler is a cube.
        if (desc->hw_proj != 0)
            desc->coord_op = LIR_GEN_TEX_COORD_NONE;
        return true;
    }
    desc->hw_proj = 0;
    // The cube operation is left in place here, because lir_gen_texture_sample carries it out
    // later. The two divides are emitted now, with coord_op itself as the opcode, and the result
    // keeps the type and lane count of the input, so lane numbers chosen later still hold.
    if (op != LIR_GEN_TEX_COORD_DIVIDE_Z && op != LIR_GEN_TEX_COORD_DIVIDE_W)
        return true;
    *coordinates = lir_node_new_unary(context, block, op, (*coordinates)->type, *coordinates);
    return *coordinates != nullptr;
}

bool lir_gen_tex_image_and_sampler(lir_context *context, lir_block *block, lir_node *sampler, lir_node **texture,
                                   lir_node **sampler_out)
{
    // For a plain sampler both outputs are the same node. For a combined one the symbol is flagged
    // through its metadata and two new address nodes are built, which differ only in address
    // space.
    const essl_compiler_options *options = context->target != nullptr ? context->target->options : nullptr;
    // Only a sampler named by its symbol can be a combined image sampler; any
    // other value is passed as it is.
    if (options == nullptr || options->essl_on_spirv == 0 || sampler->opcode != CMPBE_OP_SYMBOL_ADDRESS ||
        sampler->payload.symbol == nullptr) {
        *texture = sampler;
        *sampler_out = sampler;
        return true;
    }
    lir_symbol *symbol = sampler->payload.symbol;
    // Metadata is created on first need from the context's pool and stays attached to the symbol,
    // so later calls that sample the same symbol reuse it.
    if (symbol->metadata == nullptr && (symbol->metadata = lir_metadata_new(context->pool)) == nullptr)
        return false;
    if (!lir_metadata_set_flag(symbol->metadata, "gfx.is_combined_image_sampler", true))
        return false;
    *texture = lir_node_new_symbol_address(
        context, block, lir_type_with_address_space(sampler->type, lir_gen_combined_space_image), symbol);
    *sampler_out = lir_node_new_symbol_address(
        context, block, lir_type_with_address_space(sampler->type, lir_gen_combined_space_sampler), symbol);
    return *texture != nullptr && *sampler_out != nullptr;
}

lir_node *lir_gen_tex_swizzle(lir_context *context, lir_block *block, lir_node *value, uint32_t count,
                              const int8_t *selectors)
{
    // Passing null through lets callers chain a swizzle onto a node that may have failed and test
    // once at the end.
    if (value == nullptr)
        return nullptr;
    lir_swizzle row;
    // The selector row has 16 places whatever the width, so those past count are marked unused.
    // The caller's array must hold at least count entries, and count may not exceed 16.
    for (uint32_t i = 0; i < 16; i++)
        row.sel[i] = i < count ? selectors[i] : LIR_SWIZZLE_UNUSED;
    return lir_node_new_swizzle(context, block, lir_type_with_vector_width(value->type, count), lir_swizzle_low(&row),
                                lir_swizzle_high(&row), value);
}

lir_node *lir_gen_tex_coords4(lir_context *context, lir_block *block, lir_node *coordinates, bool is_array)
{
    // Missing lanes repeat lane 0: two lanes give selectors 0, 1, 0, 0, and three lanes without an
    // array give 0, 1, 2, 0.
    const uint32_t n = lir_type_get_vector_width(coordinates->type);
    int8_t sel[4];
    for (uint32_t i = 0; i < 4; i++)
        sel[i] = static_cast<int8_t>(i < n ? i : 0);
    // An array layer is expected as the last lane and is copied into lane 3, so (u, v, layer)
    // becomes (u, v, layer, layer). Anything after the layer, such as a compare reference, must
    // have been removed before.
    if (is_array && n > 0)
        sel[3] = static_cast<int8_t>(n - 1);
    return lir_gen_tex_swizzle(context, block, coordinates, 4, sel);
}

// Patches the payload of a finished node, so it has to run after the builder. In w4 the upper 16
// bits are kept and a kind wider than 16 bits is cut.
void lir_gen_tex_set_sampler_kind(lir_node *node, uint32_t sampler_kind)
{
    // The gradient descriptor keeps the field in a word of its own; the
    // sample and fetch nodes in the low half of w4.
    if (node->opcode == CMPBE_OP_TEX_164)
        node->payload.tex.w[3] = sampler_kind;
    else
        node->payload.tex.w[4] = (node->payload.tex.w[4] & 0xffff0000u) | (sampler_kind & 0xffffu);
}

// ---- the entry ----

lir_node *lir_gen_texture_builtin(lir_context *context, lir_block *block, const essl_node *call, uint32_t count,
                                  lir_node *const *arguments)
{
    // The steps below depend on their order: the call is classified, the projection is applied,
    // the compare value is cut from the projected coordinates, and only then are LOD, bias,
    // offsets and gradients picked up.
    const uint32_t id = call->op.number;
    if (count < 1 || arguments[0] == nullptr || call->children[0] == nullptr || call->children[0]->type == nullptr)
        return nullptr;
    // One operand that failed to lower fails the whole call here, before the call has built a node
    // or flagged a symbol.
    for (uint32_t i = 0; i < count; i++)
        if (arguments[i] == nullptr)
            return nullptr;
    lir_node *sampler = arguments[0];
    const lir_type type = lir_gen_type_of(call->type);
    const uint32_t kind = essl_type_get_innermost_kind(call->children[0]->type);

    // Handled before the two-argument test, because a size query may consist of the sampler alone;
    // its level is then a constant 0.
    if (id == LIR_GEN_OP_TEXTURE_SIZE) {
        lir_gen_tex_desc desc = lir_gen_tex_desc_for_kind(kind);
        lir_node *lod = count > 1 ? arguments[1] : lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_32);
        if (lod == nullptr)
            return nullptr;
        return lir_gen_texture_size(context, block, type, sampler, nullptr, lod, desc.dims, desc.is_array != 0);
    }
    if (count < 2 || arguments[1] == nullptr)
        return nullptr;

    lir_gen_tex_operands ops{};
    ops.coordinates = arguments[1];

    lir_gen_tex_desc desc{};
    // An index of -1 means the call has no such operand. The flag below records that the compare
    // reference came as an argument of its own, so that it is not also cut from the coordinates.
    int32_t bias = -1;
    int32_t offsets = -1;
    bool compare_taken = false;
    // The sampler's kind is still recorded for the final node, but it does not choose the shape
    // for these ids.
    if (id >= lir_gen_legacy_first && id <= lir_gen_legacy_last) {
        const lir_gen_tex_legacy_row &row = lir_gen_tex_legacy[id - lir_gen_legacy_first];
        desc.dims = row.dims;
        desc.coord_op = row.coord_op;
        desc.mode = row.mode;
        desc.has_lod = row.has_lod;
        desc.is_shadow = row.is_shadow;
        desc.offset_lanes = row.offset_lanes;
        desc.sampler_kind = kind;
        bias = row.bias;
    } else {
        desc = lir_gen_tex_desc_for_kind(kind);
        // Three coordinate lanes divide by the third and any other width by the fourth, so a 2D
        // sampler works with either a vec3 or a vec4. Only the projective cases below use the
        // value.
        const uint32_t projective = lir_type_get_vector_width(ops.coordinates->type) == 3 ? LIR_GEN_TEX_COORD_DIVIDE_Z
                                                                                          : LIR_GEN_TEX_COORD_DIVIDE_W;
        switch (id) {
        case 138: // texture
            // Direction and layer already fill the four lanes of a cube array, so the reference
            // arrives as the third argument and this form has no bias. The test on coord_op works
            // here because the projection step has not yet cleared it.
            if (desc.is_shadow && desc.is_array && desc.coord_op == LIR_GEN_TEX_COORD_CUBE) {
                ops.compare = lir_gen_argument(count, arguments, 2);
                compare_taken = true;
            } else {
                bias = 2;
            }
            break;
        case 139: // textureProj
            desc.coord_op = projective;
            bias = 2;
            break;
        // No index is recorded for the LOD, because it is argument 2 in all the explicit LOD forms
        // and is fetched from there further down.
        case 140: // textureLod
            desc.has_lod = 1;
            break;
        // The offset comes before the optional bias, which therefore moves from argument 2 to
        // argument 3.
        case 141: // textureOffset
            bias = 3;
            offsets = 2;
            break;
        case 144: // textureProjOffset
            desc.coord_op = projective;
            bias = 3;
            offsets = 2;
            break;
        case 145: // textureLodOffset
            desc.has_lod = 1;
            offsets = 3;
            break;
        case 146: // textureProjLod
            desc.has_lod = 1;
            desc.coord_op = projective;
            break;
        case 147: // textureProjLodOffset
            desc.has_lod = 1;
            desc.coord_op = projective;
            offsets = 3;
            break;
        // Gradient forms carry the two derivatives as arguments 2 and 3, which puts an offset,
        // where there is one, at argument 4.
        case 148: // textureGrad
            desc.has_grad = 1;
            break;
        case 149: // textureGradOffset
            desc.has_grad = 1;
            offsets = 4;
            break;
        case 150: // textureProjGrad
            desc.has_grad = 1;
            desc.coord_op = projective;
            break;
        case 151: // textureProjGradOffset
            desc.has_grad = 1;
            desc.coord_op = projective;
            offsets = 4;
            break;
        case 207: // textureGather
        case 208: // textureGatherOffset
        case 232: // textureGatherOffsets
            // A gather also sets has_lod, so it takes the explicit sample node, with a constant
            // LOD of 0.0 supplied below instead of an argument.
            desc.is_gather = 1;
            desc.has_lod = 1;
            desc.gather_offsets = id == 232;
            // With a shadow sampler argument 2 is the reference and the offset follows it as
            // argument 3; there is no component to choose.
            if (desc.is_shadow) {
                desc.mode = 3;
                ops.compare = lir_gen_argument(count, arguments, 2);
                compare_taken = true;
                if (id != 207)
                    offsets = 3;
            } else {
                if (id != 207)
                    offsets = 2;
                // The optional component comes last, after the offset if there is one. For
                // textureGatherOffset(s, P, offset, 2) the offset is argument 2, the component is
                // argument 3, and the mode becomes 4 + 2 = 6.
                lir_node *component = lir_gen_argument(count, arguments, id == 207 ? 2 : 3);
                const int64_t c = lir_gen_const_component(component);
                // A component that is absent, not constant or outside 1 to 3 selects component 0,
                // which is mode 4.
                desc.mode = 4 + (c >= 1 && c <= 3 ? static_cast<uint32_t>(c) : 0);
            }
            break;
        default:
            return nullptr;
        }
        // Gathers have set their own mode above and must not have it overwritten.
        if (!desc.is_gather)
            desc.mode = desc.is_shadow ? 2 : 0;
    }
    desc.result_kind = lir_gen_tex_result_kind(call->type);
    // Only a call that lowers marks its sampler as a combined one.
    if (!lir_gen_tex_image_and_sampler(context, block, sampler, &ops.texture, &ops.sampler))
        return nullptr;

    // Has to come before the compare lane is extracted, so that the reference is taken from the
    // projected coordinates.
    if (!lir_gen_tex_apply_projection(context, block, &desc, &ops.coordinates))
        return nullptr;

    if (desc.is_shadow && !compare_taken) {
        // The reference follows the coordinates and the layer: lane 2 for sampler2DShadow, lane 3
        // for sampler2DArrayShadow and samplerCubeShadow. Cubes are recognised by offset_lanes,
        // since the projection step may have cleared coord_op.
        const uint32_t lane = desc.is_array || desc.offset_lanes == 0 ? desc.dims + 1 : desc.dims;
        // Coordinates too narrow to hold a reference refuse the call instead of selecting a lane
        // that does not exist.
        if (lane >= lir_type_get_vector_width(ops.coordinates->type))
            return nullptr;
        const int8_t sel[1] = {static_cast<int8_t>(lane)};
        ops.compare = lir_gen_tex_swizzle(context, block, ops.coordinates, 1, sel);
        if (ops.compare == nullptr)
            return nullptr;
        // The layout code takes the last lane as the layer, so (u, v, layer, ref) is cut to (u, v,
        // layer). Left in place, the reference would be used as the layer.
        if (desc.is_array) {
            const int8_t keep[4] = {0, 1, 2, 3};
            ops.coordinates = lir_gen_tex_swizzle(context, block, ops.coordinates, desc.dims + 1, keep);
            if (ops.coordinates == nullptr)
                return nullptr;
        }
    }

    ops.lod_or_bias = lir_gen_argument(count, arguments, bias);
    // An explicit LOD replaces whatever the bias index gave, as the two share one operand slot.
    if (desc.has_lod)
        ops.lod_or_bias =
            desc.is_gather ? lir_gen_f32_const(context, block, 0.0) : lir_gen_argument(count, arguments, 2);
    if (desc.has_lod && ops.lod_or_bias == nullptr)
        return nullptr;
    ops.offsets = lir_gen_argument(count, arguments, offsets);

    // The gradients take the same slot as LOD and bias: they are packed into a descriptor node
    // that lir_gen_texture_sample_node passes on without fixed-point conversion.
    if (desc.has_grad) {
        lir_node *dpdx = lir_gen_argument(count, arguments, 2);
        lir_node *dpdy = lir_gen_argument(count, arguments, 3);
        if (dpdx == nullptr || dpdy == nullptr)
            return nullptr;
        // Cube gradients need their own lowering. The test uses offset_lanes because coord_op may
        // already have been cleared for the hardware projection.
        if (desc.offset_lanes == 0)
            return lir_gen_texture_grad_cube(context, block, type, desc, &ops, dpdx, dpdy, nullptr);
        // The gradient descriptor names the sampler as lowered, also where
        // the sample takes the combined image sampler's two addresses.
        ops.lod_or_bias = lir_gen_texture_grad_desc(context, block, sampler, sampler, dpdx, dpdy, desc);
        if (ops.lod_or_bias == nullptr)
            return nullptr;
    }
    return lir_gen_texture_sample(context, block, type, &ops, desc);
}

// ---- sampling ----

lir_node *lir_gen_texture_sample(lir_context *context, lir_block *block, lir_type type,
                                 const lir_gen_tex_operands *operands, lir_gen_tex_desc desc)
{
    // Works on a copy, so the caller's operands are unchanged after the call.
    lir_gen_tex_operands ops = *operands;
    if (ops.coordinates == nullptr)
        return nullptr;
    // Reached only when the unit does not map cubes itself; otherwise coord_op was cleared and the
    // direction goes through the plain four-lane layout below.
    if (desc.coord_op == LIR_GEN_TEX_COORD_CUBE) {
        lir_node *face = lir_gen_cube_coords(context, block, ops.coordinates);
        ops.coordinates =
            face != nullptr ? lir_gen_cube_coord_vector(context, block, desc, ops.coordinates, face) : nullptr;
    } else if (desc.is_ms && desc.is_array) {
        const uint32_t n = lir_type_get_vector_width(ops.coordinates->type);
        // The last two lanes change places: (a, b, c, d) becomes (a, b, d, c). The guards on n
        // keep the selectors in range for a single lane.
        int8_t sel[4] = {0, static_cast<int8_t>(n > 1 ? 1 : 0), static_cast<int8_t>(n - 1),
                         static_cast<int8_t>(n > 1 ? n - 2 : 0)};
        ops.coordinates = lir_gen_tex_swizzle(context, block, ops.coordinates, 4, sel);
    } else {
        ops.coordinates = lir_gen_tex_coords4(context, block, ops.coordinates, desc.is_array != 0);
    }
    if (ops.coordinates == nullptr)
        return nullptr;

    // Only an explicit LOD is widened here. A gradient descriptor is an integer and must stay
    // whole, and a 16-bit scalar bias is widened in lir_gen_texture_lod_fixed.
    if (desc.has_lod && ops.lod_or_bias != nullptr && lir_gen_is_float(ops.lod_or_bias) &&
        lir_type_get_element_size(ops.lod_or_bias->type) != LIR_SIZE_CLASS_32) {
        ops.lod_or_bias =
            lir_node_new_unary(context, block, CMPBE_OP_FEXT,
                               lir_type_with_element_size(ops.lod_or_bias->type, LIR_SIZE_CLASS_32), ops.lod_or_bias);
        if (ops.lod_or_bias == nullptr)
            return nullptr;
    }

    // One gather is built for each of the four offsets, all sharing the same coordinates, LOD and
    // compare value. The offsets are read as the operands of one node, and a null among them
    // refuses the call.
    if (desc.gather_offsets) {
        if (ops.offsets == nullptr)
            return nullptr;
        lir_node *lanes[4] = {nullptr, nullptr, nullptr, nullptr};
        for (uint32_t i = 0; i < 4; i++) {
            lir_gen_tex_operands one = ops;
            one.offsets = lir_node_get_operand(ops.offsets, i);
            if (one.offsets == nullptr)
                return nullptr;
            lir_node *gather = lir_gen_texture_sample_node(context, block, type, &one, desc);
            const int8_t first[4] = {0, 0, 0, 0};
            // Lane 0 is the one the reorder at the end of this function places last, the i0 j0
            // texel that textureGatherOffsets returns for each offset. It is copied to all four
            // lanes so that gather i has it in lane i when the results are combined.
            lanes[i] = lir_gen_tex_swizzle(context, block, gather, 4, first);
            if (lanes[i] == nullptr)
                return nullptr;
        }
        lir_swizzle selector;
        lir_swizzle_identity(&selector, 4);
        // The identity selector takes result lane i from gather i. The lanes are then already in
        // the language's order, so this path skips the reorder below.
        return lir_build_combine(context, block, lanes[0]->type, lir_swizzle_low(&selector),
                                 lir_swizzle_high(&selector), 4, lanes);
    }
    lir_node *sample = lir_gen_texture_sample_node(context, block, type, &ops, desc);
    if (sample == nullptr || !desc.is_gather)
        return sample;
    // The unit gathers in another lane order than the language returns.
    const int8_t order[4] = {2, 3, 1, 0};
    // A unit result (a, b, c, d) is returned as (c, d, b, a).
    return lir_gen_tex_swizzle(context, block, sample, 4, order);
}

lir_node *lir_gen_texture_sample_node(lir_context *context, lir_block *block, lir_type type,
                                      const lir_gen_tex_operands *operands, lir_gen_tex_desc desc)
{
    lir_gen_tex_operands ops = *operands;
    // Gradient and LOD calls, gathers among them, use one node form and calls with an implicit LOD
    // the other. The choice also decides the offset width and whether a missing LOD is an error.
    const bool explicit_form = desc.has_grad || desc.has_lod;
    // An implicit call without a bias gets 0.0, but an explicit call without its LOD or descriptor
    // is refused.
    if (ops.lod_or_bias == nullptr) {
        if (explicit_form)
            return nullptr;
        if ((ops.lod_or_bias = lir_gen_f32_const(context, block, 0.0)) == nullptr)
            return nullptr;
    }
    // The node takes a compare operand in each mode. When the LOD or bias is already a zero
    // constant the same node serves both slots, which is possible because the fixed-point
    // conversion returns a zero constant unchanged.
    if (ops.compare == nullptr) {
        ops.compare = lir_const_is_zero(ops.lod_or_bias) ? ops.lod_or_bias : lir_gen_f32_const(context, block, 0.0);
        if (ops.compare == nullptr)
            return nullptr;
    }
    if (ops.offsets != nullptr) {
        lir_node *offsets = lir_gen_offsets3(context, block, ops.offsets);
        // The explicit node form gets 16-bit offsets while the implicit one keeps the width it was
        // given. The limits below are built from the resulting type, so they match in both cases.
        if (offsets != nullptr && explicit_form && lir_type_get_element_size(offsets->type) != LIR_SIZE_CLASS_16)
            offsets = lir_node_new_unary(context, block, CMPBE_OP_TRUNC,
                                         lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 3), offsets);
        if (offsets == nullptr)
            return nullptr;
        lir_node *low = lir_build_int_const_of_type(context, block, offsets->type, static_cast<uint64_t>(-8));
        lir_node *high = lir_build_int_const_of_type(context, block, offsets->type, 7);
        if (low == nullptr || high == nullptr)
            return nullptr;
        // Each lane is held to the range -8 to 7: an offset of 9 becomes 7 and one of -20 becomes
        // -8.
        ops.offsets = lir_node_new_ternary(context, block, CMPBE_OP_SCLAMP, offsets->type, offsets, low, high);
    } else {
        // Without offsets both node forms get three 16-bit zero lanes.
        ops.offsets = lir_build_int_const(context, block, 0, 3, LIR_SIZE_CLASS_16);
    }
    if (ops.offsets == nullptr)
        return nullptr;
    // A gradient descriptor occupies this slot as a 64-bit value, and scaling it like a number
    // would destroy it.
    if (!desc.has_grad &&
        (ops.lod_or_bias = lir_gen_texture_lod_fixed(context, block, ops.lod_or_bias, desc.has_lod != 0)) == nullptr)
        return nullptr;

    lir_node *node = nullptr;
    if (explicit_form) {
        node = lir_build_tex166(context, block, type, 0, desc.result_kind, desc.offset_lanes,
                                static_cast<uint16_t>(desc.hw_proj), desc.mode, ops.texture, ops.sampler,
                                ops.coordinates, ops.lod_or_bias, ops.offsets, ops.compare);
    } else {
        // Only the implicit form is told whether the stage is the fragment stage; a missing target
        // counts as another stage.
        const uint32_t fragment = context->target != nullptr && context->target->kind == lir_gen_fragment_stage;
        node = lir_build_texture_sample(context, block, type, fragment, desc.result_kind, desc.offset_lanes,
                                        static_cast<uint16_t>(desc.hw_proj), desc.mode, ops.texture, ops.sampler,
                                        ops.coordinates, ops.lod_or_bias, ops.offsets, ops.compare);
    }
    if (node != nullptr)
        lir_gen_tex_set_sampler_kind(node, desc.sampler_kind);
    return node;
}

lir_node *lir_gen_texture_lod_fixed(lir_context *context, lir_block *block, lir_node *value, bool is_lod)
{
    if (value == nullptr)
        return nullptr;
    // Zero has the same bits in fixed point, so the constant is returned as it is, without
    // building any nodes.
    if (value->opcode == CMPBE_OP_CONSTANT && lir_const_is_zero(value))
        return value;
    // Recorded before x changes type, because the result must go back to the kind of the incoming
    // value.
    const bool was_float = lir_gen_is_float(value);
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    const uint32_t size = lir_type_get_element_size(value->type);
    lir_node *x = value;
    if (lanes == 1 && was_float && size == LIR_SIZE_CLASS_16)
        x = lir_node_new_unary(context, block, CMPBE_OP_FEXT, lir_gen_f32(1), value);
    else if (lanes == 1 && !was_float && (size == LIR_SIZE_CLASS_16 || size == LIR_SIZE_CLASS_32))
        x = lir_node_new_unary_imm(context, block, CMPBE_OP_SINT_TO_FLOAT, lir_gen_f32(1), lir_gen_round_toward_zero,
                                   value);
    lir_node *scale = lir_gen_f32_const(context, block, 256.0);
    if (x == nullptr || scale == nullptr)
        return nullptr;
    // Eight fraction bits mean a factor of 256: an LOD of 2.5 becomes 640, or 0x0280.
    x = lir_node_new_binary(context, block, CMPBE_OP_FMUL, x->type, x, scale);
    lir_node *high = lir_gen_f32_const(context, block, 32767.0);
    if (x == nullptr || high == nullptr)
        return nullptr;
    const lir_type int_type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, lir_type_get_vector_width(x->type));
    // Only the upper end is limited for an LOD: 200.0 scales to 51200 and is cut to 32767, while
    // -1.0 becomes -256 with all its upper bits set.
    if (is_lod) {
        // A negative LOD stays negative: the unit takes it as it is.
        x = lir_node_new_binary(context, block, CMPBE_OP_FMIN, x->type, x, high);
        x = x != nullptr
                ? lir_node_new_unary_imm(context, block, CMPBE_OP_FLOAT_TO_SINT, int_type, lir_gen_round_toward_zero, x)
                : nullptr;
    } else {
        // A bias is limited at both ends and masked to 16 bits, so that its sign does not reach
        // the upper half: -1.5 scales to -384, which is 0xfffffe80, and is kept as 0xfe80. The
        // clamp must come first, or the mask would wrap large values.
        lir_node *low = lir_gen_f32_const(context, block, -32768.0);
        lir_node *mask = lir_build_int_const_of_type(context, block, int_type, 0xffff);
        if (low == nullptr || mask == nullptr)
            return nullptr;
        x = lir_node_new_ternary(context, block, CMPBE_OP_FCLAMP, x->type, x, low, high);
        x = x != nullptr
                ? lir_node_new_unary_imm(context, block, CMPBE_OP_FLOAT_TO_SINT, int_type, lir_gen_round_toward_zero, x)
                : nullptr;
        x = x != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_AND, int_type, x, mask) : nullptr;
    }
    if (x == nullptr || !was_float)
        return x;
    // The integer bits are relabelled as float, not converted back, so the slot keeps a float type
    // while holding fixed-point data. An integer input returns above as an integer.
    return lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_f32(lir_type_get_vector_width(x->type)), x);
}

lir_node *lir_gen_texture_grad_desc(lir_context *context, lir_block *block, lir_node *texture, lir_node *sampler,
                                    lir_node *dpdx, lir_node *dpdy, lir_gen_tex_desc desc)
{
    lir_node *zero = lir_build_zero_const(context, block, lir_gen_f32(1));
    if (zero == nullptr)
        return nullptr;
    // Gives a single 64-bit integer that stands in for the LOD operand of the sample. The constant
    // zero fills the operand after the two derivatives.
    lir_node *node = lir_build_tex164(context, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1), 0,
                                      desc.result_kind, desc.offset_lanes, 1, 1, texture, sampler, dpdx, dpdy, zero);
    if (node != nullptr)
        lir_gen_tex_set_sampler_kind(node, desc.sampler_kind);
    return node;
}

lir_node *lir_gen_cube_coords(lir_context *context, lir_block *block, lir_node *direction)
{
    if (direction == nullptr)
        return nullptr;
    lir_node *d = direction;
    // The transform takes exactly three lanes. A fourth one, a layer or a compare reference, is
    // dropped here, and missing lanes repeat lane 0.
    if (lir_type_get_vector_width(d->type) != 3) {
        const int8_t sel[3] = {0, 1, 2};
        int8_t padded[3];
        const uint32_t n = lir_type_get_vector_width(d->type);
        for (uint32_t i = 0; i < 3; i++)
            padded[i] = i < n ? sel[i] : 0;
        d = lir_gen_tex_swizzle(context, block, d, 3, padded);
        if (d == nullptr)
            return nullptr;
    }
    // Both paths return two 32-bit float lanes. For 16-bit input the transform yields four 16-bit
    // lanes, and the bitcast views those 64 bits as the same two-lane shape, so callers need not
    // tell the cases apart.
    if (lir_type_get_element_size(d->type) == LIR_SIZE_CLASS_32)
        return lir_node_new_unary(context, block, CMPBE_OP_CUBE_TRANSFORM, lir_gen_f32(2), d);
    lir_node *half = lir_node_new_unary(context, block, CMPBE_OP_CUBE_TRANSFORM,
                                        lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4), d);
    return half != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_gen_f32(2), half) : nullptr;
}

lir_node *lir_gen_cube_coord_vector(lir_context *context, lir_block *block, lir_gen_tex_desc desc,
                                    lir_node *coordinates, lir_node *face_coordinates)
{
    // Lanes 2 and 3 only repeat lane 0 as filler; for an array lane 3 is then replaced by the
    // layer.
    const int8_t sel[4] = {0, 1, 0, 0};
    lir_node *face = lir_gen_tex_swizzle(context, block, face_coordinates, 4, sel);
    if (face == nullptr || !desc.is_array)
        return face;
    lir_node *c = coordinates;
    // The combined vector is built as four 32-bit floats, so a layer from narrower coordinates has
    // to be widened before it can be a part of it.
    if (lir_type_get_element_size(c->type) != LIR_SIZE_CLASS_32) {
        c = lir_node_new_unary(context, block, CMPBE_OP_FEXT, lir_type_with_element_size(c->type, LIR_SIZE_CLASS_32),
                               c);
        if (c == nullptr)
            return nullptr;
    }
    // The layer, the last coordinate lane, into lane 3.
    const uint32_t n = lir_type_get_vector_width(c->type);
    // Four-lane coordinates already have the layer in lane 3. The position matters because the
    // combine below picks a source for each lane but does not move lanes.
    if (n != 4) {
        const int8_t last[4] = {0, 0, 0, static_cast<int8_t>(n - 1)};
        if ((c = lir_gen_tex_swizzle(context, block, c, 4, last)) == nullptr)
            return nullptr;
    }
    lir_node *parts[2] = {face, c};
    lir_swizzle selector;
    // Lanes 0 to 2 come from the face coordinates and lane 3 from the layer vector, which gives
    // (f0, f1, f0, layer).
    const int8_t from[4] = {0, 0, 0, 1};
    for (uint32_t i = 0; i < 16; i++)
        selector.sel[i] = i < 4 ? from[i] : LIR_SWIZZLE_UNUSED;
    return lir_build_combine(context, block, lir_gen_f32(4), lir_swizzle_low(&selector), lir_swizzle_high(&selector), 2,
                             parts);
}

lir_node *lir_gen_texture_call(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    // Texel fetches go to their own lowering and all other ids to lir_gen_texture_builtin. The
    // operands array must have one entry for each child of the call, in the same order.
    const uint32_t id = node->op.number;
    if (id == LIR_GEN_OP_TEXEL_FETCH || id == LIR_GEN_OP_TEXEL_FETCH_OFFSET) {
        // A buffer sampler's fetch has no level: the fetch refuses a
        // missing level or sample on the samplers that take one.
        if (node->child_count < 2)
            return nullptr;
        // The third operand is a level or a sample and the fourth an offset; each is passed as
        // null when the call is shorter.
        return lir_gen_texel_fetch(state->context, state->block, node, operands[0], operands[1],
                                   node->child_count >= 3 ? operands[2] : nullptr,
                                   node->child_count == 4 ? operands[3] : nullptr);
    }
    return lir_gen_texture_builtin(state->context, state->block, node, node->child_count, operands);
}
