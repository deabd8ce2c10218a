// The Drovane instruction selector: hand selection on a DAG, the packed
// modifier lists, and small functions selected through the pass pipeline.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

using SelectorOnDag = DrovaneSelectorOnDag;

// Widens the bytes to unsigned, so that lists compare directly with the expected vectors and print
// as numbers, not as characters.
std::vector<unsigned> pValues(uint64_t Packed)
{
    SmallVector<uint8_t, 8> V = drovane_modifier_list_values(Packed);
    return std::vector<unsigned>(V.begin(), V.end());
}

// The condition, true and false value of a selected word select,
// b ^ ((a ^ b) & (0 - c)); empty values when R is not one.
struct SelectParts {
    // The default value has null nodes; callers test C.getNode() to learn whether the shape
    // matched.
    SDValue C, A, B;
};
// With c = 1 the mask 0 - c is all ones and the result is b ^ a ^ b = a; with c = 0 the mask is
// zero and b remains. Sources sit at operands 0 and 2 of each machine node, so the walk skips the
// odd positions.
SelectParts pSelectParts(SDValue R)
{
    // The opcode may be read only from a machine node, so the isMachineOpcode test has to come
    // first.
    auto Is = [](SDValue V, unsigned Opcode) { return V->isMachineOpcode() && V->getMachineOpcode() == Opcode; };
    if (!Is(R, Drovane::DRV0700))
        return {};
    SDValue Masked = R->getOperand(2);
    if (!Is(Masked, Drovane::DRV0696))
        return {};
    SDValue Diff = Masked->getOperand(0), Mask = Masked->getOperand(2);
    // The b that is xored in at the end must be the same value as the b inside a ^ b; otherwise
    // the form does not reduce to a or b.
    if (!Is(Diff, Drovane::DRV0700) || !Is(Mask, Drovane::DRV0694) || Diff->getOperand(2) != R->getOperand(0))
        return {};
    // Without a constant 0 as the first source, the subtraction would not turn a 0 or 1 condition
    // into a mask of equal bits.
    if (!isa<ConstantSDNode>(Mask->getOperand(0)) || Mask->getConstantOperandVal(0) != 0)
        return {};
    return {Mask->getOperand(2), Diff->getOperand(0), R->getOperand(0)};
}

} // namespace

TEST(DrovaneISel, PassNameAndFactory)
{
    DrovaneDagFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    // The caller owns the pass that the factory returns, so it goes straight into a unique_ptr.
    std::unique_ptr<FunctionPass> P(Fn.TM->createInstSelectorPass());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassName(), "Drovane DAG-to-DAG Pattern Instruction Selection");
}

TEST(DrovaneISel, PostprocessedKindsStayUnselected)
{
    SelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    // One selector serves the whole range, because selection is expected to leave these nodes as
    // they are.
    for (unsigned Kind = 299; Kind <= 312; ++Kind) {
        SCOPED_TRACE(Kind);
        SDValue N = S.DAG->getNode(DrovaneISD::node(Kind), S.DL, MVT::i32, S.value(MVT::i32));
        // A handle holds one use of the value. When Select replaces the node, the handle's operand
        // is rewritten too, so H.getValue() gives the result, and the use keeps it from being
        // removed as dead. The other tests here read their results in the same way.
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        // The same node must come back, still with its target node kind; a selected node would
        // answer isMachineOpcode.
        EXPECT_EQ(H.getValue().getNode(), N.getNode());
        EXPECT_FALSE(H.getValue()->isMachineOpcode());
        EXPECT_EQ(H.getValue()->getOpcode(), DrovaneISD::node(Kind));
    }
}

TEST(DrovaneISel, ReinterpretPicksCopyOrLowSubregister)
{
    struct Case {
        MVT From, To;
        // Its meaning depends on Opcode: a sub-register index for EXTRACT_SUBREG and a register
        // class ID for COPY_TO_REGCLASS. So 1 is subreg_0 in the first row and GPRegs in the
        // second, while 11 is the run of lanes 0 to 2.
        unsigned Opcode, Operand;
    } Cases[] = {
        {MVT::i64, MVT::i32, TargetOpcode::EXTRACT_SUBREG, 1},
        {MVT::f32, MVT::i32, TargetOpcode::COPY_TO_REGCLASS, 1},
        {MVT::v4i32, MVT::v3i32, TargetOpcode::EXTRACT_SUBREG, 11},
        {MVT::v2i32, MVT::f64, TargetOpcode::COPY_TO_REGCLASS, 2},
        {MVT::v4i32, MVT::i64, TargetOpcode::EXTRACT_SUBREG, 2},
    };
    // Equal widths only change the register class, as for f32 to i32. A narrower result takes the
    // low lanes: i64 from v4i32 is lanes 0 and 1, index 2.
    for (const Case &C : Cases) {
        SCOPED_TRACE(EVT(C.From).getEVTString() + " to " + EVT(C.To).getEVTString());
        // A new selector and DAG for each case, since Select rewrites the graph it works on.
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(C.From);
        SDValue N = S.DAG->getNode(DrovaneISD::REINTERPRET, S.DL, C.To, X);
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        EXPECT_EQ(R.getValueType(), C.To);
        EXPECT_EQ(R->getOperand(0), X);
        EXPECT_EQ(R->getConstantOperandVal(1), C.Operand);
    }
}

// The target's own extraction node turns into LLVM's generic machine extraction with the index
// carried over. Lane 1 is used so that a result fixed to lane 0 would be noticed.
TEST(DrovaneISel, ExtractSubregisterNodeBecomesTheMachineNode)
{
    SelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    SDValue X = S.value(MVT::i64);
    SDValue N = S.DAG->getNode(DrovaneISD::EXTRACT_SUBREG, S.DL, MVT::i32, X,
                               S.DAG->getTargetConstant(Drovane::subreg_1, S.DL, MVT::i32));
    HandleSDNode H(N);
    S.Sel->Select(N.getNode());
    ASSERT_TRUE(H.getValue()->isMachineOpcode());
    EXPECT_EQ(H.getValue()->getMachineOpcode(), TargetOpcode::EXTRACT_SUBREG);
    EXPECT_EQ(H.getValue()->getConstantOperandVal(1), unsigned(Drovane::subreg_1));
}

TEST(DrovaneISel, AddressSpaceIdentityDisappears)
{
    // With these three constants, node 319 changes nothing: its users are redirected to the input
    // and no machine node is made.
    for (unsigned M : {1u, 2u, 4u}) {
        SCOPED_TRACE(M);
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(MVT::i32);
        SDValue N = S.DAG->getNode(DrovaneISD::node(319), S.DL, MVT::i32, X, S.DAG->getConstant(M, S.DL, MVT::i32));
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        EXPECT_EQ(H.getValue(), X);
    }
}

// A 64-bit value is handed over as its two words and a 32-bit one as the word with a constant 0
// for the high half, so both forms share one operand layout: low, 0, high, 0, modifier list.
TEST(DrovaneISel, AddressSpaceOpOnTwoHalvesWithoutModuleRecord)
{
    struct Case {
        unsigned Kind;
        MVT VT;
        // M is the node's constant operand and decides the first value of the list; the opcode
        // follows from the kind and the width.
        unsigned M, Opcode;
        std::vector<unsigned> List;
    } Cases[] = {
        {319, MVT::i64, 0, Drovane::DRV1874, {161, 130}},
        {319, MVT::i32, 3, Drovane::DRV1873, {182, 130}},
        {320, MVT::i32, 5, Drovane::DRV1875, {125, 130}},
        {320, MVT::i64, 7, Drovane::DRV1876, {125, 130}},
    };
    for (const Case &C : Cases) {
        // Kind and constant packed into one readable number: kind 319 with constant 3 traces as
        // 31903.
        SCOPED_TRACE(C.Kind * 100 + C.M);
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(C.VT);
        SDValue N = S.DAG->getNode(DrovaneISD::node(C.Kind), S.DL, C.VT, X, S.DAG->getConstant(C.M, S.DL, MVT::i32));
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getConstantOperandVal(1), 0u);
        EXPECT_EQ(R->getConstantOperandVal(3), 0u);
        EXPECT_EQ(pValues(R->getConstantOperandVal(4)), C.List);
        // Operand 0 must be the low and operand 2 the high word, both taken from the same X.
        if (C.VT == MVT::i64) {
            for (unsigned I : {0u, 2u}) {
                SDValue Half = R->getOperand(I);
                ASSERT_TRUE(Half->isMachineOpcode());
                EXPECT_EQ(Half->getMachineOpcode(), TargetOpcode::EXTRACT_SUBREG);
                EXPECT_EQ(Half.getValueType(), MVT::i32);
                EXPECT_EQ(Half->getOperand(0), X);
                EXPECT_EQ(Half->getConstantOperandVal(1),
                          I == 0 ? unsigned(Drovane::subreg_0) : unsigned(Drovane::subreg_1));
            }
        } else {
            EXPECT_EQ(R->getOperand(0), X);
            // There is no high word to extract, so a constant 0 fills its place.
            EXPECT_EQ(R->getConstantOperandVal(2), 0u);
        }
    }
}

