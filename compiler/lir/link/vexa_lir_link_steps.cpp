// The steps of the cross-stage optimisation that need no record across
// stages: noperspective outputs, the built-ins that describe the stage set,
// the built-in writes that no later stage needs, and outputs nobody reads.

#include "compiler/lir/core/addr/vexa_lir_addr.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// Built-in identifiers of the stage-set built-ins and of the two outputs
// only the rasteriser's side of a stage interface reads.
constexpr uint32_t lirp_vertex_is_previous = 11;
constexpr uint32_t lirp_tess_is_previous = 21;
constexpr uint32_t lirp_raster_builtin_a = 70;
constexpr uint32_t lirp_raster_builtin_b = 71;
// The qualifier value of noperspective in a leaf's interpolation bits.
constexpr uint32_t lirp_noperspective = 4;
constexpr uint32_t lirp_round_nearest = 3;

// The last stage before the rasteriser.
lir_context *lirp_last_pre_raster(const lir_program_stages *stages)
{
    // The stage furthest down the pipeline wins, so with vertex and geometry both present the
    // geometry stage is returned. The result is null when none of the three exists, and both
    // callers test for that before using it.
    if (stages->geometry != nullptr)
        return stages->geometry;
    if (stages->tess_evaluation != nullptr)
        return stages->tess_evaluation;
    return stages->vertex;
}

// Calls visit on every node of every function of the stage, over a
// snapshot of each block so that visit may rewrite it.
template <typename Visit> bool lirp_each_node(cmpbep_pool *pool, lir_context *context, Visit visit)
{
    // False from here means either that the pool work failed or that visit returned false, and the
    // caller cannot tell which. A visit that merely has no interest in a node must therefore
    // return true, as false ends the whole walk.
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
        lir_block_iter iter;
        if (!lir_function_blocks_rpo_begin(pool, e->function, &iter))
            return false;
        for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
            // Nodes that visit adds to this block are not in the snapshot and so are not visited.
            // The noperspective step depends on this: its rebuilt write addresses the same leaf,
            // and meeting it again would divide the value twice.
            lir_node_snapshot snapshot;
            if (!lir_block_collect_nodes(pool, b, &snapshot))
                return false;
            for (uint32_t i = 0; i < snapshot.count; i++)
                if (!visit(e->function, snapshot.nodes[i]))
                    return false;
        }
    }
    return true;
}

lir_node *lirp_position_node(cmpbep_pool *pool, lir_context *context)
{
    lir_node *found = nullptr;
    // The visit returns true even after a hit, because false would mean failure to the walk. The
    // null test on found is what keeps the first node in walk order.
    lirp_each_node(pool, context, [&](lir_function *, lir_node *n) {
        if (found == nullptr && n->opcode == CMPBE_OP_VIEWPORT_TRANSFORM)
            found = n;
        return true;
    });
    return found;
}

// Accepts the two float store opcodes and nothing else. lirp_rebuild_write relies on this, since
// it treats an opcode that is not the indexed store as a store with exactly two operands.
bool lirp_is_plain_write(const lir_node *n)
{
    return (n->opcode == CMPBE_OP_OUTPUT_STORE_F || n->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_F) &&
           lir_link_is_output_write(n);
}

// The write rebuilt with another value at the end of its block, the old one
// bridged and undefined.
bool lirp_rebuild_write(lir_context *context, lir_node *write, lir_node *value)
{
    // The indexed store carries two operands over before the value, the other store one. The new
    // write is made while the old one is intact, since its block, type and address operands are
    // all read from it.
    lir_node *again = write->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_F
                          ? lir_node_new_ternary(context, write->block, write->opcode, write->type,
                                                 lir_node_get_operand(write, 0), lir_node_get_operand(write, 1), value)
                          : lir_node_new_binary(context, write->block, write->opcode, write->type,
                                                lir_node_get_operand(write, 0), value);
    if (again == nullptr)
        return false;
    // The new write is pinned before the old one is removed, so a failure to create it returns
    // with the old write still in place.
    lir_node_pin_to_block_end(again, write->block);
    return lir_link_remove_write(write);
}

