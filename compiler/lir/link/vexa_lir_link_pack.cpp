// Component packing: a vertex-to-fragment varying of which the fragment
// shader uses only some components shrinks to those components, so that
// the vertex shader writes and the fragment shader reads fewer lanes.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// One bit for each of four components. It is the answer for a user whose lane use cannot be worked
// out, and it keeps the varying at full width.
constexpr uint32_t lirp_all_components = 0xf;

// One record gathers what has to change together for a fragment input: its reads in the fragment
// shader, and the writes and output symbols in the vertex shader that match it. Bit k of used
// stands for component k. Records live in the stages' pool, so nothing here frees them.
struct lirp_pack_record {
    lir_symbol *input;
    uint32_t used;
    cmpbep_ptr_set reads;
    cmpbep_ptr_set writes;
    cmpbep_ptr_set outputs;
};

// Gives the function only when the module has exactly one. With more, another function could use
// the varying without being seen by the walks below.
lir_function *lirp_only_function(const lir_module *module)
{
    const lir_function_entry *e = module->functions;
    return e != nullptr && e->next == nullptr ? e->function : nullptr;
}

// The leaf of a symbol, or of the element of an array of at most one.
cmpbe_chunk_TPGE *lirp_leaf(const lir_symbol *s)
{
    const cmpbe_chunk_TYPE *t = s->type_desc;
    // A longer array is not unwrapped.
    if (t != nullptr && t->tpar != nullptr && t->tpar->array_size <= 1)
        t = &t->tpar->element_type;
    return t != nullptr ? t->tpge : nullptr;
}

// The user symbol an input read reads, directly or through one addressing
// node over a symbol of at most one element.
lir_symbol *lirp_read_symbol(const lir_node *read)
{
    const lir_node *address = lir_node_get_operand(read, 0);
    lir_symbol *s = lir_link_address_symbol(address, true);
    if (s == nullptr || s->semantics != 0)
        return nullptr;
    // With at most one element, an access chain can only reach that element, so the read still
    // covers the whole varying.
    if (address->opcode == CMPBE_OP_ACCESS_CHAIN &&
        (s->type_desc == nullptr || s->type_desc->tpar == nullptr || s->type_desc->tpar->array_size > 1))
        return nullptr;
    return s;
}

// Builds the mask from the users of the read, not from the read itself. A read without users
// contributes 0.
uint32_t lirp_components_used(const lir_node *read)
{
    uint32_t used = 0;
    for (lir_use *u = lir_node_first_use(read); u != nullptr; u = lir_use_next_out(u)) {
        const lir_node *user = lir_use_target(u);
        const lir_swizzle &sel = user->payload.swizzle;
        const uint32_t lanes = lir_type_get_vector_width(user->type);
        if (user->opcode == CMPBE_OP_SWIZZLE) {
            // A swizzle names the source lanes it takes: selectors 2, 0 and an unused one give 0x4
            // | 0x1 = 0x5. Negative selectors take nothing.
            for (uint32_t i = 0; i < lanes && i < 16; i++)
                if (sel.sel[i] >= 0)
                    used |= 1u << sel.sel[i];
        } else if (user->opcode == CMPBE_OP_COMBINE && u->incoming == 0) {
            // In a combine the selector names the operand and the lane keeps its position. For
            // operand 1 and selectors 0, 1, 1 the lanes 1 and 2 are used, which gives 0x6.
            for (uint32_t i = 0; i < lanes && i < 16; i++)
                if (sel.sel[i] >= 0 && static_cast<uint32_t>(sel.sel[i]) == u->index)
                    used |= 1u << i;
        } else {
            used |= lirp_all_components;
        }
    }
    return used;
}

// Visits the nodes through a snapshot of each block, in reverse postorder. A false from the
// visitor ends the walk and is returned just like a failed allocation, so a visitor has to return
// true for nodes it merely skips.
template <typename Visit> bool lirp_each_node(cmpbep_pool *pool, lir_function *function, Visit visit)
{
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(pool, function, &iter))
        return false;
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        lir_node_snapshot snapshot;
        if (!lir_block_collect_nodes(pool, b, &snapshot))
            return false;
        for (uint32_t i = 0; i < snapshot.count; i++)
            if (!visit(snapshot.nodes[i]))
                return false;
    }
    return true;
}

