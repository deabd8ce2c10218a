// The token form of the module's contents: types, constants, node forms by
// operation, blocks with their terminators, functions, metadata tables,
// symbols with their type trees and initialisers. Everything is read only.
//
// Node forms after VAL(node) : (OP the operation token, TYPE the node's
// type, OPS the operands in index order separated by COMMA):
//   every operation not listed            OP TYPE OPS
//   27, 29                                OP OPS
//   comparisons 18 to 26                  OP condition TYPE OPS
//   conversions 38, 39, 40, 48, 49        OP rounding TYPE OPS
//   symbol references 51, 52, 58          OP TYPE NAME(symbol)
//   call 53                               OP [FLAG] NAME(callee) OPS
//   constant 54                           OP TYPE lanes
//   parameter 56                          OP TYPE INT(index)
//   call result 57                        OP TYPE VAL(call) , INT(index)
//   phi 59                                OP TYPE [ VAL , label ] , ...
//   61                                    OP INT(w0) TYPE OPS
//   swizzle 64, combine 65                OP TYPE lanes-string OPS
//   80                                    OP { element identity scope } TYPE OPS
//   82                                    OP { element } TYPE OPS
//   textures 162 to 167                   OP { payload } TYPE OPS
//   barriers 168, 169                     OP [flag0] [flag1] space of each mode bit
//   alloca 170                            OP TYPE INT(size) , INT(alignment)
//   tile read 193                         OP [byte0] byte1-or-plain TYPE OPS
//   memory 197, 198, 207, 215, 216, 232-235
//                                         OP [ALIGN ( INT )] [MEMORY_FLAG] TYPE OPS

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace {

// Writes a module's contents as a flat run of tokens, numbers and strings. Functions write their
// header and then their blocks; a block writes its label, its nodes and its terminator, and a node
// writes the form its operation calls for. Symbols go through a separate entry point and pull in
// type trees, metadata and initialisers, and type trees recurse through arrays, pointers and
// members. The writer is shared by all of these and carries the pool for scratch arrays and the
// token_form switch. Results are nonzero for success and 0 for failure, and the && chains stop at
// the first failure without taking back what was written before it.
int lirp_tok(lir_text_writer *writer, uint32_t token)
{
    return lir_text_put_varint(writer, token);
}

// token (
int lirp_open(lir_text_writer *writer, uint32_t token)
{
    // The caller writes the matching LIR_TOKEN_PAREN_CLOSE itself, after the contents of the
    // group.
    return lirp_tok(writer, token) && lirp_tok(writer, LIR_TOKEN_PAREN_OPEN);
}

// , key :
int lirp_inner_key(lir_text_writer *writer, uint32_t key, bool first = false)
{
    // With first set the comma is skipped, which suits the key that directly follows an opening
    // parenthesis.
    return (first || lirp_tok(writer, LIR_TOKEN_COMMA)) && lirp_tok(writer, key) && lirp_tok(writer, LIR_TOKEN_COLON);
}

// A kind of a type-tree record as one of the four tokens from first; kinds
// beyond the four take the last.
int lirp_kind_token(lir_text_writer *writer, uint32_t first, uint32_t kind)
{
    // Needs the four tokens to be numbered in a row. Kind 2 gives first + 2, while kinds 3 and 7
    // both give first + 3.
    return lirp_tok(writer, first + (kind < 3 ? kind : 3));
}

// The element token of a type: integer, float and boolean elements by size
// class (classes above 3 are 64 bits, a float of class 0 too), pointers by
// their own size class.
uint32_t lirp_element_token(lir_type type)
{
    const uint32_t size_class = lir_type_get_element_size(type);
    const uint32_t wide = size_class > LIR_SIZE_CLASS_64 ? LIR_SIZE_CLASS_64 : size_class;
    switch (lir_type_get_kind(type)) {
    case LIR_TYPE_KIND_BOOL:
        return LIR_TOKEN_B8 + wide;
    case LIR_TYPE_KIND_INT:
        return LIR_TOKEN_I8 + wide;
    // Floats have no token for the smallest class, so they are matched by name and not by adding
    // the class to a base token.
    case LIR_TYPE_KIND_FLOAT:
        return size_class == LIR_SIZE_CLASS_16   ? LIR_TOKEN_F16
               : size_class == LIR_SIZE_CLASS_32 ? LIR_TOKEN_F32
                                                 : LIR_TOKEN_F64;
    default:
        return size_class == LIR_SIZE_CLASS_16   ? LIR_TOKEN_P16
               : size_class == LIR_SIZE_CLASS_32 ? LIR_TOKEN_P32
                                                 : LIR_TOKEN_P64;
    }
}

// The operand edges of a node in index order.
struct lirp_operands {
    // Scratch array from the writer's pool, sorted by operand index; it stays null when the node
    // has no operands.
    lir_use **edges;
    // Counts the edges actually stored, which excludes those with a nonzero incoming field.
    uint32_t count;
};

// Insertion sort over the edge list, whose own order need not follow the indices. Edges met with
// indices 2, 0, 1 give [2], then [0, 2], then [0, 1, 2]. Returns false only when the pool has no
// memory.
bool lirp_collect_operands(lir_text_writer *writer, const lir_node *node, lirp_operands *out)
{
    uint32_t count = lir_node_num_operands(node);
    out->count = 0;
    out->edges = nullptr;
    if (count == 0)
        return true;
    out->edges = static_cast<lir_use **>(cmpbep_pool_alloc(writer->pool, count * sizeof(lir_use *)));
    if (out->edges == nullptr)
        return false;
    for (lir_use *e = lir_node_first_operand_edge(node); e != nullptr; e = lir_use_next_in(e)) {
        // Edges with incoming set are phi inputs, which lirp_phi_inputs writes together with their
        // source blocks.
        if (e->incoming != 0)
            continue;
        uint32_t i = out->count++;
        // The strict comparison leaves edges with equal indices in the order they were met.
        for (; i > 0 && out->edges[i - 1]->index > e->index; i--)
            out->edges[i] = out->edges[i - 1];
        out->edges[i] = e;
    }
    return true;
}

// A node without operands writes nothing and still succeeds, so forms can end with this call
// unconditionally. Operand indices are not written, only the order of the values.
int lirp_put_ops(lir_text_writer *writer, const lir_node *node)
{
    lirp_operands ops;
    if (!writer->token_form || !lirp_collect_operands(writer, node, &ops))
        return 0;
    for (uint32_t i = 0; i < ops.count; i++)
        if ((i > 0 && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lir_text_put_value(writer, lir_use_source(ops.edges[i])))
            return 0;
    return 1;
}

int lirp_put_symbol_name(lir_text_writer *writer, const lir_symbol *symbol)
{
    // A missing symbol still writes a string, which keeps the place of the name in the form
    // filled.
    return lir_text_put_string(writer, symbol != nullptr ? symbol->name : "");
}

// A selector with bit 7 set is an empty lane; selectors 0 to 15 are
// hexadecimal digits, larger ones the byte 55 + selector, which a reader
// takes back as the selector.
char lirp_lane_char(int8_t selector)
{
    static const char digits[] = "0123456789abcdef";
    // The selector is signed, so a set bit 7 shows up as a negative number.
    if (selector < 0)
        return '~';
    // Selector 10 becomes 'a'. Selector 16 becomes 55 + 16 = 71, the letter 'G', so the larger
    // selectors start clear of the lowercase digits.
    return selector < 16 ? digits[selector] : static_cast<char>(55 + selector);
}

// Writes one bracketed pair of value and source label per incoming edge, with commas between the
// pairs. A phi without inputs writes none and succeeds.
int lirp_phi_inputs(lir_text_writer *writer, const lir_node *phi)
{
    // Oldest edge first, so that a reader adding them in stream order
    // rebuilds the same list.
    uint32_t count = 0;
    for (lir_use *e = lir_node_first_operand_edge(phi); e != nullptr; e = lir_use_next_in(e))
        count += e->incoming != 0;
    if (count == 0)
        return 1;
    auto *edges = static_cast<lir_use **>(cmpbep_pool_alloc(writer->pool, count * sizeof(lir_use *)));
    if (edges == nullptr)
        return 0;
    // The edge list runs from newest to oldest, so filling from the back puts the oldest first.
    // The test on incoming must match the counting loop, or n would not end at 0.
    uint32_t n = count;
    for (lir_use *e = lir_node_first_operand_edge(phi); e != nullptr; e = lir_use_next_in(e))
        if (e->incoming != 0)
            edges[--n] = e;
    for (uint32_t i = 0; i < count; i++) {
        const lir_cfg_edge *cfg_edge = edges[i]->cfg_edge;
        // The source block is known through the control flow edge alone, so an input without one
        // cannot be written and fails the whole node.
        if (cfg_edge == nullptr)
            return 0;
        // ends[0] is the block the edge leaves; lirp_edge_target reads ends[1] for the block it
        // enters.
        const lir_block *source = reinterpret_cast<const lir_block *>(cfg_edge->header.ends[0]);
        if ((i > 0 && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lirp_tok(writer, LIR_TOKEN_PHI_OPEN) ||
            !lir_text_put_value(writer, lir_use_source(edges[i])) || !lirp_tok(writer, LIR_TOKEN_COMMA) ||
            !lir_text_put_label(writer, LIR_TOKEN_TARGET_LABEL, source) || !lirp_tok(writer, LIR_TOKEN_PHI_CLOSE))
            return 0;
    }
    return 1;
}

bool lirp_is_comparison(uint32_t op)
{
    // Relies on the comparison operations being numbered without a gap, 18 to 26; an operation
    // added inside that range would get a condition token.
    return op >= CMPBE_OP_BITCMP && op <= CMPBE_OP_ICMP_ANY;
}

// These five carry a rounding mode in imm.value, which lirp_node_form writes between the operation
// and the type.
bool lirp_is_rounding(uint32_t op)
{
    return op == CMPBE_OP_FLOAT_TO_SINT || op == CMPBE_OP_FLOAT_TO_UINT || op == CMPBE_OP_FTRUNC ||
           op == CMPBE_OP_SINT_TO_FLOAT || op == CMPBE_OP_UINT_TO_FLOAT;
}

bool lirp_is_memory(uint32_t op)
{
    // The memory operations are scattered over the numbering, and only 232 to 235 are tested as a
    // range.
    return op == CMPBE_OP_LOAD || op == CMPBE_OP_MEM_198 || op == CMPBE_OP_STORE || op == CMPBE_OP_LOAD_U ||
           op == CMPBE_OP_STORE_U || (op >= CMPBE_OP_LOAD_232 && op <= CMPBE_OP_STORE_235);
}

// Writes the operation token and then the layout that belongs to it. Operations with a layout of
// their own return from the switch; those that break out are tested as comparison, conversion or
// memory access, and what remains takes the plain form of type and operands. Payload members are
// read according to the opcode, so a case must use the member its operation fills in.
int lirp_node_form(lir_text_writer *writer, const lir_node *node)
{
    const uint32_t op = node->opcode;
    const lir_node_payload &p = node->payload;
    if (!lir_text_put_op(writer, op))
        return 0;
    switch (op) {
    case CMPBE_OP_EFFECT_27:
    case CMPBE_OP_EFFECT_29:
        return lirp_put_ops(writer, node);
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
        return lir_text_put_type(writer, node->type) && lirp_put_symbol_name(writer, p.symbol);
    case CMPBE_OP_CALL:
        // The flag token appears only when the flag is set, and it comes before the callee name.
        // The callee is written by name, and the operands follow without a type.
        return (p.call.flag == 0 || lirp_tok(writer, LIR_TOKEN_FLAG)) &&
               lir_text_put_string(writer, p.call.function != nullptr ? p.call.function->name : "") &&
               lirp_put_ops(writer, node);
    case CMPBE_OP_CONSTANT:
        return lir_text_put_type(writer, node->type) && lir_text_put_constant(writer, node);
    case CMPBE_OP_PARAMETER:
        return lir_text_put_type(writer, node->type) && lir_text_put_int(writer, p.parameter_index);
    case CMPBE_OP_CALL_RESULT: {
        // Operand 0 is the call this result belongs to; without that edge the form cannot be
        // written. The imm value is the index of the result.
        lir_use *call = lir_node_get_operand_edge(node, 0);
        return call != nullptr && lir_text_put_type(writer, node->type) &&
               lir_text_put_value(writer, lir_use_source(call)) && lirp_tok(writer, LIR_TOKEN_COMMA) &&
               lir_text_put_int(writer, p.imm.value);
    }
    case CMPBE_OP_PHI:
        return lir_text_put_type(writer, node->type) && lirp_phi_inputs(writer, node);
    case CMPBE_OP_TARGET_61:
        // The immediate goes before the type here, unlike the index of a parameter or a call
        // result.
        return lir_text_put_int(writer, p.imm.value) && lir_text_put_type(writer, node->type) &&
               lirp_put_ops(writer, node);
    case CMPBE_OP_SWIZZLE:
    case CMPBE_OP_COMBINE:
        return lir_text_put_type(writer, node->type) && lir_text_put_operands(writer, node);
    case CMPBE_OP_EFFECT_80:
        // Three words become three tokens. Element kinds from 4 up share the fifth token and
        // scopes from 3 up the fourth, and a value missing from the identity table becomes the
        // table's last token, so such words do not keep their exact number.
        return lirp_tok(writer, LIR_TOKEN_BRACE_OPEN) &&
               lirp_tok(writer, LIR_TOKEN_ELEMENT_KIND0 + (p.words[0] < 4 ? p.words[0] : 4)) &&
               lirp_tok(writer, lir_text_identity_token(p.words[1])) &&
               lirp_tok(writer, LIR_TOKEN_SCOPE0 + (p.words[2] < 3 ? p.words[2] : 3)) &&
               lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE) && lir_text_put_type(writer, node->type) &&
               lirp_put_ops(writer, node);
    case CMPBE_OP_EFFECT_82:
        // Same braces as operation 80, but with the element kind alone: neither identity nor scope
        // is written.
        return lirp_tok(writer, LIR_TOKEN_BRACE_OPEN) &&
               lirp_tok(writer, LIR_TOKEN_ELEMENT_KIND0 + (p.words[0] < 4 ? p.words[0] : 4)) &&
               lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE) && lir_text_put_type(writer, node->type) &&
               lirp_put_ops(writer, node);
    case CMPBE_OP_TEX_162:
    case CMPBE_OP_TEX_163:
    case CMPBE_OP_TEX_164:
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
    case CMPBE_OP_TEX_167:
        return lir_text_put_texture_payload(writer, node) && lir_text_put_type(writer, node->type) &&
               lirp_put_ops(writer, node);
    case CMPBE_OP_BARRIER:
    case CMPBE_OP_BARRIER_PATCH:
        // Flag bits 0 and 1 each add a token when set; the other flag bits are not written.
        if (((p.imm.flags & 1) != 0 && !lirp_tok(writer, LIR_TOKEN_BARRIER_FLAG0)) ||
            ((p.imm.flags & 2) != 0 && !lirp_tok(writer, LIR_TOKEN_BARRIER_FLAG1)))
            return 0;
        // Goes through the mode bits from the lowest up. A value of 5 writes the tokens of spaces
        // 0 and 2, and a value of 0 writes none. Barriers write neither type nor operands.
        for (uint32_t bit = 0; bit < 32; bit++)
            if ((p.imm.value >> bit & 1) != 0 && !lirp_tok(writer, lir_text_space_token(bit)))
                return 0;
        return 1;
    case CMPBE_OP_ALLOCA:
        return lir_text_put_type(writer, node->type) && lir_text_put_int(writer, p.alloca.size) &&
               lirp_tok(writer, LIR_TOKEN_COMMA) && lir_text_put_int(writer, p.alloca.alignment);
    case CMPBE_OP_TILE_READ:
        // Byte 0 is marked by a token or by its absence, while byte 1 gets one of two tokens in
        // either case.
        return (p.bytes[0] == 0 || lirp_tok(writer, LIR_TOKEN_TILE_BYTE0)) &&
               lirp_tok(writer, p.bytes[1] != 0 ? LIR_TOKEN_TILE_BYTE1 : LIR_TOKEN_TILE_PLAIN) &&
               lir_text_put_type(writer, node->type) && lirp_put_ops(writer, node);
    default:
        break;
    }
    if (lirp_is_comparison(op))
        return lirp_tok(writer, p.imm.value < 15 ? LIR_TOKEN_COND_EQ + p.imm.value : LIR_TOKEN_COND_FLT) &&
               lir_text_put_type(writer, node->type) && lirp_put_ops(writer, node);
    if (lirp_is_rounding(op))
        return lirp_tok(writer, p.imm.value < 3 ? LIR_TOKEN_ROUND_POSITIVE + p.imm.value : LIR_TOKEN_ROUND_NEAREST) &&
               lir_text_put_type(writer, node->type) && lirp_put_ops(writer, node);
    if (lirp_is_memory(op))
        return (p.imm.value == 0 || (lirp_open(writer, LIR_TOKEN_ALIGN) && lir_text_put_int(writer, p.imm.value) &&
                                     lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE))) &&
               (p.imm.flags == 0 || lirp_tok(writer, LIR_TOKEN_MEMORY_FLAG)) && lir_text_put_type(writer, node->type) &&
               lirp_put_ops(writer, node);
    return lir_text_put_type(writer, node->type) && lirp_put_ops(writer, node);
}