// Multiplies the written value by the reciprocal of lane 3 of the position node and stores the
// product in its place. A value of 6 with 2 in lane 3 is stored as 6 * 0.5 = 3.
bool lirp_divide_by_w(lir_context *context, lir_node *position, lir_node *write)
{
    lir_node *value = lir_node_get_operand(write, lir_link_write_value_index(write));
    lir_block *block = write->block;
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    lir_swizzle sel;
    // Lane 3 is repeated once for each lane of the value, so that the multiplication works lane by
    // lane. A three-lane value gives the selectors 3, 3, 3 and thirteen unused ones.
    for (uint32_t i = 0; i < 16; i++)
        sel.sel[i] = i < lanes ? 3 : LIR_SWIZZLE_UNUSED;
    lir_node *w = lir_node_new_swizzle(context, block, lir_type_with_vector_width(position->type, lanes),
                                       lir_swizzle_low(&sel), lir_swizzle_high(&sel), position);
    if (w == nullptr)
        return false;
    // The swizzle kept the element size of the position. When the value is narrower, w is narrowed
    // first, so that the reciprocal and the product are computed in the value's own size and the
    // store keeps its type.
    if (lir_type_get_element_size(w->type) > lir_type_get_element_size(value->type)) {
        w = lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC,
                                   lir_type_with_element_size(w->type, lir_type_get_element_size(value->type)),
                                   lirp_round_nearest, w);
        if (w == nullptr)
            return false;
    }
    lir_node *rcp = lir_node_new_unary(context, block, CMPBE_OP_RCP, w->type, w);
    // A null from either construction ends up as a null product, so the one test below covers both
    // and the write is not touched unless the whole product exists.
    lir_node *product =
        rcp != nullptr ? lir_node_new_binary(context, block, CMPBE_OP_FMUL, value->type, value, rcp) : nullptr;
    return product != nullptr && lirp_rebuild_write(context, write, product);
}

// Remove every write of the function that the predicate picks.
template <typename Pick> bool lirp_remove_writes(cmpbep_pool *pool, lir_context *context, lir_function *only, Pick pick)
{
    // A null only stands for all functions of the stage. Nodes that are already undefined are
    // passed over before pick runs, so the predicates, which read operands, see just nodes that
    // still do something.
    return lirp_each_node(pool, context, [&](lir_function *f, lir_node *n) {
        if ((only != nullptr && f != only) || n->opcode == CMPBE_OP_UNDEF || !pick(n))
            return true;
        return lir_link_remove_write(n);
    });
}

// A read (194) through a symbol pointer to the built-in.
bool lirp_reads_builtin(const lir_node *n, uint32_t identifier)
{
    if (n->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(n) < 1)
        return false;
    // The pointer has to be the symbol pointer itself. A read whose address is computed from it in
    // further steps does not match and is left alone.
    const lir_node *p = lir_node_get_operand(n, 0);
    return p->opcode == CMPBE_OP_SYMBOL_POINTER && p->payload.symbol != nullptr &&
           p->payload.symbol->semantics == identifier;
}

