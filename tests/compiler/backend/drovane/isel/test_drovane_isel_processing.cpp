// The selector's whole-DAG rewrites before and after selection: the
// three-element lowering, sub-register forwarding, modifier folds, opcode
// substitution and address-space modifiers.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_postprocess.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/isel/vexa_drovane_subreg_forward.h"
#include "compiler/backend/drovane/lower/vexa_drovane_v3_lowering.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/PseudoSourceValue.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/MC/MCInstrDesc.h>

#include <gtest/gtest.h>

#include <vector>

using namespace llvm;

namespace {

// Numbers count from 1379, which lands exactly on num_intrinsics, the first id past LLVM's own;
// 1563 gives num_intrinsics + 184. A number below 1379 would fall among LLVM's ids and name an
// unrelated intrinsic.
uint64_t pId(unsigned Number)
{
    return Intrinsic::num_intrinsics + Number - 1379;
}

// The walkers rewrite the graph in place, so each case builds its own Dag. Every helper
// dereferences DAG, which is why the tests assert that it is set before they call any of them.
struct Dag : DrovaneSelectorOnDag {
    SDValue c(uint64_t V, EVT VT = MVT::i64) { return DAG->getConstant(V, DL, VT); }
    // A target constant is left alone by selection, so a sub-register index stays an immediate
    // operand instead of being materialised in a register.
    SDValue index(unsigned I) { return DAG->getTargetConstant(I, DL, MVT::i32); }
    SDValue entry() { return DAG->getEntryNode(); }
    // Carries an address space and no IR value, so the tests describe a memory operand's space
    // without needing a real pointer.
    MachinePointerInfo mpi(unsigned AS = 0) { return MachinePointerInfo(AS); }
    // The address right after Size bytes at P.
    SDValue after(SDValue P, uint64_t Size)
    {
        // The address is an intrinsic node with the base and an i64 byte count as operands, not an
        // ISD::ADD. The merge tests rely on this form to present two accesses as neighbours, so
        // after(P, 2) must keep P itself as the base operand.
        return DAG->getNode(ISD::INTRINSIC_WO_CHAIN, DL, MVT::i64, DAG->getTargetConstant(pId(1561), DL, MVT::i64), P,
                            c(Size));
    }
    SDValue load(EVT VT, EVT Mem, SDValue Chain, SDValue P, unsigned AS = 0)
    {
        // Equal types give a plain load; otherwise the value is wider than memory, such as an i32
        // read from an i16, and the load is an any-extending one whose upper bits carry no
        // meaning.
        if (VT == Mem)
            return DAG->getLoad(VT, DL, Chain, P, mpi(AS), Align(16));
        return DAG->getExtLoad(ISD::EXTLOAD, DL, VT, Chain, P, mpi(AS), Mem, Align(16));
    }
    // A root that reads each value, so that walks reach them.
    SDValue keep(std::initializer_list<SDValue> Values)
    {
        SmallVector<SDValue, 4> Chains;
        // Each value is copied to a fresh virtual register. The copies all start from the entry
        // token, so they have no order among themselves, and the token factor joins them into a
        // single chain fit to be the root.
        for (SDValue V : Values) {
            Register R = Fn.MF->getRegInfo().createVirtualRegister(&Drovane::GPRegsRegClass);
            Chains.push_back(DAG->getCopyToReg(entry(), DL, R, V));
        }
        return DAG->getNode(ISD::TokenFactor, DL, MVT::Other, Chains);
    }
    void runForward(SDValue Root)
    {
        // The root has to be in place before the walker runs, since a value that the root does not
        // reach is not part of the graph being rewritten.
        DAG->setRoot(Root);
        DrovaneSubregForwardWalker(*DAG, 0, *Sel->TLI).run();
    }
    void runV3(SDValue Root)
    {
        DAG->setRoot(Root);
        DrovaneV3LoweringWalker(*DAG, 1).run();
    }
    std::vector<SDNode *> nodesOf(unsigned Opcode)
    {
        // Nodes without users are skipped because a replaced node can linger in the node list. The
        // DAG's own root pointer does not count as a use, so a node that is the root is not
        // returned either; tests fetch that one through getRoot().
        std::vector<SDNode *> Out;
        for (SDNode &N : DAG->allnodes())
            if (N.getOpcode() == Opcode && !N.use_empty())
                Out.push_back(&N);
        return Out;
    }
    // A selected node of the opcode: register sources and the packed list
    // last.
    SDNode *instr(unsigned Opcode, uint64_t List, EVT VT = MVT::i32)
    {
        const MCInstrDesc &D = drovane_instr_desc(Opcode);
        SmallVector<SDValue, 8> Ops;
        // Descriptor operands start with the defs, which a node does not list among its operands,
        // and the last one is kept for the list. With 1 def and 4 operands the loop runs for 1 and
        // 2, giving two sources. Writing I + 1 on the left avoids an unsigned wrap when the count
        // is 0.
        for (unsigned I = D.getNumDefs(); I + 1 < D.getNumOperands(); ++I)
            Ops.push_back(value(MVT::i32));
        // The list goes in as an i64 target constant, the form that listOf reads back with its
        // cast.
        Ops.push_back(DAG->getTargetConstant(List, DL, MVT::i64));
        return DAG->getMachineNode(Opcode, DL, VT, Ops);
    }
    uint64_t listOf(SDNode *M)
    {
        // The position indexes the node's operands, so defs are not counted. It must not be
        // negative, which holds for opcodes picked by pOpcodeWith because that skips those without
        // a trailing list.
        const MCInstrDesc &D = drovane_instr_desc(M->getMachineOpcode());
        int Pos = drovane_trailing_list_position(D, M->getMachineOpcode());
        return cast<ConstantSDNode>(M->getOperand(Pos))->getZExtValue();
    }
};

// The first instruction whose trailing list takes family A and (when B is
// not 0) takes B or, with Without, lacks B.
unsigned pOpcodeWith(unsigned A, unsigned B = 0, bool Without = false, bool Memory = false)
{
    // Walks the opcode enum by number with both ends included, so the answer is the
    // lowest-numbered match and depends on the order of the instruction table.
    for (unsigned Op = Drovane::DRV0354; Op <= Drovane::DRV1964; ++Op) {
        const MCInstrDesc &D = drovane_instr_desc(Op);
        // The position is tested first, so the question of which families a list accepts is put
        // only to opcodes that have a list.
        if (drovane_trailing_list_position(D, Op) < 0 || !drovane_trailing_accepts(Op, A))
            continue;
        if (Memory && !D.mayLoad())
            continue;
        // Skips when the answer for B equals Without: with Without false an opcode that lacks B is
        // dropped, with Without true one that takes B is dropped. B equal to 0 turns the test off.
        if (B != 0 && drovane_trailing_accepts(Op, B) == Without)
            continue;
        return Op;
    }
    // No opcode matched. Callers either assert on 0 or substitute a fixed opcode.
    return 0;
}

} // namespace

