// The three sections of the token form as the writer puts them: the
// context's IR state, float behaviour, options and back end; the target's
// shader kind, GPU and the features that differ from the GPU's defaults;
// the structured-buffer description. An option is written only when it
// differs from the default a reader starts from.

#include "compiler/interface/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp_options.h"
#include "compiler/lir/vexa_lir_text.h"

namespace {

// Three public functions each write one section by chaining token writes with &&, so the order of
// the operands is the order of the tokens. A write that returns 0 ends the chain and the function
// returns 0; tokens already put are not taken back here. Small helpers put the keys, flags and
// integers, and the caller tells them which key is first in its braces. The context section
// compares the options with a table of member pointers and defaults, while the target section
// walks the GPU's feature names twice.
struct lirp_option_key {
    const char *key;
    uint8_t essl_compiler_options::*field;
    // What a reader assumes when the key is absent.
    uint8_t default_set;
};

// In the order the section lists them.
const lirp_option_key lirp_option_keys[] = {
    {"aggressive_unrolling", &essl_compiler_options::aggressive_unrolling, 1},
    {"full_register_mode", &essl_compiler_options::full_register_mode, 0},
    {"optimize_uniforms", &essl_compiler_options::optimize_uniforms, 1},
    {"enable_register_uniform", &essl_compiler_options::enable_register_uniform, 1},
    {"enable_register_uniform_realloc", &essl_compiler_options::enable_register_uniform_realloc, 1},
    {"initialize_register_values", &essl_compiler_options::initialize_register_values, 0},
    {"enable_robustness", &essl_compiler_options::enable_robustness, 0},
    {"force_one_view", &essl_compiler_options::force_one_view, 0},
    {"essl_on_spirv", &essl_compiler_options::essl_on_spirv, 0},
    {"workgroup_offset", &essl_compiler_options::workgroup_offset, 0},
    {"gfx_hal", &essl_compiler_options::gfx_hal, 0},
    {"const_in_fau", &essl_compiler_options::const_in_fau, 1},
    {"disable_lto_skip_variants", &essl_compiler_options::disable_lto_skip_variants, 0},
    {"improved_subpass_fusion", &essl_compiler_options::improved_subpass_fusion, 0},
};

// Indexed by the target's kind, so the order must follow the kind values. Entry 0 also stands in
// for a kind past the end of the table.
const char *const lirp_shader_kind_names[] = {
    "unknown_shader",
    "vertex_shader",
    "fragment_shader",
    "blend_shader",
    "compute_shader",
    "tessellation_control_shader",
    "tessellation_evaluation_shader",
    "geometry_shader",
};

// SECTION(name) {
int lirp_section_open(lir_text_writer *writer, const char *name)
{
    // The caller must put the matching closing brace.
    return lir_text_put_string_token(writer, LIR_TOKEN_SECTION, name) &&
           lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN);
}

// [,] WORD(key) :
int lirp_key(lir_text_writer *writer, const char *key, bool first)
{
    // The comma belongs to the key that follows it, so exactly the first key inside a pair of
    // braces must pass first as true.
    return (first || lir_text_put_varint(writer, LIR_TOKEN_COMMA)) && lir_text_put_ident(writer, key) &&
           lir_text_put_varint(writer, LIR_TOKEN_COLON);
}

int lirp_flag(lir_text_writer *writer, uint32_t value)
{
    // Any nonzero value becomes the same token: 1 and 2 both give LIR_TOKEN_TRUE.
    return lir_text_put_varint(writer, value != 0 ? LIR_TOKEN_TRUE : LIR_TOKEN_FALSE);
}

int lirp_key_flag(lir_text_writer *writer, const char *key, uint32_t value, bool first = false)
{
    return lirp_key(writer, key, first) && lirp_flag(writer, value);
}

int lirp_key_int(lir_text_writer *writer, const char *key, uint64_t value)
{
    return lirp_key(writer, key, false) && lir_text_put_int(writer, value);
}

