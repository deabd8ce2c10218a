#ifndef VEXA_DROVANE_MC_ASM_INFO_H
#define VEXA_DROVANE_MC_ASM_INFO_H

// The assembly information of the Drovane targets: ";" comments, ".L"
// private prefixes, .type and .size directives except for VBS2 output.
// LLVM makes the MCContext of a Drovane triple ELF-typed, so the
// information is an ELF one.

#include <llvm/MC/MCAsmInfoELF.h>

namespace llvm {
class MCRegisterInfo;
class MCTargetOptions;
class Triple;
} // namespace llvm

class DrovaneMCAsmInfo : public llvm::MCAsmInfoELF {
  public:
    explicit DrovaneMCAsmInfo(const llvm::Triple &TT);
};

llvm::MCAsmInfo *createDrovaneMCAsmInfo(const llvm::MCRegisterInfo &MRI, const llvm::Triple &TT,
                                        const llvm::MCTargetOptions &Options);

#endif
