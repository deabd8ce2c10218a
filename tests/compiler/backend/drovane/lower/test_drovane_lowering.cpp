// The Drovane target lowering: register classes and operation actions by
// feature, the queries, the entry points' argument words, the uniform slot
// names, the lane read and memory intrinsic nodes, and the early-clobber
// return address.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "tests/compiler/backend/drovane/drovane_dag_fixture.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Checks the Drovane target lowering by asking it questions and comparing the answers with tables
// of expected results. Most tests build this fixture, which brings a target machine, a module, a
// function and a selection DAG, and stop at once if the machine is null, because the accessors
// here go straight through it. Where the target is meant to set nothing, the expected answer comes
// from a bare LLVM lowering made for the same machine. Later tests hand nodes, calls or machine
// instructions to the lowering and inspect what comes back.
struct LoweringFunction : DrovaneDagFunction {
    using DrovaneDagFunction::DrovaneDagFunction;

    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    // Intrinsic IDs are looked up by name, so the tests can use the number in the name, which need
    // not equal the ID. For 1390 the name looked up is "llvm.drovane.1390".
    unsigned intrinsic(unsigned N) const
    {
        std::string Name = "llvm.drovane." + std::to_string(N);
        return TM->getIntrinsicInfo()->lookupName(Name.data(), Name.size());
    }
};

// LLVM's own actions, for the types the target leaves alone.
struct PlainLowering : TargetLowering {
    // The base constructor fills in LLVM's default action tables and nothing is set on top. A
    // query here therefore gives what a type keeps when a target never mentions it, and the tests
    // need not write those defaults out.
    explicit PlainLowering(const TargetMachine &TM) : TargetLowering(TM) {}
};

using Action = TargetLowering::LegalizeAction;

// Stands for the action LLVM gives when the target sets none.
constexpr int Default = -1;

// Two rules are covered. Integer min and max become legal with the comparison feature and
// otherwise keep LLVM's default. Dynamic stack allocation is custom just for the pointer-sized
// integer: i64 on the plain triple, i32 on drovane32 or with pointers32 switched on. The other
// width keeps the default.
TEST(DrovaneLowering, OperationActionsByFeature)
{
    const char *const Comparisons = "+isa_implements_instructions_fma_pipe_all_comparisons";
    const struct {
        unsigned Op;
        MVT VT;
        const char *Features;
        const char *Triple;
        // Held as an int because Default is -1, which is not one of the LegalizeAction values.
        int Expected;
    } Cases[] = {
        {ISD::SMIN, MVT::i32, Comparisons, "drovane---vbs2", TargetLowering::Legal},
        {ISD::UMAX, MVT::v2i16, Comparisons, "drovane---vbs2", TargetLowering::Legal},
        {ISD::SMIN, MVT::i32, "", "drovane---vbs2", Default},
        {ISD::UMIN, MVT::v4i8, "", "drovane---vbs2", Default},
        {ISD::DYNAMIC_STACKALLOC, MVT::i32, "", "drovane32---vbs2", TargetLowering::Custom},
        {ISD::DYNAMIC_STACKALLOC, MVT::i64, "", "drovane32---vbs2", Default},
        {ISD::DYNAMIC_STACKALLOC, MVT::i64, "", "drovane---vbs2", TargetLowering::Custom},
        {ISD::DYNAMIC_STACKALLOC, MVT::i32, "", "drovane---vbs2", Default},
        {ISD::DYNAMIC_STACKALLOC, MVT::i32, "+pointers32", "drovane---vbs2", TargetLowering::Custom},
    };
    for (const auto &C : Cases) {
        // The rows share the same assertion lines, so without this trace a failure would not show
        // which triple, feature and opcode it came from.
        SCOPED_TRACE(std::string(C.Triple) + " " + C.Features + " op " + std::to_string(C.Op));
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine(C.Triple, "Gx02.r0p3", C.Features);
        ASSERT_NE(TM, nullptr);
        // Made anew for each machine, as the defaults are read through the machine under test and
        // a row may change its triple or features.
        PlainLowering Plain(*TM);
        // The default is resolved before it is compared. For SMIN on i32 with no features the bare
        // lowering is asked and its answer becomes the expectation; for a row with a fixed action
        // the int is cast back to the enum.
        Action Expected = C.Expected == Default ? Plain.getOperationAction(C.Op, C.VT) : Action(C.Expected);
        EXPECT_EQ(TM->getSubtargetImpl()->getTargetLowering()->getOperationAction(C.Op, C.VT), Expected);
        // The machine's own lowering agrees with the subtarget's.
        EXPECT_EQ(TM->getTargetLowering()->getOperationAction(C.Op, C.VT), Expected);
    }
    // LLVM expands the comparisons the target does not take.
    std::unique_ptr<DrovaneTargetMachine> Gx02 = drovane_test_machine();
    ASSERT_NE(Gx02, nullptr);
    // The Default rows prove agreement with LLVM and no more. This pins the action itself, so the
    // absence of legal min and max without the feature is tested even if both sides of the earlier
    // comparison moved together.
    EXPECT_EQ(Gx02->getSubtargetImpl()->getTargetLowering()->getOperationAction(ISD::SMIN, MVT::i32),
              TargetLowering::Expand);
    // Gx01 has the comparisons without asking.
    std::unique_ptr<DrovaneTargetMachine> Gx01 = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(Gx01, nullptr);
    EXPECT_EQ(Gx01->getSubtargetImpl()->getTargetLowering()->getOperationAction(ISD::SMAX, MVT::i8),
              TargetLowering::Legal);
}