TEST(DrovaneV3Lowering, ThreeElementTypes)
{
    // 16-bit scalars widen to three lanes of themselves and four-lane or v2i64 vectors go to three
    // lanes of the same element, while i1, i128 and f64 all give v3f64. v4i8 comes back unchanged,
    // so a caller can get a type that does not have three lanes.
    struct Case {
        MVT In, Out;
    } Cases[] = {{MVT::i16, MVT::v3i16},  {MVT::v4i32, MVT::v3i32}, {MVT::v2i64, MVT::v3i64},
                 {MVT::f16, MVT::v3f16},  {MVT::v4f32, MVT::v3f32}, {MVT::i1, MVT::v3f64},
                 {MVT::i128, MVT::v3f64}, {MVT::f64, MVT::v3f64},   {MVT::v4i8, MVT::v4i8}};
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_v3_type_for(C.In), EVT(C.Out)) << EVT(C.In).getEVTString();
}

TEST(DrovaneV3Lowering, NeighbouringLoadsMerge)
{
    // FirstVT is the type in the register and FirstMem the type in memory; FirstSize is the byte
    // offset of the second load. The merged type must cover the sum exactly: 2 + 4 = 6 bytes is
    // v3i16 or v3f16, and 4 + 8 or 8 + 4 = 12 bytes is v3i32.
    struct Case {
        MVT FirstVT, FirstMem, SecondVT;
        uint64_t FirstSize;
        MVT Merged; // MVT::Other: no merge
    } Cases[] = {
        {MVT::i32, MVT::i16, MVT::i32, 2, MVT::v3i16},
        {MVT::f32, MVT::f16, MVT::f32, 2, MVT::v3f16},
        {MVT::i32, MVT::i32, MVT::i64, 4, MVT::v3i32},
        {MVT::i64, MVT::i64, MVT::i32, 8, MVT::v3i32},
        // 8 + 1 bytes, and 1 + 2 (three bytes would be v3i8).
        {MVT::i64, MVT::i64, MVT::i8, 8, MVT::Other},
        {MVT::i32, MVT::i8, MVT::i16, 1, MVT::Other},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(EVT(C.Merged).getEVTString() + " from " + EVT(C.FirstMem).getEVTString());
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue P = S.value(MVT::i64);
        SDValue A = S.load(C.FirstVT, C.FirstMem, S.entry(), P);
        EVT SecondMem = C.SecondVT == MVT::i8 || C.SecondVT == MVT::i16 ? EVT(C.SecondVT) : EVT(C.SecondVT);
        // A second load of i8 or i16 is read into an i32 as an extending load; the other types are
        // loaded as they are.
        EVT SecondVT = C.SecondVT == MVT::i8 || C.SecondVT == MVT::i16 ? EVT(MVT::i32) : EVT(C.SecondVT);
        SDValue B = S.load(SecondVT, SecondMem, S.entry(), S.after(P, C.FirstSize));
        // A handle is a real use, so it keeps its value alive and is updated when that value is
        // replaced. A and B themselves go on naming the original nodes, which lets the checks
        // below tell old from new.
        HandleSDNode HA(A), HB(B);
        // The root takes only the chain results; the loaded values are held by the two handles.
        S.runV3(S.DAG->getNode(ISD::TokenFactor, S.DL, MVT::Other, A.getValue(1), B.getValue(1)));
        std::vector<SDNode *> Loads = S.nodesOf(ISD::LOAD);
        if (C.Merged == MVT::Other) {
            // When the sizes do not make a three-lane type, both loads must survive and the
            // handles must still point at the very same values.
            EXPECT_EQ(Loads.size(), 2u);
            EXPECT_EQ(HA.getValue(), A);
            EXPECT_EQ(HB.getValue(), B);
            continue;
        }
        ASSERT_EQ(Loads.size(), 1u);
        // The merged load takes the address and incoming chain of the first load, the one at the
        // lower address.
        auto *L = cast<LoadSDNode>(Loads[0]);
        EXPECT_EQ(L->getValueType(0), EVT(C.Merged));
        EXPECT_EQ(L->getBasePtr(), P);
        EXPECT_EQ(L->getChain(), S.entry());
        // Both values now come from the merged load.
        for (SDValue V : {HA.getValue(), HB.getValue()}) {
            EXPECT_NE(V.getNode(), A.getNode());
            EXPECT_NE(V.getNode(), B.getNode());
            EXPECT_TRUE(V.getNode()->hasPredecessor(L));
        }
        // The recovered value has the old register type, not the memory type: the i32 that was
        // extended from an i16 is still an i32, so its users need no change.
        EXPECT_EQ(HA.getValue().getValueType(), EVT(C.FirstVT));
    }
}

