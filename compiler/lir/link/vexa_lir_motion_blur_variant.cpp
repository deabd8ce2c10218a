// The no-LOD variant of a function: the untouched copy stays under the
// function's name, and in the variant the samples that compute their level
// of detail from derivatives no longer keep their place among the side
// effects, since the variant runs them under per-pixel branches.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/link/vexa_lir_motion_blur.h"
#include "compiler/lir/vexa_lir.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

bool lir_function_split_nolod_variant(lir_function *function)
{
    lir_module *module = function->module;
    lir_context *context = module->context;
    lir_function *copy = lir_function_clone(context, function->name, function);
    if (copy == nullptr)
        return false;
    auto *entry =
        reinterpret_cast<lir_function_entry *>(cmpbep_list_new_node(context->pool, sizeof(lir_function_entry)));
    if (entry == nullptr)
        return false;
    entry->function = copy;
    cmpbep_list_push_front(reinterpret_cast<cmpbep_list_node **>(&module->functions),
                           reinterpret_cast<cmpbep_list_node *>(entry));
    if (!lir_function_compute_dominators(context->pool, copy))
        return false;
    const char suffix[] = "_nolod";
    const size_t size = strlen(function->name) + sizeof suffix;
    char *name = static_cast<char *>(cmpbep_pool_alloc(context->pool, size));
    if (name == nullptr)
        return false;
    cutils_snprintf(name, size, "%s%s", function->name, suffix);
    function->name = name;
    return lir_metadata_set_flag(function->metadata, "gfx.is_no_lod", true);
}

bool lir_function_unpin_derivative_samples(lir_function *function, cmpbep_pool *)
{
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next)
        for (lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; n != nullptr; n = n->next) {
            if (n->opcode < CMPBE_OP_TEX_164 || n->opcode > CMPBE_OP_TEX_167 || !lir_node_is_pinned(n))
                continue;
            if (!lir_node_bridge_ordering(n))
                return false;
            cmpbep_graph_remove_node_edges(function->node_graph, &n->header, 0, 1u << LIR_USE_ORDER);
            cmpbep_graph_remove_node_edges(function->node_graph, &n->header, 1, 1u << LIR_USE_ORDER);
            n->payload.tex.w[0] = 0;
            n->flags &= ~LIR_NODE_PINNED;
            lir_node_update_unused_state(n);
        }
    return true;
}