// Writes the value, a colon and the form. A pinned node adds its place in the order: its own value
// again and then the values it must follow.
int lirp_node(lir_text_writer *writer, const lir_node *node)
{
    if (!lir_text_put_value(writer, node) || !lirp_tok(writer, LIR_TOKEN_COLON) || !lirp_node_form(writer, node))
        return 0;
    // Nodes that are not pinned have no order part, so their text ends with the form.
    if (!lir_node_is_pinned(node))
        return 1;
    if (!lirp_tok(writer, LIR_TOKEN_ORDER) || !lir_text_put_value(writer, node))
        return 0;
    const lir_use *pred = lir_node_first_order_pred(node);
    // The predecessor token is left out when there are none, leaving just the order token and the
    // node's value.
    if (pred != nullptr && !lirp_tok(writer, LIR_TOKEN_ORDER_PREDS))
        return 0;
    for (const lir_use *e = pred; e != nullptr; e = lir_use_next_in(e))
        if ((e != pred && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lir_text_put_value(writer, lir_use_source(e)))
            return 0;
    return 1;
}

const lir_block *lirp_edge_target(const cmpbep_graph_edge *edge)
{
    return reinterpret_cast<const lir_block *>(edge->ends[1]);
}

// Writes how control leaves the block, chosen by term_kind. Targets are read from the successor
// edges and written as labels, so those edges must agree with the terminator kind.
int lirp_terminator(lir_text_writer *writer, const lir_block *block)
{
    const lir_node *value = lir_block_get_terminator_value(block);
    // Head of the successor list. A jump without a value goes to this edge, and in a two-way
    // branch it is the edge not taken.
    const cmpbep_graph_edge *first = block->cfg_edges.heads[1];
    switch (block->term_kind) {
    case CMPBE_TERM_KIND_JUMP:
        if (!lirp_tok(writer, LIR_TOKEN_JUMP))
            return 0;
        // A jump that has a value is written with two targets, like the conditional branches, and
        // so needs two successors.
        if (value != nullptr)
            return lir_text_put_value(writer, value) && lir_text_put_branch_targets(writer, block);
        return first != nullptr && lirp_tok(writer, LIR_TOKEN_TARGET) &&
               lir_text_put_label(writer, LIR_TOKEN_TARGET_LABEL, lirp_edge_target(first));
    case CMPBE_TERM_KIND_BRD:
    case CMPBE_TERM_KIND_BRND:
        // The value is optional here. Without one, the comma that starts the targets directly
        // follows the branch token.
        return lirp_tok(writer, block->term_kind == CMPBE_TERM_KIND_BRD ? LIR_TOKEN_BRD : LIR_TOKEN_BRND) &&
               (value == nullptr || lir_text_put_value(writer, value)) && lir_text_put_branch_targets(writer, block);
    case CMPBE_TERM_KIND_EXIT:
        if (!lir_text_put_op(writer, CMPBE_OP_RETURN_VALUES))
            return 0;
        if (value == nullptr)
            return 1;
        // A RETURN_VALUES node stands for a list, so its operands are written in its place; any
        // other node is itself the one returned value. Without a value the operation token stands
        // alone.
        return value->opcode == CMPBE_OP_RETURN_VALUES ? lirp_put_ops(writer, value)
                                                       : lir_text_put_value(writer, value);
    case CMPBE_TERM_KIND_UNKNOWN:
    case CMPBE_TERM_KIND_CALL:
    case CMPBE_TERM_KIND_RETURN:
        // These kinds get no token of their own, just the value if there is one. With nothing to
        // write, the result is token_form itself.
        return value == nullptr ? writer->token_form : lir_text_put_value(writer, value);
    default:
        return 0;
    }
}

// The number of types picks the shape: none writes nothing, one is written bare, and two or more
// go in braces with commas between them.
int lirp_types(lir_text_writer *writer, uint32_t count, const lir_type *types)
{
    if (count == 0)
        return writer->token_form;
    if (count == 1)
        return lir_text_put_type(writer, types[0]);
    return lirp_tok(writer, LIR_TOKEN_BRACE_OPEN) && lir_text_put_type_sep(writer, count, types) &&
           lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE);
}

