#ifndef VEXA_CCOMP_LIR_H
#define VEXA_CCOMP_LIR_H

// The IR's compile context as the compiler interface builds it (the module
// it owns is the IR core's record, compiler/lir/vexa_lir.h), the compile
// target with the predicates that gate passes of the GLES pass lists, the
// slices that pin parts of a symbol to fixed locations, and what the compile
// driver calls of IR generation and the pass pipeline.

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_graph.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/interface/vexa_ccomp.h"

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

// Back ends of a compile context.
#define LIR_BACKEND_GLES 0u
#define LIR_BACKEND_SPIRV 1u

struct cmpbep_timing_phase;
struct essl_error_log;
struct essl_node;
struct essl_type_store;
struct lir_block;
struct lir_context;
struct lir_metadata;
struct lir_module;
struct lir_node;
struct lir_symbol;
struct lir_target;

// Compiles the module's LLVM code into the word buffer; 1 on success.
typedef int (*lir_backend_fn)(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                              cmpbep_word_buffer *output, essl_compiler_options *options);

struct lir_target {
    uint32_t kind;
    // Its gpu head is the target's GPU.
    essl_compiler_options *options;
    uint32_t layout_version;
    // The fixed-function flag: set only by the GLES 1.1 fixed-function
    // generator, whose LIR has its resource slots already.
    uint8_t skip_addr_alloc;
    // Copied from the context parameters.
    uint8_t flag_a;
    uint8_t flag_b;
    lir_backend_fn backend;
    // Non-zero: the shader must define main().
    uint32_t entry_point;
    // 1: functions other than the entry point take their parameters by
    // reference; 0: every function takes them by value.
    uint32_t params_by_reference;
};

// Everything of one shader's compile: the callbacks, its own allocator and
// pool, target, module and the state the passes and the back end share.
struct lir_context {
    cmpbep_alloc_fn alloc;
    // Also releases the context record itself.
    cmpbep_free_fn free;
    void *user_value;
    essl_error_log *error_log;
    cmpbep_allocator allocator;
    cmpbep_pool compile_pool;
    // &compile_pool: every allocation of the compile comes from it.
    cmpbep_pool *pool;
    lir_target *target;
    lir_module *module;
    // Flags of the stages the IR has been through (lir_context_has_ir_state).
    uint32_t ir_state;
    // The first block of "__sym_init_dummy_func", where the nodes of symbol
    // initialisers go.
    lir_block *init_block;
    uint32_t backend;
    uint8_t late_expansion;
    // Set around the stores IR generation builds itself, which need no
    // memory-write wrapping.
    uint8_t no_store_wrap;
    // The LLVM module and context of the compile; NULL until the LLVM IR
    // emission makes them.
    void *codegen[2];
    // The phase timings of the compile, from the alloc callback, in order.
    cmpbep_timing_phase *timings;
    // Static cycle-count records, from the alloc callback.
    void *cycle_records;
    uint32_t cycle_record_count;
    // Set by a compile run from its request while the statistics gate is
    // on.
    uint8_t print_statistics;
    uint8_t collect_statistics;
    uint8_t time_passes;
    // Without it the back end neither collects, prints nor times.
    uint8_t statistics_gate;
    uint32_t variant_request_count;
    // The evaluator's node under evaluation and its 16 operand views.
    lir_node *eval_node;
    lir_node *eval_views;
};

// What a context is made from, on the caller's stack.
struct lir_context_params {
    cmpbep_alloc_fn alloc;
    cmpbep_free_fn free;
    void *user_value;
    // Changed in place: the context relaxes the float rules.
    essl_compiler_options *options;
    uint32_t gpu_id;
    uint32_t kind;
    essl_error_log *error_log;
    // NULL: a new target of the kind.
    lir_target *target;
    uint8_t target_flag_a;
    uint8_t target_flag_b;
    uint8_t statistics_gate;
};

// Run modes of lir_compile_run (lir_run_mode): both lists and the back end;
// the early list, then the text form (the context is consumed); the early
// list alone, the context handed back; the late list and the back end.
// Any other mode runs nothing and succeeds.
typedef uint32_t lir_run_mode;
#define LIR_COMPILE_RUN_ALL 0u
#define LIR_COMPILE_RUN_WRITE_TEXT 1u
#define LIR_COMPILE_RUN_EARLY 2u
#define LIR_COMPILE_RUN_LATE 3u

struct lir_workgroup_size {
    uint64_t size[3];
};

struct lir_run_request {
    // Filled by the back end with the shader binary.
    cmpbep_word_buffer *output;
    // Report flags: statistics, static cycle counts (set for statistics
    // too), phase timing.
    uint8_t print;
    uint8_t collect;
    uint8_t time;
    // Compute shaders; NULL for none.
    const lir_workgroup_size *workgroup_size;
    lir_run_mode run_mode;
};

