#ifndef VEXA_ESSL_EXTENSION_H
#define VEXA_ESSL_EXTENSION_H

// One shader's language version and the behaviour of each known extension,
// as the #version, #extension and #pragma directives leave them, with the
// pragma flags and the dictionaries of the built-in declarations. The parser,
// type checker and built-in declarations ask it what is in force.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp.h"

// Language versions, one bit each.
#define ESSL_VERSION_100 1u
#define ESSL_VERSION_300 2u
#define ESSL_VERSION_310 4u
#define ESSL_VERSION_320 8u

#define ESSL_EXTENSION_COUNT 46u

// Behaviours.
#define ESSL_BEHAVIOUR_DISABLED 0u
#define ESSL_BEHAVIOUR_WARN 1u
#define ESSL_BEHAVIOUR_ENABLED 2u

// Extension indices.
#define ESSL_EXT_NONE 0u
#define ESSL_EXT_DEBUG_PREPROCESSING_DIRECTIVES 1u
#define ESSL_EXT_ANDROID_EXTENSION_PACK_ES31A 2u
#define ESSL_EXT_QOR_ALL_SAMPLES_EQUAL 3u
#define ESSL_EXT_QOR_JUMP 4u
#define ESSL_EXT_QOR_EXPLICIT_ATTRIBUTE_ACCESS 5u
#define ESSL_EXT_QOR_EXPLICIT_MEMORY_ACCESS 6u
// The same name, for ESSL 1.00 and for the later versions.
#define ESSL_EXT_QOR_FRAMEBUFFER_WRITE_100 7u
#define ESSL_EXT_QOR_FRAMEBUFFER_WRITE 8u
#define ESSL_EXT_QOR_INCREASED_RT 9u
#define ESSL_EXT_QOR_INTEGER_FRAGMENT_POSITION 10u
#define ESSL_EXT_QOR_INTERNAL 11u
#define ESSL_EXT_QOR_PACKED_ARITHMETIC 12u
#define ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH 13u
#define ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL 14u
#define ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_RAW_EXPLICIT 15u
#define ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH 16u
#define ESSL_EXT_EXT_GEOMETRY_SHADER 17u
#define ESSL_EXT_EXT_GPU_SHADER5 18u
#define ESSL_EXT_EXT_PRIMITIVE_BOUNDING_BOX 19u
#define ESSL_EXT_EXT_SHADER_IO_BLOCKS 20u
#define ESSL_EXT_EXT_SHADER_NON_CONSTANT_GLOBAL_INITIALIZERS 21u
#define ESSL_EXT_EXT_SHADER_PIXEL_LOCAL_STORAGE 22u
#define ESSL_EXT_EXT_SHADOW_SAMPLERS 23u
#define ESSL_EXT_EXT_TESSELLATION_SHADER 24u
#define ESSL_EXT_EXT_TEXTURE_BUFFER 25u
#define ESSL_EXT_EXT_TEXTURE_CUBE_MAP_ARRAY 26u
#define ESSL_EXT_EXT_YUV_TARGET 27u
#define ESSL_EXT_KHR_BLEND_EQUATION_ADVANCED 28u
#define ESSL_EXT_OES_GEOMETRY_SHADER 29u
#define ESSL_EXT_OES_GPU_SHADER5 30u
#define ESSL_EXT_OES_PRIMITIVE_BOUNDING_BOX 31u
#define ESSL_EXT_OES_SAMPLE_VARIABLES 32u
#define ESSL_EXT_OES_SHADER_IMAGE_ATOMIC 33u
#define ESSL_EXT_OES_SHADER_IO_BLOCKS 34u
#define ESSL_EXT_OES_SHADER_MULTISAMPLE_INTERPOLATION 35u
#define ESSL_EXT_OES_STANDARD_DERIVATIVES 36u
#define ESSL_EXT_OES_TESSELLATION_SHADER 37u
#define ESSL_EXT_OES_TEXTURE_3D 38u
#define ESSL_EXT_OES_TEXTURE_BUFFER 39u
#define ESSL_EXT_OES_TEXTURE_CUBE_MAP_ARRAY 40u
#define ESSL_EXT_OES_EGL_IMAGE_EXTERNAL 41u
#define ESSL_EXT_OES_EGL_IMAGE_EXTERNAL_ESSL3 42u
#define ESSL_EXT_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY 43u
#define ESSL_EXT_OVR_MULTIVIEW 44u
#define ESSL_EXT_OVR_MULTIVIEW2 45u

