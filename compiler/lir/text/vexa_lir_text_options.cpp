// The three sections of the token form as the writer puts them: the
// context's IR state, float behaviour, options and back end; the target's
// shader kind, GPU and the features that differ from the GPU's defaults;
// the structured-buffer description. An option is written only when it
// differs from the default a reader starts from. The reader finds the
// handler of each key in the tables at the end.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/text/vexa_lir_text.h"

namespace {

// Writes the context, target and structured-buffer sections and supplies the handlers that read
// them back. The writers open a section, put comma-separated key and value pairs through lirp_key
// and its relatives, and close the brace. On reading, lir_text_find_option looks a key up in one
// of the three tables at the end and yields a handler, which gets the kind of the value token and
// stores into the context, its target or its module. Both directions share key names, table
// positions and order: counts come before the lists they size, and the GPU id before its feature
// differences.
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

// The position in this table is the shader kind itself, for writing and for lirp_read_kind, so
// reordering rows changes what a stream means.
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
    // The brace stays open; each section writer puts the matching LIR_TOKEN_BRACE_CLOSE as its
    // last token.
    return lir_text_put_string_token(writer, LIR_TOKEN_SECTION, name) &&
           lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN);
}

// [,] WORD(key) :
int lirp_key(lir_text_writer *writer, const char *key, bool first)
{
    // The comma belongs to the key that follows it, so the first key of a section or record must
    // pass `first` as true.
    return (first || lir_text_put_varint(writer, LIR_TOKEN_COMMA)) && lir_text_put_ident(writer, key) &&
           lir_text_put_varint(writer, LIR_TOKEN_COLON);
}

