// Hand selection of what fragment shaders end in and no pattern can write:
// the depth and stencil emits, the discard, the texture operations and the
// jump through a code address.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"

using namespace llvm;

// "llvm.drovane.1663" (690: depth, stencil, coverage), 1662 (691: depth,
// coverage) and 1623 (692: stencil, coverage), each giving the coverage
// word of the colour writes. They take the pseudos the custom inserter
// expands into message 691: 323, 324 and 309. Those read their values as
// the pseudo's operands 1, 2 and 3 in turn, over the source and modifier
// slots alike, which a pattern cannot fill (a modifier slot is typed as an
// immediate); the unused slots and the trailing operand are 0.
void DrovaneDAGToDAGISel::selectDepthStencilEmit(SDNode *N)
{
    SDLoc DL(N);
    const unsigned Kind = DrovaneISD::kindOf(N->getOpcode());
    const unsigned Opcode = Kind == 690 ? Drovane::DRV0323 : Kind == 691 ? Drovane::DRV0324 : Drovane::DRV0309;
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SmallVector<SDValue, 6> Ops(N->op_begin() + 1, N->op_end());
    Ops.resize(5, Zero);
    Ops.push_back(N->getOperand(0));
    MachineSDNode *New = CurDAG->getMachineNode(Opcode, DL, N->getVTList(), Ops);
    CurDAG->setNodeMemRefs(New, {cast<MemSDNode>(N)->getMemOperand()});
    ReplaceNode(N, New);
}

// The discard (chain, the condition as a word): no row takes one source and
// no definition, so it takes the first of the message rows that both load
// and store without a tie (1137), the condition in its first source and 0
// in its second; the row's definition is left unread. Its store flag keeps
// it where the chain put it.
void DrovaneDAGToDAGISel::selectDiscard(SDNode *N)
{
    SDLoc DL(N);
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SDValue Ops[] = {N->getOperand(1), Zero, CurDAG->getTargetConstant(0, DL, MVT::i32), Zero, Zero, N->getOperand(0)};
    MachineSDNode *New = CurDAG->getMachineNode(Drovane::DRV1137, DL, MVT::i32, MVT::Other, Ops);
    CurDAG->setNodeMemRefs(New, {cast<MemSDNode>(N)->getMemOperand()});
    ReplaceUses(SDValue(N, 0), SDValue(New, 1));
    CurDAG->RemoveDeadNode(N);
}

// The colour write of "llvm.drovane.1396" and 1648 in a fragment shader
// (687: chain, the colour, the two words of the slot's uniform, the render
// target, the coverage). The colour goes to its render target's blend
// descriptor as a blend message: pseudo 184 for four 16-bit lanes, 185 for
// four 32-bit ones. The descriptor's two words are the message's last two
// sources, each named by the descriptor's own name (the blend return points
// know a descriptor by that pointer, and both words share one uniform
// slot); the pseudo keeps the render target and the coverage. The slot's
// uniform words are the store form's address and go unused. Other kinds
// keep the store of DrovanePatternsShader.td.
bool DrovaneDAGToDAGISel::selectColourOutput(SDNode *N)
{
    SDLoc DL(N);
    SDValue Colour = N->getOperand(1);
    const auto *Target = dyn_cast<ConstantSDNode>(N->getOperand(4));
    const unsigned Bits = Colour.getValueSizeInBits();
    if (Target == nullptr || Target->getZExtValue() > 7 || (Bits != 64 && Bits != 128))
        return false;
    const unsigned Index = unsigned(Target->getZExtValue());
    const DrovaneFauSpecial *Descriptor = drovane_fau_special_by_code(8 + Index);
    if (Descriptor == nullptr)
        return false;
    SDValue Name = CurDAG->getTargetExternalSymbol(Descriptor->Name, MVT::i32);
    SDValue Ops[] = {Colour,
                     Name,
                     Name,
                     CurDAG->getTargetConstant(Index, DL, MVT::i64),
                     N->getOperand(5),
                     CurDAG->getTargetConstant(0, DL, MVT::i64),
                     N->getOperand(0)};
    // The pseudos may load but not store, so the colour write's memory
    // operand stays behind; the chain orders the pseudo, and the blend
    // message it becomes stores.
    ReplaceNode(N, CurDAG->getMachineNode(Bits == 64 ? Drovane::DRV0184 : Drovane::DRV0185, DL, MVT::Other, Ops));
    return true;
}

