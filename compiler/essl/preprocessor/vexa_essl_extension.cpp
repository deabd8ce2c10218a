/*
 * Keeps what a shader's version and #extension directives put in force, and moves the matching
 * keywords in and out of the scanner. A directive's name is looked up in a table indexed by
 * extension number and masked by version; its behaviour is recorded, and the keywords it brings
 * are entered in or withdrawn from the scanner's token table and dictionary. The EXT and OES
 * spellings of one extension share a single set of keywords. The version has to be set first,
 * since the masks are tested against it, and essl_extension_finish_directives settles conflicts
 * after the last directive.
 */
#include "compiler/essl/preprocessor/vexa_essl_extension.h"

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_scanner.h"

namespace {

// One row per extension index. Both masks hold ESSL_VERSION_ bits, so 0xc means 3.10 and 3.20, and
// 0x8 means 3.20 alone.
struct essl_pextension {
    const char *name;
    // Versions in which a directive may name it, and in which it is in force
    // without one.
    uint8_t allowed;
    uint8_t implied;
};

// Rows stand in the order of the ESSL_EXT_ indices, so a new extension needs its row, its index
// and ESSL_EXTENSION_COUNT changed together. GL_QOR_framebuffer_write has two rows with disjoint
// masks, 0x1 and 0xe, so a version sees one of them. A row whose allowed mask is 0 cannot be named
// in any version and gets no macro.
const essl_pextension essl_pextensions[ESSL_EXTENSION_COUNT] = {
    {"none", 0x1, 0},
    {"debug_preprocessing_directives", 0x1, 0},
    {"GL_ANDROID_extension_pack_es31a", 0xc, 0x8},
    {"GL_QOR_all_samples_equal", 0xe, 0},
    {"GL_QOR_jump", 0xc, 0},
    {"GL_QOR_explicit_attribute_access", 0xc, 0},
    {"GL_QOR_explicit_memory_access", 0xc, 0},
    {"GL_QOR_framebuffer_write", 0x1, 0},
    {"GL_QOR_framebuffer_write", 0xe, 0},
    {"GL_QOR_increased_rt", 0xc, 0},
    {"GL_QOR_integer_fragment_position", 0xf, 0},
    {"GL_QOR_internal", 0xc, 0},
    {"GL_QOR_packed_arithmetic", 0xc, 0},
    {"GL_QOR_shader_framebuffer_fetch", 0xf, 0},
    {"GL_QOR_shader_framebuffer_fetch_depth_stencil", 0xf, 0},
    {"GL_QOR_shader_framebuffer_fetch_raw_explicit", 0xf, 0},
    {"GL_EXT_shader_framebuffer_fetch", 0, 0},
    {"GL_EXT_geometry_shader", 0xc, 0x8},
    {"GL_EXT_gpu_shader5", 0xc, 0x8},
    {"GL_EXT_primitive_bounding_box", 0xc, 0x8},
    {"GL_EXT_shader_io_blocks", 0xc, 0x8},
    {"GL_EXT_shader_non_constant_global_initializers", 0xf, 0},
    {"GL_EXT_shader_pixel_local_storage", 0xe, 0},
    {"GL_EXT_shadow_samplers", 0x1, 0},
    {"GL_EXT_tessellation_shader", 0xc, 0x8},
    {"GL_EXT_texture_buffer", 0xc, 0x8},
    {"GL_EXT_texture_cube_map_array", 0xc, 0x8},
    {"GL_EXT_YUV_target", 0xe, 0},
    {"GL_KHR_blend_equation_advanced", 0xe, 0x8},
    {"GL_OES_geometry_shader", 0xc, 0x8},
    {"GL_OES_gpu_shader5", 0xc, 0x8},
    {"GL_OES_primitive_bounding_box", 0xc, 0x8},
    {"GL_OES_sample_variables", 0xe, 0x8},
    {"GL_OES_shader_image_atomic", 0xc, 0x8},
    {"GL_OES_shader_io_blocks", 0xc, 0x8},
    {"GL_OES_shader_multisample_interpolation", 0xe, 0x8},
    {"GL_OES_standard_derivatives", 0x1, 0},
    {"GL_OES_tessellation_shader", 0xc, 0x8},
    {"GL_OES_texture_3D", 0x1, 0},
    {"GL_OES_texture_buffer", 0xc, 0x8},
    {"GL_OES_texture_cube_map_array", 0xc, 0x8},
    {"GL_OES_EGL_image_external", 0xf, 0},
    {"GL_OES_EGL_image_external_essl3", 0xe, 0},
    {"GL_OES_texture_storage_multisample_2d_array", 0xe, 0x8},
    {"GL_OVR_multiview", 0xe, 0},
    {"GL_OVR_multiview2", 0xe, 0},
};

// The EXT and OES spellings of one extension; the keywords live under the
// OES index.
struct essl_ptwin {
    uint32_t ext;
    uint32_t oes;
    // Contains the inner quotes, so a format that puts the name between single quotes prints both
    // spellings, each quoted.
    const char *message_name;
};

// The two primitive_bounding_box spellings are not paired here: they stay separate extensions, and
// essl_extension_finish_directives warns when directives have turned on both.
const essl_ptwin essl_ptwins[] = {
    {ESSL_EXT_EXT_GEOMETRY_SHADER, ESSL_EXT_OES_GEOMETRY_SHADER, "GL_OES_geometry_shader' or 'GL_EXT_geometry_shader"},
    {ESSL_EXT_EXT_GPU_SHADER5, ESSL_EXT_OES_GPU_SHADER5, "GL_OES_gpu_shader5' or 'GL_EXT_gpu_shader5"},
    {ESSL_EXT_EXT_SHADER_IO_BLOCKS, ESSL_EXT_OES_SHADER_IO_BLOCKS,
     "GL_OES_shader_io_blocks' or 'GL_EXT_shader_io_blocks"},
    {ESSL_EXT_EXT_TESSELLATION_SHADER, ESSL_EXT_OES_TESSELLATION_SHADER,
     "GL_OES_tessellation_shader' or 'GL_EXT_tessellation_shader"},
    {ESSL_EXT_EXT_TEXTURE_BUFFER, ESSL_EXT_OES_TEXTURE_BUFFER, "GL_OES_texture_buffer' or 'GL_EXT_texture_buffer"},
    {ESSL_EXT_EXT_TEXTURE_CUBE_MAP_ARRAY, ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY,
     "GL_OES_texture_cube_map_array' or 'GL_EXT_texture_cube_map_array"},
};

struct essl_pext_keyword {
    // For a twin this has to be the OES index. essl_extension_set_behaviour toggles twin->oes, so
    // a row under the EXT index would not be reached.
    uint32_t extension;
    const char *word;
    // Token number: the index into the scanner's table and also the value stored in its
    // dictionary.
    uint32_t kind;
};

// samplerExternalOES has two rows with the same kind, 208, so two extensions compete for one table
// entry; the one entered last is recorded as its owner.
const essl_pext_keyword essl_pext_keywords[] = {
    {ESSL_EXT_EXT_SHADOW_SAMPLERS, "sampler2DShadow", 136},
    {ESSL_EXT_OES_TEXTURE_3D, "sampler3D", 134},
    {ESSL_EXT_OES_EGL_IMAGE_EXTERNAL, "samplerExternalOES", 208},
    {ESSL_EXT_OES_EGL_IMAGE_EXTERNAL_ESSL3, "samplerExternalOES", 208},
    {ESSL_EXT_EXT_YUV_TARGET, "__samplerExternal2DY2YEXT", 243},
    {ESSL_EXT_EXT_YUV_TARGET, "yuvCscStandardEXT", 244},
    {ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE, "__pixel_localEXT", 209},
    {ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE, "__pixel_local_inEXT", 210},
    {ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE, "__pixel_local_outEXT", 211},
    {ESSL_EXT_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY, "sampler2DMSArray", 205},
    {ESSL_EXT_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY, "isampler2DMSArray", 206},
    {ESSL_EXT_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY, "usampler2DMSArray", 207},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "samplerCubeArray", 235},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "samplerCubeArrayShadow", 236},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "isamplerCubeArray", 237},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "usamplerCubeArray", 238},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "imageCubeArray", 239},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "iimageCubeArray", 240},
    {ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY, "uimageCubeArray", 241},
    {ESSL_EXT_OES_GPU_SHADER5, "precise", 242},
    {ESSL_EXT_OES_TESSELLATION_SHADER, "patch", 174},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "samplerBuffer", 202},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "isamplerBuffer", 203},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "usamplerBuffer", 204},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "imageBuffer", 191},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "iimageBuffer", 192},
    {ESSL_EXT_OES_TEXTURE_BUFFER, "uimageBuffer", 193},
    {ESSL_EXT_OES_SHADER_MULTISAMPLE_INTERPOLATION, "sample", 175},
};

