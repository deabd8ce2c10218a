#ifndef VEXA_CCOMP_LIR_H
#define VEXA_CCOMP_LIR_H

// What the compiler interface keeps of the IR's compile target: the target
// record, the predicates that gate passes of the GLES pass lists, and the
// slices that pin parts of a symbol to fixed locations. The compile context
// and the symbol are held to the fields these need until the IR core lands.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/interface/vexa_ccomp_options.h"

#define LIR_SHADER_VERTEX 1u
#define LIR_SHADER_FRAGMENT 2u
#define LIR_SHADER_BLEND 3u
#define LIR_SHADER_COMPUTE 4u
#define LIR_SHADER_TESS_CONTROL 5u
#define LIR_SHADER_TESS_EVALUATION 6u
#define LIR_SHADER_GEOMETRY 7u

// Revision of the target record's layout; readers of a stored target check
// it.
#define LIR_TARGET_LAYOUT_VERSION 1u

struct lir_module;
struct lir_target;

// Compiles the module's LLVM code into the word buffer; 1 on success.
typedef int (*lir_backend_fn)(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                              cmpbep_word_buffer *output, essl_compiler_options *options);

struct lir_target {
    uint32_t kind;
    // Its gpu head is the target's GPU.
    essl_compiler_options *options;
    uint32_t layout_version;
    uint8_t skip_addr_alloc;
    uint8_t flag_a;
    uint8_t flag_b;
    lir_backend_fn backend;
    // Non-zero: the shader must define main().
    uint32_t entry_point;
};

// The compile context, held to what the pass predicates read.
struct lir_context {
    cmpbep_pool *pool;
    lir_target *target;
    // The module's "gfx.vert.num_views" until the module carries metadata.
    uint32_t num_views;
    lir_module *module;
    // Flags of the stages the IR has been through (lir_context_has_ir_state).
    uint32_t ir_state;
};

// A slice of a symbol at a fixed location; size_class 0 to 3 is 1, 2, 4 or 8
// bytes per lane.
struct hwfeat_fixed_slice {
    hwfeat_fixed_slice *next;
    uint32_t size_class;
    uint32_t offset;
    uint32_t lanes;
    uint8_t fixed;
    uint32_t location;
};

// The symbol, held to its slice list and its name.
struct lir_symbol {
    hwfeat_fixed_slice *slices;
    const char *name;
};

// From the pool, with the default back end; NULL when the pool is exhausted.
lir_target *lir_target_new(cmpbep_pool *pool, uint32_t kind, essl_compiler_options *options);
// The default back end of GLES compiles.
int cmpbep_default_backend(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                           cmpbep_word_buffer *output, essl_compiler_options *options);

int lir_features_have_multiview_idvs(const uint32_t features[HWFEAT_FEATURE_WORDS]);
// A vertex shader that renders several views in one pass.
int lir_context_is_multiview_vertex(const lir_context *context);

// count slices of lanes lanes each, from offset in the symbol and location in
// its space on, pushed at the front of the slice list. 0 when the pool is
// exhausted (the slices added so far stay) or the slices would reach past
// 32-bit offsets (nothing is added).
int hwfeat_symbol_add_fixed_slices(lir_context *context, lir_symbol *symbol, uint32_t offset, uint32_t count,
                                   uint32_t lanes, uint32_t size_class, uint32_t location);

// ---- GLES pass lists ----

typedef int (*lir_pass_predicate)(const lir_context *context);

struct lir_pass {
    const char *name;
    // Read by the compile driver to know which variants the pass makes.
    uint32_t variant_bits;
    uint32_t min_optimization_level;
};

// An entry runs when its predicate is NULL or answers true; a NULL pass ends
// the list.
struct lir_gles_pass_entry {
    const lir_pass *pass;
    lir_pass_predicate predicate;
};

typedef const lir_gles_pass_entry *lir_gles_pass_list;

int lir_pass_pred_fragment(const lir_context *context);
int lir_pass_pred_tess_control(const lir_context *context);
int lir_pass_pred_geometry(const lir_context *context);
int lir_pass_pred_addr_alloc(const lir_context *context);
int lir_pass_pred_drovane_family(const lir_context *context);
int lir_pass_pred_multiview(const lir_context *context);

lir_gles_pass_list lir_get_gles_early_passes(void);
lir_gles_pass_list lir_get_gles_late_passes(void);

#endif
