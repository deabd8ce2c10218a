// The image functions imageSize, imageLoad and imageStore, and the packing
// of integer image coordinates into the one scalar operand of every image
// memory node (16-bit lanes in a 32- or 64-bit word).

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_guard.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_memory.h"

namespace {

// Builds the nodes behind image size queries, loads and stores. Loads and stores first pack their
// coordinates into one integer word, then pick an opcode by data kind and signedness; a store
// finally passes through the side effect guard, which may replace it. Size queries take no
// coordinates and read either the shader resource tables or a builtin uniform, depending on the
// target. Null results are passed up through each step, so a caller has to check only the final
// node.
const uint32_t lir_pimage_sizes_uniform = 3;
// Distance between the size records of two neighbouring images in the uniform: image index 3 reads
// at offset 48.
const uint32_t lir_pimage_size_stride = 16;
// The descriptor set of images on the GLES back end.
const uint32_t lir_pimage_set = 2;
const lir_type lir_pimage_word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pimage_wide_word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);

// Passes a null operand through, so that a call that may fail can be nested directly as the
// argument.
lir_node *lir_pimage_unary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a)
{
    return a != nullptr ? lir_node_new_unary(context, block, opcode, type, a) : nullptr;
}

// (x, y, z) or a layered image's coordinates in four 16-bit lanes: the last
// coordinate at lane d, the lanes between zero.
lir_node *lir_pimage_four_lanes(lir_context *context, lir_block *block, lir_node *coordinates, uint32_t d)
{
    const uint32_t n = lir_type_get_vector_width(coordinates->type);
    const lir_type four = lir_type_with_vector_width(coordinates->type, 4);
    lir_swizzle lanes;
    lir_swizzle from;
    // The swizzle has sixteen selectors but the result only four lanes, so all start as unused and
    // the loop below fills in the first four.
    for (uint32_t i = 0; i < 16; i++) {
        lanes.sel[i] = LIR_SWIZZLE_UNUSED;
        from.sel[i] = LIR_SWIZZLE_UNUSED;
    }
    bool zeros = false;
    for (uint32_t i = 0; i < 4; i++) {
        // With two coordinates and d = 3, lanes 0 and 3 are taken: lanes becomes (0, unused,
        // unused, 1) and from becomes (0, 1, 1, 0), giving (x, 0, 0, layer). With three
        // coordinates and d = 2 the result is (x, y, z, 0).
        const bool taken = i + 1 < n || i == d;
        lanes.sel[i] = static_cast<int8_t>(!taken ? LIR_SWIZZLE_UNUSED : i == d ? int32_t(n - 1) : int32_t(i));
        from.sel[i] = taken ? 0 : 1;
        zeros = zeros || !taken;
    }
    lir_node *swizzled =
        lir_node_new_swizzle(context, block, four, lir_swizzle_low(&lanes), lir_swizzle_high(&lanes), coordinates);
    // When all four lanes are taken there is nothing to fill and the swizzle is already the
    // result; a failed swizzle leaves here as null too.
    if (swizzled == nullptr || !zeros)
        return swizzled;
    // The order of the operands matches the selectors in from: 0 takes the lane from the swizzled
    // coordinates, 1 takes it from the zero vector.
    lir_node *operands[2] = {swizzled, lir_build_zero_const(context, block, four)};
    return operands[1] != nullptr
               ? lir_build_combine(context, block, four, lir_swizzle_low(&from), lir_swizzle_high(&from), 2, operands)
               : nullptr;
}

} // namespace

lir_node *lir_gen_image_coords(lir_context *context, lir_block *block, lir_node *coordinates, bool layered)
{
    // Narrows one size class at a time, so 64-bit coordinates take two truncations and 32-bit ones
    // take one. This relies on neighbouring size classes having consecutive values. Only the low
    // 16 bits survive: 65537 becomes 1.
    while (coordinates != nullptr && lir_type_get_element_size(coordinates->type) > LIR_SIZE_CLASS_16)
        coordinates = lir_pimage_unary(
            context, block, CMPBE_OP_TRUNC,
            lir_type_with_element_size(coordinates->type, lir_type_get_element_size(coordinates->type) - 1),
            coordinates);
    if (coordinates == nullptr)
        return nullptr;
    const uint32_t n = lir_type_get_vector_width(coordinates->type);
    if (n == 3 || layered) {
        // Null here reports a width that four lanes cannot hold, not a failed allocation.
        if (n == 0 || n > 4)
            return nullptr;
        // Without layers the width is 3 at this point, so the last coordinate goes to lane 2. The
        // layer of a layered image goes to lane 3 on targets with shader resource tables and to
        // lane 2 on the others.
        const uint32_t d = !layered ? n - 1 : lir_target_has_shader_resource_tables(context) ? 3 : 2;
        return lir_pimage_unary(context, block, CMPBE_OP_BITCAST, lir_pimage_wide_word,
                                lir_pimage_four_lanes(context, block, coordinates, d));
    }
    // A single 16-bit lane is too narrow for a bitcast to 32 bits, so it is zero-extended and the
    // upper half of the word is zero.
    if (n == 1)
        return lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_pimage_word, coordinates);
    // Bitcasts need equal widths: two 16-bit lanes fill the 32-bit word, four fill the 64-bit one.
    return lir_node_new_unary(context, block, CMPBE_OP_BITCAST, n == 2 ? lir_pimage_word : lir_pimage_wide_word,
                              coordinates);
}

