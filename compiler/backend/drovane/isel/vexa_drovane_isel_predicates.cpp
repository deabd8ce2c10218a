/*
 * Answers the generated matcher's numbered questions about the subtarget and about DAG nodes, and
 * builds the operands that a matched pattern puts into its instruction. Each of the three entry
 * points switches on the number it is given; the small helpers above them do the checks that
 * several numbers share. Modifier lists travel as packed i64 target constants, which are unpacked,
 * extended and packed again here. A predicate answers false when the operand it needs is missing
 * or has the wrong kind, except for the negated ones, while a transform then hands its input back
 * unchanged. Nothing is kept between calls, so the numbers can be asked for in any order.
 */
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetLowering.h>

using namespace llvm;

namespace {

// The modifier value each list-extending transform appends; 0 for the
// transforms that do something else.
constexpr uint8_t AppendedValue[126] = {
    0,   76,  80,  0,   114, 87,  84,  83,  106, 102, 73,  113, 86,  190, 147, 180, // 0-15
    0,   141, 142, 95,  77,  78,  167, 174, 176, 163, 164, 20,  125, 89,  139, 182, // 16-31
    161, 108, 136, 140, 58,  109, 183, 185, 0,   0,   0,   0,   0,   0,   0,   0,   // 32-47
    31,  38,  46,  22,  24,  23,  35,  42,  52,  44,  26,  0,   0,   0,   0,   0,   // 48-63
    0,   115, 1,   8,   2,   7,   3,   12,  13,  14,  15,  17,  18,  70,  160, 0,   // 64-79
    0,   0,   0,   0,   0,   0,   4,   21,  16,  19,  0,   91,  33,  50,  85,  110, // 80-95
    107, 32,  34,  36,  37,  39,  40,  41,  47,  48,  49,  51,  29,  30,  144, 187, // 96-111
    0,   0,   0,   65,  66,  64,  138, 137, 0,   0,   0,   90,  68,  0,             // 112-125
};

// Bits of the flags word read by transforms 45, 46, 64 and 125. Bit 28 adds the value 149 at the
// end of a list; bit 29 leaves out the leading 62.
constexpr uint64_t FlagHasSuffix = uint64_t(1) << 28;
constexpr uint64_t FlagNoPrefix = uint64_t(1) << 29;

bool pOperandConstant(const SDNode *N, unsigned I, uint64_t &Out)
{
    // The range check comes first, so a node with too few operands gives false instead of an
    // out-of-range read. Out is written only on success.
    return I < N->getNumOperands() && drovane_constant_value(N->getOperand(I), Out);
}

bool pConstantBelow(const SDNode *N, unsigned I, uint64_t Bound)
{
    uint64_t C;
    return pOperandConstant(N, I, C) && C < Bound;
}

// Operand 4 as a constant: whether it is one, and whether it is 60 or 61.
bool pOperand4Is60Or61(const SDNode *N, bool &IsConstant)
{
    uint64_t C = 0;
    IsConstant = pOperandConstant(N, 4, C);
    return IsConstant && (C == 60 || C == 61);
}

bool pFlagsField(const SDNode *N)
{
    uint64_t V;
    if (!pOperandConstant(N, 2, V))
        return false;
    // Bits 12 to 14 of operand 2 decide. 0x5000 holds 5 and passes; 7 passes only with bits 20 and
    // 22 both set, so 0x507000 passes and 0x107000 does not.
    uint64_t Field = (V >> 12) & 7;
    return Field == 5 || (Field == 7 && (V >> 20 & 1) && (V >> 22 & 1));
}

bool pAllowsRewrite(const SDNode *N)
{
    // Either flag is enough; the node needs no other fast-math permission.
    return N->getFlags().hasAllowReassociation() || N->getFlags().hasAllowContract();
}

// The exponent k of a finite FP value of magnitude 2^k.
bool pPowerOfTwo(const APFloat &V, int &Exponent)
{
    // Zero, infinities and NaNs have no usable exponent and are turned away before ilogb sees
    // them.
    if (!V.isFiniteNonZero())
        return false;
    APFloat Magnitude = abs(V);
    // ilogb rounds the exponent down, so 2^K has to be rebuilt and compared. 0.25 gives K = -2 and
    // matches; 6.0 gives K = 2, but 4.0 is not 6.0, so it fails.
    int K = ilogb(Magnitude);
    APFloat One(Magnitude.getSemantics(), 1);
    if (scalbn(One, K, APFloat::rmNearestTiesToEven).compare(Magnitude) != APFloat::cmpEqual)
        return false;
    Exponent = K;
    return true;
}

// V is taken by value, so the constant in the DAG is not changed. The loss of precision is not
// reported, and the mode matters: the double 0.1 rounds to a slightly larger float by nearest, and
// to a smaller one toward zero.
APFloat pToSingle(APFloat V, APFloat::roundingMode Mode)
{
    bool Lost = false;
    V.convert(APFloat::IEEEsingle(), Mode, &Lost);
    return V;
}

// Operand 0 of node 38 and transform 122: operand 1 when operand 0 is an
// fp_round.
const ConstantFPSDNode *pRoundedSource(const SDNode *N)
{
    if (N->getNumOperands() == 0)
        return nullptr;
    SDValue Op = N->getOperand(0);
    if (Op.getOpcode() == ISD::FP_ROUND && N->getNumOperands() > 1)
        Op = N->getOperand(1);
    return dyn_cast<ConstantFPSDNode>(Op);
}

bool pMemoryType(const SDNode *N, MVT VT)
{
    const auto *M = dyn_cast<MemSDNode>(N);
    // This compares the type in memory, not the type of the result: a load that extends an i8 to
    // i32 counts as i8.
    return M && M->getMemoryVT() == VT;
}

bool pLoadExtension(const SDNode *N, ISD::LoadExtType Ext)
{
    const auto *L = dyn_cast<LoadSDNode>(N);
    return L && L->getExtensionType() == Ext;
}

// The list Packed with Value appended, as an i64 target constant.
SDValue pAppend(SelectionDAG &DAG, uint64_t Packed, uint8_t Value)
{
    // The old values are unpacked and appended to a fresh list in their old order, with the new
    // value last. Six old values still leave room for one, which makes seven the longest list
    // built here.
    SmallVector<uint8_t, 8> Values = drovane_modifier_list_values(Packed);
    // A full list cannot take another value; it stays as it is.
    if (Values.size() >= 7)
        return DAG.getTargetConstant(Packed, SDLoc(), MVT::i64);
    DrovaneModifierList List;
    for (uint8_t Old : Values)
        List.append(Old);
    List.append(Value);
    return DAG.getTargetConstant(List.packed(), SDLoc(), MVT::i64);
}

// Encodes a level as one or two values. 0 gives Zero, 1 gives One, 2 and 3 give Lead with 120 or
// 121, and 4 to 7 give Rest with 120 to 123. Larger levels are clamped to 7, so 9 gives Rest with
// 123.
SDValue pLevelList(SelectionDAG &DAG, uint64_t C, uint8_t Zero, uint8_t One, uint8_t Lead, uint8_t Rest)
{
    if (C == 0)
        return drovane_list_constant(DAG, {Zero});
    if (C == 1)
        return drovane_list_constant(DAG, {One});
    if (C <= 3)
        return drovane_list_constant(DAG, {Lead, uint8_t(118 + C)});
    return drovane_list_constant(DAG, {Rest, uint8_t(116 + std::min<uint64_t>(C, 7))});
}

// The order of the values is fixed: 62, 68, 155, 149, of which only 155 is always present. With
// bit 28 alone set, transform 45 gives all four; with bit 29 alone set, it gives 68 and 155.
SDValue pFlagsList(SelectionDAG &DAG, bool Prefix, bool WithFirst, uint64_t Flags)
{
    DrovaneModifierList List;
    if (Prefix)
        List.append(62);
    if (WithFirst)
        List.append(68);
    List.append(155);
    if (Flags & FlagHasSuffix)
        List.append(149);
    return DAG.getTargetConstant(List.packed(), SDLoc(), MVT::i64);
}

// Replaces a power of two by its exponent, provided that its sign is the one asked for. With
// Negative set, -8.0 becomes 3 and 8.0 comes back unchanged. A splat vector is accepted as well,
// but the result is a scalar i32.
SDValue pExponent(SelectionDAG &DAG, SDValue V, bool Negative)
{
    const ConstantFPSDNode *C = isConstOrConstSplatFP(V);
    int K = 0;
    if (!C || C->getValueAPF().isNegative() != Negative || !pPowerOfTwo(C->getValueAPF(), K))
        return V;
    return DAG.getConstant(K, SDLoc(V), MVT::i32);
}

} // namespace

