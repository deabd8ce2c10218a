/*
 * Enters the integer limits of the shading language for one shader, picking tables by the shader's
 * version and its enabled extensions. Scalars become constant nodes in the dictionary
 * state->builtin_constants, where essl_builtin_constant_lookup finds them; the work-group vectors
 * become const symbols in the global scope instead. Rows with an extension group are also entered
 * in state->builtin_names. The functions that walk the tables return 1 on success and stop at the
 * first 0, leaving earlier entries in place, so lookups can be relied on once
 * essl_builtinp_declare_constants has returned 1.
 */
#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtinsp.h"

namespace {

struct essl_pconstant {
    const char *name;
    // Signed, as gl_MinProgramTexelOffset is -8.
    int32_t value;
    // The built-in names group, 0 for none.
    uint32_t group;
};

// Used for ESSL 1.00 alone. Later versions take essl_pconstants_300 instead, which repeats the
// names they share, so a changed limit such as gl_MaxDrawBuffers has to be edited in both tables.
const essl_pconstant essl_pconstants_100[] = {
    {"gl_MaxVertexAttribs", 16, 0},
    {"gl_MaxVertexUniformVectors", 4096, 0},
    {"gl_MaxVaryingVectors", 31, 0},
    {"gl_MaxVertexTextureImageUnits", 16, 0},
    {"gl_MaxCombinedTextureImageUnits", 96, 0},
    {"gl_MaxTextureImageUnits", 16, 0},
    {"gl_MaxFragmentUniformVectors", 4096, 0},
    {"gl_MaxDrawBuffers", 4, 0},
};

const essl_pconstant essl_pconstants_300[] = {
    {"gl_MaxCombinedTextureImageUnits", 96, 0},
    {"gl_MaxDrawBuffers", 4, 0},
    {"gl_MaxFragmentInputVectors", 31, 0},
    {"gl_MaxFragmentUniformVectors", 4096, 0},
    {"gl_MaxProgramTexelOffset", 7, 0},
    {"gl_MaxTextureImageUnits", 16, 0},
    {"gl_MaxVertexAttribs", 16, 0},
    {"gl_MaxVertexOutputVectors", 32, 0},
    {"gl_MaxVertexTextureImageUnits", 16, 0},
    {"gl_MaxVertexUniformVectors", 4096, 0},
    {"gl_MinProgramTexelOffset", -8, 0},
};

const essl_pconstant essl_pconstants_pixel_local[] = {
    {"gl_MaxShaderPixelLocalStorageFastSizeEXT", 16, ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE},
    {"gl_MaxShaderPixelLocalStorageSizeEXT", 16, ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE},
};

// Of type yuvCscStandardEXT; only two of them are entered as names.
const essl_pconstant essl_pconstants_yuv[] = {
    {"itu_601", 0, 0},
    {"itu_601_full_range", 1, 0},
    {"itu_709", 2, ESSL_EXT_EXT_YUV_TARGET},
    {"itu_709_full_range", 3, 0},
    {"itu_2020", 4, 0},
    {"itu_2020_full_range", 5, ESSL_EXT_EXT_YUV_TARGET},
};

// The row keeps its extension group even in ESSL 3.20, where essl_pdeclare_300 enters it without
// the extension being enabled.
const essl_pconstant essl_pconstants_samples[] = {
    {"gl_MaxSamples", 4, ESSL_EXT_OES_SAMPLE_VARIABLES},
};

const essl_pconstant essl_pconstants_310[] = {
    {"gl_MaxAtomicCounterBindings", 8, 0},        {"gl_MaxAtomicCounterBufferSize", 32, 0},
    {"gl_MaxCombinedAtomicCounterBuffers", 8, 0}, {"gl_MaxCombinedAtomicCounters", 8, 0},
    {"gl_MaxCombinedImageUniforms", 8, 0},        {"gl_MaxComputeAtomicCounterBuffers", 8, 0},
    {"gl_MaxComputeAtomicCounters", 8, 0},        {"gl_MaxComputeImageUniforms", 8, 0},
    {"gl_MaxComputeTextureImageUnits", 16, 0},    {"gl_MaxComputeUniformComponents", 1024, 0},
};

const essl_pconstant essl_pconstants_310_after_vectors[] = {
    {"gl_MaxImageUnits", 21, 0},
    {"gl_MaxVertexAtomicCounterBuffers", 0, 0},
    {"gl_MaxVertexAtomicCounters", 0, 0},
    {"gl_MaxVertexImageUniforms", 0, 0},
    {"gl_MaxFragmentImageUniforms", 8, 0},
    {"gl_MaxFragmentAtomicCounters", 8, 0},
    {"gl_MaxFragmentAtomicCounterBuffers", 8, 0},
    {"gl_MaxCombinedShaderOutputResources", 47, 0},
};

const essl_pconstant essl_pconstants_tessellation[] = {
    {"gl_MaxTessControlInputComponents", 128, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessControlOutputComponents", 128, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessControlTextureImageUnits", 16, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessControlUniformComponents", 1024, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessControlTotalOutputComponents", 4096, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessEvaluationInputComponents", 128, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessEvaluationOutputComponents", 128, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessEvaluationTextureImageUnits", 16, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessEvaluationUniformComponents", 1024, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessPatchComponents", 120, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxPatchVertices", 32, ESSL_EXT_OES_TESSELLATION_SHADER},
    {"gl_MaxTessGenLevel", 64, ESSL_EXT_OES_TESSELLATION_SHADER},
};

const essl_pconstant essl_pconstants_geometry[] = {
    {"gl_MaxGeometryInputComponents", 64, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryOutputComponents", 128, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryImageUniforms", 0, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryTextureImageUnits", 16, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryOutputVertices", 256, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryTotalOutputComponents", 1024, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryUniformComponents", 1024, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryAtomicCounters", 0, ESSL_EXT_OES_GEOMETRY_SHADER},
    {"gl_MaxGeometryAtomicCounterBuffers", 0, ESSL_EXT_OES_GEOMETRY_SHADER},
};

// No groups here, since these names come with the version itself. None of them repeats a row of
// the tessellation table, which essl_pdeclare_310 may add to the same dictionary.
const essl_pconstant essl_pconstants_320[] = {
    {"gl_MaxTessControlImageUniforms", 0, 0},        {"gl_MaxTessEvaluationImageUniforms", 0, 0},
    {"gl_MaxTessControlAtomicCounters", 0, 0},       {"gl_MaxTessEvaluationAtomicCounters", 0, 0},
    {"gl_MaxTessControlAtomicCounterBuffers", 0, 0}, {"gl_MaxTessEvaluationAtomicCounterBuffers", 0, 0},
};

// Work-group limits, as const highp ivec3 variables.
const char *const essl_pcompute_vector_names[] = {"gl_MaxComputeWorkGroupCount", "gl_MaxComputeWorkGroupSize"};
// Row i belongs to essl_pcompute_vector_names[i]. The loop in essl_pdeclare_310 runs to a literal
// 2, so a third vector needs a name, a row here and a new bound.
const int32_t essl_pcompute_vector_values[][3] = {{65535, 65535, 65535}, {384, 384, 384}};

// Returns null on a failed allocation without marking the log; both callers do that.
essl_node *essl_pconstant_node(essl_extension_state *state, essl_type *type, uint32_t count, const int32_t *values)
{
    essl_node *node = essl_node_new_constant(state->pool, count);
    if (node == nullptr)
        return nullptr;
    node->type = type;
    // The cast through int64_t sign-extends into the 64-bit slot: -8 is stored as
    // 0xfffffffffffffff8, not as 0x00000000fffffff8.
    for (uint32_t i = 0; i < count; i++)
        node->datum.constant.values[i] = static_cast<uint64_t>(static_cast<int64_t>(values[i]));
    return node;
}

// Enters the node under the name in the dictionary only, so no symbol appears in a scope. A null
// type counts as out of memory, which lets callers hand over the result of a type request
// unchecked.
int essl_pdeclare_scalar(essl_extension_state *state, const char *name, int32_t name_length, essl_type *type,
                         int32_t value)
{
    essl_node *node = type != nullptr ? essl_pconstant_node(state, type, 1, &value) : nullptr;
    if (node == nullptr || !cmpbep_dict_insert(&state->builtin_constants, name, name_length, node))
        return essl_builtinp_out_of_memory(state);
    return 1;
}

// With a type, the rows get that type; without one they go through essl_builtin_declare_constant,
// which picks highp int. The 0 passed there as precision has no effect, since a count of 1 returns
// before the qualifiers are built.
int essl_pdeclare_table(essl_extension_state *state, const essl_pconstant *table, size_t count,
                        essl_type *type = nullptr)
{
    for (size_t i = 0; i < count; i++) {
        const essl_pconstant &c = table[i];
        const int32_t length = static_cast<int32_t>(strlen(c.name));
        const int ok = type != nullptr ? essl_pdeclare_scalar(state, c.name, length, type, c.value)
                                       : essl_builtin_declare_constant(state, c.name, length, 1, &c.value, 0);
        if (!ok)
            return 0;
        // The dictionary value is the group number itself held in a pointer, not an address;
        // essl_builtin_name_group casts it back. Group 0 means none and is not entered.
        if (c.group != 0 && !cmpbep_dict_insert(&state->builtin_names, c.name, length,
                                                reinterpret_cast<void *>(static_cast<uintptr_t>(c.group))))
            return essl_builtinp_out_of_memory(state);
    }
    return 1;
}

template <size_t N> int essl_pdeclare(essl_extension_state *state, const essl_pconstant (&table)[N])
{
    return essl_pdeclare_table(state, table, N);
}

int essl_pdeclare_300(essl_extension_state *state)
{
    if (!essl_pdeclare(state, essl_pconstants_300))
        return 0;
    if (essl_extension_is_enabled(state, ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE) &&
        !essl_pdeclare(state, essl_pconstants_pixel_local))
        return 0;
    if (essl_extension_is_enabled(state, ESSL_EXT_EXT_YUV_TARGET)) {
        // One type object serves all six rows. essl_pdeclare_table is called directly below
        // because essl_pdeclare has no way to pass a type.
        essl_type *yuv = essl_type_new_basic(state->pool, ESSL_TYPE_YUV_CSC_STANDARD, 1, ESSL_PRECISION_HIGH, 0);
        if (yuv == nullptr)
            return essl_builtinp_out_of_memory(state);
        if (!essl_pdeclare_table(state, essl_pconstants_yuv, sizeof(essl_pconstants_yuv) / sizeof(essl_pconstant), yuv))
            return 0;
    }
    // Reads as: not wanted, or declared. ESSL 3.20 wants gl_MaxSamples even with the extension
    // off, while 3.00 and 3.10 need the extension.
    return !(essl_extension_is_enabled(state, ESSL_EXT_OES_SAMPLE_VARIABLES) || state->version == ESSL_VERSION_320) ||
           essl_pdeclare(state, essl_pconstants_samples);
}

int essl_pdeclare_310(essl_extension_state *state)
{
    if (!essl_pdeclare(state, essl_pconstants_310))
        return 0;
    for (size_t i = 0; i < 2; i++) {
        const char *name = essl_pcompute_vector_names[i];
        if (!essl_builtin_declare_constant(state, name, static_cast<int32_t>(strlen(name)), 3,
                                           essl_pcompute_vector_values[i], ESSL_PRECISION_HIGH))
            return 0;
    }
    if (!essl_pdeclare(state, essl_pconstants_310_after_vectors))
        return 0;
    if (essl_extension_is_enabled(state, ESSL_EXT_OES_TESSELLATION_SHADER) &&
        !essl_pdeclare(state, essl_pconstants_tessellation))
        return 0;
    return !essl_extension_is_enabled(state, ESSL_EXT_OES_GEOMETRY_SHADER) ||
           essl_pdeclare(state, essl_pconstants_geometry);
}

} // namespace

// Always returns 0, so a caller can mark the log and fail in one return statement; in the bool
// functions the 0 becomes false.
int essl_builtinp_out_of_memory(essl_extension_state *state)
{
    _essl_error_set_out_of_memory(state->log);
    return 0;
}

int essl_builtin_declare_constant(essl_extension_state *state, const char *name, int32_t name_length, uint32_t count,
                                  const int32_t *values, uint32_t precision)
{
    // A vector has at most four components; other counts fail without marking the log.
    if (count < 1 || count > 4)
        return 0;
    essl_type *type = essl_type_get_basic_high(state->type_store, ESSL_TYPE_INT, count);
    if (count == 1)
        return essl_pdeclare_scalar(state, name, name_length, type, values[0]);
    // The initializer is built before the symbol is declared, so a failed allocation here leaves
    // no symbol without its value.
    essl_node *initializer = type != nullptr ? essl_pconstant_node(state, type, count, values) : nullptr;
    if (initializer == nullptr)
        return essl_builtinp_out_of_memory(state);
    essl_qualifiers qualifiers;
    essl_qualifiers_init(&qualifiers);
    qualifiers.storage = ESSL_STORAGE_CONST;
    qualifiers.precision = precision & 3u;
    essl_symbol *symbol = essl_builtin_declare_variable(state, name, name_length, type, &qualifiers,
                                                        ESSL_SCOPE_CLASS_GLOBAL, ESSL_ADDRESS_SPACE_PRIVATE, 0);
    if (symbol == nullptr)
        return 0;
    symbol->definition = initializer;
    symbol->constant_initializer = 1;
    return 1;
}

// ESSL 3.10 stacks its tables on those of 3.00, and 3.20 puts its own ahead of both. A version
// outside the four adds nothing and still counts as success.
int essl_builtinp_declare_constants(essl_extension_state *state)
{
    switch (state->version) {
    case ESSL_VERSION_100:
        return essl_pdeclare(state, essl_pconstants_100);
    case ESSL_VERSION_300:
        return essl_pdeclare_300(state);
    case ESSL_VERSION_310:
        return essl_pdeclare_300(state) && essl_pdeclare_310(state);
    case ESSL_VERSION_320:
        return essl_pdeclare(state, essl_pconstants_320) && essl_pdeclare_300(state) && essl_pdeclare_310(state);
    default:
        return 1;
    }
}

// Finds scalars only; gl_MaxComputeWorkGroupCount and gl_MaxComputeWorkGroupSize have to be looked
// up as symbols. The node returned is the stored one, not a copy, so a change to it would be seen
// by later lookups of the same name.
essl_node *essl_builtin_constant_lookup(const essl_extension_state *state, const char *name, int32_t name_length)
{
    return static_cast<essl_node *>(cmpbep_dict_lookup(&state->builtin_constants, name, name_length));
}