int lirp_flag(lir_text_writer *writer, uint32_t value)
{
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
    // Two passes over the features: the first only finds out whether any differs, so that a GPU at
    // its defaults gets no hw_features key at all.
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
    // The first pass has run the index to the end, so it must go back to 0 or the second pass
    // would list nothing.
    index = 0;
    for (const char *name;
         (name = hwfeat_next_feature_name(gpu->features, &index, 0, &diff, gpu->gpu_id)) != nullptr;) {
        // Differences of 0, +1, 0, -1 produce PLUS name COMMA MINUS name. The skip comes before
        // `first` is touched, so a default feature at the front does not cause a leading comma.
        if (diff == 0)
            continue;
        if ((!first && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lir_text_put_varint(writer, diff > 0 ? LIR_TOKEN_PLUS : LIR_TOKEN_MINUS) ||
            !lir_text_put_ident(writer, name))
            return 0;
        first = false;
    }
    return lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

int lirp_element(lir_text_writer *writer, const lir_structured_buffer_element *element)
{
    // A description without its array reads as elements of no buffer.
    const uint32_t buffer_index = element != nullptr ? element->buffer_index : 0xffffffffu;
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
    // Missing options fail the whole document, since nearly every value of this section comes from
    // them. The state bits 8, 4 and 2 have to agree with the table in lirp_read_ir_state.
    if (options == nullptr || !lirp_section_open(writer, "context") ||
        !lirp_key_flag(writer, "ir_after_expand", lir_context_has_ir_state(context, 8), true) ||
        !lirp_key_flag(writer, "ir_after_late_expand", lir_context_has_ir_state(context, 4)) ||
        !lirp_key_flag(writer, "ir_after_legalize_swizzle", lir_context_has_ir_state(context, 2)) ||
        !lirp_key_flag(writer, "late_expansion", context->late_expansion) ||
        !lirp_key_flag(writer, "finite_math", options->finite_math) ||
        !lirp_key_flag(writer, "unsafe_math", options->unsafe_math) ||
        !lirp_key_flag(writer, "signed_zeros", options->signed_zeros))
        return 0;
    // Level 2 counts as the default and is left out. The type name is not "vexa_bool", so
    // lir_text_put_option writes the level as an integer.
    if (options->optimization_level != 2 &&
        !lir_text_put_option(writer, "compiler_opt_level", "optimization_level", options->optimization_level))
        return 0;
    for (const lirp_option_key &option : lirp_option_keys) {
        // The field is reduced to 0 or 1 before the comparison. A field holding 4 with a default
        // of 1 thus counts as unchanged and is not written.
        const uint8_t set = options->*option.field != 0;
        if (set != option.default_set && !lir_text_put_option(writer, "vexa_bool", option.key, set))
            return 0;
    }
    // The back end is written even when nothing else differs. Any value other than
    // LIR_BACKEND_GLES goes out as "spirv".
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
    // A kind beyond the name table falls back to row 0, "unknown_shader", which keeps the lookup
    // in bounds and which lirp_read_kind treats as no change.
    const uint32_t kind =
        target->kind < sizeof lirp_shader_kind_names / sizeof lirp_shader_kind_names[0] ? target->kind : 0;
    // hw_rev has to precede hw_features: lirp_read_hw_rev sets the features up afresh for the GPU,
    // which would wipe out differences applied before it.
    return lirp_section_open(writer, "target") && lirp_key(writer, "kind", true) &&
           lir_text_put_ident(writer, lirp_shader_kind_names[kind]) &&
           lirp_key_int(writer, "hw_rev", options->gpu.gpu_id) && lirp_hw_features(writer, &options->gpu) &&
           lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

int lir_text_put_structured_buffer_section(lir_text_writer *writer, const lir_structured_buffer_info *info)
{
    // Both counts go ahead of the lists, because the reader allocates its arrays from the counts
    // it has already stored.
    if (!lirp_section_open(writer, "structured_buffer") || !lirp_key(writer, "nb_input_buffers", true) ||
        !lir_text_put_int(writer, info->input_buffer_count) ||
        !lirp_key_int(writer, "nb_input_structured_buffer_elements", info->element_count) ||
        !lirp_key(writer, "input_structured_buffer_elements", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    for (uint32_t i = 0; i < info->element_count; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lirp_element(writer, info->elements != nullptr ? &info->elements[i] : nullptr))
            return 0;
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE) || !lirp_key(writer, "per_instance_buffer", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // One flag per input buffer, again by count; a missing array reads as all false.
    for (uint32_t i = 0; i < info->input_buffer_count; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lirp_flag(writer, info->per_instance != nullptr ? info->per_instance[i] : 0))
            return 0;
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE) ||
        !lirp_key(writer, "attribute_location_to_buffer_element", false) ||
        !lir_text_put_varint(writer, LIR_TOKEN_BRACE_OPEN))
        return 0;
    // This list has a fixed length of 16 and so needs no count key. Without an array each location
    // is written as 0xffff.
    for (uint32_t i = 0; i < 16; i++)
        if ((i > 0 && !lir_text_put_varint(writer, LIR_TOKEN_COMMA)) ||
            !lir_text_put_int(writer, info->attribute_locations != nullptr ? info->attribute_locations[i] : 0xffffu))
            return 0;
    // Row i names use_output[i]. The stage suffixes in lirp_read_output stand in the same order,
    // and both must change together.
    static const char *const outputs[4] = {"use_output_structured_buffer_vert", "use_output_structured_buffer_tesc",
                                           "use_output_structured_buffer_tese", "use_output_structured_buffer_geom"};
    if (!lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE))
        return 0;
    for (uint32_t i = 0; i < 4; i++)
        if (!lirp_key_flag(writer, outputs[i], info->use_output[i]))
            return 0;
    return lir_text_put_varint(writer, LIR_TOKEN_BRACE_CLOSE);
}

// ---- the reader's column: one handler per key ----

namespace {

essl_compiler_options *lirp_options(lir_context *context)
{
    return context->target->options;
}

// The flag handlers test the kind with this first, so a value of another kind leaves the stored
// setting as it was.
bool lirp_is_flag(uint32_t kind)
{
    return kind == LIR_TOKEN_TRUE || kind == LIR_TOKEN_FALSE;
}

// The key's flag of the IR-state word, by the table of the section.
void lirp_read_ir_state(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *, const char *key)
{
    // These bits mirror the ones lir_text_put_context_section queries. A key missing here would be
    // accepted by the handler without any effect.
    static const struct {
        const char *key;
        uint32_t flag;
    } flags[] = {{"ir_after_expand", 8}, {"ir_after_late_expand", 4}, {"ir_after_legalize_swizzle", 2}};
    if (!lirp_is_flag(kind))
        return;
    for (const auto &f : flags)
        if (strcmp(f.key, key) == 0)
            lir_context_set_ir_state(context, f.flag, kind == LIR_TOKEN_TRUE);
}

void lirp_read_ignored(lir_text_reader *, lir_context *, uint32_t, const uint64_t *, const char *) {}

void lirp_read_late_expansion(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    if (lirp_is_flag(kind))
        context->late_expansion = kind == LIR_TOKEN_TRUE;
}

void lirp_read_float_flag(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *, const char *key)
{
    essl_compiler_options *options = lirp_options(context);
    if (!lirp_is_flag(kind))
        return;
    // Anything but the first two names lands on unsafe_math. That is right only while
    // lir_text_context_options routes just these three keys here.
    uint8_t *field = strcmp(key, "finite_math") == 0    ? &options->finite_math
                     : strcmp(key, "signed_zeros") == 0 ? &options->signed_zeros
                                                        : &options->unsafe_math;
    *field = kind == LIR_TOKEN_TRUE;
}

void lirp_read_backend(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    if (kind != LIR_TOKEN_WORD)
        return;
    // The word is compared by length and bytes, so "gles2" does not pass for "gles". An unknown
    // back end leaves the current one in place.
    const lir_text_stream &s = reader->stream;
    if (s.string_length == 4 && memcmp(s.string, "gles", 4) == 0)
        context->backend = LIR_BACKEND_GLES;
    else if (s.string_length == 5 && memcmp(s.string, "spirv", 5) == 0)
        context->backend = LIR_BACKEND_SPIRV;
}

void lirp_read_kind(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    if (kind != LIR_TOKEN_WORD)
        return;
    const lir_text_stream &s = reader->stream;
    // "unknown_shader" (row 0) leaves the kind as it is.
    for (uint32_t i = 1; i < sizeof lirp_shader_kind_names / sizeof lirp_shader_kind_names[0]; i++)
        if (strlen(lirp_shader_kind_names[i]) == s.string_length &&
            memcmp(lirp_shader_kind_names[i], s.string, s.string_length) == 0)
            context->target->kind = i;
}

void lirp_read_hw_rev(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *value, const char *)
{
    if (kind != LIR_TOKEN_INT)
        return;
    hwfeat_gpu_info *gpu = &lirp_options(context)->gpu;
    // Only the low 32 bits of the number are kept as the id.
    gpu->gpu_id = static_cast<uint32_t>(*value);
    // Sets the feature words up for this id. The hw_features list holds only differences and is
    // applied on top of this.
    hwfeat_init_features(gpu->features, gpu->gpu_id, nullptr);
}

// From the 21 of a list to its matching 22, when the data has one.
void lirp_skip_list(lir_text_reader *reader)
{
    // Depth starts at 1 because the opening brace was consumed by the caller. For the rest `a { b
    // } c }` it goes 1, 2, 1, 0 and stops with the outer closing brace as the current token. The
    // end of the data or a failed read also ends the loop.
    for (uint32_t depth = 1; depth > 0 && lir_text_next(reader) && reader->token != LIR_TOKEN_END;) {
        if (reader->token == LIR_TOKEN_BRACE_OPEN)
            depth++;
        else if (reader->token == LIR_TOKEN_BRACE_CLOSE)
            depth--;
    }
}

void lirp_read_hw_features(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    if (kind != LIR_TOKEN_BRACE_OPEN)
        return;
    uint32_t *features = lirp_options(context)->gpu.features;
    lir_text_next(reader);
    // An empty list has its closing brace here, so the loop body does not run.
    while (reader->token == LIR_TOKEN_PLUS || reader->token == LIR_TOKEN_MINUS) {
        const bool set = reader->token == LIR_TOKEN_PLUS;
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_WORD)
            return;
        char name[128];
        // hwfeat_feature_index takes no length, so the word is copied and terminated. Words of 127
        // bytes or more are cut to 127, which leaves the last of the 128 bytes for the zero.
        const uint32_t n = reader->stream.string_length < 127 ? reader->stream.string_length : 127;
        memcpy(name, reader->stream.string, n);
        name[n] = '\0';
        // Every name the writer puts, the first four included: a search
        // from the fifth would stop the list at them and lose the rest.
        const uint32_t index = hwfeat_feature_index(name);
        if (index >= HWFEAT_FEATURE_COUNT) {
            // The features before an unknown one stay applied; the rest of
            // the list is not read.
            lirp_skip_list(reader);
            return;
        }
        hwfeat_set_feature(features, index, set);
        // After the last feature this read makes the closing brace the current token, the same
        // state lirp_skip_list leaves behind.
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_COMMA)
            return;
        lir_text_next(reader);
    }
}

lir_structured_buffer_info *lirp_info(lir_context *context)
{
    return context->module->structured_buffer_settings;
}

// A count of list items that the rest of the data cannot hold is no count
// of this stream; it is never allocated.
bool lirp_count_fits(const lir_text_reader *reader, uint32_t count)
{
    // A list item takes at least one byte, so with 5 bytes left a count of 6 cannot be genuine,
    // while 5 is still accepted.
    return count <= reader->stream.size - reader->stream.position;
}

void lirp_read_count(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *value,
                     const char *key)
{
    if (kind != LIR_TOKEN_INT)
        return;
    lir_structured_buffer_info *info = lirp_info(context);
    // The cast may drop high bits: 4294967299 becomes 3, which could pass the size test. The check
    // below therefore looks at the full 64-bit value as well.
    const uint32_t count = static_cast<uint32_t>(*value);
    // The writer puts one list item per count; more than the rest of the
    // data can hold would have it write without end.
    if (*value > UINT32_MAX || !lirp_count_fits(reader, count)) {
        // A bad count fails the whole read. The list handlers in this file just return on a bad
        // item and leave the current token where it was.
        reader->failed = 1;
        return;
    }
    // The table routes two keys here, so everything that is not the buffer count is the element
    // count.
    if (strcmp(key, "nb_input_buffers") == 0)
        info->input_buffer_count = count;
    else
        info->element_count = count;
}

// { buffer_index: INT, structure_offset: INT, pixel_format_specifier: INT }
// in any order; false on anything else.
bool lirp_read_element(lir_text_reader *reader, lir_structured_buffer_element *element)
{
    if (reader->token != LIR_TOKEN_BRACE_OPEN || !lir_text_next(reader))
        return false;
    for (;;) {
        // The names and the field pointers are parallel arrays; entry i of one belongs to entry i
        // of the other.
        static const char *const keys[3] = {"buffer_index", "structure_offset", "pixel_format_specifier"};
        uint32_t *fields[3] = {&element->buffer_index, &element->structure_offset, &element->pixel_format_specifier};
        if (reader->token != LIR_TOKEN_WORD)
            return false;
        uint32_t *field = nullptr;
        for (uint32_t i = 0; i < 3; i++)
            if (strlen(keys[i]) == reader->stream.string_length &&
                memcmp(keys[i], reader->stream.string, reader->stream.string_length) == 0)
                field = fields[i];
        // Steps over the colon and on to the number, which must be an INT. An unknown key ends the
        // record instead of being skipped.
        if (field == nullptr || !lir_text_next(reader) || reader->token != LIR_TOKEN_COLON || !lir_text_next(reader) ||
            reader->token != LIR_TOKEN_INT)
            return false;
        *field = static_cast<uint32_t>(reader->stream.number);
        if (!lir_text_next(reader))
            return false;
        if (reader->token == LIR_TOKEN_BRACE_CLOSE)
            return true;
        // After a comma another key is required at the top of the loop, so a trailing comma fails,
        // as does an empty record. A repeated key keeps its last value, and an absent one keeps
        // what the caller put there.
        if (reader->token != LIR_TOKEN_COMMA || !lir_text_next(reader))
            return false;
    }
}

void lirp_read_elements(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    lir_structured_buffer_info *info = lirp_info(context);
    // Moves from the opening brace to the first token inside the list. The element count must have
    // been read by now, since it sizes the array.
    if (kind != LIR_TOKEN_BRACE_OPEN || !lir_text_next(reader))
        return;
    // With no elements the list is empty.
    if (info->element_count == 0 || reader->token == LIR_TOKEN_BRACE_CLOSE)
        return;
    // Tested again because the data left is shorter now than when the count was read.
    if (!lirp_count_fits(reader, info->element_count))
        return;
    // The array belongs to the reader's pool and is not freed here. The count is widened to size_t
    // before the multiplication, so on a 64-bit platform the product does not wrap at 32 bits.
    info->elements = static_cast<lir_structured_buffer_element *>(
        cmpbep_pool_alloc(reader->pool, size_t(info->element_count) * sizeof(lir_structured_buffer_element)));
    // The count stays set with no array behind it, a state the section writer handles by passing a
    // null element.
    if (info->elements == nullptr)
        return;
    // Fields a record omits, and records after a malformed one, keep these zeros.
    memset(info->elements, 0, size_t(info->element_count) * sizeof(lir_structured_buffer_element));
    // At most the element count of records: a longer list leaves its
    // surplus record as the current token, and the section fails there.
    for (uint32_t i = 0; i < info->element_count; i++) {
        // With two elements, record 0 is followed by a comma and the loop goes on. After record 1
        // the next token is read and left current, so the caller sees the closing brace there.
        if (!lirp_read_element(reader, &info->elements[i]) || !lir_text_next(reader) ||
            reader->token != LIR_TOKEN_COMMA || i + 1 == info->element_count)
            return;
        lir_text_next(reader);
    }
}

void lirp_read_per_instance(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *,
                            const char *)
{
    lir_structured_buffer_info *info = lirp_info(context);
    // Depends on the input buffer count read earlier. With a count of 0 no array is allocated and
    // the pointer is left as it was.
    if (kind != LIR_TOKEN_BRACE_OPEN || !lir_text_next(reader) || info->input_buffer_count == 0 ||
        !lirp_count_fits(reader, info->input_buffer_count))
        return;
    info->per_instance = static_cast<uint8_t *>(cmpbep_pool_alloc(reader->pool, info->input_buffer_count));
    if (info->per_instance == nullptr)
        return;
    // Exactly one item per input buffer.
    for (uint32_t i = 0; i < info->input_buffer_count; i++) {
        // From the second item on a comma must come first. The check sits at the head of the loop,
        // so the token after the last flag stays current for the caller.
        if (i > 0 && (reader->token != LIR_TOKEN_COMMA || !lir_text_next(reader)))
            return;
        // Just TRUE gives 1; any other token is stored as 0.
        info->per_instance[i] = reader->token == LIR_TOKEN_TRUE;
        if (!lir_text_next(reader))
            return;
    }
}

void lirp_read_locations(lir_text_reader *reader, lir_context *context, uint32_t kind, const uint64_t *, const char *)
{
    lir_structured_buffer_info *info = lirp_info(context);
    if (kind != LIR_TOKEN_BRACE_OPEN)
        return;
    info->attribute_locations = static_cast<uint32_t *>(cmpbep_pool_alloc(reader->pool, 16 * sizeof(uint32_t)));
    if (info->attribute_locations == nullptr)
        return;
    // A list shorter than 16 leaves the remaining locations at 0.
    memset(info->attribute_locations, 0, 16 * sizeof(uint32_t));
    if (!lir_text_next(reader))
        return;
    for (uint32_t i = 0; i < 16 && reader->token == LIR_TOKEN_INT; i++) {
        info->attribute_locations[i] = static_cast<uint32_t>(reader->stream.number);
        // The token after a number is read before the test on i, so after the sixteenth location
        // the closing brace is already current. Stopping at 15 keeps a longer list from writing
        // past the array.
        if (!lir_text_next(reader) || reader->token != LIR_TOKEN_COMMA || i == 15)
            return;
        lir_text_next(reader);
    }
}

void lirp_read_output(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *, const char *key)
{
    static const char *const stages[4] = {"vert", "tesc", "tese", "geom"};
    if (!lirp_is_flag(kind))
        return;
    // Skips the common prefix by its length without comparing it. A key routed here must therefore
    // begin with that prefix, or the pointer would land somewhere meaningless.
    const char *stage = key + strlen("use_output_structured_buffer_");
    for (uint32_t i = 0; i < 4; i++)
        if (strcmp(stage, stages[i]) == 0)
            lirp_info(context)->use_output[i] = kind == LIR_TOKEN_TRUE;
}

} // namespace

