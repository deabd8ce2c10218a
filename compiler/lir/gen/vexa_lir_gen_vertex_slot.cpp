// Tessellation and geometry shaders keep their per-vertex and per-patch
// variables in buffers indexed by a vertex slot. The slot of the accessed
// vertex comes from the work-group identifier (x the patch or input
// primitive, y the instance), the driver's index buffers and the words of
// gl_vexa_non_rmu_buffer.

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen_stage.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// Builds the integer nodes that turn a vertex index into a buffer slot. Control enters at
// lir_gen_stage_vertex_slot, which settles on a 32-bit index and picks the stage from the target's
// shader kind. That stage scales a patch, primitive or instance number by a per-unit size and adds
// the index, or a vertex fetched from an index buffer. The nodes go into the block the caller
// passes, and a null result means that no slot could be built.
const uint32_t lir_pslot_tess_base_vertex = 24;
const uint32_t lir_pslot_tess_instance_stride = 28;
const uint32_t lir_pslot_geometry_base = 44;
const uint32_t lir_pslot_patches_per_instance = 48;
const uint32_t lir_pslot_geometry_instance_stride = 60;
const uint32_t lir_pslot_patch_vertices_tess_control = 14;
const uint32_t lir_pslot_patch_vertices_tess_evaluation = 15;
const uint32_t lir_pslot_global_attribute_offset_id = 98;
const uint32_t lir_pslot_no_geometry_global_attribute_offset = 72;
const uint32_t lir_pslot_uniform = 9;
const uint32_t lir_pslot_with_adjacency = 6;
const lir_type lir_pslot_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pslot_int32x3 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 3);

lir_node *lir_pslot_add(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    return lir_gen_stage_binary(context, block, CMPBE_OP_ADD, lir_pslot_int32, a, b);
}

lir_node *lir_pslot_mul(lir_context *context, lir_block *block, lir_node *a, lir_node *b)
{
    return lir_gen_stage_binary(context, block, CMPBE_OP_MUL, lir_pslot_int32, a, b);
}

lir_node *lir_pslot_workgroup(lir_context *context, lir_block *block)
{
    return lir_build_nullary_memop(context, block, CMPBE_OP_WORKGROUP_ID, lir_pslot_int32x3);
}

lir_node *lir_pslot_uniform_word(lir_context *context, lir_block *block, uint32_t identifier)
{
    return lir_gen_builtin_uniform_load(context, block, identifier, nullptr, lir_pslot_int32);
}

// The 211 read of a stage input of the driver at index.
lir_node *lir_pslot_input_read(lir_context *context, lir_block *block, const char *name, lir_type type, lir_node *index)
{
    const uint32_t stage_input = 0;
    // The symbol must already be in the module. When it is not found, or when the index is null,
    // the result is null and no symbol is made up in its place.
    lir_symbol *symbol = lir_module_find_symbol(context, name, stage_input);
    lir_node *address =
        symbol != nullptr && index != nullptr
            ? lir_node_new_symbol_address(context, block,
                                          lir_type_make_pointer(LIR_SIZE_CLASS_32, symbol->storage_kind), symbol)
            : nullptr;
    return address != nullptr ? lir_build_memop2(context, block, CMPBE_OP_INPUT_LOAD_INDEXED_U, type, address, index)
                              : nullptr;
}

// The driver uniform the GPU would otherwise add to geometry input slots.
lir_node *lir_pslot_global_attribute_offset(lir_context *context, lir_block *block)
{
    // Size, alignment and stride are set again on each call, to one 32-bit word, so repeated calls
    // for the same symbol leave it in the same state.
    lir_symbol *symbol =
        lir_module_get_typed_symbol(context, essl_builtin_name(lir_pslot_global_attribute_offset_id), lir_pslot_uniform,
                                    lir_pslot_global_attribute_offset_id, lir_pslot_int32, 1);
    if (symbol == nullptr)
        return nullptr;
    symbol->size = 4;
    symbol->alignment = 4;
    // The type descriptor and its inner record may both be absent, so the stride is set only where
    // there is a place for it.
    if (symbol->type_desc != nullptr && symbol->type_desc->tpge != nullptr)
        symbol->type_desc->tpge->stride = 4;
    if (!lir_metadata_set_int(symbol->metadata, "srt_index", 0))
        return nullptr;
    lir_node *pointer = lir_node_new_symbol_pointer(
        context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, lir_pslot_uniform), symbol);
    // The read takes two operands that name the same symbol, a pointer to it and an integer
    // reference to it. Without the pointer the reference is not built.
    lir_node *offset =
        pointer != nullptr ? lir_node_new_symbol_int_ref(context, block, lir_pslot_int32, symbol) : nullptr;
    return lir_gen_stage_binary(context, block, CMPBE_OP_MEM_194, lir_pslot_int32, pointer, offset);
}