namespace {

// The reload row whose definition holds Words 32-bit words.
unsigned pReloadRow(unsigned Words)
{
    return Words <= 1   ? Drovane::DRV1806
           : Words == 2 ? Drovane::DRV1808
           : Words == 3 ? Drovane::DRV1820
                        : Drovane::DRV1825;
}

// Sources At and At + 1, one word each, as one register pair in their
// place; a constant is moved into its register first. False when either
// is wider than a word.
bool pPairWords(SelectionDAG &DAG, SmallVectorImpl<SDValue> &Sources, unsigned At, SDValue Zero)
{
    SDLoc DL(Sources[At]);
    SDValue Words[2];
    for (unsigned I = 0; I != 2; ++I) {
        SDValue Op = Sources[At + I];
        if (Op.getValueSizeInBits() > 32)
            return false;
        if (const auto *C = dyn_cast<ConstantSDNode>(Op)) {
            SDValue Move[] = {DAG.getTargetConstant(C->getZExtValue(), DL, MVT::i32), Zero, Zero};
            Op = SDValue(DAG.getMachineNode(Drovane::DRV0979, DL, MVT::i32, Move), 0);
        }
        Words[I] = Op;
    }
    SDValue Ops[] = {DAG.getTargetConstant(Drovane::GP64RegsRegClassID, DL, MVT::i32), Words[0],
                     DAG.getTargetConstant(Drovane::subreg_0, DL, MVT::i32), Words[1],
                     DAG.getTargetConstant(Drovane::subreg_1, DL, MVT::i32)};
    Sources[At] = SDValue(DAG.getMachineNode(TargetOpcode::REG_SEQUENCE, DL, MVT::i64, Ops), 0);
    Sources.erase(Sources.begin() + At + 1);
    return true;
}

} // namespace

// A texture operation is a message that reads the texture and returns up
// to four words, as the varying loads are: it takes the reload row of its
// result's size (1806 one word, 1808 two, 1820 three, 1825 four) and its
// operands in the row's four address sources (a constant as an immediate
// there, unused sources 0). The general operations (323 on: coordinate,
// second value, the indices that are not constants, the further operands
// packed into one vector, the 32-bit texture word last) return an untyped
// value whose width the word's result-width field (bits 28-31) gives; the
// word keeps its place as the last source, a constant of the clause. It
// cannot sit in the trailing operand: that list's low four bits name the
// temporary a split part writes, and the word's index field (0xC to 0xF)
// would read as one. The compact ones (331-333: the 64-bit descriptor,
// coordinate, second value, the two indices, at most one further operand)
// return their own type; their four or more values fill the sources, so
// the descriptor stays in the trailing operand.
bool DrovaneDAGToDAGISel::selectTextureOp(SDNode *N)
{
    SDLoc DL(N);
    const unsigned Kind = DrovaneISD::kindOf(N->getOpcode());
    const bool Compact = Kind >= 331;
    const unsigned NumOps = N->getNumOperands();
    if (NumOps < 2)
        return false;
    const unsigned WordOp = Compact ? 0 : NumOps - 1;
    const auto *Word = dyn_cast<ConstantSDNode>(N->getOperand(WordOp));
    if (Word == nullptr)
        return false;
    unsigned Words;
    EVT VT = N->getValueType(0);
    if (Compact) {
        Words = unsigned((VT.getSizeInBits() + 31) / 32);
    } else {
        // The result is read through a sub-register (node 289), which a
        // one-word register has none of: a one-word result takes the
        // two-word row.
        const uint64_t Width = (Word->getZExtValue() >> 28) & 0xF;
        Words = Width == 0x1 || Width == 0x3 ? 2 : 4;
    }
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SmallVector<SDValue, 6> Sources;
    for (unsigned I = 0; I != NumOps; ++I) {
        if (Compact && I == WordOp)
            continue;
        SDValue Op = N->getOperand(I);
        // One further operand is packed as a one-lane vector, a type that
        // has no register class: the operand itself is that word.
        if (Op.getOpcode() == DrovaneISD::INSERT_SUBREG32 && Op.getValueType().isVector() &&
            Op.getValueType().getVectorNumElements() == 1 && Op.getOperand(0).isUndef())
            Op = Op.getOperand(1);
        Sources.push_back(Op);
    }
    // The row has four sources. An operation with more values (a general
    // one with both indices not constants, or one and further operands; a
    // compact one with a further operand) gives one-word values in register
    // pairs: a general one's two indices first, then the coordinate and the
    // second value, so the word stays the last source and a compact one's
    // indices stay immediates.
    const unsigned Indices = Compact ? 0 : NumOps - 3 - (Kind > 323 ? 1 : 0);
    if (Sources.size() > 4 && Indices == 2 && !pPairWords(*CurDAG, Sources, 2, Zero))
        return false;
    if (Sources.size() > 4 && !pPairWords(*CurDAG, Sources, 0, Zero))
        return false;
    if (Sources.size() > 4)
        return false;
    for (SDValue &Op : Sources)
        if (const auto *C = dyn_cast<ConstantSDNode>(Op))
            Op = CurDAG->getTargetConstant(C->getZExtValue(), DL, MVT::i64);
    SmallVector<SDValue, 9> Ops;
    for (unsigned I = 0; I != 4; ++I) {
        Ops.push_back(I < Sources.size() ? Sources[I] : Zero);
        Ops.push_back(Zero);
    }
    Ops.push_back(Compact ? CurDAG->getTargetConstant(Word->getZExtValue(), DL, MVT::i64) : Zero);
    MachineSDNode *New = CurDAG->getMachineNode(pReloadRow(Words), DL, VT, Ops);
    // Users are selected first: the extractions of the untyped result are
    // machine nodes already. One that takes the whole register takes no
    // sub-register of it (the register class has none that wide): it is a
    // copy to the class instead.
    if (!Compact) {
        SmallVector<SDNode *, 4> Whole;
        for (SDNode *User : N->uses())
            if (User->isMachineOpcode() && User->getMachineOpcode() == TargetOpcode::EXTRACT_SUBREG &&
                User->getValueType(0).getSizeInBits() == 32 * Words)
                Whole.push_back(User);
        for (SDNode *User : Whole) {
            const unsigned Class = Words == 2 ? Drovane::GP64RegsRegClassID : Drovane::GP128RegsRegClassID;
            CurDAG->SelectNodeTo(User, TargetOpcode::COPY_TO_REGCLASS, User->getValueType(0), SDValue(N, 0),
                                 CurDAG->getTargetConstant(Class, DL, MVT::i32));
        }
    }
    ReplaceNode(N, New);
    return true;
}

