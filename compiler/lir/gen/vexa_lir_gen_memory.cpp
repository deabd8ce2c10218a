// The built-ins that touch memory or the tile buffer. They make ordered
// side effects; every atomic that writes memory goes through the
// helper-invocation guard, as do image stores (vexa_lir_gen_image.cpp).

#include "compiler/lir/gen/vexa_lir_gen_memory.h"

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_guard.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"

namespace {

// Built-in identifiers.
enum : uint32_t {
    // The values are compared as ranges in lir_gen_memory_builtin and used as indices into
    // essl_op_opcode_table, so they can't be renumbered on their own. Ids inside a range but
    // without a name here, such as 210 or 218, are still handled and get their opcode from the
    // table.
    LIR_PMEM_BARRIER = 184,
    LIR_PMEM_MEMORY_BARRIER = 185,
    LIR_PMEM_MEMORY_BARRIER_ATOMIC_COUNTER = 186,
    LIR_PMEM_MEMORY_BARRIER_BUFFER = 187,
    LIR_PMEM_MEMORY_BARRIER_IMAGE = 188,
    LIR_PMEM_MEMORY_BARRIER_SHARED = 189,
    LIR_PMEM_GROUP_MEMORY_BARRIER = 190,
    LIR_PMEM_ATOMIC_ADD = 209,
    LIR_PMEM_ATOMIC_COMP_SWAP = 211,
    LIR_PMEM_ATOMIC_MAX = 212,
    LIR_PMEM_ATOMIC_MIN = 213,
    LIR_PMEM_ATOMIC_XOR = 216,
    LIR_PMEM_ATOMIC_COUNTER = 217,
    LIR_PMEM_ATOMIC_COUNTER_INCREMENT = 219,
    LIR_PMEM_IMAGE_SIZE = 220,
    LIR_PMEM_IMAGE_LOAD = 221,
    LIR_PMEM_IMAGE_STORE = 222,
    LIR_PMEM_IMAGE_ATOMIC_ADD = 223,
    LIR_PMEM_IMAGE_ATOMIC_MAX = 226,
    LIR_PMEM_IMAGE_ATOMIC_MIN = 227,
    LIR_PMEM_IMAGE_ATOMIC_XOR = 230,
    LIR_PMEM_LOAD_EXPLICIT = 233,
    LIR_PMEM_STORE_EXPLICIT = 234,
    LIR_PMEM_TILE_READ_RGBA16 = 235,
    LIR_PMEM_TILE_READ_RGBA32 = 236,
    LIR_PMEM_TILE_READ_RG11B10 = 237,
    LIR_PMEM_TILE_READ_RGB9E5 = 238,
    LIR_PMEM_ALL_SAMPLES_EQUAL = 251,
    LIR_PMEM_LOAD32 = 252,
    LIR_PMEM_STORE32 = 253,
    LIR_PMEM_STORE_LOAD_CONVERT = 254,
};

// The tile-buffer pixel-format descriptors change with this feature.
const uint32_t lir_pmem_descriptor_v7_feature = 75;
// The built-in uniform that yields a counter buffer's address when the target has no resource
// tables. It is read at byte binding * 8, so binding 3 reads at byte 24.
const uint32_t lir_pmem_counter_uniform = 5;
const uint32_t lir_pmem_counter_entry_bytes = 8;
// The descriptor set of atomic counter buffers on the GLES back end.
const uint32_t lir_pmem_counter_set = 13;
// Passed as the third operand of the tile-buffer reads and of the sample comparison. The
// pixel-local-storage read puts its location word in that place instead.
const uint32_t lir_pmem_all_samples = 0xffff;
// Stands where a tile-buffer read takes its first call operand, because all_samples_equal has no
// such operand of its own.
const uint32_t lir_pmem_sample_equality_target = 250;
// The first two operands of the pixel-local-storage tile read. They are fixed, so the member is
// picked by the location word alone.
const uint32_t lir_pmem_local_storage_target = 1;
const uint32_t lir_pmem_local_storage_sample = 128;
// Memory masks of the barriers.
const uint32_t lir_pmem_mask_all = 203;
// The three narrow masks are single bits that are also set in lir_pmem_mask_all (128 + 64 + 8 of
// its 203), so the full barrier covers each narrow one. Atomic counters share the buffer mask.
const uint32_t lir_pmem_mask_buffer = 128;
const uint32_t lir_pmem_mask_image = 8;
const uint32_t lir_pmem_mask_shared = 64;
// Both flags of the barrier builders.
const uint32_t lir_pmem_barrier_scope = 2;

// The type of each address this code computes. Offsets added to it are brought to 64 bits first.
const lir_type lir_pmem_raw_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 7);
const lir_type lir_pmem_int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type lir_pmem_int64 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_64, 1);
// The sample comparison is read as a 32-bit integer and reinterpreted as this type before any
// narrowing to the call's own type.
const lir_type lir_pmem_bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

