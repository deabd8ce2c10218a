// Hand selection of what OpenCL C kernels give the selector beyond its
// patterns: the math intrinsics whose pseudos the matcher cannot take (the
// arc-sine, arc-cosine and two-input arc-tangent pseudos carry the memory
// flag of their rows, which a pattern without memory must not claim; isnan
// is a compare of the value with itself), and the vectors of bytes a word
// holds, built from constants or elements.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"

using namespace llvm;

bool DrovaneDAGToDAGISel::selectKernelMathIntrinsic(SDNode *N)
{
    const unsigned Number = drovane_intrinsic_number(static_cast<unsigned>(N->getConstantOperandVal(0)));
    const EVT VT = N->getValueType(0);
    SDLoc DL(N);
    SDValue Z64 = sharedZero();
    auto operandIs = [&](unsigned I, MVT T) { return N->getNumOperands() > I && N->getOperand(I).getValueType() == T; };
    unsigned Opcode = 0;
    SDValue A, B;
    switch (Number) {
    case 1382: // acos
    case 1385: // asin
        if (VT != MVT::f32 || N->getNumOperands() != 2 || !operandIs(1, MVT::f32))
            return false;
        Opcode = Number == 1382 ? Drovane::DRV0175 : Drovane::DRV0174;
        A = N->getOperand(1);
        B = CurDAG->getTargetConstant(0, DL, MVT::i32);
        break;
    case 1388: // atan2 (y, x)
        if (VT != MVT::f32 || N->getNumOperands() != 3 || !operandIs(1, MVT::f32) || !operandIs(2, MVT::f32))
            return false;
        Opcode = Drovane::DRV0176;
        A = N->getOperand(1);
        B = N->getOperand(2);
        break;
    case 1503: { // isnan: only a NaN is unequal to itself
        if ((VT != MVT::i32 && VT != MVT::i16) || N->getNumOperands() != 2)
            return false;
        A = N->getOperand(1);
        if (A.getValueType() == MVT::f16)
            A = SDValue(CurDAG->getMachineNode(Drovane::DRV0464, DL, MVT::f32, A, Z64, Z64), 0);
        else if (A.getValueType() != MVT::f32)
            return false;
        SDValue List = drovane_list_constant(*CurDAG, {drovane_condition_modifier(ISD::SETUNE)});
        SDValue Ops[] = {A, Z64, A, Z64, List};
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV0718, DL, VT, Ops));
        return true;
    }
    default:
        return false;
    }
    SDValue Ops[] = {A, Z64, B, Z64, Z64};
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, VT, Ops));
    return true;
}

bool DrovaneDAGToDAGISel::selectPackedBytes(SDNode *N)
{
    const EVT VT = N->getValueType(0);
    if (VT != MVT::v2i8 && VT != MVT::v4i8)
        return false;
    SDLoc DL(N);
    SDValue Z64 = sharedZero();
    auto word = [&](uint64_t V) { return CurDAG->getTargetConstant(V, DL, MVT::i32); };
    // The constant lanes in one immediate, lane 0 lowest; an undefined
    // lane reads as 0.
    uint64_t Constant = 0;
    SmallVector<std::pair<unsigned, SDValue>, 4> Variable;
    for (unsigned I = 0, E = N->getNumOperands(); I != E; ++I) {
        SDValue Lane = N->getOperand(I);
        if (Lane.isUndef())
            continue;
        if (const auto *C = dyn_cast<ConstantSDNode>(Lane))
            Constant |= (C->getZExtValue() & 0xFF) << (8 * I);
        else
            Variable.push_back({I, Lane});
    }
    SDValue Word;
    if (Variable.empty() || Constant != 0)
        Word = SDValue(CurDAG->getMachineNode(Drovane::DRV0979, DL, MVT::i32, word(Constant), Z64, Z64), 0);
    // Each lane's low byte moved up to its place (the bits above a narrow
    // value are undefined) and joined: logic rows 696, 698, shift row 706.
    for (const auto &[Index, Lane] : Variable) {
        SDValue Byte = wordRow(Drovane::DRV0696, DL, Lane, 0xFF);
        if (Index != 0)
            Byte = wordRow(Drovane::DRV0706, DL, Byte, 8 * Index);
        Word = Word ? wordRow(Drovane::DRV0698, DL, Word, Byte) : Byte;
    }
    ReplaceNode(N, wordAs(DL, VT, Word));
    return true;
}