void lir_text_opt_compiler(lir_text_reader *, lir_context *context, uint32_t kind, const uint64_t *value,
                           const char *key)
{
    // TRUE becomes 1, and an integer keeps its low 32 bits read as signed, so 4294967295 arrives
    // as -1. FALSE and every other kind become 0.
    const int32_t number = kind == LIR_TOKEN_TRUE  ? 1
                           : kind == LIR_TOKEN_INT ? static_cast<int32_t>(static_cast<uint32_t>(*value))
                                                   : 0;
    cmpbep_set_named_option(lirp_options(context), key, number);
}

// Each key in lirp_option_keys needs a row here, or a stream with that option would have no
// handler for it. The two keys with lirp_read_ignored are accepted without effect; the section
// writer above does not put them. The null row ends the search in lir_text_find_option.
const lir_text_option lir_text_context_options[] = {
    {"ir_cdeps_computed", lirp_read_ignored},
    {"ir_after_expand", lirp_read_ir_state},
    {"ir_after_late_expand", lirp_read_ir_state},
    {"ir_after_legalize_swizzle", lirp_read_ir_state},
    {"ir_after_ir_copy", lirp_read_ignored},
    {"late_expansion", lirp_read_late_expansion},
    {"finite_math", lirp_read_float_flag},
    {"signed_zeros", lirp_read_float_flag},
    {"unsafe_math", lirp_read_float_flag},
    {"backend", lirp_read_backend},
    {"optimization_level", lir_text_opt_compiler},
    {"aggressive_unrolling", lir_text_opt_compiler},
    {"full_register_mode", lir_text_opt_compiler},
    {"optimize_uniforms", lir_text_opt_compiler},
    {"enable_register_uniform", lir_text_opt_compiler},
    {"enable_register_uniform_realloc", lir_text_opt_compiler},
    {"initialize_register_values", lir_text_opt_compiler},
    {"enable_robustness", lir_text_opt_compiler},
    {"force_one_view", lir_text_opt_compiler},
    {"essl_on_spirv", lir_text_opt_compiler},
    {"workgroup_offset", lir_text_opt_compiler},
    {"gfx_hal", lir_text_opt_compiler},
    {"const_in_fau", lir_text_opt_compiler},
    {"disable_lto_skip_variants", lir_text_opt_compiler},
    {"improved_subpass_fusion", lir_text_opt_compiler},
    {nullptr, nullptr},
};

