// The token form's reader of functions: signatures, blocks with their
// terminators, nodes by operation, types and constants. Node ids and block
// labels of the stream name things only within their function; what the
// reader makes gets new ids from the module's counters.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace {

// Operands a node may have in the stream.
#define LIRP_MAX_OPERANDS 32u
// Lanes of a type.
#define LIRP_MAX_LANES 16u

// Adapts the pool allocator to the callback form that cutils_ptrdict_init takes.
// lir_text_read_function passes the scratch pool along with it, so the pointer given there must be
// a cmpbep_pool for this cast to hold.
void *lirp_dict_alloc(void *pool, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size);
}

bool lirp_op(uint32_t token, uint32_t *code)
{
    return lir_opcode_from_token(token, code);
}

// A VAL token whose id the function's value map holds.
bool lirp_value(lir_text_reader *reader, lir_node **node)
{
    // The id is looked up while the VAL is still the current token, because stepping on replaces
    // stream.number. An id missing from the map fails, so in pass 0 an operand must be defined
    // earlier in the stream than its use.
    void *value = nullptr;
    if (reader->token != LIR_TOKEN_VALUE ||
        cutils_ptrdict_get(&reader->function->values, static_cast<uintptr_t>(reader->stream.number), &value) != 0)
        return false;
    *node = static_cast<lir_node *>(value);
    return lir_text_next(reader);
}

// The token after the current one, without moving on.
uint32_t lirp_peek(const lir_text_reader *reader)
{
    // Only the copy advances, so reader->stream and reader->token stay as they were and the caller
    // can still consume the current token.
    lir_text_stream copy = reader->stream;
    return lir_text_next_token(&copy);
}

// VAL, ... up to LIRP_MAX_OPERANDS. A VAL followed by a COLON is the next
// node, not an operand.
bool lirp_operands(lir_text_reader *reader, lir_node **ops, uint32_t *count)
{
    *count = 0;
    while (reader->token == LIR_TOKEN_VALUE && lirp_peek(reader) != LIR_TOKEN_COLON) {
        // The limit is tested before the slot is written, so ops must have room for
        // LIRP_MAX_OPERANDS entries and a 33rd operand fails. An empty list succeeds with count 0;
        // callers that need operands test the count themselves.
        if (*count == LIRP_MAX_OPERANDS || !lirp_value(reader, &ops[(*count)++]))
            return false;
        if (reader->token != LIR_TOKEN_COMMA)
            return true;
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_VALUE)
            return false;
    }
    return true;
}

// The block of a label token's string.
lir_block *lirp_block(const lir_text_reader *reader, const char *label, uint32_t length)
{
    // Null means that no block was entered under the label. In pass 0 that is normal for a block
    // further down the stream, which is why terminators look up their targets in pass 1 and not
    // earlier.
    return static_cast<lir_block *>(cmpbep_dict_lookup(&reader->function->labels, label, static_cast<int32_t>(length)));
}

// -> LABEL, its string kept for a later lookup.
bool lirp_target(lir_text_reader *reader, const char **label, uint32_t *length)
{
    // The string and its length have to be copied out while the label is the current token, since
    // lir_text_next moves the stream on to another one.
    if (!lir_text_expect(reader, LIR_TOKEN_TARGET) || reader->token != LIR_TOKEN_TARGET_LABEL)
        return false;
    *label = reader->stream.string;
    *length = reader->stream.string_length;
    return lir_text_next(reader);
}

// Appends one type to an array that grows by doubling: 8 slots at first, then 16, then 32. Growth
// moves the array to new scratch memory and leaves the old one in the pool, so *types must be read
// again after a call.
bool lirp_push_type(lir_text_reader *reader, lir_type **types, uint32_t *count, uint32_t *capacity, lir_type type)
{
    if (*count == *capacity) {
        const uint32_t grown = *capacity == 0 ? 8 : *capacity * 2;
        auto *items = static_cast<lir_type *>(cmpbep_pool_alloc(reader->scratch, grown * sizeof(lir_type)));
        if (items == nullptr)
            return false;
        // At the first growth there is no old array, and *types is still null.
        if (*count > 0)
            memcpy(items, *types, *count * sizeof(lir_type));
        *types = items;
        *capacity = grown;
    }
    (*types)[(*count)++] = type;
    return true;
}

// Types separated by COMMA up to the token end (not consumed).
bool lirp_type_list(lir_text_reader *reader, uint32_t end, lir_type **types, uint32_t *count)
{
    // An empty list, where end is already the current token, succeeds with count 0 and a null
    // array. lir_text_read_type accepts almost any token as a type, so it is the test for end
    // after the loop that turns down a malformed list.
    uint32_t capacity = 0;
    *count = 0;
    *types = nullptr;
    while (reader->token != end) {
        lir_type type = 0;
        if (!lir_text_read_type(reader, &type) || !lirp_push_type(reader, types, count, &capacity, type))
            return false;
        if (reader->token != LIR_TOKEN_COMMA)
            break;
        if (!lir_text_next(reader))
            return false;
    }
    return reader->token == end;
}