SDNode *DrovaneDAGToDAGISel::wordAs(const SDLoc &DL, EVT VT, SDValue Word)
{
    return CurDAG->getMachineNode(TargetOpcode::COPY_TO_REGCLASS, DL, VT, Word,
                                  CurDAG->getTargetConstant(Drovane::GPRegsRegClassID, DL, MVT::i32));
}

SDValue DrovaneDAGToDAGISel::wordRow(unsigned Opcode, const SDLoc &DL, SDValue A, SDValue B)
{
    SDValue Z64 = sharedZero();
    SDValue Ops[] = {A, Z64, B, Z64, Z64};
    return SDValue(CurDAG->getMachineNode(Opcode, DL, MVT::i32, Ops), 0);
}

SDValue DrovaneDAGToDAGISel::wordRow(unsigned Opcode, const SDLoc &DL, SDValue A, uint64_t B)
{
    return wordRow(Opcode, DL, A, CurDAG->getTargetConstant(B, DL, MVT::i32));
}

SDValue DrovaneDAGToDAGISel::wordScan(const SDLoc &DL, SDValue Word)
{
    SDValue Z64 = sharedZero();
    SDValue Ops[] = {Word, Z64, Z64};
    return SDValue(CurDAG->getMachineNode(Drovane::DRV0723, DL, MVT::i32, Ops), 0);
}

bool DrovaneDAGToDAGISel::selectBitCounts(SDNode *N)
{
    const unsigned Opc = N->getOpcode();
    const bool Leading = Opc == ISD::CTLZ || Opc == ISD::CTLZ_ZERO_UNDEF;
    if (!Leading && Opc != ISD::CTTZ && Opc != ISD::CTTZ_ZERO_UNDEF)
        return false;
    const EVT VT = N->getValueType(0);
    const unsigned Bits = VT.getScalarSizeInBits(), Size = VT.getSizeInBits();
    if ((Bits != 8 && Bits != 16 && Bits != 32) || Size > 128)
        return false;
    SDLoc DL(N);
    SDValue X = N->getOperand(0);
    const uint32_t Mask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    // The bit scan 723 counts a word's leading zeros (32 for 0), as the
    // 64-bit count's expansion reads it on each word. A lane of fewer than
    // 32 bits is taken down to the bottom of a word (708); its bits above
    // are undefined. Its leading zeros are those of the lane masked to its
    // width (696), less the word's zeros above it (694). Its trailing zeros
    // are the ones of ~y & (y - 1) (700, 694, 696), 32 less their leading
    // zeros, y being the lane with a one set just above its width (698),
    // so that the bits above are never counted and a zero lane has its
    // width of them.
    auto count = [&](SDValue Word, unsigned Lane) {
        SDValue V = Lane == 0 ? Word : wordRow(Drovane::DRV0708, DL, Word, Bits * Lane);
        if (Leading) {
            if (Bits == 32)
                return wordScan(DL, V);
            return wordRow(Drovane::DRV0694, DL, wordScan(DL, wordRow(Drovane::DRV0696, DL, V, Mask)), 32 - Bits);
        }
        SDValue Y = Bits < 32 ? wordRow(Drovane::DRV0698, DL, V, uint64_t(1) << Bits) : V;
        SDValue Ones = wordRow(Drovane::DRV0696, DL, wordRow(Drovane::DRV0700, DL, Y, 0xFFFFFFFFu),
                               wordRow(Drovane::DRV0694, DL, Y, 1));
        return wordRow(Drovane::DRV0694, DL, CurDAG->getTargetConstant(32, DL, MVT::i32), wordScan(DL, Ones));
    };
    // Word by word (the sub-registers of a wider vector), each lane's count
    // in its place (706) and joined (698); a count fits its lane.
    const unsigned Lanes = VT.isVector() ? VT.getVectorNumElements() : 1, PerWord = 32 / Bits;
    SmallVector<SDValue, 4> Words;
    for (unsigned First = 0; First < Lanes; First += PerWord) {
        const unsigned Index = First / PerWord;
        SDValue Word =
            Size <= 32 ? X : CurDAG->getTargetExtractSubreg(drovane_piece_subreg(false, Index), DL, MVT::i32, X);
        SDValue Counts;
        for (unsigned Lane = 0; Lane != PerWord && First + Lane < Lanes; ++Lane) {
            SDValue C = count(Word, Lane);
            if (Lane != 0)
                C = wordRow(Drovane::DRV0706, DL, C, Bits * Lane);
            Counts = Counts ? wordRow(Drovane::DRV0698, DL, Counts, C) : C;
        }
        Words.push_back(Counts);
    }
    if (Words.size() == 1) {
        ReplaceNode(N, VT == MVT::i32 ? Words[0].getNode() : wordAs(DL, VT, Words[0]));
        return true;
    }
    const unsigned Class = Words.size() == 2   ? Drovane::GP64RegsRegClassID
                           : Words.size() == 3 ? Drovane::GP96RegsRegClassID
                                               : Drovane::GP128RegsRegClassID;
    SmallVector<SDValue, 9> Ops = {CurDAG->getTargetConstant(Class, DL, MVT::i32)};
    for (unsigned I = 0, E = Words.size(); I != E; ++I) {
        Ops.push_back(Words[I]);
        Ops.push_back(CurDAG->getTargetConstant(drovane_piece_subreg(false, I), DL, MVT::i32));
    }
    ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::REG_SEQUENCE, DL, VT, Ops));
    return true;
}