TEST(DrovaneV3Lowering, APartnerIsNotMergedAgain)
{
    // A covers bytes 0 to 1, B bytes 2 to 5 and C bytes 6 to 7. B makes six bytes with either
    // neighbour, so it is wanted by two merges but may join only one.
    Dag S;
    ASSERT_TRUE(S.DAG);
    SDValue P = S.value(MVT::i64);
    SDValue A = S.load(MVT::i32, MVT::i16, S.entry(), P);
    SDValue Q = S.after(P, 2);
    SDValue B = S.load(MVT::i32, MVT::i32, S.entry(), Q);
    SDValue C = S.load(MVT::i32, MVT::i16, S.entry(), S.after(Q, 4));
    HandleSDNode HA(A), HB(B), HC(C);
    S.runV3(S.DAG->getNode(ISD::TokenFactor, S.DL, MVT::Other, {A.getValue(1), B.getValue(1), C.getValue(1)}));
    std::vector<SDNode *> Loads = S.nodesOf(ISD::LOAD);
    ASSERT_EQ(Loads.size(), 2u);
    unsigned Merged = 0, Kept = 0;
    // Either pairing is accepted, so the test does not depend on the order in which the walker
    // visits the loads. Using B twice would show up as two v3i16 loads with neither A nor C kept.
    for (SDNode *L : Loads)
        Merged += L->getValueType(0) == MVT::v3i16, Kept += L == A.getNode() || L == C.getNode();
    EXPECT_EQ(Merged, 1u);
    EXPECT_EQ(Kept, 1u);
}

TEST(DrovaneV3Lowering, NeighbouringStoresMerge)
{
    Dag S;
    ASSERT_TRUE(S.DAG);
    SDValue P = S.value(MVT::i64);
    SDValue X = S.value(MVT::i32), Y = S.value(MVT::i32);
    // Only the low 16 bits of X are written, so the second store begins 2 bytes on and the pair
    // covers 2 + 4 = 6 bytes, a v3i16.
    SDValue A = S.DAG->getTruncStore(S.entry(), S.DL, X, P, S.mpi(), MVT::i16, Align(16));
    // The second store is chained on the first, so B alone as the root reaches both.
    SDValue B = S.DAG->getStore(A, S.DL, Y, S.after(P, 2), S.mpi(), Align(4));
    S.runV3(B);
    std::vector<SDNode *> Stores = S.nodesOf(ISD::STORE);
    // Read after the run, because the merged store takes B's place as the root; B still names the
    // old node.
    SDNode *Root = S.DAG->getRoot().getNode();
    ASSERT_EQ(Root->getOpcode(), ISD::STORE);
    auto *St = cast<StoreSDNode>(Root);
    EXPECT_EQ(St->getValue().getValueType(), EVT(MVT::v3i16));
    EXPECT_EQ(St->getBasePtr(), P);
    // The chain is the one that entered the first store. B's own chain was A, so taking it over
    // would leave the merged store hanging on a store it replaces.
    EXPECT_EQ(St->getChain(), S.entry());
    EXPECT_TRUE(St->getValue().getNode()->hasPredecessor(X.getNode()));
    EXPECT_TRUE(St->getValue().getNode()->hasPredecessor(Y.getNode()));
}

TEST(DrovaneV3Lowering, IntrinsicsAreReissued)
{
    Dag S;
    ASSERT_TRUE(S.DAG);
    // 1563 becomes 1407 on three lanes; 1562 is not in the table.
    SDValue X = S.value(MVT::v4f32);
    // These nodes have no chain, so the id is operand 0 and the vector operand 1. In the void form
    // below the chain comes first, which moves the id to operand 1 and the vector to operand 3.
    SDValue Mapped = S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::v4f32,
                                    S.DAG->getTargetConstant(pId(1563), S.DL, MVT::i64), X);
    SDValue Left = S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::v4f32,
                                  S.DAG->getTargetConstant(pId(1562), S.DL, MVT::i64), X);
    SDValue V = S.value(MVT::v4f32);
    SDValue Void =
        S.DAG->getNode(ISD::INTRINSIC_VOID, S.DL, MVT::Other,
                       {S.entry(), S.DAG->getTargetConstant(pId(1604), S.DL, MVT::i64), S.value(MVT::i32), V});
    HandleSDNode HM(Mapped), HL(Left);
    // Void is operand 0 of the root on purpose: its replacement is found again below by that
    // position.
    S.runV3(S.DAG->getNode(ISD::TokenFactor, S.DL, MVT::Other, Void, S.keep({Mapped, Left})));
    EXPECT_EQ(HL.getValue(), Left);
    // The three-lane result is turned back into v4f32, so readers of the old value keep their
    // type, and the new intrinsic is only a predecessor of what they read.
    SDValue Back = HM.getValue();
    EXPECT_EQ(Back.getValueType(), EVT(MVT::v4f32));
    SDNode *New = nullptr;
    // Searched by id, since the result's path back to the new node may pass through several
    // conversions. ConstantSDNode covers both plain and target constants, so the match works for
    // either form of the id.
    for (SDNode *N : S.nodesOf(ISD::INTRINSIC_WO_CHAIN))
        if (auto *C = dyn_cast<ConstantSDNode>(N->getOperand(0)); C && C->getZExtValue() == pId(1407))
            New = N;
    ASSERT_NE(New, nullptr);
    // The id was built as a target constant but is reissued as a plain ISD::Constant; the check on
    // the void form expects the same.
    EXPECT_EQ(New->getOperand(0).getOpcode(), ISD::Constant);
    EXPECT_EQ(New->getValueType(0), EVT(MVT::v3f32));
    EXPECT_EQ(New->getOperand(1).getValueType(), EVT(MVT::v3f32));
    EXPECT_TRUE(Back.getNode()->hasPredecessor(New));

    SDNode *Root = S.DAG->getRoot().getNode();
    // The void form maps 1604 to 1555 and keeps all four operands in place, with only the vector
    // narrowed to v3f32.
    SDNode *NewVoid = Root->getOperand(0).getNode();
    ASSERT_EQ(NewVoid->getOpcode(), ISD::INTRINSIC_VOID);
    ASSERT_EQ(NewVoid->getNumOperands(), 4u);
    EXPECT_EQ(NewVoid->getOperand(1).getOpcode(), ISD::Constant);
    EXPECT_EQ(cast<ConstantSDNode>(NewVoid->getOperand(1))->getZExtValue(), pId(1555));
    EXPECT_EQ(NewVoid->getOperand(3).getValueType(), EVT(MVT::v3f32));
}

