#ifndef VEXA_PASSES_H
#define VEXA_PASSES_H

// The Vexa IR passes and what the code generator shares with them. So far:
// the module, function and symbol records the compiler hangs on LLVM IR,
// their builders and their queries; the FAU layout model of a machine
// function; the GPU index of the per-GPU tables; the IR matchers and
// builders, per-lane serialisation, the pre-selection rewrites,
// VexaCodeGenPrepare, VexaAddrSpaceNormalize, VexaExpandLibCalls,
// VexaLegalizeV3, VexaFeaturePresence with the workgroup-independence test,
// and VexaAlphaInfo; VexaMemDeps with its image scopes and VexaHoisting;
// VexaPromotePrecision with the half region promotion, VexaOptimizeDiscard;
// VizaVoalarizer; VexaIndexAllocation and VexaGlobalVarAlloc; the Drovane
// stage queries; the texture emitters and the vector element lookup; the
// back-end options and the feature view; the machine passes VexaConvergence
// and VexaPreRegAlloc, the machine-code helpers and the scheduling-unit
// ranking.

#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/alloc/vexa_passes_global_var_alloc.h"
#include "compiler/backend/passes/alloc/vexa_passes_gpu_index.h"
#include "compiler/backend/passes/alloc/vexa_passes_index_allocation.h"
#include "compiler/backend/passes/prepare/vexa_passes_addr_space_normalize.h"
#include "compiler/backend/passes/prepare/vexa_passes_codegen_prepare.h"
#include "compiler/backend/passes/prepare/vexa_passes_expand_lib_calls.h"
#include "compiler/backend/passes/prepare/vexa_passes_half_promotion.h"
#include "compiler/backend/passes/prepare/vexa_passes_hoisting.h"
#include "compiler/backend/passes/prepare/vexa_passes_pre_regalloc.h"
#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/backend/passes/prepare/vexa_passes_promote_precision.h"
#include "compiler/backend/passes/prepare/vexa_passes_sched_rank.h"
#include "compiler/backend/passes/shader/vexa_passes_alpha_info.h"
#include "compiler/backend/passes/shader/vexa_passes_optimize_discard.h"
#include "compiler/backend/passes/support/vexa_passes_convergence.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_feature_presence.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_image_alias.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_machine.h"
#include "compiler/backend/passes/support/vexa_passes_mem_deps.h"
#include "compiler/backend/passes/support/vexa_passes_memory_location.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/backend/passes/support/vexa_passes_workgroup_independence.h"
#include "compiler/backend/passes/vector/vexa_passes_legalize_v3.h"
#include "compiler/backend/passes/vector/vexa_passes_per_lane.h"
#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#endif
