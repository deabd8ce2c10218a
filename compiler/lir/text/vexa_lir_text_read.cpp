// The token form's reader: a new compile context from a stream, in three
// passes over it. Pass 0 makes the options, symbols, functions, blocks and
// nodes, pass 1 the terminators, pass 2 the phi inputs, the pinned nodes'
// ordering and the exits, so that branch targets and phi inputs may name
// what comes later in the stream while every other reference names what
// came before.
//
// Input beyond what the writer produces is rejected, not read: data without
// the header, a section other than the three or one repeated, a key of 128
// bytes or more, a type of more than 16 lanes, a node of more than 32
// operands, a call of a function not read before it, a count of list items
// or type-tree members that the rest of the data cannot hold, type trees
// nested deeper than LIRP_TREE_DEPTH, and data that ends inside a token or
// a construct. Every read stays inside the data.
//
// This file: the context, the module, sections, symbols, metadata and type
// trees; vexa_lir_text_read_function.cpp reads functions.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace {

const char lirp_init_function_name[] = "__sym_init_dummy_func";

// Deeper type trees are no tree of a shader.
#define LIRP_TREE_DEPTH 64u

// Stands in when the caller gives no free function, so that the rest of the code can call free
// without testing it for null.
void lirp_free_nop(void *) {}

// The pool of what a pass keeps: the context's in pass 0, the scratch pool
// for the passes that only read again.
cmpbep_pool *lirp_keep_pool(const lir_text_reader *reader)
{
    // What passes 1 and 2 parse again goes to the scratch pool and dies with it, so a pointer from
    // those passes must not be stored in the context or the module.
    return reader->pass == 0 ? reader->pool : reader->scratch;
}