// With a module record, 130 follows the first value unless the module has a
// blend stage or a shader variant other than 3 and 5.
TEST(DrovaneISel, AddressSpaceListFollowsTheModuleRecord)
{
    struct Case {
        // Shown in the failure trace only.
        const char *Name;
        // Picks the first list value: 0 gives 161, 3 gives 182, and 5, 6 and 7 give 125 here and
        // in the test above.
        uint64_t M;
        int Lang; // -1: a record with no stage
        // Attaches a blend record beside the compute one. It drops 130 even for variant 3, which
        // would keep it otherwise.
        bool Blend;
        std::vector<unsigned> List;
    } Cases[] = {
        {"variant 3", 0, 3, false, {161, 130}}, {"variant 5", 3, 5, false, {182, 130}},
        {"variant 2", 0, 2, false, {161}},      {"variant 7", 6, 7, false, {125}},
        {"blend stage", 0, 3, true, {161}},     {"no stage", 5, -1, false, {125, 130}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The records are zeroed first, so a field that a case does not set reads as 0 or null.
        // They stay local, because the record only points at them for the length of the call.
        vexa::VexaModuleMetadata Record{};
        cmpbe_chunk_CCOM Compute{};
        cmpbe_chunk_CBLE Blend{};
        if (C.Lang >= 0) {
            // The cast goes through the field's own declared type, so the test need not name it.
            Compute.cmmn.vela.lang = decltype(Compute.cmmn.vela.lang)(C.Lang);
            Record.ccom = &Compute;
        }
        if (C.Blend)
            Record.cble = &Blend;
        EXPECT_EQ(pValues(drovane_address_space_modifiers(C.M, &Record).packed()), C.List);
    }
    // A null record counts as the absence of a module record and keeps 130.
    EXPECT_EQ(pValues(drovane_address_space_modifiers(3, nullptr).packed()), (std::vector<unsigned>{182, 130}));
}

// The selector holds on to a zero constant between calls, so its lifetime has to follow the DAG's:
// PreprocessISelDAG must run before the first insertion of a block.
TEST(DrovaneISel, InsertSubregistersShareOneZeroPerBlock)
{
    SelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    // Builds and selects one insertion and returns its fourth operand, the shared zero. It uses
    // EXPECT because the ASSERT macros need a function returning void.
    auto Insert = [&S]() {
        SDValue N = S.DAG->getNode(DrovaneISD::INSERT_SUBREG32, S.DL, MVT::i64, S.value(MVT::i64), S.value(MVT::i32),
                                   S.DAG->getTargetConstant(Drovane::subreg_0, S.DL, MVT::i32));
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        SDValue R = H.getValue();
        EXPECT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), TargetOpcode::INSERT_SUBREG);
        EXPECT_EQ(R->getNumOperands(), 4u);
        return R->getOperand(3);
    };
    S.Sel->PreprocessISelDAG();
    // Two insertions with different inputs, so equal nodes below can only come from sharing the
    // zero.
    SDValue A = Insert(), B = Insert();
    EXPECT_EQ(A.getNode(), B.getNode());
    ASSERT_TRUE(isa<ConstantSDNode>(A));
    // A target constant is left alone by selection, so no instruction is spent on materialising
    // the zero.
    EXPECT_EQ(A->getOpcode(), ISD::TargetConstant);
    EXPECT_EQ(A.getValueType(), MVT::i64);
    EXPECT_EQ(cast<ConstantSDNode>(A)->getZExtValue(), 0u);
    // The next block: the DAG is freed without notice, the holder starts
    // over and the new zero lives in the new DAG.
    S.Sel->PostprocessISelDAG();
    // This frees the nodes behind A and B, so neither may be used from here on; only C is looked
    // at afterwards.
    S.DAG->clear();
    S.Sel->PreprocessISelDAG();
    SDValue C = Insert();
    bool InDag = false;
    // Looks for the node by address in the current DAG. A zero kept over from the previous block
    // would not be in this list.
    for (SDNode &N : S.DAG->allnodes())
        InDag |= &N == C.getNode();
    EXPECT_TRUE(InDag);
    EXPECT_EQ(cast<ConstantSDNode>(C)->getZExtValue(), 0u);
}

TEST(DrovaneISel, IntrinsicModifierLists)
{
    struct Case {
        unsigned Number;
        MVT VT;
        // The intrinsic's constant argument. It selects list values together with the type: 1528
        // gives different lists for its f32 and i32 rows.
        uint64_t C;
        std::vector<unsigned> List;
    } Cases[] = {
        {1527, MVT::v2f16, 0x00010003, {167, 77, 81, 67, 75}},
        {1528, MVT::f32, 0x00000000, {78, 82, 67, 62}},
        {1528, MVT::i32, 0x00020009, {142, 126, 67, 143}},
        {1520, MVT::v3i32, 0x00010001, {174, 142, 67, 63}},
        {1521, MVT::v4f32, 0x00000003, {176, 20, 155, 75}},
        {1525, MVT::i32, 2, {142, 119}},
        {1529, MVT::i32, 1, {164, 10}},
        {1526, MVT::f16, 5, {20}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Number);
        // An optional result separates an unhandled intrinsic from one that has a list.
        std::optional<DrovaneModifierList> L = drovane_intrinsic_modifiers(C.Number, C.VT, C.C);
        ASSERT_TRUE(L.has_value());
        EXPECT_EQ(L->size(), C.List.size());
        // The low byte of the packed form carries the count in its upper four bits: five values
        // give 0x50. The values follow in the bytes above it.
        EXPECT_EQ(L->packed() & 0xff, C.List.size() << 4);
        EXPECT_EQ(pValues(L->packed()), C.List);
    }
    // Numbers next to or between the handled ones, which must give no list at all.
    for (unsigned Number : {1519u, 1522u, 1530u})
        EXPECT_FALSE(drovane_intrinsic_modifiers(Number, MVT::i32, 0).has_value()) << Number;
}

TEST(DrovaneISel, OtherIntrinsicsAreLeftUnchanged)
{
    SelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    // Target intrinsics are numbered after LLVM's own, with 1379 as the base: 1522 becomes
    // num_intrinsics + 143 and 1530 becomes num_intrinsics + 151. fabs stands for an intrinsic of
    // LLVM itself.
    uint64_t Ids[] = {Intrinsic::num_intrinsics + 1522 - 1379, Intrinsic::num_intrinsics + 1530 - 1379,
                      Intrinsic::fabs};
    for (uint64_t Id : Ids) {
        SCOPED_TRACE(Id);
        SDValue C = S.DAG->getConstant(3, S.DL, MVT::i32), X = S.value(MVT::i32);
        // The operands are the intrinsic ID, the constant and the value, which is why the checks
        // below read C at 1 and X at 2.
        SDValue N =
            S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::i32, S.DAG->getTargetConstant(Id, S.DL, MVT::i64), C, X);
        HandleSDNode H(N);
        // The false result tells the caller that nothing was done, so the node must also keep its
        // identity and operands for whatever handles it next.
        EXPECT_FALSE(S.Sel->selectDrovaneIntrinsic(N.getNode()));
        EXPECT_EQ(H.getValue().getNode(), N.getNode());
        ASSERT_EQ(N->getNumOperands(), 3u);
        EXPECT_EQ(N->getOperand(1), C);
        EXPECT_EQ(N->getOperand(2), X);
    }
}