// One row per tile-buffer read. The read is made in read_type and then turned into result_type, by
// a bit-cast if the result has four lanes and by dropping the last lane if it has three.
struct lir_pmem_tile_kind {
    // Used when lir_pmem_v7 is false; descriptor_v7 replaces it when the feature is present. Both
    // words of a row must describe the same format, since read_type and result_type don't change
    // with the feature.
    uint32_t descriptor;
    uint32_t descriptor_v7;
    // The lanes as the tile read delivers them. The first two rows read integers of the same width
    // as their float result, so the later bit-cast keeps each bit; the last two already read
    // floats.
    lir_type read_type;
    lir_type result_type;
};

// tileBufferReadRGBA16QOR to tileBufferReadRGB9E5QOR.
const lir_pmem_tile_kind lir_pmem_tile_kinds[4] = {
    {0x0509C688u, 0x0509C000u, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 4),
     lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4)},
    {0x0349D688u, 0x0349D000u, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4),
     lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4)},
    {0x00059088u, 0x00059010u, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4),
     lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3)},
    {0x0005B088u, 0x0005B010u, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4),
     lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 3)},
};
// The same two words as the RGBA32 row of the table above, but the comparison reads a single
// 32-bit integer with them, not four lanes.
const uint32_t lir_pmem_sample_equality_descriptor = 0x0349D688u;
const uint32_t lir_pmem_sample_equality_descriptor_v7 = 0x0349D000u;

// Constants for descriptors, sample words and shift counts all go through here, as those operands
// are 32-bit scalars. NULL on failure, which callers test before building the next node.
lir_node *lir_pmem_word(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_32);
}

bool lir_pmem_v7(const lir_context *context)
{
    return hwfeat_has_feature(context->target->options->gpu.features, lir_pmem_descriptor_v7_feature) != 0;
}

// Bounds-checked child access: an index past child_count gives NULL, not a read beyond the array.
const essl_node *lir_pmem_child(const essl_node *node, uint32_t i)
{
    return i < node->child_count ? node->children[i] : nullptr;
}

// A missing type counts as signed, so callers may pass a NULL type.
bool lir_pmem_unsigned(const essl_type *type)
{
    return type != nullptr && type->is_unsigned != 0;
}

// The node, or the guard's result for it.
lir_node *lir_pmem_guarded(lir_context *context, lir_node *node)
{
    // A failed build arrives here as NULL and is passed on without calling the guard, so callers
    // need just one test.
    return node != nullptr ? lir_gen_side_effect_guard(context, node) : nullptr;
}

// The signed or the unsigned form of max and min by the result's type.
uint32_t lir_pmem_atomic_opcode(uint32_t op, bool is_unsigned)
{
    // Buffer and image forms share an opcode: 212 and 226 both give UMAX or SMAX. Max and min must
    // be caught before the table lookup, because one table entry can't express both signs.
    if (op == LIR_PMEM_ATOMIC_MAX || op == LIR_PMEM_IMAGE_ATOMIC_MAX)
        return is_unsigned ? CMPBE_OP_ATOMIC_UMAX : CMPBE_OP_ATOMIC_SMAX;
    if (op == LIR_PMEM_ATOMIC_MIN || op == LIR_PMEM_IMAGE_ATOMIC_MIN)
        return is_unsigned ? CMPBE_OP_ATOMIC_UMIN : CMPBE_OP_ATOMIC_SMIN;
    // The other operations don't depend on the sign. The id is used as an index unchecked, so it
    // must already have passed one of the dispatcher's ranges.
    return essl_op_opcode_table[op];
}

// The signedness of an atomic's result: that of the variable or data it
// works on, which the result type always shares.
bool lir_pmem_unsigned_operand(const essl_node *node, uint32_t child)
{
    // The operand's own type comes first; the call's type is the fallback when the child or its
    // type is absent.
    const essl_node *operand = lir_pmem_child(node, child);
    return lir_pmem_unsigned(operand != nullptr && operand->type != nullptr ? operand->type : node->type);
}

// Compare-and-swap takes three operands (address, compare value, new value) and the other buffer
// atomics two. Signedness comes from child 0, the variable being changed. Both paths go through
// the guarded builders.
lir_node *lir_pmem_buffer_atomic(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    const uint32_t op = node->op.number;
    const lir_type type = lir_gen_type_of(node->type);
    const uint32_t opcode = lir_pmem_atomic_opcode(op, lir_pmem_unsigned_operand(node, 0));
    if (op == LIR_PMEM_ATOMIC_COMP_SWAP)
        return lir_gen_operands_present(node, operands, 3)
                   ? lir_gen_atomic_ternary(state->context, state->block, type, opcode, operands[0], operands[1],
                                            operands[2])
                   : nullptr;
    return lir_gen_operands_present(node, operands, 2)
               ? lir_gen_atomic_binary(state->context, state->block, type, opcode, operands[0], operands[1])
               : nullptr;
}

