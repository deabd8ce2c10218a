/*
 * Builds small modules by hand through the construction calls and turns them into the writer's
 * byte stream. stream_of makes a fresh context with new_context, passes it to the case's build
 * function, writes it and destroys it, so one case leaves nothing behind for the next. The
 * builders sit in an unnamed namespace and are reached through the table in cases(), which pairs a
 * name with a function. What a builder hangs on the module by hand comes from the context's pool
 * and therefore lives as long as the context.
 */
#include "tests/compiler/lir/lir_text_corpus.h"

#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace lir_text_corpus {

// Hands out plain malloc memory, so the result is null when memory runs out, and a size of zero
// gets whatever malloc gives for it.
void *heap_alloc(uint32_t size)
{
    return malloc(size);
}

// Counterpart of heap_alloc for contexts and for the writer's text; free accepts null.
void heap_free(void *block)
{
    free(block);
}

// The pool belongs to the context, so the options start on the stack and are copied into the pool
// once the context exists. The caller owns the result and ends it with lir_context_destroy.
lir_context *new_context()
{
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0, nullptr);
    lir_context_params params;
    // Parameters that are not set below read as zero or null.
    memset(&params, 0, sizeof params);
    params.alloc = heap_alloc;
    params.free = heap_free;
    params.options = &options;
    params.kind = LIR_SHADER_FRAGMENT;
    lir_context *context = lir_context_create(&params);
    if (context == nullptr)
        return nullptr;
    auto *kept = static_cast<essl_compiler_options *>(cmpbep_pool_alloc(context->pool, sizeof options));
    auto *info =
        static_cast<lir_structured_buffer_info *>(cmpbep_pool_alloc(context->pool, sizeof(lir_structured_buffer_info)));
    // Either failed allocation takes the half-made context down with it, so callers have just null
    // to test for.
    if (kept == nullptr || info == nullptr) {
        lir_context_destroy(context);
        return nullptr;
    }
    *kept = options;
    // The target is turned to the pooled copy, because the local options end with this function.
    context->target->options = kept;
    // Zeroed counts and null arrays make the empty description; structured_buffer fills the same
    // record in place.
    memset(info, 0, sizeof *info);
    context->module->structured_buffer_settings = info;
    return context;
}

// Copies the text into a vector and releases the writer's block, so the caller owns nothing but
// the result. The length comes from size, so zero bytes inside the stream are kept.
std::vector<uint8_t> write(lir_context *context)
{
    uint32_t size = 0;
    char *text = lir_context_write_text(context, &size, 1, heap_alloc, heap_free);
    if (text == nullptr)
        return {};
    std::vector<uint8_t> out(text, text + size);
    heap_free(text);
    return out;
}

// A context that cannot be made gives an empty stream, the same answer as a failed write.
std::vector<uint8_t> stream_of(const entry &c)
{
    lir_context *context = new_context();
    if (context == nullptr)
        return {};
    c.build(context);
    std::vector<uint8_t> out = write(context);
    lir_context_destroy(context);
    return out;
}

namespace {

// The arguments are kind, size class and lane count; size class 2 stands for 32 bits, so v4f is
// four 32-bit floats.
const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
const lir_type b32 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1);
const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 1);
const lir_type v4f = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);

// Puts the usual case into the defaults: an entry function without results or parameters. Helpers
// that are called from other functions pass 0 for entry.
lir_function *function(lir_context *c, const char *name, uint32_t entry = 1, uint32_t ret_count = 0,
                       const lir_type *rets = nullptr, uint32_t param_count = 0, const lir_type *params = nullptr)
{
    return lir_module_add_function(c, ret_count, rets, name, entry, param_count, params);
}

// Ends the block with one value or none; without a value the count passed is 0.
void exit_block(lir_context *c, lir_block *b, lir_node *value = nullptr)
{
    lir_block_make_exit(c, b, value != nullptr ? 1 : 0, &value);
}

// Adds the operands in list order, the first at index 0, and leaves the payload for the caller to
// set.
lir_node *op(lir_block *b, uint32_t opcode, lir_type type, std::initializer_list<lir_node *> operands)
{
    lir_node *n = lir_node_new(b, opcode, type);
    uint32_t i = 0;
    for (lir_node *o : operands)
        lir_node_add_operand(n, i++, o);
    return n;
}

