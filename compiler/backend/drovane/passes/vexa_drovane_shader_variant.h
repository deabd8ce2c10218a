#ifndef VEXA_DROVANE_SHADER_VARIANT_H
#define VEXA_DROVANE_SHADER_VARIANT_H

// Shader variant passes: IR function passes that edit the machine function
// of a fragment shader for one bit of its variant masks (fnmd.tvar). When
// every wanted mask has the bit the function is edited in place and renamed
// with the pass's suffix; when some do not, a copy named with the suffix is
// made and edited, and the masks are split between the two. A function the
// edit does not fit loses the bit from its masks.
//
// The done mask of the variant passes is the function record's
// variants_done, a field of the record alone (no binary carries it): bit b
// set means the variant of bit b has been made from this function. The
// record's deep copy and its key map carry it. A clone's fnmd
// late_codegen is the suffix, the pass's name, so the back end's pass
// manager resumes the clone right after the pass.
//
// "DrovaneNoATestVariant" (bit 0x1000, suffix "__noatest") replaces every
// alpha test by a COPY of its first source; it fits a function of at most
// 32 instructions, with at most one blend and no opcode 407.

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/Pass.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <stdint.h>

namespace llvm {
class MachineFunction;
class MachineInstr;
class MachineMemOperand;
class MachineModuleInfo;
class MachineRegisterInfo;
class Module;
class TargetRegisterInfo;

class DrovaneShaderVariantPass : public FunctionPass {
  public:
    DrovaneShaderVariantPass(char &ID, uint64_t VariantBit) : FunctionPass(ID), VariantBit(VariantBit) {}

    StringRef getPassName() const override { return getVariantSuffix(); }
    void getAnalysisUsage(AnalysisUsage &AU) const override;
    // True when the function's variant masks held the pass's bit.
    bool runOnFunction(Function &F) override;

    virtual bool isEligible(MachineFunction &MF) = 0;
    virtual void finishVariant(MachineFunction &) {}
    virtual bool shouldEraseInstr(MachineInstr &MI) = 0;
    // Emits MI's replacement into MBB before Where and answers true, or
    // answers false to keep MI.
    virtual bool replaceInstr(MachineInstr &, MachineBasicBlock &, MachineBasicBlock::iterator) { return false; }
    virtual const char *getVariantSuffix() const = 0;

    MachineFunction *cloneFunction(Module &M, MachineModuleInfo &MMI, Function &F);
    MachineFunction *transformInPlace(MachineModuleInfo &MMI, Function &F);
    // The clone's register for R: R itself when no clone is being built or
    // R is physical, else one new virtual register per old one.
    Register mapRegister(Register R);

  private:
    void cloneInstr(MachineInstr &MI, MachineFunction &Clone, MachineBasicBlock &To,
                    const DenseMap<const MachineBasicBlock *, MachineBasicBlock *> &Blocks, ValueToValueMapTy &VMap);
    MachineMemOperand *cloneMemOperand(const MachineMemOperand &MMO, const MachineFunction &OldMF,
                                       MachineFunction &Clone, ValueToValueMapTy &VMap);

    uint64_t VariantBit;
    const TargetRegisterInfo *RegInfo = nullptr;
    MachineRegisterInfo *OldRegInfo = nullptr;
    MachineRegisterInfo *CloneRegInfo = nullptr;
    DenseMap<unsigned, unsigned> RegisterMap;
};

class DrovaneNoATestVariant : public DrovaneShaderVariantPass {
  public:
    static char ID;
    DrovaneNoATestVariant() : DrovaneShaderVariantPass(ID, 0x1000) {}

    bool isEligible(MachineFunction &MF) override;
    bool shouldEraseInstr(MachineInstr &) override { return false; }
    bool replaceInstr(MachineInstr &MI, MachineBasicBlock &MBB, MachineBasicBlock::iterator Where) override;
    const char *getVariantSuffix() const override { return "__noatest"; }
};

} // namespace llvm

llvm::FunctionPass *createDrovaneNoATestVariant();
const void *drovane_no_atest_variant_id();

#endif
