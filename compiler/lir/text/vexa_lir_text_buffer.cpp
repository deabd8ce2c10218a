// The token form's output buffer, its token primitives and the two entry
// points of the writer: chunks from the caller's callbacks, joined into one
// block at the end, or nothing at all when any step failed.

#include <stdio.h>
#include <string.h>

#include "compiler/lir/text/vexa_lir_text.h"

// Collects the token form of a module as bytes in a linked list of chunks and hands the caller one
// contiguous block. lir_text_write builds the buffer and a scratch pool, lirp_write_document puts
// the header, sections, metadata, symbols and functions in that order, and the lir_text_put_*
// primitives turn each item into varints and zero-terminated strings. All of those bytes pass
// through lirp_append, which holds the sticky failure flag. Each step returns 0 on failure and
// callers chain with &&, so the first failure ends the walk and the result is NULL.
static_assert(sizeof(lir_text_chunk) == LIR_TEXT_CHUNK_SIZE, "a chunk is one 1024-byte block");

namespace {

void lirp_free_nothing(void *) {}

lir_text_chunk *lirp_chunk_new(cmpbep_alloc_fn alloc)
{
    auto *chunk = static_cast<lir_text_chunk *>(alloc(LIR_TEXT_CHUNK_SIZE));
    // Only the link and the fill count are set. The data bytes stay as the allocator gave them,
    // because the final join copies no more than `used` of them.
    if (chunk != nullptr) {
        chunk->next = nullptr;
        chunk->used = 0;
    }
    return chunk;
}

void lirp_free_chunks(lir_text_buffer *out)
{
    for (lir_text_chunk *chunk = out->first; chunk != nullptr;) {
        // The link lives inside the chunk, so it has to be read before the chunk is released.
        lir_text_chunk *next = chunk->next;
        out->free(chunk);
        chunk = next;
    }
    out->first = out->last = nullptr;
}

// Once a byte is lost the result is lost too, so the rest is not kept; a
// byte count past 32 bits fails the same way.
int lirp_append(lir_text_writer *writer, const uint8_t *bytes, size_t count)
{
    lir_text_buffer *out = writer->out;
    // With token_form 0 even the header is refused, so lir_text_write ends with NULL for such a
    // call.
    if (!writer->token_form || out->failed)
        return 0;
    for (size_t i = 0; i < count; i++) {
        lir_text_chunk *chunk = out->last;
        if (chunk->used == LIR_TEXT_CHUNK_DATA) {
            lir_text_chunk *next = lirp_chunk_new(out->alloc);
            // The size limit is tested on both paths, so the 32-bit total cannot wrap: 4294967295
            // bytes are accepted and the next one fails. Here a fresh chunk may already exist when
            // the limit is hit. It is not linked yet, so lirp_free_chunks would not find it and it
            // is released on the spot.
            if (next == nullptr || out->size == UINT32_MAX) {
                if (next != nullptr)
                    out->free(next);
                out->failed = 1;
                return 0;
            }
            chunk->next = next;
            out->last = chunk = next;
        } else if (out->size == UINT32_MAX) {
            out->failed = 1;
            return 0;
        }
        chunk->data[chunk->used++] = bytes[i];
        out->size++;
    }
    return 1;
}

// The first callee of `function` still waiting in `pending` and not on the
// walk's stack, or NULL.
lir_function *lirp_waiting_callee(const lir_function *function, const cmpbep_ptr_set *pending,
                                  const cmpbep_ptr_set *walking)
{
    if (function->cfg == nullptr)
        return nullptr;
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        for (lir_node *n = reinterpret_cast<lir_block *>(b)->first_node; n != nullptr; n = n->next) {
            // A call without a function pointer has no callee to order and is passed over, as are
            // callees outside `pending`, which are either written already or not in the list being
            // written.
            lir_function *callee = n->opcode == CMPBE_OP_CALL ? n->payload.call.function : nullptr;
            if (callee != nullptr && cmpbep_ptr_set_contains(pending, callee) &&
                !cmpbep_ptr_set_contains(walking, callee))
                return callee;
        }
    return nullptr;
}

// The functions from `first` to the end of the list, each after the
// functions it calls: the reader takes a call only to a function it has
// read, and IR generation appends some helpers after their callers. A list
// already in that order is written as it stands, so a stream read back
// writes again unchanged. A call cycle leaves its closing call forward.
// The walk keeps its path on a pool stack, not the machine's.
int lirp_put_functions(lir_text_writer *writer, const lir_function_entry *first)
{
    cmpbep_ptr_set pending;
    // `pending` holds what is still to be written, `walking` what is on the path now. Without the
    // second set two functions calling each other would push one another without end.
    cmpbep_ptr_set walking;
    cmpbep_ptr_set_init(&pending, writer->pool);
    cmpbep_ptr_set_init(&walking, writer->pool);
    cmpbep_ptr_array path;
    if (!cmpbep_ptr_array_init(&path, writer->pool, 8))
        return 0;
    for (const lir_function_entry *entry = first; entry != nullptr; entry = entry->next)
        if (!cmpbep_ptr_set_insert(&pending, entry->function))
            return 0;
    for (const lir_function_entry *entry = first; entry != nullptr; entry = entry->next) {
        if (!cmpbep_ptr_set_contains(&pending, entry->function))
            continue;
        if (!cmpbep_ptr_array_push(&path, entry->function) || !cmpbep_ptr_set_insert(&walking, entry->function))
            return 0;
        // For a list A, B where A calls B, the path grows to A, B. B has no waiting callee, so it
        // is written and popped; A is then scanned again, finds nothing left and follows. The
        // outer loop later skips B because it is no longer pending.
        while (path.count != 0) {
            auto *top = static_cast<lir_function *>(path.items[path.count - 1]);
            if (lir_function *callee = lirp_waiting_callee(top, &pending, &walking)) {
                if (!cmpbep_ptr_array_push(&path, callee) || !cmpbep_ptr_set_insert(&walking, callee))
                    return 0;
                continue;
            }
            if (!lir_text_put_function(writer, top))
                return 0;
            cmpbep_ptr_set_remove(&pending, top);
            cmpbep_ptr_set_remove(&walking, top);
            cmpbep_ptr_array_pop(&path);
        }
    }
    return 1;
}

int lirp_write_document(lir_text_writer *writer, lir_context *context, const lir_function_entry *first,
                        const char *filter_key)
{
    const lir_module *module = context->module;
    if (!lirp_append(writer, lir_text_header, LIR_TEXT_HEADER_SIZE) || !lir_text_put_context_section(writer, context) ||
        !lir_text_put_target_section(writer, context))
        return 0;
    if (module->structured_buffer_settings != nullptr &&
        !lir_text_put_structured_buffer_section(writer, module->structured_buffer_settings))
        return 0;
    if (!lir_text_put_metadata(writer, module->metadata))
        return 0;
    // The filter key narrows only the symbol lists. The functions are chosen by the `first` entry
    // instead.
    for (uint32_t kind = 0; kind < LIR_SYMBOL_LIST_COUNT; kind++)
        if (!lir_text_put_symbols(writer, module->symbols[kind], filter_key))
            return 0;
    return lirp_put_functions(writer, first);
}

} // namespace

