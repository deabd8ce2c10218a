#ifndef VEXA_LIR_TEXT_H
#define VEXA_LIR_TEXT_H

// The LIR token form: one compile (its context options, target,
// structured-buffer description, module metadata, symbols and functions)
// as a stream of numbered tokens, so that a compile can be handed over
// between stages and resumed. The stream is the header "BIR" and the
// version byte 1, then tokens to the end of the data. A token is its number
// in unsigned LEB128, then a payload its number decides: tokens 3 and 6 one
// LEB128 number (64 bits at most; a 32-bit field holding -1 goes as
// 4294967295), tokens 4, 5 and 7 to 11 a zero-terminated byte string,
// every other token nothing. Nothing marks the end of the stream.
//
// Grammar, in token order (INT a token 3, VAL a token 6 holding a node id,
// NAME and WORD tokens 8 and 7, brackets for what a condition adds):
//  1. document: header, section "context", section "target", [section
//     "structured_buffer"], [module metadata], the symbols of the ten
//     storage-kind lists in order, the functions in list order.
//  2. section: SECTION(name) { WORD(key) : value, ... }; a value is one
//     token or a braced list.
//  3. metadata: METADATA : { NAME(key) : TRUE|FALSE|INT|NAME, ... } in the
//     table's iteration order; an empty table is not written.
//  4. symbol: NAME : SPACE ( space of the storage kind ) , SIZE ( INT ) ,
//     ALIGN ( INT ) [, BUILTIN ( token )] [, LOCATION ( INT )] [, type tree]
//     [metadata] [: { initialiser entries } for storage kind 8]; an entry is
//     a type and constant lanes, or a type, NAME(symbol) + INT(offset).
//  5. function: FUNCTION [returns] NAME ( parameter types ) [ENTRY] [FLAG]
//     [metadata] { blocks }; one return type alone, several in braces.
//  6. block: LABEL("bbN"), its nodes but the return values, the terminator;
//     blocks in reverse post-order, then the unreachable ones newest first.
//  7. type: VOID, < INT(lanes) x element >, or a pointer element SPACE (
//     space ).
//  8. node: VAL : form [ORDER VAL [<- VAL, ...]] (the ordering record of a
//     pinned node, its ordering predecessors newest edge first).
//  9. constant lanes: one lane alone, more in parentheses; booleans as
//     TRUE or FALSE, every other lane as INT of its bits.
// 10. terminator: JUMP -> label | JUMP VAL targets; BRD/BRND [VAL] targets
//     (targets: , -> true label , -> false label); exit: the return-values
//     operation token and the returned values; kinds 0, 5 and 6 [VAL].
// 11. type tree: TT_TYPE ( [main entry] [, TT_TPMD ( TT_FLAGS : INT )] ).
// 12. format record: TT_TPGE ( scalar_type, vector_size, scalar_size,
//     precision, stride, aux_qualifier, component ).
// 13. member: TT_TPSE ( name, offset, xfb_offset, flags, location,
//     semantics, nested tree ).
// 14. node forms by operation (vexa_lir_text_write.cpp).
// 15. texture payloads of operations 162 to 167.
// Names in the form are the record fields' own; each rule is written by the
// lir_text_put_* operation of its construct.

#include <stddef.h>
#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "cutils/vexa_cutils_dict.h"

enum lir_text_token : uint32_t {
#define LIR_TEXT_TOKEN(number, name, spelling) LIR_TOKEN_##name = number,
#include "compiler/lir/text/vexa_lir_text_tokens.inc"
#undef LIR_TEXT_TOKEN
    // Address spaces 0 to 10; wider spaces and barrier bits above 10 take
    // the token of space 9.
    LIR_TOKEN_SPACE_FIRST = 143,
    LIR_TOKEN_SPACE_LAST = 153,
    // Built-in ids of symbols, in the order of lir_text_builtin_ids.
    LIR_TOKEN_BUILTIN_FIRST = 154,
    LIR_TOKEN_BUILTIN_LAST = 232,
    // Operation code c is token 291 + c.
    LIR_TOKEN_OP_FIRST = LIR_TOKEN_OPCODE_BASE,
    LIR_TOKEN_OP_LAST = LIR_TOKEN_OPCODE_BASE + LIR_OPCODE_COUNT - 1,
    LIR_TOKEN_COUNT = LIR_TOKEN_OP_LAST + 1,
    // Byte 0 of a tile read set.
    LIR_TOKEN_TILE_BYTE0 = LIR_TOKEN_TEX_W1_OTHER,
};