// The action table is indexed by opcode and simple type without asking whether the type has a
// register class. That is why rows can name types such as v16f64 and v8f32, wider than the 128
// bits of the widest class checked for a legal type.
TEST(DrovaneLowering, OperationActionTable)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    const struct {
        unsigned Op;
        // This is the type LLVM looks the operation up by, which is not always the result type.
        // For SETCC and BR_CC it is the type of the compared operands, for SINT_TO_FP the integer
        // source, for STORE the stored value and for SIGN_EXTEND_INREG the narrow type inside the
        // register. The i64 row of SINT_TO_FP thus covers conversions from i64, while the i64 row
        // of FP_TO_SINT covers conversions to it.
        MVT VT;
        Action Expected;
    } Cases[] = {
        {ISD::FSUB, MVT::v2f32, TargetLowering::Custom},
        {ISD::FSUB, MVT::v4f32, TargetLowering::Expand},
        {ISD::FSUB, MVT::f32, TargetLowering::Custom},
        {ISD::FNEG, MVT::v4i32, TargetLowering::Expand},
        {ISD::FADD, MVT::v2f32, TargetLowering::Expand},
        {ISD::FADD, MVT::v2f16, TargetLowering::Legal},
        {ISD::FADD, MVT::v4f16, TargetLowering::Custom},
        {ISD::FADD, MVT::f64, TargetLowering::Legal},
        {ISD::SUB, MVT::i32, TargetLowering::Custom},
        {ISD::AND, MVT::i32, TargetLowering::Custom},
        {ISD::ADD, MVT::i32, TargetLowering::Legal},
        {ISD::OR, MVT::i32, TargetLowering::Legal},
        {ISD::XOR, MVT::i32, TargetLowering::Legal},
        {ISD::SUB, MVT::v4i8, TargetLowering::Legal},
        {ISD::SUB, MVT::v8i16, TargetLowering::Custom},
        {ISD::SUB, MVT::v4i32, TargetLowering::Expand},
        {ISD::ADD, MVT::v2i64, TargetLowering::Custom},
        {ISD::SHL, MVT::v2i8, TargetLowering::Legal},
        {ISD::CTPOP, MVT::i8, TargetLowering::Promote},
        {ISD::CTPOP, MVT::i16, TargetLowering::Promote},
        {ISD::CTPOP, MVT::i32, TargetLowering::Legal},
        {ISD::CTPOP, MVT::i64, TargetLowering::Custom},
        {ISD::CTPOP, MVT::v2i16, TargetLowering::Expand},
        {ISD::BITREVERSE, MVT::i32, TargetLowering::Legal},
        {ISD::BITREVERSE, MVT::i16, TargetLowering::Custom},
        {ISD::ROTL, MVT::i64, TargetLowering::Legal},
        {ISD::ROTR, MVT::i16, TargetLowering::Expand},
        {ISD::ROTR, MVT::f32, TargetLowering::Expand},
        {ISD::SDIV, MVT::i64, TargetLowering::Legal},
        {ISD::UREM, MVT::v2i16, TargetLowering::Expand},
        {ISD::SDIVREM, MVT::f32, TargetLowering::Expand},
        {ISD::MULHU, MVT::v4i16, TargetLowering::Custom},
        {ISD::FMUL, MVT::v2f64, TargetLowering::Custom},
        {ISD::FMA, MVT::v2f16, TargetLowering::Legal},
        {ISD::FDIV, MVT::v2f16, TargetLowering::Expand},
        {ISD::FMINNUM, MVT::v2f16, TargetLowering::Legal},
        {ISD::FMAXIMUM, MVT::v4f16, TargetLowering::Expand},
        {ISD::FABS, MVT::v16f64, TargetLowering::Custom},
        {ISD::FABS, MVT::f16, TargetLowering::Custom},
        {ISD::VECTOR_SHUFFLE, MVT::v2i8, TargetLowering::Custom},
        {ISD::SETCC, MVT::f64, TargetLowering::Custom},
        {ISD::VSELECT, MVT::v2f16, TargetLowering::Legal},
        {ISD::VSELECT, MVT::v4i8, TargetLowering::Legal},
        {ISD::VSELECT, MVT::v4f16, TargetLowering::Custom},
        {ISD::VSELECT, MVT::i32, TargetLowering::Custom},
        {ISD::SELECT_CC, MVT::v2f64, TargetLowering::Expand},
        {ISD::BR_CC, MVT::f16, TargetLowering::Expand},
        {ISD::BR_JT, MVT::Other, TargetLowering::Expand},
        {ISD::SIGN_EXTEND, MVT::v2i16, TargetLowering::Legal},
        {ISD::ZERO_EXTEND, MVT::v4i8, TargetLowering::Expand},
        {ISD::ANY_EXTEND, MVT::v2i16, TargetLowering::Expand},
        {ISD::TRUNCATE, MVT::f32, TargetLowering::Custom},
        {ISD::TRUNCATE, MVT::v2f32, TargetLowering::Expand},
        {ISD::SIGN_EXTEND_INREG, MVT::f16, TargetLowering::Legal},
        {ISD::SIGN_EXTEND_INREG, MVT::v4i8, TargetLowering::Legal},
        {ISD::SIGN_EXTEND_INREG, MVT::v4i16, TargetLowering::Custom},
        {ISD::FP_TO_SINT, MVT::f32, TargetLowering::Legal},
        {ISD::FP_TO_SINT, MVT::i64, TargetLowering::Custom},
        {ISD::FP_TO_UINT, MVT::i64, TargetLowering::Custom},
        {ISD::SINT_TO_FP, MVT::i64, TargetLowering::Custom},
        {ISD::UINT_TO_FP, MVT::i64, TargetLowering::Custom},
        {ISD::SINT_TO_FP, MVT::i32, TargetLowering::Legal},
        {ISD::FP_ROUND, MVT::v2f16, TargetLowering::Legal},
        {ISD::FP_ROUND, MVT::v2f32, TargetLowering::Expand},
        {ISD::FP_EXTEND, MVT::v4f32, TargetLowering::Expand},
        {ISD::BITCAST, MVT::v2f64, TargetLowering::Custom},
        {ISD::ADDRSPACECAST, MVT::i64, TargetLowering::Custom},
        {ISD::LOAD, MVT::v8f16, TargetLowering::Legal},
        {ISD::STORE, MVT::i8, TargetLowering::Legal},
        {ISD::INTRINSIC_WO_CHAIN, MVT::v8f32, TargetLowering::Custom},
        {ISD::INTRINSIC_W_CHAIN, MVT::f16, TargetLowering::Custom},
        {ISD::INTRINSIC_VOID, MVT::i1, TargetLowering::Custom},
        {ISD::VAARG, MVT::v4i64, TargetLowering::Custom},
        {ISD::VACOPY, MVT::Other, TargetLowering::Custom},
        {ISD::TRAP, MVT::Other, TargetLowering::Legal},
        {ISD::ATOMIC_FENCE, MVT::Other, TargetLowering::Custom},
        {ISD::ATOMIC_LOAD_SUB, MVT::i16, TargetLowering::Custom},
        {ISD::Constant, MVT::i64, TargetLowering::Legal},
        {ISD::ConstantFP, MVT::f16, TargetLowering::Legal},
        {ISD::GlobalAddress, MVT::i64, TargetLowering::Legal},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE("op " + std::to_string(C.Op) + " type " + EVT(C.VT).getEVTString());
        EXPECT_EQ(Fn.TL().getOperationAction(C.Op, C.VT), C.Expected);
    }
}