// The words a value recovered from a pair node takes out of it, in lane
// order; the node they come from goes to From.
std::vector<unsigned> pWordsTaken(SDValue V, SDNode **From)
{
    auto Taken = [From](SDValue E) {
        EXPECT_EQ(E.getOpcode(), DrovaneISD::EXTRACT_SUBREG);
        *From = E.getOperand(0).getNode();
        return unsigned(cast<ConstantSDNode>(E.getOperand(1))->getZExtValue());
    };
    // A bitcast only changes the type of the recovered value, so it is peeled off before looking
    // at how the words were put together.
    if (V.getOpcode() == ISD::BITCAST)
        V = V.getOperand(0);
    // A value of at most one word is not assembled with inserts: a single extracted word is
    // reinterpreted or truncated to the old type, so exactly one index is returned.
    if (V.getOpcode() == DrovaneISD::REINTERPRET || V.getOpcode() == ISD::TRUNCATE)
        return {Taken(V.getOperand(0))};
    // The outermost insert is the last one made, so the walk meets the words backwards and each
    // goes to the front. For insert(insert(undef, w0), w1) it sees w1, then w0, and returns w0,
    // w1.
    std::vector<unsigned> Out;
    for (; V.getOpcode() == DrovaneISD::INSERT_SUBREG32; V = V.getOperand(0))
        Out.insert(Out.begin(), Taken(V.getOperand(1)));
    // The chain has to start from undef; another base would mean that some lanes come from
    // somewhere other than the extracted words.
    EXPECT_TRUE(V.isUndef());
    return Out;
}

TEST(DrovaneV3Lowering, PairIntrinsicsBecomeOneNode)
{
    constexpr unsigned W[8] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3,
                               Drovane::subreg_4, Drovane::subreg_5, Drovane::subreg_6, Drovane::subreg_7};
    // Mixed result types give kind 335 and equal ones 336, except v4f16 twice, which fits a typed
    // v8f16 and gives 334. The second result starts at the word after the first: f32 with v4f32
    // takes word 0, then 1 to 4. A 16-bit result still uses up a whole word, so f16 with i16 takes
    // words 0 and 1.
    struct Case {
        unsigned Id;
        MVT A, B;
        unsigned Kind;
        MVT Result;
        std::vector<unsigned> WordsA, WordsB;
    } Cases[] = {
        {1417, MVT::v4f16, MVT::v4f16, 334, MVT::v8f16, {W[0], W[1]}, {W[2], W[3]}},
        {1418, MVT::v4f32, MVT::v4f32, 336, MVT::Untyped, {W[0], W[1], W[2], W[3]}, {W[4], W[5], W[6], W[7]}},
        {1417, MVT::v2i32, MVT::v2i32, 336, MVT::Untyped, {W[0], W[1]}, {W[2], W[3]}},
        {1418, MVT::f32, MVT::v4f32, 335, MVT::Untyped, {W[0]}, {W[1], W[2], W[3], W[4]}},
        {1417, MVT::v4f16, MVT::v2f32, 335, MVT::Untyped, {W[0], W[1]}, {W[2], W[3]}},
        {1418, MVT::f16, MVT::i16, 335, MVT::Untyped, {W[0]}, {W[1]}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Id << " " << EVT(C.A).getEVTString() << "+" << EVT(C.B).getEVTString());
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue Ops[] = {S.DAG->getTargetConstant(pId(C.Id), S.DL, MVT::i64),
                         S.value(MVT::i32),
                         S.value(MVT::i32),
                         S.value(MVT::f32),
                         S.value(MVT::i32),
                         S.value(MVT::i32)};
        SDValue Old = S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, S.DAG->getVTList(C.A, C.B), Ops);
        // One handle for each result number, as the two results are replaced by different values.
        HandleSDNode H0(Old.getValue(0)), H1(Old.getValue(1));
        S.runV3(S.keep({Old.getValue(0), Old.getValue(1)}));
        std::vector<SDNode *> New = S.nodesOf(DrovaneISD::node(C.Kind));
        ASSERT_EQ(New.size(), 1u);
        EXPECT_EQ(New[0]->getValueType(0), EVT(C.Result));
        ASSERT_EQ(New[0]->getNumOperands(), 4u);
        for (unsigned I = 0; I < 4; ++I)
            EXPECT_EQ(New[0]->getOperand(I), Ops[I + 1]);
        // The old results' users read values of the old types taken back
        // out of the new node, the first result's words first.
        SDValue R0 = H0.getValue(), R1 = H1.getValue();
        EXPECT_EQ(R0.getValueType(), EVT(C.A));
        EXPECT_EQ(R1.getValueType(), EVT(C.B));
        SDNode *From0 = nullptr, *From1 = nullptr;
        EXPECT_EQ(pWordsTaken(R0, &From0), C.WordsA);
        EXPECT_EQ(pWordsTaken(R1, &From1), C.WordsB);
        EXPECT_EQ(From0, New[0]);
        EXPECT_EQ(From1, New[0]);
        // Once both results have been replaced, no intrinsic node may have a user left.
        EXPECT_TRUE(S.nodesOf(ISD::INTRINSIC_WO_CHAIN).empty());
    }
}

