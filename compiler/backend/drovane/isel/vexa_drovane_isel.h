#ifndef VEXA_DROVANE_ISEL_H
#define VEXA_DROVANE_ISEL_H

// The Drovane selection-DAG instruction selector: the matcher generated from
// isa/DrovanePatterns.td, plus hand selection of the target nodes whose
// selection depends on more than their operands' shapes.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/SelectionDAGISel.h>

#include <cstdint>
#include <optional>

namespace llvm {

class DrovaneInstrInfo;
class DrovaneSubtarget;
class DrovaneTargetMachine;

// A packed modifier list: the entry count in the high four bits of byte 0,
// one modifier value in each following byte, in append order.
class DrovaneModifierList {
  public:
    void append(uint8_t Value);
    unsigned size() const { return Count; }
    uint64_t packed() const { return Bits; }

  private:
    uint64_t Bits = 0;
    unsigned Count = 0;
};

// The modifier values of a packed list, in order.
SmallVector<uint8_t, 8> drovane_modifier_list_values(uint64_t Packed);

// The modifier list that replaces the constant operand c of intrinsic
// "llvm.drovane.N" with result type VT; none for the intrinsics selected
// through the matcher as they are.
std::optional<DrovaneModifierList> drovane_intrinsic_modifiers(unsigned Number, EVT VT, uint64_t C);

// The modifier list of an address-space operation with number M (one of
// 0, 3, 5 or more) in a module with the given record (may be null).
DrovaneModifierList drovane_address_space_modifiers(uint64_t M, const vexa::VexaModuleMetadata *Record);

class DrovaneDAGToDAGISel final : public SelectionDAGISel {
  public:
    explicit DrovaneDAGToDAGISel(DrovaneTargetMachine &TM);

    StringRef getPassName() const override;
    // Selects the function, then makes the return registers that a return
    // reads implicit uses of it.
    bool runOnMachineFunction(MachineFunction &MF) override;
    void PreprocessISelDAG() override;
    void PostprocessISelDAG() override;
    void Select(SDNode *N) override;
    // True when N was replaced and selected.
    bool selectDrovaneIntrinsic(SDNode *N);
    // The kernel math intrinsics selected by hand (acos, asin, atan2,
    // isnan; vexa_drovane_isel_kernel.cpp): true when N was replaced.
    bool selectKernelMathIntrinsic(SDNode *N);
    // A v2i8 or v4i8 BUILD_VECTOR as one word (vexa_drovane_isel_kernel.cpp).
    bool selectPackedBytes(SDNode *N);
    // The leading or trailing zeros of an integer of 8, 16 or 32 bits and
    // of each lane of a vector of them up to 128 bits, on the bit scan
    // (vexa_drovane_isel_kernel.cpp).
    bool selectBitCounts(SDNode *N);
    // The bit scan 723 of a word: its leading zeros, 32 for 0.
    SDValue wordScan(const SDLoc &DL, SDValue Word);
    // A word as a value of VT that one register holds.
    SDNode *wordAs(const SDLoc &DL, EVT VT, SDValue Word);
    // The multiplication, shifts, minima, maxima and saturating sums and
    // differences of the bytes of a v2i8 or v4i8, byte by byte on the word
    // rows (vexa_drovane_isel_kernel.cpp).
    bool selectByteLanes(SDNode *N);
    // A word's bits in reverse order on the logic and shift rows
    // (vexa_drovane_isel_kernel.cpp).
    bool selectWordBitReverse(SDNode *N);
    // A two-source word row of a and b, their modifiers and the trailing
    // list empty.
    SDValue wordRow(unsigned Opcode, const SDLoc &DL, SDValue A, SDValue B);
    SDValue wordRow(unsigned Opcode, const SDLoc &DL, SDValue A, uint64_t B);

    // The block's shared i64 target constant 0, made on first use.
    SDValue sharedZero();

  private:
    // Holds the block's zero node and forgets it when LLVM deletes it. A
    // block's DAG is freed without notice to listeners, so the holder lives
    // for one block only.
    class ZeroHolder final : public SelectionDAG::DAGUpdateListener {
      public:
        explicit ZeroHolder(SelectionDAG &DAG) : DAGUpdateListener(DAG) {}
        void NodeDeleted(SDNode *N, SDNode *) override;
        SDNode *Zero = nullptr;
    };

    void selectReinterpret(SDNode *N);
    void selectUniformRead(SDNode *N);
    void selectAddressSpaceOp(SDNode *N);
    void selectChained(SDNode *N, unsigned Opcode, ArrayRef<SDValue> Leading);
    bool selectFloatCompareBranch(SDNode *N);
    // The depth and stencil emits (memory kinds 690-692) on their message
    // pseudos (vexa_drovane_isel_shader.cpp).
    void selectDepthStencilEmit(SDNode *N);
    // The discard of "llvm.drovane.1414" (memory kind 689).
    void selectDiscard(SDNode *N);
    // The call with forwarded registers (315) on its transfer pseudo.
    void selectForwardedCall(SDNode *N);
    // A fragment shader's colour output (memory kind 687) as the pseudo of
    // its blend message; false for a colour of no blend message's size.
    bool selectColourOutput(SDNode *N);
    // The texture operations (323-327) and the compact ones (331-333);
    // false when the operation has more operands than a row takes.
    bool selectTextureOp(SDNode *N);

  public:
    // Named complex patterns and transforms of
    // isa/DrovaneSelectionPredicates.td (vexa_drovane_isel_complex.cpp).
    bool SelectDrovaneCondition(SDValue N, SDValue &List);
    bool SelectDrovaneInverseCondition(SDValue N, SDValue &List);
    bool SelectDrovaneEqualityCondition(SDValue N, SDValue &List);
    bool SelectDrovaneSignedCondition(SDValue N, SDValue &List);
    bool SelectDrovaneUnsignedCondition(SDValue N, SDValue &List);
    bool SelectDrovaneNever(SDValue N);
    // add(b, ext(y)) or add(b, shl(ext(y), k)): b, y, k and the list [86]
    // for an i16 y.
    bool SelectDrovaneSignExtendedIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift, SDValue &List);
    bool SelectDrovaneZeroExtendedIndex(SDValue N, SDValue &Base, SDValue &Index, SDValue &Shift, SDValue &List);
    bool SelectDrovaneImmediate(SDValue N, SDValue &Out);
    bool SelectDrovaneNonImmediate(SDValue N, SDValue &Out);
    // Complex pattern Number on N, its operands appended to Ops on success.
    bool selectDrovaneComplex(SDValue N, unsigned Number, SmallVectorImpl<SDValue> &Ops);
    // Transform Number of V; 0 is the block's shared zero.
    SDValue runDrovaneTransform(SDValue V, unsigned Number);
    // End of the named complex patterns and transforms.

    // The whole-DAG rewrites before and after selection
    // (vexa_drovane_isel_preprocess.cpp, vexa_drovane_isel_postprocess.cpp).
    void runPreprocessing();
    void runPostprocessing();
    // Stores, and loads aligned to less than eight bytes, of three halves
    // as a word and a half (vexa_drovane_isel_three_halves.cpp).
    void splitThreeHalfStores();
    // End of the whole-DAG rewrites.

  public:
// The generated matcher and its callbacks.
#include "compiler/backend/drovane/isa/DrovaneGenDAGISel.inc"

  private:
    const DrovaneSubtarget *Subtarget;
    const DrovaneInstrInfo *InstrInfo;
    std::optional<ZeroHolder> Holder;
};

FunctionPass *createDrovaneISelDag(DrovaneTargetMachine &TM);

} // namespace llvm

#endif