// A register class makes a three-element type legal, so the legalizer no longer widens or splits
// it and goes by its action entries instead. The test therefore separates the operations that the
// target sets for these types from those it must leave alone.
TEST(DrovaneLowering, ThreeElementVectorsHaveClassesAndTheirActions)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    PlainLowering Plain(*Fn.TM);
    // Three 32-bit lanes fill the 96-bit class exactly. Three 16-bit lanes need 48 bits and are
    // held in the 64-bit class, which leaves the top 16 bits without a lane.
    EXPECT_EQ(Fn.TL().getRegClassFor(MVT::v3i32), &Drovane::GP96RegsRegClass);
    EXPECT_EQ(Fn.TL().getRegClassFor(MVT::v3f16), &Drovane::GP64RegsRegClass);
    // Nothing may be set for the two types with 32-bit lanes, not even for operations that are
    // custom or expanded on their two- and four-lane relatives, such as FSUB.
    for (MVT VT : {MVT::v3i32, MVT::v3f32})
        for (unsigned Op : {ISD::ADD, ISD::SUB, ISD::FSUB, ISD::FNEG, ISD::SETCC, ISD::LOAD, ISD::BUILD_VECTOR,
                            ISD::EXTRACT_VECTOR_ELT, ISD::SELECT}) {
            SCOPED_TRACE("op " + std::to_string(Op) + " type " + EVT(VT).getEVTString());
            EXPECT_EQ(Fn.TL().getOperationAction(Op, VT), Plain.getOperationAction(Op, VT));
        }
    // Three 16-bit lanes (a pair and a single in two words) have their
    // element access, compares and selects lowered, and the integer ones
    // their arithmetic; the rest, their building from elements among it,
    // stays LLVM's, for the selector's patterns.
    const struct {
        MVT VT;
        // The second list shares its name with the bare lowering above. H.Plain holds the opcodes
        // expected to keep the default, and Plain on its own is the object that supplies that
        // default.
        std::vector<unsigned> Custom, Plain;
    } Halves[] = {
        {MVT::v3i16,
         {ISD::EXTRACT_VECTOR_ELT, ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_SUBVECTOR, ISD::VECTOR_SHUFFLE, ISD::SETCC,
          ISD::SELECT, ISD::VSELECT, ISD::ADD, ISD::SUB, ISD::MUL, ISD::AND, ISD::OR, ISD::XOR, ISD::SHL, ISD::SRA,
          ISD::SRL, ISD::UADDSAT, ISD::USUBSAT},
         {ISD::BUILD_VECTOR, ISD::LOAD, ISD::FSUB, ISD::FNEG, ISD::SDIV, ISD::ZERO_EXTEND}},
        {MVT::v3f16,
         {ISD::EXTRACT_VECTOR_ELT, ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_SUBVECTOR, ISD::VECTOR_SHUFFLE, ISD::SETCC,
          ISD::SELECT, ISD::VSELECT},
         {ISD::BUILD_VECTOR, ISD::LOAD, ISD::ADD, ISD::SUB, ISD::FSUB, ISD::FNEG, ISD::FADD}},
    };
    for (const auto &H : Halves) {
        for (unsigned Op : H.Custom) {
            SCOPED_TRACE("op " + std::to_string(Op) + " type " + EVT(H.VT).getEVTString());
            EXPECT_EQ(Fn.TL().getOperationAction(Op, H.VT), TargetLowering::Custom);
        }
        for (unsigned Op : H.Plain) {
            SCOPED_TRACE("op " + std::to_string(Op) + " type " + EVT(H.VT).getEVTString());
            EXPECT_EQ(Fn.TL().getOperationAction(Op, H.VT), Plain.getOperationAction(Op, H.VT));
        }
    }
    // In calls they are taken element by element.
    const struct {
        // The v4i32 row is the contrast: four lanes travel as one value, while three lanes become
        // three scalars of the element type.
        MVT VT, Register;
        unsigned Count;
    } Calls[] = {
        {MVT::v3i32, MVT::i32, 3}, {MVT::v3f16, MVT::f16, 3}, {MVT::v3i16, MVT::i16, 3}, {MVT::v4i32, MVT::v4i32, 1}};
    for (const auto &C : Calls) {
        SCOPED_TRACE(EVT(C.VT).getEVTString());
        EXPECT_EQ(Fn.TL().getRegisterTypeForCallingConv(Fn.Ctx, CallingConv::C, C.VT), C.Register);
        EXPECT_EQ(Fn.TL().getNumRegistersForCallingConv(Fn.Ctx, CallingConv::C, C.VT), C.Count);
    }
    EVT Intermediate;
    unsigned Parts = 0;
    MVT Register;
    // The breakdown has to agree with the two queries above, since LLVM's call lowering counts the
    // parts with one and splits the vector with the other, and asserts that they match. For v3f32
    // that means three pieces of f32, each in one f32 register, so three registers returned. The
    // type and count arguments are outputs, so they can be checked only after this call.
    EXPECT_EQ(
        Fn.TL().getVectorTypeBreakdownForCallingConv(Fn.Ctx, CallingConv::C, MVT::v3f32, Intermediate, Parts, Register),
        3u);
    EXPECT_EQ(Intermediate, MVT::f32);
    EXPECT_EQ(Parts, 3u);
    EXPECT_EQ(Register, MVT::f32);
}

// In these rows the register class follows the width of the type and not its kind: up to 32 bits
// in GPRegs, then classes of 64, 96 and 128 bits. An i8 has a class of its own right and is not
// promoted, and v2f16 shares the class of i32.
TEST(DrovaneLowering, ClassesSettingsAndMemoryActions)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    const DrovaneTargetLowering &TL = Fn.TL();
    const struct {
        MVT VT;
        const TargetRegisterClass *RC;
    } Classes[] = {{MVT::i8, &Drovane::GPRegsRegClass},      {MVT::i32, &Drovane::GPRegsRegClass},
                   {MVT::v2f16, &Drovane::GPRegsRegClass},   {MVT::v4i8, &Drovane::GPRegsRegClass},
                   {MVT::i64, &Drovane::GP64RegsRegClass},   {MVT::v2f32, &Drovane::GP64RegsRegClass},
                   {MVT::v3f32, &Drovane::GP96RegsRegClass}, {MVT::v2i64, &Drovane::GP128RegsRegClass},
                   {MVT::v8f16, &Drovane::GP128RegsRegClass}};
    for (const auto &C : Classes) {
        SCOPED_TRACE(EVT(C.VT).getEVTString());
        EXPECT_EQ(TL.getRegClassFor(C.VT), C.RC);
    }
    // Types without a class must be changed before selection: i1 is too small to have one here,
    // and v8i32 at 256 bits is too wide. Untyped is not legal either, although it does have a
    // representative class below.
    for (MVT VT : {MVT::i1, MVT::Untyped, MVT::v8i32, MVT::v16f64})
        EXPECT_FALSE(TL.isTypeLegal(VT)) << EVT(VT).getEVTString();
    // The representative class serves the scheduler's register pressure estimate and is separate
    // from legality. With a cost of zero, an Untyped value adds nothing to that estimate.
    EXPECT_EQ(TL.getRepRegClassFor(MVT::Untyped), &Drovane::GP256RegsRegClass);
    EXPECT_EQ(TL.getRepRegClassCostFor(MVT::Untyped), 0u);

    // The arguments are "is vector" and "is float". A scalar true is 1 and a true vector lane is
    // all ones, so a combine may use a vector compare directly as a bit mask but must not do that
    // with a scalar one.
    EXPECT_EQ(TL.getBooleanContents(false, false), TargetLowering::ZeroOrOneBooleanContent);
    EXPECT_EQ(TL.getBooleanContents(false, true), TargetLowering::ZeroOrOneBooleanContent);
    EXPECT_EQ(TL.getBooleanContents(true, false), TargetLowering::ZeroOrNegativeOneBooleanContent);
    // LLVM's generic expansions of stack save, stack restore and dynamic allocation read and write
    // the register named here.
    EXPECT_EQ(TL.getStackPointerRegisterToSaveRestore(), Register(Drovane::R52));
    // Expensive jumps make LLVM keep a condition joined by "and" or "or" in one branch, where it
    // would otherwise split it into several.
    EXPECT_TRUE(TL.isJumpExpensive());

    // The total catches a kind registered by mistake, which the single checks below would miss.
    // Anyone who adds or removes a combine has to change the number too. The walk ends at
    // BUILTIN_OP_END because the combine table has no bits for target opcodes.
    unsigned Combines = 0;
    for (unsigned Op = 0; Op != ISD::BUILTIN_OP_END; ++Op)
        Combines += TL.hasTargetDAGCombine(ISD::NodeType(Op));
    // The 26 kinds of the combines, and the insertions the chain fold takes.
    EXPECT_EQ(Combines, 27u);
    EXPECT_TRUE(TL.hasTargetDAGCombine(ISD::INSERT_VECTOR_ELT));
    EXPECT_TRUE(TL.hasTargetDAGCombine(ISD::BRCOND));
    EXPECT_TRUE(TL.hasTargetDAGCombine(ISD::ConstantFP));
    EXPECT_FALSE(TL.hasTargetDAGCombine(ISD::MUL));

    // The arguments are the value type in the register, then the type in memory. The second row
    // pairs three lanes with eight, which no single load can do, so it shows that the action is
    // set without matching lane counts.
    EXPECT_EQ(TL.getLoadExtAction(ISD::EXTLOAD, MVT::v4f32, MVT::v4f16), TargetLowering::Custom);
    EXPECT_EQ(TL.getLoadExtAction(ISD::EXTLOAD, MVT::v3f64, MVT::v8f32), TargetLowering::Custom);
    // When a scalar extending load is expanded, LLVM can load the narrow float and extend it in a
    // separate node.
    EXPECT_EQ(TL.getLoadExtAction(ISD::EXTLOAD, MVT::f32, MVT::f16), TargetLowering::Expand);
    EXPECT_EQ(TL.getLoadExtAction(ISD::EXTLOAD, MVT::f64, MVT::f32), TargetLowering::Expand);
    PlainLowering Plain(*Fn.TM);
    EXPECT_EQ(TL.getLoadExtAction(ISD::SEXTLOAD, MVT::i32, MVT::i8),
              Plain.getLoadExtAction(ISD::SEXTLOAD, MVT::i32, MVT::i8));
    // Expanding a truncating store splits it into a truncation and an ordinary store. The pairs
    // cover scalars, vectors and a type with no register class; i32 to i16, checked after the
    // loop, is one the target leaves to LLVM.
    for (auto Pair : {std::make_pair(MVT::i64, MVT::i32), std::make_pair(MVT::f64, MVT::f16),
                      std::make_pair(MVT::v4i32, MVT::v4i16), std::make_pair(MVT::v16f64, MVT::v16f32),
                      std::make_pair(MVT::v2i64, MVT::v2i8)})
        EXPECT_EQ(TL.getTruncStoreAction(Pair.first, Pair.second), TargetLowering::Expand)
            << EVT(Pair.first).getEVTString();
    EXPECT_EQ(TL.getTruncStoreAction(MVT::i32, MVT::i16), Plain.getTruncStoreAction(MVT::i32, MVT::i16));
}