// The ordered codes share a value with those that leave the NaN case open, but not-equal pairs
// with the unordered SETUNE. Codes such as SETONE or the unsigned SETULT give 0, so a caller has
// to check for 0 before using the result.
uint8_t llvm::drovane_condition_modifier(ISD::CondCode CC)
{
    switch (CC) {
    case ISD::SETOEQ:
    case ISD::SETEQ:
        return 73;
    case ISD::SETOGT:
    case ISD::SETGT:
        return 84;
    case ISD::SETOGE:
    case ISD::SETGE:
        return 83;
    case ISD::SETOLT:
    case ISD::SETLT:
        return 106;
    case ISD::SETOLE:
    case ISD::SETLE:
        return 102;
    case ISD::SETUNE:
    case ISD::SETNE:
        return 113;
    default:
        return 0;
    }
}

bool llvm::drovane_constant_value(SDValue V, uint64_t &Out)
{
    const auto *C = dyn_cast<ConstantSDNode>(V);
    if (!C)
        return false;
    // The raw word is zero-extended, not sign-extended: an i32 constant of -1 reads as 0xffffffff.
    // Comparisons with a bound are therefore unsigned.
    Out = C->getAPIntValue().getRawData()[0];
    return true;
}

SDValue llvm::drovane_list_constant(SelectionDAG &DAG, std::initializer_list<uint8_t> Values)
{
    DrovaneModifierList List;
    for (uint8_t V : Values)
        List.append(V);
    return DAG.getTargetConstant(List.packed(), SDLoc(), MVT::i64);
}

