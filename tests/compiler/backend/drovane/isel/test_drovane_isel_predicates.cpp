// The selector's pattern predicates, node predicates, complex patterns and
// node transforms, called by number as the matcher calls them.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel_predicates.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/FunctionLoweringInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// The selector fixture with the makers these tests use.
struct Selector : DrovaneSelectorOnDag {
    // The result is an ordinary constant, not a target constant, so a transform that hands its
    // input back unchanged can be told from one that builds a new operand. The type defaults to
    // i64, the type listOf expects of a list.
    SDValue c(uint64_t V, EVT VT = MVT::i64) { return DAG->getConstant(V, DL, VT); }
    SDValue fp(double V, EVT VT = MVT::f32) { return DAG->getConstantFP(V, DL, VT); }
    // Takes the node behind the value; which result of the node V stands for plays no part in the
    // answer.
    bool node(SDValue V, unsigned Number) { return drovane_node_predicate(*DAG, V.getNode(), Number); }
    SDValue xform(SDValue V, unsigned Number) { return Sel->runDrovaneTransform(V, Number); }
    // The module takes ownership of the new global, so nothing here deletes it. Calling this more
    // than once in a test is fine: LLVM renames the later ones, since "g" is taken, and each call
    // gives a distinct global.
    GlobalVariable *global()
    {
        return new GlobalVariable(Fn.M, Type::getInt32Ty(Fn.Ctx), false, GlobalValue::ExternalLinkage, nullptr, "g");
    }
};

// Decodes a packed modifier list back into its values, in order, so tests can compare it with a
// plain vector. An ordinary constant fails the opcode check, which is how the tests notice a
// transform that returned its input instead of a target constant. The checks are EXPECT and not
// ASSERT because ASSERT needs a function returning void.
std::vector<unsigned> listOf(SDValue V)
{
    EXPECT_EQ(V.getOpcode(), ISD::TargetConstant);
    EXPECT_EQ(V.getValueType(), MVT::i64);
    const auto *C = dyn_cast<ConstantSDNode>(V);
    if (!C)
        return {};
    SmallVector<uint8_t, 8> Values = drovane_modifier_list_values(C->getZExtValue());
    // Bits 4 to 7 of the packed word hold the number of values, so a list of two has 2 there and
    // an empty list has 0.
    EXPECT_EQ((C->getZExtValue() >> 4) & 0xf, Values.size());
    // Widened from uint8_t to unsigned so that a failed comparison prints numbers instead of
    // characters.
    return std::vector<unsigned>(Values.begin(), Values.end());
}

// Builds the packed word through the same append the backend offers, so the tests do not depend on
// the bit layout. Seven values fill a list; the tests pass no more than that.
uint64_t packed(std::initializer_list<uint8_t> Values)
{
    DrovaneModifierList L;
    for (uint8_t V : Values)
        L.append(V);
    return L.packed();
}

// Checks that V is an integer target constant of exactly type VT and gives its value
// zero-extended. On another kind of node the checks have already failed the test, and all ones
// comes back instead of a null pointer being read.
uint64_t targetValue(SDValue V, EVT VT)
{
    EXPECT_EQ(V.getOpcode(), ISD::TargetConstant);
    EXPECT_EQ(V.getValueType(), VT);
    const auto *C = dyn_cast<ConstantSDNode>(V);
    return C ? C->getZExtValue() : ~uint64_t(0);
}

// The floating-point partner of targetValue. Every f32 value is exact as a double, so results can
// be compared with ==. The fallback -12345.0 is a value no test expects. A negative zero compares
// equal to 0.0 here, so its sign needs a check of its own.
double targetFP(SDValue V, EVT VT)
{
    EXPECT_EQ(V.getOpcode(), ISD::TargetConstantFP);
    EXPECT_EQ(V.getValueType(), VT);
    const auto *C = dyn_cast<ConstantFPSDNode>(V);
    return C ? C->getValueAPF().convertToDouble() : -12345.0;
}

} // namespace

// ---- Pattern predicates ----

TEST(DrovaneSelectionPredicates, AlwaysAndNeverOnEveryGpu)
{
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"})
        for (const char *Gpu : {"Gx01", "Gx02", "Gx03", "Gx04", "Gx05", "Gx06.r1p0"}) {
            SCOPED_TRACE(std::string(Triple) + " " + Gpu);
            auto TM = drovane_test_machine(Triple, Gpu);
            ASSERT_NE(TM, nullptr);
            const DrovaneSubtarget &ST = *TM->getSubtargetImpl();
            // Numbers 12 and 13 are the constant answers: true and false whatever the triple or
            // GPU.
            EXPECT_TRUE(drovane_pattern_predicate(ST, 12));
            EXPECT_FALSE(drovane_pattern_predicate(ST, 13));
            // 0 and 1 are opposites that follow the pointer width of the subtarget, so exactly one
            // of them holds for each machine built here.
            EXPECT_EQ(drovane_pattern_predicate(ST, 0), !ST.Pointers32);
            EXPECT_EQ(drovane_pattern_predicate(ST, 1), ST.Pointers32);
            // 19 is one past the highest number these tests give a meaning to, and it answers
            // false.
            EXPECT_FALSE(drovane_pattern_predicate(ST, 19));
        }
}

TEST(DrovaneSelectionPredicates, PatternPredicatesFollowTheirFeature)
{
    // Negated marks the predicates that hold when the feature is off. 12 and 13 are missing from
    // the table because they depend on no feature; the test above has them.
    struct Case {
        unsigned Number;
        const char *Feature;
        bool Negated;
    } Cases[] = {
        {0, "pointers32", true},
        {1, "pointers32", false},
        {2, "isa_implements_sample_location_message_preloads", false},
        {3, "isa_implements_instruction_idp", false},
        {4, "isa_implements_instructions_fma_pipe_integer_additions", false},
        {5, "isa_implements_instructions_add_pipe_compare_and_additions", false},
        {6, "isa_implements_instructions_insert_extract", false},
        {7, "isa_implements_instructions_table2", false},
        {8, "isa_implements_instruction_permute", false},
        {9, "isa_implements_instructions_shift_add", false},
        {10, "isa_implements_instruction_imuld", true},
        {11, "isa_implements_instruction_imuld", false},
        {14, "isa_implements_instructions_fp64", false},
        {15, "isa_implements_instructions_fma_pipe_all_comparisons", false},
        {16, "isa_implements_instruction_clper", false},
        {17, "pixelformatdescriptor_v7", false},
        {18, "pixelformatdescriptor_v7", true},
    };
    // Each feature is set explicitly both ways, so the result does not hang on whether the GPU has
    // it by default.
    for (const Case &C : Cases)
        for (bool On : {false, true}) {
            SCOPED_TRACE(std::to_string(C.Number) + (On ? " +" : " -") + C.Feature);
            std::string Features = std::string(On ? "+" : "-") + C.Feature;
            auto TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features.c_str());
            ASSERT_NE(TM, nullptr);
            // For number 10, which is negated, "+" gives true != true, so false, and "-" gives
            // false != true, so true. For number 11 on the same feature both answers turn over.
            EXPECT_EQ(drovane_pattern_predicate(*TM->getSubtargetImpl(), C.Number), On != C.Negated);
        }
}

// ---- Node predicates ----