TEST(DrovaneLowering, TypeQueries)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    const DrovaneTargetLowering &TL = Fn.TL();
    const DataLayout &Layout = Fn.M.getDataLayout();
    const struct {
        // A compare gives integers of the operand's lane count and lane width: v4f16 gives v4i16
        // and f64 gives i64. Three rows stand apart: i1 stays i1, i128 is answered with i64, and
        // Other, which has no width, falls back to i32.
        EVT VT, Expected;
    } SetCC[] = {{MVT::v4f16, MVT::v4i16}, {MVT::f64, MVT::i64}, {MVT::i128, MVT::i64},   {MVT::Other, MVT::i32},
                 {MVT::f32, MVT::i32},     {MVT::i1, MVT::i1},   {MVT::v2f64, MVT::v2i64}};
    for (const auto &C : SetCC)
        EXPECT_EQ(TL.getSetCCResultType(Layout, Fn.Ctx, C.VT), C.Expected) << C.VT.getEVTString();
    EVT V3F16 = EVT::getVectorVT(Fn.Ctx, MVT::f16, 3);
    // Three lanes have to stay three. A result widened to v4i16 would not match the lane count of
    // the compared values.
    EXPECT_EQ(TL.getSetCCResultType(Layout, Fn.Ctx, V3F16), EVT::getVectorVT(Fn.Ctx, MVT::i16, 3));

    // The shift amount has the type of the shifted value, lanes included. An i5 is no simple
    // machine type, so it gets i64.
    EXPECT_EQ(TL.getScalarShiftAmountTy(Layout, MVT::v2i16), MVT::v2i16);
    EXPECT_EQ(TL.getScalarShiftAmountTy(Layout, MVT::i32), MVT::i32);
    EXPECT_EQ(TL.getScalarShiftAmountTy(Layout, EVT::getIntegerVT(Fn.Ctx, 5)), MVT::i64);

    Type *I32 = Type::getInt32Ty(Fn.Ctx);
    // The constructor inserts the global into the module, which then owns and deletes it.
    GlobalVariable *G = new GlobalVariable(Fn.M, I32, false, GlobalValue::ExternalLinkage, nullptr, "g");
    const struct {
        GlobalValue *Base;
        int64_t Offset;
        int64_t Scale;
        // With a base register present, an address may add an offset or a scaled index, but not
        // both: offset 16 passes with scale 0 and fails with scale 4. Scales 1 and 128 pass, while
        // 3 and 256 fail. A global as the base is refused even with no offset or scale.
        bool Legal;
    } Modes[] = {{nullptr, 0, 128, true}, {nullptr, 0, 3, false}, {G, 0, 0, false},        {nullptr, 16, 4, false},
                 {nullptr, 16, 0, true},  {nullptr, 0, 1, true},  {nullptr, 0, 256, false}};
    for (const auto &C : Modes) {
        TargetLowering::AddrMode AM;
        AM.BaseGV = C.Base;
        AM.BaseOffs = C.Offset;
        AM.HasBaseReg = true;
        AM.Scale = C.Scale;
        EXPECT_EQ(TL.isLegalAddressingMode(Layout, AM, I32, 1), C.Legal) << C.Offset << " " << C.Scale;
    }

    // Byte compares are undesirable, both scalar and per lane, which keeps LLVM's combines from
    // narrowing a compare to 8 bits. An i8 addition stays welcome. The last row is a type without
    // a register class.
    EXPECT_FALSE(TL.isTypeDesirableForOp(ISD::SETCC, MVT::v4i8));
    EXPECT_FALSE(TL.isTypeDesirableForOp(ISD::SETCC, MVT::i8));
    EXPECT_TRUE(TL.isTypeDesirableForOp(ISD::SETCC, MVT::v2i16));
    EXPECT_TRUE(TL.isTypeDesirableForOp(ISD::ADD, MVT::i8));
    EXPECT_FALSE(TL.isTypeDesirableForOp(ISD::ADD, MVT::v8i32));
}

// The feature matters for address space 0 alone: the same access in address space 1 is still
// allowed. Alignment 1 is the weakest there is for the four-byte type, so no row passes by being
// aligned.
TEST(DrovaneLowering, MisalignedAccessRefusedOnlyWithAddressHashing)
{
    const struct {
        const char *Features;
        unsigned AddrSpace;
        bool Allowed;
    } Cases[] = {{"+tlsaddresshashing", 0, false}, {"+tlsaddresshashing", 1, true}, {"", 0, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Features) + " " + std::to_string(C.AddrSpace));
        // Features are fixed when the machine is built, so a row needs a fixture of its own.
        LoweringFunction Fn(C.Features);
        ASSERT_NE(Fn.TM, nullptr);
        // Starts as false, so a true afterwards can come only from the call. An allowed access
        // must also be reported as fast, or LLVM could avoid using it.
        bool Fast = false;
        EXPECT_EQ(
            Fn.TL().allowsMisalignedMemoryAccesses(MVT::i32, C.AddrSpace, Align(1), MachineMemOperand::MONone, &Fast),
            C.Allowed);
        EXPECT_EQ(Fast, C.Allowed);
    }
}