// What the Android extension pack brings along, in this order.
const uint32_t essl_pandroid_pack[] = {
    ESSL_EXT_KHR_BLEND_EQUATION_ADVANCED,
    ESSL_EXT_OES_SAMPLE_VARIABLES,
    ESSL_EXT_OES_SHADER_IMAGE_ATOMIC,
    ESSL_EXT_OES_SHADER_MULTISAMPLE_INTERPOLATION,
    ESSL_EXT_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY,
    ESSL_EXT_EXT_GEOMETRY_SHADER,
    ESSL_EXT_EXT_GPU_SHADER5,
    ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX,
    ESSL_EXT_EXT_SHADER_IO_BLOCKS,
    ESSL_EXT_EXT_TESSELLATION_SHADER,
    ESSL_EXT_EXT_TEXTURE_BUFFER,
    ESSL_EXT_EXT_TEXTURE_CUBE_MAP_ARRAY,
};

// Finds the pair from either index; nullptr means the extension is not one of a pair.
const essl_ptwin *essl_ptwin_of(uint32_t index)
{
    for (const essl_ptwin &twin : essl_ptwins)
        if (twin.ext == index || twin.oes == index)
            return &twin;
    return nullptr;
}

// Vendor extensions that "#extension all" leaves alone.
bool essl_pexcluded_from_all(uint32_t index)
{
    // Relies on the numbering: 3 to 12, and 15. The framebuffer fetch extensions 13 and 14 lie
    // outside, so "all" does reach them. Renumbering or inserting an index in this run changes
    // what "all" covers.
    return (index >= ESSL_EXT_QOR_ALL_SAMPLES_EQUAL && index <= ESSL_EXT_QOR_PACKED_ARITHMETIC) ||
           index == ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_RAW_EXPLICIT;
}

