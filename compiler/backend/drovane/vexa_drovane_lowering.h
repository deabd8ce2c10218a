#ifndef VEXA_DROVANE_LOWERING_H
#define VEXA_DROVANE_LOWERING_H

// The Drovane target lowering. So far it knows its register classes only:
// every value type a class holds is legal in the first class that holds it;
// operation actions, calls and custom lowering come with the lowering work.

#include <llvm/CodeGen/TargetLowering.h>

namespace llvm {

class DrovaneSubtarget;

class DrovaneTargetLowering : public TargetLowering {
  public:
    DrovaneTargetLowering(const TargetMachine &TM, const DrovaneSubtarget &ST);

    const DrovaneSubtarget &getSubtarget() const { return ST; }

  private:
    const DrovaneSubtarget &ST;
};

} // namespace llvm

#endif