// Arguments of an entry point are laid out in consecutive 32-bit words. One state runs through the
// whole table, so the next free word of one row is where the following row starts, and moving or
// inserting a row changes the expected values of those after it.
TEST(DrovaneLowering, EntryPointArgumentWords)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    SmallVector<CCValAssign, 8> Locs;
    DrovaneCCState State(CallingConv::C, false, *Fn.MF, Locs, Fn.Ctx);
    State.NextWord = 26;
    State.WordLimit = 256;
    ISD::ArgFlagsTy None, Signed, Unsigned;
    Signed.setSExt();
    Unsigned.setZExt();
    const struct {
        MVT VT;
        ISD::ArgFlagsTy Flags;
        // A position is the word pair, word / 2, shifted left by 6, with a form in the low two
        // bits: 2 for one word, 1 for a pair, 3 for a longer run. For one word, bit 2 picks the
        // upper half; for a run, the bits from 2 up hold its length. Word 26 gives 13 * 64 + 2 =
        // 834 and word 27 gives 13 * 64 + 6 = 838. Four words at 30 give 15 * 64 + (4 << 2) + 3 =
        // 979.
        unsigned Location;
        // Values narrower than a word are widened to a full one, as i32 or f32. The argument flags
        // choose how an integer is extended; with no flag the upper bits are left undefined.
        MVT LocVT;
        CCValAssign::LocInfo Info;
        unsigned NextWord;
    } Cases[] = {
        {MVT::i32, None, 834, MVT::i32, CCValAssign::Full, 27},
        {MVT::i16, None, 838, MVT::i32, CCValAssign::AExt, 28},
        {MVT::i64, None, 897, MVT::i64, CCValAssign::Full, 30},
        {MVT::v4i32, None, 979, MVT::v4i32, CCValAssign::Full, 34},
        {MVT::i8, Signed, (17 << 6) | 2, MVT::i32, CCValAssign::SExt, 35},
        {MVT::i8, Unsigned, (17 << 6) | 6, MVT::i32, CCValAssign::ZExt, 36},
        {MVT::f16, None, (18 << 6) | 2, MVT::f32, CCValAssign::FPExt, 37},
        // Odd word: the pair starts at the next even one.
        {MVT::f64, None, (19 << 6) | 1, MVT::f64, CCValAssign::Full, 40},
        {MVT::v3i32, None, (20 << 6) | (3 << 2) | 3, MVT::v3i32, CCValAssign::Full, 43},
    };
    for (unsigned I = 0; I != array_lengthof(Cases); ++I) {
        const auto &C = Cases[I];
        SCOPED_TRACE(I);
        // An LLVM calling convention function returns true when it could not place the value, so
        // false means success here.
        ASSERT_FALSE(CC_Drovane_EntryPoint(I, C.VT, C.VT, CCValAssign::Full, C.Flags, State));
        ASSERT_EQ(Locs.size(), I + 1);
        const CCValAssign &L = Locs.back();
        EXPECT_EQ(L.getValNo(), I);
        EXPECT_TRUE(L.isRegLoc());
        EXPECT_TRUE(L.needsCustom());
        // The register field carries the encoded word position and not a physical register number,
        // so code that reads these locations must decode it. The location is marked custom as
        // well.
        EXPECT_EQ(L.getLocReg(), C.Location);
        EXPECT_EQ(L.getValVT(), C.VT);
        EXPECT_EQ(L.getLocVT(), C.LocVT);
        EXPECT_EQ(L.getLocInfo(), C.Info);
        EXPECT_EQ(State.NextWord, C.NextWord);
    }

    // At the limit: what would end at word 256 does not fit; nothing is
    // recorded and the next free word stays.
    const struct {
        MVT VT;
        unsigned Word;
        // One word may take the last slot, 255, and a pair may take 254 and 255. A pair at 255
        // first moves up to 256 and fails. Four words are refused at 252, and also at 251, where
        // rounding to an even word leads to 252 again. The v2i64 at 250 ends at word 254 and fits.
        bool Fails;
    } Limits[] = {{MVT::v4i32, 252, true}, {MVT::v4i32, 251, true}, {MVT::v2i64, 250, false}, {MVT::i64, 254, false},
                  {MVT::i64, 255, true},   {MVT::i32, 255, false},  {MVT::i32, 256, true}};
    for (const auto &C : Limits) {
        SCOPED_TRACE(std::to_string(C.Word) + " " + EVT(C.VT).getEVTString());
        // The list keeps growing across the rows, so growth is measured against the size before
        // the call.
        size_t Before = Locs.size();
        State.NextWord = C.Word;
        EXPECT_EQ(CC_Drovane_EntryPoint(0, C.VT, C.VT, CCValAssign::Full, None, State), C.Fails);
        EXPECT_EQ(Locs.size(), Before + (C.Fails ? 0 : 1));
        if (C.Fails) {
            EXPECT_EQ(State.NextWord, C.Word);
        }
    }
}

TEST(DrovaneLowering, UniformSlotNames)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    GlobalVariable *CB =
        new GlobalVariable(Fn.M, Type::getInt32Ty(Fn.Ctx), false, GlobalValue::ExternalLinkage, nullptr, "cb");
    GlobalVariable *Unnamed =
        new GlobalVariable(Fn.M, Type::getInt32Ty(Fn.Ctx), false, GlobalValue::ExternalLinkage, nullptr, "");
    // Operands of a metadata node must be metadata themselves, so the integers are wrapped as i32
    // constants.
    auto Int = [&](uint64_t V) { return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Fn.Ctx), V)); };
    NamedMDNode *Offsets = Fn.M.getOrInsertNamedMetadata("drovane.set.fau.ram.offset");
    // A malformed entry first; then (cb, 0, 16, 32), an unnamed value over
    // bytes 64-71 and (cb, 0x100, 8, 80).
    Offsets->addOperand(MDNode::get(Fn.Ctx, {Int(1)}));
    // The operands are a global, an offset inside it, a size in bytes and the first byte covered
    // in uniform space. The one-operand entry added before it must be passed over without
    // disturbing the entries that follow.
    Offsets->addOperand(MDNode::get(Fn.Ctx, {ValueAsMetadata::get(CB), Int(0), Int(16), Int(32)}));
    Offsets->addOperand(MDNode::get(Fn.Ctx, {ValueAsMetadata::get(Unnamed), Int(0), Int(8), Int(64)}));
    Offsets->addOperand(MDNode::get(Fn.Ctx, {ValueAsMetadata::get(CB), Int(0x100), Int(8), Int(80)}));

    const char *const *Uniforms = drovane_uniform_reg_names();
    auto &Decorate = vexa::vexa_backend_options().DecorateFAU;
    // The option lives outside the fixture and would keep its value for later tests, so the old
    // setting is kept here and put back at the end.
    bool Saved = Decorate.get();
    Decorate.set(false);
    EXPECT_EQ(drovane_uniform_slot_name(Uniforms, 4, *Fn.DAG, true), "u4");
    Decorate.set(true);
    const struct {
        // A slot covers 8 bytes: its low word starts at slot * 8 and its high word 4 bytes later.
        // Slot 5 high is byte 44, which lies in the entry over bytes 32-47, so its offset is 44 -
        // 32 = 12, printed as 0x0c. Slot 6 starts at byte 48, just past that entry, and slot 8
        // meets the global without a name; both keep the bare register name. Slot 10 high is 0x100
        // + 4.
        unsigned Slot;
        bool Low;
        const char *Name;
    } Cases[] = {{4, true, "u4_cb_0x00"}, {4, false, "u4_cb_0x04"},   {5, false, "u5_cb_0x0c"},    {6, true, "u6"},
                 {8, true, "u8"},         {10, true, "u10_cb_0x100"}, {10, false, "u10_cb_0x104"}, {3, false, "u3"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        StringRef Name = drovane_uniform_slot_name(Uniforms, C.Slot, *Fn.DAG, C.Low);
        EXPECT_EQ(Name, C.Name);
        if (Name.contains("_cb_")) {
            // The module holds the text the answer refers to.
            const NamedMDNode *Kept = Fn.M.getNamedMetadata(Name);
            ASSERT_NE(Kept, nullptr);
            // The pointers are compared and not the text. The answer is a StringRef, which owns
            // nothing, so a name put together during the call must be stored somewhere that
            // outlives it, here as the name of a metadata node in the module.
            EXPECT_EQ(Kept->getName().data(), Name.data());
        }
    }
    // The first slot past the end gives an empty name and must not read beyond the table.
    EXPECT_EQ(drovane_uniform_slot_name(Uniforms, DROVANE_UNIFORM_REGS, *Fn.DAG, true), "");
    const char *const Other[] = {"a", "b"};
    // Any other table is simply indexed, even with decoration on, and a null table gives an empty
    // name.
    EXPECT_EQ(drovane_uniform_slot_name(Other, 1, *Fn.DAG, true), "b");
    EXPECT_EQ(drovane_uniform_slot_name(nullptr, 1, *Fn.DAG, true), "");
    Decorate.set(Saved);
}

uint64_t pConstant(SDValue V)
{
    // ConstantSDNode covers both ISD::Constant and ISD::TargetConstant, so either kind can be
    // read. The cast asserts on any other node, so callers must know they hold a constant.
    return cast<ConstantSDNode>(V)->getZExtValue();
}

