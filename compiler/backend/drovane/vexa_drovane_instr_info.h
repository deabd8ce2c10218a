#ifndef VEXA_DROVANE_INSTR_INFO_H
#define VEXA_DROVANE_INSTR_INFO_H

// The instruction descriptors and the instruction-info class. The hooks
// that DrovaneInstrInfo overrides come with the instruction hooks; until
// then every hook keeps LLVM's default.

#include "compiler/backend/drovane/vexa_drovane_isa.h"

#include <llvm/CodeGen/TargetInstrInfo.h>

#define GET_INSTRINFO_HEADER
#include "compiler/backend/drovane/DrovaneGenInstrInfo.inc"

namespace llvm {

class DrovaneRegisterInfo;
class DrovaneSubtarget;

// The descriptor table, entry n for LLVM opcode n.
extern const MCInstrDesc DrovaneInsts[];

class DrovaneInstrInfo : public DrovaneGenInstrInfo {
  public:
    // Call frames: setup DRV0166, destroy DRV0164; no catch-return or return
    // opcode. Owns neither argument.
    DrovaneInstrInfo(const DrovaneRegisterInfo *RI, const DrovaneSubtarget *ST);

    const DrovaneRegisterInfo *getDrovaneRegisterInfo() const { return RI; }
    const DrovaneSubtarget *getSubtarget() const { return ST; }

    // Rewrites an instruction whose opcode has an alternative of kind 0, 1
    // or 2 into that opcode or its split parts, in front of its place, and
    // erases it. Answers the instruction now in front of the place (the
    // head of its bundle) and the part count; the instruction itself and 0
    // for any other opcode.
    std::pair<MachineInstr *, unsigned> expandSplitInstr(MachineInstr &MI) const;

  private:
    const DrovaneRegisterInfo *RI;
    const DrovaneSubtarget *ST;
};

} // namespace llvm

// Fills an MCInstrInfo with the Drovane descriptors.
void drovane_init_mc_instr_info(llvm::MCInstrInfo *info);

#endif