bool essl_pallowed(const essl_extension_state *state, uint32_t index)
{
    // The index is not checked here, so callers pass one below ESSL_EXTENSION_COUNT. While the
    // version is still 0 the result is false for every row.
    return (essl_pextensions[index].allowed & state->version) != 0;
}

// Needs owner and token number together, because the number alone may belong to two extensions.
const essl_pext_keyword *essl_pfind_keyword(uint32_t index, uint32_t kind)
{
    for (const essl_pext_keyword &keyword : essl_pext_keywords)
        if (keyword.extension == index && keyword.kind == kind)
            return &keyword;
    return nullptr;
}

// Returns 0 when the dictionary insert fails; the table entry has already been changed by then.
int essl_pkeyword_on(essl_scanner *scanner, const essl_pext_keyword &keyword)
{
    essl_token_table_entry &entry = scanner->table[keyword.kind];
    entry.state = ESSL_KEYWORD_EXTENSION;
    entry.extension = keyword.extension;
    // The token number is carried in the pointer itself, so a lookup yields a number to convert
    // back and not an address to follow.
    return cmpbep_dict_insert(&scanner->dictionary, keyword.word, static_cast<int32_t>(strlen(keyword.word)),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(keyword.kind)));
}

// A word that is no keyword of the version leaves the dictionary; the entry
// goes back to what the version makes of it.
void essl_pkeyword_off(essl_scanner *scanner, const essl_pext_keyword &keyword)
{
    essl_token_table_entry &entry = scanner->table[keyword.kind];
    if (entry.default_state == ESSL_KEYWORD_NONE)
        cmpbep_dict_remove(&scanner->dictionary, keyword.word, static_cast<int32_t>(strlen(keyword.word)));
    entry.state = entry.default_state;
    // 0 is ESSL_EXT_NONE, so the entry no longer depends on the extension that was withdrawn.
    entry.extension = 0;
}

int essl_pwarn(essl_preprocessor *preprocessor, const char *message)
{
    // The message is an argument and not the format, so a percent sign in it has no effect.
    return _essl_error_report_warning(preprocessor->log, ESSL_ERROR_CODE_WARNING, 0, "%s", message);
}

} // namespace

