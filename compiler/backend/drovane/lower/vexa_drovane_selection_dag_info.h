#ifndef VEXA_DROVANE_SELECTION_DAG_INFO_H
#define VEXA_DROVANE_SELECTION_DAG_INFO_H

// The target's selection-DAG information: every hook keeps LLVM's default,
// so memcpy, memset and memmove take the generic expansion and the class
// contributes no code of its own.

#include <llvm/CodeGen/SelectionDAGTargetInfo.h>
#include <llvm/Support/CodeGen.h>

namespace llvm {

class DrovaneSelectionDAGInfo : public SelectionDAGTargetInfo {
  public:
    ~DrovaneSelectionDAGInfo() override;
};

} // namespace llvm

#endif