// The header: "BIR" and the format version.
#define LIR_TEXT_HEADER_SIZE 4u
extern const uint8_t lir_text_header[LIR_TEXT_HEADER_SIZE];

// What follows a token.
#define LIR_TEXT_PAYLOAD_NONE 0u
#define LIR_TEXT_PAYLOAD_NUMBER 1u
#define LIR_TEXT_PAYLOAD_STRING 2u
uint32_t lir_text_token_payload(uint64_t token);

// The dump spelling of a named token, "op.fadd" style names of operations,
// "space3" and "builtin29" of the ranges; NULL for a number that is no
// token. The range spellings are built in buffer (at least 40 bytes).
const char *lir_text_token_spelling(uint64_t token, char *buffer, size_t size);

// The address-space token of a space or storage kind; 152 above 10.
uint32_t lir_text_space_token(uint32_t space);
// The built-in id a token stands for (0 for "none"), and the token of an
// id (0 when the id has none).
uint32_t lir_text_builtin_id(uint32_t token);
uint32_t lir_text_builtin_token(uint32_t id);
// Identity values of operation 80 by token 89 to 104, and the token of a
// value (104 for a value outside the table).
uint32_t lir_text_identity_value(uint32_t token);
uint32_t lir_text_identity_token(uint32_t value);

// Unsigned LEB128: at most 10 bytes into out, the count returned.
uint32_t lir_text_encode_varint(uint64_t value, uint8_t *out);
// Reads one number at *at below size; false, with *at unchanged, on data
// that ends inside it or runs past 64 bits.
bool lir_text_decode_varint(const uint8_t *data, size_t size, size_t *at, uint64_t *value);

// ---- the writer ----

// A 1024-byte chunk of output: 1012 data bytes after the header.
#define LIR_TEXT_CHUNK_SIZE 1024u
#define LIR_TEXT_CHUNK_DATA 1012u

struct lir_text_chunk {
    lir_text_chunk *next;
    uint32_t used;
    uint8_t data[LIR_TEXT_CHUNK_DATA];
};

// The output, in chunks from the caller's callbacks. Appending to a full
// chunk first links a new one; when that fails the byte is dropped and
// failed is set, so that the write ends without a result.
struct lir_text_buffer {
    cmpbep_alloc_fn alloc;
    // Never NULL: a missing callback is replaced by one that does nothing.
    cmpbep_free_fn free;
    lir_text_chunk *first;
    lir_text_chunk *last;
    uint32_t size;
    uint8_t failed;
};

// The state of one write.
struct lir_text_writer {
    // 1 for the token form; the textual form is not produced, so every
    // output operation fails without it.
    uint8_t token_form;
    cmpbep_pool *pool;
    lir_text_buffer *out;
};

// The whole module from the first function of its list, every symbol.
// The result holds *size bytes from alloc and belongs to the caller. NULL,
// *size unwritten and nothing left allocated, when memory ran out, the
// token form was not asked for or the module holds a block it cannot write.
// The module is never changed.
char *lir_context_write_text(lir_context *context, uint32_t *size, uint32_t token_form, cmpbep_alloc_fn alloc,
                             cmpbep_free_fn free);
// The functions from first on; with filter_key only the symbols whose
// metadata flag of that key is set.
char *lir_text_write(lir_context *context, const lir_function_entry *first, const char *filter_key, uint32_t *size,
                     uint32_t token_form, cmpbep_alloc_fn alloc, cmpbep_free_fn free);