// The constant lane 0 of an ADD of a symbol address and a constant, or
// NULL and the symbol for any other initialiser entry.
const lir_node *lirp_symbol_offset(const lir_node *entry, const lir_symbol **symbol)
{
    if (entry->opcode == CMPBE_OP_ADD) {
        const lir_use *base = lir_node_get_operand_edge(entry, 0);
        const lir_use *offset = lir_node_get_operand_edge(entry, 1);
        // The base has to be operand 0 and the constant operand 1 for the pair to be taken apart
        // into symbol and offset.
        if (base != nullptr && offset != nullptr && lir_use_source(base)->opcode == CMPBE_OP_SYMBOL_ADDRESS &&
            lir_use_source(offset)->opcode == CMPBE_OP_CONSTANT) {
            *symbol = lir_use_source(base)->payload.symbol;
            return lir_use_source(offset);
        }
    }
    *symbol = entry->payload.symbol;
    return nullptr;
}

// Writes a colon and a braced list with a type in front of each entry. Constants write their
// lanes; other entries write a symbol name, a plus and an offset.
int lirp_initialiser(lir_text_writer *writer, const lir_symbol *symbol)
{
    if (!lirp_tok(writer, LIR_TOKEN_COLON) || !lirp_tok(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // The members array ends with a null pointer, and a null array gives empty braces.
    for (lir_node *const *m = symbol->members; m != nullptr && *m != nullptr; m++) {
        const lir_node *entry = *m;
        if ((m != symbol->members && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lir_text_put_type(writer, entry->type))
            return 0;
        if (entry->opcode == CMPBE_OP_CONSTANT) {
            if (!lir_text_put_constant(writer, entry))
                return 0;
            continue;
        }
        const lir_symbol *target = nullptr;
        const lir_node *offset = lirp_symbol_offset(entry, &target);
        // The plus and the number are written even without an offset, so a bare symbol comes out
        // as name + 0. An ADD of a symbol address and the constant 16 comes out as name + 16.
        if (!lirp_put_symbol_name(writer, target) || !lirp_tok(writer, LIR_TOKEN_PLUS) ||
            !lir_text_put_int(writer, offset != nullptr ? lir_const_get_lane_bits(offset, 0) : 0))
            return 0;
    }
    return lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE);
}

// Writes the name and the space, size and alignment groups, which are present for any symbol. The
// optional groups follow in a fixed order, and those for builtin, location and type bring their
// own leading comma so that leaving one out leaves no stray comma.
int lirp_symbol(lir_text_writer *writer, const lir_symbol *symbol)
{
    if (!lir_text_put_string(writer, symbol->name) || !lirp_tok(writer, LIR_TOKEN_COLON) ||
        !lirp_open(writer, LIR_TOKEN_SPACE) || !lirp_tok(writer, lir_text_space_token(symbol->storage_kind)) ||
        !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE) || !lirp_tok(writer, LIR_TOKEN_COMMA) ||
        !lirp_open(writer, LIR_TOKEN_SIZE) || !lir_text_put_int(writer, symbol->size) ||
        !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE) || !lirp_tok(writer, LIR_TOKEN_COMMA) ||
        !lirp_open(writer, LIR_TOKEN_ALIGN) || !lir_text_put_int(writer, symbol->alignment) ||
        !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE))
        return 0;
    // Semantics of 0 means no builtin, and the group is left out. Id 7 is not in the table, so it
    // gives token 0 and writes BUILTIN ( ) with nothing inside.
    if (symbol->semantics != 0) {
        // An id without a token leaves the group empty.
        const uint32_t token = lir_text_builtin_token(symbol->semantics);
        if (!lirp_tok(writer, LIR_TOKEN_COMMA) || !lirp_open(writer, LIR_TOKEN_BUILTIN) ||
            (token != 0 && !lirp_tok(writer, token)) || !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE))
            return 0;
    }
    // LIR_SYMBOL_UNPLACED marks a symbol without an address; an address of 0 is a real one and is
    // written.
    if (symbol->address != LIR_SYMBOL_UNPLACED &&
        (!lirp_tok(writer, LIR_TOKEN_COMMA) || !lirp_open(writer, LIR_TOKEN_LOCATION) ||
         !lir_text_put_int(writer, symbol->address) || !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE)))
        return 0;
    if (symbol->type_desc != nullptr &&
        (!lirp_tok(writer, LIR_TOKEN_COMMA) || !lir_text_put_type_tree(writer, symbol->type_desc)))
        return 0;
    // Metadata is written without a comma in front, as it starts with its own keyword, and an
    // empty table adds nothing.
    if (!lir_text_put_metadata(writer, symbol->metadata))
        return 0;
    // Storage kind 8 is the one that gets an initialiser, even if its list is empty; members of
    // other kinds are not written.
    return symbol->storage_kind != 8 || lirp_initialiser(writer, symbol);
}

} // namespace

