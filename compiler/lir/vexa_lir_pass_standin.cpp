// Stand-in of the LIR pass runner: runs the per-function passes built so
// far by name; a name without a pass here is one not built yet and is
// skipped.

#include <string.h>

#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/vexa_lir_dom.h"
#include "compiler/lir/vexa_lir_pass.h"

namespace {

// An entry of the name-to-function table.
struct lirp_pass_table_entry {
    const char *name;
    uint32_t per_function;
    lir_pass_function function;
    uint32_t flags;
};

const lirp_pass_table_entry kPasses[] = {
    {"constant_fold_blocks", 1, lir_pass_constant_fold_blocks, 0},
};

const lirp_pass_table_entry *lirp_find_pass(const char *name)
{
    for (const lirp_pass_table_entry &entry : kPasses)
        if (name != nullptr && strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

bool lirp_compute_dominators(lir_context *context)
{
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        if (!lir_function_compute_dominators(context->pool, e->function))
            return false;
    return true;
}

// The pass over every function with a pool of its own for the run. The
// passes read the block order of the last dominator computation, so a
// function whose dominators are stale has them recomputed first.
bool lirp_run_per_function(lir_context *context, lir_pass_function function)
{
    cmpbep_pool pool;
    if (cmpbep_pool_init(&pool, 0, context->pool->allocator) != 1)
        return false;
    bool ok = true;
    for (lir_function_entry *e = context->module->functions; ok && e != nullptr; e = e->next) {
        if (!lir_function_compute_dominators(context->pool, e->function)) {
            ok = false;
            break;
        }
        lir_pass_record record = {context, &pool, e->function};
        ok = function(&record) && lir_function_remove_unused_nodes(e->function);
    }
    cmpbep_pool_destroy(&pool);
    return ok && lirp_compute_dominators(context);
}

} // namespace

bool lir_pass_function_is_single_block(const lir_pass_record *record)
{
    // The numbering keeps a slot per block; the reachable ones come first.
    const lir_cfg *cfg = record->function->cfg;
    return cfg == nullptr || cfg->po_count <= 1 || cfg->po_blocks == nullptr || cfg->po_blocks[1] == nullptr;
}

bool lir_run_pass_list(lir_pass_run_state *state, lir_gles_pass_list list)
{
    lir_context *context = state->context;
    for (const lir_gles_pass_entry *entry = list; entry != nullptr && entry->pass != nullptr; entry++) {
        if (entry->predicate != nullptr && entry->predicate(context) == 0)
            continue;
        const lirp_pass_table_entry *pass = lirp_find_pass(entry->pass->name);
        if (pass == nullptr)
            continue;
        if (pass->per_function != 0 && !lirp_run_per_function(context, pass->function))
            return false;
    }
    return true;
}