essl_extension_state *essl_extension_state_new(cmpbep_pool *pool, essl_error_log *log, lir_target *target,
                                               essl_type_store *type_store)
{
    essl_extension_state *state =
        static_cast<essl_extension_state *>(cmpbep_pool_alloc(pool, sizeof(essl_extension_state)));
    // The order matters: the null test has to come before the dictionaries inside the state are
    // set up. Nothing is released on failure, since the memory belongs to the pool.
    if (state == nullptr || !cmpbep_dict_init(&state->builtin_names, pool) ||
        !cmpbep_dict_init(&state->builtin_constants, pool))
        return nullptr;
    state->pool = pool;
    state->log = log;
    state->target = target;
    state->type_store = type_store;
    // Index 0 counts as in force, so a check made with ESSL_EXT_NONE passes without a directive.
    state->behaviours[ESSL_EXT_NONE] = ESSL_BEHAVIOUR_ENABLED;
    return state;
}

const char *essl_extension_name(uint32_t index)
{
    return index < ESSL_EXTENSION_COUNT ? essl_pextensions[index].name : nullptr;
}

int essl_extension_is_enabled(const essl_extension_state *state, uint32_t index)
{
    if (index >= ESSL_EXTENSION_COUNT)
        return 0;
    // Warn counts as enabled too. An implying version outweighs a disable: GL_OES_gpu_shader5 has
    // the implied mask 0x8, so in ESSL 3.20 the result is 1 whatever a directive said.
    return state->behaviours[index] != ESSL_BEHAVIOUR_DISABLED ||
           (essl_pextensions[index].implied & state->version) != 0;
}

// Gives the recorded behaviour alone. For an extension that the version implies this can be 0
// while essl_extension_is_enabled returns 1.
uint32_t essl_extension_get_behaviour(const essl_extension_state *state, uint32_t index)
{
    return index < ESSL_EXTENSION_COUNT ? state->behaviours[index] : 0;
}

int essl_extension_report_use(essl_extension_state *state, const char *format, uint32_t index, const char *text,
                              const char *text_2, uint32_t source_offset)
{
    // Looks at the recorded behaviour, so an extension in force through the version stays silent
    // unless its behaviour was set to warn.
    if (index >= ESSL_EXTENSION_COUNT || state->behaviours[index] != ESSL_BEHAVIOUR_WARN)
        return 0;
    // Once essl_extension_finish_directives has copied warn to both spellings, the index no longer
    // tells which one the shader named, so the message gives both.
    const essl_ptwin *twin = essl_ptwin_of(index);
    const char *name = twin != nullptr ? twin->message_name : essl_pextensions[index].name;
    // The format comes from the checks that call this; it is always one of
    // the compiler's own texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    _essl_error_report_warning(state->log, ESSL_ERROR_CODE_WARNING, source_offset, format, name, text, text_2, name);
#pragma GCC diagnostic pop
    return 1;
}

// Walks the whole table and does not stop at the first match; the version masks make a doubled
// name unambiguous. In ESSL 3.00, GL_QOR_framebuffer_write skips row 7, as 0x1 & 2 is 0, and takes
// row 8, as 0xe & 2 is 2.
int essl_extension_directive(essl_preprocessor *preprocessor, const char *name, int32_t name_length, uint32_t behaviour)
{
    const essl_extension_state *state = preprocessor->extensions;
    const bool all = cmpbep_string_equal(name, name_length, "all", 3);
    bool any = false;
    // Bulk naming starts at 1, so "#extension all : disable" cannot turn ESSL_EXT_NONE off.
    for (uint32_t index = all ? 1 : 0; index < ESSL_EXTENSION_COUNT; index++) {
        if (!essl_pallowed(state, index))
            continue;
        if (all ? essl_pexcluded_from_all(index)
                : !cmpbep_string_equal(name, name_length, essl_pextensions[index].name,
                                       static_cast<int32_t>(strlen(essl_pextensions[index].name))))
            continue;
        // A failed keyword entry has marked the log; the name was still known.
        essl_extension_set_behaviour(preprocessor, index, behaviour);
        any = true;
    }
    return any;
}