TEST(DrovaneSelectionPredicates, ConstantNodePredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // The rows sit on the edges of each rule: 14 takes 1 to 7 and refuses 0 and 8, 1 takes one
    // exact bit pattern and refuses its neighbour, 2 takes zero, and 16 takes what fits in 32
    // unsigned bits, so 0xffffffff passes and 2^32 does not.
    struct Case {
        unsigned Number;
        uint64_t Value;
        bool Expected;
    } Cases[] = {
        {14, 0, false},         {14, 8, false}, {14, 1, true}, {14, 7, true},          {1, 0x3f800000, true},
        {1, 0x3f800001, false}, {2, 0, true},   {2, 1, false}, {16, 0xffffffff, true}, {16, uint64_t(1) << 32, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Number) + " on " + std::to_string(C.Value));
        EXPECT_EQ(S.node(S.c(C.Value), C.Number), C.Expected);
        // The predicates must give the same answer for a target constant, because both forms are
        // ConstantSDNode and either can be an operand during selection.
        EXPECT_EQ(S.node(S.DAG->getTargetConstant(C.Value, S.DL, MVT::i64), C.Number), C.Expected);
    }
    for (unsigned Number : {1u, 2u, 14u, 16u})
        EXPECT_FALSE(S.node(S.value(MVT::i32), Number)) << Number;
    // A wide constant is read from its first word.
    EXPECT_TRUE(S.node(S.DAG->getConstant(APInt(128, 7) | (APInt(128, 1) << 100), S.DL, MVT::i128), 14));
}

TEST(DrovaneSelectionPredicates, FloatingPointNodePredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // 3 accepts zero of either sign. 4 accepts 1.0 in f16, f32 and f64, and also 1.0 + 1e-12 in
    // f64: the steps of f32 just above one are about 1.2e-7, so that value is 1.0 once narrowed to
    // single precision.
    struct Case {
        unsigned Number;
        double Value;
        EVT VT;
        bool Expected;
    } Cases[] = {
        {3, 0.0, MVT::f32, true}, {3, -0.0, MVT::f64, true},        {3, 1.0, MVT::f32, false},
        {4, 1.0, MVT::f64, true}, {4, 1.0 + 1e-12, MVT::f64, true}, {4, 2.0, MVT::f32, false},
        {4, 1.0, MVT::f16, true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Number) + " on " + std::to_string(C.Value));
        EXPECT_EQ(S.node(S.fp(C.Value, C.VT), C.Number), C.Expected);
    }
    // An integer zero is not a floating-point zero, and a value that is no constant matches
    // neither predicate.
    EXPECT_FALSE(S.node(S.c(0), 3));
    EXPECT_FALSE(S.node(S.value(MVT::f32), 4));
}

TEST(DrovaneSelectionPredicates, MemoryNodePredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SelectionDAG &D = *S.DAG;
    SDValue Ch = D.getEntryNode();
    SDValue P = S.value(MVT::i64);
    MachinePointerInfo PI;
    // Plain and Store have to exist before the indexed forms, which are derived from them further
    // down. LLVM asserts that the node it derives from is not indexed yet.
    SDValue Plain = D.getLoad(MVT::i32, S.DL, Ch, P, PI);
    SDValue Sext8 = D.getExtLoad(ISD::SEXTLOAD, S.DL, MVT::i32, Ch, P, PI, MVT::i8);
    SDValue Zext16 = D.getExtLoad(ISD::ZEXTLOAD, S.DL, MVT::i32, Ch, P, PI, MVT::i16);
    SDValue Any1 = D.getExtLoad(ISD::EXTLOAD, S.DL, MVT::i32, Ch, P, PI, MVT::i1);
    SDValue Wide = D.getLoad(MVT::i64, S.DL, Ch, P, PI);
    SDValue Store = D.getStore(Ch, S.DL, S.value(MVT::i32), P, PI);
    SDValue Trunc = D.getTruncStore(Ch, S.DL, S.value(MVT::i64), P, PI, MVT::i16);
    SDValue Indexed = D.getIndexedLoad(Plain, S.DL, S.value(MVT::i64), S.c(4), ISD::PRE_INC);
    SDValue IndexedStore = D.getIndexedStore(Store, S.DL, S.value(MVT::i64), S.c(4), ISD::POST_INC);
    // Each row lists every memory predicate that holds for its node; the loop expects false for
    // the rest. Read by column, 5 and 17 refuse the indexed forms, 6 is a load without extension,
    // 11 a zero-extending load, 18 a store that does not truncate and 19 one that does. 12, 13 and
    // 20 go by the type in memory, i16, i32 and i64, which is why 12 holds for both the zext load
    // and the truncating store.
    struct Case {
        SDValue N;
        const char *Name;
        std::vector<unsigned> True;
    } Cases[] = {
        {Plain, "plain", {5, 6, 13, 17}},
        {Sext8, "sext i8", {5, 9, 10, 17}},
        {Zext16, "zext i16", {5, 11, 12, 17}},
        {Any1, "anyext i1", {5, 7, 8, 17}},
        {Wide, "i64", {5, 6, 17, 20}},
        {Store, "store", {5, 13, 17, 18}},
        {Trunc, "truncating store", {5, 12, 17, 19}},
        {Indexed, "indexed", {6, 13}},
        {IndexedStore, "indexed store", {13, 18}},
    };
    const unsigned Memory[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20};
    for (const Case &C : Cases)
        for (unsigned Number : Memory) {
            SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(Number));
            bool Expected = std::find(C.True.begin(), C.True.end(), Number) != C.True.end();
            EXPECT_EQ(S.node(C.N, Number), Expected);
        }
    // A constant is no memory access, so each predicate has to test the kind of node before it
    // reads a memory type or an addressing mode.
    for (unsigned Number : Memory)
        EXPECT_FALSE(S.node(S.c(1), Number)) << Number;
}

TEST(DrovaneSelectionPredicates, OperandNodePredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // Operand 0 the intrinsic number, operand 2 a flags word, operands 3 and 4
    // the constants the predicates read.
    auto Node = [&](SDValue Op2, SDValue Op3, SDValue Op4) {
        // Operand 1 is a filler that no row varies. The intrinsic number is the same throughout,
        // so only operands 2 to 4 can change an answer.
        return S.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, S.DL, MVT::i32,
                              {S.DAG->getTargetConstant(1, S.DL, MVT::i64), S.value(MVT::i32), Op2, Op3, Op4});
    };
    SDValue R = S.value(MVT::i32);
    // The operand pairs sit on the limits. Operand 3 at 15 passes 39 and at 16 fails it. Operand 4
    // at 19 passes 25, while 20 passes only 24. 22 needs both operands small: "15, 7" passes, "20,
    // 20" does not. 21 pairs a small operand 3 with a large operand 4, so 60 passes beside 5 but
    // 61 fails beside 16. A register where a constant is read makes the answer false: "reg, 7"
    // keeps 24 and loses 22 and 39.
    struct Case {
        SDValue N;
        const char *Name;
        std::vector<unsigned> True;
    } Cases[] = {
        {Node(S.c(0), S.c(5), S.c(60)), "5, 60", {21, 23, 26, 34, 39}},
        {Node(S.c(0), S.c(16), S.c(61)), "16, 61", {23, 26, 34}},
        {Node(S.c(0), S.c(15), S.c(7)), "15, 7", {22, 24, 25, 27, 34, 39, 99}},
        {Node(S.c(0), R, S.c(7)), "reg, 7", {24, 25, 27, 34}},
        {Node(S.c(0), S.c(3), R), "3, reg", {34, 39}},
        {Node(S.c(5 << 12), S.c(20), S.c(20)), "flags 5", {24, 27, 33, 35}},
        {Node(S.c(7 << 12 | 1 << 20 | 1 << 22), S.c(0), S.c(19)), "flags 7+20+22", {22, 24, 25, 27, 33, 35, 39, 99}},
        {Node(S.c(7 << 12 | 1 << 20), S.c(0), S.c(19)), "flags 7+20", {22, 24, 25, 27, 34, 39, 99}},
    };
    // In the flags rows 33 and 35 agree, and 34 is their opposite. Field value 5 at bit 12 turns
    // them on. Field value 7 with bit 20 does so only when bit 22 is set too, which is the one
    // difference between the last two rows.
    for (const Case &C : Cases)
        for (unsigned Number : {21u, 22u, 23u, 24u, 25u, 26u, 27u, 33u, 34u, 35u, 39u, 99u}) {
            SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(Number));
            bool Expected = std::find(C.True.begin(), C.True.end(), Number) != C.True.end();
            EXPECT_EQ(S.node(C.N, Number), Expected);
        }
    // Too few operands: no operand is read past the end.
    for (unsigned Number : {21u, 22u, 23u, 24u, 25u, 33u, 39u})
        EXPECT_FALSE(S.node(S.c(3), Number)) << Number;
}