// The output operations, one per construct; 1, or 0 when the token form is
// not being written or the construct cannot be.
int lir_text_put_varint(lir_text_writer *writer, uint64_t value);
int lir_text_put_token(lir_text_writer *writer, uint32_t token);
int lir_text_put_op(lir_text_writer *writer, uint32_t opcode);
int lir_text_put_int(lir_text_writer *writer, uint64_t value);
int lir_text_put_value(lir_text_writer *writer, const lir_node *node);
int lir_text_put_string_token(lir_text_writer *writer, uint32_t token, const char *text);
int lir_text_put_string(lir_text_writer *writer, const char *text);
int lir_text_put_ident(lir_text_writer *writer, const char *text);
// The characters of a counted string, then the terminator.
int lir_text_put_counted_string(lir_text_writer *writer, const char *text, uint32_t length);
// A block label where the block begins (token 10) or is named (token 11).
int lir_text_put_label(lir_text_writer *writer, uint32_t token, const lir_block *block);
int lir_text_put_tex_field(lir_text_writer *writer, uint32_t value);
// COMMA, WORD(key), COLON and TRUE/FALSE when type_name is "vexa_bool",
// else INT.
int lir_text_put_option(lir_text_writer *writer, const char *type_name, const char *key, uint64_t value);
int lir_text_put_type(lir_text_writer *writer, lir_type type);
// count types separated by COMMA.
int lir_text_put_type_sep(lir_text_writer *writer, uint32_t count, const lir_type *types);
int lir_text_put_constant(lir_text_writer *writer, const lir_node *node);
// The lane string of a swizzle or combine, then its operands.
int lir_text_put_operands(lir_text_writer *writer, const lir_node *node);
int lir_text_put_branch_targets(lir_text_writer *writer, const lir_block *block);
int lir_text_put_texture_payload(lir_text_writer *writer, const lir_node *node);
int lir_text_put_metadata(lir_text_writer *writer, const lir_metadata *table);
int lir_text_put_format_record(lir_text_writer *writer, const cmpbe_chunk_TPGE *record);
int lir_text_put_member(lir_text_writer *writer, const cmpbe_chunk_TPSE *member);
int lir_text_put_type_tree(lir_text_writer *writer, const cmpbe_chunk_TYPE *tree);
int lir_text_put_symbols(lir_text_writer *writer, const lir_symbol_entry *list, const char *filter_key);
int lir_text_put_block(lir_text_writer *writer, lir_block *block);
int lir_text_put_function(lir_text_writer *writer, lir_function *function);
// The three sections.
int lir_text_put_context_section(lir_text_writer *writer, const lir_context *context);
int lir_text_put_target_section(lir_text_writer *writer, const lir_context *context);
int lir_text_put_structured_buffer_section(lir_text_writer *writer, const lir_structured_buffer_info *info);

// ---- the reader ----

// The tokens of one read. The strings point into the data, which the
// reader copies from before it is gone.
struct lir_text_stream {
    uint8_t token_form;
    // Just after the header.
    const uint8_t *data;
    uint32_t size;
    uint32_t position;
    // Of the last token 3 or 6.
    uint64_t number;
    // Of the last token with a string payload, without its terminator.
    const char *string;
    uint32_t string_length;
    // Set by a token cut short, a number past 64 bits, a token number past
    // 32 bits or a token 0 inside the data: the stream then ends there and
    // the read fails.
    uint8_t broken;
};

// One function being read: its blocks by label and its nodes by the ids of
// the stream, which mean something only within the function.
struct lir_text_function_entry {
    lir_function *function;
    cmpbep_dict labels;
    cutils_ptrdict values;
};

