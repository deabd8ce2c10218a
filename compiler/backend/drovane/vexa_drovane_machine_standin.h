#ifndef VEXA_DROVANE_MACHINE_STANDIN_H
#define VEXA_DROVANE_MACHINE_STANDIN_H

// Stand-ins the target machine and subtarget own until their own work
// lands (vexa_drovane_machine_standin.cpp): the selection-DAG information
// with every hook LLVM's default, and the pass configuration, which is
// LLVM's with the machine's instruction selector (none yet, so code
// generation from IR fails with LLVM's status rather than a crash).

#include <llvm/CodeGen/SelectionDAGTargetInfo.h>
#include <llvm/Support/CodeGen.h>

namespace llvm {
class DrovaneTargetMachine;
class TargetPassConfig;
namespace legacy {
class PassManagerBase;
} // namespace legacy

class DrovaneSelectionDAGInfo : public SelectionDAGTargetInfo {
  public:
    ~DrovaneSelectionDAGInfo() override;
};

} // namespace llvm

llvm::TargetPassConfig *drovane_create_pass_config_standin(llvm::DrovaneTargetMachine &TM,
                                                           llvm::legacy::PassManagerBase &PM);

#endif