bool lirp_read_u32(lir_text_reader *reader, uint32_t *value)
{
    // Goes through a 64-bit temporary because the token's number is 64 bits wide; the cast keeps
    // the low 32 bits, so 0x100000005 arrives as 5. On failure *value is left as it was.
    uint64_t v = 0;
    if (!lir_text_read_int(reader, &v))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// key : with the key token not checked (type-tree entries are read by
// position), preceded by a COMMA unless first.
bool lirp_inner(lir_text_reader *reader, bool first = false)
{
    // Leaves the value as the current token. For ", key : 16" the COMMA is consumed, the key is
    // stepped over whatever it is, the COLON is consumed, and 16 is current. With first set the
    // key itself must be the current token on entry.
    return (first || lir_text_expect(reader, LIR_TOKEN_COMMA)) && lir_text_next(reader) &&
           lir_text_expect(reader, LIR_TOKEN_COLON);
}

bool lirp_inner_int(lir_text_reader *reader, uint32_t *value, bool first = false)
{
    return lirp_inner(reader, first) && lirp_read_u32(reader, value);
}

// One of count tokens from first, as 0 to count - 1.
bool lirp_inner_kind(lir_text_reader *reader, uint32_t first_token, uint32_t count, uint32_t *value, bool first = false)
{
    // Relies on the tokens of one kind being numbered consecutively: with first_token 40 and count
    // 4, tokens 40 to 43 give 0 to 3 and anything else fails with *value untouched.
    if (!lirp_inner(reader, first) || reader->token < first_token || reader->token >= first_token + count)
        return false;
    *value = reader->token - first_token;
    return lir_text_next(reader);
}

bool lirp_inner_string(lir_text_reader *reader, cmpbe_chunk_STRI *out, bool first = false)
{
    if (!lirp_inner(reader, first) || reader->token != LIR_TOKEN_NAME)
        return false;
    // Size and bytes are taken while the name is still the current token, so the step to the next
    // token has to come last. The size leaves out the terminating zero that the copy carries.
    out->size = reader->stream.string_length;
    out->data = reinterpret_cast<u8 *>(lir_text_copy_string(reader, lirp_keep_pool(reader)));
    return out->data != nullptr && lir_text_next(reader);
}

void *lirp_zalloc(cmpbep_pool *pool, size_t size)
{
    // The zeroing matters to callers: a part that the stream leaves out, such as a block's
    // instance name or a type's tpmd, stays a null pointer without being set anywhere.
    void *p = cmpbep_pool_alloc(pool, size);
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}

// Takes its memory from the pool of the current pass, so the same parsing code serves all three
// passes.
template <typename T> T *lirp_new(const lir_text_reader *reader, size_t count = 1)
{
    return static_cast<T *>(lirp_zalloc(lirp_keep_pool(reader), count * sizeof(T)));
}

// , member ... for a count the rest of the data can hold.
bool lirp_members(lir_text_reader *reader, uint32_t count, cmpbe_chunk_TPSE **out)
{
    *out = nullptr;
    // An empty list succeeds with *out null, and no COMMA is expected after the count.
    if (count == 0)
        return true;
    // A member takes at least one byte, so a count above the bytes left cannot be true. With 40
    // bytes left a count of 1000 fails here, before the allocation; the order of the two tests
    // keeps a made-up count from asking for a huge array.
    if (count > reader->stream.size - reader->stream.position ||
        (*out = lirp_new<cmpbe_chunk_TPSE>(reader, count)) == nullptr)
        return false;
    // The COMMA is expected before the first member too, since it separates that member from the
    // count or name in front of the list.
    for (uint32_t i = 0; i < count; i++)
        if (!lir_text_expect(reader, LIR_TOKEN_COMMA) || !lir_text_read_member(reader, &(*out)[i]))
            return false;
    return true;
}

// key ( ... ) of the main entry of a type tree.
bool lirp_main_entry(lir_text_reader *reader, cmpbe_chunk_TYPE *tree)
{
    // Saved because the key is consumed below, before the switch needs it.
    const uint32_t key = reader->token;
    // Handled ahead of the switch because lir_text_read_format_record consumes the key and both
    // parentheses itself; the other entries have theirs consumed here.
    if (key == LIR_TOKEN_TT_TPGE)
        return (tree->tpge = lirp_new<cmpbe_chunk_TPGE>(reader)) != nullptr &&
               lir_text_read_format_record(reader, tree->tpge);
    if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN))
        return false;
    // Stays false for a key that no case takes, which makes the default branch a rejection. In the
    // cases the record is hung on the tree before its fields are read, so after a failure the tree
    // may hold a half-filled record and must be dropped with the whole read.
    bool ok = false;
    uint32_t v = 0;
    switch (key) {
    case LIR_TOKEN_TT_TPAC:
        ok = (tree->tpac = lirp_new<cmpbe_chunk_TPAC>(reader)) != nullptr &&
             lirp_inner_int(reader, &tree->tpac->offset, true);
        break;
    case LIR_TOKEN_TT_TPAR:
        // The element type is a full type tree, so arrays of arrays recurse through
        // lir_text_read_type_tree and count against its depth limit.
        ok = (tree->tpar = lirp_new<cmpbe_chunk_TPAR>(reader)) != nullptr &&
             lirp_inner_int(reader, &tree->tpar->array_size, true) && lir_text_expect(reader, LIR_TOKEN_COMMA) &&
             lir_text_read_type_tree(reader, &tree->tpar->element_type);
        break;
    case LIR_TOKEN_TT_TPIB: {
        cmpbe_chunk_TPIB *r = tree->tpib = lirp_new<cmpbe_chunk_TPIB>(reader);
        // The comma operators store v in its field just before the next read reuses v, which lets
        // one temporary serve several fields. A failed read ends the chain before its value is
        // stored.
        ok = r != nullptr && lirp_inner_int(reader, &v, true) &&
             ((r->layout = v), lirp_inner_kind(reader, LIR_TOKEN_TT_KIND0, 4, &v)) &&
             ((r->kind = v), lirp_inner_int(reader, &r->stride)) && lirp_inner_int(reader, &r->nof_members) &&
             lirp_members(reader, r->nof_members, &r->tpse);
        // After the members a COMMA can only introduce the instance name; without one
        // instance_name stays null.
        if (ok && reader->token == LIR_TOKEN_COMMA)
            ok = (r->instance_name = lirp_new<cmpbe_chunk_STRI>(reader)) != nullptr &&
                 lirp_inner_string(reader, r->instance_name);
        break;
    }
    case LIR_TOKEN_TT_TPMA: {
        cmpbe_chunk_TPMA *r = tree->tpma = lirp_new<cmpbe_chunk_TPMA>(reader);
        // The "true" after the assignment keeps the chain going whatever was stored; without it a
        // value of 0 would count as a failed read. TRUE or FALSE is left as the current token for
        // the assignment below.
        ok = r != nullptr && lirp_inner_int(reader, &v, true) && ((r->nof_columns = static_cast<u8>(v)), true) &&
             lirp_inner(reader) && (reader->token == LIR_TOKEN_TRUE || reader->token == LIR_TOKEN_FALSE);
        if (ok) {
            r->is_row_major = reader->token == LIR_TOKEN_TRUE;
            // The column type is a bare format record inside the matrix record, not a type tree,
            // so it is read directly and adds no depth.
            ok = lir_text_next(reader) && lirp_inner_int(reader, &v) &&
                 ((r->major_stride = static_cast<u16>(v)), lir_text_expect(reader, LIR_TOKEN_COMMA)) &&
                 reader->token == LIR_TOKEN_TT_TPGE && lir_text_read_format_record(reader, &r->column_type);
        }
        break;
    }
    case LIR_TOKEN_TT_TPPO: {
        cmpbe_chunk_TPPO *r = tree->tppo = lirp_new<cmpbe_chunk_TPPO>(reader);
        // Reads the scalar size first and the address space second, each one of four consecutive
        // tokens, then the tree of the pointed-to type, which is one level deeper.
        ok = r != nullptr && lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_SIZE0, 4, &v, true) &&
             ((r->scalar_size = v), lirp_inner_kind(reader, LIR_TOKEN_TT_ADDRESS_SPACE0, 4, &v)) &&
             ((r->address_space = v), lir_text_expect(reader, LIR_TOKEN_COMMA)) &&
             lir_text_read_type_tree(reader, &r->pointed_type);
        break;
    }
    case LIR_TOKEN_TT_TPQU:
        ok = (tree->tpqu = lirp_new<cmpbe_chunk_TPQU>(reader)) != nullptr &&
             lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_SIZE0, 4, &v, true) && ((tree->tpqu->scalar_size = v), true);
        break;
    case LIR_TOKEN_TT_TPPR:
        ok = (tree->tppr = lirp_new<cmpbe_chunk_TPPR>(reader)) != nullptr &&
             lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_SIZE0, 4, &v, true) && ((tree->tppr->scalar_size = v), true);
        break;
    case LIR_TOKEN_TT_TPPW:
        ok = (tree->tppw = lirp_new<cmpbe_chunk_TPPW>(reader)) != nullptr &&
             lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_SIZE0, 4, &v, true) && ((tree->tppw->scalar_size = v), true);
        break;
    case LIR_TOKEN_TT_TPSA:
        ok = (tree->tpsa = lirp_new<cmpbe_chunk_TPSA>(reader)) != nullptr &&
             lirp_inner_int(reader, &tree->tpsa->kind, true);
        break;
    case LIR_TOKEN_TT_TPST: {
        cmpbe_chunk_TPST *r = tree->tpst = lirp_new<cmpbe_chunk_TPST>(reader);
        // The type name stands between the member count and the members, so the count is checked
        // against the remaining data after the name has been consumed.
        ok = r != nullptr && lirp_inner_int(reader, &r->stride, true) && lirp_inner_int(reader, &r->nof_members) &&
             lirp_inner_string(reader, &r->type_name) && lirp_members(reader, r->nof_members, &r->tpse);
        break;
    }
    default:
        break;
    }
    // Consumes the closing parenthesis for every entry that went through the switch; a failed
    // entry stops before it.
    return ok && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