// Replaces reads of the two stage-set built-ins by constants that follow from which stages are
// linked together. The geometry flag says that the stage being folded is the geometry stage, which
// changes the answer for the tessellation built-in.
bool lirp_fold_stage(lir_program_stages *stages, lir_context *context, bool geometry)
{
    const bool gfx_hal = context->target->options->gfx_hal != 0;
    return lirp_each_node(stages->pool, context, [&](lir_function *, lir_node *n) {
        const lir_type t = n->type;
        const uint32_t size = lir_type_get_element_size(t);
        lir_node *value = nullptr;
        if (lirp_reads_builtin(n, lirp_tess_is_previous)) {
            const bool tes = stages->tess_evaluation != nullptr;
            if (gfx_hal) {
                const uint64_t fill = !tes                          ? 0
                                      : stages->geometry != nullptr ? 255
                                      : stages->fragment != nullptr ? 65280
                                                                    : 0;
                // The pattern spans the lanes: with the built-in's two
                // byte lanes, 255 sets lane 0 (a geometry stage follows)
                // and 65280 lane 1 (the fragment stage does).
                uint8_t bytes[128] = {};
                // The fill is spread lowest byte first: 65280 is 255 * 256, so byte 0 becomes 0
                // and byte 1 becomes 255, while 255 sets byte 0 alone. The remaining bytes keep
                // the zero of the initialiser.
                for (uint32_t i = 0; i < 8; i++)
                    bytes[i] = static_cast<uint8_t>(fill >> (8 * i));
                value = lir_build_const_from_bytes(context, n->block, t, bytes);
            } else {
                // The geometry stage sees true whenever a tessellation evaluation stage exists.
                // The fragment stage sees true only if no geometry stage sits between the two.
                const bool on = tes && (geometry || stages->geometry == nullptr);
                value = lir_build_bool_const(context, n->block, on ? 1 : 0, lir_type_get_vector_width(t), size);
            }
        } else if (lirp_reads_builtin(n, lirp_vertex_is_previous)) {
            // The answer is true only for a set whose vertex stage has no tessellation or geometry
            // stage beside it. The constant has one lane, whereas the tessellation built-in takes
            // its lane count from the read.
            const bool on = stages->vertex != nullptr && stages->tess_control == nullptr &&
                            stages->tess_evaluation == nullptr && stages->geometry == nullptr;
            value = lir_build_bool_const(context, n->block, on ? 1 : 0, 1, size);
        } else {
            return true;
        }
        if (value == nullptr)
            return false;
        // Only the uses are redirected to the constant. The read itself stays in the block, now
        // without users.
        lir_node_replace_uses(n, value);
        return true;
    });
}

} // namespace

// Works in two passes over the last stage before the rasteriser. The first copies the
// interpolation of the fragment inputs onto the matching outputs, the second divides writes to
// outputs that are noperspective. The order matters, as the second pass tests the very bits the
// first one copies.
int lir_link_apply_noperspective(lir_program_stages *stages)
{
    lir_context *last = lirp_last_pre_raster(stages);
    if (stages->fragment == nullptr || last == nullptr)
        return 1;
    // The division needs the position's lane 3, so a stage without a viewport transform is left
    // unchanged, and that counts as success.
    lir_node *position = lirp_position_node(stages->pool, last);
    if (position == nullptr)
        return 1;
    const uint32_t backend = last->backend;
    for (lir_symbol_entry *in = stages->fragment->module->symbols[1]; in != nullptr; in = in->next) {
        // An input that the fragment stage does not use has no say in how the output is
        // interpolated.
        if (!lir_metadata_get_flag(in->symbol->metadata, "gfx.is_used"))
            continue;
        for (lir_symbol_entry *out = last->module->symbols[1]; out != nullptr; out = out->next) {
            lir_symbol *o = out->symbol;
            if (o->type_desc == nullptr || !lir_symbol_interface_match(o, in->symbol, backend))
                continue;
            cmpbe_chunk_TYPE *to = o->type_desc;
            // A view-dependent output is declared with an outer type around the one the fragment
            // input has, so the interpolation goes to the element type inside it.
            if (to->tpar != nullptr && lir_metadata_get_flag(o->metadata, "gfx.is_view_dependent"))
                to = &to->tpar->element_type;
            lir_type_copy_interpolation(to, in->symbol->type_desc);
        }
    }
    bool used = false;
    const bool ok = lirp_each_node(stages->pool, last, [&](lir_function *, lir_node *n) {
        if (!lirp_is_plain_write(n))
            return true;
        const cmpbe_chunk_TPGE *leaf = lir_node_addressed_leaf(lir_node_get_operand(n, 0));
        // The qualifier is tested as a bit, not compared as a number: 4 and 5 both pass, 3 does
        // not. A write whose leaf cannot be determined is left as it is.
        if (leaf == nullptr || (leaf->aux_qualifier & lirp_noperspective) == 0)
            return true;
        used = true;
        return lirp_divide_by_w(last, position, n);
    });
    if (!ok)
        return 0;
    // The flag is set only if at least one write was divided. The result is 0 only when setting it
    // fails; a stage without such writes returns 1 without touching the metadata.
    return !used || lir_metadata_set_flag(last->module->metadata, "gfx.uses_noperspective", true) ? 1 : 0;
}

