#ifndef VEXA_ESSL_FRONTEND_H
#define VEXA_ESSL_FRONTEND_H

// The front-end driver: the source strings of one shader become a
// type-checked syntax tree and the lists of global symbols, by address
// space, that IR generation lowers. The driver owns the order of the phases
// and the checks over the whole shader.

#include <stdint.h>

#include "compiler/essl/parser/vexa_essl_parser.h"
#include "compiler/essl/sema/vexa_essl_typecheck.h"

// Message codes of the driver.
#define ESSL_ERROR_CODE_WARNING 1u
#define ESSL_ERROR_CODE_VERSION_REQUIRED 5u
#define ESSL_ERROR_CODE_MAIN_SIGNATURE 46u
#define ESSL_ERROR_CODE_RECURSION 69u
#define ESSL_ERROR_CODE_YUV_DEPTH 76u
#define ESSL_ERROR_CODE_FRAG_COLOR_AND_DATA 85u
#define ESSL_ERROR_CODE_MISSING_MAIN 88u
#define ESSL_ERROR_CODE_EARLY_FRAGMENT_TESTS 99u
#define ESSL_ERROR_CODE_POINT_SIZE_FIFO 106u

// Functions IR generation starts from: slot 0 the entry wrapper, slot 1 the
// geometry output function, slots 9 to 16 the fragment outputs by
// location. The first filled slot of the first nine is the root of the call
// graph.
#define ESSL_ROOT_FUNCTION_SLOTS 17u
#define ESSL_ROOT_FUNCTION_ROOTS 9u
#define ESSL_ENTRY_OUTPUT_SLOTS 8u

struct essl_symbol_list {
    essl_symbol_list *next;
    essl_symbol *symbol;
};

// The first and last entries; empty when first is NULL.
struct essl_symbol_list_head {
    essl_symbol_list *first;
    essl_symbol_list *last;
};

// 0 when memory ran out.
int essl_symbol_list_append(cmpbep_pool *pool, essl_symbol_list_head *list, essl_symbol *symbol);

struct essl_frontend_result {
    essl_symbol_list_head uniforms;
    essl_symbol_list_head vertex_inputs;
    essl_symbol_list_head vertex_outputs;
    essl_symbol_list_head fragment_inputs;
    essl_symbol_list_head fragment_outputs;
    essl_symbol_list_head per_vertex_inputs;
    essl_symbol_list_head per_vertex_outputs;
    essl_symbol_list_head patch_inputs;
    essl_symbol_list_head patch_outputs;
    essl_symbol_list_head plain_globals;
    essl_symbol_list_head space_21;
    essl_symbol_list_head space_22;
    essl_symbol_list_head shared_variables;
    essl_symbol_list_head other_globals;
    essl_symbol_list_head buffers;
    // The function symbols to compile, in order.
    cmpbep_ptr_array functions;
    essl_symbol *root_functions[ESSL_ROOT_FUNCTION_SLOTS];
    essl_node *unit;
    essl_extension_state *extensions;
    const lir_target *target;
    uint32_t parser_value;
    // x, y and z of the first local-size declaration; NULL when none.
    int64_t *local_size;
    essl_shader_layout_state layout;
    // Set by the entry preparation: the fragment outputs are an interface
    // block, the shader writes gl_FragDepth, gl_FragStencil, gl_SampleMask.
    uint8_t block_output;
    uint8_t writes_frag_depth;
    uint8_t writes_frag_stencil;
    uint8_t writes_sample_mask;
    // The fragment wrapper's kind (0 one output, 1 several, 2 a block) and
    // its output expressions and their types by slot.
    uint32_t entry_kind;
    essl_node *entry_outputs[ESSL_ENTRY_OUTPUT_SLOTS];
    essl_type *entry_output_types[ESSL_ENTRY_OUTPUT_SLOTS];
    // The wrapper's inlined depth and stencil writes, when the shader writes
    // them.
    essl_node *entry_depth_assignment;
    essl_node *entry_stencil_assignment;
    // What the shader does with the framebuffer beyond writing colour and
    // the shader-wide values IR generation records; the writes of depth,
    // stencil and the sample mask are the flags above.
    uint8_t color_read;
    uint8_t depth_read;
    uint8_t stencil_read;
    uint8_t local_storage_read;
    uint8_t local_storage_write;
    uint8_t per_sample_shading;
    uint32_t local_storage_size;
};

struct essl_frontend {
    cmpbep_pool *pool;
    cmpbep_pool temporary;
    essl_scanner lexer;
    essl_preprocessor preprocessor;
    essl_parser parser;
    essl_typecheck_context checker;
    essl_type_store *types;
    essl_error_log *log;
    lir_target *target;
    essl_extension_state *extensions;
    essl_shader_layout_state layout;
};

// NULL when the pool ran out or a phase could not be set up.
essl_frontend *essl_frontend_create(cmpbep_pool *pool, lir_target *target, essl_error_log *log,
                                    const char *const *strings, const int32_t *lengths, uint32_t count,
                                    const char *prelude, uint32_t prelude_length);
// NULL when the compile failed; the log says why (or is marked out of
// memory).
essl_frontend_result *essl_frontend_run(essl_frontend *frontend);
void essl_frontend_destroy(essl_frontend *frontend);

// Rotates the while and for loops of a function body; 0 when memory ran out.
int essl_loop_rotate(cmpbep_pool *pool, essl_node *body);
// a's declaration ordinal minus b's.
int32_t essl_symbol_list_compare(const essl_scope *scope, const essl_symbol *a, const essl_symbol *b);

#endif
