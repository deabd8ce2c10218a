#ifndef VEXA_DROVANE_TTI_COSTS_H
#define VEXA_DROVANE_TTI_COSTS_H

// What the files of the Drovane cost functions share: the lists of Drovane
// intrinsic numbers that decide their answers, as inclusive spans.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/ArrayRef.h>

namespace llvm {

struct DrovaneIntrinsicSpan {
    vexa::intrinsic::ID First;
    vexa::intrinsic::ID Last;
};

// Whether Id lies in one of Spans; not_intrinsic never does.
bool drovane_intrinsic_in(vexa::intrinsic::ID Id, ArrayRef<DrovaneIntrinsicSpan> Spans);

} // namespace llvm

#endif