// The smallest module here: one entry function with one block that exits without a value.
void minimal(lir_context *c)
{
    exit_block(c, lir_block_new(c, function(c, "main")));
}

// Covers functions with one, two and no results, and metadata on a function as well as on the
// module.
void signatures(lir_context *c)
{
    const lir_type rets[2] = {f32, lir_type_make(LIR_TYPE_KIND_INT, 1, 3)};
    lir_function *one = function(c, "one", 0, 1, rets);
    lir_block *b1 = lir_block_new(c, one);
    exit_block(c, b1, lir_build_float_const(c, b1, 1, 2, 1.5));
    lir_function *two = function(c, "two", 0, 2, rets);
    two->read_from_text = 1;
    lir_metadata_set_int(two->metadata, "max_nodes_in_bb", 7);
    lir_metadata_set_string(two->metadata, "note", "kept");
    lir_metadata_set_flag(two->metadata, "hot", true);
    lir_block *b2 = lir_block_new(c, two);
    // The value shapes follow rets: one 32-bit float, then three 16-bit integers holding 9.
    lir_node *values[2] = {lir_build_float_const(c, b2, 1, 2, 2.0), lir_build_int_const(c, b2, 9, 3, 1)};
    lir_block_make_exit(c, b2, 2, values);
    exit_block(c, lir_block_new(c, function(c, "main")));
    lir_metadata_set_int(c->module->metadata, "workgroup_size.x", 8);
}

// Two branch targets that also lead to each other, a join block, and a block without predecessors.
void branches(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *b0 = lir_block_new(c, f);
    lir_block *t = lir_block_new(c, f);
    lir_block *e = lir_block_new(c, f);
    const uint8_t tfft[4] = {1, 0, 0, 1};
    lir_node *bools = lir_build_bool_const_from_bytes(c, b0, tfft, 4, 2);
    lir_swizzle sel;
    // Marks the whole selector array unused before two lanes are chosen, so lanes 2 and 3 of the
    // four-lane result select nothing.
    memset(sel.sel, LIR_SWIZZLE_UNUSED, sizeof sel.sel);
    sel.sel[0] = 3;
    sel.sel[1] = 2;
    lir_node_new_swizzle(c, b0, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4), lir_swizzle_low(&sel), lir_swizzle_high(&sel),
                         bools);
    lir_node *cond = lir_build_bool_const(c, b0, 1, 1, 2);
    lir_block_set_terminator(c, b0, CMPBE_TERM_KIND_BRD, cond, t, e);
    lir_block *j = lir_block_new(c, f);
    // Unlike the plain jumps in loop, this one carries a condition and a second successor, and the
    // branch after it has no condition.
    lir_block_set_terminator(c, t, CMPBE_TERM_KIND_JUMP, cond, j, e);
    lir_block_set_terminator(c, e, CMPBE_TERM_KIND_BRND, nullptr, j, t);
    exit_block(c, j);
    // Reached from nowhere, written last.
    lir_block *orphan = lir_block_new(c, f);
    lir_block_set_terminator(c, orphan, CMPBE_TERM_KIND_JUMP, nullptr, j, nullptr);
}

// A counting loop whose phis need values defined later: phi takes y from the latch, and y is
// computed from phi. The phis are therefore made empty and filled at the end.
void loop(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *entry = lir_block_new(c, f);
    lir_block *header = lir_block_new(c, f);
    lir_block *latch = lir_block_new(c, f);
    lir_block *done = lir_block_new(c, f);
    lir_node *x = lir_build_int_const(c, entry, 1, 1, 2);
    lir_node *phi = lir_node_new_phi(c, header, i32);
    lir_node *phi2 = lir_node_new_phi(c, header, i32);
    lir_node *cond = lir_build_bool_const(c, header, 0, 1, 2);
    lir_node *y = op(latch, CMPBE_OP_ADD, i32, {phi, x});
    lir_block_set_terminator(c, entry, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr);
    lir_block_set_terminator(c, header, CMPBE_TERM_KIND_BRD, cond, latch, done);
    lir_block_set_terminator(c, latch, CMPBE_TERM_KIND_JUMP, nullptr, header, nullptr);
    lir_phi_add_incoming(c, header, phi, x, entry);
    lir_phi_add_incoming(c, header, phi, y, latch);
    // phi2 takes another phi of its own block on entry and itself on the way round.
    lir_phi_add_incoming(c, header, phi2, phi, entry);
    lir_phi_add_incoming(c, header, phi2, phi2, latch);
    exit_block(c, done);
}