lir_node *lir_pmem_barrier(lir_context *context, lir_block *block, uint32_t op)
{
    // barrier() has its own builder and takes the full mask; the pure memory barriers below use
    // the other builder with a mask that may be narrower.
    if (op == LIR_PMEM_BARRIER)
        return lir_build_barrier(context, block, lir_pmem_barrier_scope, lir_pmem_mask_all);
    // memoryBarrier and groupMemoryBarrier match no case below and so keep the full mask.
    uint32_t mask = lir_pmem_mask_all;
    if (op == LIR_PMEM_MEMORY_BARRIER_ATOMIC_COUNTER || op == LIR_PMEM_MEMORY_BARRIER_BUFFER)
        mask = lir_pmem_mask_buffer;
    else if (op == LIR_PMEM_MEMORY_BARRIER_IMAGE)
        mask = lir_pmem_mask_image;
    else if (op == LIR_PMEM_MEMORY_BARRIER_SHARED)
        mask = lir_pmem_mask_shared;
    return lir_build_barrier169(context, block, lir_pmem_barrier_scope, mask);
}

// Picks the float, unsigned or signed form of an indexed load or store. Types that are neither
// float nor unsigned take the signed form.
lir_node *lir_pmem_explicit(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    if (node->op.number == LIR_PMEM_LOAD_EXPLICIT) {
        // A load is typed by the call's result.
        const lir_type type = lir_gen_type_of(node->type);
        const uint32_t opcode = lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_INPUT_LOAD_INDEXED_F
                                : lir_pmem_unsigned(node->type)                ? CMPBE_OP_INPUT_LOAD_INDEXED_U
                                                                               : CMPBE_OP_INPUT_LOAD_INDEXED_S;
        return lir_gen_operands_present(node, operands, 2)
                   ? lir_build_memop2(context, block, opcode, type, operands[0], operands[1])
                   : nullptr;
    }
    // A store is typed by the variable it writes to, child 0, since the call's own type doesn't
    // describe the stored value.
    const essl_node *target = lir_pmem_child(node, 0);
    if (!lir_gen_operands_present(node, operands, 3) || target->type == nullptr)
        return nullptr;
    const lir_type type = lir_gen_type_of(target->type);
    const uint32_t opcode = lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT ? CMPBE_OP_OUTPUT_STORE_INDEXED_F
                            : lir_pmem_unsigned(target->type)              ? CMPBE_OP_OUTPUT_STORE_INDEXED_U
                                                                           : CMPBE_OP_OUTPUT_STORE_INDEXED_S;
    return lir_build_memop3(context, block, opcode, type, operands[0], operands[1], operands[2]);
}

// The raw pointer of load32QOR and store32QOR; offset NULL for none.
lir_node *lir_pmem_raw_address(lir_context *context, lir_block *block, lir_node *address, lir_node *offset)
{
    // The cast is needed even without an offset: it gives the access the raw pointer type whatever
    // the type of the address.
    lir_node *pointer = lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_pmem_raw_pointer, address);
    if (pointer == nullptr || offset == nullptr)
        return pointer;
    // Sign extension keeps negative offsets negative: a 32-bit -4 (0xFFFFFFFC) becomes
    // 0xFFFFFFFFFFFFFFFC and steps back 4 bytes, while zero extension would step almost 4 GiB
    // forward.
    if (lir_type_get_element_size(offset->type) != LIR_SIZE_CLASS_64) {
        offset = lir_node_new_unary(context, block, CMPBE_OP_SEXT, lir_pmem_int64, offset);
        if (offset == nullptr)
            return nullptr;
    }
    return lir_node_new_binary(context, block, CMPBE_OP_ADD, lir_pmem_raw_pointer, pointer, offset);
}

// The number of children selects the form: three means that operand 1 is an offset, two means
// there is none. Any other count gives NULL before an operand is read.
lir_node *lir_pmem_raw_access(lir_context *context, lir_block *block, const essl_node *node, lir_node *const *operands)
{
    const uint32_t count = node->child_count;
    if ((count != 2 && count != 3) || !lir_gen_operands_present(node, operands, count))
        return nullptr;
    lir_node *offset = count == 3 ? operands[1] : nullptr;
    if (node->op.number == LIR_PMEM_LOAD32)
        return count == 3 ? lir_gen_load32(context, block, lir_gen_type_of(node->type), operands[0], offset)
                          : lir_gen_load32_base(context, block, lir_gen_type_of(node->type), operands[0]);
    // The value is the last operand of a store, so it moves from index 2 to index 1 when there is
    // no offset.
    return count == 3 ? lir_gen_store32(context, block, operands[0], offset, operands[2])
                      : lir_gen_store32_base(context, block, operands[0], operands[1]);
}