// The rows can stand in any order. What matters is the order of keys in the stream, where hw_rev
// must come before hw_features.
const lir_text_option lir_text_target_options[] = {
    {"kind", lirp_read_kind},
    {"hw_rev", lirp_read_hw_rev},
    {"hw_features", lirp_read_hw_features},
    {nullptr, nullptr},
};

// The count and output handlers serve several keys and tell them apart by the key text, so a new
// row for either needs a matching case in its handler.
const lir_text_option lir_text_structured_buffer_options[] = {
    {"nb_input_buffers", lirp_read_count},
    {"nb_input_structured_buffer_elements", lirp_read_count},
    {"input_structured_buffer_elements", lirp_read_elements},
    {"per_instance_buffer", lirp_read_per_instance},
    {"attribute_location_to_buffer_element", lirp_read_locations},
    {"use_output_structured_buffer_vert", lirp_read_output},
    {"use_output_structured_buffer_tesc", lirp_read_output},
    {"use_output_structured_buffer_tese", lirp_read_output},
    {"use_output_structured_buffer_geom", lirp_read_output},
    {nullptr, nullptr},
};

lir_text_option_fn lir_text_find_option(const lir_text_option *table, const char *key)
{
    // Counting the terminator makes strncmp an exact match: "kin" compares four bytes and differs
    // from "kind" at the last. An unknown key yields NULL, which the caller has to test before
    // calling.
    const size_t length = strlen(key) + 1;
    for (const lir_text_option *row = table; row->key != nullptr; row++)
        if (strncmp(row->key, key, length) == 0)
            return row->handler;
    return nullptr;
}