// Folds the fragment and geometry stages, the two that can follow the stages asked about. A
// missing stage is skipped, and the first failure ends the step with 0.
int lir_link_fold_previous_stage_builtins(lir_program_stages *stages)
{
    if (stages->fragment != nullptr && !lirp_fold_stage(stages, stages->fragment, false))
        return 0;
    if (stages->geometry != nullptr && !lirp_fold_stage(stages, stages->geometry, true))
        return 0;
    return 1;
}

int lir_function_remove_position_writes(lir_function *function)
{
    lir_context *context = function->module->context;
    return lirp_remove_writes(context->pool, context, function,
                              [](const lir_node *n) {
                                  // The write is recognised by its value and not by the symbol it
                                  // addresses: the viewport transform must be the stored operand
                                  // itself. The plain-write test runs first, so the value index is
                                  // asked only of a store.
                                  return lirp_is_plain_write(n) &&
                                         lir_node_get_operand(n, lir_link_write_value_index(n))->opcode ==
                                             CMPBE_OP_VIEWPORT_TRANSFORM;
                              })
               ? 1
               : 0;
}

int lir_link_remove_builtin_writes(lir_program_stages *stages)
{
    // Stops at the first function that fails; functions handled before it keep their removals.
    auto all = [](lir_context *context) {
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (lir_function_remove_position_writes(e->function) == 0)
                return false;
        return true;
    };
    // A stage loses its position writes when another stage takes over before the rasteriser. With
    // vertex, tessellation control and tessellation evaluation linked, the vertex stage loses them
    // and the evaluation stage, being last, keeps them.
    if (stages->vertex != nullptr && (stages->tess_control != nullptr || stages->geometry != nullptr) &&
        !all(stages->vertex))
        return 0;
    if (stages->tess_evaluation != nullptr && stages->geometry != nullptr && !all(stages->tess_evaluation))
        return 0;
    lir_context *last = lirp_last_pre_raster(stages);
    // The xfb test guards only the two built-ins below. The position writes above are removed
    // whatever its value.
    if (stages->xfb != 0 || last == nullptr)
        return 1;
    return lirp_remove_writes(stages->pool, last, nullptr,
                              [](const lir_node *n) {
                                  if (!lirp_is_plain_write(n))
                                      return false;
                                  // An address that leads to no symbol gives null, and such a
                                  // write is kept, since nothing shows which output it reaches.
                                  const lir_symbol *s = lir_link_address_symbol(lir_node_get_operand(n, 0), true);
                                  return s != nullptr && (s->semantics == lirp_raster_builtin_a ||
                                                          s->semantics == lirp_raster_builtin_b);
                              })
               ? 1
               : 0;
}

