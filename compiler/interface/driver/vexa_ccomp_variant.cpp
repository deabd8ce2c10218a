// The variant table and the flag sets the compile driver gives every
// shader of a program: what the caller asks for, less what the stage, the
// shader itself and the passes at its optimisation level cannot make, plus
// the pairs and pilot bit the request and the hardware call for.

#include "compiler/interface/support/vexa_ccomp_variant.h"

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"

namespace {

const char *const cmpbepp_variant_names[CMPBEP_VARIANT_COUNT] = {
    "normal",          "epta",
    "nolod",           "per_fragment_shader",
    "pilot",           "geometry_count",
    "no_index_buffer", "no_sampler_transform",
    "position_shader", "attribute_shader",
    "noatest",         "fast_external_sampler_transform",
};

const uint32_t cmpbepp_variant_flags[CMPBEP_VARIANT_COUNT] = {
    0x0, 0x2, 0x20, 0x800, 0x80, 0x4, 0x400, 0x40, 0x100, 0x1, 0x1000, 0x2000,
};

constexpr uint32_t cmpbepp_idvs_pair = CMPBEP_VARIANT_POSITION_SHADER | CMPBEP_VARIANT_ATTRIBUTE_SHADER;
// The variants that only the functions marked for them implement.
constexpr uint32_t cmpbepp_marked_kinds = CMPBEP_VARIANT_GEOMETRY_COUNT | CMPBEP_VARIANT_NOLOD;

// The variants a stage can never be built as.
uint32_t cmpbepp_stage_kill_mask(uint32_t kind, uint32_t stage_set, const lir_metadata *module)
{
    const bool later_geometry = (stage_set & (1u << CMPBE_STAGE_GEOMETRY)) != 0;
    const bool later_tessellation = (stage_set & (1u << CMPBE_STAGE_TESS_EVALUATION)) != 0;
    switch (kind) {
    case LIR_SHADER_VERTEX:
        return later_geometry || later_tessellation ? 0x1d65 : 0x1c64;
    case LIR_SHADER_FRAGMENT:
        return lir_metadata_get_flag(module, "coverage_modified") ? 0x1507 : 0x507;
    case LIR_SHADER_TESS_CONTROL:
        return 0x19e7;
    case LIR_SHADER_TESS_EVALUATION:
        return later_geometry ? 0x1de7 : 0x1ce6;
    case LIR_SHADER_GEOMETRY:
        return 0x1de3;
    default:
        return 0;
    }
}

struct cmpbepp_set_list {
    uint32_t count;
    uint32_t sets[2 * CMPBEP_VARIANT_MAX_SETS];
};

// The sets of one shader; false for more than 64.
bool cmpbepp_shader_sets(const cmpbe_v2_compile_request *request, uint32_t kill, uint32_t variant_count,
                         const cmpbe_v2_variant_request *variants, cmpbepp_set_list *list)
{
    const bool pair = request->split_idvs_variants != 0 && (kill & cmpbepp_idvs_pair) == 0;
    const uint32_t pilot =
        request->allow_pilot_variants != 0 && (kill & CMPBEP_VARIANT_PILOT) == 0 ? CMPBEP_VARIANT_PILOT : 0;
    // Every set is made twice when paired.
    const uint32_t limit = pair ? CMPBEP_VARIANT_MAX_SETS / 2 : CMPBEP_VARIANT_MAX_SETS;
    uint32_t n = 0;
    for (uint32_t r = 0; r < variant_count; r++) {
        const uint32_t set = variants[r].flags & ~kill;
        uint32_t i = 0;
        while (i < n && list->sets[i] != set)
            i++;
        if (i < n)
            continue;
        if (n == limit)
            return false;
        list->sets[n++] = set;
    }
    for (uint32_t i = 0; i < n; i++)
        list->sets[i] |= pilot;
    if (pair) {
        for (uint32_t i = 0; i < n; i++) {
            list->sets[n + i] = list->sets[i] | CMPBEP_VARIANT_ATTRIBUTE_SHADER;
            list->sets[i] |= CMPBEP_VARIANT_POSITION_SHADER;
        }
        n *= 2;
    }
    list->count = n;
    return true;
}

// The sets an entry function is to be built for, by its kind: the
// geometry-count or no-LOD sets for the functions marked so, every other
// set for the rest. *current gets the flags the function implements.
uint32_t cmpbepp_function_sets(const lir_function *function, const cmpbepp_set_list *list, uint32_t *out,
                               uint32_t *current, bool *marked)
{
    uint32_t want = 0;
    if (lir_metadata_get_flag(function->metadata, "gfx.geometry_count"))
        want = CMPBEP_VARIANT_GEOMETRY_COUNT;
    else if (lir_metadata_get_flag(function->metadata, "gfx.is_no_lod"))
        want = CMPBEP_VARIANT_NOLOD;
    *current = want;
    *marked = want != 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const uint32_t set = list->sets[i];
        const bool take = want != 0 ? (set & want) != 0 : set == 0 || (set & ~cmpbepp_marked_kinds) != 0;
        if (take)
            out[n++] = set;
    }
    return n;
}