// The call with forwarded registers (315: chain, the callee word, the
// argument tuple's register, the forwarded preload registers R48-R63,
// glue) never returns, so it takes the transfer pseudo of the tuple's size
// (320-322 for Q0, P0, D0): the value the call sequence copied into the
// tuple, the callee word and the mask of the forwarded registers as a word,
// then those registers, which stay live into the transfer.
void DrovaneDAGToDAGISel::selectForwardedCall(SDNode *N)
{
    SDLoc DL(N);
    unsigned E = N->getNumOperands();
    SDValue Glue;
    if (N->getOperand(E - 1).getValueType() == MVT::Glue)
        Glue = N->getOperand(--E);
    unsigned Tuple = 0;
    uint32_t Mask = 0;
    SmallVector<SDValue, 8> Forwarded;
    for (unsigned I = 2; I != E; ++I) {
        const auto *R = dyn_cast<RegisterSDNode>(N->getOperand(I));
        if (R == nullptr)
            continue;
        const unsigned Reg = R->getReg();
        if (Reg >= Drovane::R48 && Reg <= Drovane::R48 + 15) {
            Mask |= 1u << (Reg - Drovane::R48);
            Forwarded.push_back(N->getOperand(I));
        } else if (Reg == Drovane::Q0 || Reg == Drovane::P0 || Reg == Drovane::D0) {
            Tuple = Reg;
        }
    }
    SDValue Argument;
    for (SDNode *G = Glue.getNode(); G != nullptr && G->getOpcode() == ISD::CopyToReg;) {
        if (cast<RegisterSDNode>(G->getOperand(1))->getReg() == Tuple) {
            Argument = G->getOperand(2);
            break;
        }
        const SDValue Last = G->getOperand(G->getNumOperands() - 1);
        G = Last.getValueType() == MVT::Glue ? Last.getNode() : nullptr;
    }
    if (Tuple == 0 || Argument.getNode() == nullptr)
        report_fatal_error("forwarded call without its argument tuple");
    const unsigned Opcode = Tuple == Drovane::Q0   ? Drovane::DRV0320
                            : Tuple == Drovane::P0 ? Drovane::DRV0321
                                                   : Drovane::DRV0322;
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i32);
    SDValue MaskWord(CurDAG->getMachineNode(Drovane::DRV0979, DL, MVT::i32,
                                            {CurDAG->getTargetConstant(Mask, DL, MVT::i32), Zero, Zero}),
                     0);
    SmallVector<SDValue, 12> Ops{Argument, N->getOperand(1), MaskWord};
    Ops.append(Forwarded.begin(), Forwarded.end());
    Ops.push_back(N->getOperand(0));
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, N->getVTList(), Ops));
}