TEST(DrovaneV3Lowering, TextureOperandsArePacked)
{
    Dag S;
    ASSERT_TRUE(S.DAG);
    SDValue X = S.value(MVT::i32), Last = S.value(MVT::i32);
    // The last operand is not part of the packing; only the sources before it are gathered into
    // one vector.
    SDValue T = S.DAG->getNode(DrovaneISD::node(324), S.DL, MVT::v4f32, X, Last);
    HandleSDNode H(T);
    S.runV3(S.keep({T}));
    SDValue R = H.getValue();
    ASSERT_EQ(R.getOpcode(), DrovaneISD::node(324));
    // The rewritten node has the same opcode as the old one, so comparing node pointers is what
    // shows that a rewrite took place.
    EXPECT_NE(R.getNode(), T.getNode());
    EXPECT_EQ(R.getValueType(), EVT(MVT::v4f32));
    ASSERT_EQ(R.getNumOperands(), 2u);
    SDValue Packed = R.getOperand(0);
    EXPECT_EQ(Packed.getValueType(), EVT(MVT::v4i32));
    // An insert's operands are the base, the word and the sub-register index. The single source
    // goes into word 0 of a v4i32.
    ASSERT_EQ(Packed.getOpcode(), DrovaneISD::INSERT_SUBREG32);
    EXPECT_EQ(Packed.getOperand(1), X);
    EXPECT_EQ(cast<ConstantSDNode>(Packed.getOperand(2))->getZExtValue(), Drovane::subreg_0);
    EXPECT_EQ(R.getOperand(1), Last);
}

// The texture lowering's nodes return an untyped multi-register value: the
// packing keeps it untyped (it has no width to size the result by).
TEST(DrovaneV3Lowering, UntypedTextureResultStaysUntyped)
{
    Dag S;
    ASSERT_TRUE(S.DAG);
    SDValue X = S.value(MVT::i32), Y = S.value(MVT::i32), Last = S.value(MVT::i32);
    SDValue T = S.DAG->getNode(DrovaneISD::node(325), S.DL, MVT::Untyped, X, Y, Last);
    HandleSDNode H(T);
    S.runV3(S.keep({T}));
    SDValue R = H.getValue();
    ASSERT_EQ(R.getOpcode(), DrovaneISD::node(325));
    EXPECT_NE(R.getNode(), T.getNode());
    EXPECT_EQ(R.getValueType(), EVT(MVT::Untyped));
    ASSERT_EQ(R.getNumOperands(), 2u);
    SDValue Packed = R.getOperand(0);
    EXPECT_EQ(Packed.getValueType(), EVT(MVT::v2i32));
    // Two sources make a v2i32. The outermost insert is the last one, so it holds Y at word 1,
    // with the insert of X beneath it as its base.
    ASSERT_EQ(Packed.getOpcode(), DrovaneISD::INSERT_SUBREG32);
    EXPECT_EQ(Packed.getOperand(1), Y);
    EXPECT_EQ(cast<ConstantSDNode>(Packed.getOperand(2))->getZExtValue(), Drovane::subreg_1);
    EXPECT_EQ(R.getOperand(1), Last);
}

TEST(DrovaneV3Lowering, UndefTopLaneReturnIsNarrowed)
{
    for (bool Undef : {true, false}) {
        SCOPED_TRACE(Undef ? "undef top lane" : "defined top lane");
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue V = S.value(MVT::v4i32);
        SDValue Top = Undef ? S.DAG->getUNDEF(MVT::i32) : S.value(MVT::i32);
        // Word 3 is the fourth lane of the v4i32. When the inserted value is undef, only the three
        // lower lanes matter to the caller.
        SDValue Ins = S.DAG->getNode(DrovaneISD::INSERT_SUBREG32, S.DL, MVT::v4i32, V, Top, S.index(Drovane::subreg_3));
        SDValue Reg = S.DAG->getRegister(Drovane::R0, MVT::v4i32);
        // The copy yields a chain and a glue, and the return takes both, so nothing can be
        // scheduled between writing the register and returning.
        SDValue Copy =
            S.DAG->getNode(ISD::CopyToReg, S.DL, S.DAG->getVTList(MVT::Other, MVT::Glue), {S.entry(), Reg, Ins});
        SDValue Ret = S.DAG->getNode(DrovaneISD::RETURN, S.DL, MVT::Other, Copy, Reg, Copy.getValue(1));
        S.runV3(Ret);
        SDNode *Root = S.DAG->getRoot().getNode();
        ASSERT_EQ(Root->getOpcode(), DrovaneISD::RETURN);
        // A defined top lane is part of the returned value, so the return must stay the very same
        // node.
        if (!Undef) {
            EXPECT_EQ(Root, Ret.getNode());
            continue;
        }
        ASSERT_EQ(Root->getNumOperands(), 3u);
        // Narrowing changes the register as well as the type: R0 as v4i32 becomes P0 as v3i32.
        EXPECT_EQ(cast<RegisterSDNode>(Root->getOperand(1))->getReg(), Register(Drovane::P0));
        EXPECT_EQ(Root->getOperand(1).getValueType(), EVT(MVT::v3i32));
        SDValue NewCopy = Root->getOperand(0);
        ASSERT_EQ(NewCopy.getOpcode(), ISD::CopyToReg);
        // The insert is left as it is; the new copy reads it through a reinterpretation to three
        // lanes.
        EXPECT_EQ(NewCopy.getOperand(2).getOpcode(), DrovaneISD::REINTERPRET);
        EXPECT_EQ(NewCopy.getOperand(2).getOperand(0), Ins);
        // The glue must come from the new copy. Glue from the old one would keep the four-lane
        // copy alive and tie the return to the wrong register write.
        EXPECT_EQ(Root->getOperand(2), NewCopy.getValue(1));
    }
}