// The tests on single nodes build their DAGs by hand. These cases start from IR text, so argument
// passing, type legalisation and the combining of nodes take part as well.
TEST(DrovaneISel, SmallFunctionsSelectAndVerify)
{
    // A case is a name, the IR of one function @f and text expected of the selected code. The row
    // names are fragments, not whole instructions, so register numbers and flags may vary.
    DrovaneSelectCase Cases[] = {
        {"i32 arithmetic and logic",
         "define void @f(i32* %p, i32 %a, i32 %b) {\n"
         "  %x = add i32 %a, %b\n  %y = xor i32 %x, 7\n  %z = sub i32 %y, %a\n  %w = and i32 %z, %b\n"
         "  %v = or i32 %w, 1\n  %u = mul i32 %v, %x\n  store i32 %u, i32* %p\n  ret void\n}\n",
         {"DRV0692", "DRV0700", "DRV0694", "DRV0696", "DRV0698", "DRV0702", "DRV0979 7, 0, 0", "DRV1909", "DRV1132"}},
        {"i64 arithmetic, load and store",
         "define void @f(i64* %p, i64* %q) {\n"
         "  %a = load i64, i64* %p\n  %b = load i64, i64* %q\n  %x = add i64 %a, %b\n  %y = xor i64 %x, 5\n"
         "  store i64 %y, i64* %q\n  ret void\n}\n",
         // The 64-bit logic is done on words: the low word's XOR with 5, the
         // high word's with 0 folded away.
         {"DRV1808", "DRV0693", "DRV0700", "DRV0979 5, 0, 0", "DRV1910", "DRV1132"}},
        {"i32 load",
         "define void @f(i32* %p) {\n  %a = load i32, i32* %p\n  %b = add i32 %a, %a\n"
         "  store i32 %b, i32* %p\n  ret void\n}\n",
         {"DRV1806", "DRV0692", "DRV1909"}},
        {"loop",
         "define void @f(i32* %p, i32 %n) {\nentry:\n  br label %body\nbody:\n"
         "  %i = phi i32 [ 0, %entry ], [ %j, %body ]\n  %j = add i32 %i, 1\n  %c = icmp ult i32 %j, %n\n"
         "  br i1 %c, label %body, label %exit\nexit:\n  store i32 %j, i32* %p\n  ret void\n}\n",
         {"PHI", "DRV0692", "DRV0704", "DRV0376", "DRV1909", "DRV1132"}},
        {"i64 loop",
         "define void @f(i64* %p, i64 %n) {\nentry:\n  br label %body\nbody:\n"
         "  %i = phi i64 [ 0, %entry ], [ %j, %body ]\n  %j = add i64 %i, 1\n  %c = icmp slt i64 %j, %n\n"
         "  br i1 %c, label %body, label %exit\nexit:\n  store i64 %j, i64* %p\n  ret void\n}\n",
         {"PHI", "DRV0693", "DRV0705", "subreg_0", "DRV0376", "DRV1910", "DRV1132"}},
        {"stack slot",
         "define void @f(i32* %p, i32 %v) {\n  %s = alloca i32\n  store volatile i32 %v, i32* %s\n"
         "  %l = load volatile i32, i32* %s\n  store i32 %l, i32* %p\n  ret void\n}\n",
         {"DRV0228 %stack.0.s, 0, 0", "DRV1909", "DRV1806", "DRV1132"}},
        {"i32 return value",
         "define i32 @f(i32 %a, i32 %b) {\n  %x = shl i32 %a, %b\n  %y = sub i32 %x, %b\n  ret i32 %y\n}\n",
         // An ordinary function: the arguments arrive in R0 and R1.
         {"= COPY $r0", "= COPY $r1", "DRV0706", "DRV0694", "$r0 = COPY", "DRV1132 0, implicit $r0"}},
        // A negation is node 300; the 64-bit one is done on words, each a
        // subtraction from zero where no modifier takes it.
        {"i64 negation",
         "define void @f(i64* %p, i64 %x) {\n  %m = sub i64 0, %x\n  store i64 %m, i64* %p\n  ret void\n}\n",
         {"DRV0694 0, 0", "INSERT_SUBREG", "DRV1910"}},
        // A float negation left alone flips the sign bit; a subtraction is
        // the addition of the negation, folded into the addition's source.
        {"f32 negation",
         "define float @f(float %a) {\n  %x = fneg float %a\n  ret float %x\n}\n",
         {"DRV0700", "-2147483648", "DRV1132"}},
        {"v2f16 negation",
         "define <2 x half> @f(<2 x half> %a) {\n  %x = fneg <2 x half> %a\n  ret <2 x half> %x\n}\n",
         {"DRV0700", "-2147450880", "DRV1132"}},
        {"f32 subtraction",
         "define float @f(float %a, float %b) {\n  %x = fsub float %a, %b\n  ret float %x\n}\n",
         {"DRV0712", "DRV1132"}},
        // An xor with all ones is the complement (287) of its type; a narrow
        // one, here a truncated word's, takes the word's xor row.
        {"i16 complement",
         "define void @f(i16* %p, i32 %a) {\n  %t = trunc i32 %a to i16\n  %n = xor i16 %t, -1\n"
         "  store i16 %n, i16* %p\n  ret void\n}\n",
         {"DRV0700", ", 0, -1, 0, 0", "DRV1132"}},
        {"v4i8 complement",
         "define <4 x i8> @f(<4 x i8> %a) {\n"
         "  %n = xor <4 x i8> %a, <i8 -1, i8 -1, i8 -1, i8 -1>\n  ret <4 x i8> %n\n}\n",
         {"DRV0700", ", 0, -1, 0, 0", "DRV1132"}},
    };
    // A case reports its own failures, so one that fails does not keep the rest from running.
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// Entry points end in the return node of the other kinds (318), not in that
// of the ordinary functions: it selects to the return row too, with or
// without arguments read from the uniform words.
TEST(DrovaneISel, EntryPointsSelect)
{
    const struct {
        const char *Name;
        int Stage; // 0 no record (an "__entry" name), 1 a vertex part, 2 a fragment part
        // The function kind expected after the record is attached: a vertex part gives 1, a
        // fragment part 2, and the name alone 7.
        uint32_t Kind;
        const char *IR;
        // Looked up independently in the printed machine code, so their order in this list has no
        // meaning.
        std::vector<const char *> Fragments;
    } Cases[] = {
        {"by name", 0, 7, "define void @__entry_main() {\n  ret void\n}\n", {"DRV1132 0"}},
        {"vertex", 1, 1, "define void @__entry_main() {\n  ret void\n}\n", {"DRV1132 0"}},
        {"fragment", 2, 2, "define void @__entry_main() {\n  ret void\n}\n", {"DRV1132 0"}},
        // The pointer comes from words 26-27 (slot 13), the value from word
        // 28 (the low half of slot 14), read by the ADD slot's move, the
        // alternative of the FMA slot's 760.
        {"arguments",
         0,
         7,
         "define void @__entry_main(i32* %p, i32 %v) {\n  store i32 %v, i32* %p\n  ret void\n}\n",
         {"DRV1061 &u13", "DRV0601 &u14", "DRV1909", "DRV1132 0"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The callback gets the parsed module and can attach the metadata record that a stage
        // needs. It also checks the function kind there, while the module is at hand.
        DrovaneSelected S = drovane_select_ir(C.IR, [&](Module &M) {
            // Stage 0 leaves the module without any record, so the kind can come only from the
            // "__entry" prefix of the name.
            if (C.Stage != 0) {
                auto *R = llxMake<vexa::VexaModuleMetadata>(M.getContext());
                // Only the presence of the part is needed; none of its fields are set.
                if (C.Stage == 1)
                    R->cver = llxMake<cmpbe_chunk_CVER>(M.getContext());
                else
                    R->cfra = llxMake<cmpbe_chunk_CFRA>(M.getContext());
                vexa::setModuleMD(M, vexa::VexaModuleMD::create(M.getContext(), R));
            }
            EXPECT_EQ(vexa::drovane_function_kind(*M.getFunction("__entry_main")), C.Kind);
        });
        // Without a parsed module the checks on the text would say nothing, so the case ends here.
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        // An entry point hands no value back, so its return must not read R0, unlike that of the
        // ordinary function in the i32 return case above.
        EXPECT_EQ(S.Mir.find("implicit $r0"), std::string::npos) << S.Mir;
        // Prints the missing text together with the whole function, since the fragment alone would
        // not show what was selected instead.
        for (const char *Fragment : C.Fragments)
            EXPECT_NE(S.Mir.find(Fragment), std::string::npos) << Fragment << "\n" << S.Mir;
    }
}

// One small DAG per node kind the patterns and the hand selection claim: each
// selects to the row named, so no kind the lowering leaves ends in "Cannot
// select".
TEST(DrovaneISel, EveryClaimedKindSelects)
{
    using Build = SDValue (*)(SelectorOnDag &);
    struct Case {
        const char *Name;
        // A plain function pointer: the lambdas capture nothing and receive the selector as their
        // argument, so the table can be written before any DAG exists.
        Build Make;
        // Only the opcode of the outermost node is compared. Operands are covered by the tests
        // that follow, which is how rotates can be listed here with the OR row that joins their
        // two shifts.
        unsigned Opcode;
    } Cases[] = {
        {"i32 constant", [](SelectorOnDag &S) { return S.DAG->getConstant(7, S.DL, MVT::i32); }, Drovane::DRV0979},
        {"i64 constant", [](SelectorOnDag &S) { return S.DAG->getConstant(7, S.DL, MVT::i64); }, Drovane::DRV0980},
#define BIN(OP, VT, ROW)                                                                                               \
    {#OP " " #VT,                                                                                                      \
     [](SelectorOnDag &S) { return S.DAG->getNode(ISD::OP, S.DL, MVT::VT, S.value(MVT::VT), S.value(MVT::VT)); },      \
     Drovane::ROW}
        BIN(ADD, i32, DRV0692),
        BIN(ADD, i64, DRV0693),
        BIN(SUB, i32, DRV0694),
        BIN(SUB, i64, DRV0695),
        BIN(AND, i32, DRV0696),
        BIN(AND, i64, DRV0697),
        BIN(OR, i32, DRV0698),
        BIN(OR, i64, DRV0699),
        BIN(XOR, i32, DRV0700),
        BIN(XOR, i64, DRV0701),
        BIN(MUL, i32, DRV0702),
        BIN(MUL, i64, DRV0703),
        BIN(SHL, i32, DRV0706),
        BIN(SHL, i64, DRV0741),
        BIN(SRL, i32, DRV0708),
        BIN(SRL, i64, DRV0745),
        BIN(SRA, i32, DRV0710),
        BIN(SRA, i64, DRV0711),
        BIN(FADD, f32, DRV0712),
        BIN(FADD, f64, DRV0713),
        BIN(FSUB, f32, DRV0714),
        BIN(FSUB, f64, DRV0715),
        BIN(FMUL, f32, DRV0716),
        BIN(FMUL, f64, DRV0717),
        BIN(ROTL, i32, DRV0698),
        BIN(ROTL, i64, DRV0699),
        BIN(ROTR, i32, DRV0698),
        BIN(ROTR, i64, DRV0699),
        BIN(SMIN, i32, DRV0700),
        BIN(SMAX, i32, DRV0700),
        BIN(UMIN, i32, DRV0700),
        BIN(UMAX, i32, DRV0700),
#undef BIN
        {"smin i64",
         [](SelectorOnDag &S) {
             // There is no single 64-bit row for this: the two words are picked separately and
             // joined, so the outermost node is a REG_SEQUENCE.
             return S.DAG->getNode(ISD::SMIN, S.DL, MVT::i64, S.value(MVT::i64), S.value(MVT::i64));
         },
         TargetOpcode::REG_SEQUENCE},
        {"umax i64",
         [](SelectorOnDag &S) {
             return S.DAG->getNode(ISD::UMAX, S.DL, MVT::i64, S.value(MVT::i64), S.value(MVT::i64));
         },
         TargetOpcode::REG_SEQUENCE},
        {"complement i32",
         [](SelectorOnDag &S) { return S.DAG->getNode(DrovaneISD::NOT, S.DL, MVT::i32, S.value(MVT::i32)); },
         Drovane::DRV0700},
        {"complement i64",
         [](SelectorOnDag &S) { return S.DAG->getNode(DrovaneISD::NOT, S.DL, MVT::i64, S.value(MVT::i64)); },
         Drovane::DRV0701},
        {"uniform word",
         [](SelectorOnDag &S) {
             // A uniform read carries its position as a target constant, which stays an immediate;
             // the result type decides between the word row and the pair row.
             return S.DAG->getNode(DrovaneISD::UNIFORM_READ, S.DL, MVT::i32,
                                   S.DAG->getTargetConstant(834, S.DL, MVT::i32));
         },
         Drovane::DRV0760},
        {"uniform pair",
         [](SelectorOnDag &S) {
             return S.DAG->getNode(DrovaneISD::UNIFORM_READ, S.DL, MVT::i64,
                                   S.DAG->getTargetConstant(833, S.DL, MVT::i32));
         },
         Drovane::DRV1061},
        {"setcc i32 ult",
         [](SelectorOnDag &S) {
             // The truth value is as wide as the compared operands here: i32 for a word compare
             // and i64 for a 64-bit one.
             return S.DAG->getSetCC(S.DL, MVT::i32, S.value(MVT::i32), S.value(MVT::i32), ISD::SETULT);
         },
         Drovane::DRV0704},
        {"setcc i64 eq",
         [](SelectorOnDag &S) {
             return S.DAG->getSetCC(S.DL, MVT::i64, S.value(MVT::i64), S.value(MVT::i64), ISD::SETEQ);
         },
         Drovane::DRV0705},
        {"setcc f32 olt",
         [](SelectorOnDag &S) {
             return S.DAG->getSetCC(S.DL, MVT::i32, S.value(MVT::f32), S.value(MVT::f32), ISD::SETOLT);
         },
         Drovane::DRV0718},
        {"setcc f64 une",
         [](SelectorOnDag &S) {
             return S.DAG->getSetCC(S.DL, MVT::i64, S.value(MVT::f64), S.value(MVT::f64), ISD::SETUNE);
         },
         Drovane::DRV0719},
        {"select i32",
         [](SelectorOnDag &S) {
             return S.DAG->getNode(ISD::SELECT, S.DL, MVT::i32, S.value(MVT::i32), S.value(MVT::i32),
                                   S.value(MVT::i32));
         },
         Drovane::DRV0700},
        {"select f32",
         [](SelectorOnDag &S) {
             // A float select uses the same integer row as i32, because picking a value with masks
             // moves bits and does no arithmetic.
             return S.DAG->getNode(ISD::SELECT, S.DL, MVT::f32, S.value(MVT::i32), S.value(MVT::f32),
                                   S.value(MVT::f32));
         },
         Drovane::DRV0700},
#define SEL(RES, COND, ROW)                                                                                            \
    {"select " #RES " on " #COND,                                                                                      \
     [](SelectorOnDag &S) {                                                                                            \
         return S.DAG->getNode(ISD::SELECT, S.DL, MVT::RES, S.value(MVT::COND), S.value(MVT::RES), S.value(MVT::RES)); \
     },                                                                                                                \
     ROW}
        SEL(i64, i32, TargetOpcode::REG_SEQUENCE),
        SEL(f64, i32, TargetOpcode::REG_SEQUENCE),
        SEL(i64, i64, TargetOpcode::REG_SEQUENCE),
        SEL(f64, i64, TargetOpcode::REG_SEQUENCE),
        SEL(i32, i64, Drovane::DRV0700),
#undef SEL
        {"frame index i64", [](SelectorOnDag &S) { return S.DAG->getFrameIndex(0, MVT::i64); }, Drovane::DRV0228},
        {"frame index i32", [](SelectorOnDag &S) { return S.DAG->getFrameIndex(1, MVT::i32); }, Drovane::DRV0979},
        {"truncate", [](SelectorOnDag &S) { return S.DAG->getNode(ISD::TRUNCATE, S.DL, MVT::i32, S.value(MVT::i64)); },
         TargetOpcode::EXTRACT_SUBREG},
        {"zero extend",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::ZERO_EXTEND, S.DL, MVT::i64, S.value(MVT::i32)); },
         TargetOpcode::REG_SEQUENCE},
        {"sign extend",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::SIGN_EXTEND, S.DL, MVT::i64, S.value(MVT::i32)); },
         TargetOpcode::REG_SEQUENCE},
        {"any extend",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::ANY_EXTEND, S.DL, MVT::i64, S.value(MVT::i32)); },
         TargetOpcode::REG_SEQUENCE},
        {"sign extend in register",
         [](SelectorOnDag &S) {
             // The type being extended from is an operand of the node. A 16-bit field ends in an
             // arithmetic right shift, the outermost of its rows.
             return S.DAG->getNode(ISD::SIGN_EXTEND_INREG, S.DL, MVT::i32, S.value(MVT::i32),
                                   S.DAG->getValueType(MVT::i16));
         },
         Drovane::DRV0710},
        {"load i32",
         [](SelectorOnDag &S) {
             // The address is 64 bits wide, and the load hangs on the entry node as its chain. The
             // result read back below is value 0, not the chain.
             return S.DAG->getLoad(MVT::i32, S.DL, S.DAG->getEntryNode(), S.value(MVT::i64), MachinePointerInfo());
         },
         Drovane::DRV1806},
        {"load i64",
         [](SelectorOnDag &S) {
             return S.DAG->getLoad(MVT::i64, S.DL, S.DAG->getEntryNode(), S.value(MVT::i64), MachinePointerInfo());
         },
         Drovane::DRV1808},
        {"store i32",
         [](SelectorOnDag &S) {
             return S.DAG->getStore(S.DAG->getEntryNode(), S.DL, S.value(MVT::i32), S.value(MVT::i64),
                                    MachinePointerInfo());
         },
         Drovane::DRV1909},
        {"store i64",
         [](SelectorOnDag &S) {
             return S.DAG->getStore(S.DAG->getEntryNode(), S.DL, S.value(MVT::i64), S.value(MVT::i64),
                                    MachinePointerInfo());
         },
         Drovane::DRV1910},
        {"sint_to_fp i32",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::SINT_TO_FP, S.DL, MVT::f32, S.value(MVT::i32)); },
         Drovane::DRV0720},
        {"sint_to_fp i64",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::SINT_TO_FP, S.DL, MVT::f64, S.value(MVT::i64)); },
         Drovane::DRV0721},
        {"uint_to_fp i32",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::UINT_TO_FP, S.DL, MVT::f32, S.value(MVT::i32)); },
         Drovane::DRV0722},
        {"fp_to_sint f64",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::FP_TO_SINT, S.DL, MVT::i64, S.value(MVT::f64)); },
         Drovane::DRV0725},
        {"fp_to_uint f32",
         [](SelectorOnDag &S) { return S.DAG->getNode(ISD::FP_TO_UINT, S.DL, MVT::i32, S.value(MVT::f32)); },
         Drovane::DRV0726},
        {"branch",
         [](SelectorOnDag &S) {
             // The target must be a real block of the machine function, so one is made for the
             // node. It need not be inserted, because nothing is emitted.
             return S.DAG->getNode(ISD::BR, S.DL, MVT::Other, S.DAG->getEntryNode(),
                                   S.DAG->getBasicBlock(S.Fn.MF->CreateMachineBasicBlock()));
         },
         Drovane::DRV0548},
        {"conditional branch",
         [](SelectorOnDag &S) {
             return S.DAG->getNode(ISD::BRCOND, S.DL, MVT::Other, S.DAG->getEntryNode(), S.value(MVT::i32),
                                   S.DAG->getBasicBlock(S.Fn.MF->CreateMachineBasicBlock()));
         },
         Drovane::DRV0376},
        {"call frame setup",
         [](SelectorOnDag &S) { return S.DAG->getCALLSEQ_START(S.DAG->getEntryNode(), 16, 0, S.DL); },
         Drovane::DRV0166},
        {"call frame destroy",
         [](SelectorOnDag &S) {
             // The end of a call sequence needs the start's chain and its glue (value 1), so the
             // start has to be built first. Only the end node is selected and compared.
             SDValue Start = S.DAG->getCALLSEQ_START(S.DAG->getEntryNode(), 16, 0, S.DL);
             return S.DAG->getCALLSEQ_END(Start, S.DAG->getIntPtrConstant(16, S.DL, true),
                                          S.DAG->getIntPtrConstant(0, S.DL, true), Start.getValue(1), S.DL);
         },
         Drovane::DRV0164},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Built anew for each case, as the selection rewrites the graph.
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue N = C.Make(S);
        // Guards against a builder whose node folded into something already selected, for which
        // the check after Select would prove nothing.
        ASSERT_FALSE(N->isMachineOpcode());
        HandleSDNode H(N);
        S.Sel->Select(N.getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
    }
}