TEST(DrovaneSelectionPredicates, StructuralNodePredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SelectionDAG &D = *S.DAG;
    SDValue A = S.value(MVT::i32), B = S.value(MVT::i32);
    SDValue Mul = D.getNode(ISD::MUL, S.DL, MVT::i32, A, B);
    // This is the only use of Mul so far. Predicate 0 asks for a single use of the node itself,
    // while 28 asks it of the multiply inside a sum, so both hold until another user appears.
    SDValue Sum = D.getNode(ISD::ADD, S.DL, MVT::i32, B, Mul);
    EXPECT_TRUE(S.node(Mul, 0));
    EXPECT_TRUE(S.node(Sum, 28));
    EXPECT_TRUE(S.node(A, 15));
    // Merely building this node gives Mul a second use, and that alone turns both answers to
    // false. The checks above therefore have to run before this line.
    SDValue Twice = D.getNode(ISD::ADD, S.DL, MVT::i32, Mul, A);
    EXPECT_FALSE(S.node(Mul, 0));
    EXPECT_FALSE(S.node(Twice, 28));
    // Predicate 28 reads operand 0 when it is a multiply, else operand 1.
    auto Product = [&](SDValue X) { return D.getNode(ISD::MUL, S.DL, MVT::i32, X, B); };
    SDValue Shift = D.getNode(ISD::SHL, S.DL, MVT::i32, A, S.c(2, MVT::i32));
    // Each product is built over a new value. getNode returns the existing node when opcode and
    // operands are equal, so two products over the same X would be one multiply with two uses and
    // the "one use" rows would fail.
    SDValue Shared = Product(S.value(MVT::i32));
    // The result is dropped on purpose: the node stays in the DAG, and its use of Shared is what
    // makes Shared a multiply with more than one user.
    D.getNode(ISD::XOR, S.DL, MVT::i32, Shared, A);
    // When both operands are multiplies only operand 0 counts. "mul first, other mul shared"
    // passes because operand 0 has one use, and "mul first shared" fails although operand 1 has
    // one use. Shift stands in operand 0 where the predicate should go on to operand 1.
    struct Sum28 {
        SDValue N;
        const char *Name;
        bool Expected;
    } Sums[] = {
        {D.getNode(ISD::ADD, S.DL, MVT::i32, Product(S.value(MVT::i32)), A), "mul first, one use", true},
        {D.getNode(ISD::SUB, S.DL, MVT::i32, Shift, Product(S.value(MVT::i32))), "mul second, one use", true},
        {D.getNode(ISD::SUB, S.DL, MVT::i32, Product(S.value(MVT::i32)), Shared), "mul first, other mul shared", true},
        {D.getNode(ISD::SUB, S.DL, MVT::i32, Shared, Product(S.value(MVT::i32))), "mul first shared", false},
        {D.getNode(ISD::SUB, S.DL, MVT::i32, Shift, Shared), "mul second shared", false},
    };
    for (const Sum28 &C : Sums)
        EXPECT_EQ(S.node(C.N, 28), C.Expected) << C.Name;
    EXPECT_FALSE(S.node(S.c(1), 28));

    SDValue Cmp = D.getSetCC(S.DL, MVT::i32, A, B, ISD::SETEQ);
    // 29 and 30 look for the compare in operand 1 only. The same AND with its operands exchanged
    // does not match; getNode leaves the order alone because neither operand is a constant.
    for (unsigned Number : {29u, 30u}) {
        EXPECT_TRUE(S.node(D.getNode(ISD::AND, S.DL, MVT::i32, A, Cmp), Number));
        EXPECT_FALSE(S.node(D.getNode(ISD::AND, S.DL, MVT::i32, Cmp, A), Number));
        EXPECT_FALSE(S.node(S.c(1), Number));
    }

    // The fixture's function is a callable function (kind 11), not kind 2.
    ASSERT_EQ(drovane_function_info(*S.Fn.MF).getFunctionKind(), 11u);
    // 31 and 32 answer from the kind of the function that the DAG belongs to, and they are
    // opposites. The next test turns both answers over with a function of kind 2.
    EXPECT_FALSE(S.node(A, 31));
    EXPECT_TRUE(S.node(A, 32));
}

TEST(DrovaneSelectionPredicates, FunctionKindTwoInAFragmentModule)
{
    // A module with a fragment record makes its entry function kind 2.
    VexaContext Ctx;
    Module M("fragment", Ctx);
    // The context is declared before the module and the machine before the function made with it,
    // so they are destroyed in the opposite order and nothing outlives what it refers to. An empty
    // fragment record is enough: its presence decides the kind, and no field of it is set here.
    auto *R = llxMake<VexaModuleMetadata>(Ctx);
    R->cfra = llxMake<cmpbe_chunk_CFRA>(Ctx);
    // The record has to be attached to the module before the function kind is asked for, since the
    // kind comes from this metadata.
    setModuleMD(M, VexaModuleMD::create(Ctx, R));
    auto TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // The module takes the layout of the target machine, so that pointer sizes agree between the
    // IR and the DAG.
    M.setDataLayout(TM->createDataLayout());
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "__entry", &M);
    MachineModuleInfo MMI(TM.get());
    MachineFunction MF(*F, *TM, *TM->getSubtargetImpl(*F), 0, MMI);
    {
        // The inner block ends the life of the DAG, which refers to MF, before the machine
        // function's state is released below.
        OptimizationRemarkEmitter ORE(F);
        SelectionDAG DAG(*TM, CodeGenOpt::Default);
        DAG.init(MF, ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(drovane_function_info(MF).getFunctionKind(), 2u);
        SDNode *N = DAG.getConstant(1, SDLoc(), MVT::i32).getNode();
        EXPECT_TRUE(drovane_node_predicate(DAG, N, 31));
        EXPECT_FALSE(drovane_node_predicate(DAG, N, 32));
    }
    vexa_mi_state_release(MF);
}

