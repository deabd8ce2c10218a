#ifndef VEXA_LLX_H
#define VEXA_LLX_H

// The compiler's adaptations of LLVM: the Drovane and Sylmark triples, the
// Drovane intrinsics, the record arenas of contexts and of object writers,
// the records carried in IR with their text form, and the resume point of a
// function's passes. The VBS2 object writer's base sits with the target's
// emission (compiler/backend/drovane/emit).

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_resume.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#endif
