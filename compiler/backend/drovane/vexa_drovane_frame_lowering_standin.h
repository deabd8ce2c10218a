#ifndef VEXA_DROVANE_FRAME_LOWERING_STANDIN_H
#define VEXA_DROVANE_FRAME_LOWERING_STANDIN_H

// Stand-in declaration of the frame lowering until it lands: the generated
// register information names the class (its getFrameLowering casts the
// subtarget's frame lowering to it), nothing creates one yet.

#include <llvm/CodeGen/TargetFrameLowering.h>

namespace llvm {
class DrovaneFrameLowering : public TargetFrameLowering {
  public:
    using TargetFrameLowering::TargetFrameLowering;
};
} // namespace llvm

#endif