// 0 or 3.
int cmpbepp_write_module(lir_module *module, const cmpbepp_set_list *list)
{
    uint32_t sets[2 * CMPBEP_VARIANT_MAX_SETS];
    lir_function_entry **link = &module->functions;
    while (*link != nullptr) {
        lir_function *function = (*link)->function;
        if (!function->is_entry) {
            link = &(*link)->next;
            continue;
        }
        uint32_t current = 0;
        bool marked = false;
        const uint32_t n = cmpbepp_function_sets(function, list, sets, &current, &marked);
        if (marked && n == 0) {
            // Nothing asks for the variant it is there for.
            *link = (*link)->next;
            continue;
        }
        if (!lir_metadata_set_int(function->metadata, "current_variant_flags", current) ||
            !cmpbep_variant_write_targets(function, n, sets))
            return 3;
        link = &(*link)->next;
    }
    return 0;
}

} // namespace

uint32_t cmpbep_v2_get_variant_info(const char *const **names, const uint32_t **flags)
{
    if (names != nullptr)
        *names = cmpbepp_variant_names;
    if (flags != nullptr)
        *flags = cmpbepp_variant_flags;
    return CMPBEP_VARIANT_COUNT;
}

uint32_t cmpbep_variant_unreachable_bits(lir_gles_pass_list early, lir_gles_pass_list late, uint32_t level)
{
    uint32_t bits = 0;
    const lir_gles_pass_list lists[2] = {early, late};
    for (lir_gles_pass_list list : lists)
        for (const lir_gles_pass_entry *e = list; e != nullptr && e->pass != nullptr; e++)
            if (e->min_optimization_level > level)
                bits |= e->pass->variant_bits;
    return bits;
}

int cmpbep_variant_assign(const cmpbe_v2_compile_request *request, lir_context *const *contexts, uint32_t count,
                          uint32_t stage_set, uint32_t variant_count, const cmpbe_v2_variant_request *variants)
{
    if (count == 0)
        return 0;
    uint32_t program_bits = cmpbep_variant_unreachable_bits(lir_get_gles_early_passes(), lir_get_gles_late_passes(),
                                                            contexts[0]->target->options->optimization_level);
    for (uint32_t k = 0; k < count; k++) {
        const lir_metadata *module = contexts[k]->module->metadata;
        if (lir_metadata_get_flag(module, "gfx.vert.multiview_disables_IDVS") ||
            lir_metadata_get_flag(module, "gfx.has_xfb_variables"))
            program_bits |= cmpbepp_idvs_pair;
    }
    for (uint32_t k = 0; k < count; k++) {
        lir_module *module = contexts[k]->module;
        uint32_t kill = uint32_t(lir_metadata_get_int(module->metadata, "variant_kill_mask")) |
                        cmpbepp_stage_kill_mask(contexts[k]->target->kind, stage_set, module->metadata) | program_bits;
        if (lir_metadata_get_flag(module->metadata, "gfx.has.jumpQOR"))
            kill |= CMPBEP_VARIANT_PILOT;
        cmpbepp_set_list list;
        if (!cmpbepp_shader_sets(request, kill, variant_count, variants, &list))
            return 3;
        int status = cmpbepp_write_module(module, &list);
        if (status != 0)
            return status;
    }
    return 0;
}