// Does not look at the version; essl_extension_directive makes that test before it calls. Returns
// 0 for an unknown index or when a keyword could not be entered.
int essl_extension_set_behaviour(essl_preprocessor *preprocessor, uint32_t index, uint32_t behaviour)
{
    if (index >= ESSL_EXTENSION_COUNT)
        return 0;
    essl_extension_state *state = preprocessor->extensions;
    // Has to be recorded before the twin test below. On a disable this spelling is then 0, so
    // equal behaviours mean that both are off and the keywords can go. With GL_EXT_gpu_shader5
    // enabled (2) and GL_OES_gpu_shader5 being disabled (0) they differ, and "precise" stays.
    state->behaviours[index] = behaviour;
    int ok;
    const essl_ptwin *twin = essl_ptwin_of(index);
    if (twin == nullptr)
        ok = essl_extension_toggle_keywords(preprocessor, index, behaviour != ESSL_BEHAVIOUR_DISABLED);
    else if (behaviour != ESSL_BEHAVIOUR_DISABLED)
        ok = essl_extension_toggle_keywords(preprocessor, twin->oes, 1);
    else if (state->behaviours[twin->ext] == state->behaviours[twin->oes])
        ok = essl_extension_toggle_keywords(preprocessor, twin->oes, 0);
    else
        ok = 1;
    // Members take the pack's behaviour, a disable included, over what earlier directives gave
    // them. The pack is not in its own list, so the recursion goes one level deep. The call stands
    // before ok in the condition, so one failure does not keep the remaining members from being
    // set.
    if (index == ESSL_EXT_ANDROID_EXTENSION_PACK_ES31A)
        for (uint32_t implied : essl_pandroid_pack)
            ok = essl_extension_set_behaviour(preprocessor, implied, behaviour) && ok;
    return ok;
}

// Takes the index literally: the EXT index of a twin has no keyword rows, so such a call succeeds
// and does nothing.
int essl_extension_toggle_keywords(essl_preprocessor *preprocessor, uint32_t index, int on)
{
    for (const essl_pext_keyword &keyword : essl_pext_keywords) {
        if (keyword.extension != index)
            continue;
        if (!on)
            essl_pkeyword_off(preprocessor->scanner, keyword);
        else if (!essl_pkeyword_on(preprocessor->scanner, keyword)) {
            // Keywords entered earlier in the loop stay in place. The mark in the log outlasts
            // callers that drop the result, and essl_extension_finish_directives reads it.
            _essl_error_set_out_of_memory(preprocessor->log);
            return 0;
        }
    }
    return 1;
}

int essl_extension_define_macros(essl_preprocessor *preprocessor)
{
    // Starts after the first two rows, which get no macro. The macro depends on what the version
    // allows and not on what is enabled, so a shader can test the name with #ifdef before its
    // #extension line.
    for (uint32_t index = ESSL_EXT_ANDROID_EXTENSION_PACK_ES31A; index < ESSL_EXTENSION_COUNT; index++) {
        const char *name = essl_pextensions[index].name;
        if (essl_pallowed(preprocessor->extensions, index) &&
            !essl_pp_define_macro_one(preprocessor, name, static_cast<int32_t>(strlen(name))))
            return 0;
    }
    return 1;
}

// Enters the keywords of what the version implies and leaves the behaviours alone, since
// essl_extension_is_enabled reads the implied mask itself. The implied masks are 0 or 0x8, so
// there is work to do in ESSL 3.20 only.
int essl_extension_register_implied(essl_preprocessor *preprocessor)
{
    const uint32_t version = preprocessor->extensions->version;
    for (uint32_t index = 0; index < ESSL_EXTENSION_COUNT; index++) {
        const essl_ptwin *twin = essl_ptwin_of(index);
        // The EXT half of a pair is passed over, because the shared keywords are entered when the
        // loop reaches the OES half.
        if ((essl_pextensions[index].implied & version) == 0 || (twin != nullptr && twin->oes != index))
            continue;
        if (!essl_extension_toggle_keywords(preprocessor, index, 1))
            return 0;
    }
    return 1;
}

