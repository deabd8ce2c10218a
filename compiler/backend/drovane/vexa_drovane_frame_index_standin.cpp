// Stand-in frame-index elimination until it lands: no frame index is
// rewritten (nothing allocates stack objects yet).

#include "compiler/backend/drovane/vexa_drovane_register_info.h"

using namespace llvm;

void DrovaneRegisterInfo::eliminateFrameIndex(MachineBasicBlock::iterator, int, unsigned, RegScavenger *) const {}