// Picks the constructor whose arity matches the operand count: with count 3 the ternary one gets
// o[0] to o[2]. Beyond nine there is no constructor and the result is null; lir_text_read_node
// refuses such a count before it gets here.
lir_node *lirp_build(lir_context *context, lir_block *block, uint32_t op, lir_type type, lir_node *const *o,
                     uint32_t count)
{
    switch (count) {
    case 0:
        return lir_node_new_unchained(context, block, op, type);
    case 1:
        return lir_node_new_unary(context, block, op, type, o[0]);
    case 2:
        return lir_node_new_binary(context, block, op, type, o[0], o[1]);
    case 3:
        return lir_node_new_ternary(context, block, op, type, o[0], o[1], o[2]);
    case 4:
        return lir_node_new_quaternary(context, block, op, type, o[0], o[1], o[2], o[3]);
    case 5:
        return lir_node_new_quinary(context, block, op, type, o[0], o[1], o[2], o[3], o[4]);
    case 6:
        return lir_node_new_senary(context, block, op, type, o[0], o[1], o[2], o[3], o[4], o[5]);
    case 7:
        return lir_node_new_septenary(context, block, op, type, o[0], o[1], o[2], o[3], o[4], o[5], o[6]);
    case 8:
        return lir_node_new_octonary(context, block, op, type, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
    case 9:
        return lir_node_new_nonary(context, block, op, type, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
    default:
        return nullptr;
    }
}

// Operations whose generic form has no operand list.
bool lirp_without_operands(uint32_t op)
{
    // For these codes lir_text_read_node skips the operand list, count stays 0 and lirp_build
    // takes lir_node_new_unchained. An operation that is not listed must have at least one operand
    // in the generic form, so a new one without operands has to be added here.
    return op == 60 || (op >= 71 && op <= 73) || (op >= 75 && op <= 79) || op == 81 || (op >= 220 && op <= 222) ||
           op == 230 || op == 231;
}

// Operations that may carry ALIGN ( INT ) and a memory flag ahead of their type. For any other
// operation lir_text_read_node does not look for these tokens, and lir_text_read_type would take
// them for a void type.
bool lirp_is_memory(uint32_t op)
{
    return op == CMPBE_OP_LOAD || op == CMPBE_OP_MEM_198 || op == CMPBE_OP_STORE || op == CMPBE_OP_LOAD_U ||
           op == CMPBE_OP_STORE_U || (op >= CMPBE_OP_LOAD_232 && op <= CMPBE_OP_STORE_235);
}

// The alignment of a load, store or copy that the stream leaves out.
uint32_t lirp_default_alignment(uint32_t op, lir_type type, lir_node *const *ops, uint32_t count)
{
    // This test comes before the type is looked at: a copy, or an access through a pointer in
    // address space 9, gets 1 whatever its size.
    if (op == CMPBE_OP_MEM_198 || (count > 0 && lir_type_get_kind(ops[0]->type) == LIR_TYPE_KIND_POINTER &&
                                   lir_type_get_address_space(ops[0]->type) == 9))
        return 1;
    // A store's own type is void: its value's type counts.
    if (lir_type_get_kind(type) == LIR_TYPE_KIND_NONE && count > 1)
        type = ops[1]->type;
    // Three lanes count as four and six as eight: three lanes of 4 bytes give 4 * 4 = 16, not 12,
    // and six lanes of 2 bytes give 8 * 2 = 16. Other types use their full size, so four lanes of
    // 4 bytes also give 16.
    const uint32_t element = lir_size_class_bytes(lir_type_get_element_size(type));
    const uint32_t lanes = lir_type_get_vector_width(type);
    return lanes == 3 ? 4 * element : lanes == 6 ? 8 * element : lir_type_get_size_bytes(type);
}

bool lirp_enter(lir_text_reader *reader, uint64_t id, lir_node *node)
{
    // A null node is refused here, so the branches of lirp_node can hand over a constructor's
    // result untested. The insert returns 0 on success.
    return node != nullptr && cutils_ptrdict_insert(&reader->function->values, static_cast<uintptr_t>(id), node) == 0;
}

// The lane string of a swizzle or combine: one character per lane.
bool lirp_lanes(lir_text_reader *reader, uint32_t token, lir_type type, lir_swizzle *sel)
{
    const uint32_t lanes = lir_type_get_vector_width(type);
    // Lanes past the width of the type keep the unused mark, so the whole selector is defined even
    // for a short lane string.
    memset(sel->sel, LIR_SWIZZLE_UNUSED, sizeof sel->sel);
    if (reader->token != token || lanes == 0 || reader->stream.string_length != lanes)
        return false;
    for (uint32_t i = 0; i < lanes; i++) {
        const char c = reader->stream.string[i];
        // '~' gives -1, and the last case serves upper-case letters, since 'A' is 65 and 65 - 55
        // is 10. The string "3~1A" for a type of four lanes thus gives 3, -1, 1, 10. The string
        // must have exactly as many characters as the type has lanes.
        const int v = c == '~' ? -1 : c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 55;
        sel->sel[i] = static_cast<int8_t>(v);
    }
    return lir_text_next(reader);
}

// Payload values gathered by lirp_tex_payload before the node exists and handed to lirp_tex. The w
// entries are named after payload words, and the h entries are values used as 16-bit halves. Which
// of them count depends on the operation; the rest stay 0.
struct lirp_tex_fields {
    uint32_t w[6];
    uint32_t h0, h1, h2;
};

// { [INT] payload tokens } of a texture operation, in any order; unknown
// tokens are passed over.
bool lirp_tex_payload(lir_text_reader *reader, uint32_t op, lirp_tex_fields *f)
{
    memset(f, 0, sizeof *f);
    // For these two operations words 4 and 5 start at 1 and a token clears them, the reverse of
    // the other fields, which start at 0 and are set by a token.
    if (op == CMPBE_OP_TEX_163 || op == CMPBE_OP_TEX_164)
        f->w[4] = f->w[5] = 1;
    if (!lir_text_expect(reader, LIR_TOKEN_BRACE_OPEN))
        return false;
    // The leading integer is required for each texture operation but 162. It becomes word 3 for
    // 163 and 164, and h0 for the later ones. It must come first; the free order holds for the
    // tokens after it.
    if (op != CMPBE_OP_TEX_162) {
        uint64_t v = 0;
        if (!lir_text_read_int(reader, &v))
            return false;
        if (op <= CMPBE_OP_TEX_164)
            f->w[3] = static_cast<uint32_t>(v);
        else
            f->h0 = static_cast<uint32_t>(v);
    }
    // The loop header drops the result of lir_text_next, so the body has to stop on END and on a
    // broken stream itself; without that an unclosed brace would never end the loop. When a field
    // is given twice the last token wins.
    for (; reader->token != LIR_TOKEN_BRACE_CLOSE; lir_text_next(reader)) {
        const uint32_t t = reader->token;
        if (t == LIR_TOKEN_END)
            return false;
        // The same token can set different fields: a HALF token goes to h2 for 163 but to h1 for
        // 165 and 166. HALF and W3 tokens are stored counting from 1, so HALF_1 gives 1 and a
        // field of 0 means that no such token was read.
        if (t == LIR_TOKEN_TEX_W0_SET)
            f->w[0] = 1;
        else if (t == LIR_TOKEN_TEX_W1_ZERO || t == LIR_TOKEN_TEX_W1_OTHER || t == LIR_TOKEN_TEX_W1_TWO)
            f->w[1] = t == LIR_TOKEN_TEX_W1_ZERO ? 0 : t == LIR_TOKEN_TEX_W1_OTHER ? 1 : 2;
        else if (t >= LIR_TOKEN_TEX_W2_0 && t <= LIR_TOKEN_TEX_W2_OTHER)
            f->w[2] = t - LIR_TOKEN_TEX_W2_0;
        else if (op == CMPBE_OP_TEX_162 && (t == LIR_TOKEN_TEX_W3_SET || t == LIR_TOKEN_TEX_W3_CLEAR))
            f->w[3] = t == LIR_TOKEN_TEX_W3_SET;
        else if (op == CMPBE_OP_TEX_162 && (t == LIR_TOKEN_TEX_W4_SET || t == LIR_TOKEN_TEX_W4_CLEAR))
            f->w[4] = t == LIR_TOKEN_TEX_W4_SET;
        else if ((op == CMPBE_OP_TEX_163 || op == CMPBE_OP_TEX_164) && t == LIR_TOKEN_TEX_W4_ZERO)
            f->w[4] = 0;
        else if ((op == CMPBE_OP_TEX_163 || op == CMPBE_OP_TEX_164) && t == LIR_TOKEN_TEX_W5_ZERO)
            f->w[5] = 0;
        else if (t >= LIR_TOKEN_TEX_HALF_1 && t <= LIR_TOKEN_TEX_HALF_4 && op == CMPBE_OP_TEX_163)
            f->h2 = t - LIR_TOKEN_TEX_HALF_1 + 1;
        else if (t >= LIR_TOKEN_TEX_HALF_1 && t <= LIR_TOKEN_TEX_HALF_4 &&
                 (op == CMPBE_OP_TEX_165 || op == CMPBE_OP_TEX_166))
            f->h1 = t - LIR_TOKEN_TEX_HALF_1 + 1;
        else if (op >= CMPBE_OP_TEX_165 && t >= LIR_TOKEN_TEX_W3_1 && t <= LIR_TOKEN_TEX_W3_MORE)
            f->w[3] = t - LIR_TOKEN_TEX_W3_1 + 1;
        else if (op == CMPBE_OP_TEX_166 && t == LIR_TOKEN_TEX_W5_BYTE)
            f->w[5] = 1;
        if (reader->stream.broken)
            return false;
    }
    return lir_text_next(reader);
}

lir_node *lirp_tex(lir_context *context, lir_block *block, uint32_t op, lir_type type, const lirp_tex_fields &f,
                   lir_node *const *o, uint32_t count)
{
    lir_node *n = nullptr;
    // The number of operands the chosen constructor takes itself. Operands from this index on are
    // appended one by one below.
    uint32_t arity = 0;
    switch (op) {
    case CMPBE_OP_TEX_162:
        n = lir_node_new_tex162(context, block, type, f.w[0], f.w[1], f.w[2], f.w[3], f.w[4], o[0]);
        arity = 1;
        break;
    case CMPBE_OP_TEX_163:
        n = lir_node_new_tex163(context, block, type, f.w[0], f.w[1], f.w[2], f.w[4], f.w[5],
                                static_cast<uint16_t>(f.h2), o[0], o[1], o[2], o[3]);
        arity = 4;
        break;
    case CMPBE_OP_TEX_164:
        n = lir_node_new_tex164(context, block, type, f.w[0], f.w[1], f.w[2], f.w[4], f.w[5], o[0], o[1], o[2], o[3],
                                o[4]);
        arity = 5;
        break;
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
        n = (op == CMPBE_OP_TEX_165 ? lir_node_new_tex165 : lir_node_new_tex166)(
            context, block, type, f.w[0], f.w[1], f.w[2], static_cast<uint16_t>(f.h1), f.w[3], o[0], o[1], o[2], o[3],
            o[4], o[5]);
        arity = 6;
        break;
    default:
        n = lir_node_new_tex167(context, block, type, f.w[0], f.w[1], f.w[2], f.w[3], o[0], o[1], o[2], o[3], o[4]);
        arity = 5;
        break;
    }
    if (n == nullptr)
        return nullptr;
    // Here the constructor has no argument for word 3, so the leading integer is stored once the
    // node exists.
    if (op == CMPBE_OP_TEX_163 || op == CMPBE_OP_TEX_164)
        n->payload.tex.w[3] = f.w[3];
    // The low 16 bits take h0 while the upper half keeps what the constructor put there:
    // 0x00030000 with h0 = 0x12 becomes 0x00030012.
    if (op >= CMPBE_OP_TEX_165)
        n->payload.tex.w[4] = (n->payload.tex.w[4] & 0xffff0000u) | (f.h0 & 0xffffu);
    // Just the low byte is replaced, with 1 if the W5_BYTE token was read and 0 if not; the three
    // upper bytes stay.
    if (op == CMPBE_OP_TEX_166)
        n->payload.tex.w[5] = (n->payload.tex.w[5] & ~0xffu) | f.w[5];
    // Surplus operands keep their place in the stream: with an arity of 4 and a count of 6, o[4]
    // and o[5] are added at indexes 4 and 5.
    for (uint32_t i = arity; i < count; i++)
        if (!lir_node_add_operand(n, i, o[i]))
            return nullptr;
    return n;
}

// The phi goes after the phis already at the start of its block.
lir_node *lirp_new_phi(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *phi = lir_node_new_phi(context, block, type);
    if (phi == nullptr)
        return nullptr;
    // Starts after the new phi and runs through the phis that follow it, stopping at the first
    // other node. If C was put ahead of A and B, last ends as B, and moving C behind it gives A,
    // B, C, the order of the stream.
    lir_node *last = nullptr;
    for (lir_node *n = phi->next; n != nullptr && n->opcode == CMPBE_OP_PHI; n = n->next)
        last = n;
    if (last != nullptr) {
        lir_node_move_after(last, phi);
        phi->order_key = 0;
    }
    return phi;
}

// [ VAL , LABEL ] , ... of a phi; added in pass 2, when every value and
// edge exists. An input over no edge of the block would leave nothing for
// its edge.
bool lirp_phi_inputs(lir_text_reader *reader, lir_block *block, lir_node *phi)
{
    while (reader->token == LIR_TOKEN_PHI_OPEN) {
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_VALUE)
            return false;
        // The id is kept as a plain number instead of going through lirp_value, because a phi in a
        // loop may name a value that is defined further down and is not in the map during pass 0.
        const uint64_t id = reader->stream.number;
        if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_COMMA) ||
            reader->token != LIR_TOKEN_TARGET_LABEL)
            return false;
        const char *label = reader->stream.string;
        const uint32_t length = reader->stream.string_length;
        if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PHI_CLOSE))
            return false;
        // Passes 0 and 1 check just the form of the inputs. The edges tested here come from the
        // terminators set in pass 1, so this must not run sooner. An unknown value, an unknown
        // label or a block that does not lead here fails the read.
        if (reader->pass == 2) {
            void *value = nullptr;
            lir_block *pred = lirp_block(reader, label, length);
            if (cutils_ptrdict_get(&reader->function->values, static_cast<uintptr_t>(id), &value) != 0 ||
                pred == nullptr || lir_block_find_edge(pred, block) == nullptr ||
                lir_phi_add_incoming(reader->context, block, phi, static_cast<lir_node *>(value), pred) == nullptr)
                return false;
        }
        if (reader->token != LIR_TOKEN_COMMA)
            return true;
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_PHI_OPEN)
            return false;
    }
    return true;
}