// Passes values through a call: callee returns its two parameters unchanged, and main reads them
// back as two result nodes with indices 0 and 1.
void calls(lir_context *c)
{
    const lir_type params[2] = {i32, f32};
    const lir_type rets[2] = {i32, f32};
    lir_function *callee = function(c, "callee", 0, 2, rets, 2, params);
    lir_block *cb = lir_block_new(c, callee);
    lir_node *p0 = lir_node_new_parameter(c, cb, i32, 0);
    lir_node *p1 = lir_node_new_parameter(c, cb, f32, 1);
    lir_node *values[2] = {p0, p1};
    lir_block_make_exit(c, cb, 2, values);
    lir_function *none = function(c, "none", 0);
    exit_block(c, lir_block_new(c, none));
    lir_function *f = function(c, "main");
    lir_block *b = lir_block_new(c, f);
    lir_node *args[2] = {lir_build_int_const(c, b, 3, 1, 2), lir_build_float_const(c, b, 1, 2, 0.5)};
    lir_node *call = lir_node_new_call(c, b, callee, 2, args);
    // Sets the call's flag on one of the two calls, so that both values appear in the stream.
    call->payload.call.flag = 1;
    lir_node_new_call_result(c, b, i32, call, 0);
    lir_node_new_call_result(c, b, f32, call, 1);
    lir_node_new_call(c, b, none, 0, nullptr);
    exit_block(c, b);
}

// Callers listed before their callees, as IR generation leaves the helpers
// it appends: "main" calls "middle" and "leaf", "middle" calls "leaf", and
// "other" (an entry listed last) calls "leaf" too.
void callers_first(lir_context *c)
{
    // These four calls fix the order of the module's function list; the bodies are filled
    // afterwards, leaf first, without changing it.
    lir_function *main_function = function(c, "main");
    lir_function *middle = function(c, "middle", 0);
    lir_function *leaf = function(c, "leaf", 0, 1, &i32);
    lir_function *other = function(c, "other");
    lir_block *lb = lir_block_new(c, leaf);
    exit_block(c, lb, lir_build_int_const(c, lb, 7, 1, 2));
    lir_block *mb = lir_block_new(c, middle);
    lir_node *inner = lir_node_new_call(c, mb, leaf, 0, nullptr);
    lir_node_new_call_result(c, mb, i32, inner, 0);
    exit_block(c, mb);
    lir_block *b = lir_block_new(c, main_function);
    lir_node_new_call(c, b, middle, 0, nullptr);
    lir_node *outer = lir_node_new_call(c, b, leaf, 0, nullptr);
    lir_node_new_call_result(c, b, i32, outer, 0);
    exit_block(c, b);
    lir_block *ob = lir_block_new(c, other);
    lir_node_new_call(c, ob, leaf, 0, nullptr);
    exit_block(c, ob);
}

// A block left without a terminator after the exit, as generation leaves
// the dead block it opens after a return.
void open_block(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *b = lir_block_new(c, f);
    exit_block(c, b);
    // One only: unreachable blocks come back in the opposite order.
    lir_block *dead = lir_block_new(c, f);
    lir_build_int_const(c, dead, 1, 1, 2);
}

