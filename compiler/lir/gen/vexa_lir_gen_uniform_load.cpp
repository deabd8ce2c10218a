// Reads of built-in uniforms: a pointer to the symbol and its offset,
// through the pure read that needs no ordering among the side effects. And
// the builders over them: the address and size words of a storage-buffer
// binding, the length of a buffer's unsized array, and the
// transform-feedback copies and clamp of the position and point size.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// These three are identifiers for lir_get_builtin_uniform: the storage-buffer entries, the
// separate sizes used with gfx_hal, and the point size limits.
const uint32_t lir_pssbo_uniform = 1;
const uint32_t lir_pssbo_max_size_uniform = 2;
const uint32_t lir_ppoint_size_uniform = 16;
// This and the next number are keys for essl_builtin_name only. They lie beyond the 29 uniform
// identifiers, so lir_get_builtin_uniform would return null for them.
const uint32_t lir_pxfb_position_name = 70;
const uint32_t lir_pxfb_point_size_name = 71;
// The descriptor set of storage buffers on the GLES back end.
const uint32_t lir_pssbo_set = 5;
// In the 16-byte entry the 64-bit address fills bytes 0 to 7, and the size word follows it.
const uint32_t lir_psize_word_offset = 8;
const uint32_t lir_pstage_output_storage = 1;
const lir_type lir_pword = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);

lir_node *lir_pword_const(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

// index × scale (+ add) in the index's own integer type; NULL index: NULL
// offset when add is 0, else the constant add.
bool lir_pscaled_offset(lir_context *context, lir_block *block, lir_node *index, uint32_t scale, uint32_t add,
                        lir_node **offset)
{
    *offset = nullptr;
    // Success can come with a null offset, which means the start of the uniform. Callers must
    // therefore test the returned bool and not the offset.
    if (index == nullptr) {
        if (add != 0)
            *offset = lir_pword_const(context, block, add);
        return add == 0 || *offset != nullptr;
    }
    // The constants take the index's own width so that both operands of the multiply and the add
    // agree. Widening to 32 bits is left to lir_gen_builtin_uniform_load. With index 3, scale 16
    // and add 8 the nodes compute 3 × 16 + 8 = 56.
    const uint32_t size_class = lir_type_get_element_size(index->type);
    lir_node *factor = lir_build_int_const(context, block, scale, 1, size_class);
    lir_node *scaled =
        factor != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, index->type, index, factor) : nullptr;
    if (scaled == nullptr || add == 0) {
        *offset = scaled;
        return scaled != nullptr;
    }
    lir_node *extra = lir_build_int_const(context, block, add, 1, size_class);
    *offset =
        extra != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, index->type, scaled, extra) : nullptr;
    return *offset != nullptr;
}

// The descriptor set of the buffer's resource-table entry.
lir_node *lir_pssbo_set_index(lir_context *context, lir_block *block, const lir_symbol *symbol)
{
    // Stays null unless the SPIR-V back end runs without essl_on_spirv; in that case the set comes
    // from the symbol's srt_index, and symbol must not be null. In the other cases symbol is not
    // read.
    lir_node *own = nullptr;
    if (context->backend == LIR_BACKEND_SPIRV && !context->target->options->essl_on_spirv) {
        own =
            lir_pword_const(context, block, static_cast<uint32_t>(lir_metadata_get_int(symbol->metadata, "srt_index")));
        // A failed constant must stop here, because passing null on would look like a buffer that
        // has no set of its own.
        if (own == nullptr)
            return nullptr;
    }
    return lir_select_resource_set_index(context, block, lir_pssbo_set, own);
}

// The store of a transform-feedback copy into the named stage output; true
// without the output.
bool lir_pxfb_copy(lir_context *context, uint32_t name, lir_node *value, lir_node *index)
{
    // A shader without the named output needs no copy, so a missing output counts as success, and
    // neither value nor index is looked at.
    lir_symbol *output = lir_module_find_symbol(context, essl_builtin_name(name), lir_pstage_output_storage);
    if (output == nullptr)
        return true;
    // The store is built in the block that holds value, so value must already belong to one when
    // the output exists.
    lir_block *block = value->block;
    if (block == nullptr)
        return false;
    lir_node *address = lir_node_new_symbol_address(
        context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, output->storage_kind), output);
    if (address == nullptr)
        return false;
    // The index is a separate operand of the indexed store; it is not scaled or added to the
    // address here.
    if (index == nullptr)
        return lir_build_memop2(context, block, CMPBE_OP_OUTPUT_STORE_F, value->type, address, value) != nullptr;
    return lir_build_memop3(context, block, CMPBE_OP_OUTPUT_STORE_INDEXED_F, value->type, address, index, value) !=
           nullptr;
}

