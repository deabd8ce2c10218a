// The link driver: every step of a GLSL ES link, in order; the first step
// that fails ends the link with its status.

#include "programs/link/vexa_cpom_link_driver.h"

#include <string.h>

#include <initializer_list>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_attributes.h"
#include "programs/link/vexa_cpom_interface.h"
#include "programs/link/vexa_cpom_limits.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/link/vexa_cpom_varying.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/vexa_cpom.h"

namespace {

// Turns the per-stage chunks of a set of compiled shaders into one linked program.
// cpom_link_collect_stages runs first: it stores each stage's chunk in the link input and settles
// the shared language and hardware version. cpom_link_stages then gathers and merges symbols,
// optionally validates them, assigns locations, builds the lookup tables, packs varyings and fills
// the per-stage records. The link input carries the working lists between the steps, and the
// linked program receives the results. Later steps read what earlier ones stored, so their order
// matters.
constexpr uint32_t cpomp_hardware[3] = {17, 1, 0};

// Merging and validation both walk this array, so a kind added here gets both. Stage pairs are
// left out because they need a two-stage mask rather than the whole program's mask.
const uint32_t cpomp_kind_order[] = {CPOM_MERGE_DEFAULT_UNIFORMS, CPOM_MERGE_UNIFORM_BLOCKS, CPOM_MERGE_ATOMIC_COUNTERS,
                                     CPOM_MERGE_IMAGES,           CPOM_MERGE_SAMPLERS,       CPOM_MERGE_STORAGE_BLOCKS,
                                     CPOM_MERGE_PROGRAM_INPUTS,   CPOM_MERGE_PROGRAM_OUTPUTS};

// Gives the slot number of the lowest set bit: mask 0x22 gives 1. An empty mask gives
// CPOM_SLOT_COUNT, because __builtin_ctz is undefined for zero, so callers must test for that
// value before indexing by slot.
uint32_t cpomp_lowest(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : CPOM_SLOT_COUNT;
}

// The mask is promoted to 32 bits before __builtin_clz, hence the 31: mask 0x22 has 26 leading
// zeros and gives slot 5. Zero is handled apart for the same reason as in cpomp_lowest.
uint32_t cpomp_highest(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(31 - __builtin_clz(mask)) : CPOM_SLOT_COUNT;
}

// The stage pairs of a mask, lowest first: (lower, upper) slots.
uint32_t cpomp_pairs(uint8_t mask, uint32_t pairs[CPOM_PROGRAM_PAIR_COUNT][2])
{
    uint32_t n = 0;
    uint8_t rest = mask;
    // The first test holds while at least two bits are left. Mask 0x32 gives (1, 4), then (4, 5),
    // and stops with only bit 5 left. A mask with one bit or none gives no pairs.
    while ((rest & (rest - 1)) != 0 && n < CPOM_PROGRAM_PAIR_COUNT) {
        uint32_t lower = cpomp_lowest(rest);
        // Only the lower slot is removed, so the upper slot of this pair stays in the mask and
        // becomes the lower slot of the next one.
        rest = static_cast<uint8_t>(rest & ~(1u << lower));
        pairs[n][0] = lower;
        pairs[n][1] = cpomp_lowest(rest);
        n++;
    }
    return n;
}

// Picks the chunk of one slot out of a root and hands it back through the last parameter. It is
// null when the root has no such stage, which the caller has to check.
const cmpbe_chunk_VBS2 *cpomp_root_stage(const cmpbe_chunk_VBS2 *root, uint32_t slot, const void **chunk)
{
    // Slot numbers double as pipeline order in the mask helpers, so the two ends of that order are
    // pinned at compile time.
    static_assert(CPOM_SLOT_COMPUTE == 0 && CPOM_SLOT_FRAGMENT == 5, "slot order");
    const void *c = nullptr;
    switch (slot) {
    case CPOM_SLOT_COMPUTE:
        c = root->ccom;
        break;
    case CPOM_SLOT_VERTEX:
        c = root->cver;
        break;
    case CPOM_SLOT_TESS_CONTROL:
        c = root->ctsc;
        break;
    case CPOM_SLOT_TESS_EVALUATION:
        c = root->ctse;
        break;
    case CPOM_SLOT_GEOMETRY:
        c = root->cgeo;
        break;
    // Fragment has no case of its own; a slot not named above ends up here too.
    default:
        c = root->cfra;
        break;
    }
    *chunk = c;
    return root;
}

// Counterpart of cpomp_root_stage: puts the chunk into the matching field of the link input's
// root. Only the pointer is stored, so the chunk must outlive the link input's use of it. The cast
// drops const because the root's fields are not const.
void cpomp_store_stage(cpom_link_input *in, uint32_t slot, const void *chunk)
{
    cmpbe_chunk_VBS2 &r = in->root;
    switch (slot) {
    case CPOM_SLOT_COMPUTE:
        r.ccom = static_cast<cmpbe_chunk_CCOM *>(const_cast<void *>(chunk));
        break;
    case CPOM_SLOT_VERTEX:
        r.cver = static_cast<cmpbe_chunk_CVER *>(const_cast<void *>(chunk));
        break;
    case CPOM_SLOT_TESS_CONTROL:
        r.ctsc = static_cast<cmpbe_chunk_CTSC *>(const_cast<void *>(chunk));
        break;
    case CPOM_SLOT_TESS_EVALUATION:
        r.ctse = static_cast<cmpbe_chunk_CTSE *>(const_cast<void *>(chunk));
        break;
    case CPOM_SLOT_GEOMETRY:
        r.cgeo = static_cast<cmpbe_chunk_CGEO *>(const_cast<void *>(chunk));
        break;
    default:
        r.cfra = static_cast<cmpbe_chunk_CFRA *>(const_cast<void *>(chunk));
        break;
    }
}

// Marks a symbol and everything below it used in a stage.
void cpomp_mark_used(cpom_symbol *s, uint32_t slot)
{
    // The bit is set on the symbol itself first, so that the call below has the new mask to pass
    // down.
    s->used_mask = static_cast<uint8_t>(s->used_mask | (1u << slot));
    cpom_symbol_propagate_masks(s);
}

// Handles an end of the program whose neighbouring stage is not linked in. Nothing here can show
// whether the other side uses a symbol, so each one not prefixed gl_ is marked used in the given
// slot, and the list is then put into interface order.
void cpomp_mark_separable_end(cctx_device_context *ctx, cpom_symbol_list *list, uint32_t slot, uint32_t *status)
{
    for (uint64_t i = 0; i < list->fill; i++)
        if (!cpom_name_has_prefix(list->entries[i].symbol->name, "gl_"))
            cpomp_mark_used(list->entries[i].symbol, slot);
    // An earlier failure is kept: ordering is skipped and the status stays as it was.
    if (*status == 0)
        *status = cpom_symbol_list_order_interface(ctx, list);
}

// Block indices and active-variable counts of one block list.
void cpomp_number_blocks(cpom_symbol_list *list, uint32_t mode)
{
    // Indices follow list order, so the list must already be in its final order when this runs.
    int32_t index = 0;
    for (uint64_t i = 0; i < list->fill; i++) {
        cpom_symbol *s = list->entries[i].symbol;
        // The entry may be an array of blocks, so the kind is tested on the symbol beneath the
        // array levels. Entries that are not blocks are skipped and use up no index.
        const cpom_symbol *block = cpom_symbol_strip_arrays(s);
        if (block->kind != CPOM_KIND_BLOCK)
            continue;
        cpom_symbol_set_block_index(s, index);
        // The active count is taken over the whole entry but stored on the stripped block symbol,
        // which is why the const result has to be cast.
        const_cast<cpom_symbol *>(block)->e = static_cast<int32_t>(cpom_symbol_count_resources(s, mode, false));
        uint32_t instances;
        cpom_symbol_strip_arrays_count(s, &instances);
        // Each array instance takes its own index: if an array of three blocks starts at 0, the
        // next block starts at 3.
        index += static_cast<int32_t>(instances);
    }
}

// Folds the usage recorded in the two stages into the merged list of their interface. The pair
// number must be the one cpomp_pairs gave, since it selects the program list.
void cpomp_merge_pair_usage(cpom_link_input *in, uint32_t pair, uint32_t lower, uint32_t upper)
{
    cpom_symbol_list *program = &in->program_lists[CPOM_PROGRAM_LIST_PAIRS + pair];
    const cpom_symbol_list *lists[2] = {&in->stage_lists[lower][CPOM_STAGE_LIST_OUTPUTS],
                                        &in->stage_lists[upper][CPOM_STAGE_LIST_INPUTS]};
    for (const cpom_symbol_list *list : lists)
        for (uint64_t i = 0; i < list->fill; i++) {
            cpom_symbol *q = list->entries[i].symbol;
            int64_t at = cpom_symbol_list_find(program, q, CPOM_FIND_BY_NAME_OR_LOCATION);
            // The merged list may hold the stage's own symbol, which needs no merging with itself.
            // Symbols without a match are passed over.
            if (at >= 0 && program->entries[at].symbol != q)
                cpom_symbol_merge_usage(program->entries[at].symbol, q);
        }
}

// Copies fixed stage properties into the program's values. A stage counts only when its chunk is
// present and its mask bit is set; the values of other stages are left untouched.
void cpomp_copy_stage_values(cpom_linked_program *linked, const cpom_link_input *in, uint8_t view_flag)
{
    cpom_linked_values &v = linked->values;
    const cmpbe_chunk_VBS2 &r = in->root;
    if (r.ccom != nullptr && (in->stage_mask & (1u << CPOM_SLOT_COMPUTE)) != 0) {
        const cmpbe_chunk_KERN &k = r.ccom->kern;
        // Without a declared size, local_size_given is not set here, and cpom_link_stages later
        // tests it to reject some compute programs.
        if (k.workgroup_size != nullptr) {
            v.local_size[0] = k.workgroup_size->x;
            v.local_size[1] = k.workgroup_size->y;
            v.local_size[2] = k.workgroup_size->z;
            v.local_size_given = 1;
        }
        v.compute_value = k.workgroup_local_size;
    }
    if (r.ctsc != nullptr && (in->stage_mask & (1u << CPOM_SLOT_TESS_CONTROL)) != 0) {
        v.patch_vertices = r.ctsc->mtes.n_vertices;
        v.tess_second_value = r.ctsc->workgroup_local_size;
    }
    if (r.ctse != nullptr && (in->stage_mask & (1u << CPOM_SLOT_TESS_EVALUATION)) != 0) {
        v.tess_primitive_mode = r.ctse->mtes.primitive_mode;
        v.tess_spacing = r.ctse->mtes.vertex_spacing;
        v.tess_ordering = r.ctse->mtes.ordering;
        v.tess_point_mode = r.ctse->mtes.point_mode;
    }
    if (r.cgeo != nullptr && (in->stage_mask & (1u << CPOM_SLOT_GEOMETRY)) != 0) {
        v.geometry_invocations = r.cgeo->mgeo.n_invocations;
        v.geometry_max_vertices = r.cgeo->mgeo.max_vertices;
        v.geometry_layered = r.cgeo->mgeo.layered_rendering;
        v.geometry_input_mode = r.cgeo->mgeo.input_primitive_mode;
        v.geometry_output_mode = r.cgeo->mgeo.output_primitive_mode;
    }
    // One view is the default. Only a linked vertex stage with a vmvw chunk changes the count and
    // lets the caller's view_flag through.
    v.view_count = 1;
    v.view_flag = 0;
    if (r.cver != nullptr && r.cver->vmvw != nullptr && (in->stage_mask & (1u << CPOM_SLOT_VERTEX)) != 0) {
        v.view_count = r.cver->vmvw->num_views;
        v.view_flag = view_flag;
    }
}

// Symbol pointers of a per-stage list, from the scratch pool.
cpom_symbol **cpomp_symbols(cctx_device_context *ctx, const cpom_symbol_list *list)
{
    // The extra element keeps the request above zero bytes for an empty list, so a null result can
    // be read as out of memory.
    auto **out = static_cast<cpom_symbol **>(
        cmem_chunk_pool_alloc(&cpomp_state(ctx)->host_chunks, (list->fill + 1) * sizeof(cpom_symbol *)));
    if (out != nullptr)
        for (uint64_t i = 0; i < list->fill; i++)
            out[i] = list->entries[i].symbol;
    return out;
}

// Packs the varyings of each adjacent stage pair into the symbol tables of its stages. It needs
// the view values and the transform feedback table to be filled in already.
uint32_t cpomp_pack_pairs(cctx_device_context *ctx, cpom_linked_program *linked, cpom_link_input *in,
                          uint32_t capture_slot)
{
    uint32_t pairs[CPOM_PROGRAM_PAIR_COUNT][2];
    // The pairs come from the same mask as in cpom_link_stages, so index i also selects the
    // matching merged pair list.
    uint32_t n = cpomp_pairs(in->stage_mask, pairs);
    // With view_flag set the varyings are laid out once; otherwise there is one copy per view.
    uint32_t copies = linked->values.view_flag ? 1 : linked->values.view_count;
    const cpom_xfb_table *xfb = &linked->tables->xfb;
    for (uint32_t i = 0; i < n; i++) {
        // Only graphics stages can be neighbours. A mask that joins compute with another stage
        // fails at the check below.
        uint32_t p = pairs[i][0], c = pairs[i][1];
        if (p < CPOM_SLOT_VERTEX || p > CPOM_SLOT_GEOMETRY || c < CPOM_SLOT_TESS_CONTROL || c > CPOM_SLOT_FRAGMENT)
            return VEXA_STATUS_EXECUTION_FAILED;
        const cpom_symbol_list &outs = in->stage_lists[p][CPOM_STAGE_LIST_OUTPUTS];
        const cpom_symbol_list &ins = in->stage_lists[c][CPOM_STAGE_LIST_INPUTS];
        cpom_symbol **a = cpomp_symbols(ctx, &outs), **b = cpomp_symbols(ctx, &ins);
        if (a == nullptr || b == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        cpom_varying_list list;
        uint32_t status = cpom_varying_list_build(ctx, &list, p, c, a, static_cast<uint32_t>(outs.fill), b,
                                                  static_cast<uint32_t>(ins.fill), copies, in->language);
        if (status != 0)
            return status;
        // The pass-through pairs of the vertex-to-fragment varyings live in
        // the pair's interface list.
        if (p == CPOM_SLOT_VERTEX && c == CPOM_SLOT_FRAGMENT)
            list.pass_through = &in->program_lists[CPOM_PROGRAM_LIST_PAIRS + i];
        // A producer's outputs go into its symbols[0]. Inputs are packed into symbols[1] only for
        // a fragment consumer; for other consumers a null table is passed.
        cpom_linked_stage *producer = linked->stages[p];
        cpom_symbol_array *consumer = c == CPOM_SLOT_FRAGMENT ? &linked->stages[c]->symbols[1] : nullptr;
        // The capture table is passed only for the pair whose producer is the captured stage, and
        // only when something is captured.
        const cpom_xfb_table *capture = p == capture_slot && xfb->count != 0 ? xfb : nullptr;
        cpom_symbol_array_term(&producer->symbols[0]);
        if (consumer != nullptr)
            cpom_symbol_array_term(consumer);
        status = cpom_varying_pack(ctx, &producer->symbols[0], consumer, &list, capture,
                                   p == CPOM_SLOT_VERTEX && c == CPOM_SLOT_FRAGMENT);
        // The list is released before the status is tested, so a failed pack releases it as well.
        cpom_varying_list_free(&list);
        if (status != 0)
            return status;
    }
    return 0;
}

// Sizes the tables at the program's open ends, which no stage pair covers: the inputs of the first
// stage and the outputs of a last stage that is not fragment or compute.
uint32_t cpomp_size_tables(cctx_device_context *ctx, cpom_linked_program *linked, cpom_link_input *in)
{
    uint32_t lowest = cpomp_lowest(in->stage_mask), highest = cpomp_highest(in->stage_mask);
    // An empty mask makes both helpers return CPOM_SLOT_COUNT, which must not be used to index the
    // stages.
    if (lowest >= CPOM_SLOT_COUNT || highest >= CPOM_SLOT_COUNT)
        return VEXA_STATUS_EXECUTION_FAILED;
    uint32_t copies = linked->values.view_count;
    auto size = [&](cpom_symbol_array *table, uint32_t slot, const cpom_resource_list &list) {
        cpom_symbol_array_term(table);
        return cpom_varying_table_size(ctx, table, slot, list.symbols, list.count, copies);
    };
    cpom_linked_stage *low = linked->stages[lowest];
    uint32_t status = size(&low->symbols[1], lowest, linked->resources.lists[CPOM_RESOURCES_INPUTS]);
    if (status == 0 && highest >= CPOM_SLOT_VERTEX && highest <= CPOM_SLOT_GEOMETRY)
        status = size(&linked->stages[highest]->symbols[0], highest, linked->resources.lists[CPOM_RESOURCES_OUTPUTS]);
    // Images are sized for one stage, fragment before compute. With neither linked, the value
    // CPOM_SLOT_COUNT turns the step off.
    uint32_t image_slot = (in->stage_mask & (1u << CPOM_SLOT_FRAGMENT)) != 0  ? CPOM_SLOT_FRAGMENT
                          : (in->stage_mask & (1u << CPOM_SLOT_COMPUTE)) != 0 ? CPOM_SLOT_COMPUTE
                                                                              : CPOM_SLOT_COUNT;
    // The image table goes into symbols[0] only while that is still empty, so it does not replace
    // a table already built there.
    if (status == 0 && image_slot < CPOM_SLOT_COUNT && linked->stages[image_slot]->symbols[0].rows == 0 &&
        linked->stages[image_slot]->symbols[0].cells == nullptr)
        status =
            size(&linked->stages[image_slot]->symbols[0], image_slot, linked->resources.lists[CPOM_RESOURCES_IMAGES]);
    return status;
}

uint32_t cpomp_stage_records(cctx_device_context *ctx, cpom_linked_program *linked, const cpom_link_input *in)
{
    const cpom_location_tables &t = linked->locations;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        cpom_linked_stage *stage = linked->stages[slot];
        if (stage == nullptr)
            continue;
        // The slot count is the highest sampler address plus one, not the number of samplers:
        // addresses 0 and 3 give 4.
        uint32_t slots = 0;
        for (uint32_t i = 0; i < t.sampler_counts[slot]; i++)
            slots = t.samplers[slot][i].address + 1 > slots ? t.samplers[slot][i].address + 1 : slots;
        stage->sampler_slots[0] = stage->sampler_slots[1] = slots;
        stage->storage_block_entries = 0;
        // Entries whose first value is -1 are not counted.
        for (uint32_t i = 0; i < t.storage_block_counts[slot]; i++)
            if (t.storage_blocks[slot][i].first != -1)
                stage->storage_block_entries++;
        const cmpbe_chunk_CMMN *common = cpom_link_stage_common(in, slot);
        // A stage without uniform buffers is done here; its buffer arrays and counts are not
        // touched.
        if (common == nullptr || common->ubuf.count == 0)
            continue;
        uint32_t n = common->ubuf.count;
        stage->uniform_buffer_count = n;
        // The stage owns these arrays, so the old ones are released before being replaced.
        cmem_heap_free(stage->uniform_sizes);
        cmem_heap_free(stage->buffer_kinds);
        stage->uniform_sizes = static_cast<uint64_t *>(cpom_host_alloc(ctx, 8ull * n));
        stage->buffer_kinds = static_cast<uint8_t *>(cpom_host_alloc(ctx, n));
        if (stage->uniform_sizes == nullptr || stage->buffer_kinds == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        stage->uniform_size_count = n;
        // Sizes are rounded up to a multiple of 16: 20 becomes 32 and 16 stays 16. Widening to 64
        // bits first keeps the addition from wrapping.
        for (uint32_t i = 0; i < n; i++)
            stage->uniform_sizes[i] = (uint64_t(common->ubuf.sizes[i]) + 15) & ~uint64_t(15);
        // Starting at n, one past the last buffer, stands for no uniform block found yet.
        uint32_t lowest_block = n;
        for (uint32_t i = 0; i < t.uniform_block_counts[slot]; i++) {
            int32_t buffer = t.uniform_blocks[slot][i].second;
            if (buffer >= 0 && static_cast<uint32_t>(buffer) < n) {
                stage->buffer_kinds[buffer] = 2;
                lowest_block =
                    static_cast<uint32_t>(buffer) < lowest_block ? static_cast<uint32_t>(buffer) : lowest_block;
            }
        }
        // The default uniforms take the buffer just below the lowest block, or the last buffer
        // when there are no blocks. With three buffers, blocks in 1 and 2 give 0, and no blocks
        // give 2. If a block sits in buffer 0 the subtraction wraps, and the test below keeps that
        // result from being used.
        uint32_t default_block = lowest_block == n ? n - 1 : lowest_block - 1;
        if (lowest_block != 0)
            stage->buffer_kinds[default_block] = 1;
        stage->uniform_block_entries = t.uniform_block_counts[slot];
    }
    return 0;
}

void cpomp_render_targets(cpom_linked_program *linked, const cmpbe_chunk_CFRA *fragment)
{
    // Every record starts at kind 0, so a target with no entry, or whose names cannot be resolved,
    // keeps that value.
    for (cpom_render_target_record &r : linked->render_targets)
        r.kind = 0;
    const cmpbe_chunk_AINF *info = fragment->alpha_info;
    const cpom_resource_tables *q = linked->tables;
    for (uint32_t i = 0; info != nullptr && i < info->count; i++) {
        const cmpbe_chunk_ACHN &e = info->achn[i];
        // Targets from 8 up are skipped before they can index the records.
        if (e.rt >= 8)
            continue;
        cpom_render_target_record &r = linked->render_targets[e.rt];
        const char *sampler = e.sampler_name.data != nullptr ? reinterpret_cast<const char *>(e.sampler_name.data) : "";
        const char *uniform = e.uniform_name.data != nullptr ? reinterpret_cast<const char *>(e.uniform_name.data) : "";
        // Looks a name up and returns its location entry, with the symbol through the last
        // parameter. The result is null when the name is not found or its index falls outside the
        // table.
        auto entry = [](const cpom_symbol_table &t, const char *name,
                        const cpom_symbol **s) -> const cpom_location_entry * {
            int32_t index = -1;
            *s = cpom_symbol_table_find_location(&t, name, &index);
            return index >= 0 && t.entries != nullptr && static_cast<uint32_t>(index) < t.entry_count
                       ? &t.entries[index]
                       : nullptr;
        };
        const cpom_symbol *s = nullptr;
        // The record's kind is a separate numbering: 1 and 2 are kept, 3 becomes 8, 4 stays 4, 5
        // becomes 16 and 6 becomes 32. It is written only after the lookups succeed, so a non-zero
        // kind means the pointers it needs are set.
        switch (e.kind) {
        case 1:
        case 2:
            r.kind = e.kind;
            break;
        case 3:
            if (const cpom_location_entry *a = entry(q->samplers, sampler, &s)) {
                r.a = a;
                r.flags[0] = e.sampler_component;
                r.kind = 8;
            }
            break;
        case 4:
            if (const cpom_location_entry *a = entry(q->uniforms, uniform, &s)) {
                // The range test relies on the scalar kinds being adjacent in the enum; a uniform
                // of another kind leaves the record unset.
                if (s != nullptr && s->kind >= CPOM_KIND_FLOAT && s->kind <= CPOM_KIND_UINT) {
                    r.a = a;
                    r.flags[1] = e.uniform_component;
                    r.kind = 4;
                }
            }
            break;
        case 5:
            // This kind needs both a uniform and a sampler, so nothing is stored until both are
            // found.
            if (const cpom_location_entry *a = entry(q->uniforms, uniform, &s)) {
                if (const cpom_location_entry *b = entry(q->samplers, sampler, &s)) {
                    r.a = a;
                    r.b = b;
                    r.flags[0] = e.uniform_component;
                    r.flags[1] = e.sampler_component;
                    r.kind = 16;
                }
            }
            break;
        case 6:
            r.kind = 32;
            break;
        default:
            break;
        }
    }
}

uint32_t cpomp_geometry_outputs(cctx_device_context *ctx, cpom_linked_program *linked, const cmpbe_chunk_GSVC *g)
{
    uint32_t count = g->nof_layers;
    // A header of four 32-bit words is followed by one 32-bit index count per layer: three layers
    // need 28 bytes.
    uint64_t bytes = 4ull * count + 16;
    uint32_t status = cmem_gpu_heap_alloc(&cpomp_state(ctx)->static_data, &linked->geometry_outputs, bytes, 6);
    if (status != 0)
        return status;
    cmem_mapping map;
    status = cmem_gpu_mem_map(&linked->geometry_outputs, &map);
    if (status != 0) {
        // The buffer was allocated just above, so a failed mapping must give it back.
        cmem_gpu_mem_free(&linked->geometry_outputs);
        return status;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += g->index_counts[i];
    // The word order is the buffer's layout: vertices, layers, the sum of all index counts, then
    // primitives.
    uint32_t header[4] = {g->nof_vertices, count, sum, g->primitives_generated};
    memcpy(map.cpu, header, sizeof header);
    if (count != 0)
        memcpy(static_cast<uint8_t *>(map.cpu) + 16, g->index_counts, 4ull * count);
    // The written data has to be synced to the GPU while the mapping still exists, hence before
    // the release.
    cmem_mapping_sync_to_gpu(&map);
    cmem_mapping_release(&map);
    return 0;
}

} // namespace

// Fills the link input from the roots of the slots in its stage mask, in slot order. Slots with no
// root or no chunk are skipped without an error. The mismatch checks run only when a log is given;
// without one the function returns 0 and later stages are not compared.
uint32_t cpom_link_collect_stages(const cmpbe_chunk_VBS2 *const roots[CPOM_SLOT_COUNT], cpom_link_input *in,
                                  cpom_log *log)
{
    bool first = true;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if ((in->stage_mask & (1u << slot)) == 0 || roots[slot] == nullptr)
            continue;
        const void *chunk;
        const cmpbe_chunk_VBS2 *root = cpomp_root_stage(roots[slot], slot, &chunk);
        if (chunk == nullptr)
            continue;
        cpomp_store_stage(in, slot, chunk);
        // Every stage chunk starts with its common block, which starts with the language.
        uint32_t lang = static_cast<const cmpbe_chunk_CMMN *>(chunk)->vela.lang;
        // A language already set in the link input is kept and compared against; zero means the
        // next stage found supplies it.
        if (in->language == 0)
            in->language = lang;
        else if (log != nullptr && in->language != lang) {
            cpom_log_append_message(log, "L0001", "Shader languages do not match.");
            return VEXA_STATUS_EXECUTION_FAILED;
        }
        // The first stage found sets the hardware version for the program, and the later ones must
        // match it in core, major and minor.
        if (first) {
            in->root.vehw = root->vehw;
            first = false;
        } else if (log != nullptr &&
                   (root->vehw.core != in->root.vehw.core || root->vehw.major != in->root.vehw.major ||
                    root->vehw.minor != in->root.vehw.minor)) {
            cpom_log_append_message(log, "L0001", "Shader binaries are not compatible");
            return VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    return 0;
}

// Runs the link proper on an input filled by cpom_link_collect_stages. Clearing validate skips the
// hardware, interface, limit and primitive mode checks, but the steps that build the program still
// run. On failure the function returns at once, leaving in the linked program whatever was already
// stored.
uint32_t cpom_link_stages(cctx_device_context *ctx, cpom_linked_program *linked, cpom_link_input *in,
                          const cutils_strdict *bindings, const cpom_xfb_request *xfb, const uint32_t *limits,
                          cpom_log *log, uint8_t view_flag, uint8_t validate)
{
    const cmpbe_chunk_VEHW &hw = in->root.vehw;
    if (validate && (hw.core != cpomp_hardware[0] || uint32_t(hw.major) != cpomp_hardware[1] ||
                     uint32_t(hw.minor) != cpomp_hardware[2])) {
        cpom_log_append_message(log, "", "Shader is compiled for incompatible hardware version.");
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    cpom_link_arena arena;
    cpom_link_arena_init(&arena);
    // Symbols are gathered twice: the first pass runs before the arena has storage, so that the
    // allocation can be sized, and the second pass fills it.
    uint32_t status = cpom_link_gather_symbols(ctx, &arena, in, log);
    if (status == 0)
        status = cpom_link_arena_allocate(ctx, &arena, in);
    if (status == 0)
        status = cpom_link_gather_symbols(ctx, &arena, in, log);
    for (uint32_t kind : cpomp_kind_order)
        if (status == 0)
            status = cpom_link_merge_kind(ctx, in, kind, in->stage_mask);
    uint32_t pairs[CPOM_PROGRAM_PAIR_COUNT][2];
    uint32_t pair_count = cpomp_pairs(in->stage_mask, pairs);
    // Each pair is merged with a mask of exactly its two bits: slots 1 and 5 give 0x22.
    for (uint32_t i = 0; status == 0 && i < pair_count; i++)
        status = cpom_link_merge_kind(ctx, in, CPOM_MERGE_STAGE_PAIR,
                                      static_cast<uint8_t>((1u << pairs[i][0]) | (1u << pairs[i][1])));
    if (status != 0)
        return status;
    in->pair_count = pair_count;

    // Validation covers the same kinds and pairs as the merge, and the first one that reports a
    // problem ends the link.
    if (validate) {
        for (uint32_t kind : cpomp_kind_order)
            if (cpom_interface_validate_kind(in, kind, in->stage_mask, log) != 0)
                return VEXA_STATUS_EXECUTION_FAILED;
        for (uint32_t i = 0; i < pair_count; i++)
            if (cpom_interface_validate_kind(in, CPOM_MERGE_STAGE_PAIR,
                                             static_cast<uint8_t>((1u << pairs[i][0]) | (1u << pairs[i][1])), log) != 0)
                return VEXA_STATUS_EXECUTION_FAILED;
    }

    cpom_symbol_list *lists = in->program_lists;
    // Ordering comes before cpomp_number_blocks because block indices follow list position;
    // sorting afterwards would leave the indices out of step with the lists.
    status = cpom_symbol_list_order_active_first(ctx, &lists[CPOM_MERGE_DEFAULT_UNIFORMS]);
    if (status == 0)
        status = cpom_symbol_list_order_active_first(ctx, &lists[CPOM_MERGE_UNIFORM_BLOCKS]);
    cpomp_number_blocks(&lists[CPOM_MERGE_UNIFORM_BLOCKS], 4);
    if (status == 0)
        status = cpom_symbol_list_order_active_first(ctx, &lists[CPOM_MERGE_STORAGE_BLOCKS]);
    cpomp_number_blocks(&lists[CPOM_MERGE_STORAGE_BLOCKS], 5);
    for (uint32_t kind : {CPOM_MERGE_IMAGES, CPOM_MERGE_SAMPLERS, CPOM_MERGE_ATOMIC_COUNTERS})
        if (status == 0)
            status = cpom_symbol_list_order_active_first(ctx, &lists[kind]);
    if (status != 0)
        return status;

    uint32_t lowest = cpomp_lowest(in->stage_mask), highest = cpomp_highest(in->stage_mask);
    // True only when fragment directly follows vertex. With a stage in between, the first pair has
    // a different upper slot.
    bool vertex_fragment = pair_count > 0 && pairs[0][0] == CPOM_SLOT_VERTEX && pairs[0][1] == CPOM_SLOT_FRAGMENT;
    if (lowest == CPOM_SLOT_VERTEX && vertex_fragment) {
        status = cpom_link_resolve_name_references(&arena, &in->stage_lists[CPOM_SLOT_VERTEX][CPOM_STAGE_LIST_INPUTS],
                                                   &lists[CPOM_PROGRAM_LIST_PAIRS]);
        if (status != 0)
            return status;
    }
    for (uint32_t i = 0; i < pair_count; i++)
        cpomp_merge_pair_usage(in, i, pairs[i][0], pairs[i][1]);
    // A program that does not start at vertex, or below not end at fragment, has an interface with
    // no visible partner. Compute-only programs pass through both calls.
    if (lowest != CPOM_SLOT_VERTEX && lowest < CPOM_SLOT_COUNT)
        cpomp_mark_separable_end(ctx, &lists[CPOM_PROGRAM_LIST_INPUTS], lowest, &status);
    if (highest != CPOM_SLOT_FRAGMENT && highest < CPOM_SLOT_COUNT)
        cpomp_mark_separable_end(ctx, &lists[CPOM_PROGRAM_LIST_OUTPUTS], highest, &status);
    if (status != 0)
        return status;

    cpom_linked_values &v = linked->values;
    const cmpbe_chunk_CFRA *fragment = (in->stage_mask & (1u << CPOM_SLOT_FRAGMENT)) != 0 ? in->root.cfra : nullptr;
    if (fragment != nullptr) {
        cpom_fragment_output_masks(fragment, &v.fragment_output_word, &v.fragment_component_mask, &v.render_target_bits,
                                   &v.render_target_count);
        if (fragment->spas != nullptr) {
            // The read mask takes the low bits and the write mask starts at bit 16: read 1 and
            // write 2 give 0x20001.
            v.fragment_value = fragment->spas->resource_read_mask | uint32_t(fragment->spas->resource_write_mask) << 16;
            v.fragment_value_given = 1;
        }
    }
    v.language = in->language;
    // The block moves to the linked program, and clearing the input's pointer leaves a single
    // owner.
    linked->arena_block = in->arena_block;
    in->arena_block = nullptr;
    cpomp_copy_stage_values(linked, in, view_flag);

    // Each step builds on the one before: resource lists, location tables, stage entries, and last
    // the locations assigned into them.
    status = cpom_link_copy_resource_lists(ctx, &linked->resources, in);
    if (status == 0)
        status = cpom_link_build_location_tables(ctx, in, &linked->locations);
    if (status == 0)
        status = cpom_link_build_stage_entries(ctx, in, &linked->locations);
    if (status == 0)
        status = cpom_link_assign_locations(ctx, &linked->locations, &linked->resources, in->stage_mask, log);
    if (status != 0)
        return status;

    if (validate) {
        const cmpbe_chunk_CMMN *vertex = cpom_link_stage_common(in, CPOM_SLOT_VERTEX);
        // Without a limits table, neither the attribute bindings nor the resource limits are
        // checked.
        if (vertex != nullptr && (in->stage_mask & (1u << CPOM_SLOT_VERTEX)) != 0 && limits != nullptr) {
            status = cpom_attribute_check_bindings(ctx, &in->stage_lists[CPOM_SLOT_VERTEX][CPOM_STAGE_LIST_INPUTS],
                                                   bindings, log, vertex->vela.lang, limits);
            if (status != 0)
                return status;
        }
        if (limits != nullptr && cpom_link_check_limits(linked, limits, log, 0, in->language) != 0)
            return VEXA_STATUS_EXECUTION_FAILED;
    }
    // Built only once locations are final; transform feedback, the image mask and the render
    // targets below all read these tables.
    status = cpom_resource_tables_build(ctx, linked->tables, &linked->resources, &linked->locations, in->stage_mask);
    if (status != 0)
        return status;

    // Transform feedback captures the last stage before rasterisation.
    uint32_t capture = (in->stage_mask & (1u << CPOM_SLOT_GEOMETRY)) != 0          ? CPOM_SLOT_GEOMETRY
                       : (in->stage_mask & (1u << CPOM_SLOT_TESS_EVALUATION)) != 0 ? CPOM_SLOT_TESS_EVALUATION
                       : (in->stage_mask & (1u << CPOM_SLOT_VERTEX)) != 0          ? CPOM_SLOT_VERTEX
                                                                                   : CPOM_SLOT_COUNT;
    if (capture < CPOM_SLOT_COUNT) {
        // If the captured stage is the last one, its outputs are the program's outputs. Otherwise
        // they are in the pair list where it is the producer: for vertex and fragment, that is
        // pair 0.
        const cpom_symbol_list *outputs = &lists[CPOM_PROGRAM_LIST_OUTPUTS];
        for (uint32_t i = 0; capture != highest && i < pair_count; i++)
            if (pairs[i][0] == capture)
                outputs = &lists[CPOM_PROGRAM_LIST_PAIRS + i];
        status = cpom_link_transform_feedback(ctx, &linked->tables->xfb, outputs, capture, xfb,
                                              validate ? limits : nullptr, log);
        if (status != 0)
            return status;
    }

    // Packing reads the capture table filled just above, and sizing looks at which symbol tables
    // packing has left empty.
    status = cpomp_pack_pairs(ctx, linked, in, capture);
    if (status == 0)
        status = cpomp_size_tables(ctx, linked, in);
    if (status != 0)
        return status;

    if (lowest == CPOM_SLOT_VERTEX) {
        const cpom_symbol_list *inputs = &in->stage_lists[CPOM_SLOT_VERTEX][CPOM_STAGE_LIST_INPUTS];
        v.input_location_mask = cpom_symbol_list_location_mask(inputs);
        if (vertex_fragment)
            cpom_link_reference_masks(linked, inputs, &lists[CPOM_PROGRAM_LIST_PAIRS]);
    }
    v.image_unit_mask = 0;
    // Bit n stands for image unit n. Masking with 31 keeps the shift within the 32-bit word, so
    // unit 33 sets bit 1.
    for (uint32_t i = 0; i < linked->locations.entry_counts[CPOM_LOCATIONS_IMAGES]; i++) {
        int32_t binding = 0;
        if (cpom_symbol_table_binding_of_element(&linked->tables->images, i, &binding))
            v.image_unit_mask |= 1u << (static_cast<uint32_t>(binding) & 31);
    }
    status = cpomp_stage_records(ctx, linked, in);
    if (status != 0)
        return status;
    cpom_linked_program_mark_stage_resources(linked);

    uint32_t lang = in->language;
    // This check does not depend on validate. It relies on local_size_given, set while the stage
    // values were copied.
    if (lowest == CPOM_SLOT_COMPUTE && (lang == 1 || lang == 2 || lang == 4 || lang == 8) && !v.local_size_given) {
        cpom_log_append_message(log, "",
                                "Program object contains compute shader without an input layout qualifier specifying "
                                " a fixed local size.");
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    // A primitive mode of zero means the evaluation shader declared none.
    if (validate && (in->stage_mask & (1u << CPOM_SLOT_TESS_EVALUATION)) != 0 && v.tess_primitive_mode == 0) {
        cpom_log_append_message(log, "L0002", "No primitive mode specified in tessellation evaluation shader");
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    if (fragment != nullptr) {
        cpomp_render_targets(linked, fragment);
        if (fragment->lcal != nullptr)
            v.fragment_flag = fragment->lcal->local_storage_size;
    }
    if (in->root.cgeo != nullptr && (in->stage_mask & (1u << CPOM_SLOT_GEOMETRY)) != 0 &&
        in->root.cgeo->gsvc != nullptr) {
        // The gsvc chunk is optional, so a geometry stage without it gets no outputs buffer.
        status = cpomp_geometry_outputs(ctx, linked, in->root.cgeo->gsvc);
        if (status != 0)
            return status;
    }
    cpom_resource_tables *q = linked->tables;
    if (lowest == CPOM_SLOT_VERTEX)
        q->stage_values[0] = q->stage_values[1] = -1;
    // Per-vertex array sizes are needed only at open ends. A program that starts at a tessellation
    // stage uses 32; one that starts at vertex or compute leaves the field alone.
    if (lowest == CPOM_SLOT_TESS_CONTROL || lowest == CPOM_SLOT_TESS_EVALUATION)
        q->inputs_per_vertex = 32;
    else if (lowest == CPOM_SLOT_GEOMETRY)
        q->inputs_per_vertex = v.geometry_max_vertices;
    // A last control stage uses its own patch size, copied earlier from its chunk, while a last
    // evaluation stage uses 32.
    if (highest == CPOM_SLOT_TESS_CONTROL)
        q->outputs_per_vertex = v.patch_vertices;
    else if (highest == CPOM_SLOT_TESS_EVALUATION)
        q->outputs_per_vertex = 32;
    return 0;
}