// Message code of the pragma and #extension diagnostics.
#define ESSL_ERROR_CODE_PREPROCESSOR 3u

struct essl_extension_state {
    cmpbep_pool *pool;
    essl_error_log *log;
    // 0 until #version is seen.
    uint32_t version;
    uint32_t behaviours[ESSL_EXTENSION_COUNT];
    // The stage and the compiler options.
    lir_target *target;
    essl_type_store *type_store;
    // Built-in names -> extension index or group number.
    cmpbep_dict builtin_names;
    // Scalar built-in constants: name -> constant node.
    cmpbep_dict builtin_constants;
    uint8_t invariant_all;
    uint8_t atest_wait_on_6_7;
    uint8_t disable_alpha_to_coverage;
    uint8_t disable_vertex_shader_output_rewrites;
    uint8_t use_input_structured_buffer;
    uint8_t use_output_structured_buffer;
    // Recorded by the front-end driver; the built-ins are declared into it.
    essl_scope *global_scope;
};

// From the pool; NULL when memory ran out.
essl_extension_state *essl_extension_state_new(cmpbep_pool *pool, essl_error_log *log, lir_target *target,
                                               essl_type_store *type_store);
// Its table name; NULL above 45.
const char *essl_extension_name(uint32_t index);
// Enabled by a directive, or implied by the version.
int essl_extension_is_enabled(const essl_extension_state *state, uint32_t index);
// 0 above 45.
uint32_t essl_extension_get_behaviour(const essl_extension_state *state, uint32_t index);
// Under the warn behaviour: a warning of the format with the extension's
// name, text, text_2 and the name again; 1 when it warned.
int essl_extension_report_use(essl_extension_state *state, const char *format, uint32_t index, const char *text,
                              const char *text_2, uint32_t source_offset);

// ---- the preprocessor's side ----

// #extension name : behaviour; "all" names every extension that may be
// named in bulk. 0: no extension of that name is offered in this version.
int essl_extension_directive(essl_preprocessor *preprocessor, const char *name, int32_t name_length,
                             uint32_t behaviour);
int essl_extension_set_behaviour(essl_preprocessor *preprocessor, uint32_t index, uint32_t behaviour);
// Enters (on) or withdraws the extension's keywords; 0 only when an entry
// could not be made.
int essl_extension_toggle_keywords(essl_preprocessor *preprocessor, uint32_t index, int on);
int essl_extension_define_macros(essl_preprocessor *preprocessor);
int essl_extension_register_implied(essl_preprocessor *preprocessor);
// Settles the behaviours once every directive has been read.
int essl_extension_finish_directives(essl_preprocessor *preprocessor);

// ---- pragmas ----

// The text after "#pragma"; the result is informative only.
int essl_pragma(essl_extension_state *state, const char *text, int32_t length, uint32_t source_offset);
// text begins with the name; on success *flag (when given) is 1 for on, 0
// for off.
int essl_pragma_on_off(essl_error_log *log, const char *text, int32_t length, const char *name, int32_t name_length,
                       uint32_t source_offset, uint8_t *flag);

// ---- versions ----

// "unknown version" for anything but one version bit.
const char *essl_version_name(uint32_t version);
cmpbep_string essl_version_name_counted(uint32_t version);
// "es" for 300, 310 and 320, "" otherwise.
const char *essl_version_suffix(uint32_t version);
cmpbep_string essl_version_suffix_counted(uint32_t version);
// The version whose number text is the text (0 when none), and the suffix it
// expects.
uint32_t essl_version_parse(const char *text, int32_t length, cmpbep_string *suffix);

#endif