lir_node *lir_pslot_tess_control(lir_context *context, lir_block *block, lir_node *index, bool input, bool patch)
{
    // A per-patch variable has one slot for the whole patch, so the vertex index plays no part.
    if (patch)
        return lir_gen_patch_linear_index(context, block);
    if (!input) {
        // Outputs are packed patch after patch, each taking the output vertex count from the
        // module metadata. With 3 vertices, linear patch 5 and index 2 the slot is 5 x 3 + 2 = 17.
        const uint64_t vertices = lir_metadata_get_int(context->module->metadata, "gfx.tess.n_vertices");
        lir_node *linear = lir_gen_patch_linear_index(context, block);
        lir_node *first = lir_pslot_mul(context, block, linear, lir_gen_stage_word(context, block, vertices));
        return lir_pslot_add(context, block, index, first);
    }
    lir_node *w = lir_pslot_workgroup(context, block);
    lir_node *per_patch =
        w != nullptr ? lir_pslot_uniform_word(context, block, lir_pslot_patch_vertices_tess_control) : nullptr;
    // Inputs go through the index buffer: the patch number times the vertices per patch gives the
    // patch's first entry there, and the index is added before the fetch. With 4 vertices per
    // patch, patch 2 and index 1, entry 9 is read.
    lir_node *first = lir_pslot_mul(context, block, per_patch, lir_gen_stage_lane(context, block, w, 0));
    lir_node *vertex = lir_pslot_input_read(context, block, "gl_vexa_IndexBuffer", lir_pslot_int32,
                                            lir_pslot_add(context, block, index, first));
    // The base vertex is added to the fetched vertex and not to the position in the index buffer.
    // If entry 9 holds 37, a base of 100 gives 137.
    lir_node *based =
        lir_pslot_add(context, block, vertex, lir_gen_stage_driver_word(context, block, lir_pslot_tess_base_vertex));
    // Each instance has its own run of vertices, the stride apart: with a stride of 50, instance 3
    // adds 150 to the 137 above, giving slot 287.
    lir_node *instance =
        lir_pslot_mul(context, block, lir_gen_stage_driver_word(context, block, lir_pslot_tess_instance_stride),
                      lir_gen_stage_lane(context, block, w, 1));
    return lir_pslot_add(context, block, based, instance);
}

lir_node *lir_pslot_tess_evaluation(lir_context *context, lir_block *block, lir_node *index, bool input, bool patch)
{
    // An output access takes its slot straight from the system value; neither the index nor the
    // patch flag is looked at.
    if (!input)
        return lir_node_new_unchained(context, block, CMPBE_OP_SYSVAL_73, lir_pslot_int32);
    lir_node *primitive = lir_gen_read_primitive_id(context, block);
    if (patch)
        return primitive;
    lir_node *per_patch = primitive != nullptr
                              ? lir_pslot_uniform_word(context, block, lir_pslot_patch_vertices_tess_evaluation)
                              : nullptr;
    // Inputs are addressed directly, without an index buffer: with 3 vertices per patch, primitive
    // 7 and index 2 the slot is 2 + 3 x 7 = 23. The count comes from a different built-in uniform
    // than in the control stage.
    return lir_pslot_add(context, block, index, lir_pslot_mul(context, block, per_patch, primitive));
}

lir_node *lir_pslot_geometry(lir_context *context, lir_block *block, lir_node *index, bool input)
{
    // The slot of an output is the vertex count itself, so the index passed in is ignored.
    if (!input)
        return lir_gen_geometry_vertex_count(context, block);
    lir_node *w = lir_pslot_workgroup(context, block);
    lir_node *vertex = w != nullptr ? lir_gen_geometry_input_vertex(context, block, index) : nullptr;
    lir_node *instance =
        lir_pslot_mul(context, block, lir_gen_stage_driver_word(context, block, lir_pslot_geometry_instance_stride),
                      lir_gen_stage_lane(context, block, w, 1));
    // Adds up the fetched vertex, the instance's run and the driver's base: vertex 12 in instance
    // 2 with a stride of 100 and a base of 5 gives 12 + 200 + 5 = 217.
    lir_node *slot = lir_pslot_add(context, block, lir_pslot_add(context, block, vertex, instance),
                                   lir_gen_stage_driver_word(context, block, lir_pslot_geometry_base));
    // A zero answer for the feature leaves the slot as it is. Only a non-zero one adds the offset
    // uniform, so its symbol is not requested for other targets.
    if (slot == nullptr ||
        hwfeat_has_feature(context->target->options->gpu.features, lir_pslot_no_geometry_global_attribute_offset) == 0)
        return slot;
    return lir_pslot_add(context, block, slot, lir_pslot_global_attribute_offset(context, block));
}

} // namespace

lir_node *lir_gen_patch_linear_index(lir_context *context, lir_block *block)
{
    lir_node *w = lir_pslot_workgroup(context, block);
    lir_node *per_instance =
        w != nullptr ? lir_gen_stage_driver_word(context, block, lir_pslot_patches_per_instance) : nullptr;
    // Numbers the patches of all instances in one sequence: with 10 patches per instance, patch 3
    // of instance 2 is 2 x 10 + 3 = 23. Per-patch slots use this number directly, and control
    // outputs multiply it by their vertex count.
    lir_node *first = lir_pslot_mul(context, block, lir_gen_stage_lane(context, block, w, 1), per_instance);
    return lir_pslot_add(context, block, first, lir_gen_stage_lane(context, block, w, 0));
}