// A compare's trailing list holds its condition and, for an integer
// ordering, its sign (142 "s32", 164 "u32"); the complement is an xor with
// all ones; a sign-extended word's high half is its arithmetic shift by 31.
TEST(DrovaneISel, PatternOperands)
{
    struct Cond {
        // The type of the two compared values; the width of the result is derived from it below.
        MVT Operand;
        ISD::CondCode CC;
        unsigned Opcode;
        // Equality carries its condition code alone. An integer ordering adds the sign: signed
        // less-than is {106, 142} and unsigned less-than {106, 164}. Float compares have no sign
        // entry.
        std::vector<unsigned> List;
    } Conds[] = {
        {MVT::i32, ISD::SETEQ, Drovane::DRV0704, {73}},        {MVT::i32, ISD::SETNE, Drovane::DRV0704, {113}},
        {MVT::i32, ISD::SETGT, Drovane::DRV0704, {84, 142}},   {MVT::i32, ISD::SETGE, Drovane::DRV0704, {83, 142}},
        {MVT::i32, ISD::SETLT, Drovane::DRV0704, {106, 142}},  {MVT::i32, ISD::SETLE, Drovane::DRV0704, {102, 142}},
        {MVT::i32, ISD::SETUGT, Drovane::DRV0704, {84, 164}},  {MVT::i32, ISD::SETUGE, Drovane::DRV0704, {83, 164}},
        {MVT::i32, ISD::SETULT, Drovane::DRV0704, {106, 164}}, {MVT::i32, ISD::SETULE, Drovane::DRV0704, {102, 164}},
        {MVT::i64, ISD::SETEQ, Drovane::DRV0705, {73}},        {MVT::i64, ISD::SETLT, Drovane::DRV0705, {106, 142}},
        {MVT::i64, ISD::SETUGE, Drovane::DRV0705, {83, 164}},  {MVT::f32, ISD::SETOEQ, Drovane::DRV0718, {73}},
        {MVT::f32, ISD::SETGT, Drovane::DRV0718, {84}},        {MVT::f32, ISD::SETOLE, Drovane::DRV0718, {102}},
        {MVT::f64, ISD::SETUNE, Drovane::DRV0719, {113}},      {MVT::f64, ISD::SETOGE, Drovane::DRV0719, {83}},
    };
    // Ordered, unordered and plain float conditions share codes in this table: SETOEQ gives 73
    // just as the integer SETEQ does.
    for (const Cond &C : Conds) {
        SCOPED_TRACE(std::to_string(C.CC) + " on " + EVT(C.Operand).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(C.Operand), B = S.value(C.Operand);
        // Keeps the truth value as wide as the operands, the shape that the 64-bit compare row
        // produces.
        MVT Result = C.Operand.getSizeInBits() == 64 ? MVT::i64 : MVT::i32;
        HandleSDNode H(S.DAG->getSetCC(S.DL, Result, A, B, C.CC));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        // The layout is a, modifier, b, modifier, list, so the sources are at 0 and 2 and the
        // packed list at 4.
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getOperand(0), A);
        EXPECT_EQ(R->getOperand(2), B);
        EXPECT_EQ(pValues(R->getConstantOperandVal(4)), C.List);
    }
    // Halves compare as the floats they widen to exactly (464), on the float
    // row with the float list, whatever the width of the truth value.
    const struct {
        // Varies independently of the 16-bit operands, to show that the width of the truth value
        // does not change the row.
        MVT Result;
        ISD::CondCode CC;
        std::vector<unsigned> List;
    } Halves[] = {
        {MVT::i16, ISD::SETLT, {106}},
        {MVT::i16, ISD::SETOEQ, {73}},
        {MVT::i32, ISD::SETUNE, {113}},
        {MVT::i32, ISD::SETOGE, {83}},
    };
    for (const auto &C : Halves) {
        SCOPED_TRACE(std::to_string(C.CC) + " of halves to " + EVT(C.Result).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::f16), B = S.value(MVT::f16);
        HandleSDNode H(S.DAG->getSetCC(S.DL, C.Result, A, B, C.CC));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), Drovane::DRV0718);
        EXPECT_EQ(R->getValueType(0), C.Result);
        ASSERT_EQ(R->getNumOperands(), 5u);
        // Pairs the operand position with the half that must feed it: 0 with A and 2 with B.
        for (auto [Index, Half] : {std::pair<unsigned, SDValue>{0, A}, {2, B}}) {
            SDValue Wide = R->getOperand(Index);
            ASSERT_TRUE(Wide->isMachineOpcode()) << Index;
            // The widening is a machine node of its own in front of each source, and it must read
            // the original half directly.
            EXPECT_EQ(Wide->getMachineOpcode(), Drovane::DRV0464) << Index;
            EXPECT_EQ(Wide->getValueType(0), MVT::f32) << Index;
            EXPECT_EQ(Wide->getOperand(0), Half) << Index;
        }
        EXPECT_EQ(pValues(R->getConstantOperandVal(4)), C.List);
    }
    // Every integer type a word or a pair holds: the narrow ones and the
    // packed vectors take the word's row, keeping their own type.
    struct Complement {
        MVT Type;
        unsigned Opcode;
        // The constant the xor is expected to hold. Types below a word take the full 32 ones and
        // not just their own width, since the row works on a whole word: for i8 it is 0xFFFFFFFF
        // and not 0xFF.
        uint64_t Ones;
    } Complements[] = {
        {MVT::i64, Drovane::DRV0701, ~uint64_t(0)},  {MVT::i32, Drovane::DRV0700, 0xFFFFFFFFu},
        {MVT::i16, Drovane::DRV0700, 0xFFFFFFFFu},   {MVT::i8, Drovane::DRV0700, 0xFFFFFFFFu},
        {MVT::v2i16, Drovane::DRV0700, 0xFFFFFFFFu}, {MVT::v4i8, Drovane::DRV0700, 0xFFFFFFFFu},
        {MVT::v2i8, Drovane::DRV0700, 0xFFFFFFFFu},
    };
    for (const Complement &C : Complements) {
        SCOPED_TRACE(EVT(C.Type).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(C.Type);
        HandleSDNode H(S.DAG->getNode(DrovaneISD::NOT, S.DL, C.Type, A));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        // The row is that of i32, but the node keeps the narrow or vector type, so its users need
        // no conversion.
        EXPECT_EQ(R->getValueType(0), EVT(C.Type));
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getOperand(0), A);
        EXPECT_EQ(R->getConstantOperandVal(2), C.Ones);
    }
    {
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i32);
        // The input is already a whole word, so it becomes the low half unchanged and only the
        // high half has to be computed.
        HandleSDNode H(S.DAG->getNode(ISD::SIGN_EXTEND, S.DL, MVT::i64, A));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getNumOperands(), 5u);
        // A REG_SEQUENCE lists the class ID first and then pairs of value and sub-register index,
        // so the low word is operand 1 and the high word operand 3.
        EXPECT_EQ(R->getConstantOperandVal(0), unsigned(Drovane::GP64RegsRegClassID));
        EXPECT_EQ(R->getOperand(1), A);
        EXPECT_EQ(R->getConstantOperandVal(2), unsigned(Drovane::subreg_0));
        SDValue High = R->getOperand(3);
        ASSERT_TRUE(High->isMachineOpcode());
        EXPECT_EQ(High->getMachineOpcode(), unsigned(Drovane::DRV0710));
        EXPECT_EQ(High->getOperand(0), A);
        // Shifting right by 31 arithmetically copies the sign bit into all positions: 0x80000000
        // becomes 0xFFFFFFFF, and a non-negative word becomes 0.
        EXPECT_EQ(High->getConstantOperandVal(2), 31u);
        EXPECT_EQ(R->getConstantOperandVal(4), unsigned(Drovane::subreg_1));
    }
    // A long sign-extended in place from its low 8, 16 or 32 bits: the low
    // word shifted up by Up and back down arithmetically (as it stands for
    // 32), the high word that same shifted word's arithmetic shift by 31.
    struct InPlace {
        MVT From;
        // 32 minus the width of the field, which moves its sign bit to bit 31. A field of 32 bits
        // is already there and needs no shift.
        unsigned Up;
    } InPlaces[] = {{MVT::i8, 24}, {MVT::i16, 16}, {MVT::i32, 0}};
    for (const InPlace &C : InPlaces) {
        SCOPED_TRACE(EVT(C.From).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i64);
        // The node stays i64 throughout; the narrow type appears only as the value-type operand.
        HandleSDNode H(S.DAG->getNode(ISD::SIGN_EXTEND_INREG, S.DL, MVT::i64, A, S.DAG->getValueType(C.From)));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getConstantOperandVal(0), unsigned(Drovane::GP64RegsRegClassID));
        EXPECT_EQ(R->getConstantOperandVal(2), unsigned(Drovane::subreg_0));
        EXPECT_EQ(R->getConstantOperandVal(4), unsigned(Drovane::subreg_1));
        // Traced for a low byte of 0x80: shifted left by 24 it is 0x80000000, back down by 24 it
        // is 0xFFFFFF80 as the low word, and the high word is 0x80000000 >> 31 = 0xFFFFFFFF.
        SDValue Low = R->getOperand(1), High = R->getOperand(3);
        ASSERT_TRUE(Low->isMachineOpcode());
        ASSERT_TRUE(High->isMachineOpcode());
        EXPECT_EQ(High->getMachineOpcode(), unsigned(Drovane::DRV0710));
        EXPECT_EQ(High->getConstantOperandVal(2), 31u);
        // Both halves must come from this one word, so it is reached through the high half and
        // then compared with what the low half uses.
        SDValue Word = High->getOperand(0);
        ASSERT_TRUE(Word->isMachineOpcode());
        // Without a shift the low word is the extracted word itself, and the high word shifts that
        // same node.
        if (C.Up == 0) {
            EXPECT_EQ(Word, Low);
        } else {
            EXPECT_EQ(Word->getMachineOpcode(), unsigned(Drovane::DRV0706));
            EXPECT_EQ(Word->getConstantOperandVal(2), C.Up);
            EXPECT_EQ(Low->getMachineOpcode(), unsigned(Drovane::DRV0710));
            EXPECT_EQ(Low->getOperand(0), Word);
            EXPECT_EQ(Low->getConstantOperandVal(2), C.Up);
            // Steps past the left shift, so that the checks below see the extraction in either
            // case.
            Word = Word->getOperand(0);
        }
        // The shifted word is the long's low half.
        ASSERT_TRUE(Word->isMachineOpcode());
        EXPECT_EQ(Word->getMachineOpcode(), unsigned(TargetOpcode::EXTRACT_SUBREG));
        EXPECT_EQ(Word->getOperand(0), A);
        EXPECT_EQ(Word->getConstantOperandVal(1), unsigned(Drovane::subreg_0));
    }
}

