// Program and variant metadata: what IR generation learned about the
// shader, as keys on the module and on each function for the passes, the
// LLVM IR emission and the driver. A false flag or a default integer on an
// absent key adds no entry, so only what differs from an absent key is
// stored.

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

const char *const lir_gen_blend_keys[] = {
    "gfx.blend_advanced.multiply",       "gfx.blend_advanced.screen",    "gfx.blend_advanced.overlay",
    "gfx.blend_advanced.darken",         "gfx.blend_advanced.lighten",   "gfx.blend_advanced.colordodge",
    "gfx.blend_advanced.colorburn",      "gfx.blend_advanced.hardlight", "gfx.blend_advanced.softlight",
    "gfx.blend_advanced.difference",     "gfx.blend_advanced.exclusion", "gfx.blend_advanced.hsl_hue",
    "gfx.blend_advanced.hsl_saturation", "gfx.blend_advanced.hsl_color", "gfx.blend_advanced.hsl_luminosity"};

struct lir_gen_int_key {
    const char *key;
    uint64_t value;
};

bool lir_gen_set_ints(lir_metadata *table, const lir_gen_int_key *keys, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!lir_metadata_set_int(table, keys[i].key, keys[i].value))
            return false;
    return true;
}

// The built-in gl_Layer, assigned somewhere in the shader. This front end
// files a geometry shader's gl_Layer among the stage outputs rather than
// the built-in inputs, so every list is searched, the built-in inputs
// first.
bool lir_gen_layer_assigned(const essl_frontend_result *unit)
{
    const essl_symbol_list_head *const lists[] = {
        &unit->fragment_inputs,    &unit->uniforms,         &unit->vertex_inputs,
        &unit->vertex_outputs,     &unit->fragment_outputs, &unit->per_vertex_inputs,
        &unit->per_vertex_outputs, &unit->patch_inputs,     &unit->patch_outputs,
        &unit->plain_globals,      &unit->space_21,         &unit->space_22,
        &unit->shared_variables,   &unit->other_globals,    &unit->buffers};
    for (const essl_symbol_list_head *list : lists)
        for (const essl_symbol_list *entry = list->first; entry != nullptr; entry = entry->next) {
            const essl_symbol *symbol = entry->symbol;
            if (symbol->name_length == 8 && memcmp(symbol->name, "gl_Layer", 8) == 0)
                return symbol->written != 0;
        }
    return false;
}

const char *lir_gen_language(const lir_gen_state *state)
{
    if (state->target->options->essl_on_spirv)
        return "VERSION_SPIRV";
    switch (state->unit->extensions->version) {
    case ESSL_VERSION_100:
        return "VERSION_100";
    case ESSL_VERSION_300:
        return "VERSION_300_ES";
    case ESSL_VERSION_310:
        return "VERSION_310_ES";
    default:
        return "VERSION_320_ES";
    }
}

// Whether the declaration is one of the entry-point outputs the entry
// preparation filed by location.
bool lir_gen_is_output_declaration(const lir_gen_state *state, const essl_symbol *declaration)
{
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++)
        if (state->unit->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT + i] == declaration)
            return true;
    return false;
}

// The names of the output declarations the eight entry-point outputs
// write, joined by "$", "." for an absent one; an array or block output
// names each location it covers. A version 1.00 shader's output
// expression reads gl_FragColor or gl_FragData, which the entry
// preparation demoted to a plain global rather than filed as an output:
// the back end looks every name up among the module's symbols, and a
// plain global gets none, so such a shader names no output.
bool lir_gen_output_names(lir_gen_state *state, lir_metadata *table)
{
    static_assert(LIR_AST_FRAGMENT_OUTPUT_SLOT + LIR_GEN_OUTPUT_SLOTS <= ESSL_ROOT_FUNCTION_SLOTS,
                  "the output declarations lie in the root slots");
    const essl_symbol *outputs[LIR_GEN_OUTPUT_SLOTS];
    size_t names = 0;
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++) {
        const essl_node *expression = state->unit->entry_outputs[i];
        const essl_symbol *declaration =
            expression != nullptr ? essl_node_get_referenced_declaration(expression) : nullptr;
        outputs[i] =
            declaration != nullptr && lir_gen_is_output_declaration(state, declaration) ? declaration : nullptr;
        if (outputs[i] != nullptr)
            names += static_cast<size_t>(outputs[i]->name_length);
    }
    char *text = static_cast<char *>(cmpbep_pool_alloc(state->context->pool, 128 + names));
    if (text == nullptr)
        return false;
    size_t at = 0;
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++) {
        if (i != 0)
            text[at++] = '$';
        if (outputs[i] == nullptr) {
            text[at++] = '.';
            continue;
        }
        memcpy(text + at, outputs[i]->name, static_cast<size_t>(outputs[i]->name_length));
        at += static_cast<size_t>(outputs[i]->name_length);
    }
    text[at] = '\0';
    return lir_metadata_set_string(table, "entry_point_output_syms", text);
}

} // namespace