// The layered flag of an image kind: 2D arrays, cubes and cube arrays.
bool lir_pmem_layered_image(uint32_t kind)
{
    // This set is wider than lir_pmem_array_image: cubes (58 to 60) select a face through the
    // coordinate like a layer, yet their size has no layer count.
    return (kind >= 52 && kind <= 54) || (kind >= 58 && kind <= 60) || (kind >= 80 && kind <= 82);
}

// uimage2D, uimage2DArray, uimage3D, uimageCube, uimageCubeArray and
// uimageBuffer.
bool lir_pmem_unsigned_image(uint32_t kind)
{
    // In the runs 52-54, 58-60 and 80-82 the unsigned kind is the last of three. A new image kind
    // must be entered here too, or its loads are treated as signed.
    return kind == 51 || kind == 54 || kind == 57 || kind == 60 || kind == 82 || kind == 84;
}

bool lir_pmem_array_image(uint32_t kind)
{
    // The kinds whose imageSize result carries a layer count in its last lane.
    return (kind >= 52 && kind <= 54) || (kind >= 80 && kind <= 82);
}

// Serves ids 220 to 222 only, so whatever is neither size nor load is the store. The operand count
// (1, 2 or 3) is checked before the image's type is used to derive its flags.
lir_node *lir_pmem_image_call(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const essl_node *image = lir_pmem_child(node, 0);
    const uint32_t op = node->op.number;
    const uint32_t arguments = op == LIR_PMEM_IMAGE_SIZE ? 1 : op == LIR_PMEM_IMAGE_LOAD ? 2 : 3;
    if (!lir_gen_operands_present(node, operands, arguments) || image->type == nullptr || node->type == nullptr)
        return nullptr;
    const uint32_t kind = image->type->kind;
    const bool layered = lir_pmem_layered_image(kind);
    if (op == LIR_PMEM_IMAGE_SIZE) {
        const lir_type type = lir_gen_type_of(node->type);
        const bool is_array = lir_pmem_array_image(kind);
        // The layer count isn't a dimension, so it is taken off the result's width. A 2D array
        // returns three lanes: 3 - 1 = 2 dimensions plus the array flag. A cube returns two lanes
        // and passes 2 without the flag.
        return lir_gen_image_size(context, type, block, operands[0], nullptr,
                                  lir_type_get_vector_width(type) - (is_array ? 1 : 0), is_array);
    }
    // The sign comes from the image kind. Float images aren't in the unsigned list and so pass
    // is_signed as true.
    if (op == LIR_PMEM_IMAGE_LOAD)
        return lir_gen_image_load(context, lir_gen_type_of(node->type), !lir_pmem_unsigned_image(kind), layered, block,
                                  operands[0], operands[1]);
    // For a store, type and sign come from the data operand, not from the image kind or the call's
    // type.
    const essl_node *data = lir_pmem_child(node, 2);
    if (data->type == nullptr)
        return nullptr;
    return lir_gen_image_store(context, lir_gen_type_of(data->type), !lir_pmem_unsigned(data->type), layered, block,
                               operands[0], operands[1], operands[2]);
}

lir_node *lir_pmem_image_atomic(lir_gen_state *state, const essl_node *node, lir_node *const *operands)
{
    const uint32_t op = node->op.number;
    // Child 2 is the first operand after image and coordinate. In a compare-and-swap that is the
    // compare value, which has the same signedness as the new data.
    const uint32_t opcode = lir_pmem_atomic_opcode(op, lir_pmem_unsigned_operand(node, 2));
    // The count is decided by the looked-up opcode, not the id: compare-and-swap has image,
    // coordinate, compare value and data, the others one value less.
    const uint32_t arguments = opcode == CMPBE_OP_ATOMIC_CMPXCHG ? 4 : 3;
    return lir_gen_operands_present(node, operands, arguments) && node->type != nullptr
               ? lir_gen_image_atomic_call(state, node, state->block, opcode, operands)
               : nullptr;
}

lir_node *lir_pmem_counter(lir_gen_state *state, const essl_node *node)
{
    // The counter is found through its declaration, which holds binding and offset, so the call's
    // operands aren't needed. An array element's offset arrives separately in
    // state->pending_counter_offset, which is passed by address so that it can be cleared once
    // used.
    const essl_node *counter = lir_pmem_child(node, 0);
    const essl_symbol *declaration = counter != nullptr ? essl_node_get_referenced_declaration(counter) : nullptr;
    if (declaration == nullptr || node->type == nullptr)
        return nullptr;
    return lir_gen_atomic_counter(state->context, state->block, node, declaration, &state->pending_counter_offset,
                                  essl_op_opcode_table[node->op.number]);
}

