// The variant kill mask of a vertex and fragment pair: a program small
// enough that its variants cost more to compile than they save, or a
// fragment shader too large for one of them, tells the compile interface
// which variants to leave out.

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/link/vexa_lir_link.h"

namespace {

// The node limits are inclusive for small shaders and exclusive for a large one: 99 vertex and 29
// fragment nodes still count as small, while a fragment shader needs 510 to count as large. The
// two cases cannot both hold, as the small one caps the fragment shader at 29.
constexpr uint32_t lirp_small_vertex_nodes = 99;
constexpr uint32_t lirp_small_fragment_nodes = 29;
constexpr uint32_t lirp_large_fragment_nodes = 509;
// The three masks differ in few bits: the first has all 32 set, the second leaves bits 0 and 8
// clear, and the third leaves only bit 7 clear.
constexpr uint64_t lirp_kill_small = 0xFFFFFFFFu;
constexpr uint64_t lirp_kill_small_sylmark = 0xFFFFFEFEu;
constexpr uint64_t lirp_kill_large_fragment = 0xFFFFFF7Fu;

// Counts from 0 and returns null when the list ends before entry n, which lirp_count takes as an
// empty function.
lir_function *lirp_nth_function(const lir_module *module, uint32_t n)
{
    lir_function_entry *e = module->functions;
    for (uint32_t i = 0; e != nullptr && i < n; i++)
        e = e->next;
    return e != nullptr ? e->function : nullptr;
}

void lirp_count(const lir_function *function, uint32_t *blocks, uint32_t *nodes)
{
    *blocks = 0;
    *nodes = 0;
    if (function == nullptr || function->cfg == nullptr)
        return;
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next) {
        (*blocks)++;
        // The cast holds only while a block begins with its graph node.
        for (const lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; n != nullptr; n = n->next)
            (*nodes)++;
    }
}

// The number of used symbols in the list, and whether the list is empty.
uint32_t lirp_used(const lir_symbol_entry *list, bool user_only, bool *empty)
{
    uint32_t used = 0;
    *empty = true;
    for (const lir_symbol_entry *e = list; e != nullptr; e = e->next) {
        // A skipped symbol does not clear *empty, so with user_only set a list of nothing but
        // built-ins still counts as empty.
        if (user_only && e->symbol->semantics != 0)
            continue;
        *empty = false;
        if (lir_metadata_get_flag(e->symbol->metadata, "gfx.is_used"))
            used++;
    }
    return used;
}

} // namespace

int lir_link_variant_kill_mask(lir_program_stages *stages)
{
    lir_context *vertex = stages->vertex;
    lir_context *fragment = stages->fragment;
    const essl_compiler_options *options = vertex->target->options;
    // Leaving here is a success without a mask, and it also passes over the sweep at the end.
    if (options->disable_lto_skip_variants != 0 || vertex->backend == LIR_BACKEND_SPIRV ||
        options->optimization_level == 0 || fragment->target->options->optimization_level == 0)
        return 1;
    lir_function *v = lirp_nth_function(vertex->module, 0);
    lir_function *f = lirp_nth_function(fragment->module, 0);
    // A first function with this flag is not the one to measure. If no second one follows, f is
    // null and both its counts are 0, so neither mask is set.
    if (f != nullptr && lir_metadata_get_flag(f->metadata, "gfx.is_no_lod"))
        f = lirp_nth_function(fragment->module, 1);
    uint32_t k = 0;
    uint32_t s = 0;
    uint32_t j = 0;
    uint32_t t = 0;
    lirp_count(v, &k, &s);
    lirp_count(f, &j, &t);
    bool uniforms_empty = true;
    bool varyings_empty = true;
    const uint32_t uniforms = lirp_used(vertex->module->symbols[9], false, &uniforms_empty);
    const uint32_t varyings = lirp_used(vertex->module->symbols[1], true, &varyings_empty);
    // Either count being low is enough: 5 used uniforms with 2 used varyings pass, 5 with 3 do
    // not.
    const bool small_interface = uniforms <= 2 || uniforms_empty || varyings < 3 || varyings_empty;
    if (k == 1 && j == 1 && s <= lirp_small_vertex_nodes && t <= lirp_small_fragment_nodes) {
        if (small_interface) {
            const uint64_t mask = hwfeat_has_feature(options->gpu.features, HWFEAT_FAMILY_SYLMARK) != 0
                                      ? lirp_kill_small_sylmark
                                      : lirp_kill_small;
            // The small mask goes on the vertex module, the large one on the fragment module.
            if (!lir_metadata_set_int(vertex->module->metadata, "variant_kill_mask", mask))
                return 0;
        }
    } else if (t > lirp_large_fragment_nodes &&
               !lir_metadata_set_int(fragment->module->metadata, "variant_kill_mask", lirp_kill_large_fragment)) {
        return 0;
    }
    return lir_link_sweep(stages);
}
