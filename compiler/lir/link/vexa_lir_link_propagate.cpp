// Output propagation: a vertex output that every write gives the same
// constant, or the same uniform, is read by the fragment shader from that
// constant or uniform instead of the varying, and, without transform
// feedback, the vertex shader stops writing it.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// This address space identifies a vertex uniform and is also the space in which the fragment
// module is searched for its counterpart.
constexpr uint32_t lirp_space_uniform = 9;
constexpr uint32_t lirp_round_nearest = 3;
// The depth to which two recorded values must be structurally equal.
constexpr uint32_t lirp_equal_depth = 2;

// Describes one vertex output by the first qualifying value written to it. The type and opcode of
// that first write later decide how a read is converted. Once conflict is set it is never cleared,
// and it keeps further reads from taking the value.
struct lirp_output_record {
    lir_symbol *symbol;
    lir_node *value;
    bool conflict;
    lir_type type;
    uint32_t opcode;
    cmpbep_ptr_set writes;
};

// Built-ins whose writes the rasteriser or fixed-function stages consume
// whatever their value.
bool lirp_kept_builtin(uint32_t semantics)
{
    static const uint32_t kept[] = {36, 58, 59, 64, 65, 70, 71};
    for (uint32_t k : kept)
        if (semantics == k)
            return true;
    return false;
}

// These stores hold the address in operand 0 and the value in operand 1. The S and U forms also
// carry the signedness, which lirp_convert needs.
bool lirp_is_direct_write(const lir_node *n)
{
    return n->opcode == CMPBE_OP_OUTPUT_STORE_F || n->opcode == CMPBE_OP_OUTPUT_STORE_S ||
           n->opcode == CMPBE_OP_OUTPUT_STORE_U;
}

// A uniform read (194) over a symbol pointer in the uniform space to a
// uniform with a leaf type.
const lir_symbol *lirp_uniform_of(const lir_node *value)
{
    // The operand count is tested before operand 0 is fetched.
    if (value->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(value) < 1)
        return nullptr;
    const lir_node *p = lir_node_get_operand(value, 0);
    if (p->opcode != CMPBE_OP_SYMBOL_POINTER || lir_type_get_address_space(p->type) != lirp_space_uniform)
        return nullptr;
    const lir_symbol *s = p->payload.symbol;
    // The fragment shader finds its copy by name.
    return s != nullptr && s->name != nullptr && s->type_desc != nullptr && s->type_desc->tpge != nullptr ? s : nullptr;
}

// Only these two kinds of value can be made again in the fragment shader without anything computed
// by the vertex shader.
bool lirp_qualifies(const lir_node *value)
{
    return value->opcode == CMPBE_OP_CONSTANT || lirp_uniform_of(value) != nullptr;
}

// The state for one vertex function, passed from recording through replacing reads to removing
// writes.
struct lirp_propagation {
    lir_program_stages *stages;
    cutils_ptrdict *records;
    // Outputs that also get a value that does not qualify.
    cmpbep_ptr_set mixed;
};

// Sorts each direct write into one of three cases: a value that cannot be propagated marks the
// output as mixed, the first qualifying value opens a record, and later ones have to equal it.
// Returns false only when storage runs out.
bool lirp_record_writes(lirp_propagation *p, lir_function *function)
{
    cmpbep_pool *pool = p->stages->pool;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            if (!lirp_is_direct_write(n) || lir_node_num_operands(n) < 2)
                continue;
            lir_node *address = lir_node_get_operand(n, 0);
            lir_symbol *s = lir_link_address_symbol(address, false);
            // Outputs skipped here get no record, so neither their reads nor their writes are
            // touched.
            if (s == nullptr || s->storage_kind != 1 || lirp_kept_builtin(s->semantics) ||
                lir_metadata_get_flag(s->metadata, "gfx.is_view_dependent"))
                continue;
            lir_node *value = lir_node_get_operand(n, 1);
            if (!lirp_qualifies(value)) {
                // The symbol is noted in a set of its own because there may be no record yet: the
                // write that does not qualify can come before the first one that does.
                if (!cmpbep_ptr_set_insert(&p->mixed, s))
                    return false;
                continue;
            }
            void *found = nullptr;
            cutils_ptrdict_get(p->records, reinterpret_cast<uintptr_t>(s), &found);
            auto *record = static_cast<lirp_output_record *>(found);
            if (record == nullptr) {
                record = static_cast<lirp_output_record *>(cmpbep_pool_alloc(pool, sizeof(lirp_output_record)));
                if (record == nullptr)
                    return false;
                record->symbol = s;
                record->value = value;
                record->conflict = false;
                record->type = value->type;
                record->opcode = n->opcode;
                cmpbep_ptr_set_init(&record->writes, pool);
                if (cutils_ptrdict_insert(p->records, reinterpret_cast<uintptr_t>(s), record) != 0)
                    return false;
            } else if (!lir_node_equal(record->value, value, lirp_equal_depth, nullptr)) {
                // Writing 1.0 in one branch and 0.0 in another ends here, since the fragment
                // shader could not tell which one applied.
                record->conflict = true;
                continue;
            }
            if (!cmpbep_ptr_set_insert(&record->writes, n))
                return false;
        }
    // An output that is also written with another value may not hold the
    // recorded one when the fragment shader reads it.
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, p->records);
    uintptr_t key = 0;
    void *value = nullptr;
    // This has to wait for the end of the walk, when both the records and the mixed set are
    // complete; the result then does not depend on the order of the writes.
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0)
        if (cmpbep_ptr_set_contains(&p->mixed, reinterpret_cast<void *>(key)))
            static_cast<lirp_output_record *>(value)->conflict = true;
    return true;
}

