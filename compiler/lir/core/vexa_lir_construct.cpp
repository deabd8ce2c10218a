// Typed node constructors.

#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

constexpr lir_type LIRP_IVEC3 = 0x00030202u;
constexpr lir_type LIRP_INT = 0x00010202u;

lir_node *lirp_add_operands(lir_node *node, uint32_t count, lir_node *const *operands)
{
    if (node == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; i++)
        if (!lir_node_add_operand(node, i, operands[i]))
            return nullptr;
    return node;
}

lir_node *lirp_new(lir_block *block, uint32_t opcode, lir_type type, uint32_t count, lir_node *const *operands)
{
    return lirp_add_operands(lir_node_new(block, opcode, type), count, operands);
}

lir_node *lirp_new_imm(lir_block *block, uint32_t opcode, lir_type type, uint32_t immediate, uint32_t count,
                       lir_node *const *operands)
{
    lir_node *node = lir_node_new(block, opcode, type);
    if (node == nullptr)
        return nullptr;
    node->payload.imm.value = immediate;
    return lirp_add_operands(node, count, operands);
}

lir_node *lirp_new_symbol(lir_block *block, uint32_t opcode, lir_type type, lir_symbol *symbol)
{
    lir_node *node = lir_node_new(block, opcode, type);
    if (node != nullptr)
        node->payload.symbol = symbol;
    return node;
}

lir_node *lirp_new_tex(lir_block *block, uint32_t opcode, lir_type type, const uint32_t w[6], uint16_t h2,
                       uint32_t count, lir_node *const *operands)
{
    lir_node *node = lir_node_new(block, opcode, type);
    if (node == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < 6; i++)
        node->payload.tex.w[i] = w[i];
    node->payload.tex.h2 = h2;
    return lirp_add_operands(node, count, operands);
}

lir_node *lirp_new_list(lir_block *block, uint32_t opcode, uint32_t count, lir_node *const *values)
{
    return lirp_new(block, opcode, 0, values != nullptr ? count : 0, values);
}

} // namespace

lir_node *lir_node_new_unchained(lir_context *context, lir_block *block, uint32_t opcode, lir_type type)
{
    if (opcode == CMPBE_OP_UNDEF && lir_type_get_kind(type) != LIR_TYPE_KIND_NONE &&
        lir_context_has_ir_state(context, LIR_IR_STATE_LATE_EXPANDED))
        return lir_build_zero_const(context, block, type);
    return lir_node_new(block, opcode, type);
}

lir_node *lir_node_new_unary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a)
{
    lir_node *ops[] = {a};
    return lirp_new(block, opcode, type, 1, ops);
}

lir_node *lir_node_new_binary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b)
{
    lir_node *ops[] = {a, b};
    return lirp_new(block, opcode, type, 2, ops);
}

lir_node *lir_node_new_ternary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c)
{
    lir_node *ops[] = {a, b, c};
    return lirp_new(block, opcode, type, 3, ops);
}

lir_node *lir_node_new_quaternary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                  lir_node *b, lir_node *c, lir_node *d)
{
    lir_node *ops[] = {a, b, c, d};
    return lirp_new(block, opcode, type, 4, ops);
}

lir_node *lir_node_new_quinary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                               lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    lir_node *ops[] = {a, b, c, d, e};
    return lirp_new(block, opcode, type, 5, ops);
}

lir_node *lir_node_new_senary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b,
                              lir_node *c, lir_node *d, lir_node *e, lir_node *f)
{
    lir_node *ops[] = {a, b, c, d, e, f};
    return lirp_new(block, opcode, type, 6, ops);
}

lir_node *lir_node_new_septenary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                 lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g)
{
    lir_node *ops[] = {a, b, c, d, e, f, g};
    return lirp_new(block, opcode, type, 7, ops);
}

lir_node *lir_node_new_octonary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a,
                                lir_node *b, lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g,
                                lir_node *h)
{
    lir_node *ops[] = {a, b, c, d, e, f, g, h};
    return lirp_new(block, opcode, type, 8, ops);
}

lir_node *lir_node_new_nonary(lir_context *, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b,
                              lir_node *c, lir_node *d, lir_node *e, lir_node *f, lir_node *g, lir_node *h, lir_node *i)
{
    lir_node *ops[] = {a, b, c, d, e, f, g, h, i};
    return lirp_new(block, opcode, type, 9, ops);
}

lir_node *lir_node_new_unary_imm(lir_context *, lir_block *block, uint32_t opcode, lir_type type, uint32_t immediate,
                                 lir_node *a)
{
    lir_node *ops[] = {a};
    return lirp_new_imm(block, opcode, type, immediate, 1, ops);
}

lir_node *lir_node_new_binary_imm(lir_context *, lir_block *block, uint32_t opcode, lir_type type, uint32_t immediate,
                                  lir_node *a, lir_node *b)
{
    lir_node *ops[] = {a, b};
    return lirp_new_imm(block, opcode, type, immediate, 2, ops);
}

lir_node *lir_node_new_unary_imm2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                  uint32_t immediate, lir_node *a)
{
    return lir_node_new_unary_imm(context, block, opcode, type, immediate, a);
}

lir_node *lir_node_new_binary_imm2(lir_context *context, lir_block *block, uint32_t opcode, lir_type type,
                                   uint32_t immediate, lir_node *a, lir_node *b)
{
    return lir_node_new_binary_imm(context, block, opcode, type, immediate, a, b);
}