// KEY ( INT )
bool lirp_read_group_int(lir_text_reader *reader, uint32_t key, uint64_t *value)
{
    // Leaves the token after the closing parenthesis current. Callers look for the optional COMMA
    // of the next group there.
    return lir_text_expect(reader, key) && lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) &&
           lir_text_read_int(reader, value) && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

// An initialiser entry: a type, then constant lanes or NAME(symbol) +
// INT(offset).
bool lirp_initialiser_entry(lir_text_reader *reader, lir_text_node_list *members)
{
    // Runs in all three passes and must consume the same tokens in each, but builds nodes in pass
    // 0 alone; members stays empty in the later passes.
    lir_context *context = reader->context;
    lir_type type = 0;
    if (!lir_text_read_type(reader, &type))
        return false;
    const bool create = reader->pass == 0;
    // A type followed by anything but a name means constant lanes. Outside pass 0 they are read
    // over and constant stays null, hence the test of create before the push.
    if (reader->token != LIR_TOKEN_NAME) {
        lir_node *constant = nullptr;
        return lir_text_read_constant(reader, type, create, context->init_block, &constant) &&
               (!create || lir_text_push(reader, members, constant));
    }
    // Copied because the lookup happens after more tokens have been read; the scratch pool will
    // do, as the name is not needed beyond this call.
    char *name = lir_text_copy_string(reader, reader->scratch);
    uint64_t offset = 0;
    // The offset is parsed before the early return below, so that passes 1 and 2 also end on the
    // token after the entry.
    if (name == nullptr || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PLUS) ||
        !lir_text_read_int(reader, &offset))
        return false;
    if (!create)
        return true;
    // Searches the address space that the entry's type gives, so the name alone does not decide.
    // The symbol must come earlier in the stream: one being read is created after its initialiser,
    // so an entry cannot refer to its own symbol.
    lir_symbol *symbol = lir_module_find_symbol(context, name, lir_type_get_address_space(type));
    if (symbol == nullptr)
        return false;
    // The offset gets the width of the address it is added to: a 32-bit address takes a 32-bit
    // integer, every other element size a 64-bit one.
    const uint32_t size_class =
        lir_type_get_element_size(type) == LIR_SIZE_CLASS_32 ? LIR_SIZE_CLASS_32 : LIR_SIZE_CLASS_64;
    const lir_type offset_type = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
    uint8_t bytes[8];
    memcpy(bytes, &offset, sizeof bytes);
    lir_block *block = context->init_block;
    // Builds address + offset as three nodes, each from the one before. A null from any step skips
    // the later ones and ends as a null sum, which fails the entry. For "NAME + 16" the value
    // pushed is the ADD of the symbol's address and the constant 16.
    lir_node *address = lir_node_new_symbol_address(context, block, type, symbol);
    lir_node *constant = address != nullptr ? lir_build_const_from_bytes(context, block, offset_type, bytes) : nullptr;
    lir_node *sum =
        constant != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_ADD, type, address, constant) : nullptr;
    return sum != nullptr && lir_text_push(reader, members, sum);
}

} // namespace