// A read from another lane takes the cross-lane permute of its form: 339
// (value, lane) the row of GPUs without the warp lane mask (660), 340 with
// its packed lane-mode codes the row of GPUs with it (612), the codes as
// its trailing list. Both rows are convergent, so that no pass moves a read
// across control flow. The chained reads of the sub-group lane mask (337,
// 338: chain, value, lane word, mode bit[, codes]) take the same rows and
// keep their chain. Each row exists exactly on the GPUs whose lowering
// makes its node.
TEST(DrovaneISel, LaneReadsTakeThePermuteRowOfTheirForm)
{
    // A packed list written by hand: 0x20 in the low byte is a count of two, followed by 158 in
    // byte 1 and 188 in byte 2. Unpacked, it must give the list {158, 188} expected below.
    const uint64_t Codes = 0x20 | uint64_t(158) << 8 | uint64_t(188) << 16;
    const struct {
        unsigned Kind;
        // The two flags are independent and describe the operands to build: a chain with a mode
        // bit, and the packed codes at the end.
        bool Chained, WithCodes;
    } Forms[] = {{339, false, false}, {340, false, true}, {337, true, false}, {338, true, true}};
    // The value's type must not influence the row, so a half and a packed pair of halves run
    // beside the word types.
    for (MVT VT : {MVT::f32, MVT::i32, MVT::f16, MVT::v2f16}) {
        for (const auto &F : Forms) {
            SCOPED_TRACE(EVT(VT).getEVTString() + " node " + std::to_string(F.Kind));
            SelectorOnDag S;
            ASSERT_NE(S.Sel, nullptr);
            SDValue X = S.value(VT), L = S.value(MVT::i32);
            // Filled in the order the node kinds expect: chain, value, lane, mode bit, codes,
            // where the first and fourth are for the chained kinds only.
            SmallVector<SDValue, 5> Ops;
            if (F.Chained)
                Ops.push_back(S.DAG->getEntryNode());
            Ops.append({X, L});
            if (F.Chained)
                Ops.push_back(S.DAG->getConstant(1, S.DL, MVT::i32));
            if (F.WithCodes)
                Ops.push_back(S.DAG->getConstant(Codes, S.DL, MVT::i64));
            // A chained read has two results, the value and the chain; the plain form has the
            // value alone.
            SDValue N = F.Chained
                            ? S.DAG->getNode(DrovaneISD::node(F.Kind), S.DL, S.DAG->getVTList(VT, MVT::Other), Ops)
                            : S.DAG->getNode(DrovaneISD::node(F.Kind), S.DL, VT, Ops);
            HandleSDNode H(N);
            // A second handle follows the chain result, which is replaced separately from the
            // value. The plain kinds have no such result, so it holds the entry node there and is
            // not looked at.
            HandleSDNode Chain(F.Chained ? N.getValue(1) : S.DAG->getEntryNode());
            S.Sel->Select(N.getNode());
            SDValue R = H.getValue();
            ASSERT_TRUE(R->isMachineOpcode());
            EXPECT_EQ(R->getMachineOpcode(), F.WithCodes ? Drovane::DRV0612 : Drovane::DRV0660);
            // Read from the instruction description, since convergence belongs to the row and not
            // to the single node.
            EXPECT_TRUE(drovane_instr_desc(R->getMachineOpcode()).isConvergent());
            EXPECT_EQ(R->getValueType(0), VT);
            // The five usual operands come first and a chain, if there is one, is added as the
            // sixth. The mode bit has no operand of its own in this count.
            ASSERT_EQ(R->getNumOperands(), F.Chained ? 6u : 5u);
            EXPECT_EQ(R->getOperand(0), X);
            EXPECT_EQ(R->getOperand(2), L);
            // Without codes the row still has its list operand, which then unpacks to nothing.
            const std::vector<unsigned> List = F.WithCodes ? std::vector<unsigned>{158, 188} : std::vector<unsigned>{};
            EXPECT_EQ(pValues(R->getConstantOperandVal(4)), List);
            if (F.Chained) {
                // The read stays ordered: it takes the chain in and gives
                // the one its users had.
                EXPECT_EQ(R->getOperand(5), S.DAG->getEntryNode());
                // Users of the old chain must now hang on the machine node; otherwise the read
                // would drop out of the order of side effects.
                EXPECT_EQ(Chain.getValue().getNode(), R.getNode());
            }
        }
    }
    // Two GPUs on each side of the feature, so both answers are seen more than once.
    const struct {
        const char *Gpu;
        bool Mask;
    } Gpus[] = {{"Gx02.r0p3", false}, {"Gx04", false}, {"Gx05", true}, {"Gx06.r1p0", true}};
    for (const auto &G : Gpus) {
        SCOPED_TRACE(G.Gpu);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", G.Gpu);
        ASSERT_NE(TM, nullptr);
        // A reference into the machine, which TM keeps alive until the end of the iteration.
        const MCSubtargetInfo &STI = *TM->getMCSubtargetInfo();
        EXPECT_EQ(STI.checkFeatures("+isa_implements_instructions_warp_lane_mask"), G.Mask);
        // Exactly one of the two rows is available on a given GPU, so choosing the wrong one would
        // select an instruction that the GPU lacks.
        EXPECT_EQ(drovane_is_opcode_available(Drovane::DRV0660, STI), !G.Mask);
        EXPECT_EQ(drovane_is_opcode_available(Drovane::DRV0612, STI), G.Mask);
        // The half-pair multiply 805, which the reads once shared, is every GPU's.
        EXPECT_TRUE(drovane_is_opcode_available(Drovane::DRV0805, STI));
    }
}