// A pointer writes its element token and then its space in parentheses. Integers, floats and
// booleans write width and element between the vector tokens, with no shorter form for a width of
// 1.
int lir_text_put_type(lir_text_writer *writer, lir_type type)
{
    const uint32_t kind = lir_type_get_kind(type);
    // Types without a kind and kinds numbered above the float kind are both written as void.
    if (kind == LIR_TYPE_KIND_NONE || kind > LIR_TYPE_KIND_FLOAT)
        return lirp_tok(writer, LIR_TOKEN_VOID);
    if (kind == LIR_TYPE_KIND_POINTER)
        return lirp_tok(writer, lirp_element_token(type)) && lirp_open(writer, LIR_TOKEN_SPACE) &&
               lirp_tok(writer, lir_text_space_token(lir_type_get_address_space(type))) &&
               lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    return lirp_tok(writer, LIR_TOKEN_VECTOR_OPEN) && lir_text_put_int(writer, lir_type_get_vector_width(type)) &&
           lirp_tok(writer, LIR_TOKEN_VECTOR_OF) && lirp_tok(writer, lirp_element_token(type)) &&
           lirp_tok(writer, LIR_TOKEN_VECTOR_CLOSE);
}

// Writes types with commas between them and no brackets, which the caller adds. A count of 0
// succeeds and leaves types unread.
int lir_text_put_type_sep(lir_text_writer *writer, uint32_t count, const lir_type *types)
{
    if (!writer->token_form)
        return 0;
    for (uint32_t i = 0; i < count; i++)
        if ((i > 0 && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lir_text_put_type(writer, types[i]))
            return 0;
    return 1;
}

// Writes the lanes alone, the type being the caller's job. One lane is written bare and several go
// in parentheses. Booleans become true or false tokens, and other lanes their raw bits as a
// number, floats included.
int lir_text_put_constant(lir_text_writer *writer, const lir_node *node)
{
    const uint32_t lanes = lir_type_get_vector_width(node->type);
    const bool boolean = lir_type_get_kind(node->type) == LIR_TYPE_KIND_BOOL;
    // A constant without lane storage fails here, before the loop reads from it.
    if (node->payload.lanes == nullptr || (lanes > 1 && !lirp_tok(writer, LIR_TOKEN_PAREN_OPEN)))
        return 0;
    for (uint32_t i = 0; i < lanes; i++) {
        const uint64_t bits = lir_const_get_lane_bits(node, i);
        if ((i > 0 && !lirp_tok(writer, LIR_TOKEN_COMMA)) ||
            !(boolean ? lirp_tok(writer, bits != 0 ? LIR_TOKEN_TRUE : LIR_TOKEN_FALSE)
                      : lir_text_put_int(writer, bits)))
            return 0;
    }
    return lanes <= 1 ? writer->token_form : lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
}

// Turns the selectors into a string with a character per lane and writes it ahead of the operands.
// Selectors 0, 1, -1 and 16 on a four-lane type give "01~G". The token tells a swizzle from a
// combine.
int lir_text_put_operands(lir_text_writer *writer, const lir_node *node)
{
    // One character per lane; the selector row ends at lane 16.
    char lanes[256];
    const uint32_t count = lir_type_get_vector_width(node->type);
    for (uint32_t i = 0; i < count; i++)
        lanes[i] = i < 16 ? lirp_lane_char(node->payload.swizzle.sel[i]) : '~';
    lanes[count] = '\0';
    const uint32_t token = node->opcode == CMPBE_OP_SWIZZLE ? LIR_TOKEN_SWIZZLE_LANES : LIR_TOKEN_COMBINE_LANES;
    return lir_text_put_string_token(writer, token, lanes) && lirp_put_ops(writer, node);
}

// Writes two targets with the taken block first, the reverse of their order in the successor list.
// Each target starts with a comma, because a value or a branch token precedes it.
int lir_text_put_branch_targets(lir_text_writer *writer, const lir_block *block)
{
    // The second successor is the taken one.
    const cmpbep_graph_edge *not_taken = block->cfg_edges.heads[1];
    const cmpbep_graph_edge *taken = not_taken != nullptr ? not_taken->next[1] : nullptr;
    // This test comes first, so a block with fewer than two successors fails before any part of
    // the targets is written.
    return taken != nullptr && lirp_tok(writer, LIR_TOKEN_COMMA) && lirp_tok(writer, LIR_TOKEN_TARGET) &&
           lir_text_put_label(writer, LIR_TOKEN_TARGET_LABEL, lirp_edge_target(taken)) &&
           lirp_tok(writer, LIR_TOKEN_COMMA) && lirp_tok(writer, LIR_TOKEN_TARGET) &&
           lir_text_put_label(writer, LIR_TOKEN_TARGET_LABEL, lirp_edge_target(not_taken));
}

// Writes the payload words between braces. Which words appear, and in what order, depends on the
// operation, so a reader has to know the operation before it reads the braces.
int lir_text_put_texture_payload(lir_text_writer *writer, const lir_node *node)
{
    const uint32_t *w = node->payload.tex.w;
    const uint32_t op = node->opcode;
    // The fifth word is read as two 16-bit halves by operations 165 to 167: 0x00030002 gives h0 =
    // 2 and h1 = 3. Operations 162 to 164 test the word as a whole.
    const uint32_t h0 = w[4] & 0xffffu;
    const uint32_t h1 = w[4] >> 16;
    if (!lirp_tok(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    if ((op == CMPBE_OP_TEX_163 || op == CMPBE_OP_TEX_164) && !lir_text_put_int(writer, w[3]))
        return 0;
    if (op >= CMPBE_OP_TEX_165 && !lir_text_put_int(writer, h0))
        return 0;
    // Words 0 to 2 are shared by all six operations. Word 0 adds a token just when it equals 1,
    // word 1 tells 0, 2 and the rest apart, and word 2 has separate tokens for 0, 1 and 2 and one
    // for anything larger.
    const uint32_t w1 = w[1] == 0 ? LIR_TOKEN_TEX_W1_ZERO : w[1] == 2 ? LIR_TOKEN_TEX_W1_TWO : LIR_TOKEN_TEX_W1_OTHER;
    if ((w[0] == 1 && !lirp_tok(writer, LIR_TOKEN_TEX_W0_SET)) || !lirp_tok(writer, w1) ||
        !lirp_tok(writer, LIR_TOKEN_TEX_W2_0 + (w[2] < 3 ? w[2] : 3)))
        return 0;
    bool ok = true;
    switch (op) {
    case CMPBE_OP_TEX_162:
        // Operation 162 records only whether words 3 and 4 are zero; their values are not written.
        ok = lirp_tok(writer, w[3] == 0 ? LIR_TOKEN_TEX_W3_CLEAR : LIR_TOKEN_TEX_W3_SET) &&
             lirp_tok(writer, w[4] == 0 ? LIR_TOKEN_TEX_W4_CLEAR : LIR_TOKEN_TEX_W4_SET);
        break;
    case CMPBE_OP_TEX_163:
    case CMPBE_OP_TEX_164:
        // Here a token marks a zero word and nothing marks a nonzero one, the opposite of the
        // optional tokens in the default case.
        ok = (w[4] != 0 || lirp_tok(writer, LIR_TOKEN_TEX_W4_ZERO)) &&
             (w[5] != 0 || lirp_tok(writer, LIR_TOKEN_TEX_W5_ZERO)) &&
             // The reader takes h2 of operation 163 from the same tokens
             // as h1 of the others; without it the field would be lost.
             (op != CMPBE_OP_TEX_163 || lir_text_put_tex_field(writer, node->payload.tex.h2));
        break;
    default:
        // Operations 165 to 167. A word 3 of 1 to 8 has its own token, so 3 writes
        // LIR_TOKEN_TEX_W3_1 + 2; 9 and up share one, and 0 writes none. The low byte of word 5
        // matters for operation 166 alone.
        ok = lir_text_put_tex_field(writer, h1) &&
             (w[3] == 0 || lirp_tok(writer, w[3] <= 8 ? LIR_TOKEN_TEX_W3_1 + w[3] - 1 : LIR_TOKEN_TEX_W3_MORE)) &&
             (op != CMPBE_OP_TEX_166 || (w[5] & 0xffu) == 0 || lirp_tok(writer, LIR_TOKEN_TEX_W5_BYTE));
        break;
    }
    return ok && lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE);
}

// Writes the keyword, a colon and a braced list of key and value pairs, in the order the
// dictionary hands them out.
int lir_text_put_metadata(lir_text_writer *writer, const lir_metadata *table)
{
    if (!writer->token_form)
        return 0;
    // A missing or empty table counts as success and writes nothing at all, not even empty braces.
    // The slots are tested before the count is asked for.
    if (table == nullptr || table->entries.slots == nullptr || cmpbep_dict_count(&table->entries) == 0)
        return 1;
    if (!lirp_tok(writer, LIR_TOKEN_METADATA) || !lirp_tok(writer, LIR_TOKEN_COLON) ||
        !lirp_tok(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    cmpbep_dict_iter iter;
    cmpbep_dict_iter_init(&iter, &table->entries);
    void *value = nullptr;
    bool first = true;
    // The update step clears first after the first pair, so commas stand between pairs only.
    for (const char *key; (key = cmpbep_dict_iter_next(&iter, &value, nullptr)) != nullptr; first = false) {
        const auto *entry = static_cast<const lir_metadata_entry *>(value);
        if ((!first && !lirp_tok(writer, LIR_TOKEN_COMMA)) || !lir_text_put_string(writer, key) ||
            !lirp_tok(writer, LIR_TOKEN_COLON))
            return 0;
        int ok = 0;
        // A flag is judged by the low byte of its word, so 0x100 is written as false. Kinds other
        // than flag and string are written as numbers.
        if (entry->kind == LIR_METADATA_FLAG)
            ok = lirp_tok(writer, (entry->value.word & 0xff) != 0 ? LIR_TOKEN_TRUE : LIR_TOKEN_FALSE);
        else if (entry->kind == LIR_METADATA_STRING)
            ok = lir_text_put_string(writer, entry->value.text);
        else
            ok = lir_text_put_int(writer, entry->value.word);
        if (!ok)
            return 0;
    }
    return lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE);
}

// Writes the scalar format record as a fixed series of keyed fields; a null record writes nothing.
int lir_text_put_format_record(lir_text_writer *writer, const cmpbe_chunk_TPGE *record)
{
    if (record == nullptr)
        return writer->token_form;
    // Scalar types 1 to 4; any other takes the token of 4.
    const uint32_t scalar_type = record->scalar_type >= 1 && record->scalar_type <= 4 ? record->scalar_type - 1 : 3;
    // The first key passes true to leave out the comma after the opening parenthesis. Sizes,
    // precision and scalar type become tokens, the other fields plain numbers. Scalar type 2 is
    // one past the first, so it writes LIR_TOKEN_TT_SCALAR_TYPE1 + 1.
    return lirp_open(writer, LIR_TOKEN_TT_TPGE) && lirp_inner_key(writer, LIR_TOKEN_TT_SCALAR_TYPE, true) &&
           lirp_tok(writer, LIR_TOKEN_TT_SCALAR_TYPE1 + scalar_type) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_VECTOR_SIZE) && lir_text_put_int(writer, record->vector_size) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_SCALAR_SIZE) &&
           lirp_kind_token(writer, LIR_TOKEN_TT_SCALAR_SIZE0, record->scalar_size) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_PRECISION) &&
           lirp_kind_token(writer, LIR_TOKEN_TT_PRECISION0, record->precision) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_STRIDE) && lir_text_put_int(writer, record->stride) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_AUX_QUALIFIER) && lir_text_put_int(writer, record->aux_qualifier) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_COMPONENT) && lir_text_put_int(writer, record->component) &&
           lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
}

