#ifndef VEXA_CCOMP_STAGES_H
#define VEXA_CCOMP_STAGES_H

// The road of a GLSL ES shader, in the order its stages run: each stage's
// folders and the file that holds the stage's own list of passes or steps.
// A shader goes through ccomp_glsl_stages, then through the back end's
// ccomp_backend_stages, which an OpenCL C kernel shares
// (compiler/clcc/vexa_clcc_stages.h). The order is the one
// vexa_ccomp_compile.cpp and vexa_ccomp_backend.cpp run; these tables only
// name it, so that a reader finds each stage's code and the tests notice
// when a folder or a pass list moves away.

#include <stddef.h>

struct ccomp_stage {
    const char *name;
    // The folders of the stage's code, relative to the source root,
    // separated by spaces.
    const char *folders;
    // The file whose list the stage runs, relative to the source root.
    const char *pass_list;
};

inline constexpr ccomp_stage ccomp_glsl_stages[] = {
    {"preprocessing, parsing and type checking",
     "compiler/essl compiler/essl/preprocessor compiler/essl/types compiler/essl/builtins compiler/essl/parser "
     "compiler/essl/sema compiler/essl/lower",
     "compiler/essl/vexa_essl_frontend.cpp"},
    {"IR generation", "compiler/lir/gen compiler/lir/gen/ast compiler/lir/gen/builtin",
     "compiler/lir/gen/vexa_lir_gen_driver.cpp"},
    {"middle end", "compiler/lir/passes compiler/lir/fold compiler/lir/eval", "compiler/lir/passes/vexa_lir_pass.cpp"},
    {"cross-stage optimisation and variants", "compiler/lir/link", "compiler/lir/link/vexa_lir_link.cpp"},
    {"LLVM IR emission", "compiler/lir/llvm", "compiler/lir/llvm/vexa_lir2llvm.cpp"},
};

inline constexpr size_t ccomp_glsl_stage_count = sizeof(ccomp_glsl_stages) / sizeof(ccomp_glsl_stages[0]);

// From LLVM IR to the VBS2 object, for every kind of program.
inline constexpr ccomp_stage ccomp_backend_stages[] = {
    {"back-end pipeline of the GPU and program kind", "compiler/backend/pipeline",
     "compiler/backend/pipeline/vexa_backend_pipelines.cpp"},
    {"Vexa IR passes",
     "compiler/backend/passes/prepare compiler/backend/passes/vector compiler/backend/passes/shader "
     "compiler/backend/passes/alloc compiler/backend/passes/support",
     "compiler/backend/pipeline/vexa_backend_recipes.cpp"},
    {"selection and lowering",
     "compiler/backend/drovane/isel compiler/backend/drovane/lower compiler/backend/drovane/frame "
     "compiler/backend/drovane/inserter compiler/backend/drovane/isa",
     "compiler/backend/drovane/target/vexa_drovane_pass_config.cpp"},
    {"scheduling and clauses", "compiler/backend/drovane/sched compiler/backend/drovane/clause",
     "compiler/backend/drovane/target/vexa_drovane_pass_config.cpp"},
    {"machine passes", "compiler/backend/drovane/passes",
     "compiler/backend/drovane/target/vexa_drovane_pass_config.cpp"},
    {"MC and emission of the VBS2 object", "compiler/backend/drovane/mc compiler/backend/drovane/emit",
     "compiler/backend/drovane/target/vexa_drovane_target_machine.cpp"},
};

inline constexpr size_t ccomp_backend_stage_count = sizeof(ccomp_backend_stages) / sizeof(ccomp_backend_stages[0]);

#endif
