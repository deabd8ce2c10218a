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

// Values narrower than a word as the word: i8 and i16 as i32, extended as
// the flags say (sign, zero, else any), f16 as f32.
void drovane_cc_promote(MVT &LocVT, CCValAssign::LocInfo &LocInfo, ISD::ArgFlagsTy ArgFlags);

// LLVM's CCAssignFn shape; State must be a DrovaneCCState. Records a custom
// location (the uniform slot, h / 2, in bits 6 on; bits 0-5 the part:
// 2 the low word, 6 the high word, 1 a 64-bit pair, n << 2 | 3 for n words)
// and answers false, or answers true, recording nothing, when the value
// does not fit below the word limit.
bool CC_Drovane_EntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                           CCState &State);

// The return values' registers (vexa_drovane_lowering_returns.cpp): after
// the promotion, R0 for a 32-bit value, D0 for 64 bits, the first free of
// P0-P2 for 96 and of Q0-Q1 for 128; true (no register) for anything else
// or when the register is taken, which returns the value through memory.
bool RetCC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                   CCState &State);

} // namespace llvm

#endif