bool lir_text_next(lir_text_reader *reader)
{
    // The reader looks one token ahead: reader->token is the current token, and the stream's
    // string and number are read as belonging to it. Take what is needed from them before calling
    // this again.
    reader->token = lir_text_next_token(&reader->stream);
    return !reader->stream.broken;
}

bool lir_text_expect(lir_text_reader *reader, uint32_t token)
{
    // A token that does not match is not consumed, so a caller may still test it for something
    // else. A match also fails if the token after it cannot be read.
    return reader->token == token && lir_text_next(reader);
}

bool lir_text_read_int(lir_text_reader *reader, uint64_t *value)
{
    // The number is picked up before the advance, since the next token may replace it.
    if (reader->token != LIR_TOKEN_INT)
        return false;
    *value = reader->stream.number;
    return lir_text_next(reader);
}

bool lir_text_read_space(lir_text_reader *reader, uint32_t *space)
{
    if (!lir_text_expect(reader, LIR_TOKEN_SPACE) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN))
        return false;
    // Maps the consecutive space tokens to their index, so LIR_TOKEN_SPACE_FIRST + 2 gives 2. Any
    // other token in the parentheses gives 7 and is consumed in the same way.
    const uint32_t t = reader->token;
    *space = t >= LIR_TOKEN_SPACE_FIRST && t <= LIR_TOKEN_SPACE_LAST ? t - LIR_TOKEN_SPACE_FIRST : 7;
    return lir_text_next(reader) && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

bool lir_text_push(lir_text_reader *reader, lir_text_node_list *list, lir_node *node)
{
    // Also true of a zeroed list, so an empty list needs no setup. The capacity goes 8, 16, 32 and
    // so on; an outgrown array is left in the scratch pool until that is destroyed.
    if (list->count == list->capacity) {
        const uint32_t capacity = list->capacity == 0 ? 8 : list->capacity * 2;
        auto *items = static_cast<lir_node **>(cmpbep_pool_alloc(reader->scratch, capacity * sizeof(lir_node *)));
        if (items == nullptr)
            return false;
        // On the first growth items is null, and memcpy must not be given a null source even for
        // no bytes.
        if (list->count > 0)
            memcpy(items, list->items, list->count * sizeof(lir_node *));
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = node;
    return true;
}

char *lir_text_copy_string(const lir_text_reader *reader, cmpbep_pool *pool)
{
    // Reads the string of the current token, so it must be called before the advance. Widening the
    // length to size_t before adding 1 keeps the largest 32-bit length from wrapping to 0.
    const uint32_t length = reader->stream.string_length;
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, size_t(length) + 1));
    if (copy != nullptr) {
        memcpy(copy, reader->stream.string, length);
        copy[length] = '\0';
    }
    return copy;
}

bool lir_text_read_format_record(lir_text_reader *reader, cmpbe_chunk_TPGE *record)
{
    // Fields are told apart by position, not by key. Values pass through v where the field is not
    // a plain 32-bit integer; the narrower ones keep the low bits.
    uint32_t v = 0;
    if (!lir_text_expect(reader, LIR_TOKEN_TT_TPGE) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) ||
        !lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_TYPE1, 4, &v, true))
        return false;
    // The scalar type tokens start at 1, while lirp_inner_kind counts from 0:
    // LIR_TOKEN_TT_SCALAR_TYPE1 gives v = 0 and is stored as 1.
    record->scalar_type = v + 1;
    if (!lirp_inner_int(reader, &v))
        return false;
    record->vector_size = static_cast<u8>(v);
    if (!lirp_inner_kind(reader, LIR_TOKEN_TT_SCALAR_SIZE0, 4, &v))
        return false;
    record->scalar_size = v;
    if (!lirp_inner_kind(reader, LIR_TOKEN_TT_PRECISION0, 4, &v))
        return false;
    record->precision = v;
    if (!lirp_inner_int(reader, &record->stride) || !lirp_inner_int(reader, &v))
        return false;
    record->aux_qualifier = v;
    if (!lirp_inner_int(reader, &v))
        return false;
    record->component = static_cast<u8>(v);
    return lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