TEST(DrovaneSubregForward, WordsAreTakenFromTheirSource)
{
    // 290 then 289: the reader of the extracted word reads the i32 itself.
    {
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue Y = S.value(MVT::i32), X = S.value(MVT::i64), Z = S.value(MVT::i32);
        // Y replaces word 0 of X, and the extract below asks for that same word, so its result is
        // Y and no bit of X is involved.
        SDValue Ins = S.DAG->getNode(DrovaneISD::INSERT_SUBREG32, S.DL, MVT::i64, X, Y, S.index(Drovane::subreg_0));
        SDValue Ext = S.DAG->getNode(DrovaneISD::EXTRACT_SUBREG, S.DL, MVT::i32, Ins, S.index(Drovane::subreg_0));
        SDValue Add = S.DAG->getNode(ISD::ADD, S.DL, MVT::i32, Ext, Z);
        // The handle sits on the reader rather than on the extracted word, because what is checked
        // is which operand the add ends up with.
        HandleSDNode H(Add);
        S.runForward(S.keep({Add}));
        EXPECT_EQ(H.getValue().getOperand(0), Y);
        EXPECT_EQ(H.getValue().getOperand(1), Z);
    }
    // 291 down to 16 bits and back: the reader takes the 32-bit value.
    {
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue A = S.value(MVT::i32), Z = S.value(MVT::i32);
        // Going down to i16 and back to i32 adds nothing that the low half of A does not hold, so
        // the two nodes collapse and the add reads A directly.
        SDValue Low = S.DAG->getNode(DrovaneISD::REINTERPRET, S.DL, MVT::i16, A);
        SDValue Wide = S.DAG->getNode(DrovaneISD::REINTERPRET, S.DL, MVT::i32, Low);
        SDValue Add = S.DAG->getNode(ISD::ADD, S.DL, MVT::i32, Wide, Z);
        HandleSDNode H(Add);
        S.runForward(S.keep({Add}));
        EXPECT_EQ(H.getValue().getOperand(0), A);
    }
}

TEST(DrovaneSubregForward, UndefElementGivesNoRecord)
{
    for (bool Undef : {true, false}) {
        SCOPED_TRACE(Undef ? "with undef" : "both lanes of one word");
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDValue A = S.value(MVT::i32), Z = S.value(MVT::v2i16);
        SDValue Half = S.DAG->getNode(DrovaneISD::EXTRACT_SUBREG, S.DL, MVT::i32, A, S.index(Drovane::subreg_0));
        SDValue Second = Undef ? S.DAG->getUNDEF(MVT::i32) : Half;
        // BUILD_VECTOR accepts integer operands wider than its element and truncates them, so each
        // lane is the low 16 bits of the given i32.
        SDValue BV = S.DAG->getNode(ISD::BUILD_VECTOR, S.DL, MVT::v2i16, Half, Second);
        SDValue Add = S.DAG->getNode(ISD::ADD, S.DL, MVT::v2i16, BV, Z);
        HandleSDNode H(Add);
        S.DAG->setRoot(S.keep({Add}));
        // The walker is built here instead of through runForward because its records are inspected
        // after the run and live in the walker.
        DrovaneSubregForwardWalker W(*S.DAG, 0, *S.Sel->TLI);
        W.run();
        const DrovaneSubregForwardWalker::Record *R = W.recordOf(BV);
        // An undef lane has no source word to name, so the vector gets no record and the add goes
        // on reading it.
        if (Undef) {
            EXPECT_EQ(R, nullptr);
            EXPECT_EQ(H.getValue().getOperand(0), BV);
        } else {
            ASSERT_NE(R, nullptr);
            EXPECT_EQ(R->Count, 1u);
            EXPECT_EQ(R->Words[0].Source, A);
            // Each byte of the mask names a byte of A, lowest first. Both lanes are the low half
            // of A, bytes 0 and 1, so the pattern 00, 01 appears twice and reads as 0x01000100.
            EXPECT_EQ(R->Words[0].Bytes, 0x01000100u);
        }
    }
}

