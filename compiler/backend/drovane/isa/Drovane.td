//===-- Drovane.td - The Drovane target description -----------------------===//
//
// Run at build time by llvm-tblgen-14 (compiler/backend/drovane/CMakeLists.txt);
// DrovaneInstrRows.td is written by tools/drovane_isa.py,
// DrovaneIntrinsicFrags.td by tools/drovane_intrinsic_frags.py.
//
//===----------------------------------------------------------------------===//

include "llvm/Target/Target.td"

include "DrovaneRegisterInfo.td"
include "DrovaneSchedule.td"
include "DrovaneSubtarget.td"
include "DrovaneInstrFormats.td"
include "DrovaneInstrRows.td"
include "DrovaneCallingConv.td"
include "DrovaneIntrinsicFrags.td"
include "DrovanePatterns.td"
include "DrovaneTables.td"

def DrovaneInstrInfo : InstrInfo {
  let guessInstructionProperties = 0;
}

// Without register renaming allowed, tblgen marks every opcode
// ExtraSrc/DefRegAllocReq and post-RA renaming never happens.
def Drovane : Target {
  let InstructionSet = DrovaneInstrInfo;
  let AllowRegisterRenaming = 1;
}