// VAL : form. In pass 0 the node is made and entered under its id; the
// later passes read the same tokens and take it from the value map.
bool lirp_node(lir_text_reader *reader, lir_block *block, lir_node **out)
{
    lir_context *context = reader->context;
    const uint64_t id = reader->stream.number;
    const bool create = reader->pass == 0;
    void *known = nullptr;
    // In pass 0 the id must be new, and later it must be known, so present and create have to
    // differ. This is what refuses a second definition of the same id within a function.
    const bool present = cutils_ptrdict_get(&reader->function->values, static_cast<uintptr_t>(id), &known) == 0;
    if (present == create || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_COLON))
        return false;
    const uint32_t token = reader->token;
    uint32_t op = 0;
    // RETURN_VALUES has no id of its own in the stream: lirp_block_statements sends it to
    // lirp_exit, and here it would be a malformed node.
    if (!lirp_op(token, &op) || op == CMPBE_OP_RETURN_VALUES || !lir_text_next(reader))
        return false;
    // Null in pass 0. In later passes this is the node made before, and the branches below only
    // step over the tokens without changing it, apart from the inputs of a phi in pass 2.
    lir_node *node = static_cast<lir_node *>(known);
    lir_node *ops[LIRP_MAX_OPERANDS] = {};
    uint32_t count = 0;
    lir_type type = 0;
    // A comparison has its condition token ahead of the type. The distance from COND_EQ is stored
    // as the node's immediate, so EQ itself is 0 and the order of the condition tokens matters.
    // Exactly two operands are needed.
    if (op >= CMPBE_OP_BITCMP && op <= CMPBE_OP_ICMP_ANY) {
        const uint32_t c = reader->token;
        if (c < LIR_TOKEN_COND_EQ || c > LIR_TOKEN_COND_FLT || !lir_text_next(reader) ||
            !lir_text_read_type(reader, &type) || !lirp_operands(reader, ops, &count) || count != 2)
            return false;
        if (create)
            node = lir_node_new_binary_imm2(context, block, op, type, c - LIR_TOKEN_COND_EQ, ops[0], ops[1]);
    } else if (op >= 31 && op <= 50) {
        // A conversion without a rounding token gets 0, the same value as ROUND_POSITIVE gives.
        // Only the five operations listed may have the token; with another conversion it would be
        // read as the type.
        uint32_t rounding = 0;
        const bool rounded = op == 38 || op == 39 || op == 40 || op == 48 || op == 49;
        if (rounded && reader->token >= LIR_TOKEN_ROUND_POSITIVE && reader->token <= LIR_TOKEN_ROUND_NEAREST) {
            rounding = reader->token - LIR_TOKEN_ROUND_POSITIVE;
            if (!lir_text_next(reader))
                return false;
        }
        if (!lir_text_read_type(reader, &type) || !lirp_operands(reader, ops, &count) || count != 1)
            return false;
        // Operation 31 takes the plain unary form whatever lir_op_conversion_uses_imm says of it.
        if (create)
            node = op != 31 && lir_op_conversion_uses_imm(op)
                       ? lir_node_new_unary_imm2(context, block, op, type, rounding, ops[0])
                       : lir_node_new_unary(context, block, op, type, ops[0]);
    } else if (op == CMPBE_OP_SYMBOL_ADDRESS || op == CMPBE_OP_SYMBOL_POINTER || op == CMPBE_OP_SYMBOL_INT_REF) {
        if (!lir_text_read_type(reader, &type) || reader->token != LIR_TOKEN_NAME)
            return false;
        // The string is terminated inside the data.
        const char *name = reader->stream.string;
        // A symbol address looks in the address space of its own pointer type, the other two forms
        // in kind 9. The exact kind is tried first and the swap between 3 and 4 is a fallback, so
        // a symbol of the exact kind wins when both exist. The symbol must already be in the
        // module.
        uint32_t kind = op == CMPBE_OP_SYMBOL_ADDRESS ? lir_type_get_address_space(type) : 9;
        lir_symbol *symbol = lir_module_find_symbol(context, name, kind);
        if (symbol == nullptr && kind == 4)
            symbol = lir_module_find_symbol(context, name, 3);
        // The other way too: the samplers of a SPIR-V context are symbols
        // of kind 4 addressed through space-3 pointers.
        else if (symbol == nullptr && kind == 3)
            symbol = lir_module_find_symbol(context, name, 4);
        if (symbol == nullptr || !lir_text_next(reader))
            return false;
        if (create)
            node = op == CMPBE_OP_SYMBOL_ADDRESS   ? lir_node_new_symbol_address(context, block, type, symbol)
                   : op == CMPBE_OP_SYMBOL_POINTER ? lir_node_new_symbol_pointer(context, block, type, symbol)
                                                   : lir_node_new_symbol_int_ref(context, block, type, symbol);
    } else if (op == CMPBE_OP_CALL) {
        // A call has no type token; what follows the optional flag is the callee's name and then
        // the arguments, which may be none.
        const bool flag = reader->token == LIR_TOKEN_FLAG;
        if ((flag && !lir_text_next(reader)) || reader->token != LIR_TOKEN_NAME)
            return false;
        // Only a function read before the call: callees come first.
        auto *callee = static_cast<lir_text_function_entry *>(cmpbep_dict_lookup(
            &reader->functions, reader->stream.string, static_cast<int32_t>(reader->stream.string_length)));
        // The function being read is itself in the dictionary, entered before its body, so a call
        // to itself is found and has to be turned down by comparing the entries.
        if (callee == nullptr || callee == reader->function || !lir_text_next(reader) ||
            !lirp_operands(reader, ops, &count))
            return false;
        // The result is tested before the flag is written. A null node falls through to
        // lirp_enter, which fails the read.
        if (create && (node = lir_node_new_call(context, block, callee->function, count, ops)) != nullptr)
            node->payload.call.flag = flag;
    } else if (op == CMPBE_OP_CONSTANT) {
        // The constant reader gets the create flag because it must step over the value tokens in
        // each pass but build the node just once.
        if (!lir_text_read_type(reader, &type) || !lir_text_read_constant(reader, type, create, block, &node))
            return false;
    } else if (op == CMPBE_OP_PARAMETER) {
        uint64_t index = 0;
        // The parameter nodes hold one slot per parameter.
        if (!lir_text_read_type(reader, &type) || !lir_text_read_int(reader, &index) ||
            index >= reader->function->function->param_count)
            return false;
        if (create)
            node = lir_node_new_parameter(context, block, type, static_cast<uint32_t>(index));
    } else if (op == CMPBE_OP_CALL_RESULT) {
        // The operand has to be a call already read, and the index has to be below that callee's
        // ret_count. The opcode is tested before payload.call is used, since for another operation
        // the payload holds something else.
        lir_node *call = nullptr;
        uint64_t index = 0;
        if (!lir_text_read_type(reader, &type) || !lirp_value(reader, &call) ||
            !lir_text_expect(reader, LIR_TOKEN_COMMA) || !lir_text_read_int(reader, &index) ||
            call->opcode != CMPBE_OP_CALL || index >= call->payload.call.function->ret_count)
            return false;
        if (create)
            node = lir_node_new_call_result(context, block, type, call, static_cast<uint32_t>(index));
    } else if (op == CMPBE_OP_PHI) {
        // The phi is made before its inputs are read. Later nodes can then use it in pass 0, while
        // the inputs follow in pass 2.
        if (!lir_text_read_type(reader, &type) || (create && (node = lirp_new_phi(context, block, type)) == nullptr) ||
            !lirp_phi_inputs(reader, block, node))
            return false;
    } else if (op == CMPBE_OP_TARGET_61) {
        // The integer stands ahead of the generic form, so it is held back until
        // lir_text_read_node has made a node to store it in.
        uint64_t imm = 0;
        if (!lir_text_read_int(reader, &imm) || !lir_text_read_node(reader, block, op, &node))
            return false;
        if (create && node != nullptr)
            node->payload.words[0] = static_cast<uint32_t>(imm);
    } else if (op == CMPBE_OP_SWIZZLE || op == CMPBE_OP_COMBINE) {
        // The lane string can be checked only after the type, whose width fixes its length. A
        // swizzle has one source; a combine takes one or more, up to LIRP_MAX_OPERANDS.
        lir_swizzle sel;
        const uint32_t lanes = op == CMPBE_OP_SWIZZLE ? LIR_TOKEN_SWIZZLE_LANES : LIR_TOKEN_COMBINE_LANES;
        if (!lir_text_read_type(reader, &type) || !lirp_lanes(reader, lanes, type, &sel) ||
            !lirp_operands(reader, ops, &count) || count == 0 || (op == CMPBE_OP_SWIZZLE && count != 1))
            return false;
        if (create)
            node = op == CMPBE_OP_SWIZZLE ? lir_node_new_swizzle(context, block, type, lir_swizzle_low(&sel),
                                                                 lir_swizzle_high(&sel), ops[0])
                                          : lir_build_combine(context, block, type, lir_swizzle_low(&sel),
                                                              lir_swizzle_high(&sel), count, ops);
    } else if (op == CMPBE_OP_EFFECT_80 || op == CMPBE_OP_EFFECT_82) {
        // Word 0 takes the element kind, word 1 the identity value and word 2 the scope. Words
        // without a token stay 0, and a repeated token overwrites the earlier one.
        uint32_t w[3] = {0, 0, 0};
        if (!lir_text_expect(reader, LIR_TOKEN_BRACE_OPEN))
            return false;
        for (; reader->token != LIR_TOKEN_BRACE_CLOSE; lir_text_next(reader)) {
            const uint32_t t = reader->token;
            if (t == LIR_TOKEN_END)
                return false;
            // For operation 82 each token in the braces sets word 0: KIND0 to KIND3 give 0 to 3
            // and any other token gives 4. Operation 80 passes over tokens it does not know.
            if (op == CMPBE_OP_EFFECT_82)
                w[0] = t >= LIR_TOKEN_ELEMENT_KIND0 && t <= LIR_TOKEN_ELEMENT_KIND3 ? t - LIR_TOKEN_ELEMENT_KIND0 : 4;
            else if (t >= LIR_TOKEN_ELEMENT_KIND0 && t <= LIR_TOKEN_ELEMENT_KIND4)
                w[0] = t - LIR_TOKEN_ELEMENT_KIND0;
            else if (t >= LIR_TOKEN_IDENTITY_ZERO && t <= LIR_TOKEN_IDENTITY_F16_INF_X2)
                w[1] = lir_text_identity_value(t);
            else if (t >= LIR_TOKEN_SCOPE0 && t <= LIR_TOKEN_SCOPE3)
                w[2] = t - LIR_TOKEN_SCOPE0;
        }
        if (!lir_text_next(reader) || !lir_text_read_node(reader, block, op, &node))
            return false;
        // Operation 82 writes one payload word and leaves the others as lir_text_read_node made
        // them; operation 80 writes three.
        if (create && node != nullptr)
            memcpy(node->payload.words, w, op == CMPBE_OP_EFFECT_80 ? sizeof w : sizeof w[0]);
    } else if (op >= CMPBE_OP_TEX_162 && op <= CMPBE_OP_TEX_167) {
        // The order in the stream is payload, type, operands. The fields wait in f because the
        // constructors want them together with the type and the operands.
        lirp_tex_fields f;
        if (!lirp_tex_payload(reader, op, &f) || !lir_text_read_type(reader, &type) ||
            !lirp_operands(reader, ops, &count))
            return false;
        if (create)
            node = lirp_tex(context, block, op, type, f, ops, count);
    } else if (op == CMPBE_OP_BARRIER || op == CMPBE_OP_BARRIER_PATCH) {
        // Flags and address spaces are gathered as bit sets, so repeats do no harm. The space
        // tokens at distance 0 and 3 from SPACE_FIRST give 1 | 8 = 9. The flags must come before
        // the spaces, and either list may be empty.
        uint32_t flags = 0, mask = 0;
        for (; reader->token == LIR_TOKEN_BARRIER_FLAG0 || reader->token == LIR_TOKEN_BARRIER_FLAG1;
             lir_text_next(reader))
            flags |= reader->token == LIR_TOKEN_BARRIER_FLAG0 ? 1 : 2;
        // 153 ends the list like any other token.
        for (; reader->token >= LIR_TOKEN_SPACE_FIRST && reader->token < LIR_TOKEN_SPACE_LAST; lir_text_next(reader))
            mask |= 1u << (reader->token - LIR_TOKEN_SPACE_FIRST);
        // Both loops drop the result of lir_text_next, so a stream that broke inside them is
        // noticed here.
        if (reader->stream.broken)
            return false;
        if (create)
            node = lir_node_new_void_imm(block, op, mask, flags & 1, flags >> 1);
    } else if (op == CMPBE_OP_ALLOCA) {
        uint64_t size = 0, alignment = 0;
        if (!lir_text_read_type(reader, &type) || !lir_text_read_int(reader, &size) ||
            !lir_text_expect(reader, LIR_TOKEN_COMMA) || !lir_text_read_int(reader, &alignment))
            return false;
        // An alignment written as 0 becomes 1; other values are passed on as read.
        if (create)
            node =
                lir_node_new_alloca(context, block, type, size, alignment == 0 ? 1 : static_cast<uint32_t>(alignment));
    } else if (op == CMPBE_OP_TILE_READ) {
        // BYTE0 is optional, but after it there must be either BYTE1 or PLAIN, so a form with
        // neither fails. The two bytes are stored on creation from these answers.
        const bool byte0 = reader->token == LIR_TOKEN_TILE_BYTE0;
        if (byte0 && !lir_text_next(reader))
            return false;
        const bool byte1 = reader->token == LIR_TOKEN_TILE_BYTE1;
        if ((!byte1 && reader->token != LIR_TOKEN_TILE_PLAIN) || !lir_text_next(reader) ||
            !lir_text_read_node(reader, block, op, &node))
            return false;
        if (create && node != nullptr) {
            node->payload.bytes[0] = byte0;
            node->payload.bytes[1] = byte1;
        }
    } else if (!lir_text_read_node(reader, block, op, &node)) {
        return false;
    }
    // Entering the node last means that a node cannot name itself as an operand: in pass 0 its id
    // is still unknown while the operands are read.
    if (create && !lirp_enter(reader, id, node))
        return false;
    *out = node;
    return true;
}

