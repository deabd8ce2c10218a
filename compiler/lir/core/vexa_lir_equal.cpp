// Structural equality and hashing of LIR nodes.

#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_const.h"

namespace {

bool lirp_commutative(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_FADD:
    case CMPBE_OP_FMUL:
    case CMPBE_OP_MUL:
    case CMPBE_OP_AND:
    case CMPBE_OP_NAND:
    case CMPBE_OP_NOR:
    case CMPBE_OP_OR:
    case CMPBE_OP_XNOR:
    case CMPBE_OP_XOR:
    case CMPBE_OP_DOT:
        return true;
    default:
        return false;
    }
}

const lir_node *lirp_mapped(const lir_node *node, const cutils_ptrdict *map)
{
    void *value;
    if (map != nullptr && node != nullptr && cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(node), &value) == 0)
        return static_cast<const lir_node *>(value);
    return node;
}

const lir_node *lirp_operand(const lir_node *node, uint32_t index)
{
    const lir_use *e = lir_node_get_operand_edge(node, index);
    return e != nullptr ? lir_use_source(e) : nullptr;
}

lir_type lirp_operand_type(const lir_node *node)
{
    const lir_node *op = lirp_operand(node, 0);
    return op != nullptr ? op->type : 0;
}

bool lirp_payload_equal(const lir_node *a, const lir_node *b)
{
    uint32_t op = a->opcode;
    if ((op >= CMPBE_OP_BITCMP && op <= CMPBE_OP_ICMP_ANY) || op == CMPBE_OP_BARRIER || op == CMPBE_OP_BARRIER_PATCH ||
        op == CMPBE_OP_PARAMETER || op == CMPBE_OP_CALL_RESULT)
        return a->payload.imm.value == b->payload.imm.value;
    if (op == CMPBE_OP_BITCAST)
        return lirp_operand_type(a) == lirp_operand_type(b);
    if (op >= CMPBE_OP_FEXT && op <= CMPBE_OP_ZEXT)
        return a->payload.imm.value == b->payload.imm.value && lirp_operand_type(a) == lirp_operand_type(b);
    switch (op) {
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
        return a->payload.symbol == b->payload.symbol;
    case CMPBE_OP_CALL:
        return a->payload.call.function == b->payload.call.function;
    case CMPBE_OP_CONSTANT:
        // Both lane rows have a's type: the types are equal here.
        for (uint32_t i = 0; i < lir_type_get_vector_width(a->type); i++)
            if (lir_const_get_lane_bits(a, i) != lir_const_get_lane_bits(b, i))
                return false;
        return true;
    case CMPBE_OP_SWIZZLE:
    case CMPBE_OP_COMBINE:
        for (uint32_t i = 0; i < lir_type_get_vector_width(a->type) && i < 16; i++)
            if (a->payload.swizzle.sel[i] != b->payload.swizzle.sel[i])
                return false;
        return true;
    case CMPBE_OP_TEX_162:
    case CMPBE_OP_TEX_163:
    case CMPBE_OP_TEX_164:
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
    case CMPBE_OP_TEX_167:
        return lir_texture_payload_equal(a, b);
    case CMPBE_OP_ALLOCA:
        return false;
    case CMPBE_OP_LOAD:
        return a->payload.imm.value == b->payload.imm.value && a->payload.imm.flags == b->payload.imm.flags;
    default:
        return true;
    }
}

