#ifndef VEXA_DROVANE_CALLING_CONV_H
#define VEXA_DROVANE_CALLING_CONV_H

// The entry points' argument words: values go into consecutive 32-bit words
// of the uniform argument area, counted by the state's next free word and
// word limit.

#include <llvm/CodeGen/CallingConvLower.h>

namespace llvm {

class DrovaneCCState : public CCState {
  public:
    using CCState::CCState;

    unsigned NextWord = 0;
    unsigned WordLimit = 0;
};

// LLVM's CCAssignFn shape; State must be a DrovaneCCState. Records a custom
// location (the uniform slot, h / 2, in bits 6 on; bits 0-5 the part:
// 2 the low word, 6 the high word, 1 a 64-bit pair, n << 2 | 3 for n words)
// and answers false, or answers true, recording nothing, when the value
// does not fit below the word limit.
bool CC_Drovane_EntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                           CCState &State);

// The return values' registers.
bool RetCC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                   CCState &State);

} // namespace llvm

#endif