// ORDER VAL [<- VAL, ...] right after the node it names.
bool lirp_order(lir_text_reader *reader, lir_block *block, lir_node *node)
{
    // ORDER has to name the node just before it. The caller passes null when no node stands there,
    // at the start of a block or after another ORDER, and that fails.
    lir_node *self = nullptr;
    if (!lir_text_next(reader) || node == nullptr || !lirp_value(reader, &self) || self != node)
        return false;
    lir_text_node_list preds{};
    if (reader->token == LIR_TOKEN_ORDER_PREDS) {
        if (!lir_text_next(reader))
            return false;
        for (;;) {
            lir_node *pred = nullptr;
            // Earlier in the stream: the ordering stays free of cycles.
            if (!lirp_value(reader, &pred) || pred == node || !lir_text_push(reader, &preds, pred))
                return false;
            if (reader->token != LIR_TOKEN_COMMA)
                break;
            if (!lir_text_next(reader))
                return false;
        }
    }
    // The list is read and checked in each pass, but the ordering is applied once, in the last
    // one.
    if (reader->pass != 2)
        return true;
    // The successor is noted before the node is pinned to the end of the block, because the pin
    // can change node->next. Moving the node in front of it again restores the order of the
    // stream; a node that was last has no successor and stays.
    lir_node *following = node->next;
    lir_node_pin_to_block_end(node, block);
    if (following != nullptr && following != node)
        lir_node_move_before(following, node);
    // The stream lists the newest edge first.
    for (uint32_t i = preds.count; i > 0; i--)
        if (lir_node_add_order_edge(block->function, preds.items[i - 1], node) == nullptr)
            return false;
    return true;
}