bool lir_text_read_member(lir_text_reader *reader, cmpbe_chunk_TPSE *member)
{
    // Works on a zeroed element of the array that lirp_members made. The member's type tree is
    // filled in place, and a structure inside it comes back here through lirp_main_entry.
    uint32_t v = 0;
    if (!lir_text_expect(reader, LIR_TOKEN_TT_TPSE) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) ||
        !lirp_inner_string(reader, &member->name, true) || !lirp_inner_int(reader, &member->offset) ||
        !lirp_inner_int(reader, &v))
        return false;
    member->xfb_offset = static_cast<u16>(v);
    if (!lirp_inner_int(reader, &v))
        return false;
    member->flags = v;
    if (!lirp_inner_int(reader, &v))
        return false;
    member->location = static_cast<u16>(v);
    return lirp_inner_int(reader, &member->semantics) && lir_text_expect(reader, LIR_TOKEN_COMMA) &&
           lir_text_read_type_tree(reader, &member->type) && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

bool lir_text_read_type_tree(lir_text_reader *reader, cmpbe_chunk_TYPE *tree)
{
    // Trees, arrays, pointers and members recurse through this function, so this one counter
    // bounds the stack for all of them. The outermost tree enters at depth 0; the 64th nested
    // level enters at 63 and passes, the 65th fails.
    if (reader->tree_depth >= LIRP_TREE_DEPTH || !lir_text_expect(reader, LIR_TOKEN_TT_TYPE) ||
        !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN))
        return false;
    // Raised after the early returns and lowered on the single path below, so the counter balances
    // whether or not the tree is read.
    reader->tree_depth++;
    // The main entry may be missing: "TYPE ( )" and "TYPE ( , TPMD ( ... ) )" both pass and leave
    // the entry's pointers null.
    bool ok =
        reader->token == LIR_TOKEN_PAREN_CLOSE || reader->token == LIR_TOKEN_COMMA || lirp_main_entry(reader, tree);
    if (ok && reader->token == LIR_TOKEN_COMMA) {
        // After the main entry a COMMA can only introduce TPMD, whose single value is the flags.
        ok = lir_text_next(reader) && lir_text_expect(reader, LIR_TOKEN_TT_TPMD) &&
             lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN) &&
             (tree->tpmd = lirp_new<cmpbe_chunk_TPMD>(reader)) != nullptr &&
             lirp_inner_int(reader, &tree->tpmd->flags, true) && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
    }
    reader->tree_depth--;
    return ok && lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE);
}

bool lir_text_read_metadata(lir_text_reader *reader, lir_metadata **table)
{
    // Stays null in passes 1 and 2, where it means that entries are read over without being
    // stored; *table is then null as well.
    lir_metadata *t = nullptr;
    if (reader->pass == 0 && (t = lir_metadata_new(reader->pool)) == nullptr)
        return false;
    if (!lir_text_expect(reader, LIR_TOKEN_METADATA) || !lir_text_expect(reader, LIR_TOKEN_COLON) ||
        !lir_text_expect(reader, LIR_TOKEN_BRACE_OPEN))
        return false;
    // Testing for the brace here lets an empty table through, and also a COMMA right before the
    // closing brace.
    while (reader->token != LIR_TOKEN_BRACE_CLOSE) {
        if (reader->token != LIR_TOKEN_NAME)
            return false;
        char *key = lir_text_copy_string(reader, reader->scratch);
        if (key == nullptr || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_COLON))
            return false;
        bool ok = true;
        // Outside pass 0 the value is not looked at: the advance below steps over it whatever its
        // kind.
        if (t != nullptr) {
            if (reader->token == LIR_TOKEN_NAME) {
                char *text = lir_text_copy_string(reader, reader->scratch);
                ok = text != nullptr && lir_metadata_set_string(t, key, text);
            } else if (reader->token == LIR_TOKEN_INT) {
                ok = lir_metadata_set_int(t, key, reader->stream.number);
            } else {
                // A value that is neither a name nor an integer becomes a flag, true for TRUE and
                // false for anything else.
                ok = lir_metadata_set_flag(t, key, reader->token == LIR_TOKEN_TRUE);
            }
        }
        if (!ok || !lir_text_next(reader))
            return false;
        if (reader->token != LIR_TOKEN_COMMA)
            break;
        if (!lir_text_next(reader))
            return false;
    }
    *table = t;
    return lir_text_expect(reader, LIR_TOKEN_BRACE_CLOSE);
}