// Numbers 0 and 1, 10 and 11, and 17 and 18 are opposites, so exactly one of each pair holds for a
// given subtarget. 12 always holds, and 13 falls through to false.
bool llvm::drovane_pattern_predicate(const DrovaneSubtarget &ST, unsigned Number)
{
    switch (Number) {
    case 0:
        return !ST.Pointers32;
    case 1:
        return ST.Pointers32;
    case 2:
        return ST.isa_implements_sample_location_message_preloads;
    case 3:
        return ST.isa_implements_instruction_idp;
    case 4:
        return ST.isa_implements_instructions_fma_pipe_integer_additions;
    case 5:
        return ST.isa_implements_instructions_add_pipe_compare_and_additions;
    case 6:
        return ST.isa_implements_instructions_insert_extract;
    case 7:
        return ST.isa_implements_instructions_table2;
    case 8:
        return ST.isa_implements_instruction_permute;
    case 9:
        return ST.isa_implements_instructions_shift_add;
    case 10:
        return !ST.isa_implements_instruction_imuld;
    case 11:
        return ST.isa_implements_instruction_imuld;
    case 12:
        return true;
    case 14:
        return ST.isa_implements_instructions_fp64;
    case 15:
        return ST.isa_implements_instructions_fma_pipe_all_comparisons;
    case 16:
        return ST.isa_implements_instruction_clper;
    case 17:
        return ST.pixelformatdescriptor_v7;
    case 18:
        return !ST.pixelformatdescriptor_v7;
    default:
        return false;
    }
}