// Reads one of three forms: a jump with a single target, a jump with a condition and two targets,
// or BRD and BRND with two targets and an optional condition. The tokens are checked in each pass,
// but the block gets its terminator in pass 1.
bool lirp_terminator(lir_text_reader *reader, lir_block *block)
{
    const uint32_t kind = reader->token == LIR_TOKEN_JUMP  ? CMPBE_TERM_KIND_JUMP
                          : reader->token == LIR_TOKEN_BRD ? CMPBE_TERM_KIND_BRD
                                                           : CMPBE_TERM_KIND_BRND;
    const char *label[2] = {nullptr, nullptr};
    uint32_t length[2] = {0, 0};
    lir_node *condition = nullptr;
    if (!lir_text_next(reader))
        return false;
    // A jump followed directly by a target arrow is the unconditional one; any other jump must
    // have a condition.
    const bool single = kind == CMPBE_TERM_KIND_JUMP && reader->token == LIR_TOKEN_TARGET;
    if (single) {
        if (!lirp_target(reader, &label[0], &length[0]))
            return false;
    } else {
        // A missing condition is an error for a jump alone. BRD and BRND may leave it out and then
        // go straight to the COMMA, with condition staying null.
        if (reader->token == LIR_TOKEN_VALUE ? !lirp_value(reader, &condition) : kind == CMPBE_TERM_KIND_JUMP)
            return false;
        if (!lir_text_expect(reader, LIR_TOKEN_COMMA) || !lirp_target(reader, &label[0], &length[0]) ||
            !lir_text_expect(reader, LIR_TOKEN_COMMA) || !lirp_target(reader, &label[1], &length[1]))
            return false;
    }
    // Pass 0 has to be over for a target further down to have its block, and the edges made here
    // must exist before pass 2 ties phi inputs to them.
    if (reader->pass != 1)
        return true;
    lir_block *first = lirp_block(reader, label[0], length[0]);
    lir_block *second = single ? nullptr : lirp_block(reader, label[1], length[1]);
    return first != nullptr && (single || second != nullptr) &&
           lir_block_set_terminator(reader->context, block, kind, condition, first, second) != nullptr;
}

