#ifndef VEXA_DROVANE_CALLING_CONV_H
#define VEXA_DROVANE_CALLING_CONV_H

// The entry points' argument words: values go into consecutive 32-bit words
// of the uniform argument area, counted by the state's next free word and
// word limit.

#include <llvm/CodeGen/CallingConvLower.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {

class SelectionDAG;

class DrovaneCCState : public CCState {
  public:
    using CCState::CCState;

    unsigned NextWord = 0;
    unsigned WordLimit = 0;
};

// Values narrower than a word as the word: i8 and i16 as i32, extended as
// the flags say (sign, zero, else any), f16 as f32.
void drovane_cc_promote(MVT &LocVT, CCValAssign::LocInfo &LocInfo, ISD::ArgFlagsTy ArgFlags);

// The register size (32, 64, 96 or 128 bits) the register conventions give
// a promoted value of type VT; 0 for a type they do not place. LLVM 14 has
// no v3i8: it comes as v4i8.
unsigned drovane_cc_register_bits(MVT VT);

// LLVM's CCAssignFn shape; State must be a DrovaneCCState. Records a custom
// location (the uniform slot, h / 2, in bits 6 on; bits 0-5 the part:
// 2 the low word, 6 the high word, 1 a 64-bit pair, n << 2 | 3 for n words)
// and answers false, or answers true, recording nothing, when the value
// does not fit below the word limit.
bool CC_Drovane_EntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                           CCState &State);

// The ordinary functions' arguments and call operands
// (vexa_drovane_lowering_arguments.cpp): after the promotion, 32-bit values
// in the first free of R0-R15, 64-bit ones in D0-D7, 96-bit ones in P0-P4
// and 128-bit ones in Q0-Q3, each tuple also marking the one before it;
// when none is free, or for every value of a variadic function or call,
// a stack slot of 4, 8 or 16 bytes (aligned to its size) with the whole
// group marked taken. True, recording nothing, for any other type.
// CC_Drovane_NoVarArg keeps variadic values in registers too.
bool CC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                CCState &State);
bool CC_Drovane_NoVarArg(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                         CCState &State);
// The assignment of ordinary arguments under the convention CC: the
// argument-register budget chooses CC_Drovane when it is nonzero.
CCAssignFn *drovane_cc_assign_fn(CallingConv::ID CC);
// V, read in the location's type, back in the value's: a truncation, after
// an assertion of the extension for a sign or zero extension, or a
// rounding of a widened float.
SDValue drovane_undo_promotion(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &Loc, SDValue V);

// The return values' registers (vexa_drovane_lowering_returns.cpp): after
// the promotion, R0 for a 32-bit value, D0 for 64 bits, the first free of
// P0-P2 for 96 and of Q0-Q1 for 128; true (no register) for anything else
// or when the register is taken, which returns the value through memory.
bool RetCC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                   CCState &State);

} // namespace llvm

#endif