// The memory fence (322) becomes the memory-wait message row 1521 on its
// chain, which later memory nodes keep following.
TEST(DrovaneISel, FenceTakesTheMemoryWaitMessage)
{
    SelectorOnDag S;
    ASSERT_NE(S.Sel, nullptr);
    // A fence yields and takes nothing but a chain.
    SDValue N = S.DAG->getNode(DrovaneISD::FENCE, S.DL, MVT::Other, S.DAG->getEntryNode());
    HandleSDNode H(N);
    S.Sel->Select(N.getNode());
    SDValue R = H.getValue();
    ASSERT_TRUE(R->isMachineOpcode());
    EXPECT_EQ(R->getMachineOpcode(), Drovane::DRV1521);
    // The chain is the only operand: the row needs no registers and no modifier list.
    ASSERT_EQ(R->getNumOperands(), 1u);
    EXPECT_EQ(R->getOperand(0), S.DAG->getEntryNode());
    // The description must declare side effects, because the row has no results and later passes
    // could otherwise drop or move it.
    EXPECT_TRUE(drovane_instr_desc(Drovane::DRV1521).hasUnmodeledSideEffects());
}

// The uniform-addressed store: a constant slot stays an immediate of the
// store row, so a four-word value, the uniform's two words and the last
// operand are the tuple's only register reads; a slot held in a register
// keeps its register source.
TEST(DrovaneISel, UniformStoreKeepsAConstantSlotImmediate)
{
    const struct {
        MVT Value;
        unsigned Opcode;
        // Decides whether the slot is built as the constant 5 or as a register value; nothing else
        // in the node changes.
        bool ConstantSlot;
    } Cases[] = {{MVT::v4f32, Drovane::DRV1927, true},
                 {MVT::v4i32, Drovane::DRV1927, false},
                 {MVT::f32, Drovane::DRV1909, true},
                 // A half writes its two bytes only.
                 {MVT::f16, Drovane::DRV1908, true},
                 {MVT::f16, Drovane::DRV1908, false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(EVT(C.Value).getEVTString() + (C.ConstantSlot ? " constant slot" : " register slot"));
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        // Four distinct values, so that a swapped operand is noticed by the comparisons below.
        SDValue V = S.value(C.Value), Lo = S.value(MVT::i32), Hi = S.value(MVT::i32), Last = S.value(MVT::i32);
        SDValue Slot = C.ConstantSlot ? S.DAG->getConstant(5, S.DL, MVT::i32) : S.value(MVT::i32);
        // A memory node must carry a description of its access. The size follows the value: 16
        // bytes for four words, 4 for f32 and 2 for a half.
        MachineMemOperand *Mem = S.Fn.MF->getMachineMemOperand(MachinePointerInfo(), MachineMemOperand::MOStore,
                                                               C.Value.getStoreSize(), Align(4));
        // The node's order is chain, value, low word, high word, slot, last operand. The row puts
        // the value first and its sources on even positions, so the uniform's words are found at 2
        // and 4, the slot at 6 and the last at 8.
        SDValue Ops[] = {S.DAG->getEntryNode(), V, Lo, Hi, Slot, Last};
        HandleSDNode H(S.DAG->getMemIntrinsicNode(DrovaneISD::UNIFORM_MEMORY, S.DL, S.DAG->getVTList(MVT::Other), Ops,
                                                  EVT(C.Value), Mem));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), C.Opcode);
        // A lower bound only: the checks below reach no further than operand 8.
        ASSERT_GE(R->getNumOperands(), 11u);
        EXPECT_EQ(R->getOperand(0), V);
        // Sources 1-4 (operands 2, 4, 6, 8): the uniform's words and the
        // last operand widened into 64-bit address registers whose high
        // word is written with 0 (the sources read all 64 bits); the slot
        // too unless it is a constant.
        auto ExpectWidened = [](SDValue W, SDValue Word) {
            ASSERT_TRUE(W->isMachineOpcode());
            // Asserted and not just expected, because the operand positions read next make sense
            // only for a REG_SEQUENCE.
            ASSERT_EQ(W->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
            ASSERT_EQ(W->getNumOperands(), 5u);
            EXPECT_EQ(W->getOperand(1), Word);
            EXPECT_EQ(W->getConstantOperandVal(2), unsigned(Drovane::subreg_0));
            EXPECT_EQ(W->getConstantOperandVal(4), unsigned(Drovane::subreg_1));
            // The high word is a register loaded with 0 by the word-constant row. Leaving it
            // undefined would put arbitrary bits into the upper half of the source.
            SDValue High = W->getOperand(3);
            ASSERT_TRUE(High->isMachineOpcode());
            EXPECT_EQ(High->getMachineOpcode(), unsigned(Drovane::DRV0979));
            ASSERT_TRUE(isa<ConstantSDNode>(High->getOperand(0)));
            EXPECT_EQ(High->getConstantOperandVal(0), 0u);
        };
        ExpectWidened(R->getOperand(2), Lo);
        ExpectWidened(R->getOperand(4), Hi);
        ExpectWidened(R->getOperand(8), Last);
        const SDValue SlotSource = R->getOperand(6);
        if (C.ConstantSlot) {
            ASSERT_TRUE(isa<ConstantSDNode>(SlotSource));
            // A target constant is encoded in the instruction itself, whereas an ordinary constant
            // would be selected into a register load.
            EXPECT_EQ(SlotSource->getOpcode(), unsigned(ISD::TargetConstant));
            EXPECT_EQ(R->getConstantOperandVal(6), 5u);
            // The slot was built as i32 and comes back as i64, matching the 64-bit source that it
            // fills.
            EXPECT_EQ(SlotSource.getValueType(), MVT::i64);
        } else {
            // A slot known only at run time takes the same path as the other words.
            ExpectWidened(SlotSource, Slot);
        }
    }
}