// Only whole reads and writes of the varying at its start are rebuilt; a
// record with any other access is left as it is.
bool lirp_packable(const lirp_pack_record *r, uint32_t c)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &r->reads);
    while (const auto *read = static_cast<const lir_node *>(cmpbep_ptr_set_iter_next(&it))) {
        // The narrow read reuses this offset operand, so only a constant whose first lane is 0 is
        // accepted.
        const lir_node *offset = lir_node_get_operand(read, 1);
        if (lir_type_get_vector_width(read->type) != c || offset->opcode != CMPBE_OP_CONSTANT ||
            lir_const_get_lane_bits(offset, 0) != 0)
            return false;
    }
    cmpbep_ptr_set_iter_init(&it, &r->writes);
    while (const auto *write = static_cast<const lir_node *>(cmpbep_ptr_set_iter_next(&it)))
        if (lir_type_get_vector_width(lir_node_get_operand(write, lir_link_write_value_index(write))->type) != c)
            return false;
    return true;
}

// Reads l lanes from the same address and spreads them back to their old positions. The result has
// the old type, so the users need no change; lanes that nobody uses stay undefined.
bool lirp_rebuild_read(lir_context *fragment, lir_node *read, uint32_t l, const lir_swizzle &back)
{
    lir_node *narrow =
        lir_node_new_binary(fragment, read->block, read->opcode, lir_type_with_vector_width(read->type, l),
                            lir_node_get_operand(read, 0), lir_node_get_operand(read, 1));
    lir_node *wide = narrow != nullptr ? lir_node_new_swizzle(fragment, read->block, read->type, lir_swizzle_low(&back),
                                                              lir_swizzle_high(&back), narrow)
                                       : nullptr;
    if (wide == nullptr)
        return false;
    // The uses have to move first, or they would be left reading the undefined node.
    lir_node_replace_uses(read, wide);
    lir_node_make_undef(read);
    return true;
}

// Narrows the value with a swizzle and writes it with the same opcode and address. A value at
// operand 2 means there is one more operand in between, which is carried over unchanged. The old
// write is removed only after its replacement exists.
bool lirp_rebuild_write(lir_context *vertex, lir_node *write, uint32_t l, const lir_swizzle &narrow)
{
    const uint32_t vi = lir_link_write_value_index(write);
    lir_node *value = lir_node_get_operand(write, vi);
    lir_node *packed = lir_node_new_swizzle(vertex, write->block, lir_type_with_vector_width(value->type, l),
                                            lir_swizzle_low(&narrow), lir_swizzle_high(&narrow), value);
    if (packed == nullptr)
        return false;
    lir_node *again = vi == 2
                          ? lir_node_new_ternary(vertex, write->block, write->opcode, write->type,
                                                 lir_node_get_operand(write, 0), lir_node_get_operand(write, 1), packed)
                          : lir_node_new_binary(vertex, write->block, write->opcode, write->type,
                                                lir_node_get_operand(write, 0), packed);
    if (again == nullptr)
        return false;
    lir_node_pin_to_block_end(again, write->block);
    return lir_link_remove_write(write);
}

// Tests everything before it changes anything, and returns true when the varying is left alone.
// False means that a node could not be made, possibly after some accesses were already rebuilt, so
// the caller has to give up the link.
bool lirp_pack(lir_program_stages *stages, lirp_pack_record *r)
{
    cmpbe_chunk_TPGE *in_leaf = lirp_leaf(r->input);
    if (in_leaf == nullptr)
        return true;
    const uint32_t c = in_leaf->vector_size;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &r->outputs);
    while (const auto *o = static_cast<const lir_symbol *>(cmpbep_ptr_set_iter_next(&it))) {
        const cmpbe_chunk_TPGE *leaf = lirp_leaf(o);
        // The outputs and the input shrink together, so one output of another size rules out the
        // whole record.
        if (leaf == nullptr || leaf->vector_size != c)
            return true;
    }
    lir_swizzle back;
    lir_swizzle narrow;
    for (uint32_t i = 0; i < 16; i++)
        back.sel[i] = narrow.sel[i] = LIR_SWIZZLE_UNUSED;
    uint32_t l = 0;
    // Numbers the used components densely and records both directions. With c = 4 and used = 0xA,
    // narrow starts 1, 3 and back holds 0 at lane 1 and 1 at lane 3, so l = 2 and a four-lane
    // varying becomes a two-lane one.
    for (uint32_t k = 0; k < 4 && k < c; k++)
        if ((r->used & (1u << k)) != 0) {
            back.sel[k] = static_cast<int8_t>(l);
            narrow.sel[l] = static_cast<int8_t>(k);
            l++;
        }
    // With l = 0 no component would be left, and with l = c nothing would be saved.
    if (l == 0 || l >= c || !lirp_packable(r, c))
        return true;
    cmpbep_ptr_set_iter_init(&it, &r->reads);
    while (void *read = cmpbep_ptr_set_iter_next(&it))
        if (!lirp_rebuild_read(stages->fragment, static_cast<lir_node *>(read), l, back))
            return false;
    cmpbep_ptr_set_iter_init(&it, &r->writes);
    while (void *write = cmpbep_ptr_set_iter_next(&it))
        if (!lirp_rebuild_write(stages->vertex, static_cast<lir_node *>(write), l, narrow))
            return false;
    // The declared sizes have to follow the accesses, or the symbols would still promise c
    // components where only l are written and read.
    in_leaf->vector_size = static_cast<u8>(l);
    cmpbep_ptr_set_iter_init(&it, &r->outputs);
    while (const auto *o = static_cast<const lir_symbol *>(cmpbep_ptr_set_iter_next(&it)))
        lirp_leaf(o)->vector_size = static_cast<u8>(l);
    return true;
}

} // namespace

