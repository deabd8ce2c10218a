#ifndef VEXA_DROVANE_CLAUSE_ASSEMBLY_H
#define VEXA_DROVANE_CLAUSE_ASSEMBLY_H

// A clause bundle turned into the clause model the encoder reads: tuples of
// two slots filled in member order with the lowered instructions, NOPs where
// nothing goes, emission-time expansions applied. A clause that starts with
// a pre-encoded sequence is that sequence's bytes instead.

#include "compiler/backend/drovane/emit/vexa_drovane_mc_lowering.h"

namespace llvm {
class MachineInstr;
class MCContext;
class MCRegisterInfo;
class MCSubtargetInfo;
} // namespace llvm

struct DrovaneClause;
struct DrovaneGpuCodeBlob;

// Fills `clause` (empty on entry) from the BUNDLE head, or returns the
// pre-encoded bytes of its first instruction, leaving the clause alone.
// Members 1114-1121 are switched to 644-651 on the machine instruction too.
const DrovaneGpuCodeBlob *drovane_assemble_clause(llvm::MachineInstr &bundle, const llvm::MCSubtargetInfo &sti,
                                                  const llvm::MCRegisterInfo &mri, llvm::MCContext &ctx,
                                                  DrovaneOperandSymbolFn symbolOf, DrovaneClause &clause);

#endif