int lir_text_put_varint(lir_text_writer *writer, uint64_t value)
{
    // At seven value bits a byte, nine bytes carry 63 bits, so a full 64-bit value needs the
    // tenth.
    uint8_t bytes[10];
    return lirp_append(writer, bytes, lir_text_encode_varint(value, bytes));
}

int lir_text_put_token(lir_text_writer *writer, uint32_t token)
{
    return lir_text_put_varint(writer, token);
}

int lir_text_put_op(lir_text_writer *writer, uint32_t opcode)
{
    // The base is widened before the addition, so a large opcode cannot wrap round into the range
    // of the plain tokens.
    return lir_text_put_varint(writer, uint64_t(LIR_TOKEN_OPCODE_BASE) + opcode);
}

int lir_text_put_int(lir_text_writer *writer, uint64_t value)
{
    return lir_text_put_varint(writer, LIR_TOKEN_INT) && lir_text_put_varint(writer, value);
}

int lir_text_put_value(lir_text_writer *writer, const lir_node *node)
{
    return lir_text_put_varint(writer, LIR_TOKEN_VALUE) && lir_text_put_varint(writer, node->header.id);
}

int lir_text_put_string_token(lir_text_writer *writer, uint32_t token, const char *text)
{
    if (text == nullptr)
        text = "";
    // The terminating zero is part of the stream and marks the end of the string, hence the + 1. A
    // NULL text becomes the empty string, a single zero byte.
    return lir_text_put_varint(writer, token) &&
           lirp_append(writer, reinterpret_cast<const uint8_t *>(text), strlen(text) + 1);
}

int lir_text_put_string(lir_text_writer *writer, const char *text)
{
    return lir_text_put_string_token(writer, LIR_TOKEN_NAME, text);
}

int lir_text_put_ident(lir_text_writer *writer, const char *text)
{
    return lir_text_put_string_token(writer, LIR_TOKEN_WORD, text);
}