lir_node *lir_node_new_alloca(lir_context *, lir_block *block, lir_type type, uint64_t size, uint32_t alignment)
{
    lir_node *node = lir_node_new(block, CMPBE_OP_ALLOCA, type);
    if (node == nullptr)
        return nullptr;
    node->payload.alloca.size = size;
    node->payload.alloca.alignment = alignment;
    return cmpbep_ptr_set_insert(&block->function->allocas, node) ? node : nullptr;
}

lir_node *lir_node_new_symbol_address(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol)
{
    return lirp_new_symbol(block, CMPBE_OP_SYMBOL_ADDRESS, type, symbol);
}

lir_node *lir_node_new_symbol_pointer(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol)
{
    return lirp_new_symbol(block, CMPBE_OP_SYMBOL_POINTER, type, symbol);
}

lir_node *lir_node_new_symbol_int_ref(lir_context *, lir_block *block, lir_type type, lir_symbol *symbol)
{
    return lirp_new_symbol(block, CMPBE_OP_SYMBOL_INT_REF, type, symbol);
}

lir_node *lir_node_new_void_imm(lir_block *block, uint32_t opcode, uint32_t immediate, uint32_t flag0, uint32_t flag1)
{
    lir_node *node = lir_node_new(block, opcode, 0);
    if (node == nullptr)
        return nullptr;
    node->payload.imm.value = immediate;
    node->payload.imm.flags = static_cast<uint8_t>((flag0 & 1u) | (flag1 & 1u) << 1);
    return node;
}

lir_node *lir_node_new_mem198(lir_context *, lir_block *block, uint32_t immediate, lir_node *a, lir_node *b,
                              lir_node *c, lir_node *d, lir_node *e)
{
    lir_node *ops[] = {a, b, c, d, e};
    return lirp_new_imm(block, CMPBE_OP_MEM_198, 0, immediate, 5, ops);
}

lir_node *lir_node_new_tex162(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint32_t w3, uint32_t w4, lir_node *a)
{
    const uint32_t w[6] = {w0, w1, w2, w3, w4, 0};
    lir_node *ops[] = {a};
    return lirp_new_tex(block, CMPBE_OP_TEX_162, type, w, 0, 1, ops);
}

lir_node *lir_node_new_tex163(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint32_t w4, uint32_t w5, uint16_t h2, lir_node *a, lir_node *b, lir_node *c, lir_node *d)
{
    const uint32_t w[6] = {w0, w1, w2, 0, w4, w5};
    lir_node *ops[] = {a, b, c, d};
    return lirp_new_tex(block, CMPBE_OP_TEX_163, type, w, h2, 4, ops);
}

lir_node *lir_node_new_tex164(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint32_t w4, uint32_t w5, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    const uint32_t w[6] = {w0, w1, w2, 0, w4, w5};
    lir_node *ops[] = {a, b, c, d, e};
    return lirp_new_tex(block, CMPBE_OP_TEX_164, type, w, 0, 5, ops);
}

lir_node *lir_node_new_tex165(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e,
                              lir_node *f)
{
    const uint32_t w[6] = {w0, w1, w2, w3, static_cast<uint32_t>(h1) << 16, 0};
    lir_node *ops[] = {a, b, c, d, e, f};
    return lirp_new_tex(block, CMPBE_OP_TEX_165, type, w, 0, 6, ops);
}

lir_node *lir_node_new_tex166(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint16_t h1, uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e,
                              lir_node *f)
{
    const uint32_t w[6] = {w0, w1, w2, w3, static_cast<uint32_t>(h1) << 16, 0};
    lir_node *ops[] = {a, b, c, d, e, f};
    return lirp_new_tex(block, CMPBE_OP_TEX_166, type, w, 0, 6, ops);
}

lir_node *lir_node_new_tex167(lir_context *, lir_block *block, lir_type type, uint32_t w0, uint32_t w1, uint32_t w2,
                              uint32_t w3, lir_node *a, lir_node *b, lir_node *c, lir_node *d, lir_node *e)
{
    const uint32_t w[6] = {w0, w1, w2, w3, 0, 0};
    lir_node *ops[] = {a, b, c, d, e};
    return lirp_new_tex(block, CMPBE_OP_TEX_167, type, w, 0, 5, ops);
}

lir_node *lir_node_new_op227(lir_context *, lir_block *block, uint32_t count, lir_node *const *values)
{
    return lirp_new_list(block, CMPBE_OP_VALUE_LIST_227, count, values);
}

lir_node *lir_node_new_op228(lir_context *, lir_block *block, uint32_t count, lir_node *const *values)
{
    return lirp_new_list(block, CMPBE_OP_VALUE_LIST_228, count, values);
}

lir_node *lir_node_new_ivec3(lir_context *context, lir_block *block, uint32_t opcode, lir_type requested)
{
    lir_node *node = lir_node_new_unchained(context, block, opcode, LIRP_IVEC3);
    if (node == nullptr || requested != LIRP_INT)
        return node;
    lir_swizzle lane0;
    lir_swizzle_single_lane(&lane0, 0);
    return lir_node_new_swizzle(context, block, requested, lir_swizzle_low(&lane0), lir_swizzle_high(&lane0), node);
}

void lir_node_set_flags_byte(lir_node *node, uint8_t flags)
{
    node->payload.imm.flags = flags;
}
