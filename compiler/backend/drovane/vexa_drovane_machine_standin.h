#ifndef VEXA_DROVANE_MACHINE_STANDIN_H
#define VEXA_DROVANE_MACHINE_STANDIN_H

// Stand-ins the target machine and subtarget own until their own work
// lands (vexa_drovane_machine_standin.cpp): the selection-DAG information
// with every hook LLVM's default.

#include <llvm/CodeGen/SelectionDAGTargetInfo.h>
#include <llvm/Support/CodeGen.h>

namespace llvm {

class DrovaneSelectionDAGInfo : public SelectionDAGTargetInfo {
  public:
    ~DrovaneSelectionDAGInfo() override;
};

} // namespace llvm

#endif
