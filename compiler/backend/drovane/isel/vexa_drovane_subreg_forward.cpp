/*
 * Tracks, for each register word of a value, which word of which earlier value it came from, and
 * rewrites readers to take it from there. visit() derives records for the sub-register, byte-lane
 * and small BUILD_VECTOR nodes from the records of their operands; rewrite() and rewriteExtract()
 * then use them to replace operands. An origin carries through a chain only when operands are
 * visited before their readers, since seeded() makes a value without a record its own origin.
 */
#include "compiler/backend/drovane/isel/vexa_drovane_subreg_forward.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"

#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>

using namespace llvm;

namespace {

constexpr unsigned WordIndex[4] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3};
constexpr uint32_t Identity = 0x03020100;

// The word position of a sub-register index; -1 for any other index.
int pWordOf(uint64_t Index)
{
    for (int W = 0; W < 4; ++W)
        if (WordIndex[W] == Index)
            return W;
    return -1;
}

// Keeps the bytes that a value of the given size leaves in its last word.
uint32_t pRestrict(uint32_t Bytes, uint64_t Bits)
{
    // A size that fills its last word, such as 64 bits, leaves the mask alone. 48 bits gives 48 %
    // 32 = 16, so 0x03020100 becomes 0xFFFF0100 and the top two lanes hold nothing.
    switch (Bits % 32) {
    case 8:
        return Bytes | 0xFFFFFF00;
    case 16:
        return Bytes | 0xFFFF0000;
    case 24:
        return Bytes | 0xFF000000;
    default:
        return Bytes;
    }
}

// True when the low one to four lanes are in place and the rest hold nothing, so the source word
// can stand in for the value without a shift. 0xFFFF0100 passes; 0xFFFFFF02, where byte 2 has
// moved to lane 0, does not.
bool pPrefixIdentity(uint32_t Bytes)
{
    return Bytes == 0x03020100 || Bytes == 0xFF020100 || Bytes == 0xFFFF0100 || Bytes == 0xFFFFFF00;
}

bool pSameWords(const DrovaneSubregForwardWalker::Record &A, const DrovaneSubregForwardWalker::Record &B)
{
    if (A.Count != B.Count)
        return false;
    for (unsigned I = 0; I < A.Count; ++I)
        if (A.Words[I].Index != B.Words[I].Index || A.Words[I].Source != B.Words[I].Source ||
            A.Words[I].Bytes != B.Words[I].Bytes)
            return false;
    return true;
}

} // namespace

// The cache holds bare node pointers, so without this indexConstant() would hand out a deleted
// node.
void DrovaneSubregForwardWalker::ConstantGuard::NodeDeleted(SDNode *node, SDNode *)
{
    for (SDNode *&C : Cache)
        if (C == node)
            C = nullptr;
}

// Guard keeps a reference to Indices and registers with the DAG when constructed; LLVM requires
// such listeners to be destroyed in the reverse order of their creation.
DrovaneSubregForwardWalker::DrovaneSubregForwardWalker(SelectionDAG &dag, uint32_t topDown,
                                                       const TargetLowering &lowering)
    : DrovaneDAGWalker(dag, topDown), Lowering(lowering), Guard(dag, Indices)
{
}

DrovaneSubregForwardWalker::~DrovaneSubregForwardWalker() = default;

const DrovaneSubregForwardWalker::Record *DrovaneSubregForwardWalker::recordOf(SDValue value) const
{
    auto It = Records.find(value);
    return It == Records.end() ? nullptr : &It->second;
}

// ~0u stands for no class. The type tests come first because getRegClassFor() is meant for legal
// simple types.
unsigned DrovaneSubregForwardWalker::classOf(EVT type) const
{
    if (!type.isSimple() || type == MVT::Untyped || type.getSizeInBits() > 128 || !Lowering.isTypeLegal(type))
        return ~0u;
    const TargetRegisterClass *RC = Lowering.getRegClassFor(type.getSimpleVT());
    return RC == nullptr ? ~0u : RC->getID();
}

unsigned DrovaneSubregForwardWalker::wordsOf(EVT type) const
{
    switch (classOf(type)) {
    case Drovane::GPRegsRegClassID:
        return 1;
    case Drovane::GP64RegsRegClassID:
        return 2;
    case Drovane::GP96RegsRegClassID:
        return 3;
    case Drovane::GP128RegsRegClassID:
        return 4;
    default:
        return 0;
    }
}

const DrovaneSubregForwardWalker::Record *DrovaneSubregForwardWalker::seeded(SDValue value)
{
    if (const Record *R = recordOf(value))
        return R;
    EVT VT = value.getValueType();
    unsigned Count = wordsOf(VT);
    if (Count == 0)
        return nullptr;
    Record R;
    R.Count = Count;
    uint64_t Bits = VT.getSizeInBits();
    for (unsigned I = 0; I < Count; ++I) {
        R.Words[I].Index = int(WordIndex[I]);
        R.Words[I].Source = value;
        uint64_t Left = Bits > 32 * I ? Bits - 32 * I : 0;
        R.Words[I].Bytes = Left == 0 ? 0xFFFFFFFF : Left >= 32 ? Identity : pRestrict(Identity, Left);
    }
    // This insertion can move the map's storage, so a caller must copy what it needs from one
    // record before it seeds or stores another.
    return &(Records[value] = R);
}