bool lir_gen_write_stage_metadata(lir_gen_state *state)
{
    lir_metadata *table = state->context->module->metadata;
    const essl_frontend_result *unit = state->unit;
    const essl_shader_layout_state &layout = unit->layout;
    switch (state->target->kind) {
    case LIR_SHADER_GEOMETRY: {
        if (lir_gen_layer_assigned(unit) && !lir_metadata_set_flag(table, "gfx.geom.layered_rendering", true))
            return false;
        const lir_gen_int_key keys[] = {{"gfx.geom.out_primitive_mode", layout.output_primitive},
                                        {"gfx.geom.invocations", layout.invocations},
                                        {"gfx.geom.in_primitive_mode", layout.input_primitive},
                                        {"gfx.geom.max_vertices", layout.max_vertices}};
        return lir_gen_set_ints(table, keys, sizeof keys / sizeof keys[0]);
    }
    case LIR_SHADER_TESS_CONTROL:
        return lir_metadata_set_int(table, "gfx.tess.n_vertices", layout.output_patch_vertices);
    case LIR_SHADER_TESS_EVALUATION: {
        const lir_gen_int_key keys[] = {{"gfx.tess.primitive_mode", layout.tess_mode},
                                        {"gfx.tess.vertex_spacing", layout.vertex_spacing},
                                        {"gfx.tess.ordering", layout.ordering}};
        return lir_gen_set_ints(table, keys, sizeof keys / sizeof keys[0]) &&
               lir_metadata_set_flag(table, "gfx.tess.point_mode", layout.point_mode != 0);
    }
    case LIR_SHADER_VERTEX:
        return lir_metadata_set_int(table, "gfx.vert.num_views", layout.num_views);
    case LIR_SHADER_COMPUTE: {
        if (unit->local_size == nullptr)
            return true;
        const lir_gen_int_key keys[] = {{"workgroup_size.x", static_cast<uint64_t>(unit->local_size[0])},
                                        {"workgroup_size.y", static_cast<uint64_t>(unit->local_size[1])},
                                        {"workgroup_size.z", static_cast<uint64_t>(unit->local_size[2])}};
        return lir_gen_set_ints(table, keys, sizeof keys / sizeof keys[0]);
    }
    default:
        return true;
    }
}

bool lir_gen_write_shader_flags(lir_gen_state *state)
{
    lir_metadata *table = state->context->module->metadata;
    const essl_frontend_result *unit = state->unit;
    const essl_extension_state *language = unit->extensions;
    return lir_metadata_set_flag(table, "gfx.per_sample_shading", unit->per_sample_shading != 0) &&
           lir_metadata_set_flag(table, "coverage_modified", unit->writes_sample_mask != 0) &&
           (!language->atest_wait_on_6_7 || lir_metadata_set_flag(table, "atest_wait_on_6_7", true)) &&
           (!language->use_input_structured_buffer ||
            lir_metadata_set_flag(table, "use_input_structured_buffer", true)) &&
           (!language->use_output_structured_buffer ||
            lir_metadata_set_flag(table, "use_output_structured_buffer", true));
}

bool lir_gen_write_program_metadata(lir_gen_state *state)
{
    lir_metadata *table = state->context->module->metadata;
    const essl_frontend_result *unit = state->unit;
    if (essl_extension_is_enabled(unit->extensions, ESSL_EXT_QOR_JUMP) &&
        !lir_metadata_set_flag(table, "gfx.has.jumpQOR", true))
        return false;
    const struct {
        const char *key;
        uint32_t value;
    } flags[] = {{"buffer_usage.color_read", unit->color_read},
                 {"buffer_usage.depth_read", unit->depth_read},
                 {"buffer_usage.depth_write", unit->writes_frag_depth},
                 {"buffer_usage.stencil_read", unit->stencil_read},
                 {"buffer_usage.stencil_write", unit->writes_frag_stencil},
                 {"buffer_usage.local_storage_read", unit->local_storage_read},
                 {"buffer_usage.local_storage_write", unit->local_storage_write},
                 {"gfx.early_fragment_tests", unit->layout.early_fragment_tests},
                 {"gfx.yuv_output", unit->layout.yuv_output}};
    for (const auto &flag : flags)
        if (!lir_metadata_set_flag(table, flag.key, flag.value != 0))
            return false;
    for (uint32_t bit = 0; bit < sizeof lir_gen_blend_keys / sizeof lir_gen_blend_keys[0]; bit++)
        if (!lir_metadata_set_flag(table, lir_gen_blend_keys[bit], (unit->layout.blend_support >> bit & 1u) != 0))
            return false;
    return lir_metadata_set_int(table, "gfx.local_storage_size", unit->local_storage_size) &&
           lir_metadata_set_string(table, "gfx.lang_desc", lir_gen_language(state)) &&
           lir_gen_output_names(state, table);
}

bool lir_gen_write_function_metadata(lir_function *function, const essl_symbol *definition)
{
    return lir_metadata_set_int(function->metadata, "mrtt", definition->mrtt) &&
           lir_metadata_set_int(function->metadata, "mrt_index", definition->mrt_index);
}