// Makes nodes with many payload shapes in one block. The operands are mostly the constant x
// whatever the opcode, since the case is about the form of a node and not about a meaningful
// computation.
void node_forms(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *b = lir_block_new(c, f);
    lir_node *x = lir_build_int_const(c, b, 1, 1, 2);
    lir_node *v = lir_build_float_const(c, b, 4, 2, 1.0);
    lir_node *p = nullptr;
    lir_symbol *g = lir_module_new_symbol(c, "g", 9, 4, 4);
    lir_symbol *s3 = lir_module_new_symbol(c, "s3", 3, 4, 4);
    lir_node_new_binary_imm2(c, b, CMPBE_OP_ICMP, b32, 3, x, x);
    lir_node_new_binary_imm2(c, b, CMPBE_OP_FCMP, b32, 15, x, x);
    lir_node_new_unary_imm2(c, b, CMPBE_OP_FLOAT_TO_SINT, i32, 1, x);
    lir_node_new_unary(c, b, CMPBE_OP_BITCAST, i32, x);
    op(b, CMPBE_OP_TARGET_61, i32, {x, x})->payload.words[0] = 9;
    lir_node *e80 = op(b, CMPBE_OP_EFFECT_80, i32, {x, x});
    e80->payload.words[0] = 2;
    e80->payload.words[1] = 0x3c003c00u;
    e80->payload.words[2] = 1;
    op(b, CMPBE_OP_EFFECT_82, i32, {x})->payload.words[0] = 3;
    op(b, CMPBE_OP_EFFECT_27, 0, {x, x});
    // The three flags add up to 1 + 4 + 512 = 517, and the node after this one has zeros in the
    // same places.
    lir_node_new_void_imm(b, CMPBE_OP_BARRIER, 1u | 4u | 1u << 9, 1, 1);
    lir_node_new_void_imm(b, CMPBE_OP_BARRIER_PATCH, 0, 0, 0);
    // A size of 2 to the 40th does not fit 32 bits, so a form that kept just the low word would
    // read back as 0.
    p = lir_node_new_alloca(c, b, lir_type_make_pointer(2, 5), 1ull << 40, 16);
    lir_node *tile = op(b, CMPBE_OP_TILE_READ, v4f, {x});
    tile->payload.bytes[0] = 1;
    op(b, CMPBE_OP_TILE_READ, v4f, {x})->payload.bytes[1] = 1;
    lir_node *load = lir_node_new_unary_imm(c, b, CMPBE_OP_LOAD, i32, 16, p);
    lir_node_set_flags_byte(load, 1);
    lir_node_new_binary_imm(c, b, CMPBE_OP_STORE_U, 0, 4, p, x);
    lir_node_new_mem198(c, b, 8, p, p, x, x, x);
    lir_node *l232 = op(b, CMPBE_OP_LOAD_232, i32, {p});
    (void)l232;
    lir_node_new_symbol_address(c, b, lir_type_make_pointer(2, 9), g);
    lir_node_new_symbol_address(c, b, lir_type_make_pointer(2, 4), s3);
    lir_node_new_symbol_pointer(c, b, lir_type_make_pointer(3, 9), g);
    lir_node_new_symbol_int_ref(c, b, i32, g);
    lir_swizzle sel;
    // The selectors alternate 0, 1, 0, 1; the three-lane result below uses the first three.
    for (int i = 0; i < 16; i++)
        sel.sel[i] = static_cast<int8_t>(i % 2);
    lir_build_combine(c, b, lir_type_make(LIR_TYPE_KIND_INT, 2, 3), lir_swizzle_low(&sel), lir_swizzle_high(&sel), 2,
                      std::initializer_list<lir_node *>{x, x}.begin());
    lir_node_new_tex162(c, b, v4f, 1, 2, 1, 1, 0, x);
    lir_node *t163 = lir_node_new_tex163(c, b, v4f, 0, 2, 3, 0, 1, 4, x, x, nullptr, nullptr);
    t163->payload.tex.w[3] = 3;
    lir_node *t164 = lir_node_new_tex164(c, b, v4f, 1, 0, 1, 1, 0, x, nullptr, nullptr, nullptr, nullptr);
    t164->payload.tex.w[3] = 7;
    lir_node *t165 = lir_node_new_tex165(c, b, v4f, 1, 1, 1, 2, 9, x, x, x, nullptr, nullptr, nullptr);
    // Replaces the low half of the word and keeps the upper half as the constructor left it.
    t165->payload.tex.w[4] = (t165->payload.tex.w[4] & 0xffff0000u) | 5;
    lir_node *t166 = lir_node_new_tex166(c, b, v4f, 0, 0, 0, 0, 8, x, nullptr, nullptr, nullptr, nullptr, nullptr);
    t166->payload.tex.w[5] |= 1;
    lir_node_new_tex167(c, b, v4f, 0, 0, 0, 0, x, nullptr, nullptr, nullptr, nullptr);
    // Nine operands, the most the generic form takes.
    lir_node_new_nonary(c, b, CMPBE_OP_ADD, i32, x, x, x, x, x, x, x, x, x);
    (void)v;
    exit_block(c, b);
}