// The byte offset of a pixel-local-storage member in the tile (0 when the
// address does not show it) as a 32-bit integer.
lir_node *lir_pmem_local_storage_offset(lir_context *context, lir_block *block, lir_node *address)
{
    // Simplifying first brings the address into one of the shapes tested below; the tests look at
    // the top node alone.
    lir_node *simple = lir_simplify_and_fold_node(context, address);
    if (simple == nullptr)
        return nullptr;
    lir_node *offset = nullptr;
    if (simple->opcode == CMPBE_OP_ADD) {
        // In a base-plus-offset sum the second operand is taken as the offset. The base is
        // dropped, because the tile read addresses members by offset only.
        offset = lir_node_get_operand(simple, 1);
    } else if (simple->opcode == CMPBE_OP_ACCESS_CHAIN) {
        // The chain itself serves as the offset. If it isn't integer-typed, its bits are
        // reinterpreted as an integer of the same width, since the arithmetic below needs one.
        offset = simple;
        if (lir_type_get_kind(offset->type) != LIR_TYPE_KIND_INT)
            offset = lir_node_new_unary(context, block, CMPBE_OP_BITCAST,
                                        lir_type_make(LIR_TYPE_KIND_INT, lir_type_get_element_size(offset->type), 1),
                                        offset);
    } else {
        // An address of another shape is taken as the first member. The 0 is returned directly, as
        // scaling it would change nothing.
        return lir_pmem_word(context, block, 0);
    }
    // The location word is 32-bit: a wider offset keeps its low word.
    if (offset != nullptr && lir_type_get_element_size(offset->type) != LIR_SIZE_CLASS_32)
        offset = lir_node_new_unary(context, block,
                                    lir_type_get_element_size(offset->type) > LIR_SIZE_CLASS_32 ? CMPBE_OP_TRUNC
                                                                                                : CMPBE_OP_ZEXT,
                                    lir_pmem_int32, offset);
    // The value found above is scaled by 4, so 3 becomes 12.
    lir_node *four = offset != nullptr ? lir_pmem_word(context, block, 4) : nullptr;
    return four != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_MUL, lir_pmem_int32, offset, four) : nullptr;
}

} // namespace

// The three guarded builders differ only in operand count. The node is built first and then handed
// to the guard, so callers must use the returned node, not the atomic itself.
lir_node *lir_gen_atomic_unary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a)
{
    return lir_pmem_guarded(context, lir_build_unary(context, block, opcode, type, a));
}

lir_node *lir_gen_atomic_binary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a,
                                lir_node *b)
{
    return lir_pmem_guarded(context, lir_build_binary(context, block, opcode, type, a, b));
}

lir_node *lir_gen_atomic_ternary(lir_context *context, lir_block *block, lir_type type, uint32_t opcode, lir_node *a,
                                 lir_node *b, lir_node *c)
{
    return lir_pmem_guarded(context, lir_build_ternary(context, block, opcode, type, a, b, c));
}

// Works in three steps: load the buffer's base address, add the declared offset and any pending
// element offset, then emit the operation. With offset 4 and a pending 8 the address is base + 12.
// Each step is skipped once an earlier one has failed, so no NULL operand reaches a builder.
lir_node *lir_gen_atomic_counter(lir_context *context, lir_block *block, const essl_node *node,
                                 const essl_symbol *declaration, lir_node **pending_index, uint32_t opcode)
{
    const lir_type type = lir_gen_type_of(node->type);
    const uint64_t binding = declaration->qualifiers.binding;
    lir_node *base = nullptr;
    if (lir_target_has_shader_resource_tables(context)) {
        lir_node *set = lir_select_resource_set_index(context, block, lir_pmem_counter_set, nullptr);
        // No set of its own: the first.
        if (set == nullptr)
            set = lir_pmem_word(context, block, 0);
        // With resource tables the binding is the index itself; the branch below needs it scaled
        // to a byte offset.
        lir_node *index = set != nullptr ? lir_pmem_word(context, block, binding) : nullptr;
        base = index != nullptr ? lir_gen_srt_read_address(context, block, lir_pmem_raw_pointer, index, set) : nullptr;
    } else {
        lir_node *entry = lir_pmem_word(context, block, binding * lir_pmem_counter_entry_bytes);
        base = entry != nullptr
                   ? lir_gen_builtin_uniform_load(context, block, lir_pmem_counter_uniform, entry, lir_pmem_raw_pointer)
                   : nullptr;
    }
    // Built with 64 bits to match the pointer it is added to.
    lir_node *offset = base != nullptr
                           ? lir_build_int_const(context, block, declaration->qualifiers.offset, 1, LIR_SIZE_CLASS_64)
                           : nullptr;
    // The pending offset belongs to this one counter access. Clearing it keeps the next counter
    // call from adding the same element offset again; with nothing pending, the declared offset is
    // used alone.
    if (offset != nullptr && *pending_index != nullptr) {
        lir_node *element = *pending_index;
        if (lir_type_get_element_size(element->type) != LIR_SIZE_CLASS_64)
            element = lir_node_new_unary(context, block, CMPBE_OP_SEXT, lir_pmem_int64, element);
        offset = element != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, lir_pmem_int64, offset, element)
                                    : nullptr;
        *pending_index = nullptr;
    }
    lir_node *address = offset != nullptr
                            ? lir_node_new_binary(context, block, CMPBE_OP_ADD, lir_pmem_raw_pointer, base, offset)
                            : nullptr;
    if (address == nullptr)
        return nullptr;
    if (opcode == CMPBE_OP_ATOMIC_INC)
        return lir_gen_atomic_unary(context, block, type, CMPBE_OP_ATOMIC_INC, address);
    // The atomic yields the value before the decrement, while the built-in must return the one
    // after it, so -1 is added. A 32-bit counter at 5 gives 5 + 0xFFFFFFFF = 4; at 0 it gives
    // 0xFFFFFFFF, the same wrap as in memory. The addition uses the guard's result, not the bare
    // atomic.
    if (opcode == CMPBE_OP_ATOMIC_DEC) {
        lir_node *old = lir_gen_atomic_unary(context, block, type, CMPBE_OP_ATOMIC_DEC, address);
        lir_node *minus_one =
            old != nullptr ? lir_build_int_const_of_type(context, block, type, ~uint64_t(0)) : nullptr;
        return minus_one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, type, old, minus_one) : nullptr;
    }
    // The counter's value: an atomic or with 0, which writes nothing.
    lir_node *zero = lir_build_int_const_of_type(context, block, type, 0);
    return zero != nullptr ? lir_build_binary(context, block, CMPBE_OP_ATOMIC_OR, type, address, zero) : nullptr;
}