// Writes one structure or block member. Its type comes last, as a nested tree without a key, which
// is how structures inside structures are reached. The name is written by its stored size.
int lir_text_put_member(lir_text_writer *writer, const cmpbe_chunk_TPSE *member)
{
    if (member == nullptr)
        return writer->token_form;
    return lirp_open(writer, LIR_TOKEN_TT_TPSE) && lirp_inner_key(writer, LIR_TOKEN_TT_NAME, true) &&
           lir_text_put_counted_string(writer, reinterpret_cast<const char *>(member->name.data), member->name.size) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_OFFSET) && lir_text_put_int(writer, member->offset) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_XFB_OFFSET) && lir_text_put_int(writer, member->xfb_offset) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_FLAGS) && lir_text_put_int(writer, member->flags) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_LOCATION) && lir_text_put_int(writer, member->location) &&
           lirp_inner_key(writer, LIR_TOKEN_TT_SEMANTICS) && lir_text_put_int(writer, member->semantics) &&
           lirp_tok(writer, LIR_TOKEN_COMMA) && lir_text_put_type_tree(writer, &member->type) &&
           lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
}

namespace {

// Each member brings its own leading comma because the list follows other fields inside the
// parentheses. With a count of 0 the array is not read.
int lirp_members(lir_text_writer *writer, const cmpbe_chunk_TPSE *members, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        if (!lirp_tok(writer, LIR_TOKEN_COMMA) || !lir_text_put_member(writer, &members[i]))
            return 0;
    return writer->token_form;
}

// The first alternative that is set, in the order of the record's
// alternatives; -1 when none is.
int lirp_main_entry(lir_text_writer *writer, const cmpbe_chunk_TYPE *tree)
{
    // The order of these tests decides which record is written when several are set; the rest are
    // then ignored.
    if (tree->tpac != nullptr)
        return lirp_open(writer, LIR_TOKEN_TT_TPAC) && lirp_inner_key(writer, LIR_TOKEN_TT_OFFSET, true) &&
               lir_text_put_int(writer, tree->tpac->offset) && lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    // Arrays, pointers and members call back into lir_text_put_type_tree, so the recursion goes as
    // deep as the types are nested.
    if (tree->tpar != nullptr)
        return lirp_open(writer, LIR_TOKEN_TT_TPAR) && lirp_inner_key(writer, LIR_TOKEN_TT_ARRAY_SIZE, true) &&
               lir_text_put_int(writer, tree->tpar->array_size) && lirp_tok(writer, LIR_TOKEN_COMMA) &&
               lir_text_put_type_tree(writer, &tree->tpar->element_type) && lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    if (tree->tpge != nullptr)
        return lir_text_put_format_record(writer, tree->tpge);
    if (tree->tpib != nullptr) {
        const cmpbe_chunk_TPIB *r = tree->tpib;
        // The member count is written before the members, so a reader knows how many to expect.
        // The instance name is optional and comes after them.
        return lirp_open(writer, LIR_TOKEN_TT_TPIB) && lirp_inner_key(writer, LIR_TOKEN_TT_LAYOUT, true) &&
               lir_text_put_int(writer, r->layout) && lirp_inner_key(writer, LIR_TOKEN_TT_KIND) &&
               lirp_kind_token(writer, LIR_TOKEN_TT_KIND0, r->kind) && lirp_inner_key(writer, LIR_TOKEN_TT_STRIDE) &&
               lir_text_put_int(writer, r->stride) && lirp_inner_key(writer, LIR_TOKEN_TT_NOF_MEMBERS) &&
               lir_text_put_int(writer, r->nof_members) && lirp_members(writer, r->tpse, r->nof_members) &&
               (r->instance_name == nullptr ||
                (lirp_inner_key(writer, LIR_TOKEN_TT_INSTANCE_NAME) &&
                 lir_text_put_counted_string(writer, reinterpret_cast<const char *>(r->instance_name->data),
                                             r->instance_name->size))) &&
               lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    }
    if (tree->tpma != nullptr)
        return lirp_open(writer, LIR_TOKEN_TT_TPMA) && lirp_inner_key(writer, LIR_TOKEN_TT_NOF_COLUMNS, true) &&
               lir_text_put_int(writer, tree->tpma->nof_columns) && lirp_inner_key(writer, LIR_TOKEN_TT_IS_ROW_MAJOR) &&
               lirp_tok(writer, tree->tpma->is_row_major != 0 ? LIR_TOKEN_TRUE : LIR_TOKEN_FALSE) &&
               lirp_inner_key(writer, LIR_TOKEN_TT_MAJOR_STRIDE) &&
               lir_text_put_int(writer, tree->tpma->major_stride) && lirp_tok(writer, LIR_TOKEN_COMMA) &&
               lir_text_put_format_record(writer, &tree->tpma->column_type) && lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    if (tree->tppo != nullptr)
        return lirp_open(writer, LIR_TOKEN_TT_TPPO) && lirp_inner_key(writer, LIR_TOKEN_TT_SCALAR_SIZE, true) &&
               lirp_kind_token(writer, LIR_TOKEN_TT_SCALAR_SIZE0, tree->tppo->scalar_size) &&
               lirp_inner_key(writer, LIR_TOKEN_TT_ADDRESS_SPACE) &&
               lirp_kind_token(writer, LIR_TOKEN_TT_ADDRESS_SPACE0, tree->tppo->address_space) &&
               lirp_tok(writer, LIR_TOKEN_COMMA) && lir_text_put_type_tree(writer, &tree->tppo->pointed_type) &&
               lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    // Three records share one layout and differ in key alone. All rows are filled in before any is
    // tested, so each size is read behind its own null check.
    const struct {
        uint32_t key;
        const void *record;
        uint32_t scalar_size;
    } sized[] = {
        {LIR_TOKEN_TT_TPQU, tree->tpqu, tree->tpqu != nullptr ? tree->tpqu->scalar_size : 0},
        {LIR_TOKEN_TT_TPPR, tree->tppr, tree->tppr != nullptr ? tree->tppr->scalar_size : 0},
        {LIR_TOKEN_TT_TPPW, tree->tppw, tree->tppw != nullptr ? tree->tppw->scalar_size : 0},
    };
    for (const auto &s : sized)
        if (s.record != nullptr)
            return lirp_open(writer, s.key) && lirp_inner_key(writer, LIR_TOKEN_TT_SCALAR_SIZE, true) &&
                   lirp_kind_token(writer, LIR_TOKEN_TT_SCALAR_SIZE0, s.scalar_size) &&
                   lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    // This kind is written as a plain number, whereas the kind of a TPIB record goes through the
    // four kind tokens.
    if (tree->tpsa != nullptr)
        return lirp_open(writer, LIR_TOKEN_TT_TPSA) && lirp_inner_key(writer, LIR_TOKEN_TT_KIND, true) &&
               lir_text_put_int(writer, tree->tpsa->kind) && lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    if (tree->tpst != nullptr) {
        const cmpbe_chunk_TPST *r = tree->tpst;
        return lirp_open(writer, LIR_TOKEN_TT_TPST) && lirp_inner_key(writer, LIR_TOKEN_TT_STRIDE, true) &&
               lir_text_put_int(writer, r->stride) && lirp_inner_key(writer, LIR_TOKEN_TT_NOF_MEMBERS) &&
               lir_text_put_int(writer, r->nof_members) && lirp_inner_key(writer, LIR_TOKEN_TT_TYPE_NAME) &&
               lir_text_put_counted_string(writer, reinterpret_cast<const char *>(r->type_name.data),
                                           r->type_name.size) &&
               lirp_members(writer, r->tpse, r->nof_members) && lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
    }
    // No alternative was set. The value differs from 0 so that lir_text_put_type_tree can tell an
    // empty type from a failed write.
    return -1;
}

} // namespace