SDValue DrovaneSubregForwardWalker::indexConstant(unsigned word)
{
    if (Indices[word] == nullptr)
        Indices[word] = DAG.getTargetConstant(WordIndex[word], SDLoc(), MVT::i32).getNode();
    return SDValue(Indices[word], 0);
}

bool DrovaneSubregForwardWalker::visit(SDNode *node)
{
    SDValue Result(node, 0);
    if (node->getNumValues() == 0)
        return false;
    EVT VT = node->getValueType(0);
    switch (node->getOpcode()) {
    case DrovaneISD::EXTRACT_SUBREG: {
        auto *K = dyn_cast<ConstantSDNode>(node->getOperand(1));
        int W = K != nullptr ? pWordOf(K->getZExtValue()) : -1;
        if (W < 0)
            return false;
        const Record *X = seeded(node->getOperand(0));
        if (X != nullptr && unsigned(W) < X->Count) {
            // The word keeps its origin, so an extract of an extract still names the first source.
            // A narrower result type only drops lanes.
            Record R;
            R.Count = 1;
            R.Words[0] = X->Words[W];
            R.Words[0].Bytes = pRestrict(R.Words[0].Bytes, VT.getSizeInBits());
            Records[Result] = R;
        }
        return rewrite(node);
    }
    case DrovaneISD::INSERT_SUBREG32: {
        auto *K = dyn_cast<ConstantSDNode>(node->getOperand(2));
        int W = K != nullptr ? pWordOf(K->getZExtValue()) : -1;
        const Record *Y = seeded(node->getOperand(1));
        if (W >= 0 && Y != nullptr) {
            Record R;
            if (const Record *X = recordOf(node->getOperand(0))) {
                R = *X;
            } else {
                // Without a record for the base value its words become placeholders with index -1
                // and no bytes. They fail the checks in both rewrite functions, so only the
                // inserted word can be forwarded.
                R.Count = wordsOf(VT);
                for (unsigned I = 0; I < R.Count; ++I)
                    R.Words[I].Source = node->getOperand(0);
            }
            if (unsigned(W) < R.Count) {
                R.Words[W] = Y->Words[0];
                R.Words[W].Bytes = pRestrict(R.Words[W].Bytes, node->getOperand(1).getValueSizeInBits());
                Records[Result] = R;
            }
        }
        return rewrite(node);
    }
    case DrovaneISD::REINTERPRET: {
        SDValue X = node->getOperand(0);
        // Within one register class the words keep their places and only the last can lose lanes.
        // Two types without a class would compare equal, hence the separate ~0u test.
        if (classOf(VT) == ~0u || classOf(VT) != classOf(X.getValueType()))
            return false;
        const Record *XR = seeded(X);
        if (XR == nullptr)
            return false;
        Record R = *XR;
        R.Words[R.Count - 1].Bytes = pRestrict(R.Words[R.Count - 1].Bytes, VT.getSizeInBits());
        Records[Result] = R;
        return false;
    }
    case ISD::BUILD_VECTOR: {
        unsigned EltBits = VT.getScalarSizeInBits();
        if ((EltBits != 8 && EltBits != 16) || VT.getSizeInBits() > 32)
            return rewrite(node);
        Word Combined;
        // No lane is filled at first, so a vector of two 8-bit elements leaves the top two at
        // 0xFF.
        Combined.Bytes = 0xFFFFFFFF;
        unsigned Per = EltBits / 8;
        bool Ok = true;
        for (unsigned E = 0; E < node->getNumOperands() && Ok; ++E) {
            SDValue Elt = node->getOperand(E);
            const Record *ER = Elt.isUndef() ? nullptr : seeded(Elt);
            // One Word names a single origin, so an undefined element or a second origin ends the
            // attempt and the node gets the ordinary operand rewrite.
            if (ER == nullptr ||
                (E > 0 && (ER->Words[0].Source != Combined.Source || ER->Words[0].Index != Combined.Index))) {
                Ok = false;
                break;
            }
            Combined.Source = ER->Words[0].Source;
            Combined.Index = ER->Words[0].Index;
            for (unsigned B = 0; B < Per; ++B) {
                // Lane E * Per + B takes lane B of the element. Two 16-bit elements holding
                // 0xFFFF0100 and 0xFFFF0302 of one word combine to 0x03020100, the whole source
                // word.
                unsigned Shift = 8 * (E * Per + B);
                Combined.Bytes &= ~(0xFFu << Shift);
                Combined.Bytes |= ((ER->Words[0].Bytes >> (8 * B)) & 0xFF) << Shift;
            }
        }
        if (!Ok)
            return rewrite(node);
        Record R;
        R.Count = 1;
        R.Words[0] = Combined;
        Records[Result] = R;
        return false;
    }
    default:
        break;
    }
    unsigned Kind = DrovaneISD::kindOf(node->getOpcode());
    if (Kind >= 301 && Kind <= 303) {
        const Record *X = seeded(node->getOperand(0));
        if (X == nullptr)
            return false;
        Record R = *X;
        // Kinds 301 to 303 move byte 1 to 3 of the word into lane 0. Kind 302 on an identity word
        // gives 0xFFFFFF02, which rewrite() does not forward but a BUILD_VECTOR can recombine.
        uint32_t B = (X->Words[0].Bytes >> (8 * (Kind - 300))) & 0xFF;
        R.Words[0].Bytes = 0xFFFFFF00 | B;
        Records[Result] = R;
        return false;
    }
    return rewrite(node);
}