// Turns image and packed coordinate into a raw address, after which an image atomic is built just
// like a buffer atomic. The layered flag matters only for packing the coordinate.
lir_node *lir_gen_image_atomic(lir_context *context, lir_type type, lir_block *block, uint32_t opcode, bool layered,
                               lir_node *image, lir_node *coordinate, lir_node *data, lir_node *compare)
{
    lir_node *word = lir_gen_image_coords(context, block, coordinate, layered);
    lir_node *address = word != nullptr
                            ? lir_node_new_binary(context, block, CMPBE_OP_MEM_196, lir_pmem_raw_pointer, image, word)
                            : nullptr;
    if (address == nullptr)
        return nullptr;
    // imageAtomicCompSwap (image, P, compare, data) comes with its compare
    // value as data and its data as compare; the node takes them in the
    // order of the buffer form: address, compare value, new value.
    if (opcode == CMPBE_OP_ATOMIC_CMPXCHG)
        return compare != nullptr ? lir_gen_atomic_ternary(context, block, type, opcode, address, data, compare)
                                  : nullptr;
    // compare is ignored for all other opcodes and may be NULL there.
    return lir_gen_atomic_binary(context, block, type, opcode, address, data);
}

// The result type alone decides what is loaded; the address contributes only its bits, because it
// is cast to a raw pointer first.
lir_node *lir_gen_load32(lir_context *context, lir_block *block, lir_type result, lir_node *address, lir_node *offset)
{
    lir_node *pointer = lir_pmem_raw_address(context, block, address, offset);
    return pointer != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, result, 1, pointer) : nullptr;
}

// A NULL offset makes the address helper return the cast pointer without an addition.
lir_node *lir_gen_load32_base(lir_context *context, lir_block *block, lir_type result, lir_node *address)
{
    return lir_gen_load32(context, block, result, address, nullptr);
}

lir_node *lir_gen_store32(lir_context *context, lir_block *block, lir_node *address, lir_node *offset, lir_node *value)
{
    // The address is complete before the store is built. The stored type is that of value, which
    // must therefore not be NULL.
    lir_node *pointer = lir_pmem_raw_address(context, block, address, offset);
    if (pointer == nullptr)
        return nullptr;
    const uint8_t previous = context->no_store_wrap;
    context->no_store_wrap = 1;
    lir_node *store = lir_build_store(context, block, CMPBE_OP_STORE, value->type, 1, 0, pointer, value);
    if (store != nullptr)
        context->no_store_wrap = previous;
    return store;
}

lir_node *lir_gen_store32_base(lir_context *context, lir_block *block, lir_node *address, lir_node *value)
{
    return lir_gen_store32(context, block, address, nullptr, value);
}