TEST(DrovaneSelectionPredicates, FloatingPointOperandPredicates)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SelectionDAG &D = *S.DAG;
    SDNodeFlags Contract, Reassoc, None;
    Contract.setAllowContract(true);
    Reassoc.setAllowReassociation(true);
    // Puts the constant in operand 1 and a new value of the same type in operand 0. The new value
    // matters: getNode would merge equal multiplies and keep only the flags they share, so "8
    // contract" and "8 no flags" over one value would both end up without flags.
    auto Mul = [&](SDValue K, SDNodeFlags Flags) {
        return D.getNode(ISD::FMUL, S.DL, K.getValueType(), S.value(K.getValueType()), K, Flags);
    };
    SDValue Splat4 = D.getSplatBuildVector(MVT::v2f32, S.DL, S.fp(4.0));
    SDValue SplatMinus2 = D.getSplatBuildVector(MVT::v2f32, S.DL, S.fp(-2.0));
    // 36 wants a positive power of two, scalar or splat, and permission to contract or
    // reassociate: 8 and 0.5 pass, while 3, -8, 0 and an 8 without flags fail. 37 passes for the
    // scalar -2 with contraction and fails for the same value as a splat, so it does not look
    // through vectors.
    struct Case {
        SDValue N;
        const char *Name;
        bool Pred36, Pred37;
    } Cases[] = {
        {Mul(S.fp(8.0), Contract), "8 contract", true, false}, {Mul(S.fp(0.5), Reassoc), "0.5 reassoc", true, false},
        {Mul(S.fp(8.0), None), "8 no flags", false, false},    {Mul(S.fp(3.0), Contract), "3", false, false},
        {Mul(S.fp(-8.0), Contract), "-8", false, false},       {Mul(S.fp(-2.0), Contract), "-2 contract", false, true},
        {Mul(S.fp(-2.0), None), "-2 no flags", false, false},  {Mul(S.fp(-4.0), Reassoc), "-4", false, false},
        {Mul(Splat4, Contract), "splat 4", true, false},       {Mul(SplatMinus2, Contract), "splat -2", false, false},
        {Mul(S.fp(0.0), Contract), "0", false, false},         {S.fp(8.0), "no operands", false, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(S.node(C.N, 36), C.Pred36);
        EXPECT_EQ(S.node(C.N, 37), C.Pred37);
    }

    SDValue X = S.value(MVT::f32);
    // The second operand 0 says that this rounding may change the value; 1 would promise that it
    // does not.
    SDValue Round = D.getNode(ISD::FP_ROUND, S.DL, MVT::f32, S.value(MVT::f64), D.getIntPtrConstant(0, S.DL));
    // FADD puts its constant last; FSUB keeps it first.
    EXPECT_TRUE(S.node(D.getNode(ISD::FSUB, S.DL, MVT::f32, S.fp(1.5), X), 38));
    EXPECT_TRUE(S.node(D.getNode(ISD::FADD, S.DL, MVT::f32, Round, S.fp(2.0)), 38));
    EXPECT_FALSE(S.node(D.getNode(ISD::FADD, S.DL, MVT::f32, X, S.fp(2.0)), 38));
    EXPECT_FALSE(S.node(D.getNode(ISD::FADD, S.DL, MVT::f32, Round, X), 38));
    EXPECT_FALSE(S.node(S.fp(2.0), 38));

    // On the way predicate 38 makes the f32 target constant of its value
    // rounded toward zero: asking for that constant afterwards finds it.
    const double JustAboveHalfStep = 1.0 + 0x1p-24 + 0x1p-30;
    SDValue Wide = D.getNode(ISD::FSUB, S.DL, MVT::f64, S.fp(JustAboveHalfStep, MVT::f64), S.value(MVT::f64));
    // Counted after Wide and its operands are built, so that only nodes made by the predicate show
    // up in the difference.
    size_t Before = D.allnodes_size();
    EXPECT_TRUE(S.node(Wide, 38));
    EXPECT_EQ(D.allnodes_size(), Before + 1);
    // Constants are unique within a DAG, so this call adds nothing if the predicate already made
    // 1.0f. Had it rounded to nearest, its constant would be 1 + 2^-23 and the count here would be
    // Before + 2.
    D.getTargetConstantFP(APFloat(1.0f), S.DL, MVT::f32);
    EXPECT_EQ(D.allnodes_size(), Before + 1);
}

// ---- Complex patterns ----

TEST(DrovaneSelectionPredicates, ConditionComplexPatterns)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // The list value each pattern pair gives, 0 when it does not match.
    struct Case {
        ISD::CondCode CC;
        unsigned Any, Inverse, Equality, Signed, Unsigned;
    } Cases[] = {
        {ISD::SETEQ, 73, 113, 73, 0, 0}, {ISD::SETNE, 113, 73, 113, 0, 0}, {ISD::SETGT, 84, 102, 0, 84, 0},
        {ISD::SETGE, 83, 106, 0, 83, 0}, {ISD::SETLT, 106, 83, 0, 106, 0}, {ISD::SETLE, 102, 84, 0, 102, 0},
        {ISD::SETUGT, 0, 102, 0, 0, 84}, {ISD::SETUGE, 0, 106, 0, 0, 83},  {ISD::SETULT, 0, 83, 0, 0, 106},
        {ISD::SETULE, 0, 84, 0, 0, 102}, {ISD::SETOEQ, 73, 0, 0, 0, 0},    {ISD::SETOGT, 84, 0, 0, 0, 0},
        {ISD::SETOLE, 102, 0, 0, 0, 0},  {ISD::SETUNE, 113, 0, 0, 0, 0},   {ISD::SETUEQ, 0, 0, 0, 0, 0},
        {ISD::SETOGE, 83, 0, 0, 0, 0},   {ISD::SETOLT, 106, 0, 0, 0, 0},   {ISD::SETONE, 0, 0, 0, 0, 0},
        {ISD::SETO, 0, 0, 0, 0, 0},      {ISD::SETUO, 0, 0, 0, 0, 0},
    };
    for (const Case &C : Cases) {
        SDValue CC = S.DAG->getCondCode(C.CC);
        // Each behaviour answers to two pattern numbers, and both must agree on every condition
        // code.
        struct Pair {
            unsigned A, B, Expected;
        } Pairs[] = {{0, 9, C.Any}, {1, 10, C.Inverse}, {2, 6, C.Equality}, {4, 7, C.Signed}, {5, 8, C.Unsigned}};
        for (const Pair &P : Pairs)
            for (unsigned Number : {P.A, P.B}) {
                SCOPED_TRACE(std::to_string(C.CC) + " pattern " + std::to_string(Number));
                SmallVector<SDValue, 4> Ops;
                bool Matched = S.Sel->selectDrovaneComplex(CC, Number, Ops);
                // An ASSERT, so that Ops[0] is never read after a match that was expected but did
                // not happen.
                ASSERT_EQ(Matched, P.Expected != 0);
                if (Matched) {
                    ASSERT_EQ(Ops.size(), 1u);
                    EXPECT_EQ(listOf(Ops[0]), std::vector<unsigned>{P.Expected});
                }
            }
        SmallVector<SDValue, 4> Ops;
        // Pattern 3 matches no condition code at all.
        EXPECT_FALSE(S.Sel->selectDrovaneComplex(CC, 3, Ops));
    }
    SmallVector<SDValue, 4> Ops;
    // A constant is not a condition code node, so the patterns must test the node before reading a
    // code from it.
    for (unsigned Number : {0u, 1u, 2u, 4u, 5u})
        EXPECT_FALSE(S.Sel->selectDrovaneComplex(S.c(0), Number, Ops)) << Number;
}