lir_node *lir_gen_geometry_input_vertex(lir_context *context, lir_block *block, lir_node *index)
{
    const char *table = "gl_vexa_IndexBufferInGeometry";
    const uint32_t mode =
        static_cast<uint32_t>(lir_metadata_get_int(context->module->metadata, "gfx.geom.in_primitive_mode"));
    // The scalar type is asked for here, so the node's value is the primitive number and no lane
    // has to be picked out of it.
    lir_node *primitive = lir_build_nullary_memop(context, block, CMPBE_OP_WORKGROUP_ID, lir_pslot_int32);
    if (primitive == nullptr)
        return nullptr;
    // In this range the mode is also the number of vertices, so one table element of that many
    // lanes holds the whole primitive. The index then selects a lane at run time.
    if (mode >= 2 && mode <= 4) {
        lir_node *vertices =
            lir_pslot_input_read(context, block, table, lir_type_with_vector_width(lir_pslot_int32, mode), primitive);
        return lir_gen_stage_binary(context, block, CMPBE_OP_EXTRACT, lir_pslot_int32, vertices, index);
    }
    // A mode outside 2 to 4 and other than 6 reads a single word per primitive, and the index is
    // not used.
    if (mode != lir_pslot_with_adjacency)
        return lir_pslot_input_read(context, block, table, lir_pslot_int32, primitive);
    // Six vertices in two three-lane elements of the primitive.
    lir_node *two = lir_gen_stage_word(context, block, 2);
    // Two table elements belong to each primitive, so primitive 5 owns elements 10 and 11.
    lir_node *first = lir_pslot_mul(context, block, primitive, two);
    lir_node *second = lir_pslot_add(context, block, first, lir_gen_stage_word(context, block, 1));
    lir_node *low = lir_pslot_input_read(context, block, table, lir_pslot_int32x3, first);
    lir_node *high = low != nullptr ? lir_pslot_input_read(context, block, table, lir_pslot_int32x3, second) : nullptr;
    if (high == nullptr)
        return nullptr;
    // Lanes 0-2 from the first element, 3-5 from lanes 0-2 of the second,
    // each element first widened to six lanes in the place it fills.
    const lir_type six = lir_type_with_vector_width(lir_pslot_int32, 6);
    lir_swizzle low_lanes;
    lir_swizzle high_lanes;
    lir_swizzle_identity(&low_lanes, 3);
    lir_swizzle_identity(&high_lanes, 0);
    for (uint32_t i = 0; i < 3; i++)
        high_lanes.sel[3 + i] = static_cast<int8_t>(i);
    lir_node *padded_low =
        lir_node_new_swizzle(context, block, six, lir_swizzle_low(&low_lanes), lir_swizzle_high(&low_lanes), low);
    lir_node *padded_high = padded_low != nullptr
                                ? lir_node_new_swizzle(context, block, six, lir_swizzle_low(&high_lanes),
                                                       lir_swizzle_high(&high_lanes), high)
                                : nullptr;
    if (padded_high == nullptr)
        return nullptr;
    lir_node *const parts[2] = {padded_low, padded_high};
    // One byte per result lane names the part that supplies it: 0 for lanes 0 to 2, 1 for lanes 3
    // to 5. The two bytes past lane 5 are set to 0xff, which gives 0xffff010101000000.
    uint64_t selectors = 0;
    for (uint32_t i = 0; i < 6; i++)
        selectors |= uint64_t(i < 3 ? 0 : 1) << (8 * i);
    selectors |= ~uint64_t(0) << 48;
    lir_node *combined = lir_build_combine(context, block, six, selectors, 0, 2, parts);
    // Index 4, for example, yields lane 4 of the combined vector, which is lane 1 of the second
    // element.
    return lir_gen_stage_binary(context, block, CMPBE_OP_EXTRACT, lir_pslot_int32, combined, index);
}

lir_node *lir_gen_stage_vertex_slot(lir_context *context, lir_block *block, lir_node *vertex, bool input, bool patch)
{
    // Narrow indices are widened with their sign, and a missing index counts as vertex 0. A null
    // left after this step can only mean that a node was not built.
    if (vertex != nullptr && lir_type_get_element_size(vertex->type) < LIR_SIZE_CLASS_32)
        vertex = lir_build_unary(context, block, CMPBE_OP_SEXT, lir_pslot_int32, vertex);
    else if (vertex == nullptr)
        vertex = lir_gen_stage_word(context, block, 0);
    if (vertex == nullptr)
        return nullptr;
    switch (context->target->kind) {
    case LIR_SHADER_TESS_CONTROL:
        return lir_pslot_tess_control(context, block, vertex, input, patch);
    case LIR_SHADER_TESS_EVALUATION:
        return lir_pslot_tess_evaluation(context, block, vertex, input, patch);
    // Every other shader kind is handled as geometry, where the patch flag has no meaning and is
    // dropped.
    default:
        return lir_pslot_geometry(context, block, vertex, input);
    }
}