// The state of one read.
struct lir_text_reader {
    lir_context *context;
    lir_text_stream stream;
    uint32_t token;
    // Function name -> lir_text_function_entry.
    cmpbep_dict functions;
    lir_text_function_entry *function;
    // 0 makes everything but what passes 1 and 2 make: terminators (1),
    // phi inputs, pinning, ordering edges and exits (2).
    uint32_t pass;
    // The context's pool: everything the read builds.
    cmpbep_pool *pool;
    // Lives for the read: the dictionaries, maps and scratch arrays.
    cmpbep_pool *scratch;
    // Bit per section read in this pass.
    uint32_t sections_seen;
    // Of the type tree being read, so that nesting cannot run the stack out.
    uint32_t tree_depth;
    // Set by a handler that met a value no stream of the writer holds (a
    // count the rest of the data cannot hold): the read fails.
    uint8_t failed;
};

// A handler of a section key: the kind of the value token, the value of
// the last token 3 (or 6), the key.
typedef void (*lir_text_option_fn)(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *value,
                                   const char *key);
struct lir_text_option {
    const char *key;
    lir_text_option_fn handler;
};
// Ended by a NULL key.
extern const lir_text_option lir_text_context_options[];
extern const lir_text_option lir_text_target_options[];
extern const lir_text_option lir_text_structured_buffer_options[];
// The handler of the numbered options and "optimization_level".
void lir_text_opt_compiler(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *value,
                           const char *key);
// The handler of key in a table, NULL when it has none.
lir_text_option_fn lir_text_find_option(const lir_text_option *table, const char *key);

// A new context from the token form, the data not needed after the call;
// the caller destroys it with lir_context_destroy. NULL when the data is
// not the token form or not a whole one, holds more than the reader takes
// (see vexa_lir_text_read.cpp), or memory ran out; nothing stays allocated
// then. A NULL free is replaced by one that does nothing.
lir_context *lir_context_read_text(const void *data, uint64_t length, cmpbep_alloc_fn alloc, cmpbep_free_fn free,
                                   void *user);
// The next token's kind, its number or string stored in the stream; 0 at
// the end of the data and after a broken token.
uint32_t lir_text_next_token(lir_text_stream *stream);

// One per construct, from its first token as the current one to the token
// after it; false fails the read.
bool lir_text_next(lir_text_reader *reader);
lir_module *lir_text_read_module(lir_text_reader *reader);
bool lir_text_read_section(lir_text_reader *reader);
bool lir_text_read_symbol(lir_text_reader *reader);
bool lir_text_read_function(lir_text_reader *reader);
// The generic node form of the operation, after its token; the node in
// *node in pass 0.
bool lir_text_read_node(lir_text_reader *reader, lir_block *block, uint32_t opcode, lir_node **node);
bool lir_text_read_type(lir_text_reader *reader, lir_type *type);
// With create, the constant is made in block; its node in *node.
bool lir_text_read_constant(lir_text_reader *reader, lir_type type, bool create, lir_block *block, lir_node **node);
// In pass 0 a new table in *table; NULL before the table when not pass 0.
bool lir_text_read_metadata(lir_text_reader *reader, lir_metadata **table);
bool lir_text_read_type_tree(lir_text_reader *reader, cmpbe_chunk_TYPE *tree);
bool lir_text_read_member(lir_text_reader *reader, cmpbe_chunk_TPSE *member);
bool lir_text_read_format_record(lir_text_reader *reader, cmpbe_chunk_TPGE *record);
// The current token must be token; then the next one.
bool lir_text_expect(lir_text_reader *reader, uint32_t token);
// INT; then the next token.
bool lir_text_read_int(lir_text_reader *reader, uint64_t *value);
// SPACE ( space ); a token outside the spaces is space 7.
bool lir_text_read_space(lir_text_reader *reader, uint32_t *space);

// A growing array of node pointers on the scratch pool.
struct lir_text_node_list {
    lir_node **items;
    uint32_t count;
    uint32_t capacity;
};
bool lir_text_push(lir_text_reader *reader, lir_text_node_list *list, lir_node *node);

// The string of the current token as a copy in pool.
char *lir_text_copy_string(const lir_text_reader *reader, cmpbep_pool *pool);

#endif