// Three stores to one address, rearranged within the block and then tied together by order edges.
void ordering(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *b = lir_block_new(c, f);
    lir_node *p = lir_node_new_alloca(c, b, lir_type_make_pointer(2, 5), 4, 4);
    lir_node *x = lir_build_int_const(c, b, 1, 1, 2);
    lir_node *s1 = lir_node_new_binary_imm(c, b, CMPBE_OP_STORE, 0, 4, p, x);
    lir_node *s2 = lir_node_new_binary_imm(c, b, CMPBE_OP_STORE, 0, 4, p, x);
    lir_node *s3 = lir_node_new_binary_imm(c, b, CMPBE_OP_STORE, 0, 4, p, x);
    lir_node *tail = lir_build_int_const(c, b, 2, 1, 2);
    (void)tail;
    for (lir_node *n : {s1, s2, s3}) {
        // The successor is read first, since pinning moves n and changes its links.
        lir_node *next = n->next;
        lir_node_pin_to_block_end(n, b);
        if (next != nullptr)
            lir_node_move_before(next, n);
    }
    // s1 and s2 each get an edge with s3 and none with each other.
    lir_node_add_order_edge(f, s1, s3);
    lir_node_add_order_edge(f, s2, s3);
    exit_block(c, b);
}

// Constants given by their bytes: sixteen 8-bit lanes, where lane 15 is 15 * 17 = 255, and two
// 64-bit lanes with all bits and just the top bit set.
void wide_constant(lir_context *c)
{
    lir_function *f = function(c, "main");
    lir_block *b = lir_block_new(c, f);
    uint8_t lanes[16];
    for (int i = 0; i < 16; i++)
        lanes[i] = static_cast<uint8_t>(i * 17);
    lir_build_const_from_bytes(c, b, lir_type_make(LIR_TYPE_KIND_INT, 0, 16), lanes);
    uint64_t wide[2] = {~uint64_t(0), 0x8000000000000000ull};
    lir_build_const_from_bytes(c, b, lir_type_make(LIR_TYPE_KIND_INT, 3, 2), wide);
    exit_block(c, b);
}

// The size leaves out the terminator but the data keeps it: "blk" has size 3 and takes 4 bytes of
// the pool.
cmpbe_chunk_STRI stri(lir_context *c, const char *text)
{
    const size_t n = strlen(text);
    auto *data = static_cast<u8 *>(cmpbep_pool_alloc(c->pool, n + 1));
    memcpy(data, text, n + 1);
    return cmpbe_chunk_STRI{uint32_t(n), data};
}

// A zeroed record from the pool, so type members that a case does not set stay null.
template <typename T> T *make(lir_context *c)
{
    T *p = static_cast<T *>(cmpbep_pool_alloc(c->pool, sizeof(T)));
    memset(p, 0, sizeof(T));
    return p;
}