// The fragment shader's uniform of the vertex uniform's name, made when it
// lacks one.
lir_symbol *lirp_fragment_uniform(lir_context *fragment, const lir_symbol *vertex_uniform)
{
    lir_symbol *s = lir_module_find_symbol(fragment, vertex_uniform->name, lirp_space_uniform);
    // A uniform that both shaders declare is reused, so the fragment module does not get a second
    // symbol of that name.
    if (s != nullptr)
        return s;
    s = lir_module_new_symbol(fragment, vertex_uniform->name, lirp_space_uniform, vertex_uniform->size,
                              vertex_uniform->alignment);
    auto *type = static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(fragment->pool, sizeof(cmpbe_chunk_TYPE)));
    auto *leaf = static_cast<cmpbe_chunk_TPGE *>(cmpbep_pool_alloc(fragment->pool, sizeof(cmpbe_chunk_TPGE)));
    // The three results are tested together, before any of them is used.
    if (s == nullptr || type == nullptr || leaf == nullptr)
        return nullptr;
    // Clearing the record leaves the leaf as its only alternative, which the type comparisons rely
    // on. The leaf is a copy, so later changes to one shader's type do not reach the other's.
    memset(type, 0, sizeof(*type));
    *leaf = *vertex_uniform->type_desc->tpge;
    type->tpge = leaf;
    s->type_desc = type;
    return s;
}

// Builds the recorded value anew in the block of the read, because the fragment shader cannot
// refer to nodes of the vertex shader. A constant is rebuilt from its lane bytes, a uniform as a
// read through a pointer to the fragment module's own symbol.
lir_node *lirp_replacement(lir_context *fragment, lir_block *block, const lirp_output_record *record)
{
    if (record->value->opcode == CMPBE_OP_CONSTANT)
        return lir_build_const_from_bytes(fragment, block, record->value->type, record->value->payload.lanes);
    const lir_node *pointer = lir_node_get_operand(record->value, 0);
    lir_symbol *s = lirp_fragment_uniform(fragment, pointer->payload.symbol);
    if (s == nullptr)
        return nullptr;
    // The pointer type comes from the vertex shader's pointer, so the new one lies in the same
    // address space.
    lir_node *p = lir_node_new_symbol_pointer(fragment, block, pointer->type, s);
    lir_node *ref =
        lir_node_new_symbol_int_ref(fragment, block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), s);
    if (p == nullptr || ref == nullptr)
        return nullptr;
    return lir_node_new_binary(fragment, block, CMPBE_OP_MEM_194, record->value->type, p, ref);
}

// The conversion of the recorded value to the read's type, NULL when none
// is needed; *fits is false for integer values of another width, which no
// conversion here reaches.
lir_node *lirp_convert(lir_context *fragment, const lir_node *read, const lirp_output_record *record, lir_node *value,
                       bool *fits)
{
    *fits = true;
    const bool read_float = lir_type_get_kind(read->type) == LIR_TYPE_KIND_FLOAT;
    const bool value_float = lir_type_get_kind(record->type) == LIR_TYPE_KIND_FLOAT;
    const uint32_t read_size = lir_type_get_element_size(read->type);
    const uint32_t value_size = lir_type_get_element_size(record->type);
    uint32_t opcode = 0;
    uint32_t immediate = lirp_round_nearest;
    if (read_float && value_float) {
        // With equal float sizes the value itself is returned. The caller takes a null result as a
        // failure to build the node.
        if (read_size == value_size)
            return value;
        // A 32-bit read of a 16-bit value is extended; a 16-bit read of a 32-bit value is
        // truncated.
        opcode = read_size > value_size ? CMPBE_OP_FEXT : CMPBE_OP_FTRUNC;
    } else if (read_float) {
        // The signedness comes from the store that wrote the integer, as the kind taken from the
        // type only tells float from other values.
        opcode = record->opcode == CMPBE_OP_OUTPUT_STORE_S ? CMPBE_OP_SINT_TO_FLOAT : CMPBE_OP_UINT_TO_FLOAT;
    } else if (value_float) {
        // Here the integer is on the reading side, so the opcode of the read decides the
        // signedness.
        opcode = read->opcode == CMPBE_OP_PURE_READ_S ? CMPBE_OP_FLOAT_TO_SINT : CMPBE_OP_FLOAT_TO_UINT;
    } else {
        *fits = read_size == value_size;
        return value;
    }
    // Widening a float is exact and takes no rounding mode; the other conversions get
    // round-to-nearest as their immediate.
    if (opcode == CMPBE_OP_FEXT)
        return lir_node_new_unary(fragment, read->block, opcode, read->type, value);
    return lir_node_new_unary_imm(fragment, read->block, opcode, read->type, immediate, value);
}