bool DrovaneDAGToDAGISel::selectWordBitReverse(SDNode *N)
{
    if (N->getOpcode() != ISD::BITREVERSE || N->getValueType(0) != MVT::i32)
        return false;
    SDLoc DL(N);
    // Neighbouring groups of 1, 2, 4 and 8 bits swapped in place (each
    // group's bits masked, one half shifted down, the other up, joined),
    // then the two halves of the word exchanged: every row reads one value
    // and one immediate.
    static const struct {
        unsigned Shift;
        uint32_t Mask;
    } Steps[] = {{1, 0x55555555u}, {2, 0x33333333u}, {4, 0x0F0F0F0Fu}, {8, 0x00FF00FFu}};
    SDValue X = N->getOperand(0);
    for (const auto &S : Steps) {
        SDValue Down = wordRow(Drovane::DRV0696, DL, wordRow(Drovane::DRV0708, DL, X, S.Shift), S.Mask);
        SDValue Up = wordRow(Drovane::DRV0706, DL, wordRow(Drovane::DRV0696, DL, X, S.Mask), S.Shift);
        X = wordRow(Drovane::DRV0698, DL, Down, Up);
    }
    SDValue R =
        wordRow(Drovane::DRV0698, DL, wordRow(Drovane::DRV0708, DL, X, 16), wordRow(Drovane::DRV0706, DL, X, 16));
    ReplaceNode(N, R.getNode());
    return true;
}