TEST(DrovaneLowering, LaneReadNodes)
{
    const struct {
        const char *Features;
        unsigned C1, C2, C3;
        unsigned Kind;
        // The list packs the three numbers into bytes 1 to 3 and their count into the bits from 4
        // up, and it stops at the first zero. So 5, 6, 7 gives 0x07060530, 5, 0, 6 gives 0x510
        // with the 6 dropped, and 0, 5, 6 gives 0. Without the feature the other node kind is
        // built and has no list at all.
        uint64_t List;
    } Cases[] = {
        {"+isa_implements_instructions_warp_lane_mask", 0, 5, 6, 340, 0},
        {"+isa_implements_instructions_warp_lane_mask", 5, 6, 7, 340, 0x30 | (5 << 8) | (6 << 16) | (7 << 24)},
        {"+isa_implements_instructions_warp_lane_mask", 5, 0, 6, 340, 0x10 | (5 << 8)},
        {"", 5, 6, 7, 339, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.C1) + C.Features);
        LoweringFunction Fn(C.Features);
        ASSERT_NE(Fn.TM, nullptr);
        SDValue X = Fn.DAG->getConstant(1, Fn.DL, MVT::v2i16);
        SDValue L = Fn.DAG->getConstant(3, Fn.DL, MVT::i32);
        SDValue R = drovane_dag_lane_read(*Fn.DAG, Fn.DL, X, L, *Fn.TM->getSubtargetImpl(), C.C1, C.C2, C.C3);
        EXPECT_EQ(DrovaneISD::kindOf(R.getOpcode()), C.Kind);
        EXPECT_EQ(R.getValueType(), MVT::v2i16);
        EXPECT_EQ(R.getOperand(0), X);
        EXPECT_EQ(R.getOperand(1), L);
        // Fatal on a mismatch, because operand 2 is read next and exists only for kind 340.
        ASSERT_EQ(R.getNumOperands(), C.Kind == 340 ? 3u : 2u);
        if (C.Kind == 340) {
            // An ordinary constant still goes through instruction selection, while a target
            // constant would be taken as an immediate.
            EXPECT_EQ(R.getOperand(2).getOpcode(), ISD::Constant);
            EXPECT_EQ(pConstant(R.getOperand(2)), C.List);
        }
    }
}

// The high part is taken as a sub-register, with index 3 for the upper i32 of an i64 and 5 for the
// upper i64 of an i128. A value that already has the requested size has no upper half to take: it
// comes back unchanged, or reinterpreted if just the type differs.
TEST(DrovaneLowering, ValueHelpers)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    SelectionDAG &DAG = *Fn.DAG;
    SDValue Wide = DAG.getConstant(7, Fn.DL, MVT::i64), Narrow = DAG.getConstant(7, Fn.DL, MVT::i32);
    SDValue High = drovane_dag_high_part(DAG, Fn.DL, MVT::i32, Wide);
    EXPECT_EQ(High.getOpcode(), unsigned(DrovaneISD::EXTRACT_SUBREG));
    EXPECT_EQ(pConstant(High.getOperand(1)), 3u);
    SDValue Pair = drovane_dag_high_part(DAG, Fn.DL, MVT::i64, DAG.getConstant(7, Fn.DL, MVT::i128));
    EXPECT_EQ(pConstant(Pair.getOperand(1)), 5u);
    EXPECT_EQ(drovane_dag_high_part(DAG, Fn.DL, MVT::i32, Narrow), Narrow);
    EXPECT_EQ(drovane_dag_high_part(DAG, Fn.DL, MVT::f32, Narrow).getOpcode(), unsigned(DrovaneISD::REINTERPRET));

    // Copied from a register and not made as a constant, because the DAG would fold the extension
    // of a constant and no ZERO_EXTEND node would be left to test.
    SDValue Short = DAG.getCopyFromReg(DAG.getEntryNode(), Fn.DL, Drovane::R1, MVT::i16);
    SDValue Extended = DAG.getNode(ISD::ZERO_EXTEND, Fn.DL, MVT::i32, Short);
    // Narrowing an extended value must give back the very value that was extended, with no
    // truncation on top. Going to f32 keeps the width, so a reinterpretation is enough.
    EXPECT_EQ(drovane_dag_to_type(DAG, Fn.DL, Extended, MVT::i16), Short);
    EXPECT_EQ(drovane_dag_to_type(DAG, Fn.DL, Extended, MVT::f32).getOpcode(), unsigned(DrovaneISD::REINTERPRET));

    // Both a zero extension and a zero count, and the zero may be an ordinary or a target
    // constant. The constant 7 does not, although its upper bits are clear as well, and neither
    // does a plain 16-bit copy.
    EXPECT_TRUE(drovane_is_zext_or_zero(Extended.getNode()));
    EXPECT_TRUE(drovane_is_zext_or_zero(DAG.getConstant(0, Fn.DL, MVT::i32).getNode()));
    EXPECT_TRUE(drovane_is_zext_or_zero(DAG.getTargetConstant(0, Fn.DL, MVT::i32).getNode()));
    EXPECT_FALSE(drovane_is_zext_or_zero(Narrow.getNode()));
    EXPECT_FALSE(drovane_is_zext_or_zero(Short.getNode()));
}

TEST(DrovaneLowering, ModuleRecordStages)
{
    cmpbe_chunk_CBLE Blend = {};
    cmpbe_chunk_CCOM Compute = {};
    cmpbe_chunk_CFRA Fragment = {};
    cmpbe_chunk_CVER Vertex = {};
    cmpbe_chunk_CTSC Control = {};
    cmpbe_chunk_CTSE Evaluation = {};
    cmpbe_chunk_CGEO Geometry = {};
    // A missing record gives the same answers as a record with no stage part: stage 7 and false.
    EXPECT_EQ(drovane_shader_stage_of_record(nullptr), 7u);
    EXPECT_FALSE(drovane_shader_variant_not_3_or_5(nullptr));

    // One stage part at a time, with its variant.
    const struct {
        const char *Part;
        uint32_t Variant;
        unsigned Stage;
        // This is true when a stage part is present and its variant is neither 3 nor 5. The row
        // without a part gives false although its variant is 0. The cble row gives true in spite
        // of its 3, because that number is never written into the blend part.
        bool Not3Or5;
    } Cases[] = {{"none", 0, 7, false}, {"ccom", 3, 3, false}, {"ccom", 4, 3, true}, {"cfra", 5, 1, false},
                 {"cfra", 1, 1, true},  {"cver", 0, 0, true},  {"ctsc", 2, 4, true}, {"ctse", 3, 5, false},
                 {"cgeo", 6, 6, true},  {"cble", 3, 2, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Part) + " " + std::to_string(C.Variant));
        cmpbe_chunk_VBS2 Record = {};
        // A std::string makes the comparisons below compare text; two char pointers would be
        // compared by address.
        std::string Part = C.Part;
        // The variant goes into all six parts that have this common block, since they are shared
        // between rows and hold the previous row's number. Only the part linked into the record
        // can affect the answer.
        for (cmpbe_chunk_CMMN *Common :
             {&Compute.cmmn, &Fragment.cmmn, &Vertex.cmmn, &Control.cmmn, &Evaluation.cmmn, &Geometry.cmmn})
            Common->vela.lang = decltype(Common->vela.lang)(C.Variant);
        Record.cble = Part == "cble" ? &Blend : nullptr;
        Record.ccom = Part == "ccom" ? &Compute : nullptr;
        Record.cfra = Part == "cfra" ? &Fragment : nullptr;
        Record.cver = Part == "cver" ? &Vertex : nullptr;
        Record.ctsc = Part == "ctsc" ? &Control : nullptr;
        Record.ctse = Part == "ctse" ? &Evaluation : nullptr;
        Record.cgeo = Part == "cgeo" ? &Geometry : nullptr;
        EXPECT_EQ(drovane_shader_stage_of_record(&Record), C.Stage);
        EXPECT_EQ(drovane_shader_variant_not_3_or_5(&Record), C.Not3Or5);
    }
}