// Symbols of several kinds, two of them with member lists, and then one symbol for each of
// thirteen type trees.
void symbols(lir_context *c)
{
    lir_symbol *plain = lir_module_new_symbol(c, "plain", 0, 4, 4);
    (void)plain;
    lir_symbol *placed = lir_module_new_symbol(c, "placed", 1, 8, 8);
    placed->semantics = 29;
    placed->address = 12;
    lir_symbol *uniform = lir_module_new_symbol(c, "u_builtin", 9, 16, 16);
    uniform->semantics = 3;
    lir_metadata_set_flag(uniform->metadata, "keep", true);
    // Past the module's cache of built-in uniforms.
    lir_module_new_symbol(c, "u_high", 9, 4, 4)->semantics = 30;
    // Members of data symbols are nodes of the module's init block, not of a function.
    lir_block *init = c->init_block;
    lir_node *lanes = lir_build_int_const(c, init, 5, 2, 2);
    lir_node *address = lir_node_new_symbol_address(c, init, lir_type_make_pointer(2, 1), placed);
    lir_node *offset = lir_build_int_const(c, init, 12, 1, 2);
    lir_node *sum = lir_node_new_binary(c, init, CMPBE_OP_ADD, lir_type_make_pointer(2, 1), address, offset);
    // The null closes the list; "empty" starts at that entry and has a count of 0.
    lir_node *members[] = {lanes, sum, nullptr};
    lir_module_new_symbol_with_members(c, "data", 8, 20, 4, 2, members);
    lir_module_new_symbol_with_members(c, "empty", 8, 0, 1, 0, members + 2);

    auto *tpge = make<cmpbe_chunk_TPGE>(c);
    tpge->scalar_type = 2;
    tpge->vector_size = 4;
    tpge->scalar_size = 2;
    tpge->precision = 1;
    tpge->stride = 16;
    tpge->component = 1;
    auto *tpsa = make<cmpbe_chunk_TPSA>(c);
    tpsa->kind = 5;
    // One member record is shared by the block type and the structure type below.
    auto *member = make<cmpbe_chunk_TPSE>(c);
    member->name = stri(c, "m");
    member->offset = 4;
    member->location = 2;
    member->type.tpsa = tpsa;
    auto *tpib = make<cmpbe_chunk_TPIB>(c);
    tpib->layout = 1;
    tpib->kind = 2;
    tpib->nof_members = 1;
    tpib->tpse = member;
    tpib->instance_name = make<cmpbe_chunk_STRI>(c);
    *tpib->instance_name = stri(c, "blk");
    auto *tpar = make<cmpbe_chunk_TPAR>(c);
    tpar->array_size = 3;
    tpar->element_type.tpge = tpge;
    auto *tpma = make<cmpbe_chunk_TPMA>(c);
    tpma->nof_columns = 3;
    tpma->is_row_major = 1;
    tpma->major_stride = 16;
    // The column type is held by value, so this copies the vec4 record as it is at this point.
    tpma->column_type = *tpge;
    auto *tpac = make<cmpbe_chunk_TPAC>(c);
    tpac->offset = 7;
    auto *tppo = make<cmpbe_chunk_TPPO>(c);
    tppo->scalar_size = 2;
    tppo->address_space = 1;
    tppo->pointed_type.tpac = tpac;
    auto *tpst = make<cmpbe_chunk_TPST>(c);
    tpst->stride = 32;
    tpst->nof_members = 1;
    tpst->type_name = stri(c, "S");
    tpst->tpse = member;
    auto *tpmd = make<cmpbe_chunk_TPMD>(c);
    tpmd->flags = 3;
    auto *tpqu = make<cmpbe_chunk_TPQU>(c);
    tpqu->scalar_size = 1;
    auto *tppr = make<cmpbe_chunk_TPPR>(c);
    tppr->scalar_size = 3;
    auto *tppw = make<cmpbe_chunk_TPPW>(c);
    std::vector<cmpbe_chunk_TYPE *> trees;
    for (int i = 0; i < 13; i++)
        trees.push_back(make<cmpbe_chunk_TYPE>(c));
    trees[0]->tpac = tpac;
    trees[1]->tpar = tpar;
    trees[2]->tpge = tpge;
    trees[3]->tpib = tpib;
    trees[4]->tpma = tpma;
    trees[5]->tppo = tppo;
    trees[6]->tpqu = tpqu;
    trees[7]->tppr = tppr;
    trees[8]->tppw = tppw;
    trees[9]->tpsa = tpsa;
    trees[10]->tpst = tpst;
    // Entry 11 sets two pointers in one type record, where the entries before it set one.
    trees[11]->tpac = tpac;
    trees[11]->tpmd = tpmd;
    trees[12]->tpmd = tpmd;
    for (size_t i = 0; i < trees.size(); i++) {
        lir_symbol *s = lir_module_new_symbol(c, ("t" + std::to_string(i)).c_str(), 2, 4, 4);
        s->type_desc = trees[i];
    }
    exit_block(c, lir_block_new(c, function(c, "main")));
}