bool DrovaneSubregForwardWalker::rewriteExtract(SDNode *node)
{
    const Record *X = recordOf(node->getOperand(0));
    auto *K = dyn_cast<ConstantSDNode>(node->getOperand(1));
    int W = K != nullptr ? pWordOf(K->getZExtValue()) : -1;
    if (X == nullptr || W < 0 || unsigned(W) >= X->Count)
        return false;
    const Word &Src = X->Words[W];
    // The bytes must be in place and the index a real one, not the placeholder -1. If the source
    // has the result's own class there is nothing to extract; readers reach it through this node's
    // record instead.
    if (!pPrefixIdentity(Src.Bytes) || Src.Index <= 0 || !Src.Source.getNode() ||
        classOf(Src.Source.getValueType()) == classOf(node->getValueType(0)))
        return false;
    // The node already reads its origin, and reporting a change here would be false.
    if (Src.Source == node->getOperand(0) && uint64_t(Src.Index) == K->getZExtValue())
        return false;
    SDValue Ops[] = {Src.Source, DAG.getTargetConstant(Src.Index, SDLoc(node), MVT::i32)};
    // When an equal node already exists, UpdateNodeOperands returns that one and leaves this node
    // as it was, so the uses have to be moved over.
    SDNode *Updated = DAG.UpdateNodeOperands(node, Ops);
    if (Updated != node)
        DAG.ReplaceAllUsesWith(node, Updated);
    Changed = true;
    return true;
}

bool DrovaneSubregForwardWalker::rewrite(SDNode *node)
{
    if (node->getOpcode() == DrovaneISD::EXTRACT_SUBREG)
        return rewriteExtract(node);
    SmallVector<SDValue, 8> Ops(node->op_begin(), node->op_end());
    bool Any = false;
    for (SDValue &Op : Ops) {
        const Record *R = recordOf(Op);
        if (R == nullptr || R->Count == 0)
            continue;
        const Word &W0 = R->Words[0];
        if (!W0.Source.getNode() || W0.Source == Op)
            continue;
        EVT OpVT = Op.getValueType();
        SDValue New;
        if (R->Count == 1 && pPrefixIdentity(W0.Bytes)) {
            EVT SrcVT = W0.Source.getValueType();
            // The source is itself a value of the operand's class, so it is used directly, or
            // through a REINTERPRET when just the type differs.
            if (classOf(SrcVT) == classOf(OpVT)) {
                if (SrcVT == OpVT)
                    New = W0.Source;
                else if (!(Op.getOpcode() == DrovaneISD::REINTERPRET && Op.getOperand(0) == W0.Source))
                    New = DAG.getNode(DrovaneISD::REINTERPRET, SDLoc(node), OpVT, W0.Source);
            } else if (int W = pWordOf(uint64_t(W0.Index)); W >= 0) {
                // An operand that already is this extract stays, so no change is reported for it.
                if (!(Op.getOpcode() == DrovaneISD::EXTRACT_SUBREG && Op.getOperand(0) == W0.Source &&
                      Op.getOperand(1).getNode() == Indices[W]))
                    New = DAG.getNode(DrovaneISD::EXTRACT_SUBREG, SDLoc(node), OpVT, W0.Source, indexConstant(W));
            }
        } else if (R->Count >= 2) {
            // A value of several words is replaced only as a whole. If words 0 and 1 of X were
            // extracted and inserted again in order, the records match and X itself is read.
            const Record *S = recordOf(W0.Source);
            if (S != nullptr && pSameWords(*R, *S))
                New = W0.Source.getValueType() == OpVT
                          ? W0.Source
                          : DAG.getNode(DrovaneISD::REINTERPRET, SDLoc(node), OpVT, W0.Source);
        }
        if (New.getNode() != nullptr && New != Op) {
            Op = New;
            Any = true;
        }
    }
    if (!Any)
        return false;
    SDNode *Updated = DAG.UpdateNodeOperands(node, Ops);
    if (Updated != node)
        DAG.ReplaceAllUsesWith(node, Updated);
    Changed = true;
    return true;
}