TEST(DrovaneModifierFold, FoldsIntoTheTrailingList)
{
    unsigned Op = pOpcodeWith(27);
    ASSERT_NE(Op, 0u);
    // The fold puts value 65 into the instruction's list. It refuses when a value of the same
    // family, here 64, is already there, when something else reads the instruction's result, and
    // when seven values leave no room.
    struct Case {
        const char *Name;
        uint64_t List;
        bool SecondUser;
        bool Folds;
        std::vector<unsigned> After;
    } Cases[] = {
        {"empty list", 0, false, true, {65}},
        {"family already set", drovane_modlist_make({64}), false, false, {64}},
        {"second user", 0, true, false, {}},
        {"full list", drovane_modlist_make({1, 2, 3, 4, 5, 6, 7}), false, false, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDNode *M = S.instr(Op, C.List);
        SDValue N = S.DAG->getNode(DrovaneISD::node(309), S.DL, MVT::i32, SDValue(M, 0));
        // The add reads N twice, which does not count against the fold: the limit concerns users
        // of M, and M has only N.
        SDValue Use = S.DAG->getNode(ISD::ADD, S.DL, MVT::i32, N, N);
        HandleSDNode H(Use);
        std::optional<HandleSDNode> Other;
        // The subtraction reads M directly. Changing M's list would change the value it sees, so
        // the fold has to give way.
        if (C.SecondUser)
            Other.emplace(S.DAG->getNode(ISD::SUB, S.DL, MVT::i32, SDValue(M, 0), N));
        EXPECT_EQ(drovane_fold_modifier_node(*S.DAG, N.getNode()), C.Folds);
        SDNode *Reader = H.getValue().getOperand(0).getNode();
        EXPECT_EQ(Reader->isMachineOpcode(), C.Folds);
        std::vector<unsigned> Values;
        // After a fold the list is read from the machine node that took N's place; after a refusal
        // it is read from M, which shows that a failed attempt leaves the list unchanged.
        for (uint8_t V : drovane_modifier_list_values(S.listOf(C.Folds ? Reader : M)))
            Values.push_back(V);
        EXPECT_EQ(Values, C.After);
    }
}

// The first value the modifier tables place in the family; 0 when none.
unsigned pValueOf(unsigned Family)
{
    // Each candidate is put alone into a list, and the lookup by family returns it only if the
    // tables place it there. Starting at 1 leaves 0 free to mean that no value was found.
    for (unsigned V = 1; V <= 190; ++V)
        if (drovane_modlist_get(drovane_modlist_make({V}), Family) == V)
            return V;
    return 0;
}

TEST(DrovaneModifierFold, SignExtensionTakesFamily31First)
{
    // A list already holding a family-31 value: an instruction taking 31
    // fails (31 is tried first and never overwritten); one taking only 52
    // gets the value appended. (No instruction takes both.)
    unsigned Held = pValueOf(31);
    ASSERT_NE(Held, 0u);
    for (bool Has31 : {true, false}) {
        SCOPED_TRACE(Has31 ? "takes 31" : "52 only");
        // The second choice asks for an opcode that takes 52 and lacks 31, so the fold cannot use
        // family 31 on it.
        unsigned Op = Has31 ? pOpcodeWith(31) : pOpcodeWith(52, 31, true);
        ASSERT_NE(Op, 0u);
        Dag S;
        ASSERT_TRUE(S.DAG);
        SDNode *M = S.instr(Op, drovane_modlist_make({Held}));
        SDValue N = S.DAG->getNode(DrovaneISD::node(312), S.DL, MVT::i32, SDValue(M, 0));
        HandleSDNode H(S.DAG->getNode(ISD::ADD, S.DL, MVT::i32, N, N));
        EXPECT_EQ(drovane_fold_modifier_node(*S.DAG, N.getNode()), !Has31);
        SDNode *Reader = H.getValue().getOperand(0).getNode();
        std::vector<unsigned> Values;
        for (uint8_t V : drovane_modifier_list_values(S.listOf(Has31 ? M : Reader)))
            Values.push_back(V);
        // Order matters in this comparison: the held value stays first and 107 is appended after
        // it.
        std::vector<unsigned> Want{Held};
        if (!Has31)
            Want.push_back(107);
        EXPECT_EQ(Values, Want);
    }
}

TEST(DrovaneModifierFold, ByteLaneAndHalfKindsAreLeft)
{
    Dag S;
    ASSERT_TRUE(S.DAG);
    for (unsigned Kind = 301; Kind <= 308; ++Kind) {
        SCOPED_TRACE(Kind);
        // Each kind is paired with an opcode whose list takes family 61, 105 or 132, so the
        // refusal does not come from a missing family. DRV0692 steps in when no such opcode
        // exists.
        unsigned Op = pOpcodeWith(Kind <= 303 ? 61 : Kind <= 306 ? 105 : 132);
        SDNode *M = S.instr(Op != 0 ? Op : unsigned(Drovane::DRV0692), 0);
        SDValue N = S.DAG->getNode(DrovaneISD::node(Kind), S.DL, MVT::i32, SDValue(M, 0));
        HandleSDNode H(N);
        EXPECT_FALSE(drovane_fold_modifier_node(*S.DAG, N.getNode()));
        // Both entry points are tried, the fold function and the walker's visit, as either one
        // could rewrite the node.
        DrovaneModifierFoldWalker W(*S.DAG, 1);
        EXPECT_FALSE(W.visit(N.getNode()));
        EXPECT_EQ(H.getValue(), N);
    }
}

TEST(DrovanePostprocess, AddressSpaceModifiers)
{
    unsigned Op = Drovane::DRV1806;
    // A Value of 0 means that no modifier is expected and that the rewrite reports no change:
    // spaces 1, 2 and 4 add nothing, while 0, 3 and 5 give 161, 182 and 125.
    struct Case {
        unsigned AS;
        unsigned Value;
    } Cases[] = {{0, 161}, {3, 182}, {2, 0}, {1, 0}, {4, 0}, {5, 125}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.AS);
        Dag S;
        ASSERT_TRUE(S.DAG);
        const MCInstrDesc &D = drovane_instr_desc(Op);
        ASSERT_GE(drovane_trailing_list_position(D, Op), 0);
        SDNode *M = S.instr(Op, 0);
        // The address space reaches the rewrite only through this memory operand; the
        // instruction's list starts out empty.
        MachineMemOperand *MMO = S.Fn.MF->getMachineMemOperand(S.mpi(C.AS), MachineMemOperand::MOLoad, 4, Align(4));
        S.DAG->setNodeMemRefs(cast<MachineSDNode>(M), {MMO});
        HandleSDNode H(SDValue(M, 0));
        // The root is just the entry token and M is kept alive by the handle, so the rewrite must
        // find M without walking from the root.
        S.DAG->setRoot(S.entry());
        EXPECT_EQ(drovane_memory_address_space_modifiers(*S.DAG), C.Value != 0);
        SDNode *New = H.getValue().getNode();
        std::vector<unsigned> Values;
        for (uint8_t V : drovane_modifier_list_values(S.listOf(New)))
            Values.push_back(V);
        std::vector<unsigned> Want;
        if (C.Value != 0)
            Want.push_back(C.Value);
        EXPECT_EQ(Values, Want);
        // The node with the new list must keep the same memory operand. Without it, later passes
        // would no longer know what the instruction accesses.
        ASSERT_FALSE(cast<MachineSDNode>(New)->memoperands_empty());
        EXPECT_EQ(*cast<MachineSDNode>(New)->memoperands_begin(), MMO);
    }
}

