#ifndef VEXA_CLCC_STAGES_H
#define VEXA_CLCC_STAGES_H

// The road of an OpenCL C kernel, in the order its stages run: each stage's
// folders and the file that holds the stage's own list of passes or steps.
// The program build's steps (vexa_clcc_steps.cpp) run these; the kernel's
// variants then go down the back end a shader goes down,
// ccomp_backend_stages. This table only names the order.

#include <stddef.h>

#include "compiler/interface/driver/vexa_ccomp_stages.h"

inline constexpr ccomp_stage clcc_stages[] = {
    {"build, compile and link steps", "compiler/clcc/driver compiler/clcc/binary compiler/clcc/support",
     "compiler/clcc/driver/vexa_clcc_steps.cpp"},
    {"Clang front end with the built-in declarations", "compiler/clcc/frontend compiler/clcc/builtins",
     "compiler/clcc/frontend/vexa_clcc_frontend.cpp"},
    {"optimisation pipeline", "compiler/clcc/driver compiler/clcc/transforms compiler/clcc/analysis",
     "compiler/clcc/driver/vexa_clcc_pass_pipeline.cpp"},
    {"kernel variants", "compiler/clcc/kernel", "compiler/clcc/kernel/vexa_clcc_kernel_build.cpp"},
};

inline constexpr size_t clcc_stage_count = sizeof(clcc_stages) / sizeof(clcc_stages[0]);

#endif