// Turns RETURN_VALUES into the exit of its block. The number of values comes from the signature
// and not from the stream: with ret_count 2 it reads VAL , VAL and with 0 nothing, and a surplus
// value is left for the caller to reject.
bool lirp_exit(lir_text_reader *reader, lir_block *block)
{
    const uint32_t count = reader->function->function->ret_count;
    lir_text_node_list values{};
    if (!lir_text_next(reader))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        lir_node *value = nullptr;
        if ((i > 0 && !lir_text_expect(reader, LIR_TOKEN_COMMA)) || !lirp_value(reader, &value) ||
            !lir_text_push(reader, &values, value))
            return false;
    }
    // The values are looked up in each pass, so they must be defined earlier in the stream, but
    // the exit is made in pass 2.
    return reader->pass != 2 || lir_block_make_exit(reader->context, block, count, values.items) != nullptr;
}

// LABEL, statements, the terminator.
bool lirp_block_statements(lir_text_reader *reader)
{
    // Reads one block from its label up to its terminator. Pass 0 makes the block, so blocks are
    // created in stream order; later passes find it again by label.
    lir_text_function_entry *entry = reader->function;
    const char *label = reader->stream.string;
    const int32_t length = static_cast<int32_t>(reader->stream.string_length);
    lir_block *block = lirp_block(reader, label, static_cast<uint32_t>(length));
    if (reader->pass == 0) {
        // The key is copied to scratch memory before the reader moves on, so the dictionary does
        // not depend on the stream's own string. A label already entered fails.
        char *key = lir_text_copy_string(reader, reader->scratch);
        if (block != nullptr || key == nullptr ||
            (block = lir_block_new(reader->context, entry->function)) == nullptr ||
            !cmpbep_dict_insert(&entry->labels, key, length, block))
            return false;
    }
    // In later passes this catches a label that pass 0 did not enter.
    if (block == nullptr || !lir_text_next(reader))
        return false;
    // The node read last, which is what an ORDER statement refers to.
    lir_node *last = nullptr;
    for (;;) {
        switch (reader->token) {
        case LIR_TOKEN_VALUE:
            if (!lirp_node(reader, block, &last))
                return false;
            break;
        case LIR_TOKEN_ORDER:
            if (!lirp_order(reader, block, last))
                return false;
            // Clearing it allows one ORDER per node; a second in a row fails in lirp_order.
            last = nullptr;
            break;
        case LIR_TOKEN_JUMP:
        case LIR_TOKEN_BRD:
        case LIR_TOKEN_BRND:
            return lirp_terminator(reader, block);
        // An exit ends the block just as a branch does. What comes next must be a label or the
        // closing brace, which lir_text_read_function checks.
        case LIR_TOKEN_OPCODE_BASE + CMPBE_OP_RETURN_VALUES:
            return lirp_exit(reader, block);
        case LIR_TOKEN_LABEL:
        case LIR_TOKEN_BRACE_CLOSE:
            // A block without a terminator (kind 0 and no value, such as
            // the dead block generation opens after a return) is written
            // as its label and nodes alone.
            return true;
        default:
            return false;
        }
    }
}

} // namespace