TEST(DrovaneLowering, MemoryIntrinsics)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    IRBuilder<> B(BasicBlock::Create(Fn.Ctx, "entry", Fn.F));
    // The callee needs no arguments and is not an intrinsic. The query receives the intrinsic ID
    // separately, so the call instruction serves here only to carry the alias metadata.
    Function *Callee =
        Function::Create(FunctionType::get(Type::getVoidTy(Fn.Ctx), false), Function::ExternalLinkage, "callee", &Fn.M);
    CallInst *Plain = B.CreateCall(Callee);
    CallInst *Constant = B.CreateCall(Callee);
    MDBuilder MDB(Fn.Ctx);
    MDNode *Root = MDB.createTBAARoot("root");
    MDNode *Scalar = MDB.createTBAAScalarTypeNode("int", Root);
    Constant->setMetadata(LLVMContext::MD_tbaa, MDB.createTBAAStructTagNode(Scalar, Scalar, 0, /*IsConstant=*/true));
    Plain->setMetadata(LLVMContext::MD_tbaa, MDB.createTBAAStructTagNode(Scalar, Scalar, 0, false));

    const struct {
        unsigned Number;
        // Intrinsic 1414 keeps the generic opcode at this point, although it is a store like 1390.
        // It becomes a target node later, when the operation is lowered, which the next test
        // follows.
        unsigned Opcode;
        bool Store;
    } Cases[] = {
        {1390, DrovaneISD::node(688), true},  {1512, DrovaneISD::node(694), false},
        {1635, DrovaneISD::node(694), false}, {1414, unsigned(ISD::INTRINSIC_VOID), true},
        {1663, DrovaneISD::node(690), true},  {1579, DrovaneISD::node(722), false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Number);
        TargetLowering::IntrinsicInfo Info;
        ASSERT_TRUE(Fn.TL().getTgtMemIntrinsic(Info, *Plain, *Fn.MF, Fn.intrinsic(C.Number)));
        EXPECT_EQ(Info.opc, C.Opcode);
        // The memory type is a 5-bit integer, which takes one whole byte when stored. With the
        // size left at zero, LLVM works out the access size from this type.
        EXPECT_EQ(Info.memVT.getSizeInBits(), 5u);
        EXPECT_EQ(Info.memVT.getStoreSize(), 1u);
        // The accesses name a pseudo source and no IR pointer, so alias queries have no IR value
        // to reason about.
        EXPECT_TRUE(Info.ptrVal.is<const PseudoSourceValue *>());
        EXPECT_EQ(Info.offset, 0);
        EXPECT_EQ(Info.size, 0u);
        // A row is either a load or a store and never both; a missing store flag would let LLVM
        // reorder or drop a write as if it were a read.
        EXPECT_EQ((Info.flags & MachineMemOperand::MOStore) != 0, C.Store);
        EXPECT_EQ((Info.flags & MachineMemOperand::MOLoad) != 0, !C.Store);
        EXPECT_EQ(Info.flags & MachineMemOperand::MOInvariant, MachineMemOperand::MONone);
    }
    // Node kinds map to opcodes in two ranges. LLVM treats opcodes from FIRST_TARGET_MEMORY_OPCODE
    // up as memory nodes, so kind 688 must land there, one past the start, while kind 317 sits 31
    // past the generic opcodes. The offsets differ: 688 - 1 = 687 against 317 - 31 = 286.
    EXPECT_EQ(DrovaneISD::node(688), unsigned(ISD::FIRST_TARGET_MEMORY_OPCODE) + 1);
    EXPECT_EQ(DrovaneISD::node(317), unsigned(ISD::BUILTIN_OP_END) + 31);

    TargetLowering::IntrinsicInfo Info;
    ASSERT_TRUE(Fn.TL().getTgtMemIntrinsic(Info, *Constant, *Fn.MF, Fn.intrinsic(1512)));
    // A tag that marks the memory as constant makes the load invariant, which allows LLVM to move
    // or merge it across stores.
    EXPECT_NE(Info.flags & MachineMemOperand::MOInvariant, MachineMemOperand::MONone);
    // The immutable flag is the lowest bit of the tag's last operand.
    for (uint64_t FlagValue : {2u, 3u}) {
        SCOPED_TRACE(FlagValue);
        CallInst *Tagged = B.CreateCall(Callee);
        Metadata *Zero = ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Fn.Ctx), 0));
        Metadata *Flag = ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Fn.Ctx), FlagValue));
        // Built by hand because MDBuilder can only write 1 as the flag. The value 2 has its lowest
        // bit clear and must not count as immutable, while 3 must, so a plain test for nonzero
        // would fail here.
        Tagged->setMetadata(LLVMContext::MD_tbaa, MDNode::get(Fn.Ctx, {Scalar, Scalar, Zero, Flag}));
        TargetLowering::IntrinsicInfo Flagged;
        ASSERT_TRUE(Fn.TL().getTgtMemIntrinsic(Flagged, *Tagged, *Fn.MF, Fn.intrinsic(1512)));
        EXPECT_EQ((Flagged.flags & MachineMemOperand::MOInvariant) != 0, (FlagValue & 1) != 0);
    }
    TargetLowering::IntrinsicInfo Again;
    ASSERT_TRUE(Fn.TL().getTgtMemIntrinsic(Again, *Plain, *Fn.MF, Fn.intrinsic(1390)));
    // A store and a load share the same pseudo source, so they are seen as touching the same
    // memory. The comparison comes before the calls below, which are handed Info again.
    EXPECT_EQ(Again.ptrVal, Info.ptrVal);
    // False tells LLVM to build an ordinary intrinsic node without a memory operand. That holds
    // for a target intrinsic that is not in the memory set and for a generic one such as memcpy.
    EXPECT_FALSE(Fn.TL().getTgtMemIntrinsic(Info, *Plain, *Fn.MF, Fn.intrinsic(1379)));
    EXPECT_FALSE(Fn.TL().getTgtMemIntrinsic(Info, *Plain, *Fn.MF, Intrinsic::memcpy));
}

TEST(DrovaneLowering, IntrinsicStoreBecomesTargetMemoryNode)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    SelectionDAG &DAG = *Fn.DAG;
    EVT MemVT = EVT::getIntegerVT(Fn.Ctx, 5);
    SDValue Value = DAG.getCopyFromReg(DAG.getEntryNode(), Fn.DL, Drovane::R1, MVT::i16);
    auto Void = [&](unsigned Number) {
        // The operands follow LLVM's order for a void intrinsic: chain, intrinsic ID, then the
        // arguments. The ID selects the lowering and does not survive into the new node, so three
        // operands become two.
        SDValue Ops[] = {DAG.getEntryNode(), DAG.getTargetConstant(Fn.intrinsic(Number), Fn.DL, MVT::i64), Value};
        return DAG.getMemIntrinsicNode(ISD::INTRINSIC_VOID, Fn.DL, DAG.getVTList(MVT::Other), Ops, MemVT,
                                       MachinePointerInfo(), Align(1), MachineMemOperand::MOStore);
    };
    SDValue Store = Void(1414);
    SmallVector<SDValue, 2> Results;
    Fn.TL().LowerOperationWrapper(Store.getNode(), Results, DAG);
    ASSERT_EQ(Results.size(), 1u);
    SDValue New = Results[0];
    EXPECT_EQ(DrovaneISD::kindOf(New.getOpcode()), 689u);
    // A store yields no value, so the chain is the only result; later memory operations hang on
    // it.
    ASSERT_EQ(New->getNumValues(), 1u);
    EXPECT_EQ(New.getValueType(), MVT::Other);
    ASSERT_EQ(New.getNumOperands(), 2u);
    EXPECT_EQ(New.getOperand(0), DAG.getEntryNode());
    // The value arrives as i16 and is widened to i32 with its upper bits cleared, not left
    // undefined.
    EXPECT_EQ(New.getOperand(1).getOpcode(), ISD::ZERO_EXTEND);
    EXPECT_EQ(New.getOperand(1).getValueType(), MVT::i32);
    EXPECT_EQ(New.getOperand(1).getOperand(0), Value);
    ASSERT_TRUE(isa<MemSDNode>(New.getNode()));
    // The memory operand is the same object and not a new one. It carries the store flag, the size
    // and the alignment, and without it the node would no longer be ordered correctly against
    // other accesses.
    EXPECT_EQ(cast<MemSDNode>(New.getNode())->getMemOperand(), cast<MemSDNode>(Store.getNode())->getMemOperand());
    EXPECT_EQ(cast<MemSDNode>(New.getNode())->getMemoryVT(), MemVT);

    // Another intrinsic goes to the lowering, which leaves it.
    Results.clear();
    Fn.TL().LowerOperationWrapper(Void(1396).getNode(), Results, DAG);
    // An empty list tells the legalizer that nothing was replaced, so the node stays as it is. The
    // list was cleared first because the wrapper appends to it.
    EXPECT_TRUE(Results.empty());
}