lir_node *lir_gen_tile_buffer_read(lir_context *context, lir_block *block, const essl_node *node,
                                   lir_node *const *operands)
{
    const uint32_t op = node->op.number;
    // The range test protects the table index below: the four ids 235 to 238 map to rows 0 to 3,
    // so 237 picks row 2.
    if (op < LIR_PMEM_TILE_READ_RGBA16 || op > LIR_PMEM_TILE_READ_RGB9E5 ||
        !lir_gen_operands_present(node, operands, 2))
        return nullptr;
    const lir_pmem_tile_kind &kind = lir_pmem_tile_kinds[op - LIR_PMEM_TILE_READ_RGBA16];
    lir_node *all = lir_pmem_word(context, block, lir_pmem_all_samples);
    lir_node *descriptor =
        all != nullptr ? lir_pmem_word(context, block, lir_pmem_v7(context) ? kind.descriptor_v7 : kind.descriptor)
                       : nullptr;
    // The call's two operands are passed on unchanged as the first two of the read; sample word
    // and descriptor are supplied here.
    lir_node *read = descriptor != nullptr ? lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, kind.read_type,
                                                                  operands[0], operands[1], all, descriptor)
                                           : nullptr;
    if (read == nullptr)
        return nullptr;
    // Four-lane rows have the same lane width in both types, 4 x 16 or 4 x 32 bits, so
    // reinterpreting the bits is enough.
    if (lir_type_get_vector_width(kind.result_type) == 4)
        return lir_node_new_unary(context, block, CMPBE_OP_BITCAST, kind.result_type, read);
    // The three-lane formats are read as four lanes; the identity swizzle keeps lanes 0 to 2 in
    // order and leaves out lane 3.
    lir_swizzle lanes;
    lir_swizzle_identity(&lanes, 3);
    return lir_node_new_swizzle(context, block, kind.result_type, lir_swizzle_low(&lanes), lir_swizzle_high(&lanes),
                                read);
}

// Asks the tile buffer for the comparison through a special target word, so the samples aren't
// read and compared one by one. The call's only operand takes the second place of the read.
lir_node *lir_gen_all_samples_equal(lir_context *context, lir_block *block, const essl_node *node,
                                    lir_node *const *operands)
{
    if (!lir_gen_operands_present(node, operands, 1) || node->type == nullptr)
        return nullptr;
    lir_node *target = lir_pmem_word(context, block, lir_pmem_sample_equality_target);
    lir_node *all = target != nullptr ? lir_pmem_word(context, block, lir_pmem_all_samples) : nullptr;
    lir_node *descriptor = all != nullptr ? lir_pmem_word(context, block,
                                                          lir_pmem_v7(context) ? lir_pmem_sample_equality_descriptor_v7
                                                                               : lir_pmem_sample_equality_descriptor)
                                          : nullptr;
    lir_node *read = descriptor != nullptr ? lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, lir_pmem_int32,
                                                                  target, operands[0], all, descriptor)
                                           : nullptr;
    lir_node *equal =
        read != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_BITCAST, lir_pmem_bool32, read) : nullptr;
    const lir_type type = lir_gen_type_of(node->type);
    // This also returns NULL when the read or the cast failed. A result type of 32 bits or more
    // takes the 32-bit bool as it is; only a narrower one needs the extra node.
    if (equal == nullptr || lir_type_get_element_size(type) >= LIR_SIZE_CLASS_32)
        return equal;
    return lir_node_new_unary(context, block, CMPBE_OP_BOOL_NARROW, type, equal);
}

// Converts a value between formats by a round trip through the tile: the write descriptor encodes
// it and the read descriptor decodes it. Both descriptor words have to be at least 32 bits wide,
// so narrower ones are zero-extended, which leaves their numeric value unchanged.
lir_node *lir_gen_store_load_convert(lir_context *context, lir_block *block, lir_type result, lir_node *write_word,
                                     lir_node *read_word, lir_node *value)
{
    if (lir_type_get_element_size(write_word->type) < LIR_SIZE_CLASS_32)
        write_word = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_pmem_int32, write_word);
    // write_word is tested first because its own extension may just have failed; the read word is
    // then left alone and the next test ends the chain.
    if (write_word != nullptr && lir_type_get_element_size(read_word->type) < LIR_SIZE_CLASS_32)
        read_word = lir_node_new_unary(context, block, CMPBE_OP_ZEXT, lir_pmem_int32, read_word);
    lir_node *zero = read_word != nullptr && write_word != nullptr ? lir_pmem_word(context, block, 0) : nullptr;
    lir_node *sample = zero != nullptr ? lir_pmem_word(context, block, 0) : nullptr;
    // The coverage comes from a system value at run time, while the two words before it are
    // constant 0.
    lir_node *coverage =
        sample != nullptr ? lir_node_new_unchained(context, block, CMPBE_OP_SYSVAL_76, lir_pmem_int32) : nullptr;
    return coverage != nullptr ? lir_gen_tile_write_then_read(context, block, zero, sample, coverage, write_word,
                                                              value->type, value, read_word, result)
                               : nullptr;
}