// What every compile run returns, from the context's alloc callback.
struct lir_compile_result {
    cmpbep_free_fn free;
    // 0 success, 1 failed.
    uint32_t status;
    // Owned by the result.
    void *statistics;
    // The text form of a mode 1 run, owned by the result.
    char *text;
    uint64_t text_size;
    // Handed back by a mode 2 run; not owned.
    lir_context *context;
};

// NULL when memory ran out; what was made is released again.
lir_context *lir_context_create(const lir_context_params *params);
// NULL when memory ran out.
lir_compile_result *lir_compile_result_new(lir_context *context, const lir_run_request *request);
// NULL does nothing.
void lir_compile_result_free(lir_compile_result *result);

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

// From the pool, with the default back end; NULL when the pool is exhausted.
lir_target *lir_target_new(cmpbep_pool *pool, uint32_t kind, essl_compiler_options *options);
// The default back end of GLES compiles.
int cmpbep_default_backend(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                           cmpbep_word_buffer *output, essl_compiler_options *options);

// A vertex shader that renders several views in one pass.
int lir_context_is_multiview_vertex(const lir_context *context);

// count slices of lanes lanes each, from offset in the symbol and location in
// its space on, pushed at the front of the slice list. 0 when the pool is
// exhausted (the slices added so far stay) or the slices would reach past
// 32-bit offsets (nothing is added).
int hwfeat_symbol_add_fixed_slices(lir_context *context, lir_symbol *symbol, uint32_t offset, uint32_t count,
                                   uint32_t lanes, uint32_t size_class, uint32_t location);

// ---- IR core, IR generation and the pass pipeline ----

// As lir_context_create, then the SPIR-V back end without signed zeros
// (and without finite math unless essl_on_spirv).
lir_context *lir_context_create_for_spirv(const lir_context_params *params);
// Releases the code-generation objects and the pool, then the record
// through its free callback.
void lir_context_destroy(lir_context *context);
// Rebuilds the call graph; *found tells whether a cycle was seen.
int lir_module_find_recursion(lir_context *context, int *found);
int lir_target_has_structured_buffers(const lir_target *target);

// One run of the pass pipeline; NULL when memory ran out.
lir_compile_result *lir_compile_run(lir_context *context, const lir_run_request *request);

// ---- pass lists ----

struct lir_function;
struct lir_pass;

// What every pass run function and predicate receives; one per compile run,
// on the runner's stack.
struct lir_pass_state {
    // The context's error log, which the SPIR-V resource allocation reports
    // to.
    essl_error_log *error_log;
    lir_context *context;
    // Starts at 1; every pass run or skipped by its predicate counts.
    uint32_t pass_number;
    // Made for one pass run and dropped after it; NULL between passes.
    cmpbep_pool *scratch_pool;
    lir_module *module;
    // NULL during a module pass; the function being run on during a
    // per-function pass, and the last one after it until the next pass.
    lir_function *function;
    uint64_t reserved;
    // Cleared before each run call; a variant pass sets it when it changed
    // the function (the module, for a module pass).
    uint8_t changed;
    // The run's request.
    const lir_run_request *request;
};

// Non-zero for success.
typedef int (*lir_pass_run_fn)(lir_pass_state *state);
typedef bool (*lir_pass_predicate)(lir_pass_state *state, const lir_pass *pass);

struct lir_pass {
    const char *name;
    // 1: run once per function of the module, with it current; 0: once for
    // the module.
    uint32_t per_function;
    lir_pass_run_fn run;
    // 0, or the one variant flag the pass produces (it then works on
    // clones); the compile driver reads it to know which variants exist.
    uint32_t variant_bits;
};

// An entry runs when the compile's optimisation level reaches its minimum
// and its predicate is NULL or answers true; a NULL pass ends the list.
struct lir_gles_pass_entry {
    const lir_pass *pass;
    lir_pass_predicate predicate;
    uint32_t min_optimization_level;
};

typedef const lir_gles_pass_entry *lir_gles_pass_list;

bool lir_pass_pred_fragment(lir_pass_state *state, const lir_pass *pass);
bool lir_pass_pred_tess_control(lir_pass_state *state, const lir_pass *pass);
bool lir_pass_pred_geometry(lir_pass_state *state, const lir_pass *pass);
// The target is not a fixed-function one (whose resources have their slots
// already).
bool lir_pass_pred_addr_alloc(lir_pass_state *state, const lir_pass *pass);
bool lir_pass_pred_drovane_family(lir_pass_state *state, const lir_pass *pass);
bool lir_pass_pred_multiview(lir_pass_state *state, const lir_pass *pass);
// More than 5120 blocks of the state's current function hold at most two
// nodes, end in a plain jump and have one predecessor and one successor.
bool lir_pass_pred_many_trivial_blocks(lir_pass_state *state, const lir_pass *pass);

lir_gles_pass_list lir_get_gles_early_passes(void);
lir_gles_pass_list lir_get_gles_late_passes(void);
lir_gles_pass_list lir_spirv_early_pass_list(void);
lir_gles_pass_list lir_spirv_late_pass_list(void);

#endif
