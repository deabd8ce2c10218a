// The texture operations: a compact node where the descriptor allows one,
// else the general node over the 32-bit texture word built from the
// descriptor, the result width and the two indices.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Nodes 323 to 330: the texture operation with 0 to 7 further operands;
// 331 to 333 the compact forms.
constexpr unsigned TextureOp = 323;
constexpr unsigned MaxFurther = 7;
constexpr unsigned CompactKind7 = DrovaneISD::node(331), CompactKind6 = DrovaneISD::node(332),
                   CompactPlain = DrovaneISD::node(333);

// The call's operands: number, coordinate, a second value of its type, the
// 64-bit descriptor, the two indices, then the further operands.
enum : unsigned { OpCoord = 1, OpSecond = 2, OpDesc = 3, OpIndex1 = 4, OpIndex2 = 5, OpFurther = 6 };

// An index: its constant value when it fits the word's widest index field
// (seven bits); otherwise it stays an operand, read as 128.
struct TextureIndex {
    SDValue Op;
    bool Constant = false;
    uint64_t Value = 128;

    explicit TextureIndex(SDValue V) : Op(V)
    {
        if (const auto *C = dyn_cast<ConstantSDNode>(V)) {
            Constant = C->getZExtValue() < 128;
            Value = Constant ? C->getZExtValue() : 128;
        }
    }
};

// The descriptor's fields.
struct TextureDescriptor {
    uint64_t D;
    unsigned Kind; // bits 12-14
    unsigned Bits1819;
    unsigned Bits2022;

    explicit TextureDescriptor(uint64_t V)
        : D(V), Kind(unsigned(V >> 12) & 7), Bits1819(unsigned(V >> 18) & 3), Bits2022(unsigned(V >> 20) & 7)
    {
    }
    // Bits 15, 16 and 17 and bits 24, 25 and 27 all clear.
    bool compactFlagsClear() const { return (D & (uint64_t(7) << 15 | uint64_t(0xB) << 24)) == 0; }
    // The coordinate takes the top bits of the last operand.
    bool mergesLast() const { return Bits1819 == 0 && (Kind == 7 || (Kind == 6 && Bits2022 != 1)); }
};

// Bits 0-11 of the texture word, and which indices stay operands.
uint32_t pIndexField(const TextureIndex &I1, const TextureIndex &I2, bool &Op1, bool &Op2)
{
    Op1 = Op2 = false;
    if (I2.Constant) {
        if (I1.Constant && I1.Value == I2.Value)
            return uint32_t(I1.Value << 4 | 0xC);
        if (!I1.Constant || I1.Value > 15) {
            Op1 = true;
            return uint32_t(I2.Value << 4 | 0xE);
        }
        return uint32_t(I1.Value | I2.Value << 4 | 0x800);
    }
    Op2 = true;
    if (I1.Constant)
        return uint32_t(I1.Value << 4 | 0xD);
    Op1 = true;
    return 0xF;
}

uint32_t pResultWidthField(EVT VT)
{
    if (!VT.isVector())
        return 0x10000000;
    return VT.getVectorNumElements() == 2 ? 0x30000000 : 0xF0000000;
}

// Coordinate C with its top three bits taken from L; both as 32-bit words.
SDValue pMergeTopBits(SelectionDAG &DAG, const SDLoc &DL, SDValue C, SDValue L)
{
    SDValue Merged =
        drovane_intrinsic_call(DAG, DL, vi::drovane_bitselect, MVT::i32,
                               {drovane_reinterpret(DAG, DL, MVT::i32, L), drovane_reinterpret(DAG, DL, MVT::i32, C),
                                DAG.getConstant(0xE0000000u, DL, MVT::i32)});
    return drovane_reinterpret(DAG, DL, C.getValueType(), Merged);
}

} // namespace

unsigned drovane_texture_kept_further(uint64_t Descriptor, unsigned Further, bool CoordWord, bool LastWord)
{
    const bool Merged = Further != 0 && CoordWord && LastWord && TextureDescriptor(Descriptor).mergesLast();
    return Merged ? Further - 1 : Further;
}

SDValue DrovaneTargetLowering::lowerTextureOp(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const unsigned NumOps = N->getNumOperands();
    const auto *Desc = NumOps >= OpFurther ? dyn_cast<ConstantSDNode>(N->getOperand(OpDesc)) : nullptr;
    if (Desc == nullptr || NumOps - OpFurther > MaxFurther)
        return SDValue();
    SDLoc DL(N);
    const EVT VT = N->getValueType(0);
    const TextureDescriptor D(Desc->getZExtValue());
    const TextureIndex I1(N->getOperand(OpIndex1)), I2(N->getOperand(OpIndex2));
    SmallVector<SDValue, 8> Further(N->op_begin() + OpFurther, N->op_end());
    SDValue Coord = N->getOperand(OpCoord);

    if (Further.size() < 2 && (VT == MVT::v4f32 || VT == MVT::v4f16) && D.Kind == 7 && D.compactFlagsClear()) {
        unsigned Compact = 0;
        if (D.Bits1819 == 2 && (D.Bits2022 == 6 || D.Bits2022 == 7) && I1.Value <= 7 && I2.Value <= 7)
            Compact = D.Bits2022 == 6 ? CompactKind6 : CompactKind7;
        else if (D.Bits1819 == 0 && D.Bits2022 == 7 && I1.Value < 4 && I2.Value < 4)
            Compact = CompactPlain;
        if (Compact != 0) {
            if (Compact == CompactPlain)
                Coord = drovane_reinterpret(DAG, DL, Coord.getValueType().changeTypeToInteger(), Coord);
            SmallVector<SDValue, 8> Ops{DAG.getTargetConstant(D.D, DL, MVT::i64), Coord, N->getOperand(OpSecond), I1.Op,
                                        I2.Op};
            Ops.append(Further.begin(), Further.end());
            return DAG.getNode(Compact, DL, VT, Ops);
        }
    }

    bool Index1Op = false, Index2Op = false;
    const uint32_t Word = uint32_t(D.D & 0x0F7FF000) | pResultWidthField(VT) | pIndexField(I1, I2, Index1Op, Index2Op);
    // Only one-word values can be merged bit by bit; others keep both.
    if (!Further.empty() &&
        drovane_texture_kept_further(D.D, unsigned(Further.size()), Coord.getValueSizeInBits() == 32,
                                     Further.back().getValueSizeInBits() == 32) < Further.size()) {
        Coord = pMergeTopBits(DAG, DL, Coord, Further.back());
        Further.pop_back();
    }
    // The further operands come right before the word, where the
    // pre-selection packing takes them from.
    SmallVector<SDValue, 12> Ops{Coord, N->getOperand(OpSecond)};
    if (Index1Op)
        Ops.push_back(I1.Op);
    if (Index2Op)
        Ops.push_back(I2.Op);
    Ops.append(Further.begin(), Further.end());
    Ops.push_back(DAG.getTargetConstant(Word, DL, MVT::i32));
    SDValue Op = DAG.getNode(DrovaneISD::node(TextureOp + unsigned(Further.size())), DL, MVT::Untyped, Ops);
    return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, VT, Op,
                       DAG.getTargetConstant(drovane_low_subreg_index(VT.getSizeInBits()), DL, MVT::i32));
}