// Everything but the opcode test: types, the classes that never compare
// equal, pinning, payload and operands compared at depth + 1.
bool lirp_equal_body(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit, const cutils_ptrdict *map)
{
    if (a->type != b->type)
        return false;
    uint32_t op = a->opcode;
    if ((op >= CMPBE_OP_ATOMIC_ADD && op <= CMPBE_OP_ATOMIC_XOR) || op == CMPBE_OP_LOAD_U || op == CMPBE_OP_STORE_U)
        return false;
    if (lir_node_is_pinned(a) != lir_node_is_pinned(b))
        return false;
    if (lir_node_is_pinned(a) &&
        (a->block != b->block || !lir_node_order_preds_within(a, b) || !lir_node_order_preds_within(b, a)))
        return false;
    if (op == CMPBE_OP_PHI)
        return false;
    uint32_t count = lir_node_num_operands(a);
    if (count != lir_node_num_operands(b))
        return false;
    if (!lirp_payload_equal(a, b))
        return false;
    for (uint32_t j = 0; j < count; j++) {
        const lir_node *x = lirp_mapped(lirp_operand(a, j), map);
        const lir_node *y = lirp_mapped(lirp_operand(b, j), map);
        if (x != nullptr && y != nullptr && lir_node_equal_at_depth(x, y, depth + 1, limit, map))
            continue;
        if (!lirp_commutative(op) || count != 2)
            return false;
        // Swapped operands count only when they are the very same nodes.
        return lirp_mapped(lirp_operand(a, 0), map) == lirp_mapped(lirp_operand(b, 1), map) &&
               lirp_mapped(lirp_operand(a, 1), map) == lirp_mapped(lirp_operand(b, 0), map);
    }
    return true;
}

uint32_t lirp_weighted_words(const lir_node *node, const uint32_t (&index)[5])
{
    static const uint32_t weights[5] = {1, 2, 3, 5, 7};
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 5; i++)
        sum += weights[i] * node->payload.tex.w[index[i]];
    return sum;
}

uint32_t lirp_payload_term(const lir_node *node)
{
    uint32_t op = node->opcode;
    if (op >= CMPBE_OP_FEXT && op <= CMPBE_OP_ZEXT)
        return 7 * node->payload.imm.value;
    uint32_t lanes = lir_type_get_vector_width(node->type);
    uint32_t sum = 0;
    switch (op) {
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_CONSTANT:
    case CMPBE_OP_SYMBOL_INT_REF:
    case CMPBE_OP_PHI:
    case CMPBE_OP_ALLOCA:
        return lir_node_payload_hash(node);
    case CMPBE_OP_SWIZZLE:
        for (uint32_t i = 0; i < lanes && i < 16; i++)
            sum += static_cast<uint32_t>(node->payload.swizzle.sel[i]) * i + i;
        return sum;
    case CMPBE_OP_COMBINE:
        for (uint32_t i = 0; i < lanes && i < 16; i++)
            sum += static_cast<uint32_t>(node->payload.swizzle.sel[i]) * i;
        return sum;
    case CMPBE_OP_TEX_162:
        return lirp_weighted_words(node, {0, 1, 2, 3, 4});
    case CMPBE_OP_TEX_163:
    case CMPBE_OP_TEX_164:
        return lirp_weighted_words(node, {0, 1, 2, 4, 5});
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
    case CMPBE_OP_TEX_167:
        return node->payload.tex.w[0] + 2 * node->payload.tex.w[1] + 3 * node->payload.tex.w[2] +
               5 * node->payload.tex.w[3];
    case CMPBE_OP_BARRIER:
    case CMPBE_OP_BARRIER_PATCH:
        return node->payload.imm.value + 1;
    case CMPBE_OP_LOAD:
        return 2 * node->payload.imm.value + node->payload.imm.flags;
    default:
        return 0;
    }
}

} // namespace

bool lir_node_equal(const lir_node *a, const lir_node *b, uint32_t limit, const cutils_ptrdict *map)
{
    if (a->opcode != b->opcode)
        return false;
    if (a == b)
        return true;
    return lirp_equal_body(a, b, 0, limit, map);
}

bool lir_node_equal_at_depth(const lir_node *a, const lir_node *b, uint32_t depth, uint32_t limit,
                             const cutils_ptrdict *map)
{
    if (depth > limit)
        return false;
    if (a->opcode != b->opcode)
        return false;
    if (a == b)
        return true;
    return lirp_equal_body(a, b, depth, limit, map);
}