// Collects the consumer's input symbols, then the producer outputs that match none of them, then
// removes the writes to those outputs. The output symbols themselves stay in the module's list.
int lir_link_remove_dead_outputs(lir_program_stages *stages, lir_context *producer, lir_context *consumer)
{
    cmpbep_pool *pool = stages->pool;
    // The address space in which the consumer's inputs are looked up depends on its kind: 1 for a
    // fragment stage, 0 for the others.
    const uint32_t space = consumer->target->kind == LIR_SHADER_FRAGMENT ? 1 : 0;
    cmpbep_ptr_set inputs;
    cmpbep_ptr_set read_back;
    cmpbep_ptr_set dead;
    cmpbep_ptr_set_init(&inputs, pool);
    cmpbep_ptr_set_init(&read_back, pool);
    cmpbep_ptr_set_init(&dead, pool);
    // The first three tests let nodes through that are not input addresses. For the rest the
    // result is that of the insertion, so only a failed insertion stops the walk.
    if (!lirp_each_node(pool, consumer, [&](lir_function *, lir_node *n) {
            return n->opcode != CMPBE_OP_SYMBOL_ADDRESS || lir_type_get_address_space(n->type) != space ||
                   n->payload.symbol == nullptr || cmpbep_ptr_set_insert(&inputs, n->payload.symbol) != 0;
        }))
        return 0;
    // A tessellation control stage can read its own outputs again. Such an output must keep its
    // writes even if the next stage ignores it, or the read would lose its value.
    if (producer->target->kind == LIR_SHADER_TESS_CONTROL &&
        !lirp_each_node(pool, producer, [&](lir_function *, lir_node *n) {
            if (n->opcode != CMPBE_OP_SYMBOL_ADDRESS || lir_type_get_address_space(n->type) != 1 ||
                n->payload.symbol == nullptr)
                return true;
            // A false result can mean that no read was found or that the search failed, and ok
            // tells the two apart: returning it continues the walk in the first case and aborts it
            // in the second.
            bool ok = true;
            if (!lir_node_feeds_memory_read(pool, n, &ok))
                return ok;
            return cmpbep_ptr_set_insert(&read_back, n->payload.symbol) != 0;
        }))
        return 0;
    for (lir_symbol_entry *e = producer->module->symbols[1]; e != nullptr; e = e->next) {
        lir_symbol *s = e->symbol;
        // Outputs with semantics are never taken as dead here, as something other than the next
        // stage's inputs may need them.
        if (lir_symbol_has_semantics(s) || cmpbep_ptr_set_contains(&read_back, s))
            continue;
        // Producer and consumer have separate symbols, so pointers cannot be compared across the
        // stages. Each remaining output is held against the inputs by interface match until one
        // fits.
        bool matched = false;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, &inputs);
        while (void *in = cmpbep_ptr_set_iter_next(&it))
            if (lir_symbol_interface_match(s, static_cast<const lir_symbol *>(in), producer->backend)) {
                matched = true;
                break;
            }
        if (!matched && !cmpbep_ptr_set_insert(&dead, s))
            return 0;
    }
    return lirp_remove_writes(pool, producer, nullptr,
                              [&](const lir_node *n) {
                                  // The wider output-write test is used here instead of the plain
                                  // one, because these writes are only removed and never rebuilt,
                                  // so their operand layout does not matter.
                                  if (!lir_link_is_output_write(n))
                                      return false;
                                  const lir_symbol *s = lir_link_address_symbol(lir_node_get_operand(n, 0), true);
                                  return s != nullptr && cmpbep_ptr_set_contains(&dead, s) != 0;
                              })
               ? 1
               : 0;
}

// Applies the dead-output step to each pair of neighbouring stages that are present. Vertex,
// geometry and fragment give the pairs vertex-geometry and geometry-fragment.
int lir_link_remove_dead_outputs_chain(lir_program_stages *stages)
{
    // With xfb set, an output without a reader in the next stage is no longer taken as unneeded,
    // so nothing is removed.
    if (stages->xfb != 0)
        return 1;
    lir_context *chain[4] = {stages->vertex, stages->tess_control, stages->tess_evaluation, stages->geometry};
    lir_context *previous = nullptr;
    for (lir_context *stage : chain) {
        if (stage == nullptr)
            continue;
        if (previous != nullptr && lir_link_remove_dead_outputs(stages, previous, stage) == 0)
            return 0;
        previous = stage;
    }
    // Without a fragment stage the last stage has no consumer to compare with, and its outputs are
    // all kept.
    if (previous != nullptr && stages->fragment != nullptr &&
        lir_link_remove_dead_outputs(stages, previous, stages->fragment) == 0)
        return 0;
    return 1;
}