TEST(DrovaneSelectionPredicates, ExtendedIndexComplexPatterns)
{
    // 11 and 13 want a sign extension, 12 and 14 a zero extension. Under either, the extended
    // value must be i16 or i32, never i8, and the shift a constant. A shift of 7 still matches and
    // 8 does not. The extended index may be either operand of the ADD.
    struct Case {
        const char *Name;
        unsigned Extension;
        MVT Y;
        int Shift; // -1: no shift, -2: a shift by a register
        bool Swapped;
        unsigned Number;
        bool Matches;
    } Cases[] = {
        {"sext i16 << 3", ISD::SIGN_EXTEND, MVT::i16, 3, false, 11, true},
        {"sext i16 << 8", ISD::SIGN_EXTEND, MVT::i16, 8, false, 11, false},
        {"sext i32, swapped", ISD::SIGN_EXTEND, MVT::i32, -1, true, 13, true},
        {"sext i32 << 7, swapped", ISD::SIGN_EXTEND, MVT::i32, 7, true, 11, true},
        {"sext i8", ISD::SIGN_EXTEND, MVT::i8, 2, false, 11, false},
        {"zext under a sign pattern", ISD::ZERO_EXTEND, MVT::i16, 0, false, 11, false},
        {"zext i16 << 0", ISD::ZERO_EXTEND, MVT::i16, 0, false, 12, true},
        {"zext i32", ISD::ZERO_EXTEND, MVT::i32, -1, false, 14, true},
        {"sext under a zero pattern", ISD::SIGN_EXTEND, MVT::i32, 1, false, 14, false},
        {"sext i16 << register", ISD::SIGN_EXTEND, MVT::i16, -2, false, 13, false},
        {"zext i8", ISD::ZERO_EXTEND, MVT::i8, -1, false, 12, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Every row gets a selector and DAG of its own, so nodes from one row cannot be merged
        // with those of another.
        Selector S;
        ASSERT_NE(S.Sel, nullptr);
        SelectionDAG &D = *S.DAG;
        SDValue B = S.value(MVT::i64), Y = S.value(C.Y);
        SDValue Index = D.getNode(C.Extension, S.DL, MVT::i64, Y);
        // No SHL is built for -1. A constant shift by 0 also leaves none, because getNode folds it
        // to the bare extension; a match then reports shift 0 in both cases.
        if (C.Shift != -1)
            Index =
                D.getNode(ISD::SHL, S.DL, MVT::i64, Index, C.Shift < 0 ? S.value(MVT::i32) : S.c(C.Shift, MVT::i32));
        SDValue Add =
            C.Swapped ? D.getNode(ISD::ADD, S.DL, MVT::i64, Index, B) : D.getNode(ISD::ADD, S.DL, MVT::i64, B, Index);
        SmallVector<SDValue, 4> Ops;
        ASSERT_EQ(S.Sel->selectDrovaneComplex(Add, C.Number, Ops), C.Matches);
        if (!C.Matches)
            continue;
        // A match gives the base, the index before its extension, the shift as an i64 target
        // constant and a modifier list. The base comes first even when the ADD had its operands
        // swapped.
        ASSERT_EQ(Ops.size(), 4u);
        EXPECT_EQ(Ops[0], B);
        EXPECT_EQ(Ops[1], Y);
        // Only -1 can be negative here, as the register shift (-2) never matches; a missing shift
        // is reported as 0.
        EXPECT_EQ(targetValue(Ops[2], MVT::i64), uint64_t(C.Shift < 0 ? 0 : C.Shift));
        // The narrow i16 index is marked by 86 in the list; an i32 index gives an empty list.
        EXPECT_EQ(listOf(Ops[3]), C.Y == MVT::i16 ? std::vector<unsigned>{86} : std::vector<unsigned>{});
    }
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SmallVector<SDValue, 4> Ops;
    // A value that is not an ADD has no base and index to split.
    EXPECT_FALSE(S.Sel->selectDrovaneComplex(S.value(MVT::i64), 11, Ops));
}

TEST(DrovaneSelectionPredicates, ImmediateComplexPatterns)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SelectionDAG &D = *S.DAG;
    GlobalVariable *G = S.global();
    // Runs an immediate pattern and checks that pattern 26, which takes non-immediates, refuses
    // the same value, so that no operand matches both ways. The number varies between calls
    // because 15, 20, 24 and 25 are all expected to treat immediates alike.
    auto Immediate = [&](SDValue V, unsigned Number = 15) {
        SmallVector<SDValue, 4> Ops;
        EXPECT_TRUE(S.Sel->selectDrovaneComplex(V, Number, Ops));
        EXPECT_FALSE(S.Sel->selectDrovaneComplex(V, 26, Ops));
        return Ops.size() == 1 ? Ops[0] : SDValue();
    };

    EXPECT_EQ(targetValue(Immediate(S.c(5, MVT::i32), 25), MVT::i32), 5u);
    // A half constant becomes its bits in an i16 integer: 1.0 is 0x3c00. An f32 constant, next,
    // stays floating point.
    EXPECT_EQ(targetValue(Immediate(S.fp(1.0, MVT::f16)), MVT::i16), 0x3c00u);
    EXPECT_EQ(targetFP(Immediate(S.fp(2.5, MVT::f32)), MVT::f32), 2.5);
    EXPECT_EQ(targetFP(Immediate(S.fp(0.1, MVT::f64), 20), MVT::f64), 0.1);
    SDValue TC = D.getTargetConstant(9, S.DL, MVT::i32);
    EXPECT_EQ(Immediate(TC), TC);

    SDValue GA = Immediate(D.getGlobalAddress(G, S.DL, MVT::i64, 8));
    ASSERT_EQ(GA.getOpcode(), ISD::TargetGlobalAddress);
    EXPECT_EQ(cast<GlobalAddressSDNode>(GA)->getGlobal(), G);
    EXPECT_EQ(cast<GlobalAddressSDNode>(GA)->getOffset(), 8);
    // A UNIFORM_READ of a global at a constant offset folds into one address operand: g and 16
    // become the target address g + 16.
    SDValue Uniform =
        Immediate(D.getNode(DrovaneISD::UNIFORM_READ, S.DL, MVT::i64, D.getGlobalAddress(G, S.DL, MVT::i64), S.c(16)));
    ASSERT_EQ(Uniform.getOpcode(), ISD::TargetGlobalAddress);
    EXPECT_EQ(cast<GlobalAddressSDNode>(Uniform)->getOffset(), 16);
    EXPECT_EQ(Immediate(D.getExternalSymbol("sym", MVT::i64)).getOpcode(), ISD::TargetExternalSymbol);
    // Other types than f16 and f32 become double-precision constants.
    EXPECT_EQ(targetFP(Immediate(S.fp(1.5, MVT::bf16)), MVT::f64), 1.5);

    // The target forms are operands already and stay as they are.
    GlobalVariable *Tls = S.global();
    // Must come before the address node is made, because the thread-local flag of the global
    // decides which opcode LLVM gives the node.
    Tls->setThreadLocal(true);
    for (SDValue Target : {D.getTargetConstantFP(2.0, S.DL, MVT::f32), D.getTargetGlobalAddress(G, S.DL, MVT::i64, 4),
                           D.getTargetGlobalAddress(Tls, S.DL, MVT::i64), D.getTargetJumpTable(1, MVT::i64),
                           D.getTargetConstantPool(ConstantInt::get(Type::getInt32Ty(S.Fn.Ctx), 3), MVT::i64, Align(4)),
                           D.getTargetExternalSymbol("sym", MVT::i64)}) {
        SCOPED_TRACE(Target->getOperationName(S.DAG));
        EXPECT_EQ(Immediate(Target, 24), Target);
    }
    // Node 288 over anything but a global and a constant has no target form;
    // it is no operand for the non-immediate patterns either.
    for (SDValue Odd : {D.getNode(DrovaneISD::UNIFORM_READ, S.DL, MVT::i64, S.value(MVT::i64), S.c(16)),
                        D.getNode(DrovaneISD::UNIFORM_READ, S.DL, MVT::i64, D.getGlobalAddress(G, S.DL, MVT::i64),
                                  S.value(MVT::i64))}) {
        SmallVector<SDValue, 4> Ops;
        EXPECT_FALSE(S.Sel->selectDrovaneComplex(Odd, 15, Ops));
        EXPECT_FALSE(S.Sel->selectDrovaneComplex(Odd, 26, Ops));
    }

    // Element 0 goes to the lowest bits: {0x12, 0x34} as v2i8 gives 0x34 << 8 | 0x12 = 0x3412. For
    // v4i32 only elements 0 and 1 fit into 64 bits, so 3 and 4 do not appear in the result.
    struct Vector {
        MVT VT;
        std::vector<uint64_t> Elements;
        MVT Packed;
        uint64_t Bits;
    } Vectors[] = {
        {MVT::v2i8, {0x12, 0x34}, MVT::i16, 0x3412},
        {MVT::v2i16, {1, 2}, MVT::i32, 0x00020001},
        {MVT::v4i8, {1, 2, 3, 4}, MVT::i32, 0x04030201},
        {MVT::v2i32, {5, 6}, MVT::i64, 0x0000000600000005},
        // Wider than 64 bits: the low 64 bits.
        {MVT::v4i32, {1, 2, 3, 4}, MVT::i64, 0x0000000200000001},
    };
    for (const Vector &V : Vectors) {
        SCOPED_TRACE(EVT(V.VT).getEVTString());
        SmallVector<SDValue, 4> Elements;
        for (uint64_t E : V.Elements)
            Elements.push_back(S.c(E, V.VT.getScalarType() == MVT::i8 || V.VT.getScalarType() == MVT::i16
                                          ? MVT::i32
                                          : V.VT.getScalarType()));
        EXPECT_EQ(targetValue(Immediate(D.getBuildVector(V.VT, S.DL, Elements)), V.Packed), V.Bits);
    }
    SDValue Halves = D.getBuildVector(MVT::v2f16, S.DL, {S.fp(1.0, MVT::f16), S.fp(2.0, MVT::f16)});
    // 1.0 is 0x3c00 and 2.0 is 0x4000 in half precision; with element 0 low, that is 0x4000 << 16
    // | 0x3c00.
    EXPECT_EQ(targetValue(Immediate(Halves), MVT::i32), 0x40003c00u);
    // A constant splat with an undefined element: the splat value fills it.
    SDValue Gap = D.getBuildVector(MVT::v2i32, S.DL, {D.getUNDEF(MVT::i32), S.c(5, MVT::i32)});
    EXPECT_EQ(targetValue(Immediate(Gap), MVT::i64), 0x0000000500000005u);

    // A value is no immediate; the non-immediate patterns (26 onward) give it.
    SDValue R = S.value(MVT::i32);
    // One element that is no constant makes the whole vector a non-immediate, although the other
    // is the constant 1.
    SDValue Mixed = D.getBuildVector(MVT::v2i32, S.DL, {S.c(1, MVT::i32), R});
    for (SDValue V : {R, Mixed})
        for (unsigned Number : {26u, 27u, 40u}) {
            SmallVector<SDValue, 4> Ops;
            ASSERT_TRUE(S.Sel->selectDrovaneComplex(V, Number, Ops));
            ASSERT_EQ(Ops.size(), 1u);
            EXPECT_EQ(Ops[0], V);
            // Emptied so that the refused match below starts without the operand of the match
            // above.
            Ops.clear();
            EXPECT_FALSE(S.Sel->selectDrovaneComplex(V, 15, Ops));
        }
}