// Minimum and maximum compare with a fixed list, then pick a or b; rotates
// mask both amounts to the width; a 64-bit select picks each word.
TEST(DrovaneISel, ExpandedRowsOperands)
{
    struct MinMax {
        unsigned Op;
        // The fixed compare list: 106 is less-than for the minimum and 84 greater-than for the
        // maximum, with 142 for signed and 164 for unsigned operands.
        std::vector<unsigned> List;
    } MinMaxes[] = {{ISD::SMIN, {106, 142}}, {ISD::SMAX, {84, 142}}, {ISD::UMIN, {106, 164}}, {ISD::UMAX, {84, 164}}};
    // The compare is a < b or a > b, and a is taken when it holds: smax(3, 5) tests 3 > 5, gets 0
    // and picks b = 5. For equal inputs b is taken, which is the same value.
    for (const MinMax &M : MinMaxes) {
        SCOPED_TRACE(M.Op);
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i32), B = S.value(MVT::i32);
        HandleSDNode H(S.DAG->getNode(M.Op, S.DL, MVT::i32, A, B));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        // Undoes the xor and mask form, so that the condition and the two candidates can be
        // checked by themselves.
        SelectParts P = pSelectParts(R);
        ASSERT_TRUE(P.C.getNode() != nullptr);
        SDValue Cmp = P.C;
        ASSERT_TRUE(Cmp->isMachineOpcode());
        EXPECT_EQ(Cmp->getMachineOpcode(), unsigned(Drovane::DRV0704));
        EXPECT_EQ(Cmp->getOperand(0), A);
        EXPECT_EQ(Cmp->getOperand(2), B);
        EXPECT_EQ(pValues(Cmp->getConstantOperandVal(4)), M.List);
        EXPECT_EQ(P.A, A);
        EXPECT_EQ(P.B, B);
    }
    for (const MinMax &M : MinMaxes) {
        SCOPED_TRACE(std::to_string(M.Op) + " i64");
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::i64), B = S.value(MVT::i64);
        HandleSDNode H(S.DAG->getNode(M.Op, S.DL, MVT::i64, A, B));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
        // Operands 1 and 3 of the sequence are the low and high words. Each is a word select of
        // its own, and both must be steered by the compare of the full 64-bit values, not by a
        // compare of halves.
        for (unsigned I : {1u, 3u}) {
            SelectParts P = pSelectParts(R->getOperand(I));
            ASSERT_TRUE(P.C.getNode() != nullptr);
            // The 64-bit compare gives a 64-bit truth value, so its low word is extracted to serve
            // as the word-sized condition.
            SDValue Low = P.C;
            ASSERT_TRUE(Low->isMachineOpcode());
            EXPECT_EQ(Low->getConstantOperandVal(1), unsigned(Drovane::subreg_0));
            SDValue Cmp = Low->getOperand(0);
            ASSERT_TRUE(Cmp->isMachineOpcode());
            EXPECT_EQ(Cmp->getMachineOpcode(), unsigned(Drovane::DRV0705));
            EXPECT_EQ(Cmp->getOperand(0), A);
            EXPECT_EQ(Cmp->getOperand(2), B);
            EXPECT_EQ(pValues(Cmp->getConstantOperandVal(4)), M.List);
        }
    }
    struct Rotate {
        unsigned Op;
        MVT VT;
        // The rows expected for the first and second shift, with And for the masking of the
        // amounts. For a right rotate the two directions are swapped: its first shift goes right
        // and its second left.
        unsigned Shl, Srl, And;
        // Width minus one, so that both amounts stay below the width.
        uint64_t Mask;
    } Rotates[] = {
        {ISD::ROTL, MVT::i32, Drovane::DRV0706, Drovane::DRV0708, Drovane::DRV0696, 31},
        {ISD::ROTR, MVT::i32, Drovane::DRV0708, Drovane::DRV0706, Drovane::DRV0696, 31},
        {ISD::ROTL, MVT::i64, Drovane::DRV0741, Drovane::DRV0745, Drovane::DRV0697, 63},
        {ISD::ROTR, MVT::i64, Drovane::DRV0745, Drovane::DRV0741, Drovane::DRV0697, 63},
    };
    // Traced for a 32-bit left rotate by 8: the first shift is 8 & 31 = 8 and the second is (0 -
    // 8) & 31 = 24. For an amount of 0 both shifts are 0 and the OR of a with itself is a.
    for (const Rotate &Rot : Rotates) {
        SCOPED_TRACE(std::to_string(Rot.Op) + " " + EVT(Rot.VT).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(Rot.VT), B = S.value(Rot.VT);
        HandleSDNode H(S.DAG->getNode(Rot.Op, S.DL, Rot.VT, A, B));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        // The outer node is the OR of the two shifts, with its sources at operands 0 and 2.
        SDValue First = R->getOperand(0), Second = R->getOperand(2);
        ASSERT_TRUE(First->isMachineOpcode() && Second->isMachineOpcode());
        EXPECT_EQ(First->getMachineOpcode(), Rot.Shl);
        EXPECT_EQ(Second->getMachineOpcode(), Rot.Srl);
        EXPECT_EQ(First->getOperand(0), A);
        EXPECT_EQ(Second->getOperand(0), A);
        // First amount: b & mask; second: (0 - b) & mask.
        SDValue Amount = First->getOperand(2), Negated = Second->getOperand(2);
        ASSERT_TRUE(Amount->isMachineOpcode() && Negated->isMachineOpcode());
        EXPECT_EQ(Amount->getMachineOpcode(), Rot.And);
        EXPECT_EQ(Amount->getOperand(0), B);
        EXPECT_EQ(Amount->getConstantOperandVal(2), Rot.Mask);
        EXPECT_EQ(Negated->getMachineOpcode(), Rot.And);
        EXPECT_EQ(Negated->getConstantOperandVal(2), Rot.Mask);
        // Subtracting from 0 instead of from the width gives the same amount after masking, and it
        // yields 0 rather than the full width when b is 0.
        SDValue Sub = Negated->getOperand(0);
        ASSERT_TRUE(Sub->isMachineOpcode());
        EXPECT_EQ(Sub->getConstantOperandVal(0), 0u);
        EXPECT_EQ(Sub->getOperand(2), B);
    }
    // The condition may be a word or a pair, and only the pair needs its low word extracted first.
    for (MVT Cond : {MVT::i32, MVT::i64}) {
        SCOPED_TRACE(EVT(Cond).getEVTString());
        SelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue C = S.value(Cond), A = S.value(MVT::i64), B = S.value(MVT::i64);
        HandleSDNode H(S.DAG->getNode(ISD::SELECT, S.DL, MVT::i64, C, A, B));
        S.Sel->Select(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getNumOperands(), 5u);
        const unsigned Words[] = {Drovane::subreg_0, Drovane::subreg_1};
        // Word W has its value at operand 1 + 2 * W and its index right after it: operands 1 and 2
        // for the low word, 3 and 4 for the high one.
        for (unsigned W = 0; W != 2; ++W) {
            EXPECT_EQ(R->getConstantOperandVal(2 + 2 * W), Words[W]);
            SelectParts P = pSelectParts(R->getOperand(1 + 2 * W));
            ASSERT_TRUE(P.C.getNode() != nullptr);
            if (Cond == MVT::i32)
                EXPECT_EQ(P.C, C);
            else
                EXPECT_EQ(P.C->getOperand(0), C);
            // Both candidates are the same lane of their 64-bit inputs. Mixing lanes, such as the
            // low word of one with the high word of the other, would still have the select shape,
            // so the index is checked too.
            for (SDValue Word : {P.A, P.B}) {
                ASSERT_TRUE(Word->isMachineOpcode());
                EXPECT_EQ(Word->getMachineOpcode(), unsigned(TargetOpcode::EXTRACT_SUBREG));
                EXPECT_EQ(Word->getOperand(0), Word == P.A ? A : B);
                EXPECT_EQ(Word->getConstantOperandVal(1), Words[W]);
            }
        }
    }
}