// Wraps the main entry, and the flags of a TPMD record if there are any, in TYPE ( ). A null tree
// writes nothing.
int lir_text_put_type_tree(lir_text_writer *writer, const cmpbe_chunk_TYPE *tree)
{
    if (tree == nullptr)
        return writer->token_form;
    if (!lirp_open(writer, LIR_TOKEN_TT_TYPE))
        return 0;
    // The extra word keeps its comma even without a main entry: a reader
    // takes the entries by position.
    if (lirp_main_entry(writer, tree) == 0)
        return 0;
    // Flags of 0 are treated like a missing record. With flags 4 and no main entry the result is
    // TYPE ( , TPMD ( FLAGS : 4 ) ).
    if (tree->tpmd != nullptr && tree->tpmd->flags != 0 &&
        (!lirp_tok(writer, LIR_TOKEN_COMMA) || !lirp_open(writer, LIR_TOKEN_TT_TPMD) ||
         !lirp_inner_key(writer, LIR_TOKEN_TT_FLAGS, true) || !lir_text_put_int(writer, tree->tpmd->flags) ||
         !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE)))
        return 0;
    return lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE);
}

// Walks the list in its own order. With a filter key it writes just the symbols whose metadata has
// that flag set; a null key writes them all, and an empty list succeeds.
int lir_text_put_symbols(lir_text_writer *writer, const lir_symbol_entry *list, const char *filter_key)
{
    if (!writer->token_form)
        return 0;
    for (const lir_symbol_entry *entry = list; entry != nullptr; entry = entry->next) {
        const lir_symbol *symbol = entry->symbol;
        // Symbols without metadata cannot carry the flag and are passed over before the lookup,
        // which needs a table.
        if (filter_key != nullptr &&
            (symbol->metadata == nullptr || !lir_metadata_get_flag(symbol->metadata, filter_key)))
            continue;
        if (!lirp_symbol(writer, symbol))
            return 0;
    }
    return 1;
}