// The steps build on each other. Twins are merged first, so the tessellation and geometry tests
// can look at the OES index alone. The io blocks step after that writes just the OES index, so the
// EXT one may differ from it afterwards, and it replaces a warn with enabled.
int essl_extension_finish_directives(essl_preprocessor *preprocessor)
{
    essl_extension_state *state = preprocessor->extensions;
    uint32_t *b = state->behaviours;
    // Either spelling of a twin speaks for both; a warning wins.
    for (const essl_ptwin &twin : essl_ptwins) {
        // With EXT enabled (2) and OES at warn (1), both become 1, and a use is reported whichever
        // index a check asks about.
        if (b[twin.ext] == ESSL_BEHAVIOUR_WARN || b[twin.oes] == ESSL_BEHAVIOUR_WARN)
            b[twin.ext] = b[twin.oes] = ESSL_BEHAVIOUR_WARN;
        else if (b[twin.ext] == ESSL_BEHAVIOUR_ENABLED || b[twin.oes] == ESSL_BEHAVIOUR_ENABLED)
            b[twin.ext] = b[twin.oes] = ESSL_BEHAVIOUR_ENABLED;
    }
    // Their per-vertex blocks are interface blocks.
    if (b[ESSL_EXT_OES_TESSELLATION_SHADER] != ESSL_BEHAVIOUR_DISABLED ||
        b[ESSL_EXT_OES_GEOMETRY_SHADER] != ESSL_BEHAVIOUR_DISABLED)
        b[ESSL_EXT_OES_SHADER_IO_BLOCKS] = ESSL_BEHAVIOUR_ENABLED;
    // Multiview2 takes over from an enabled multiview. From here on a query for
    // ESSL_EXT_OVR_MULTIVIEW answers disabled, so checks have to ask for the other index. A warn
    // on the first is left as it is.
    if (b[ESSL_EXT_OVR_MULTIVIEW] == ESSL_BEHAVIOUR_ENABLED) {
        b[ESSL_EXT_OVR_MULTIVIEW2] = ESSL_BEHAVIOUR_ENABLED;
        b[ESSL_EXT_OVR_MULTIVIEW] = ESSL_BEHAVIOUR_DISABLED;
    }
    // Reads the recorded behaviours, so ESSL 3.20 implying both is not enough for the warning. The
    // Android pack turns on the EXT spelling, so the pack together with
    // GL_OES_primitive_bounding_box is.
    if (b[ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX] != ESSL_BEHAVIOUR_DISABLED &&
        b[ESSL_EXT_OES_PRIMITIVE_BOUNDING_BOX] != ESSL_BEHAVIOUR_DISABLED)
        essl_pwarn(preprocessor, "Both GL_EXT_primitive_bounding_box and GL_OES_primitive_bounding_box are "
                                 "enabled, writing to both gl_BoundingBoxEXT and gl_BoundingBoxOES is not "
                                 "supported\n");
    if (b[ESSL_EXT_OES_EGL_IMAGE_EXTERNAL] != ESSL_BEHAVIOUR_DISABLED) {
        if (state->version != ESSL_VERSION_100)
            essl_pwarn(preprocessor, "GL_OES_EGL_image_external is deprecated in ESSL 3 and later versions. Use "
                                     "GL_OES_EGL_image_external_essl3 instead\n");
        // The essl3 row is allowed from ESSL 3.00 on (0xe), where both can be on at once, for
        // instance after "#extension all : enable".
        if (b[ESSL_EXT_OES_EGL_IMAGE_EXTERNAL_ESSL3] != ESSL_BEHAVIOUR_DISABLED) {
            essl_pwarn(preprocessor, "Behavior of GL_OES_EGL_image_external ignored, "
                                     "GL_OES_EGL_image_external_essl3 will be used with the specified "
                                     "behavior.\n");
            b[ESSL_EXT_OES_EGL_IMAGE_EXTERNAL] = ESSL_BEHAVIOUR_DISABLED;
            // A keyword both provide stays, owned by the one still in force.
            for (const essl_pext_keyword &keyword : essl_pext_keywords) {
                if (keyword.extension != ESSL_EXT_OES_EGL_IMAGE_EXTERNAL)
                    continue;
                // Matters when the plain extension was named last: entry 208 then records index
                // 41, which has just been disabled, and entering the essl3 row moves it to 42.
                const essl_pext_keyword *shared =
                    essl_pfind_keyword(ESSL_EXT_OES_EGL_IMAGE_EXTERNAL_ESSL3, keyword.kind);
                if (shared == nullptr)
                    essl_pkeyword_off(preprocessor->scanner, keyword);
                else if (!essl_pkeyword_on(preprocessor->scanner, *shared))
                    _essl_error_set_out_of_memory(preprocessor->log);
            }
        }
    }
    // Reads the log instead of a local result, so a keyword entry that failed during an earlier
    // directive also gives 0 here.
    return preprocessor->log->out_of_memory == 0;
}