lir_node *lir_gen_image_size(lir_context *context, lir_type result, lir_block *block, lir_node *image,
                             lir_node *set_index, uint32_t dimensions, bool is_array)
{
    lir_node *sizes = nullptr;
    if (lir_target_has_shader_resource_tables(context)) {
        lir_node *set = lir_select_resource_set_index(context, block, lir_pimage_set, set_index);
        // No set of its own: the first.
        if (set == nullptr && set_index == nullptr)
            set = lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_32);
        // Still null at this point means that a given index could not be resolved or the constant
        // could not be built.
        if (set == nullptr)
            return nullptr;
        sizes = lir_gen_srt_read_size(context, block, image, set, result, dimensions, is_array);
    } else {
        const uint32_t size_class = lir_type_get_element_size(image->type);
        // The image handle is reinterpreted as an integer of its own width, since a bitcast cannot
        // widen; a 16-bit handle is extended in a separate step.
        lir_node *index = lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                             lir_type_make(LIR_TYPE_KIND_INT, size_class, 1), image);
        if (index != nullptr && size_class == LIR_SIZE_CLASS_16)
            index = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_pimage_word, index);
        // The constant has 32 bits and the product takes the index's type, which is why a 16-bit
        // index has to be widened before this.
        lir_node *stride = index != nullptr
                               ? lir_build_int_const(context, block, lir_pimage_size_stride, 1, LIR_SIZE_CLASS_32)
                               : nullptr;
        lir_node *offset =
            stride != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, index->type, index, stride) : nullptr;
        // The uniform is read with 32-bit elements whatever the caller asked for; a 16-bit result
        // is narrowed afterwards.
        sizes = offset != nullptr ? lir_gen_builtin_uniform_load(context, block, lir_pimage_sizes_uniform, offset,
                                                                 lir_type_with_element_size(result, LIR_SIZE_CLASS_32))
                                  : nullptr;
        if (sizes != nullptr && lir_type_get_element_size(result) == LIR_SIZE_CLASS_16)
            sizes = lir_node_new_unary(context, block, CMPBE_OP_TRUNC, result, sizes);
    }
    if (sizes == nullptr)
        return nullptr;
    // The driver stores each size minus one.
    lir_node *one = lir_build_int_const_of_type(context, block, sizes->type, 1);
    // A stored 255 becomes 256. The constant has the type of the sizes, so a vector gets one added
    // in every component. Both paths above end here, so each must deliver the minus one form.
    return one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, sizes->type, sizes, one) : nullptr;
}

lir_node *lir_gen_image_load(lir_context *context, lir_type result, bool is_signed, bool layered, lir_block *block,
                             lir_node *image, lir_node *coordinates)
{
    lir_node *word = lir_gen_image_coords(context, block, coordinates, layered);
    if (word == nullptr)
        return nullptr;
    // For float results is_signed has no effect; it only chooses between the two integer reads.
    const uint32_t opcode = lir_type_get_kind(result) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_RESOURCE_READ_F
                            : is_signed                                      ? CMPBE_OP_RESOURCE_READ_S
                                                                             : CMPBE_OP_RESOURCE_READ_U;
    // A load is returned without the guard, which acts only on nodes that write memory.
    return lir_build_binary(context, block, opcode, result, image, word);
}

lir_node *lir_gen_image_store(lir_context *context, lir_type data_type, bool is_signed, bool layered, lir_block *block,
                              lir_node *image, lir_node *coordinates, lir_node *data)
{
    lir_node *word = lir_gen_image_coords(context, block, coordinates, layered);
    if (word == nullptr)
        return nullptr;
    uint32_t opcode = CMPBE_OP_RESOURCE_WRITE_F;
    if (lir_type_get_kind(data_type) != LIR_TYPE_KIND_FLOAT) {
        opcode = is_signed ? CMPBE_OP_RESOURCE_WRITE_S : CMPBE_OP_RESOURCE_WRITE_U;
        // Integer writes take 32-bit components, so other widths are converted first. The
        // extension follows the signedness: 16-bit 0xffff becomes -1 when signed and 65535 when
        // unsigned. Float data keeps its width.
        if (lir_type_get_element_size(data_type) != LIR_SIZE_CLASS_32) {
            data_type = lir_type_with_element_size(data_type, LIR_SIZE_CLASS_32);
            data = lir_node_new_unary(context, block, is_signed ? CMPBE_OP_SEXT : CMPBE_OP_ZEXT, data_type, data);
            if (data == nullptr)
                return nullptr;
        }
    }
    lir_node *store = lir_build_ternary(context, block, opcode, data_type, image, word, data);
    // The guard may return a call to a wrapper function and turn the store itself into an
    // undefined value, so callers must go on with the returned node and not look for the store.
    return store != nullptr ? lir_gen_side_effect_guard(context, store) : nullptr;
}