// Fills the record that new_context left empty, with array lengths that match the counts: 2
// elements and 3 input buffers.
void structured_buffer(lir_context *c)
{
    lir_structured_buffer_info *info = c->module->structured_buffer_settings;
    info->element_count = 2;
    info->input_buffer_count = 3;
    info->elements = static_cast<lir_structured_buffer_element *>(
        cmpbep_pool_alloc(c->pool, 2 * sizeof(lir_structured_buffer_element)));
    info->elements[0] = {3, 16, 42};
    info->elements[1] = {0xffffffffu, 0, 7};
    info->per_instance = static_cast<uint8_t *>(cmpbep_pool_alloc(c->pool, 3));
    info->per_instance[0] = 0;
    info->per_instance[1] = 1;
    info->per_instance[2] = 1;
    info->attribute_locations = static_cast<uint32_t *>(cmpbep_pool_alloc(c->pool, 16 * sizeof(uint32_t)));
    for (uint32_t i = 0; i < 16; i++)
        info->attribute_locations[i] = i * 3;
    // Outputs 1 and 3 are switched on; the others keep the zero from new_context.
    info->use_output[1] = 1;
    info->use_output[3] = 1;
    exit_block(c, lir_block_new(c, function(c, "main")));
}

// Sets options away from plain zero and moves the context to another stage, back end and state.
void options(lir_context *c)
{
    essl_compiler_options *o = c->target->options;
    o->optimization_level = 3;
    o->aggressive_unrolling = 0;
    o->full_register_mode = 1;
    o->const_in_fau = 0;
    o->gfx_hal = 1;
    o->signed_zeros = 1;
    o->gpu.gpu_id = 0x7211;
    // Derives the feature bits from the GPU id, so the id has to be set first and single features
    // changed afterwards.
    hwfeat_init_features(o->gpu.features, o->gpu.gpu_id, nullptr);
    // One feature away from the GPU's defaults each way.
    uint32_t present = HWFEAT_FEATURE_COUNT, absent = HWFEAT_FEATURE_COUNT;
    for (uint32_t i = 4; i < HWFEAT_FEATURE_COUNT; i++) {
        // Finds the first feature the GPU lacks, kept in present to be turned on, and the first it
        // has, kept in absent to be turned off. HWFEAT_FEATURE_COUNT means none found yet.
        if (hwfeat_has_feature(o->gpu.features, i) ? absent == HWFEAT_FEATURE_COUNT : present == HWFEAT_FEATURE_COUNT)
            (hwfeat_has_feature(o->gpu.features, i) ? absent : present) = i;
    }
    if (present < HWFEAT_FEATURE_COUNT)
        hwfeat_set_feature(o->gpu.features, present, 1);
    if (absent < HWFEAT_FEATURE_COUNT)
        hwfeat_set_feature(o->gpu.features, absent, 0);
    c->target->kind = LIR_SHADER_COMPUTE;
    c->backend = LIR_BACKEND_SPIRV;
    c->late_expansion = 1;
    lir_context_set_ir_state(c, 8 | 2, 1);
    exit_block(c, lir_block_new(c, function(c, "main")));
}

} // namespace

// The table is built on the first call and lives to the program's end, so references to its
// entries stay valid.
const std::vector<entry> &cases()
{
    static const std::vector<entry> all = {
        {"minimal", minimal},       {"signatures", signatures},
        {"branches", branches},     {"loop", loop},
        {"calls", calls},           {"node_forms", node_forms},
        {"ordering", ordering},     {"wide_constant", wide_constant},
        {"symbols", symbols},       {"structured_buffer", structured_buffer},
        {"options", options},       {"callers_first", callers_first},
        {"open_block", open_block},
    };
    return all;
}

} // namespace lir_text_corpus