bool llvm::drovane_node_predicate(SelectionDAG &DAG, SDNode *N, unsigned Number)
{
    uint64_t C = 0;
    bool IsConstant = false;
    switch (Number) {
    case 0:
        return N->hasOneUse();
    case 1:
        return drovane_constant_value(SDValue(N, 0), C) && C == 0x3f800000;
    case 2:
        return drovane_constant_value(SDValue(N, 0), C) && C == 0;
    case 3: {
        const auto *F = dyn_cast<ConstantFPSDNode>(N);
        // isZero accepts negative zero as well as positive zero.
        return F && F->getValueAPF().isZero();
    }
    case 4: {
        const auto *F = dyn_cast<ConstantFPSDNode>(N);
        // The value is rounded to single precision before the comparison, so a double such as 1 +
        // 2^-30 also counts as 1.0.
        return F &&
               pToSingle(F->getValueAPF(), APFloat::rmNearestTiesToEven).compare(APFloat(1.0f)) == APFloat::cmpEqual;
    }
    case 5:
    case 17: {
        // LSBaseSDNode covers plain loads and stores only; other memory nodes, such as atomics,
        // give false.
        const auto *M = dyn_cast<LSBaseSDNode>(N);
        return M && M->getAddressingMode() == ISD::UNINDEXED;
    }
    case 6:
        return pLoadExtension(N, ISD::NON_EXTLOAD);
    case 7:
        return pLoadExtension(N, ISD::EXTLOAD);
    case 8:
        return pMemoryType(N, MVT::i1);
    case 9:
        return pMemoryType(N, MVT::i8);
    case 10:
        return pLoadExtension(N, ISD::SEXTLOAD);
    case 11:
        return pLoadExtension(N, ISD::ZEXTLOAD);
    case 12:
        return pMemoryType(N, MVT::i16);
    case 13:
        return pMemoryType(N, MVT::i32);
    case 14:
        return drovane_constant_value(SDValue(N, 0), C) && C >= 1 && C <= 7;
    case 15:
        return true;
    case 16:
        return drovane_constant_value(SDValue(N, 0), C) && C < (uint64_t(1) << 32);
    case 18:
    case 19: {
        const auto *S = dyn_cast<StoreSDNode>(N);
        // 19 wants a truncating store and 18 one that stores its full value; a node that is not a
        // store fails both.
        return S && S->isTruncatingStore() == (Number == 19);
    }
    case 20:
        return pMemoryType(N, MVT::i64);
    case 21:
        return pConstantBelow(N, 3, 16) && pOperand4Is60Or61(N, IsConstant);
    case 23:
    case 26:
        return pOperand4Is60Or61(N, IsConstant);
    case 24:
    case 27:
        // The order matters: the call on the left sets IsConstant, which is read on its right. For
        // operand 4, 60 satisfies 23 and 26, 5 satisfies 24 and 27, and a value that is not a
        // constant satisfies none of them.
        return !pOperand4Is60Or61(N, IsConstant) && IsConstant;
    case 25:
        // The constant is looked for in the last operand, wherever that is, so the check also
        // works for nodes of varying length.
        return N->getNumOperands() > 0 && pConstantBelow(N, N->getNumOperands() - 1, 20);
    case 28: {
        if (N->getNumOperands() < 2)
            return false;
        // When both operands are multiplications, only operand 0 is looked at. When operand 0 is
        // not one, operand 1 is taken without checking its opcode, so the pattern itself has to
        // ensure that it is a MUL.
        SDValue Mul = N->getOperand(0).getOpcode() == ISD::MUL ? N->getOperand(0) : N->getOperand(1);
        return Mul.hasOneUse();
    }
    case 29:
    case 30:
        return N->getNumOperands() >= 2 && N->getOperand(1).getOpcode() == ISD::SETCC;
    case 31:
    case 32:
        // Function kind 2 satisfies 31, and any other kind satisfies 32.
        return (drovane_function_info(DAG.getMachineFunction()).getFunctionKind() == 2) == (Number == 31);
    case 33:
    case 35:
        return pFlagsField(N);
    case 34:
        // As a plain negation, this also holds when operand 2 is missing or not a constant.
        return !pFlagsField(N);
    case 36: {
        const ConstantFPSDNode *F = N->getNumOperands() >= 2 ? isConstOrConstSplatFP(N->getOperand(1)) : nullptr;
        int K;
        // K only receives the exponent and is dropped. A splat vector passes here, whereas 37
        // below takes a scalar constant only.
        return F && pAllowsRewrite(N) && !F->getValueAPF().isNegative() && pPowerOfTwo(F->getValueAPF(), K);
    }
    case 37: {
        const auto *F = N->getNumOperands() >= 2 ? dyn_cast<ConstantFPSDNode>(N->getOperand(1)) : nullptr;
        return F && pAllowsRewrite(N) && F->isExactlyValue(-2.0);
    }
    case 38: {
        const ConstantFPSDNode *F = pRoundedSource(N);
        if (!F)
            return false;
        DAG.getTargetConstantFP(pToSingle(F->getValueAPF(), APFloat::rmTowardZero), SDLoc(N), MVT::f32);
        return true;
    }
    case 39:
        return pConstantBelow(N, 3, 16);
    default:
        // Number 22 and unlisted numbers end here. It is the counterpart of 21: operand 3 is below
        // 16 in both, but operand 4 has to be a constant other than 60 and 61.
        return pConstantBelow(N, 3, 16) && !pOperand4Is60Or61(N, IsConstant) && IsConstant;
    }
}