bool lir_text_read_section(lir_text_reader *reader)
{
    // The index in this array is also the section's bit in sections_seen: "structured_buffer" at
    // index 2 uses the value 4.
    static const struct {
        const char *name;
        const lir_text_option *table;
    } sections[3] = {
        {"target", lir_text_target_options},
        {"context", lir_text_context_options},
        {"structured_buffer", lir_text_structured_buffer_options},
    };
    const lir_text_option *table = nullptr;
    // The section's name is the string of the current token. Comparing lengths first rules out
    // prefixes and keeps memcmp inside both strings.
    for (uint32_t i = 0; i < 3 && table == nullptr; i++)
        if (strlen(sections[i].name) == reader->stream.string_length &&
            memcmp(sections[i].name, reader->stream.string, reader->stream.string_length) == 0) {
            // The shift binds tighter than the mask, so this tests bit i. The bits are cleared at
            // the start of each pass, which lets the same section be read once per pass.
            if ((reader->sections_seen & 1u << i) != 0)
                return false;
            reader->sections_seen |= 1u << i;
            table = sections[i].table;
        }
    if (table == nullptr || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_BRACE_OPEN))
        return false;
    while (reader->token != LIR_TOKEN_BRACE_CLOSE) {
        char key[128];
        // 127 characters and the terminating zero fill the buffer exactly.
        if (reader->token != LIR_TOKEN_WORD || reader->stream.string_length > 127)
            return false;
        memcpy(key, reader->stream.string, reader->stream.string_length);
        key[reader->stream.string_length] = '\0';
        if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_COLON))
            return false;
        // Saved because a list handler moves on through the list, after which reader->token no
        // longer tells that the value began with a brace.
        const uint32_t kind = reader->token;
        // Options take effect in pass 0. In later passes, and for a key without a handler, the
        // value is skipped, so an unknown option is not an error.
        lir_text_option_fn handler = reader->pass == 0 ? lir_text_find_option(table, key) : nullptr;
        if (handler != nullptr)
            handler(reader, reader->context, kind, &reader->stream.number, key);
        // Handlers report a bad value through this flag; their call has no result that is checked
        // here.
        if (reader->failed)
            return false;
        // A list no handler took is skipped by its braces.
        for (uint32_t depth = kind == LIR_TOKEN_BRACE_OPEN && reader->token == LIR_TOKEN_BRACE_OPEN; depth > 0;) {
            // With "{ 1, { 2 } }" depth starts at 1, rises to 2 at the inner brace, and reaches 0
            // at the outer closing brace, which stays current. If a handler has read the list,
            // depth starts at 0. The END test stops a list that is never closed.
            if (!lir_text_next(reader) || reader->token == LIR_TOKEN_END)
                return false;
            if (reader->token == LIR_TOKEN_BRACE_OPEN)
                depth++;
            else if (reader->token == LIR_TOKEN_BRACE_CLOSE)
                depth--;
        }
        // A list handler leaves the list's 22 as the current token.
        if (kind == LIR_TOKEN_BRACE_OPEN && reader->token != LIR_TOKEN_BRACE_CLOSE)
            return false;
        // Steps over the value: a single token, or the closing brace of a list.
        if (!lir_text_next(reader))
            return false;
        if (reader->token != LIR_TOKEN_COMMA)
            break;
        if (!lir_text_next(reader))
            return false;
    }
    return lir_text_expect(reader, LIR_TOKEN_BRACE_CLOSE);
}