// Builds a tile read whose location word says which member to fetch. The address serves only to
// find the member's offset; the format comes from the accessed symbol and, with the result's lane
// width, determines the descriptor.
lir_node *lir_gen_local_storage_read(lir_gen_state *state, essl_node *access, lir_type result, lir_node *address)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const uint32_t format = essl_symbol_pls_format(access);
    lir_node *offset = lir_pmem_local_storage_offset(context, block, address);
    lir_node *sixteen = offset != nullptr ? lir_pmem_word(context, block, 16) : nullptr;
    // The location word holds the offset in its upper 16 bits and 1 in the lower ones: offset 12
    // gives 12 << 16 = 0xC0000, then 0xC0001 after the OR. Offsets therefore have to stay below
    // 65536, or their upper bits are shifted out.
    lir_node *shifted = sixteen != nullptr
                            ? lir_node_new_binary(context, block, CMPBE_OP_SHL, lir_pmem_int32, offset, sixteen)
                            : nullptr;
    lir_node *one = shifted != nullptr ? lir_pmem_word(context, block, 1) : nullptr;
    lir_node *location =
        one != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_OR, lir_pmem_int32, shifted, one) : nullptr;
    lir_node *target = location != nullptr ? lir_pmem_word(context, block, lir_pmem_local_storage_target) : nullptr;
    lir_node *sample = target != nullptr ? lir_pmem_word(context, block, lir_pmem_local_storage_sample) : nullptr;
    lir_node *descriptor =
        sample != nullptr
            ? lir_pmem_word(context, block,
                            lir_gen_pls_descriptor_word(context, format, lir_type_get_element_size(result)))
            : nullptr;
    lir_node *read = descriptor != nullptr ? lir_build_quaternary(context, block, CMPBE_OP_TILE_READ, result, target,
                                                                  sample, location, descriptor)
                                           : nullptr;
    // The flag is kept on the unit, so it outlasts this call. It is set only once the read node
    // exists; a failed build leaves it as it was.
    if (read != nullptr)
        state->unit->local_storage_read = 1;
    return read;
}

// Dispatches on the built-in id by ranges that don't overlap, so the order of the tests among them
// doesn't matter. Operands must already be lowered, in the order of the node's children.
lir_node *lir_gen_memory_builtin(lir_gen_state *state, essl_node *node, lir_node *const *operands)
{
    lir_context *context = state->context;
    lir_block *block = state->block;
    const uint32_t op = node->op.number;
    // Barriers come before the type test because they use neither type nor operands.
    if (op >= LIR_PMEM_BARRIER && op <= LIR_PMEM_GROUP_MEMORY_BARRIER)
        return lir_pmem_barrier(context, block, op);
    // The helpers below read node->type, several of them without a test of their own, so this
    // check has to stay ahead of them.
    if (node->type == nullptr)
        return nullptr;
    if (op >= LIR_PMEM_ATOMIC_ADD && op <= LIR_PMEM_ATOMIC_XOR)
        return lir_pmem_buffer_atomic(state, node, operands);
    if (op >= LIR_PMEM_ATOMIC_COUNTER && op <= LIR_PMEM_ATOMIC_COUNTER_INCREMENT)
        return lir_pmem_counter(state, node);
    if (op >= LIR_PMEM_IMAGE_SIZE && op <= LIR_PMEM_IMAGE_STORE)
        return lir_pmem_image_call(state, node, operands);
    if (op >= LIR_PMEM_IMAGE_ATOMIC_ADD && op <= LIR_PMEM_IMAGE_ATOMIC_XOR)
        return lir_pmem_image_atomic(state, node, operands);
    if (op == LIR_PMEM_LOAD_EXPLICIT || op == LIR_PMEM_STORE_EXPLICIT)
        return lir_pmem_explicit(context, block, node, operands);
    if (op >= LIR_PMEM_TILE_READ_RGBA16 && op <= LIR_PMEM_TILE_READ_RGB9E5)
        return lir_gen_tile_buffer_read(context, block, node, operands);
    if (op == LIR_PMEM_ALL_SAMPLES_EQUAL)
        return lir_gen_all_samples_equal(context, block, node, operands);
    if (op == LIR_PMEM_LOAD32 || op == LIR_PMEM_STORE32)
        return lir_pmem_raw_access(context, block, node, operands);
    // The operands are the write descriptor, the read descriptor and the value, in that order.
    if (op == LIR_PMEM_STORE_LOAD_CONVERT)
        return lir_gen_operands_present(node, operands, 3)
                   ? lir_gen_store_load_convert(context, block, lir_gen_type_of(node->type), operands[0], operands[1],
                                                operands[2])
                   : nullptr;
    // An id outside the ranges gives NULL, the same result as a failed build, so the caller can't
    // tell the two apart by the return value.
    return nullptr;
}
