#ifndef VEXA_LLX_H
#define VEXA_LLX_H

// The compiler's adaptations of LLVM: the Drovane and Sylmark triples, the
// Drovane intrinsics, the record arenas of contexts and of the vbs2 object
// writer, the records carried in IR with their text form, and the resume
// point of a function's passes.

#include "compiler/llvm-changes/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/vexa_llx_metadata.h"
#include "compiler/llvm-changes/vexa_llx_record_arena.h"
#include "compiler/llvm-changes/vexa_llx_resume.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"
#include "compiler/llvm-changes/vexa_llx_vbs2_writer.h"

#endif