bool lir_text_read_symbol(lir_text_reader *reader)
{
    lir_context *context = reader->context;
    // Allocated like the type tree from the pool of the pass, because in pass 0 both are handed to
    // a symbol that outlives the scratch pool.
    char *name = lir_text_copy_string(reader, lirp_keep_pool(reader));
    uint32_t kind = 0;
    // A symbol without a LOCATION group keeps this marker as its address.
    uint64_t size = 0, alignment = 0, location = LIR_SYMBOL_UNPLACED;
    uint32_t builtin = 0;
    cmpbe_chunk_TYPE *tree = nullptr;
    // Kind 10 has no list of the module: such a symbol would be lost.
    if (name == nullptr || !lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_COLON) ||
        !lir_text_read_space(reader, &kind) || kind >= LIR_SYMBOL_LIST_COUNT ||
        !lir_text_expect(reader, LIR_TOKEN_COMMA) || !lirp_read_group_int(reader, LIR_TOKEN_SIZE, &size) ||
        !lir_text_expect(reader, LIR_TOKEN_COMMA) || !lirp_read_group_int(reader, LIR_TOKEN_ALIGN, &alignment))
        return false;
    // The optional groups may come in any order, each behind a COMMA. If one is repeated, the
    // later value replaces the earlier.
    while (reader->token == LIR_TOKEN_COMMA) {
        if (!lir_text_next(reader))
            return false;
        if (reader->token == LIR_TOKEN_LOCATION) {
            if (!lirp_read_group_int(reader, LIR_TOKEN_LOCATION, &location))
                return false;
        } else if (reader->token == LIR_TOKEN_TT_TYPE) {
            if ((tree = lirp_new<cmpbe_chunk_TYPE>(reader)) == nullptr || !lir_text_read_type_tree(reader, tree))
                return false;
        } else if (reader->token == LIR_TOKEN_BUILTIN) {
            if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_PAREN_OPEN))
                return false;
            // Empty parentheses leave builtin as it is, which is 0 unless an earlier group set it.
            if (reader->token != LIR_TOKEN_PAREN_CLOSE) {
                builtin = lir_text_builtin_id(reader->token);
                if (!lir_text_next(reader))
                    return false;
            }
            if (!lir_text_expect(reader, LIR_TOKEN_PAREN_CLOSE))
                return false;
        } else {
            return false;
        }
    }
    lir_metadata *metadata = nullptr;
    if (reader->token == LIR_TOKEN_METADATA && !lir_text_read_metadata(reader, &metadata))
        return false;
    lir_text_node_list members{};
    // Keeps ": { }" apart from no initialiser at all: the first yields an array holding just the
    // terminator, the second leaves the symbol's members as lir_module_new_symbol made them.
    const bool has_members = reader->token == LIR_TOKEN_COLON;
    if (has_members) {
        if (!lir_text_next(reader) || !lir_text_expect(reader, LIR_TOKEN_BRACE_OPEN))
            return false;
        while (reader->token != LIR_TOKEN_BRACE_CLOSE) {
            if (!lirp_initialiser_entry(reader, &members))
                return false;
            if (reader->token != LIR_TOKEN_COMMA)
                break;
            if (!lir_text_next(reader))
                return false;
        }
        if (reader->token != LIR_TOKEN_BRACE_CLOSE)
            return false;
        if (!lir_text_next(reader))
            return false;
    }
    // Later passes parse the symbol just to reach the token after it; creating it again would give
    // the module duplicates.
    if (reader->pass != 0)
        return true;
    // Created last, after everything about it has been read, so malformed text adds no symbol to
    // the module.
    lir_symbol *symbol = lir_module_new_symbol(context, name, kind, size, static_cast<uint32_t>(alignment));
    if (symbol == nullptr)
        return false;
    symbol->semantics = builtin;
    symbol->type_desc = tree;
    symbol->address = location;
    // Without a table in the stream the symbol keeps the metadata it was created with.
    if (metadata != nullptr)
        symbol->metadata = metadata;
    if (has_members) {
        // Moves the list out of the scratch pool, which is destroyed before the context is
        // returned. The array has one slot more than there are entries: three entries take four
        // slots, the last one null to end the list.
        symbol->members =
            static_cast<lir_node **>(cmpbep_pool_alloc(reader->pool, (members.count + 1) * sizeof(lir_node *)));
        if (symbol->members == nullptr)
            return false;
        if (members.count > 0)
            memcpy(symbol->members, members.items, members.count * sizeof(lir_node *));
        symbol->members[members.count] = nullptr;
    }
    // The module's cache of built-in uniforms holds ids 1 to 29 only.
    if (kind == 9 && builtin >= 1 && builtin <= LIR_BUILTIN_UNIFORM_SLOTS)
        context->module->builtin_uniforms[builtin - 1] = symbol;
    return true;
}

lir_module *lir_text_read_module(lir_text_reader *reader)
{
    // The caller must have set up the context's pool and target and zeroed the reader. Null means
    // failure; what was allocated by then stays in the pools for the caller to destroy.
    lir_context *context = reader->context;
    cmpbep_pool *pool = reader->pool;
    auto *module = static_cast<lir_module *>(lirp_zalloc(pool, sizeof(lir_module)));
    auto *info = static_cast<lir_structured_buffer_info *>(lirp_zalloc(pool, sizeof(lir_structured_buffer_info)));
    if (module == nullptr || info == nullptr)
        return nullptr;
    // The links between module and context are made before any reading, because the readers reach
    // the module through context->module.
    module->structured_buffer_settings = info;
    module->target = context->target;
    module->context = context;
    context->module = module;
    // An empty table, replaced in pass 0 if the stream has one of its own.
    module->metadata = lir_metadata_new(pool);
    module->call_graph =
        cmpbep_graph_new(pool, nullptr, nullptr, sizeof(cmpbep_graph_node), sizeof(cmpbep_graph_edge), 1);
    module->last_side_effect = cmpbep_ptrdict_new(pool);
    if (module->metadata == nullptr || module->call_graph == nullptr || module->last_side_effect == nullptr ||
        !cmpbep_dict_init(&reader->functions, reader->scratch))
        return nullptr;
    // Not in the function list: the nodes of symbol initialisers live there.
    lir_function *init = lir_function_new(context, 0, nullptr, lirp_init_function_name, 0, 0, nullptr);
    // The block must exist before pass 0, where lirp_initialiser_entry puts its nodes in it.
    if (init == nullptr || (context->init_block = lir_block_new(context, init)) == nullptr)
        return nullptr;
    for (reader->pass = 0; reader->pass < 3; reader->pass++) {
        // Each pass starts over at the first token. Without clearing sections_seen, pass 1 would
        // reject the first section as repeated.
        reader->stream.position = 0;
        reader->sections_seen = 0;
        reader->function = nullptr;
        if (!lir_text_next(reader))
            return nullptr;
        // The order is fixed: sections, then at most one module table, then symbols and functions
        // in any mix.
        while (reader->token == LIR_TOKEN_SECTION)
            if (!lir_text_read_section(reader))
                return nullptr;
        if (reader->token == LIR_TOKEN_METADATA) {
            lir_metadata *table = nullptr;
            if (!lir_text_read_metadata(reader, &table))
                return nullptr;
            // The table is non-null in pass 0 alone, so the later passes leave the module's
            // metadata in place.
            if (table != nullptr)
                module->metadata = table;
        }
        // At least one symbol or function.
        if (reader->token == LIR_TOKEN_END)
            return nullptr;
        // A name starts a symbol; every other token is left to the function reader to accept or
        // reject.
        while (reader->token != LIR_TOKEN_END)
            if (!(reader->token == LIR_TOKEN_NAME ? lir_text_read_symbol(reader) : lir_text_read_function(reader)))
                return nullptr;
        if (reader->stream.broken)
            return nullptr;
    }
    return module;
}