bool DrovaneDAGToDAGISel::selectByteLanes(SDNode *N)
{
    const EVT VT = N->getValueType(0);
    if (VT != MVT::v2i8 && VT != MVT::v4i8)
        return false;
    const unsigned Opc = N->getOpcode();
    // The compare of a minimum or maximum: its condition and sign (142
    // "s32", 164 "u32").
    ISD::CondCode CC = ISD::SETLT;
    bool Signed = false;
    switch (Opc) {
    case ISD::MUL:
    case ISD::SHL:
    case ISD::SRL:
    case ISD::UADDSAT:
    case ISD::USUBSAT:
        break;
    case ISD::SRA:
    case ISD::SADDSAT:
    case ISD::SSUBSAT:
        Signed = true;
        break;
    case ISD::SMIN:
    case ISD::SMAX:
        Signed = true;
        LLVM_FALLTHROUGH;
    case ISD::UMIN:
    case ISD::UMAX:
        CC = Opc == ISD::SMIN || Opc == ISD::UMIN ? ISD::SETLT : ISD::SETGT;
        break;
    default:
        return false;
    }
    SDLoc DL(N);
    SDValue Z64 = sharedZero();
    SDValue A = N->getOperand(0), B = N->getOperand(1);
    // Byte K of a word at the bottom of one, extended from 8 bits by sign
    // (shifted to the top and back down arithmetically) or by zero.
    auto lane = [&](SDValue W, unsigned K, bool Sign) {
        if (Sign) {
            SDValue Top = K == 3 ? W : wordRow(Drovane::DRV0706, DL, W, 24 - 8 * K);
            return wordRow(Drovane::DRV0710, DL, Top, 24);
        }
        return wordRow(Drovane::DRV0696, DL, K == 0 ? W : wordRow(Drovane::DRV0708, DL, W, 8 * K), 0xFF);
    };
    const SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i32);
    // The word compare 704 of p and q, a 0/1 truth value; its list holds the
    // condition and the sign (142 "s32", 164 "u32").
    auto compare = [&](SDValue P, SDValue Q, ISD::CondCode Cond, bool Sign) {
        SDValue Ops[] = {P, Z64, Q, Z64,
                         drovane_list_constant(*CurDAG, {drovane_condition_modifier(Cond), uint8_t(Sign ? 142 : 164)})};
        return SDValue(CurDAG->getMachineNode(Drovane::DRV0704, DL, MVT::i32, Ops), 0);
    };
    // p where the truth value c is 1, q where it is 0: q ^ ((p ^ q) & -c).
    auto pick = [&](SDValue C, SDValue P, SDValue Q) {
        return wordRow(
            Drovane::DRV0700, DL, Q,
            wordRow(Drovane::DRV0696, DL, wordRow(Drovane::DRV0700, DL, P, Q), wordRow(Drovane::DRV0694, DL, Zero, C)));
    };
    // Each byte on the word rows, its result's low byte moved back to its
    // place and joined with the others (696, 706, 698).
    SDValue Word;
    for (unsigned K = 0, E = VT.getVectorNumElements(); K != E; ++K) {
        SDValue X = lane(A, K, Signed), R;
        switch (Opc) {
        case ISD::MUL:
            R = wordRow(Drovane::DRV0702, DL, X, lane(B, K, false));
            break;
        case ISD::SHL:
        case ISD::SRL:
        case ISD::SRA: {
            // A byte's shift amount is taken modulo 8, as a narrow shift's is.
            SDValue Amount = wordRow(Drovane::DRV0696, DL, lane(B, K, false), 7);
            const unsigned Row = Opc == ISD::SHL   ? Drovane::DRV0706
                                 : Opc == ISD::SRL ? Drovane::DRV0708
                                                   : Drovane::DRV0710;
            R = wordRow(Row, DL, X, Amount);
            break;
        }
        case ISD::UADDSAT: {
            // A sum above 255 has all its low bits set: s | -(s > 255).
            SDValue Sum = wordRow(Drovane::DRV0692, DL, X, lane(B, K, false));
            SDValue Over = compare(Sum, CurDAG->getTargetConstant(255, DL, MVT::i32), ISD::SETGT, false);
            R = wordRow(Drovane::DRV0698, DL, Sum, wordRow(Drovane::DRV0694, DL, Zero, Over));
            break;
        }
        case ISD::SADDSAT:
        case ISD::SSUBSAT: {
            // The word's exact sum or difference of the bytes' values,
            // clamped to -128 and 127 by two word selects.
            SDValue Exact = wordRow(Opc == ISD::SADDSAT ? Drovane::DRV0692 : Drovane::DRV0694, DL, X, lane(B, K, true));
            auto clamp = [&](SDValue V, int32_t Bound, ISD::CondCode Keep) {
                SDValue Limit = CurDAG->getTargetConstant(uint32_t(Bound), DL, MVT::i32);
                return pick(compare(V, Limit, Keep, true), V, Limit);
            };
            R = clamp(clamp(Exact, 127, ISD::SETLT), -128, ISD::SETGT);
            break;
        }
        case ISD::USUBSAT: {
            // A difference below 0 is 0: d & ((x < y) - 1).
            SDValue Y = lane(B, K, false);
            R = wordRow(Drovane::DRV0696, DL, wordRow(Drovane::DRV0694, DL, X, Y),
                        wordRow(Drovane::DRV0694, DL, compare(X, Y, ISD::SETLT, false), 1));
            break;
        }
        default: {
            SDValue Y = lane(B, K, Signed);
            R = pick(compare(X, Y, CC, Signed), X, Y);
            break;
        }
        }
        R = wordRow(Drovane::DRV0696, DL, R, 0xFF);
        if (K != 0)
            R = wordRow(Drovane::DRV0706, DL, R, 8 * K);
        Word = Word ? wordRow(Drovane::DRV0698, DL, Word, R) : R;
    }
    ReplaceNode(N, wordAs(DL, VT, Word));
    return true;
}