// Lane of a four-lane binary16 value, widened to the type when its lanes are
// wider.
lir_node *lir_ppoint_size_limit(lir_context *context, lir_block *block, lir_node *limits, uint32_t lane, lir_type type)
{
    lir_swizzle pick;
    // Filling the bytes with -1 marks every selector as unused, then the first one is set. Lane 1
    // gives 1 followed by -1 in the rest.
    memset(pick.sel, -1, sizeof pick.sel);
    pick.sel[0] = static_cast<int8_t>(lane);
    const lir_type half = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
    lir_node *one = lir_node_new_swizzle(context, block, half, lir_swizzle_low(&pick), lir_swizzle_high(&pick), limits);
    // This also passes a null swizzle on as the failure. A 16-bit target type needs no conversion,
    // so the lane is returned as it is; a 32-bit one gets the extension below.
    if (one == nullptr || lir_type_get_element_size(type) <= LIR_SIZE_CLASS_16)
        return one;
    return lir_node_new_unary(context, block, CMPBE_OP_FEXT, type, one);
}

} // namespace

// Makes the uniform on first use, then reads type at the symbol's start plus offset, which counts
// bytes. A null offset reads from the start. The read takes the symbol's pointer and the integer
// position as two operands. Null means that the symbol or one of the nodes could not be made.
lir_node *lir_gen_builtin_uniform_load(lir_context *context, lir_block *block, uint32_t identifier, lir_node *offset,
                                       lir_type type)
{
    lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
    if (symbol == nullptr)
        return nullptr;
    const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *pointer = lir_node_new_symbol_pointer(
        context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, symbol->storage_kind), symbol);
    lir_node *start = lir_node_new_symbol_int_ref(context, block, int32, symbol);
    if (pointer == nullptr || start == nullptr)
        return nullptr;
    // Built-in uniforms are never bound through a resource table.
    if (symbol->metadata != nullptr && !lir_metadata_set_int(symbol->metadata, "srt_index", 0))
        return nullptr;
    if (offset != nullptr) {
        // The addition is done in 32 bits, so a narrower offset is sign-extended first. An index
        // of 16 bits reaches this point still narrow, because lir_pscaled_offset keeps its type.
        if (lir_type_get_element_size(offset->type) < LIR_SIZE_CLASS_32) {
            offset = lir_node_new_unary(context, block, CMPBE_OP_SEXT, int32, offset);
            if (offset == nullptr)
                return nullptr;
        }
        start = lir_node_new_binary(context, block, CMPBE_OP_ADD, int32, start, offset);
        if (start == nullptr)
            return nullptr;
    }
    return lir_node_new_binary(context, block, CMPBE_OP_MEM_194, type, pointer, start);
}

// Chooses among three layouts. Resource tables are read through the set and the entry. With
// gfx_hal, addresses sit 8 bytes apart in uniform 1 and sizes 4 bytes apart in uniform 2.
// Otherwise uniform 1 holds both in entries of 16 bytes. For index 3 the address is at 24 and the
// size at 12 with gfx_hal, and at 48 and 56 without.
lir_node *lir_gen_ssbo_descriptor_word(lir_context *context, lir_block *block, lir_node *index, lir_symbol *symbol,
                                       bool want_address)
{
    const bool gfx_hal = context->target->options->gfx_hal != 0;
    const lir_type address_type = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);
    if (lir_target_has_shader_resource_tables(context)) {
        // No index reads the set's first entry. A size is the entry's 32-bit
        // word at 4 with or without gfx_hal: the pointer word at 8 is no size.
        lir_node *set = lir_pssbo_set_index(context, block, symbol);
        // The table read needs a real entry node, so a missing index becomes a constant 0 here.
        // The uniform reads below take a null index as it is.
        lir_node *entry = index != nullptr ? index : lir_pword_const(context, block, 0);
        if (set == nullptr || entry == nullptr)
            return nullptr;
        return want_address ? lir_gen_srt_read_pointer(context, block, entry, set)
                            : lir_gen_srt_read_word(context, block, entry, set);
    }
    lir_node *offset = nullptr;
    // Sizes have their own uniform with gfx_hal, since the 8-byte entry has room for the address
    // alone. No constant is added, so a null index reads the first word.
    if (!want_address && gfx_hal)
        return lir_pscaled_offset(context, block, index, 4, 0, &offset)
                   ? lir_gen_builtin_uniform_load(context, block, lir_pssbo_max_size_uniform, offset, lir_pword)
                   : nullptr;
    const uint32_t stride = gfx_hal ? 8 : 16;
    // The address is at the start of the entry and adds nothing. A size without an index becomes
    // the plain constant offset 8.
    if (!lir_pscaled_offset(context, block, index, stride, want_address ? 0 : lir_psize_word_offset, &offset))
        return nullptr;
    return lir_gen_builtin_uniform_load(context, block, lir_pssbo_uniform, offset,
                                        want_address ? address_type : lir_pword);
}