TEST(DrovaneSelectionPredicates, BlockAddressNeedsItsMachineBlock)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // The block needs a parent function before BlockAddress::get can take its address.
    BasicBlock *BB = BasicBlock::Create(S.Fn.Ctx, "b", S.Fn.F);
    ReturnInst::Create(S.Fn.Ctx, BB);
    SDValue BA = S.DAG->getBlockAddress(BlockAddress::get(BB), MVT::i64);
    SmallVector<SDValue, 4> Ops;
    // No machine block stands for BB yet, so there is nothing to refer to and the pattern refuses
    // the address.
    EXPECT_FALSE(S.Sel->selectDrovaneComplex(BA, 15, Ops));
    MachineBasicBlock *MBB = S.Fn.MF->CreateMachineBasicBlock(BB);
    S.Fn.MF->push_back(MBB);
    // The map from IR blocks to machine blocks is what changes the answer: with BB entered, the
    // same node now matches and gives the machine block itself as operand.
    S.Sel->FuncInfo->MBBMap[BB] = MBB;
    ASSERT_TRUE(S.Sel->selectDrovaneComplex(BA, 15, Ops));
    ASSERT_EQ(Ops.size(), 1u);
    ASSERT_EQ(Ops[0].getOpcode(), ISD::BasicBlock);
    EXPECT_EQ(cast<BasicBlockSDNode>(Ops[0])->getBasicBlock(), MBB);
}

// ---- Node transforms ----