lir_context *lir_context_read_text(const void *data, uint64_t length, cmpbep_alloc_fn alloc, cmpbep_free_fn free,
                                   void *user)
{
    // Only the token form: the textual one is neither written nor read.
    if (data == nullptr || alloc == nullptr || length < LIR_TEXT_HEADER_SIZE ||
        length - LIR_TEXT_HEADER_SIZE > UINT32_MAX || memcmp(data, lir_text_header, LIR_TEXT_HEADER_SIZE) != 0)
        return nullptr;
    // Settled before the allocators are set up, since both are given this pointer.
    if (free == nullptr)
        free = lirp_free_nop;
    cmpbep_allocator scratch_allocator;
    cmpbep_pool scratch;
    cmpbep_allocator_init(&scratch_allocator, alloc, free);
    if (!cmpbep_pool_init(&scratch, 0, &scratch_allocator))
        return nullptr;
    // Comes straight from alloc and not from the compile pool, because that pool lies inside the
    // context. It therefore has to be released separately, and last.
    auto *context = static_cast<lir_context *>(alloc(sizeof(lir_context)));
    if (context == nullptr) {
        cmpbep_pool_destroy(&scratch);
        return nullptr;
    }
    memset(context, 0, sizeof *context);
    context->alloc = alloc;
    context->free = free;
    context->user_value = user;
    // The pool is given the address of the allocator stored in the same context, so the two share
    // one lifetime.
    cmpbep_allocator_init(&context->allocator, alloc, free);
    if (!cmpbep_pool_init(&context->compile_pool, 0, &context->allocator)) {
        free(context);
        cmpbep_pool_destroy(&scratch);
        return nullptr;
    }
    context->pool = &context->compile_pool;
    context->backend = LIR_BACKEND_GLES;

    lir_module *module = nullptr;
    // A failure here or in making the target leaves module null and falls through to the common
    // cleanup below, which needs no separate exits.
    auto *options = static_cast<essl_compiler_options *>(lirp_zalloc(context->pool, sizeof(essl_compiler_options)));
    if (options != nullptr) {
        // What a stream that leaves an option out means: the options'
        // defaults, without a GPU and its features or what they imply.
        _essl_init_compiler_options(options, 0, nullptr);
        memset(&options->gpu, 0, sizeof options->gpu);
        options->gfx_hal = 0;
        options->force_one_view = 0;
        // The target has to exist before reading starts, because lir_text_read_module copies the
        // pointer into the module.
        context->target = lir_target_new(context->pool, LIR_SHADER_VERTEX, options);
    }
    if (context->target != nullptr) {
        lir_text_reader reader;
        // Zero is the right start for all that is not set below: pass, position, tree_depth and
        // failed.
        memset(&reader, 0, sizeof reader);
        reader.context = context;
        reader.pool = context->pool;
        reader.scratch = &scratch;
        reader.stream.token_form = 1;
        // Positions count from the first byte after the header: 100 bytes behind the header give a
        // size of 100. The length was checked on entry, so the subtraction cannot wrap and the
        // size fits in 32 bits.
        reader.stream.data = static_cast<const uint8_t *>(data) + LIR_TEXT_HEADER_SIZE;
        reader.stream.size = static_cast<uint32_t>(length - LIR_TEXT_HEADER_SIZE);
        module = lir_text_read_module(&reader);
    }
    // Done on success and failure alike. The reader's function table, names and growing lists end
    // here, so nothing the context keeps may point into this pool.
    cmpbep_pool_destroy(&scratch);
    bool ok = module != nullptr;
    // Dominators need the finished control flow, and terminators are not read until pass 1, so
    // this waits for all passes. The first failure ends the loop and discards the context.
    for (lir_function_entry *e = ok ? module->functions : nullptr; e != nullptr && ok; e = e->next)
        ok = lir_function_compute_dominators(context->pool, e->function);
    if (!ok) {
        // The pool goes first, because its own bookkeeping is inside the context that is freed
        // next.
        cmpbep_pool_destroy(&context->compile_pool);
        free(context);
        return nullptr;
    }
    // Copied again because the section handlers are given the context after the module took its
    // first copy, and may have changed the pointer.
    module->target = context->target;
    return context;
}