bool lir_phi_equal(const lir_node *a, const lir_node *b)
{
    const lir_use *x = lir_node_first_operand_edge(a);
    const lir_use *y = lir_node_first_operand_edge(b);
    for (; x != nullptr && y != nullptr; x = lir_use_next_in(x), y = lir_use_next_in(y)) {
        const cmpbep_graph_node *from_x = x->cfg_edge != nullptr ? x->cfg_edge->header.ends[0] : nullptr;
        const cmpbep_graph_node *from_y = y->cfg_edge != nullptr ? y->cfg_edge->header.ends[0] : nullptr;
        const lir_node *vx = lir_use_source(x);
        const lir_node *vy = lir_use_source(y);
        if (from_x != from_y || vx->opcode != vy->opcode)
            return false;
        if (vx != vy && !lirp_equal_body(vx, vy, 0, 2, nullptr))
            return false;
    }
    return x == nullptr && y == nullptr;
}

bool lir_node_order_preds_within(const lir_node *a, const lir_node *b)
{
    for (const lir_use *e = lir_node_first_order_pred(a); e != nullptr; e = lir_use_next_in(e)) {
        const lir_node *p = lir_use_source(e);
        if (p == a || p == b)
            continue;
        bool found = false;
        for (const lir_use *f = lir_node_first_order_pred(b); f != nullptr && !found; f = lir_use_next_in(f))
            found = lir_use_source(f) == p;
        if (!found)
            return false;
    }
    return true;
}

bool lir_texture_payload_equal(const lir_node *a, const lir_node *b)
{
    const uint32_t *x = a->payload.tex.w;
    const uint32_t *y = b->payload.tex.w;
    uint32_t words;
    bool h0 = false;
    switch (a->opcode) {
    case CMPBE_OP_TEX_162:
        words = 5;
        break;
    case CMPBE_OP_TEX_163:
    case CMPBE_OP_TEX_164:
        words = 6;
        break;
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_167:
        words = 4;
        h0 = true;
        break;
    case CMPBE_OP_TEX_166:
        words = 4;
        break;
    default:
        return false;
    }
    for (uint32_t i = 0; i < words; i++)
        if (x[i] != y[i])
            return false;
    return !h0 || static_cast<uint16_t>(x[4]) == static_cast<uint16_t>(y[4]);
}

uint32_t lir_node_hash(const lir_node *node, uint32_t limit)
{
    return lir_node_hash_at_depth(node, 0, limit);
}

uint32_t lir_node_hash_at_depth(const lir_node *node, uint32_t depth, uint32_t limit)
{
    if (depth > limit)
        return 17;
    uint32_t h = node->type != 0 ? lir_type_get_encoding(node->type) + node->opcode + 1 : 0;
    h += lirp_payload_term(node);
    if (node->opcode == CMPBE_OP_PHI)
        return h;
    uint32_t count = lir_node_num_operands(node);
    for (uint32_t i = 0; i < count && h != 0; i++) {
        const lir_node *op = lirp_operand(node, i);
        uint32_t d = op != nullptr ? lir_node_hash_at_depth(op, depth + 1, limit) : 0;
        h = d == 0 ? 0 : h + d;
    }
    return h;
}

uint32_t lir_node_payload_hash(const lir_node *node)
{
    uint32_t sum = 0;
    switch (node->opcode) {
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF: {
        const lir_symbol *symbol = node->payload.symbol;
        if (symbol != nullptr && symbol->name != nullptr)
            for (const char *c = symbol->name; *c != '\0'; c++)
                sum += static_cast<uint8_t>(*c);
        sum += 1;
        return sum != 0 ? sum : 1;
    }
    case CMPBE_OP_CONSTANT:
        for (uint32_t i = 0; i < lir_type_get_vector_width(node->type); i++)
            sum += static_cast<uint32_t>(lir_const_get_lane_bits(node, i));
        return sum != 0 ? sum : 1;
    case CMPBE_OP_UNDEF:
    case CMPBE_OP_ALLOCA:
        return 789;
    default:
        return 0;
    }
}