lir_node *lir_gen_ssbo_descriptor_word_at(lir_context *context, lir_block *block, lir_node *index, lir_symbol *symbol,
                                          bool want_address)
{
    // A constant zero names the same entry as no index. Dropping it spares the multiply and add
    // nodes, and the uniform paths then use a null or constant offset.
    if (index != nullptr && index->opcode == CMPBE_OP_CONSTANT && lir_const_is_zero(index))
        index = nullptr;
    return lir_gen_ssbo_descriptor_word(context, block, index, symbol, want_address);
}

// The result is one less than the element count, which is the last index. With gfx_hal, 100 bytes
// with the array at 16 and a stride of 12 give 84 / 12 = 7, and the node returned yields 6. stride
// and offset are used with gfx_hal alone, where stride must not be 0.
lir_node *lir_gen_ssbo_array_length(lir_context *context, lir_block *block, lir_node *index, uint32_t stride,
                                    uint32_t offset, lir_symbol *symbol)
{
    lir_node *size = lir_gen_ssbo_descriptor_word_at(context, block, index, symbol, false);
    if (size == nullptr)
        return nullptr;
    lir_node *count = nullptr;
    if (context->target->options->gfx_hal) {
        // Past the array's start, never below none, in whole elements.
        lir_node *start = lir_pword_const(context, block, offset);
        lir_node *bytes =
            start != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SUB, lir_pword, size, start) : nullptr;
        // The signed maximum has to come before the unsigned division. A 40-byte buffer with the
        // array at 64 gives -24, which the maximum turns into 0; divided as unsigned it would be a
        // huge count.
        lir_node *zero = bytes != nullptr ? lir_pword_const(context, block, 0) : nullptr;
        lir_node *kept =
            zero != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SMAX, lir_pword, bytes, zero) : nullptr;
        lir_node *step = kept != nullptr ? lir_pword_const(context, block, stride) : nullptr;
        count = step != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_UDIV, lir_pword, kept, step) : nullptr;
    } else {
        // The size word holds the last index already.
        lir_node *one = lir_pword_const(context, block, 1);
        count = one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, lir_pword, size, one) : nullptr;
    }
    // Each node is built only when its operands exist, so a failure in either branch arrives here
    // as a null count and is returned as null.
    lir_node *one = count != nullptr ? lir_pword_const(context, block, 1) : nullptr;
    return one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_SUB, lir_pword, count, one) : nullptr;
}

// Stores value unchanged. True also covers a shader that lacks the output; false means that the
// store could not be built.
bool lir_gen_position_xfb_copy(lir_context *context, lir_node *value, lir_node *index)
{
    return lir_pxfb_copy(context, lir_pxfb_position_name, value, index);
}

// The transform-feedback copy is made from value before the clamp, so it captures the unclamped
// size, while the returned node holds the clamped one.
lir_node *lir_gen_point_size_output(lir_context *context, lir_node *value, lir_node *index)
{
    if (!lir_pxfb_copy(context, lir_pxfb_point_size_name, value, index))
        return nullptr;
    lir_block *block = value->block;
    // lir_pxfb_copy succeeds without looking at the block when the output is missing, so the block
    // has to be tested here as well.
    if (block == nullptr)
        return nullptr;
    const lir_type limits_type = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
    // One read fetches all four 16-bit lanes, 8 bytes in all. Lane 0 is the lower bound and lane 1
    // the upper, each brought to the type of value so that the three clamp operands match.
    lir_node *limits = lir_gen_builtin_uniform_load(context, block, lir_ppoint_size_uniform, nullptr, limits_type);
    lir_node *low = limits != nullptr ? lir_ppoint_size_limit(context, block, limits, 0, value->type) : nullptr;
    lir_node *high = low != nullptr ? lir_ppoint_size_limit(context, block, limits, 1, value->type) : nullptr;
    return high != nullptr ? lir_build_ternary(context, block, CMPBE_OP_FCLAMP, value->type, value, low, high)
                           : nullptr;
}