TEST(DrovaneSelectionPredicates, ListTransformsAppendTheirValue)
{
    // Transform number and the value it appends.
    const std::pair<unsigned, unsigned> Appends[] = {
        {1, 76},    {2, 80},    {4, 114},  {5, 87},   {6, 84},    {7, 83},    {8, 106},  {9, 102},  {10, 73},
        {11, 113},  {12, 86},   {13, 190}, {14, 147}, {15, 180},  {17, 141},  {18, 142}, {19, 95},  {20, 77},
        {21, 78},   {22, 167},  {23, 174}, {24, 176}, {25, 163},  {26, 164},  {27, 20},  {28, 125}, {29, 89},
        {30, 139},  {31, 182},  {32, 161}, {33, 108}, {34, 136},  {35, 140},  {36, 58},  {37, 109}, {38, 183},
        {39, 185},  {48, 31},   {49, 38},  {50, 46},  {51, 22},   {52, 24},   {53, 23},  {54, 35},  {55, 42},
        {56, 52},   {57, 44},   {58, 26},  {65, 115}, {66, 1},    {67, 8},    {68, 2},   {69, 7},   {70, 3},
        {71, 12},   {72, 13},   {73, 14},  {74, 15},  {75, 17},   {76, 18},   {77, 70},  {78, 160}, {86, 4},
        {87, 21},   {88, 16},   {89, 19},  {91, 91},  {92, 33},   {93, 50},   {94, 85},  {95, 110}, {96, 107},
        {97, 32},   {98, 34},   {99, 36},  {100, 37}, {101, 39},  {102, 40},  {103, 41}, {104, 47}, {105, 48},
        {106, 49},  {107, 51},  {108, 29}, {109, 30}, {110, 144}, {111, 187}, {115, 65}, {116, 66}, {117, 64},
        {118, 138}, {119, 137}, {123, 90}, {124, 68},
    };
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // A value that is no constant holds no list, so every transform below must return it
    // untouched.
    SDValue R = S.value(MVT::i64);
    SDValue Full = S.DAG->getTargetConstant(packed({1, 2, 3, 4, 5, 6, 7}), S.DL, MVT::i64);
    const std::vector<unsigned> Seven{1, 2, 3, 4, 5, 6, 7};
    for (const auto &[Number, Value] : Appends) {
        SCOPED_TRACE(Number);
        // The new value goes behind those already there: transform 1 turns {9} into {9, 76}. The
        // input is an ordinary constant and the result a target constant, which listOf checks.
        EXPECT_EQ(listOf(S.xform(S.c(packed({9})), Number)), (std::vector<unsigned>{9, Value}));
        // A packed word of 0 is the empty list, so the result holds the new value alone.
        EXPECT_EQ(listOf(S.xform(S.DAG->getTargetConstant(0, S.DL, MVT::i64), Number)), std::vector<unsigned>{Value});
        EXPECT_EQ(S.xform(R, Number), R);
        // A full list that is already a target constant comes back as the very same node.
        EXPECT_EQ(S.xform(Full, Number), Full);
        // A full list takes no more values; it comes back as a list.
        EXPECT_EQ(listOf(S.xform(S.c(packed({1, 2, 3, 4, 5, 6, 7})), Number)), Seven);
    }
    // These numbers append nothing. They also leave an ordinary constant as it is, without turning
    // it into a target constant, so the comparison is on the node and not on the list.
    for (unsigned Number : {3u, 42u, 47u, 59u, 79u, 80u, 81u, 82u, 83u, 84u, 85u}) {
        SDValue C = S.c(packed({9}));
        EXPECT_EQ(S.xform(C, Number), C) << Number;
        EXPECT_EQ(S.xform(R, Number), R) << Number;
    }
}

TEST(DrovaneSelectionPredicates, LevelListTransforms)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    using L = std::vector<unsigned>;
    // Indexed by the level. Transform 43 gives {176} for 0, {166, 120} for 2 and {175, 120} for 4.
    // From 7 on the list no longer changes, which is why the last two entries are equal.
    const L Lists43[] = {{176},      {179},      {166, 120}, {166, 121}, {175, 120},
                         {175, 121}, {175, 122}, {175, 123}, {175, 123}};
    const L Lists44[] = {{167},      {176},      {179, 120}, {179, 121}, {166, 120},
                         {166, 121}, {166, 122}, {166, 123}, {166, 123}};
    for (unsigned C = 0; C <= 8; ++C) {
        SCOPED_TRACE(C);
        EXPECT_EQ(listOf(S.xform(S.c(C, MVT::i32), 43)), Lists43[C]);
        EXPECT_EQ(listOf(S.xform(S.c(C, MVT::i32), 44)), Lists44[C]);
    }
    // A level far past the table ends at the same list as 7 and 8, so large values are capped and
    // do not run on. The constant is i64 here and i32 above; the width makes no difference.
    EXPECT_EQ(listOf(S.xform(S.c(1000), 44)), (L{166, 123}));
}

TEST(DrovaneSelectionPredicates, FlagListTransforms)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    using L = std::vector<unsigned>;
    const uint64_t B28 = 1u << 28, B29 = 1u << 29;
    // Bit 29 removes 62 from the front and bit 28 appends 149 at the end, independently of each
    // other. 46 is 45 without the 68, and 64 keeps only the 149, giving an empty list when bit 28
    // is clear. The last row adds low bits to show that they are ignored.
    struct Case {
        uint64_t Flags;
        L T45, T46, T64;
    } Cases[] = {
        {0, {62, 68, 155}, {62, 155}, {}},
        {B28, {62, 68, 155, 149}, {62, 155, 149}, {149}},
        {B29, {68, 155}, {155}, {}},
        {B28 | B29 | 7, {68, 155, 149}, {155, 149}, {149}},
    };
    SDValue R = S.value(MVT::i32);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Flags);
        // 46 and 64 read the flags from operand 0 of the node they are given, while 45 is given
        // the flags constant itself. The {7, 8} in operand 1 must not turn up in their results.
        SDValue Holder = S.DAG->getNode(ISD::INTRINSIC_VOID, S.DL, MVT::Other, S.c(C.Flags), S.c(packed({7, 8})));
        EXPECT_EQ(listOf(S.xform(S.c(C.Flags), 45)), C.T45);
        EXPECT_EQ(listOf(S.xform(Holder, 46)), C.T46);
        EXPECT_EQ(listOf(S.xform(Holder, 64)), C.T64);
        // 125 has the operands the other way round: the list in operand 0 is extended, and the
        // flags in operand 1 say whether 149 is appended. Without bit 28 the list {7, 8} comes
        // back as it was.
        SDValue Lists = S.DAG->getNode(ISD::INTRINSIC_VOID, S.DL, MVT::Other, S.c(packed({7, 8})), S.c(C.Flags));
        L Expected125 = C.Flags & B28 ? L{7, 8, 149} : L{7, 8};
        EXPECT_EQ(listOf(S.xform(Lists, 125)), Expected125);
    }
    // A full list in operand 0 stays as it is, as a list.
    SDValue Full = S.DAG->getNode(ISD::INTRINSIC_VOID, S.DL, MVT::Other, S.c(packed({1, 2, 3, 4, 5, 6, 7})), S.c(B28));
    EXPECT_EQ(listOf(S.xform(Full, 125)), (L{1, 2, 3, 4, 5, 6, 7}));
    for (unsigned Number : {46u, 64u, 125u})
        EXPECT_EQ(S.xform(R, Number), R) << Number;
    // The flags are no constant here, so bit 28 cannot be read and the node comes back unchanged.
    SDValue NoFlags = S.DAG->getNode(ISD::INTRINSIC_VOID, S.DL, MVT::Other, S.c(packed({7})), R);
    EXPECT_EQ(S.xform(NoFlags, 125), NoFlags);
}