// Reads a pointer, scalar or vector type and moves past it. Type 0, the void type, is the result
// for a token that is none of these, so success does not prove that a type was written; the
// caller's next check has to catch a misplaced token.
bool lir_text_read_type(lir_text_reader *reader, lir_type *type)
{
    const uint32_t t = reader->token;
    *type = 0;
    // Where a node form leaves its type out.
    if (t == LIR_TOKEN_VALUE || t == LIR_TOKEN_ORDER)
        return true;
    // The distance from P8 is the size class of the pointer, and the address space follows as a
    // token of its own.
    if (t >= LIR_TOKEN_P8 && t <= LIR_TOKEN_P64) {
        uint32_t space = 0;
        if (!lir_text_next(reader) || !lir_text_read_space(reader, &space))
            return false;
        *type = lir_type_make_pointer(t - LIR_TOKEN_P8, space);
        return true;
    }
    uint32_t lanes = 1;
    uint32_t element = t;
    // Form: open, lane count, VECTOR_OF, element, close. A lane count of 0 or above 16 fails, and
    // so does an element that is no integer, float or bool; a scalar in that place would become
    // void. The close token stays current, for the last line to consume.
    if (t == LIR_TOKEN_VECTOR_OPEN) {
        uint64_t n = 0;
        if (!lir_text_next(reader) || !lir_text_read_int(reader, &n) || n == 0 || n > LIRP_MAX_LANES ||
            !lir_text_expect(reader, LIR_TOKEN_VECTOR_OF))
            return false;
        lanes = static_cast<uint32_t>(n);
        element = reader->token;
        if (element < LIR_TOKEN_I8 || element > LIR_TOKEN_B64 || !lir_text_next(reader) ||
            reader->token != LIR_TOKEN_VECTOR_CLOSE)
            return false;
    }
    // The element tokens run in three groups of four sizes: integers, floats, bools. A token at
    // distance 6 from I8 has group 6 / 4 = 1, a float, and size class 6 % 4 = 2. Adding or
    // reordering tokens in this range would break the division.
    if (element >= LIR_TOKEN_I8 && element <= LIR_TOKEN_B64) {
        const uint32_t group = (element - LIR_TOKEN_I8) / 4;
        static const uint32_t kinds[3] = {LIR_TYPE_KIND_INT, LIR_TYPE_KIND_FLOAT, LIR_TYPE_KIND_BOOL};
        *type = lir_type_make(kinds[group], (element - LIR_TOKEN_I8) % 4, lanes);
    }
    // Any other token is a void type.
    return lir_text_next(reader);
}

// Reads one value, or a list in parentheses when the type has several lanes, into a byte image and
// builds the constant from that. Void types are refused. With create false the tokens are checked
// and passed over, and *node is left alone.
bool lir_text_read_constant(lir_text_reader *reader, lir_type type, bool create, lir_block *block, lir_node **node)
{
    const uint32_t kind = lir_type_get_kind(type);
    const uint32_t lanes = lir_type_get_vector_width(type);
    const uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(type));
    // Room for 16 lanes of 8 bytes, 128 in all. The lane test below has to come before the first
    // write.
    uint8_t data[LIRP_MAX_LANES * 8];
    if (kind == LIR_TYPE_KIND_NONE || lanes == 0 || lanes > LIRP_MAX_LANES ||
        (lanes > 1 && !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN)))
        return false;
    for (uint32_t i = 0; i < lanes; i++) {
        uint64_t v = 0;
        if (i > 0 && !lir_text_expect(reader, LIR_TOKEN_COMMA))
            return false;
        // An integer is taken as raw bits for each kind of type, floats included. TRUE and FALSE
        // are allowed for bools alone, and TRUE sets all bits of the element and not just the
        // lowest.
        if (reader->token == LIR_TOKEN_INT)
            v = reader->stream.number;
        else if (kind == LIR_TYPE_KIND_BOOL && (reader->token == LIR_TOKEN_TRUE || reader->token == LIR_TOKEN_FALSE))
            v = reader->token == LIR_TOKEN_TRUE ? ~uint64_t(0) : 0;
        else
            return false;
        // Little-endian lanes of the element size.
        for (uint32_t b = 0; b < bytes; b++)
            data[i * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
        // Moves on after the bytes are stored. With 2-byte elements the value 0x1234 in lane 1 has
        // been written as 0x34 at data[2] and 0x12 at data[3]; bits above the element size are
        // dropped.
        if (!lir_text_next(reader))
            return false;
    }
    if (lanes > 1 && !lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE))
        return false;
    if (create && (*node = lir_build_const_from_bytes(reader->context, block, type, data)) == nullptr)
        return false;
    return true;
}