// Writes the label, the nodes in the order they were collected, and the terminator.
int lir_text_put_block(lir_text_writer *writer, lir_block *block)
{
    lir_node_snapshot nodes;
    if (!lir_text_put_label(writer, LIR_TOKEN_LABEL, block) || !lir_block_collect_nodes(writer->pool, block, &nodes))
        return 0;
    // RETURN_VALUES nodes are left out here, since lirp_terminator writes their operands as part
    // of the exit.
    for (uint32_t i = 0; i < nodes.count; i++)
        if (nodes.nodes[i]->opcode != CMPBE_OP_RETURN_VALUES && !lirp_node(writer, nodes.nodes[i]))
            return 0;
    return lirp_terminator(writer, block);
}

// Writes the header and then all blocks between braces. With one return type and two parameters
// the header starts FUNCTION TYPE name ( TYPE , TYPE ), and the optional entry token, flag and
// metadata follow before the opening brace.
int lir_text_put_function(lir_text_writer *writer, lir_function *function)
{
    if (!lirp_tok(writer, LIR_TOKEN_FUNCTION) || !lirp_types(writer, function->ret_count, function->ret_types) ||
        !lir_text_put_string(writer, function->name) || !lirp_tok(writer, LIR_TOKEN_PAREN_OPEN) ||
        !lir_text_put_type_sep(writer, function->param_count, function->param_types) ||
        !lirp_tok(writer, LIR_TOKEN_PAREN_CLOSE) || (function->is_entry && !lirp_tok(writer, LIR_TOKEN_ENTRY)) ||
        (function->read_from_text && !lirp_tok(writer, LIR_TOKEN_FLAG)) ||
        !lir_text_put_metadata(writer, function->metadata) || !lirp_tok(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // Every block, newest first; the reverse post-order takes out those it
    // reaches, the unreachable ones follow in the set's order.
    cmpbep_ptr_set left;
    cmpbep_ptr_set_init(&left, writer->pool);
    lir_block_iter iter;
    // The first walk only fills the set and writes nothing. It has finished with iter before the
    // second walk starts it anew.
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *b; (b = lir_block_iter_next(&iter)) != nullptr;)
        if (!cmpbep_ptr_set_insert(&left, b))
            return 0;
    if (!lir_function_blocks_rpo_begin(writer->pool, function, &iter))
        return 0;
    for (lir_block *b; (b = lir_block_iter_next(&iter)) != nullptr;) {
        if (!lir_text_put_block(writer, b))
            return 0;
        // Taking out what has been written leaves just the blocks the walk did not reach, so a
        // block is not written twice.
        cmpbep_ptr_set_remove(&left, b);
    }
    cmpbep_ptr_set_iter rest;
    cmpbep_ptr_set_iter_init(&rest, &left);
    // Unreachable blocks are written too; without this loop they would be missing from the text,
    // along with any label other blocks or phis refer to.
    for (void *b; (b = cmpbep_ptr_set_iter_next(&rest)) != nullptr;)
        if (!lir_text_put_block(writer, static_cast<lir_block *>(b)))
            return 0;
    return lirp_tok(writer, LIR_TOKEN_BRACE_CLOSE);
}
