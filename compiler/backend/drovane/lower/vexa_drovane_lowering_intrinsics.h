#ifndef VEXA_DROVANE_LOWERING_INTRINSICS_H
#define VEXA_DROVANE_LOWERING_INTRINSICS_H

// What the intrinsic lowerings share: the number of the Drovane intrinsic a
// call node calls, and new calls of one.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

#include <stdint.h>

namespace llvm {
class MachineFunction;
class SelectionDAG;
} // namespace llvm

// The Drovane intrinsic (1379 to 1663) that an INTRINSIC_WO_CHAIN,
// INTRINSIC_W_CHAIN or INTRINSIC_VOID node calls; 0 for any other.
unsigned drovane_called_intrinsic(const llvm::SDNode *N);

// An INTRINSIC_WO_CHAIN call of intrinsic Number on Args, its number an
// i64 target constant whatever the pointer width.
llvm::SDValue drovane_intrinsic_call(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, unsigned Number, llvm::EVT VT,
                                     llvm::ArrayRef<llvm::SDValue> Args);

// Records in the preload masks that MF reads the special-purpose register
// of Code (bits 0-12 a register R48-R63, bit 6 for 264): in the mask of
// MF's own stage block (not in a blend module without stage), and, when MF
// is an ordinary function, in that of every other defined function of the
// module that is not. Code 33029 marks nothing.
void drovane_mark_special_reg_use(llvm::MachineFunction &MF, uint32_t Code);

// The special-purpose register of Code, marked and recorded in the
// function's info, as a live-in copied on the entry node: i32 or i64 by its
// register class; the _v2i16 form reinterprets it as v2i16.
llvm::SDValue drovane_read_special_reg(llvm::SDNode *N, llvm::SelectionDAG &DAG, uint32_t Code);
llvm::SDValue drovane_read_special_reg_v2i16(llvm::SDNode *N, llvm::SelectionDAG &DAG, uint32_t Code);

// The further operands a texture operation node keeps of Further (the
// call's operands after the two indices) under the 64-bit descriptor: one
// fewer when the coordinate takes the top bits of the last one, which it
// does only when both are one word (CoordWord, LastWord).
unsigned drovane_texture_kept_further(uint64_t Descriptor, unsigned Further, bool CoordWord, bool LastWord);

// The most further operands the selection packs into the message's one
// source for them.
constexpr unsigned DrovaneTexturePackedFurther = 4;

#endif