int lirp_hw_features(lir_text_writer *writer, const hwfeat_gpu_info *gpu)
{
    // Two passes over the names: the first only finds out whether some feature differs, because
    // the key and its opening brace must not appear when there is nothing to list. Having nothing
    // to list is a success and returns 1, which lets the caller's chain go on to its closing
    // brace.
    uint32_t index = 0;
    int8_t diff = 0;
    bool any = false;
    while (hwfeat_next_feature_name(gpu->features, &index, 0, &diff, gpu->gpu_id) != nullptr)
        any = any || diff != 0;
    if (!any)
        return 1;
    if (!lirp_key(writer, "hw_features", false) || !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    bool first = true;
    // The first pass moved this cursor through the names, so it must go back to 0 for the second
    // pass to meet them again.
    index = 0;
    for (const char *name;
         (name = hwfeat_next_feature_name(gpu->features, &index, 0, &diff, gpu->gpu_id)) != nullptr;) {
        if (diff == 0)
            continue;
        // The sign of diff picks the token. Features a, b and c with differences 1, 0 and -1 come
        // out as plus a, comma, minus c.
        if ((!first && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lir_text_put_varint(writer, diff > 0 ? LIR_TOKEN_PLUS : LIR_TOKEN_MINUS) ||
            !lir_text_put_ident(writer, name))
            return 0;
        // Cleared only after a feature has been written, so skipped features at the front leave no
        // stray comma.
        first = false;
    }
    return lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

int lirp_element(lir_text_writer *writer, const lir_structured_buffer_element *element)
{
    // A description without its array reads as elements of no buffer.
    const uint32_t buffer_index = element != nullptr ? element->buffer_index : 0xffffffffu;
    // Without an element the offset and the format are written as 0, and all three keys still
    // appear.
    const uint32_t offset = element != nullptr ? element->structure_offset : 0;
    const uint32_t format = element != nullptr ? element->pixel_format_specifier : 0;
    return lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN) && lirp_key(writer, "buffer_index", true) &&
           lir_text_put_int(writer, buffer_index) && lirp_key_int(writer, "structure_offset", offset) &&
           lirp_key_int(writer, "pixel_format_specifier", format) && lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

} // namespace

int lir_text_put_context_section(lir_text_writer *writer, const lir_context *context)
{
    const essl_compiler_options *options = context->target->options;
    // Without options nothing is written at all. The seven flags in this chain are written
    // whatever their values are, unlike the options further down, and the first of them is the one
    // key that takes no comma.
    if (options == nullptr || !lirp_section_open(writer, "context") ||
        !lirp_key_flag(writer, "ir_after_expand", lir_context_has_ir_state(context, 8), true) ||
        !lirp_key_flag(writer, "ir_after_late_expand", lir_context_has_ir_state(context, 4)) ||
        !lirp_key_flag(writer, "ir_after_legalize_swizzle", lir_context_has_ir_state(context, 2)) ||
        !lirp_key_flag(writer, "late_expansion", context->late_expansion) ||
        !lirp_key_flag(writer, "finite_math", options->finite_math) ||
        !lirp_key_flag(writer, "unsafe_math", options->unsafe_math) ||
        !lirp_key_flag(writer, "signed_zeros", options->signed_zeros))
        return 0;
    // Level 2 is the one left out; any other level is written as an option of type
    // compiler_opt_level.
    if (options->optimization_level != 2 &&
        !lir_text_put_option(writer, "compiler_opt_level", "optimization_level", options->optimization_level))
        return 0;
    for (const lirp_option_key &option : lirp_option_keys) {
        // Reduced to 0 or 1 before the comparison, so a field holding 2 still equals a default of
        // 1. With its default of 1, aggressive_unrolling is written only when it is off; gfx_hal,
        // with a default of 0, only when it is on.
        const uint8_t set = options->*option.field != 0;
        if (set != option.default_set && !lir_text_put_option(writer, "vexa_bool", option.key, set))
            return 0;
    }
    // Every back end other than LIR_BACKEND_GLES is written as spirv.
    return lirp_key(writer, "backend", false) &&
           lir_text_put_ident(writer, context->backend == LIR_BACKEND_GLES ? "gles" : "spirv") &&
           lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

int lir_text_put_target_section(lir_text_writer *writer, const lir_context *context)
{
    const lir_target *target = context->target;
    const essl_compiler_options *options = target->options;
    if (options == nullptr)
        return 0;
    // The table has eight names, so kinds 0 to 7 index it directly and a kind of 8 or more is
    // written as unknown_shader.
    const uint32_t kind =
        target->kind < sizeof lirp_shader_kind_names / sizeof lirp_shader_kind_names[0] ? target->kind : 0;
    return lirp_section_open(writer, "target") && lirp_key(writer, "kind", true) &&
           lir_text_put_ident(writer, lirp_shader_kind_names[kind]) &&
           lirp_key_int(writer, "hw_rev", options->gpu.gpu_id) && lirp_hw_features(writer, &options->gpu) &&
           lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

int lir_text_put_structured_buffer_section(lir_text_writer *writer, const lir_structured_buffer_info *info)
{
    if (!lirp_section_open(writer, "structured_buffer") || !lirp_key(writer, "nb_input_buffers", true) ||
        !lir_text_put_int(writer, info->input_buffer_count) ||
        !lirp_key_int(writer, "nb_input_structured_buffer_elements", info->element_count) ||
        !lirp_key(writer, "input_structured_buffer_elements", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // The loop runs to element_count even when the array is missing, which keeps the list as long
    // as the count written above. A count of 2 without an array gives two elements with
    // buffer_index 0xffffffff, offset 0 and format 0.
    for (uint32_t i = 0; i < info->element_count; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lirp_element(writer, info->elements != nullptr ? &info->elements[i] : nullptr))
            return 0;
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE) || !lirp_key(writer, "per_instance_buffer", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // One flag per input buffer, matching nb_input_buffers; without the array each flag is false.
    for (uint32_t i = 0; i < info->input_buffer_count; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lirp_flag(writer, info->per_instance != nullptr ? info->per_instance[i] : 0))
            return 0;
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE) ||
        !lirp_key(writer, "attribute_location_to_buffer_element", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // This list has a fixed length of 16 and no count key. Without the array each location is
    // written as 0xffff.
    for (uint32_t i = 0; i < 16; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lir_text_put_int(writer, info->attribute_locations != nullptr ? info->attribute_locations[i] : 0xffffu))
            return 0;
    // The position in this table is the index into use_output, so the two must keep the same
    // order.
    static const char *const outputs[4] = {"use_output_structured_buffer_vert", "use_output_structured_buffer_tesc",
                                           "use_output_structured_buffer_tese", "use_output_structured_buffer_geom"};
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE))
        return 0;
    for (uint32_t i = 0; i < 4; i++)
        if (!lirp_key_flag(writer, outputs[i], info->use_output[i]))
            return 0;
    return lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}