TEST(DrovanePostprocess, MissingFirstSlotOpcodeTakesItsAlternative)
{
    // A first-slot opcode with a feature-gated, same-shaped alternative, on
    // a machine whose feature bits are set so that its group does not hold.
    Dag S;
    ASSERT_TRUE(S.DAG);
    // The machine function hands out its subtarget as const, but this test has to change the
    // feature bits that the availability check reads.
    auto &STI = const_cast<MCSubtargetInfo &>(static_cast<const MCSubtargetInfo &>(S.Fn.MF->getSubtarget()));
    unsigned Op = 0, Alternative = 0;
    const DrovaneFeatureGroupSets *G = nullptr;
    for (unsigned O = Drovane::DRV0354; O <= Drovane::DRV1964 && Op == 0; ++O) {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(O);
        // The null test comes first because the later ones read the entry. Equal operand and def
        // counts are required so that the alternative can take over the operand list as it stands.
        if (E == nullptr || drovane_unit_class(O) != 1 || E->Alternative == 0xFFFF || (E->AlternativeKind & 7) != 0 ||
            drovane_entry_feature_group(*E) < 0 ||
            drovane_instr_desc(O).getNumOperands() != drovane_instr_desc(E->Alternative).getNumOperands() ||
            drovane_instr_desc(O).getNumDefs() != drovane_instr_desc(E->Alternative).getNumDefs())
            continue;
        // G is set anew for each candidate, and the loop ends as soon as Op is set, so afterwards
        // G belongs to the chosen opcode.
        G = drovane_opcode_feature_groups(E->FeatureGroup);
        if (G != nullptr && G->Mask.any())
            Op = O, Alternative = E->Alternative;
    }
    ASSERT_NE(Op, 0u) << "no first-slot opcode has a feature-gated, same-shaped alternative";
    // Inside the group's mask, exactly the bits it does not require.
    const FeatureBitset Bits = STI.getFeatureBits();
    // The left part clears the group's bits and the right part sets those in the mask that are not
    // required. With mask 110, required 010 and bits 1011, the left gives 1001, the right 100 and
    // the result is 1101. Bits outside the mask keep their values.
    STI.setFeatureBits((Bits ^ (Bits & G->Mask)) | (G->Mask ^ G->Required));
    // Guards the setup: if the opcode were still available, there would be nothing to substitute
    // and the checks below would prove nothing.
    ASSERT_FALSE(drovane_is_opcode_available(Op, STI));
    SDNode *M = S.instr(Op, 0);
    SDNode *Kept = S.instr(Drovane::DRV0692, 0);
    HandleSDNode H(SDValue(M, 0)), HK(SDValue(Kept, 0));
    // Copied before the rewrite, so the comparison does not depend on what becomes of M.
    SmallVector<SDValue, 8> Before(M->op_begin(), M->op_end());
    EXPECT_TRUE(drovane_substitute_opcodes(*S.DAG));
    SDNode *New = H.getValue().getNode();
    EXPECT_EQ(New->getMachineOpcode(), Alternative);
    SmallVector<SDValue, 8> After(New->op_begin(), New->op_end());
    EXPECT_EQ(After, Before);
    // An instruction that needs no substitute must keep its opcode, even though the same run
    // replaced another one.
    EXPECT_EQ(HK.getValue().getNode()->getMachineOpcode(), unsigned(Drovane::DRV0692));
}

TEST(DrovanePostprocess, PropertyWords)
{
    for (unsigned Kind = 299; Kind <= 312; ++Kind) {
        uint32_t W = drovane_postprocess_word(Kind);
        // The flags overlap: 299 and 300 have both bits, 301 to 308 only bit 0, and 309 to 312
        // only bit 1.
        bool Folded = Kind <= 300 || Kind >= 309, Machine = Kind <= 308;
        EXPECT_EQ((W & 2u) != 0, Folded) << Kind;
        EXPECT_EQ((W & 1u) != 0, Machine) << Kind;
    }
    // The word holds two flag bits, then a 24-bit field, then six bits at the top. For 312 these
    // are bit 1, 19 and 2, so the word is 0x0800004E.
    EXPECT_EQ(drovane_postprocess_word(312) >> 26, 2u);
    EXPECT_EQ((drovane_postprocess_word(312) >> 2) & 0xFFFFFF, 19u);
    // The kinds just outside 299 to 312 give a word of zero, so neither flag is set for them.
    EXPECT_EQ(drovane_postprocess_word(298), 0u);
    EXPECT_EQ(drovane_postprocess_word(313), 0u);
}

// Whole functions through selection with the pre- and post-processing in
// place: they verify, and memory instructions carry their address space.
TEST(DrovanePostprocess, SelectedFunctionsVerify)
{
    // Each case has a name, a function in IR text and strings expected from its selection. 161 is
    // 0xa1, the upper byte of 0xa110, which is 41232 in decimal, so the last string ties the
    // modifier to the store's memory operand.
    DrovaneSelectCase Cases[] = {
        {"load and store",
         "define void @f(i32* %p) {\n  %a = load i32, i32* %p\n  %b = add i32 %a, %a\n"
         "  store i32 %b, i32* %p\n  ret void\n}\n",
         // The store's list holds 161, address space 0: 0xa110.
         {"DRV1806", "DRV0692", "DRV1909", "41232 :: (store (s32)"}},
        {"i64 arithmetic",
         "define void @f(i64* %p, i64* %q) {\n  %a = load i64, i64* %p\n  %b = load i64, i64* %q\n"
         "  %x = add i64 %a, %b\n  store i64 %x, i64* %q\n  ret void\n}\n",
         {"DRV1808", "DRV0693", "DRV1910"}},
        {"return value",
         "define i32 @f(i32 %a, i32 %b) {\n  %x = sub i32 %a, %b\n  ret i32 %x\n}\n",
         {"DRV0694", "DRV1132"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}