SDValue llvm::drovane_node_transform(SelectionDAG &DAG, SDValue V, unsigned Number)
{
    SDNode *N = V.getNode();
    SDLoc DL(N);
    uint64_t C = 0;
    bool IsConstant = drovane_constant_value(V, C);
    // The table is asked before the switch, so a case below is reached only if its entry is 0. The
    // entries are single bytes, which makes sizeof the number of entries. Transform 1, for
    // instance, appends 76 to the list in V.
    if (Number < sizeof(AppendedValue) && AppendedValue[Number])
        return IsConstant ? pAppend(DAG, C, AppendedValue[Number]) : V;
    switch (Number) {
    case 16:
        if (const auto *FI = dyn_cast<FrameIndexSDNode>(N))
            return DAG.getTargetFrameIndex(FI->getIndex(), MVT::i64);
        return V;
    // 0x3c00 becomes 0x3c003c00; the largest product is 0xffffffff, so it always fits in 32 bits.
    case 40:
        // The low half in both halves of the word.
        return IsConstant ? DAG.getTargetConstant((C & 0xffff) * 0x10001, DL, MVT::i32) : V;
    case 41:
        // An integer constant has its low 32 bits reinterpreted as a float, whereas an FP constant
        // is converted by value, rounding to nearest.
        if (IsConstant)
            return DAG.getTargetConstantFP(APFloat(APFloat::IEEEsingle(), APInt(32, C & 0xffffffff)), DL, MVT::f32);
        if (const auto *F = dyn_cast<ConstantFPSDNode>(N))
            return DAG.getTargetConstantFP(pToSingle(F->getValueAPF(), APFloat::rmNearestTiesToEven), DL, MVT::f32);
        return V;
    case 43:
        // A level of 5 gives 175, 121 here and 166, 121 in transform 44.
        return IsConstant ? pLevelList(DAG, C, 176, 179, 166, 175) : V;
    case 44:
        return IsConstant ? pLevelList(DAG, C, 167, 176, 179, 166) : V;
    case 45:
        return IsConstant ? pFlagsList(DAG, !(C & FlagNoPrefix), true, C) : V;
    case 46:
        // Unlike 45, this reads the flags from operand 0 of the node, overwriting the C taken from
        // V itself.
        if (!pOperandConstant(N, 0, C))
            return V;
        return pFlagsList(DAG, !(C & FlagNoPrefix), false, C);
    case 60:
    case 61:
    case 62: {
        static constexpr uint32_t Low[] = {25, 9, 1};
        // C goes into the upper half and the fixed number into the lower one: C = 3 gives 196633
        // for 60 and 196609 for 62. The cast to 32 bits drops whatever C holds above its low 16
        // bits.
        return IsConstant ? DAG.getTargetConstant(uint32_t(C * 65536 + Low[Number - 60]), DL, MVT::i32) : V;
    }
    case 63:
        // The remainder keeps the shift below the word size, so 35 sets bit 3 and gives 8.
        return IsConstant ? DAG.getTargetConstant(uint32_t(1) << (C % 32), DL, MVT::i32) : V;
    case 64:
        if (!pOperandConstant(N, 0, C))
            return V;
        // Without bit 28 the result is still a list constant, only with no values in it.
        return C & FlagHasSuffix ? drovane_list_constant(DAG, {149}) : drovane_list_constant(DAG, {});
    case 90:
        if (const auto *JT = dyn_cast<JumpTableSDNode>(N))
            return DAG.getTargetJumpTable(JT->getIndex(),
                                          DAG.getTargetLoweringInfo().getPointerTy(DAG.getDataLayout()));
        return V;
    case 112:
        // Only the type of V counts, so this works for values that are not constants: i32 gives
        // 31, and a vector of i16 gives 15.
        return DAG.getTargetConstant(V.getValueType().getScalarSizeInBits() - 1, DL, MVT::i32);
    case 113:
    case 114:
        return pExponent(DAG, V, Number == 114);
    case 120:
        return DAG.getTargetConstant(0, DL, MVT::i64);
    case 121:
        if (const auto *F = dyn_cast<ConstantFPSDNode>(N))
            return DAG.getTargetConstantFP(APFloat::getZero(APFloat::IEEEsingle(), F->isNegative()), DL, MVT::f32);
        return V;
    case 122:
        if (const auto *F = dyn_cast<ConstantFPSDNode>(N))
            return DAG.getTargetConstantFP(pToSingle(F->getValueAPF(), APFloat::rmTowardZero), DL, MVT::f32);
        return V;
    case 125: {
        uint64_t Flags = 0;
        // V carries the packed list in operand 0 and the flags in operand 1, and both have to be
        // constants. If bit 28 is clear, the list is passed on as it is; otherwise 149 goes at its
        // end, unless the list is already full.
        if (!pOperandConstant(N, 0, C) || !pOperandConstant(N, 1, Flags))
            return V;
        if (!(Flags & FlagHasSuffix))
            return DAG.getTargetConstant(C, SDLoc(), MVT::i64);
        return pAppend(DAG, C, 149);
    }
    default:
        // 3, 42, 47, 59 and 79-85 pass their input on.
        return V;
    }
}