TEST(DrovaneSelectionPredicates, ValueTransforms)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    SelectionDAG &D = *S.DAG;

    // The low 16 bits are copied into both halves of an i32. In the next line the upper half
    // 0xabcd is dropped, so both inputs give 0x12341234.
    EXPECT_EQ(targetValue(S.xform(S.c(0x1234, MVT::i32), 40), MVT::i32), 0x12341234u);
    EXPECT_EQ(targetValue(S.xform(S.c(0xabcd1234), 40), MVT::i32), 0x12341234u);
    SDValue R = S.value(MVT::i32);
    EXPECT_EQ(S.xform(R, 40), R);

    // 60 and 61 put the input in the upper half and a fixed number in the lower: 3 becomes 196608
    // + 25 = 196633 and 196608 + 9 = 196617. 62 gives 1 for both 0 and 0x10000. 63 is a one
    // shifted left by the input modulo 32, so 37 acts as 5 and gives 32.
    struct Word {
        unsigned Number;
        uint64_t In, Out;
    } Words[] = {
        {60, 3, 3 * 65536 + 25}, {61, 3, 3 * 65536 + 9}, {62, 0, 1}, {62, 0x10000, 1}, {63, 5, 32}, {63, 37, 32},
        {63, 31, 1u << 31},
    };
    for (const Word &W : Words)
        EXPECT_EQ(targetValue(S.xform(S.c(W.In, MVT::i32), W.Number), MVT::i32), W.Out) << W.Number << " " << W.In;

    // 41 reads an integer as the bits of a single, so 0x3f800000 becomes 1.0, while a
    // floating-point constant is converted by value to f32.
    EXPECT_EQ(targetFP(S.xform(S.c(0x3f800000, MVT::i32), 41), MVT::f32), 1.0);
    EXPECT_EQ(targetFP(S.xform(S.fp(2.5, MVT::f64), 41), MVT::f32), 2.5);
    SDValue GA = D.getGlobalAddress(S.global(), S.DL, MVT::i64);
    EXPECT_EQ(S.xform(GA, 41), GA);

    // The index is kept and the type becomes i64 even though the input is i32; the jump table
    // below is treated alike.
    SDValue FI = S.xform(D.getFrameIndex(3, MVT::i32), 16);
    ASSERT_EQ(FI.getOpcode(), ISD::TargetFrameIndex);
    EXPECT_EQ(FI.getValueType(), MVT::i64);
    EXPECT_EQ(cast<FrameIndexSDNode>(FI)->getIndex(), 3);

    SDValue JT = S.xform(D.getJumpTable(2, MVT::i32), 90);
    ASSERT_EQ(JT.getOpcode(), ISD::TargetJumpTable);
    EXPECT_EQ(JT.getValueType(), MVT::i64);
    EXPECT_EQ(cast<JumpTableSDNode>(JT)->getIndex(), 2);

    // The result is the number of bits in one element less one, the largest shift that element
    // allows: v4i16 gives 15, not 63.
    for (auto [VT, Bits] : {std::pair<MVT, uint64_t>{MVT::i32, 31}, {MVT::v4i16, 15}, {MVT::i64, 63}, {MVT::f16, 15}})
        EXPECT_EQ(targetValue(S.xform(S.value(VT), 112), MVT::i32), Bits) << EVT(VT).getEVTString();

    // 113 gives the exponent of a positive power of two, so 0.25 gives -2, and 114 that of a
    // negated one, so -8 gives 3. A wrong sign or a value such as 3 does not apply.
    struct Exponent {
        unsigned Number;
        double Value;
        bool Applies;
        int64_t K;
    } Exponents[] = {
        {113, 4.0, true, 2},  {113, 0.25, true, -2}, {113, 1.0, true, 0},  {113, -4.0, false, 0},
        {113, 3.0, false, 0}, {114, -8.0, true, 3},  {114, 8.0, false, 0},
    };
    for (const Exponent &E : Exponents) {
        SCOPED_TRACE(std::to_string(E.Number) + " on " + std::to_string(E.Value));
        SDValue In = S.fp(E.Value);
        SDValue Out = S.xform(In, E.Number);
        if (!E.Applies) {
            EXPECT_EQ(Out, In);
            continue;
        }
        // Unlike most results in this test the exponent is an ordinary constant, not a target
        // constant, so targetValue would not accept it.
        ASSERT_EQ(Out.getOpcode(), ISD::Constant);
        EXPECT_EQ(Out.getValueType(), MVT::i32);
        EXPECT_EQ(cast<ConstantSDNode>(Out)->getSExtValue(), E.K);
    }
    SDValue Splat = D.getSplatBuildVector(MVT::v2f32, S.DL, S.fp(16.0));
    EXPECT_EQ(cast<ConstantSDNode>(S.xform(Splat, 113))->getSExtValue(), 4);

    EXPECT_EQ(targetValue(S.xform(R, 120), MVT::i64), 0u);
    SDValue NegZero = S.xform(S.fp(-1.5, MVT::f64), 121);
    // 0.0 and -0.0 compare equal, so this line shows only that the result is zero. Transform 121
    // keeps just the sign of its input, -1.5 giving -0.0 and 2.0 giving +0.0, and the next two
    // lines check that sign.
    EXPECT_EQ(targetFP(NegZero, MVT::f32), 0.0);
    EXPECT_TRUE(cast<ConstantFPSDNode>(NegZero)->isNegative());
    EXPECT_FALSE(cast<ConstantFPSDNode>(S.xform(S.fp(2.0), 121))->isNegative());

    // A node a transform does not apply to comes back as it is.
    GlobalVariable *Tls = S.global();
    Tls->setThreadLocal(true);
    SDValue TlsAddress = D.getGlobalAddress(Tls, S.DL, MVT::i64);
    SDValue TargetTls = D.getTargetGlobalAddress(Tls, S.DL, MVT::i64);
    SDValue TargetGA = D.getTargetGlobalAddress(S.global(), S.DL, MVT::i64);
    SDValue F = S.value(MVT::f32);
    ASSERT_EQ(TlsAddress.getOpcode(), ISD::GlobalTLSAddress);
    // Transform 41 leaves address nodes alone, whether thread-local or already in target form. The
    // other rows give each transform a node of a kind it does not read: a register for 16, which
    // wants a frame index, or a value that is no constant for the arithmetic ones.
    const std::pair<unsigned, SDValue> Unchanged[] = {
        {41, TlsAddress}, {41, TargetTls}, {41, TargetGA}, {16, R}, {43, R},  {44, R},  {45, R},  {60, R},
        {61, R},          {62, R},         {63, R},        {90, R}, {113, F}, {114, F}, {121, F}, {122, F},
    };
    for (const auto &[Number, In] : Unchanged)
        EXPECT_EQ(S.xform(In, Number), In) << Number;

    // 1 + 2^-24 + 2^-30 rounds to nearest upward, toward zero to 1.
    const double JustAboveHalfStep = 1.0 + 0x1p-24 + 0x1p-30;
    EXPECT_EQ(targetFP(S.xform(S.fp(JustAboveHalfStep, MVT::f64), 122), MVT::f32), 1.0);
    // The same input separates the two conversions: 41 rounds to nearest and gives the next single
    // above one, 1 + 2^-23, while 122 just above cuts the excess off.
    EXPECT_EQ(targetFP(S.xform(S.fp(JustAboveHalfStep, MVT::f64), 41), MVT::f32), 1.0 + 0x1p-23);
}

TEST(DrovaneSelectionPredicates, TransformZeroIsTheSharedZero)
{
    Selector S;
    ASSERT_NE(S.Sel, nullptr);
    // The input is ignored: a register and the constant 5 both give the selector's one shared zero
    // node, an i64 target constant.
    SDValue Zero = S.xform(S.value(MVT::i32), 0);
    EXPECT_EQ(targetValue(Zero, MVT::i64), 0u);
    EXPECT_EQ(Zero, S.Sel->sharedZero());
    EXPECT_EQ(S.xform(S.c(5), 0), Zero);
}
