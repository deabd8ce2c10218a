#ifndef VEXA_DROVANE_INSTR_INFO_H
#define VEXA_DROVANE_INSTR_INFO_H

// The instruction descriptors and the instruction-info class with the
// hooks LLVM's generic passes ask (vexa_drovane_instr_hooks.cpp).

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/CodeGen/TargetInstrInfo.h>

#define GET_INSTRINFO_HEADER
#include "compiler/backend/drovane/isa/DrovaneGenInstrInfo.inc"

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

    // Branches. The condition list is {imm: the conditional branch's opcode,
    // copies of all its operands}; the condition value is the one entry of
    // the branch's trailing modifier list.
    bool analyzeBranch(MachineBasicBlock &MBB, MachineBasicBlock *&TBB, MachineBasicBlock *&FBB,
                       SmallVectorImpl<MachineOperand> &Cond, bool AllowModify = false) const override;
    unsigned removeBranch(MachineBasicBlock &MBB, int *BytesRemoved = nullptr) const override;
    unsigned insertBranch(MachineBasicBlock &MBB, MachineBasicBlock *TBB, MachineBasicBlock *FBB,
                          ArrayRef<MachineOperand> Cond, const DebugLoc &DL, int *BytesAdded = nullptr) const override;
    bool reverseBranchCondition(SmallVectorImpl<MachineOperand> &Cond) const override;
    // Appends the branch's opcode and its operands to Cond; TBB is the block
    // of its first block operand.
    static void parseCondBranch(const MachineInstr &MI, MachineBasicBlock *&TBB, SmallVectorImpl<MachineOperand> &Cond);

    // Copies and spills.
    void copyPhysReg(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, const DebugLoc &DL, MCRegister DestReg,
                     MCRegister SrcReg, bool KillSrc) const override;
    void storeRegToStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register SrcReg, bool isKill,
                             int FrameIndex, const TargetRegisterClass *RC,
                             const TargetRegisterInfo *TRI) const override;
    void loadRegFromStackSlot(MachineBasicBlock &MBB, MachineBasicBlock::iterator MI, Register DestReg, int FrameIndex,
                              const TargetRegisterClass *RC, const TargetRegisterInfo *TRI) const override;
    unsigned isStoreToStackSlot(const MachineInstr &MI, int &FrameIndex) const override;
    unsigned isLoadFromStackSlot(const MachineInstr &MI, int &FrameIndex) const override;

    // Rematerialisation, scheduling and memory.
    bool isReallyTriviallyReMaterializable(const MachineInstr &MI, AAResults *AA) const override;
    bool isSchedulingBoundary(const MachineInstr &MI, const MachineBasicBlock *MBB,
                              const MachineFunction &MF) const override;
    ScheduleHazardRecognizer *CreateTargetPostRAHazardRecognizer(const InstrItineraryData *II,
                                                                 const ScheduleDAG *DAG) const override;
    // tblgen's packetizer automaton over the subtarget's itineraries.
    DFAPacketizer *CreateTargetScheduleState(const TargetSubtargetInfo &STI) const override;
    bool areMemAccessesTriviallyDisjoint(const MachineInstr &MIa, const MachineInstr &MIb) const override;

    // Whether a varying source of the instruction must stay where selection
    // put it (no hoisting, no merging): by opcode family, the source's role
    // and, for some families, the module's stage and shader variant.
    bool isPinnedInstr(const Module &M, const MachineInstr &MI) const;

    // Operand target flags: 1 "w0", 2 "w1", all direct.
    std::pair<unsigned, unsigned> decomposeMachineOperandsTargetFlags(unsigned TF) const override;
    ArrayRef<std::pair<unsigned, const char *>> getSerializableDirectMachineOperandTargetFlags() const override;

  private:
    const DrovaneRegisterInfo *RI;
    const DrovaneSubtarget *ST;
};

} // namespace llvm

// The spill (store) and reload (load) opcodes for a register size in bits.
unsigned drovane_spill_opcode(unsigned bits);
unsigned drovane_reload_opcode(unsigned bits);

// Gives every instruction isPinnedInstr answers true for a live definition
// and an undef read of ImpReg, which keep machine LICM and machine CSE off
// it; run where selection ends. Answers the number newly marked.
unsigned drovane_mark_pinned_instrs(llvm::MachineFunction &MF);
bool drovane_is_pin_marked(const llvm::MachineInstr &MI);

// Fills an MCInstrInfo with the Drovane descriptors.
void drovane_init_mc_instr_info(llvm::MCInstrInfo *info);

#endif