// An early-clobber definition is written before the inputs are read, so the register allocator
// must not give an input the same register. The mark belongs only on operands that are implicit,
// define a register and name the return address, which is D24 with 64-bit pointers and R48 with
// 32-bit ones.
TEST(DrovaneLowering, OnlyImplicitReturnAddressDefinitionsBecomeEarlyClobber)
{
    const struct {
        const char *Triple;
        unsigned ReturnAddress;
    } Cases[] = {{"drovane---vbs2", Drovane::D24}, {"drovane32---vbs2", Drovane::R48}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Triple);
        LoweringFunction Fn("", C.Triple);
        ASSERT_NE(Fn.TM, nullptr);
        // The operands cover the near misses: 0 defines the return address explicitly, 1 is an
        // ordinary use, 2 is the implicit definition that must change, 3 defines another register
        // implicitly and 4 only reads the return address. The instruction is created in the
        // function but placed in no block.
        MachineInstr *MI = BuildMI(*Fn.MF, DebugLoc(),
                                   Fn.TM->getSubtargetImpl()->getInstrInfo()->get(TargetOpcode::COPY), C.ReturnAddress)
                               .addReg(Drovane::R0)
                               .addReg(C.ReturnAddress, RegState::ImplicitDefine)
                               .addReg(Drovane::R2, RegState::ImplicitDefine)
                               .addReg(C.ReturnAddress, RegState::Implicit);
        Fn.TL().AdjustInstrPostInstrSelection(*MI, nullptr);
        ASSERT_EQ(MI->getNumOperands(), 5u);
        EXPECT_FALSE(MI->getOperand(0).isEarlyClobber());
        EXPECT_TRUE(MI->getOperand(2).isEarlyClobber());
        EXPECT_FALSE(MI->getOperand(3).isEarlyClobber());
        EXPECT_FALSE(MI->getOperand(4).isEarlyClobber());
        // No basic block owns this instruction, so it has to be handed back to the function by
        // hand.
        Fn.MF->deleteMachineInstr(MI);
    }
}

// The rows pick types on either side of a boundary. The small integer vectors have lanes of 8 or
// 16 bits, so v8i16 passes and v2i32 fails. The 65-128 range takes f80 and v3i32 but not i64,
// exactly 64 bits. MVT::Other is a scalar because it is not a vector, but it has no size, so the
// size predicate must reject it without asking for one.
TEST(DrovaneLowering, TypePredicates)
{
    using Pred = bool (*)(MVT);
    const struct {
        Pred P;
        const char *Name;
        MVT Yes[3];
        MVT No[3];
    } Cases[] = {
        {drovane_vt_scalar_int, "scalar int", {MVT::i1, MVT::i64, MVT::i128}, {MVT::v2i8, MVT::f32, MVT::Other}},
        {drovane_vt_int, "int", {MVT::i8, MVT::v4i16, MVT::v2i64}, {MVT::f16, MVT::v2f32, MVT::Untyped}},
        {drovane_vt_int_vector, "int vector", {MVT::v2i1, MVT::v8i8, MVT::v3i32}, {MVT::i32, MVT::v2f16, MVT::Other}},
        {drovane_vt_small_int_vector,
         "small int vector",
         {MVT::v2i8, MVT::v16i8, MVT::v8i16},
         {MVT::v2i32, MVT::i8, MVT::v2f16}},
        {drovane_vt_scalar_float, "scalar float", {MVT::f16, MVT::f64, MVT::f128}, {MVT::v2f32, MVT::i32, MVT::Other}},
        {drovane_vt_float_vector,
         "float vector",
         {MVT::v2f16, MVT::v3f32, MVT::v16f64},
         {MVT::f32, MVT::v4i32, MVT::Other}},
        {drovane_vt_f16_vector,
         "f16 vector",
         {MVT::v2f16, MVT::v3f16, MVT::v16f16},
         {MVT::f16, MVT::v2f32, MVT::v2i16}},
        {drovane_vt_scalar, "scalar", {MVT::i32, MVT::f16, MVT::Other}, {MVT::v2i8, MVT::v2f16, MVT::v16f64}},
        {drovane_vt_vector, "vector", {MVT::v2i8, MVT::v2f16, MVT::v16f64}, {MVT::i32, MVT::f16, MVT::Other}},
        {drovane_vt_65_to_128_bits,
         "65-128 bits",
         {MVT::v3i32, MVT::i128, MVT::f80},
         {MVT::i64, MVT::v8i32, MVT::Other}},
        {drovane_vt_any, "any", {MVT::Other, MVT::i1, MVT::v16f64}, {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        for (MVT VT : C.Yes)
            EXPECT_TRUE(C.P(VT)) << EVT(VT).getEVTString();
        for (MVT VT : C.No) {
            // Entries that a row leaves out are default MVTs, which are invalid. The predicate
            // that accepts everything has no type to refuse, so its whole list is skipped here.
            if (VT.isValid()) {
                EXPECT_FALSE(C.P(VT)) << EVT(VT).getEVTString();
            }
        }
    }
}

// When the answer is false, LLVM returns the value through a hidden pointer argument instead of
// registers. One value of up to 64 bits is placed; a second i32 is not, although two of them need
// no more room than the i64 that is accepted.
TEST(DrovaneLowering, ReturnsThatTheReturnConventionPlaces)
{
    LoweringFunction Fn;
    ASSERT_NE(Fn.TM, nullptr);
    // The loop index is passed as the original value index, so the outputs count as separate
    // return values and not as parts of one.
    auto Outs = [](MVT VT, unsigned Count) {
        SmallVector<ISD::OutputArg, 20> List;
        for (unsigned I = 0; I != Count; ++I)
            List.push_back(ISD::OutputArg(ISD::ArgFlagsTy(), VT, VT, true, I, 0));
        return List;
    };
    const struct {
        MVT VT;
        unsigned Count;
        bool Lowered;
    } Cases[] = {
        {MVT::i32, 1, true}, {MVT::f16, 1, true}, {MVT::i32, 2, false}, {MVT::i64, 1, true}, {MVT::i128, 1, false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::to_string(C.Count) + " " + EVT(C.VT).getEVTString());
        EXPECT_EQ(Fn.TL().CanLowerReturn(CallingConv::C, *Fn.MF, false, Outs(C.VT, C.Count), Fn.Ctx), C.Lowered);
    }
}

} // namespace