int lir_text_put_counted_string(lir_text_writer *writer, const char *text, uint32_t length)
{
    // A zero byte would end the string early for the reader: the string
    // ends there.
    size_t n = text != nullptr ? strnlen(text, length) : 0;
    const uint8_t zero = 0;
    // Text "ab", a zero byte and "c" with length 4 gives n = 2, so a, b and one zero go out. For
    // NULL text the count is 0 and the pointer is never read.
    return lir_text_put_varint(writer, LIR_TOKEN_NAME) &&
           lirp_append(writer, reinterpret_cast<const uint8_t *>(text), n) && lirp_append(writer, &zero, 1);
}

int lir_text_put_label(lir_text_writer *writer, uint32_t token, const lir_block *block)
{
    // The longest label is "bb-2147483648", 13 characters and a terminator, so 16 bytes are enough
    // for a 32-bit int.
    char label[16];
    snprintf(label, sizeof label, "bb%d", static_cast<int>(block->header.id));
    return lir_text_put_string_token(writer, token, label);
}

int lir_text_put_tex_field(lir_text_writer *writer, uint32_t value)
{
    // A value outside 1 to 4 appends nothing and still counts as success, so the form has to be
    // tested here; lirp_append would not get the chance to refuse.
    if (!writer->token_form)
        return 0;
    // Value 1 maps to LIR_TOKEN_TEX_HALF_1 itself and 4 to the third token after it.
    return value >= 1 && value <= 4 ? lir_text_put_varint(writer, LIR_TOKEN_TEX_HALF_1 + value - 1) : 1;
}

int lir_text_put_option(lir_text_writer *writer, const char *type_name, const char *key, uint64_t value)
{
    if (!lir_text_put_varint(writer, LIR_TOKEN_COMMA) || !lir_text_put_ident(writer, key) ||
        !lir_text_put_varint(writer, LIR_TOKEN_COLON))
        return 0;
    // Ten characters take in the terminator of "vexa_bool", so a longer type name with that prefix
    // does not match and goes out as an integer.
    if (strncmp(type_name, "vexa_bool", 10) == 0)
        return lir_text_put_varint(writer, value != 0 ? LIR_TOKEN_TRUE : LIR_TOKEN_FALSE);
    return lir_text_put_int(writer, value);
}

char *lir_text_write(lir_context *context, const lir_function_entry *first, const char *filter_key, uint32_t *size,
                     uint32_t token_form, cmpbep_alloc_fn alloc, cmpbep_free_fn free)
{
    if (context == nullptr || context->module == nullptr || context->target == nullptr || alloc == nullptr)
        return nullptr;
    // A caller without a free function gets a no-op, so the release paths below need no null
    // tests.
    if (free == nullptr)
        free = lirp_free_nothing;
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, alloc, free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, CMPBEP_POOL_DEFAULT_CHUNK_SIZE, &allocator))
        return nullptr;
    auto *out = static_cast<lir_text_buffer *>(alloc(sizeof(lir_text_buffer)));
    lir_text_chunk *chunk = out != nullptr ? lirp_chunk_new(alloc) : nullptr;
    // Covers both failures: without the buffer no chunk was requested, and without the chunk the
    // buffer must be given back.
    if (chunk == nullptr) {
        if (out != nullptr)
            free(out);
        cmpbep_pool_destroy(&pool);
        return nullptr;
    }
    // Zeroing also sets `size` and `failed` to their start values. It must come before the
    // pointers are stored.
    memset(out, 0, sizeof *out);
    out->alloc = alloc;
    out->free = free;
    out->first = out->last = chunk;

    lir_text_writer writer;
    writer.token_form = token_form != 0;
    writer.pool = &pool;
    writer.out = out;
    // lirp_append flags its own failures; this line also catches steps that returned 0 without it,
    // such as a section with no options or a failed pool allocation.
    if (!lirp_write_document(&writer, context, first, filter_key))
        out->failed = 1;
    cmpbep_pool_destroy(&pool);

    // The block comes from the caller's allocator and belongs to the caller. On any failure, this
    // allocation included, `*size` is left untouched.
    char *result = out->failed ? nullptr : static_cast<char *>(alloc(out->size));
    if (result != nullptr) {
        uint32_t at = 0;
        for (const lir_text_chunk *c = out->first; c != nullptr; c = c->next) {
            memcpy(result + at, c->data, c->used);
            at += c->used;
        }
        *size = out->size;
    }
    lirp_free_chunks(out);
    free(out);
    return result;
}

char *lir_context_write_text(lir_context *context, uint32_t *size, uint32_t token_form, cmpbep_alloc_fn alloc,
                             cmpbep_free_fn free)
{
    // The module is read for its function list in the call below, before lir_text_write makes its
    // own checks.
    if (context == nullptr || context->module == nullptr)
        return nullptr;
    return lir_text_write(context, context->module->functions, nullptr, size, token_form, alloc, free);
}