int lir_link_pack_components(lir_program_stages *stages)
{
    // Transform feedback captures the outputs as declared, so their sizes have to stay.
    if (stages->xfb != 0 || stages->vertex == nullptr || stages->fragment == nullptr)
        return 1;
    lir_function *v = lirp_only_function(stages->vertex->module);
    lir_function *f = lirp_only_function(stages->fragment->module);
    if (v == nullptr || f == nullptr)
        return 1;
    cmpbep_pool *pool = stages->pool;
    // Keyed by the address of the input symbol, so several reads of one input share a record.
    cutils_ptrdict *records = cmpbep_ptrdict_new(pool);
    if (records == nullptr)
        return 0;
    // The reads come first, because the walk over the vertex shader matches its writes against the
    // records made here.
    const bool found = lirp_each_node(pool, f, [&](lir_node *n) {
        if (!lir_link_is_input_read(n))
            return true;
        lir_symbol *s = lirp_read_symbol(n);
        if (s == nullptr)
            return true;
        void *found_record = nullptr;
        cutils_ptrdict_get(records, reinterpret_cast<uintptr_t>(s), &found_record);
        auto *r = static_cast<lirp_pack_record *>(found_record);
        if (r == nullptr) {
            r = static_cast<lirp_pack_record *>(cmpbep_pool_alloc(pool, sizeof(lirp_pack_record)));
            if (r == nullptr)
                return false;
            r->input = s;
            cmpbep_ptr_set_init(&r->reads, pool);
            cmpbep_ptr_set_init(&r->writes, pool);
            cmpbep_ptr_set_init(&r->outputs, pool);
            // The dictionary reports success with 0, the pointer sets with a nonzero value, so the
            // two tests run opposite ways.
            if (cutils_ptrdict_insert(records, reinterpret_cast<uintptr_t>(s), r) != 0)
                return false;
        }
        r->used |= lirp_components_used(n);
        return cmpbep_ptr_set_insert(&r->reads, n) != 0;
    });
    if (!found)
        return 0;
    const uint32_t backend = stages->vertex->backend;
    const bool matched = lirp_each_node(pool, v, [&](lir_node *n) {
        if (!lir_link_is_output_write(n))
            return true;
        lir_symbol *o = lir_link_address_symbol(lir_node_get_operand(n, 0), true);
        if (o == nullptr || lir_metadata_get_flag(o->metadata, "gfx.is_view_dependent"))
            return true;
        cutils_ptrdict_iter it;
        cutils_ptrdict_iter_init(&it, records);
        uintptr_t key = 0;
        void *value = nullptr;
        // The search does not stop at the first match, so one write can be entered in several
        // records.
        while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
            auto *r = static_cast<lirp_pack_record *>(value);
            if (lir_symbol_interface_match(o, r->input, backend) &&
                (!cmpbep_ptr_set_insert(&r->writes, n) || !cmpbep_ptr_set_insert(&r->outputs, o)))
                return false;
        }
        return true;
    });
    if (!matched)
        return 0;
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, records);
    uintptr_t key = 0;
    void *value = nullptr;
    // Packing waits until both walks are over, so that each record has its full set of reads and
    // writes before any node is replaced.
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0)
        if (!lirp_pack(stages, static_cast<lirp_pack_record *>(value)))
            return 0;
    return 1;
}