// Reads the generic form: for memory operations an optional alignment and flag, then the type,
// then the operands. lirp_node falls back to it for operations without a form of their own and
// uses it after reading a special prefix. In passes other than 0 it leaves *node untouched.
bool lir_text_read_node(lir_text_reader *reader, lir_block *block, uint32_t op, lir_node **node)
{
    uint64_t alignment = 0;
    // aligned records that an alignment was written, so an explicit 0 is not mistaken for a
    // missing one and replaced by the default.
    bool aligned = false, flag = false;
    if (lirp_is_memory(op)) {
        if (reader->token == LIR_TOKEN_ALIGN) {
            if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) ||
                !lir_text_read_int(reader, &alignment) || !lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE))
                return false;
            aligned = true;
        }
        flag = reader->token == LIR_TOKEN_MEMORY_FLAG;
        if (flag && !lir_text_next(reader))
            return false;
    }
    lir_type type = 0;
    lir_node *ops[LIRP_MAX_OPERANDS] = {};
    uint32_t count = 0;
    if (!lir_text_read_type(reader, &type))
        return false;
    // Nine is the largest arity lirp_build has a constructor for, although the array holds up to
    // LIRP_MAX_OPERANDS.
    if (!lirp_without_operands(op) && (!lirp_operands(reader, ops, &count) || count == 0 || count > 9))
        return false;
    if (reader->pass != 0)
        return true;
    lir_context *context = reader->context;
    const bool load = op == CMPBE_OP_LOAD || op == CMPBE_OP_LOAD_U;
    const bool store = op == CMPBE_OP_STORE || op == CMPBE_OP_STORE_U;
    if (load || store || op == CMPBE_OP_MEM_198) {
        // The operand counts are checked before the default alignment is worked out and before
        // fixed operand slots are used: one for a load, two for a store, five for the copy.
        if ((load && count != 1) || (store && count != 2) || (op == CMPBE_OP_MEM_198 && count != 5))
            return false;
        // The default needs the operands as well as the type: the address space comes from the
        // first one and a store's size from the second.
        const uint32_t a = aligned ? static_cast<uint32_t>(alignment) : lirp_default_alignment(op, type, ops, count);
        *node = load    ? lir_node_new_unary_imm(context, block, op, type, a, ops[0])
                : store ? lir_node_new_binary_imm(context, block, op, type, a, ops[0], ops[1])
                        : lir_node_new_mem198(context, block, a, ops[0], ops[1], ops[2], ops[3], ops[4]);
        if (*node != nullptr && flag)
            lir_node_set_flags_byte(*node, 1);
    } else {
        *node = lirp_build(context, block, op, type, ops, count);
    }
    return *node != nullptr;
}

// Reads one function in the pass the reader is set to, and must be run with passes 0, 1 and 2 in
// that order over the same text. Pass 0 makes the function, its blocks and nodes; pass 1 sets the
// branches; pass 2 adds phi inputs, orderings and exits, which need the blocks and edges of the
// earlier passes.
bool lir_text_read_function(lir_text_reader *reader)
{
    lir_context *context = reader->context;
    lir_type *rets = nullptr, *params = nullptr;
    uint32_t ret_count = 0, param_count = 0;
    if (!lir_text_expect(reader, LIR_TOKEN_FUNCTION))
        return false;
    // The return types come as a list in braces, as a single type, or not at all when the name
    // follows directly.
    if (reader->token == LIR_TOKEN_BRACE_OPEN) {
        if (!lir_text_next(reader) || !lirp_type_list(reader, LIR_TOKEN_BRACE_CLOSE, &rets, &ret_count) ||
            !lir_text_next(reader))
            return false;
    } else if (reader->token != LIR_TOKEN_NAME) {
        uint32_t capacity = 0;
        lir_type type = 0;
        if (!lir_text_read_type(reader, &type) || !lirp_push_type(reader, &rets, &ret_count, &capacity, type))
            return false;
    }
    if (reader->token != LIR_TOKEN_NAME)
        return false;
    // The name is needed after the parameters and attributes have been read, so it is copied while
    // it is the current token.
    char *name = lir_text_copy_string(reader, reader->scratch);
    if (name == nullptr || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) ||
        !lirp_type_list(reader, LIR_TOKEN_PAREN_CLOSE, &params, &param_count) || !lir_text_next(reader))
        return false;
    bool entry_point = false, flag = false;
    lir_metadata *metadata = nullptr;
    // Attributes may come in any order, and an unknown one fails. They are parsed in each pass,
    // but take effect in pass 0.
    while (reader->token != LIR_TOKEN_BRACE_OPEN) {
        if (reader->token == LIR_TOKEN_ENTRY || reader->token == LIR_TOKEN_FLAG) {
            (reader->token == LIR_TOKEN_ENTRY ? entry_point : flag) = true;
            if (!lir_text_next(reader))
                return false;
        } else if (reader->token != LIR_TOKEN_METADATA || !lir_text_read_metadata(reader, &metadata)) {
            return false;
        }
    }
    if (!lir_text_next(reader))
        return false;
    const int32_t name_length = static_cast<int32_t>(strlen(name));
    auto *entry = static_cast<lir_text_function_entry *>(cmpbep_dict_lookup(&reader->functions, name, name_length));
    // Pass 0 creates the entry and refuses a name that is already taken. The later passes find the
    // entry by name and with it the labels and values collected before.
    if (reader->pass == 0) {
        if (entry != nullptr)
            return false;
        // The entry and its two maps live in scratch memory, as they serve the reading alone; the
        // list node that joins the module comes from reader->pool.
        entry = static_cast<lir_text_function_entry *>(cmpbep_pool_alloc(reader->scratch, sizeof *entry));
        lir_function *function =
            entry != nullptr ? lir_function_new(context, ret_count, rets, name, entry_point, param_count, params)
                             : nullptr;
        auto *listed =
            reinterpret_cast<lir_function_entry *>(cmpbep_list_new_node(reader->pool, sizeof(lir_function_entry)));
        // The order of these tests matters: function is null when entry could not be allocated, so
        // the first test keeps the map set-up from using a null entry.
        if (function == nullptr || listed == nullptr || !cmpbep_dict_init(&entry->labels, reader->scratch) ||
            cutils_ptrdict_init(&entry->values, reader->scratch, lirp_dict_alloc, nullptr) == nullptr ||
            !cmpbep_dict_insert(&reader->functions, function->name, name_length, entry))
            return false;
        entry->function = function;
        function->read_from_text = flag;
        if (metadata != nullptr)
            function->metadata = metadata;
        listed->function = function;
        // Appending keeps the module's functions in the order of the stream.
        cmpbep_list_push_back(reinterpret_cast<cmpbep_list_node **>(&context->module->functions),
                              reinterpret_cast<cmpbep_list_node *>(listed));
    }
    // In a later pass a name that pass 0 did not enter ends here.
    if (entry == nullptr)
        return false;
    // Set before the first block, because the lookups of labels, values, parameters and return
    // counts go through reader->function.
    reader->function = entry;
    // At least one block: the first is the entry.
    if (reader->token != LIR_TOKEN_LABEL)
        return false;
    // Each call ends on the token after its block, so this loop needs no step of its own; anything
    // but a label or the closing brace ends it and fails below.
    while (reader->token == LIR_TOKEN_LABEL)
        if (!lirp_block_statements(reader))
            return false;
    // Labels and value ids mean nothing outside their function, so the link is dropped once the
    // body is done.
    reader->function = nullptr;
    return lir_text_expect(reader, LIR_TOKEN_BRACE_CLOSE);
}