// Finds the record whose output feeds this input and puts its value in place of the read. True
// also covers a read that is left as it was; false means that a node or symbol could not be made.
bool lirp_replace_read(lirp_propagation *p, lir_node *read)
{
    const lir_program_stages *stages = p->stages;
    const lir_symbol *input = lir_link_address_symbol(lir_node_get_operand(read, 0), false);
    if (input == nullptr || input->storage_kind != 1)
        return true;
    lirp_output_record *record = nullptr;
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, p->records);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
        auto *r = static_cast<lirp_output_record *>(value);
        // The sizes have to agree in addition to the interface match, which does not compare
        // vector sizes. The first record that fits is taken.
        if (!r->conflict && r->symbol->size == input->size &&
            lir_symbol_interface_match(r->symbol, input, stages->vertex->backend)) {
            record = r;
            break;
        }
    }
    if (record == nullptr)
        return true;
    const lir_node *offset = lir_node_get_operand(read, 1);
    if (lir_type_get_vector_width(read->type) != lir_type_get_vector_width(record->type) ||
        offset->opcode != CMPBE_OP_CONSTANT || lir_const_get_lane_bits(offset, 0) % 8 != 0) {
        // This read goes on using the varying, so the flag has to keep the writes alive. Reads
        // replaced earlier stay correct, since the output still holds the same value.
        record->conflict = true;
        return true;
    }
    lir_context *fragment = stages->fragment;
    lir_node *replacement = lirp_replacement(fragment, read->block, record);
    if (replacement == nullptr)
        return false;
    bool fits = true;
    lir_node *converted = lirp_convert(fragment, read, record, replacement, &fits);
    if (!fits) {
        // The new nodes are unused and go with the next sweep.
        record->conflict = true;
        return true;
    }
    // Tested after fits, because a value that does not fit is not a failure and must not end the
    // link.
    if (converted == nullptr)
        return false;
    // Users move to the new value before the read is made undefined; in the other order they would
    // lose their operand.
    lir_node_replace_uses(read, converted);
    lir_node_make_undef(read);
    return true;
}

// Goes through all functions of the fragment module. Replacing a read adds nodes to the very block
// being walked, so the loop runs over a snapshot of it.
bool lirp_replace_reads(lirp_propagation *p)
{
    cmpbep_pool *pool = p->stages->pool;
    for (lir_function_entry *e = p->stages->fragment->module->functions; e != nullptr; e = e->next) {
        lir_block_iter iter;
        if (!lir_function_blocks_rpo_begin(pool, e->function, &iter))
            return false;
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
            lir_node_snapshot snapshot;
            if (!lir_block_collect_nodes(pool, b, &snapshot))
                return false;
            for (uint32_t i = 0; i < snapshot.count; i++)
                if (lir_link_is_input_read(snapshot.nodes[i]) && !lirp_replace_read(p, snapshot.nodes[i]))
                    return false;
        }
    }
    return true;
}

bool lirp_remove_recorded_writes(lirp_propagation *p)
{
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, p->records);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
        auto *record = static_cast<lirp_output_record *>(value);
        if (record->conflict)
            break;
        cmpbep_ptr_set_iter writes;
        cmpbep_ptr_set_iter_init(&writes, &record->writes);
        while (void *w = cmpbep_ptr_set_iter_next(&writes))
            if (!lir_link_remove_write(static_cast<lir_node *>(w)))
                return false;
    }
    return true;
}

} // namespace

int lir_link_propagate_outputs(lir_program_stages *stages)
{
    // With only one of the two stages there is no interface to work on, which counts as success.
    if (stages->vertex == nullptr || stages->fragment == nullptr)
        return 1;
    for (lir_function_entry *e = stages->vertex->module->functions; e != nullptr; e = e->next) {
        lirp_propagation p{};
        p.stages = stages;
        p.records = cmpbep_ptrdict_new(stages->pool);
        if (p.records == nullptr)
            return 0;
        cmpbep_ptr_set_init(&p.mixed, stages->pool);
        // Recording has to be complete before any read is replaced: a write found later could
        // still turn a record into a conflict.
        if (!lirp_record_writes(&p, e->function) || !lirp_replace_reads(&p))
            return 0;
        // Removal comes last because replacing reads can still set conflict flags. With transform
        // feedback the writes stay, since the captured outputs are needed even when the fragment
        // shader no longer reads them.
        if (stages->xfb == 0 && !lirp_remove_recorded_writes(&p))
            return 0;
    }
    return 1;
}
