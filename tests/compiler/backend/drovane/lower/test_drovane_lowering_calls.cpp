// Arguments, calls and returns of the target lowering: the ordinary
// convention's registers and stack slots, the entry points' uniform words,
// the call sequence and the returns by function kind; and the special
// registers with their preload masks and the chained intrinsics on them.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/Analysis/OptimizationRemarkEmitter.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// The error diagnostics of a context, as the back end's pass manager keeps
// them.
struct ErrorLog : DiagnosticHandler {
    // Borrowed, never freed here. CallsFn passes the address of its own Errors vector, so the log
    // must not be written to once that vector is gone.
    std::vector<std::string> *Lines;
    explicit ErrorLog(std::vector<std::string> *Lines) : Lines(Lines) {}
    // Returning true marks every diagnostic as handled. The context then neither prints it nor
    // ends the process on an error, so a test can go on and inspect the recorded text.
    bool handleDiagnostics(const DiagnosticInfo &DI) override
    {
        // Warnings and remarks are dropped without a trace; an empty log therefore means no
        // errors, not no diagnostics.
        if (DI.getSeverity() == DS_Error) {
            std::string Text;
            raw_string_ostream OS(Text);
            DiagnosticPrinterRawOStream Printer(OS);
            DI.print(Printer);
            Lines->push_back(OS.str());
        }
        return true;
    }
};

// A module with (optionally) a record, a function of a chosen name and
// kind, its machine function and a DAG over it.
struct CallsFn {
    // Members are destroyed in reverse order, so the context stays first: the module and
    // everything built over it refer to it until they are gone.
    std::unique_ptr<VexaContext> Ctx = std::make_unique<VexaContext>();
    std::unique_ptr<Module> M = std::make_unique<Module>("calls", *Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    std::unique_ptr<OptimizationRemarkEmitter> ORE;
    std::unique_ptr<SelectionDAG> DAG;
    Function *F = nullptr;
    SDLoc DL;
    std::vector<std::string> Errors;

    // Tears down from the user to the used: the DAG refers to the machine function and the remark
    // emitter, and the machine function to the module info and the target machine. The body exists
    // because the side state of the machine function has to be released while that function is
    // still alive. MF is null when build() never ran or stopped early, hence the test.
    ~CallsFn()
    {
        DAG.reset();
        ORE.reset();
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    template <typename T> T *make() { return llxMake<T>(*Ctx); }

    // Attaches an empty record to the module and hands it back, so that a test can fill in the
    // stage parts it needs. A module on which this is never called is the "no record" case of the
    // tables below.
    VexaModuleMetadata *moduleRecord()
    {
        auto *R = make<VexaModuleMetadata>();
        setModuleMD(*M, VexaModuleMD::create(*Ctx, R));
        return R;
    }
    // Makes a void function without parameters whose body is a single return. The empty signature
    // is enough, because formals() and lowerCall() hand the argument types straight to the
    // lowering instead of taking them from the IR.
    Function &function(const char *Name)
    {
        Function *G =
            Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false), Function::ExternalLinkage, Name, M.get());
        IRBuilder<>(BasicBlock::Create(*Ctx, "entry", G)).CreateRetVoid();
        return *G;
    }
    // Kind 10 or 11 by the function record's bytes.
    void forceKind(Function &G, bool Other, bool VertexPiece)
    {
        auto *R = make<VexaFunctionMetadata>();
        R->fnmd = make<cmpbe_chunk_FNMD>();
        // These bytes outweigh the name: ReturnsByFunctionKind gives "__entry_f" kind 11 with
        // is_other_function set and kind 10 with is_vertex_piece set, though the name alone would
        // make it an entry point.
        R->fnmd->is_other_function = Other;
        R->fnmd->is_vertex_piece = VertexPiece;
        setFunctionMD(G, VexaFunctionMD::create(*Ctx, R));
    }
    // Builds the back end's objects in dependency order for one function. Records that decide the
    // function's kind or masks are attached before this call throughout the tests. The ASSERT
    // inside only leaves build() itself, so after a missing target machine the calling test still
    // runs on.
    void build(Function &G)
    {
        F = &G;
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        // Must come before the machine function is made, since LLVM requires the module's data
        // layout to be compatible with the target at that point.
        M->setDataLayout(TM->createDataLayout());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(G, *TM, *TM->getSubtargetImpl(G), 0, *MMI);
        ORE = std::make_unique<OptimizationRemarkEmitter>(&G);
        DAG = std::make_unique<SelectionDAG>(*TM, CodeGenOpt::Default);
        // The null arguments stand for the optional analyses a pass would supply, such as library,
        // divergence and profile information; the lowering under test runs without them.
        DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Installed last, so only diagnostics raised after the set-up reach Errors.
        Ctx->setDiagnosticHandler(std::make_unique<ErrorLog>(&Errors));
    }
    const DrovaneTargetLowering &TL() const { return *TM->getSubtargetImpl()->getTargetLowering(); }
    const TargetRegisterInfo &TRI() const { return *MF->getSubtarget().getRegisterInfo(); }

    // Runs the formal argument lowering on a list of types and returns one value per type. All
    // arguments share the same flags, and each has its own index with part offset 0, so none
    // counts as a piece of a split argument. The returned chain must still be the entry token:
    // loads of stack arguments hang off the entry and are not threaded into the chain.
    SmallVector<SDValue, 16> formals(const std::vector<MVT> &Types, bool VarArg = false,
                                     ISD::ArgFlagsTy Flags = ISD::ArgFlagsTy())
    {
        SmallVector<ISD::InputArg, 16> Ins;
        for (unsigned I = 0; I != Types.size(); ++I)
            Ins.push_back(ISD::InputArg(Flags, Types[I], Types[I], true, I, 0));
        SmallVector<SDValue, 16> Values;
        SDValue Chain = TL().LowerFormalArguments(DAG->getEntryNode(), CallingConv::C, VarArg, Ins, DL, *DAG, Values);
        EXPECT_EQ(Chain, DAG->getEntryNode());
        EXPECT_EQ(Values.size(), Types.size());
        return Values;
    }
    // The physical register a value copied from a live-in came in.
    unsigned liveInOf(SDValue V)
    {
        // Zero doubles as "not a live-in": it is the answer for any node other than a register
        // copy and also for a copy from a virtual register that has no live-in entry.
        if (V.getOpcode() != ISD::CopyFromReg)
            return 0;
        const Register VReg = cast<RegisterSDNode>(V.getOperand(1))->getReg();
        return MF->getRegInfo().getLiveInPhysReg(VReg);
    }
    // The shape of a value: opcodes (target kinds as "tN"), registers as
    // "%N", constants, symbols by name.
    std::string shape(SDValue V)
    {
        // Printed signed, so that an offset below the stack pointer reads as "-4" rather than as a
        // huge unsigned number.
        if (auto *C = dyn_cast<ConstantSDNode>(V))
            return std::to_string(C->getSExtValue());
        if (auto *S = dyn_cast<ExternalSymbolSDNode>(V))
            return std::string("@") + S->getSymbol();
        if (auto *R = dyn_cast<RegisterSDNode>(V))
            return "%" + std::to_string(R->getReg().id());
        // Handles single precision constants only, because of the conversion to float.
        if (auto *C = dyn_cast<ConstantFPSDNode>(V))
            return std::to_string(C->getValueAPF().convertToFloat());
        if (V.getOpcode() == ISD::EntryToken)
            return "entry";
        // A live-in prints as "in" and its physical register, with its chain left out. Other
        // register copies fall through and print their operands, which is how a stack pointer read
        // shows up as "CopyFromReg(chain,%N)".
        if (V.getOpcode() == ISD::CopyFromReg && liveInOf(V) != 0)
            return "in" + std::to_string(liveInOf(V));
        // kindOf gives 0 for a generic opcode, which is then printed by its LLVM name.
        const unsigned Kind = DrovaneISD::kindOf(V.getOpcode());
        std::string S = Kind ? "t" + std::to_string(Kind) : V->getOperationName(DAG.get());
        S += "(";
        // Recurses through all operands, chains included. Result numbers are not printed, so a
        // node used both for its chain and its glue appears twice with the same text, and a node
        // without operands ends in "()", as in "undef()".
        for (unsigned I = 0; I != V.getNumOperands(); ++I)
            S += (I ? "," : "") + shape(V.getOperand(I));
        return S + ")";
    }
};

// Gives a test one CallsFn whose members it can use directly. Tests that loop over cases make a
// local CallsFn per case instead, so that records, masks and errors of one case cannot leak into
// the next.
struct CallsDag : ::testing::Test, CallsFn {};

// ---- Formal arguments and the ordinary convention ----

TEST_F(CallsDag, SeventeenWordsFillR0ToR15ThenTheStack)
{
    build(function("f"));
    SmallVector<SDValue, 16> V = formals(std::vector<MVT>(17, MVT::i32));
    for (unsigned I = 0; I != 16; ++I)
        EXPECT_EQ(liveInOf(V[I]), unsigned(Drovane::R0 + I)) << I;
    // Slot offset 0; the stack grows up, so the object lies below it.
    ASSERT_EQ(V[16].getOpcode(), ISD::LOAD);
    // The seventeenth word has to be loaded from a fixed frame object, not from an ordinary local
    // slot, because its place is set by the caller.
    const auto *FI = dyn_cast<FrameIndexSDNode>(cast<LoadSDNode>(V[16])->getBasePtr());
    ASSERT_NE(FI, nullptr);
    const MachineFrameInfo &MFI = MF->getFrameInfo();
    EXPECT_TRUE(MFI.isFixedObjectIndex(FI->getIndex()));
    // The object offset is minus the sum of slot offset and size: -(0 + 4) = -4.
    // VariadicCallStoresBelowTheStackPointer checks the same formula from the caller's side, and
    // the two must agree or the callee reads the wrong words.
    EXPECT_EQ(MFI.getObjectOffset(FI->getIndex()), -4);
    EXPECT_EQ(MFI.getObjectSize(FI->getIndex()), 4);
    // An immutable slot is not written during the function, which is why its load needs no
    // ordering beyond the entry token.
    EXPECT_TRUE(MFI.isImmutableObjectIndex(FI->getIndex()));
    EXPECT_EQ(cast<LoadSDNode>(V[16])->getChain(), DAG->getEntryNode());
}

// Drives the convention function directly, one value at a time, and looks at the recorded
// locations. This shows which registers a value blocks for the later ones, something the lowered
// DAG shows only indirectly.
TEST_F(CallsDag, AssignmentByGroupShadowAndStack)
{
    build(function("f"));
    struct Case {
        bool VarArg;
        std::vector<MVT> Types;
    };
    // In order: pairs followed by a single word, whole vectors of three and four elements, one
    // double more than the eight pairs in R0 to R15, one four-word vector more than the four
    // groups there, and a variadic list.
    const Case Cases[] = {
        {false, {MVT::i64, MVT::i64, MVT::i32}},  {false, {MVT::v3i32, MVT::v3f32, MVT::v4f32}},
        {false, std::vector<MVT>(9, MVT::f64)},   {false, std::vector<MVT>(5, MVT::v4i32)},
        {true, {MVT::i32, MVT::i64, MVT::v3i32}},
    };
    for (const Case &C : Cases) {
        // Locations and state are new for every case, so each list starts with all registers free.
        SmallVector<CCValAssign, 16> Locs;
        CCState State(CallingConv::C, C.VarArg, *MF, Locs, *Ctx);
        for (unsigned I = 0; I != C.Types.size(); ++I)
            ASSERT_FALSE(CC_Drovane(I, C.Types[I], C.Types[I], CCValAssign::Full, ISD::ArgFlagsTy(), State));
        ASSERT_EQ(Locs.size(), C.Types.size());
        if (C.VarArg) {
            // Everything on the stack: 4 at 0, 8 at 8, 16 at 16.
            const unsigned Offsets[] = {0, 8, 16};
            // The i32 ends at 4, the i64 is rounded up to 8 and ends at 16, and the three-element
            // vector occupies a full 16 bytes from 16, which gives the total of 32 checked below.
            for (unsigned I = 0; I != 3; ++I) {
                EXPECT_TRUE(Locs[I].isMemLoc());
                EXPECT_EQ(Locs[I].getLocMemOffset(), Offsets[I]);
            }
            EXPECT_EQ(State.getNextStackOffset(), 32u);
            // The slots mark their groups taken; the assignment without the
            // variadic rule keeps a variadic value in a register.
            EXPECT_FALSE(CC_Drovane_NoVarArg(9, MVT::i32, MVT::i32, CCValAssign::Full, ISD::ArgFlagsTy(), State));
            EXPECT_TRUE(Locs.back().isMemLoc());
            // A state without earlier slots is the counterpart: the same function and the same
            // variadic flag now yield R0, so it was the marked registers that forced the stack
            // above.
            SmallVector<CCValAssign, 1> Fresh;
            CCState Other(CallingConv::C, true, *MF, Fresh, *Ctx);
            EXPECT_FALSE(CC_Drovane_NoVarArg(0, MVT::i32, MVT::i32, CCValAssign::Full, ISD::ArgFlagsTy(), Other));
            EXPECT_EQ(Fresh[0].getLocReg(), unsigned(Drovane::R0));
            continue;
        }
        if (C.Types[0] == MVT::i64) {
            EXPECT_EQ(Locs[0].getLocReg(), unsigned(Drovane::D0));
            EXPECT_EQ(Locs[1].getLocReg(), unsigned(Drovane::D1));
            // The expected register is derived from overlaps instead of being named: it must be
            // clear of both pairs, and every register before it must collide with one of them, so
            // no free register was skipped.
            const unsigned R = Locs[2].getLocReg();
            EXPECT_TRUE(Drovane::GPRegsRegClass.contains(R));
            EXPECT_FALSE(TRI().regsOverlap(R, Drovane::D0) || TRI().regsOverlap(R, Drovane::D1));
            // The first such register.
            for (unsigned Q = Drovane::R0; Q != R; ++Q)
                EXPECT_TRUE(TRI().regsOverlap(Q, Drovane::D0) || TRI().regsOverlap(Q, Drovane::D1)) << Q;
        } else if (C.Types[0] == MVT::v3i32) {
            // Three-element vectors that arrive whole take a triple.
            // The second the first of P1-P4 clear of P0.
            EXPECT_EQ(Locs[0].getLocReg(), unsigned(Drovane::P0));
            const unsigned Second = Locs[1].getLocReg();
            EXPECT_FALSE(TRI().regsOverlap(Second, Drovane::P0));
            // Walks the triples in allocation order up to the chosen one. Any triple passed on the
            // way must share a register with P0, otherwise the convention skipped a usable one.
            for (unsigned P : {Drovane::P1, Drovane::P2, Drovane::P3, Drovane::P4}) {
                if (P == Second)
                    break;
                EXPECT_TRUE(TRI().regsOverlap(P, Drovane::P0)) << P;
            }
            EXPECT_TRUE(Locs[2].isRegLoc());
            EXPECT_FALSE(TRI().regsOverlap(Locs[2].getLocReg(), Second));
        } else {
            // Past the last register the value goes to a slot of its size,
            // and the group is marked taken.
            const unsigned Last = unsigned(C.Types.size() - 1);
            for (unsigned I = 0; I != Last; ++I)
                EXPECT_TRUE(Locs[I].isRegLoc()) << I;
            ASSERT_TRUE(Locs[Last].isMemLoc());
            // Stack offsets count only what is on the stack; the values already in registers
            // reserve no space there, so the first overflowing value starts at 0.
            EXPECT_EQ(Locs[Last].getLocMemOffset(), 0u);
            EXPECT_EQ(State.getNextStackOffset(), C.Types[0] == MVT::f64 ? 8u : 16u);
            // Placing a value on the stack also raises the alignment of the frame, so that an 8 or
            // 16 byte slot is really aligned at run time.
            EXPECT_GE(MF->getFrameInfo().getMaxAlign().value(), C.Types[0] == MVT::f64 ? 8u : 16u);
        }
    }
}

TEST_F(CallsDag, RefusedTypesAndPromotions)
{
    build(function("f"));
    SmallVector<CCValAssign, 4> Locs;
    CCState State(CallingConv::C, false, *MF, Locs, *Ctx);
    // The convention answers true when it cannot place a value. A refusal must leave no location
    // behind, or later locations would no longer line up with their arguments.
    EXPECT_TRUE(CC_Drovane(0, MVT::i128, MVT::i128, CCValAssign::Full, ISD::ArgFlagsTy(), State));
    EXPECT_TRUE(Locs.empty());
    ISD::ArgFlagsTy Z;
    Z.setZExt();
    // Values narrower than a word are widened to a full register. The flags choose how an integer
    // is extended, here with zeros, while a half float is always expected as a float with FPExt.
    ASSERT_FALSE(CC_Drovane(0, MVT::i8, MVT::i8, CCValAssign::Full, Z, State));
    ASSERT_FALSE(CC_Drovane(1, MVT::f16, MVT::f16, CCValAssign::Full, ISD::ArgFlagsTy(), State));
    EXPECT_EQ(Locs[0].getLocVT(), MVT::i32);
    EXPECT_EQ(Locs[0].getLocInfo(), CCValAssign::ZExt);
    EXPECT_EQ(Locs[1].getLocVT(), MVT::f32);
    EXPECT_EQ(Locs[1].getLocInfo(), CCValAssign::FPExt);
}

TEST_F(CallsDag, NarrowArgumentsAreNarrowedBack)
{
    build(function("f"));
    ISD::ArgFlagsTy S;
    S.setSExt();
    SmallVector<SDValue, 16> V = formals({MVT::i16}, false, S);
    // The whole register arrives as i32, the assertion records that its upper bits repeat the sign
    // of the i16, and the truncation gives back the declared type.
    EXPECT_EQ(shape(V[0]), "truncate(AssertSext(in" + std::to_string(Drovane::R0) + ",ValueType()))");
    // The shape prints the asserted type merely as "ValueType()", so the width is checked on the
    // node itself.
    EXPECT_EQ(cast<VTSDNode>(V[0].getOperand(0).getOperand(1))->getVT(), MVT::i16);
    EXPECT_EQ(V[0].getValueType(), MVT::i16);
    // Zero extension asserts the zeros; any extension promises nothing.
    ISD::ArgFlagsTy Z;
    Z.setZExt();
    // Each call of formals() starts a new assignment, so the lists in this test do not use up each
    // other's registers.
    EXPECT_EQ(formals({MVT::i8}, false, Z)[0].getOperand(0).getOpcode(), ISD::AssertZext);
    SmallVector<SDValue, 16> A = formals({MVT::i8});
    EXPECT_EQ(shape(A[0]), "truncate(in" + std::to_string(Drovane::R0) + ")");
    SmallVector<SDValue, 16> H = formals({MVT::f16});
    // A half float travels widened to f32 in the register and is rounded back to its own type.
    EXPECT_EQ(H[0].getOpcode(), ISD::FP_ROUND);
    EXPECT_EQ(H[0].getOperand(0).getValueType(), MVT::f32);
}

TEST_F(CallsDag, VariadicFunctionTakesEveryArgumentFromTheStack)
{
    build(function("f"));
    SmallVector<SDValue, 16> V = formals({MVT::i32, MVT::i64}, true);
    EXPECT_EQ(V[0].getOpcode(), ISD::LOAD);
    EXPECT_EQ(V[1].getOpcode(), ISD::LOAD);
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(*MF);
    // The flag and offset are left in the function info for later use. The offset is the first
    // byte after the named arguments: i32 at 0 to 4, i64 at 8 to 16, hence 16.
    EXPECT_EQ(Info.VarArgsFlag, 1u);
    EXPECT_EQ(Info.VarArgsOffset, 16u);
}

TEST_F(CallsDag, EntryPointArgumentsReadTheirUniformWords)
{
    build(function("__entry_f"));
    // With neither a module record nor a function record the kind comes from the name alone.
    // ReturnsByFunctionKind shows the same name turning into kind 1 once the module has a vertex
    // part.
    ASSERT_EQ(drovane_function_info(*MF).getFunctionKind(), 7u);
    // Arguments take 32-bit words from 26 on, and a slot holds two words, so word w lies in slot w
    // / 2. The operand after the slot name selects the part: 0 the whole pair, 1 the low word, 2
    // the high word. Word 29 is thus the high word of slot 14, "t288(@u14,2)".
    SmallVector<SDValue, 16> V = formals({MVT::v3i32, MVT::i32, MVT::f32, MVT::i64});
    // Words 26-28: slot 13 whole gives elements 0 and 1, the low half of
    // slot 14 element 2.
    const std::string Slot13 = "bitcast(t288(@u13,0))";
    EXPECT_EQ(shape(V[0]),
              "BUILD_VECTOR(extract_vector_elt(" + Slot13 + ",0),extract_vector_elt(" + Slot13 + ",1),t288(@u14,1))");
    // Word 29, word 30, then the pair of words 32-33.
    EXPECT_EQ(shape(V[1]), "t288(@u14,2)");
    // A float needs one more node around the word read than the i32 before it. Word 31 is then
    // skipped, because the 64-bit value has to start on an even word to be read as one slot.
    EXPECT_EQ(shape(V[2]), "t291(t288(@u15,1))");
    EXPECT_EQ(shape(V[3]), "t288(@u16,0)");
    EXPECT_TRUE(Errors.empty());
}

TEST_F(CallsDag, KernelArgumentsPastTheUniformWordsFailTheCompile)
{
    build(function("__entry_f"));
    SmallVector<SDValue, 16> V = formals(std::vector<MVT>(120, MVT::i64));
    // Words 26-255 hold 115 pairs; the rest has no place.
    EXPECT_EQ(shape(V[114]), "t288(@u127,0)");
    // Lowering does not stop at the first argument without a place. Each one becomes undefined,
    // which keeps the count of values right, and reports its own error.
    for (unsigned I = 115; I != 120; ++I)
        EXPECT_TRUE(V[I].isUndef()) << I;
    ASSERT_EQ(Errors.size(), 5u);
    EXPECT_NE(Errors[0].find("argument 115 of type i64 does not fit in the uniform words"), std::string::npos)
        << Errors[0];
    EXPECT_NE(Errors[0].find("__entry_f"), std::string::npos) << Errors[0];
}

// ---- Calls ----

struct CallParts {
    // The nodes of one lowered call, found by walking back from the chain the lowering returned;
    // InVals holds the values it produced for the results.
    SDValue End, Call, Start;
    SmallVector<SDValue, 4> InVals;
};

// Fills in the call description by hand, one entry per operand, in place of the generic code that
// would split types and set flags. A result that is not void is described as a single i32 whatever
// RetTy says, so tests pass either void or i32. NoReturn marks a call that does not come back.
CallParts lowerCall(CallsFn &D, SDValue Callee, const std::vector<SDValue> &Args, bool VarArg, Type *RetTy,
                    bool NoReturn = false)
{
    TargetLowering::CallLoweringInfo CLI(*D.DAG);
    TargetLowering::ArgListTy List;
    CLI.setDebugLoc(D.DL).setChain(D.DAG->getEntryNode()).setCallee(CallingConv::C, RetTy, Callee, std::move(List));
    CLI.IsVarArg = VarArg;
    CLI.DoesNotReturn = NoReturn;
    // Asks for a tail call on purpose: the lowering has to turn the request down by clearing the
    // flag, which is checked right after it returns.
    CLI.IsTailCall = true;
    for (unsigned I = 0; I != Args.size(); ++I) {
        const MVT VT = Args[I].getSimpleValueType();
        // In a variadic call only the first operand counts as fixed; the others are marked as
        // belonging to the variable part.
        CLI.Outs.push_back(ISD::OutputArg(ISD::ArgFlagsTy(), VT, VT, !VarArg || I == 0, I, 0));
        CLI.OutVals.push_back(Args[I]);
    }
    if (!RetTy->isVoidTy())
        CLI.Ins.push_back(ISD::InputArg(ISD::ArgFlagsTy(), MVT::i32, MVT::i32, true, 0, 0));
    CallParts P;
    SDValue Chain = D.TL().LowerCall(CLI, P.InVals);
    EXPECT_FALSE(CLI.IsTailCall);
    SDNode *End = Chain.getNode();
    // Through the result copies to the end of the sequence.
    while (End->getOpcode() == ISD::CopyFromReg)
        End = End->getOperand(0).getNode();
    P.End = SDValue(End, 0);
    EXPECT_EQ(End->getOpcode(), ISD::CALLSEQ_END);
    // Operand 0 is the incoming chain, so the node in front of the sequence's end is the call
    // itself.
    P.Call = End->getOperand(0);
    EXPECT_EQ(P.Call.getOpcode(), DrovaneISD::CALL);
    SDValue S = P.Call;
    // Follows first operands, that is the chain, back over register copies or over the first store
    // of a token factor. The operand count stops the walk at a leaf if no start is found, and the
    // caller's check on Start then fails.
    while (S.getOpcode() != ISD::CALLSEQ_START && S.getNumOperands() != 0)
        S = S.getOperand(0);
    P.Start = S;
    return P;
}

TEST_F(CallsDag, CallWithoutStackOperandsStillBracketsTheSequence)
{
    build(function("f"));
    Function &Callee = function("g");
    SDValue G = DAG->getGlobalAddress(&Callee, DL, MVT::i64);
    CallParts P = lowerCall(*this, G, {DAG->getConstant(7, DL, MVT::i32)}, false, Type::getInt32Ty(*Ctx));
    ASSERT_EQ(P.Start.getOpcode(), ISD::CALLSEQ_START);
    // Operand 1 of both markers is the number of stack bytes. It is 0 here, yet the markers must
    // be present, since they delimit the call for the frame code.
    EXPECT_EQ(cast<ConstantSDNode>(P.Start.getOperand(1))->getZExtValue(), 0u);
    EXPECT_EQ(cast<ConstantSDNode>(P.End.getOperand(1))->getZExtValue(), 0u);
    // The stack pointer is read on the sequence's start all the same.
    unsigned StackReads = 0;
    for (SDNode &N : DAG->allnodes())
        if (N.getOpcode() == ISD::CopyFromReg && N.getOperand(0) == P.Start &&
            cast<RegisterSDNode>(N.getOperand(1))->getReg() == DrovaneRegisterInfo::getStackPointerReg())
            ++StackReads;
    EXPECT_EQ(StackReads, 1u);
    // The callee as a target global, the operand register, the copy's glue.
    EXPECT_EQ(P.Call.getOperand(1).getOpcode(), ISD::TargetGlobalAddress);
    EXPECT_EQ(shape(P.Call.getOperand(2)), "%" + std::to_string(Drovane::R0));
    EXPECT_EQ(P.Call.getOperand(3).getValueType(), MVT::Glue);
    // The operand is copied into R0 on the call's chain. The copy's glue, checked above as the
    // last operand, keeps other code from getting between the copy and the call and overwriting
    // R0.
    EXPECT_EQ(P.Call.getOperand(0).getOpcode(), ISD::CopyToReg);
    // The result from R0, glued to the end of the sequence.
    ASSERT_EQ(P.InVals.size(), 1u);
    EXPECT_EQ(P.InVals[0].getOpcode(), ISD::CopyFromReg);
    EXPECT_EQ(cast<RegisterSDNode>(P.InVals[0].getOperand(1))->getReg(), unsigned(Drovane::R0));
    // The caller reads R63 (code 264): bit 6 of its preload mask.
    const VexaFunctionMetadata *Record = drovane_function_info(*MF).getFunctionRecord();
    ASSERT_TRUE(Record != nullptr && Record->bfre != nullptr && Record->bfre->spdc != nullptr);
    EXPECT_EQ(Record->bfre->spdc->preload_compute, 0x40);
}

TEST_F(CallsDag, NoReturnCallCopiesNoResult)
{
    build(function("f"));
    Function &Callee = function("g");
    CallParts P =
        lowerCall(*this, DAG->getGlobalAddress(&Callee, DL, MVT::i64), {}, false, Type::getInt32Ty(*Ctx), true);
    // The caller of the lowering expects one value per described result, so even a call that never
    // returns must supply one, here undefined.
    ASSERT_EQ(P.InVals.size(), 1u);
    EXPECT_TRUE(P.InVals[0].isUndef());
    for (SDNode *U : P.End->uses())
        EXPECT_NE(U->getOpcode(), ISD::CopyFromReg);
}

// The address of a callee is a 64-bit global, but some modules call through its low 32 bits. The
// table pins down which: a compute part with lang 2 and a blend part narrow it, while lang 3, lang
// 5 and a missing record keep it whole.
TEST_F(CallsDag, CalleeWidthByModuleRecord)
{
    const struct {
        const char *Name;
        int Stage; // -1 no record, 0 a record with a compute part of lang Lang, 1 a blend part
        uint32_t Lang;
        bool Narrowed;
    } Cases[] = {
        {"no record", -1, 0, false}, {"variant 3", 0, 3, false}, {"variant 5", 0, 5, false},
        {"variant 2", 0, 2, true},   {"blend part", 1, 0, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        CallsFn D;
        if (C.Stage >= 0) {
            VexaModuleMetadata *R = D.moduleRecord();
            if (C.Stage == 0) {
                R->ccom = D.make<cmpbe_chunk_CCOM>();
                R->ccom->cmmn.vela.lang = C.Lang;
            } else {
                R->cble = D.make<cmpbe_chunk_CBLE>();
            }
        }
        Function &Caller = D.function("f");
        // The caller is kind 11 in all cases, so a difference in width can come only from the
        // module record.
        D.forceKind(Caller, true, false);
        D.build(Caller);
        SDValue G = D.DAG->getGlobalAddress(&D.function("g"), D.DL, MVT::i64);
        CallParts P = lowerCall(D, G, {}, false, Type::getVoidTy(*D.Ctx));
        SDValue Callee = P.Call.getOperand(1);
        if (C.Narrowed) {
            EXPECT_EQ(Callee.getOpcode(), DrovaneISD::EXTRACT_SUBREG);
            EXPECT_EQ(Callee.getValueType(), MVT::i32);
            // subreg_0 selects the low word of the pair; any other index would call a wrong
            // address.
            EXPECT_EQ(cast<ConstantSDNode>(Callee.getOperand(1))->getZExtValue(), unsigned(Drovane::subreg_0));
        } else {
            EXPECT_EQ(Callee.getOpcode(), ISD::TargetGlobalAddress);
            EXPECT_EQ(Callee.getValueType(), MVT::i64);
        }
    }
}

TEST_F(CallsDag, VariadicCallStoresBelowTheStackPointer)
{
    build(function("f"));
    Function &Callee = function("g");
    CallParts P =
        lowerCall(*this, DAG->getGlobalAddress(&Callee, DL, MVT::i64),
                  {DAG->getConstant(1, DL, MVT::i32), DAG->getConstant(2, DL, MVT::i64)}, true, Type::getVoidTy(*Ctx));
    // The operands are laid out as in the formal argument tests: i32 at 0 to 4, i64 at 8 to 16, 16
    // bytes in all.
    EXPECT_EQ(cast<ConstantSDNode>(P.Start.getOperand(1))->getZExtValue(), 16u);
    SDValue Factor = P.Call.getOperand(0);
    // The stores do not depend on each other, so they are joined by a token factor instead of
    // being chained, and each hangs directly on the sequence's start.
    ASSERT_EQ(Factor.getOpcode(), ISD::TokenFactor);
    ASSERT_EQ(Factor.getNumOperands(), 2u);
    const std::string SP = std::to_string(DrovaneRegisterInfo::getStackPointerReg());
    std::vector<std::string> Stores;
    for (const SDValue &S : Factor->op_values()) {
        ASSERT_EQ(S.getOpcode(), ISD::STORE);
        EXPECT_EQ(cast<StoreSDNode>(S)->getChain(), P.Start);
        Stores.push_back(shape(cast<StoreSDNode>(S)->getValue()) + "@" + shape(cast<StoreSDNode>(S)->getBasePtr()));
    }
    // A slot at offset o with size s is written at the stack pointer minus (o + s): 0 + 4 gives -4
    // for the first operand, 8 + 8 gives -16 for the second.
    EXPECT_EQ(Stores[0], "1@add(CopyFromReg(" + shape(P.Start) + ",%" + SP + "),-4)");
    EXPECT_EQ(Stores[1], "2@add(CopyFromReg(" + shape(P.Start) + ",%" + SP + "),-16)");
    // No operand register: the call takes the chain and callee only.
    EXPECT_EQ(P.Call.getNumOperands(), 2u);
}

// ---- Returns ----

TEST_F(CallsDag, ReturnsByFunctionKind)
{
    // Copies counts the returned values that are moved into registers. Kinds 10 and 11 return
    // their value in R0 but end in different opcodes; kind 1 shares the opcode of kind 10 and
    // returns nothing.
    const struct {
        const char *Name;
        int Kind;
        unsigned Opcode;
        unsigned Copies;
    } Cases[] = {
        {"kind 10", 10, DrovaneISD::RETURN_PLAIN, 1},
        {"kind 11", 11, DrovaneISD::RETURN, 1},
        {"kind 1", 1, DrovaneISD::RETURN_PLAIN, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        CallsFn D;
        if (C.Kind == 1) {
            // No function record here: the entry name and the module's vertex part together give
            // kind 1.
            D.moduleRecord()->cver = D.make<cmpbe_chunk_CVER>();
            D.build(D.function("__entry_f"));
        } else {
            Function &G = D.function("__entry_f");
            D.moduleRecord()->cver = D.make<cmpbe_chunk_CVER>();
            // The name and the vertex part are the same as for kind 1, which shows that the
            // record's bytes decide first.
            D.forceKind(G, C.Kind == 11, C.Kind == 10);
            D.build(G);
        }
        ASSERT_EQ(drovane_function_info(*D.MF).getFunctionKind(), unsigned(C.Kind));
        SmallVector<ISD::OutputArg, 1> Outs{ISD::OutputArg(ISD::ArgFlagsTy(), MVT::i32, MVT::i32, true, 0, 0)};
        SmallVector<SDValue, 1> Vals{D.DAG->getConstant(5, D.DL, MVT::i32)};
        SDValue R = D.TL().LowerReturn(D.DAG->getEntryNode(), CallingConv::C, false, Outs, Vals, D.DL, *D.DAG);
        EXPECT_EQ(R.getOpcode(), C.Opcode);
        if (C.Copies == 0) {
            // The constant 5 is dropped; the return carries only the chain.
            EXPECT_EQ(D.shape(R), "t318(entry)");
            continue;
        }
        const std::string R0 = "%" + std::to_string(Drovane::R0);
        // The copy into R0 appears twice because it is used twice, first as the chain and last as
        // the glue, with the register named between them so that it stays live up to the return.
        EXPECT_EQ(D.shape(R), "t" + std::to_string(DrovaneISD::kindOf(C.Opcode)) + "(CopyToReg(entry," + R0 + ",5)," +
                                  R0 + ",CopyToReg(entry," + R0 + ",5))");
    }
}

// ---- Special registers and preload masks ----

struct MaskModule {
    // Refers to the caller's CallsFn, which therefore has to be declared first and outlive this
    // object. The constructor also runs build() on it, so a test must not do so again.
    CallsFn &D;
    VexaFunctionMetadata *Own = nullptr, *Entry = nullptr, *Other = nullptr;

    // An ordinary function (kind 11) of a compute module beside an entry
    // point and a second ordinary function, all with compute masks.
    explicit MaskModule(CallsFn &D) : D(D)
    {
        VexaModuleMetadata *R = D.moduleRecord();
        R->ccom = D.make<cmpbe_chunk_CCOM>();
        R->ccom->cmmn.vela.lang = 2;
        Function &F = D.function("sub");
        Function &E = D.function("__entry_main");
        Function &O = D.function("sub2");
        Own = record(F, true);
        Entry = record(E, false);
        Other = record(O, true);
        D.build(F);
    }
    // Gives a function a record with an empty compute mask, so that a mark can be told from a
    // missing record. Ordinary decides between kind 11 and the kind that follows from the name.
    VexaFunctionMetadata *record(Function &G, bool Ordinary)
    {
        auto *R = D.make<VexaFunctionMetadata>();
        R->fnmd = D.make<cmpbe_chunk_FNMD>();
        R->fnmd->is_other_function = Ordinary;
        R->bfre = D.make<cmpbe_chunk_BFRE>();
        R->bfre->spdc = D.make<cmpbe_chunk_SPDc>();
        setFunctionMD(G, VexaFunctionMD::create(*D.Ctx, R));
        return R;
    }
    // Dereferences two sub-records without a check, so it is only for records made by record()
    // above.
    static uint16_t mask(const VexaFunctionMetadata *R) { return R->bfre->spdc->preload_compute; }
};

// A special register is loaded before the program starts, so a read inside an ordinary function
// must be noted in its own mask and in that of the entry point. The other ordinary function's mask
// stays clear, since it describes only what that function reads.
TEST_F(CallsDag, SpecialRegisterReadsMarkThePreloadMasks)
{
    const struct {
        const char *Name;
        unsigned Intrinsic;
        uint16_t Own, Entry;
    } Cases[] = {
        // The coverage (33029) is never preloaded by the masks.
        {"1463", 1463, 0, 0},
        // 33030, R61: bit 13 here and in the entry point, not in sub2.
        {"1476", 1476, 0x2000, 0x2000},
        // 8455, R62.
        {"1468", 1468, 0x4000, 0x4000},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        CallsFn D;
        MaskModule Mm(D);
        ASSERT_EQ(drovane_function_info(*D.MF).getFunctionKind(), 11u);
        SDValue Call = D.DAG->getNode(ISD::INTRINSIC_WO_CHAIN, D.DL, MVT::i32,
                                      D.DAG->getTargetConstant(drovane_intrinsic_dag_id(C.Intrinsic), D.DL, MVT::i64));
        SDValue V = D.TL().LowerOperation(Call, *D.DAG);
        ASSERT_EQ(V.getOpcode(), ISD::CopyFromReg);
        // The copy hangs on the entry token, because the value is there from the start of the
        // function.
        EXPECT_EQ(V.getOperand(0), D.DAG->getEntryNode());
        EXPECT_EQ(MaskModule::mask(Mm.Own), C.Own);
        EXPECT_EQ(MaskModule::mask(Mm.Entry), C.Entry);
        EXPECT_EQ(MaskModule::mask(Mm.Other), 0u);
        // The register is listed in the function info even for 1463, where no mask bit is set, so
        // the list and the masks are separate records.
        EXPECT_EQ(drovane_function_info(*D.MF).SpecialRegs.size(), 1u);
    }
}

TEST_F(CallsDag, CallRecordsBitSixForR63)
{
    MaskModule Mm(*this);
    // Calls the marking directly, without a call node. Code 264 is 0x108, eight registers past R55
    // at 0x100, which is R63.
    drovane_mark_special_reg_use(*MF, 264);
    EXPECT_EQ(MaskModule::mask(Mm.Own), 0x40);
    EXPECT_EQ(MaskModule::mask(Mm.Entry), 0x40);
    EXPECT_EQ(MaskModule::mask(Mm.Other), 0u);
}

TEST_F(CallsDag, MaskSelectedByTheModuleStage)
{
    // Sub-records 1-5: compute, fragment, vertex, tessellation control and
    // evaluation select the compute, fragment, vertex, compute and vertex
    // masks.
    for (int Stage = 1; Stage <= 5; ++Stage) {
        SCOPED_TRACE(Stage);
        CallsFn D;
        VexaModuleMetadata *R = D.moduleRecord();
        switch (Stage) {
        case 1:
            R->ccom = D.make<cmpbe_chunk_CCOM>();
            R->ccom->cmmn.vela.lang = 2;
            break;
        case 2:
            R->cfra = D.make<cmpbe_chunk_CFRA>();
            break;
        case 3:
            R->cver = D.make<cmpbe_chunk_CVER>();
            break;
        case 4:
            R->ctsc = D.make<cmpbe_chunk_CTSC>();
            break;
        default:
            R->ctse = D.make<cmpbe_chunk_CTSE>();
            break;
        }
        // The function is an entry point, so only its own record is involved. It carries all three
        // masks at once, which lets a mark in the wrong one show up instead of being lost.
        Function &F = D.function("__entry_f");
        auto *Rec = D.make<VexaFunctionMetadata>();
        Rec->fnmd = D.make<cmpbe_chunk_FNMD>();
        Rec->bfre = D.make<cmpbe_chunk_BFRE>();
        Rec->bfre->spdc = D.make<cmpbe_chunk_SPDc>();
        Rec->bfre->spdf = D.make<cmpbe_chunk_SPDf>();
        Rec->bfre->spdv = D.make<cmpbe_chunk_SPDv>();
        setFunctionMD(F, VexaFunctionMD::create(*D.Ctx, Rec));
        D.build(F);
        // 0x4100 is the register number 0x100 in the low 13 bits with a higher bit that belongs to
        // the code only; bit 7 of the mask is 0x80.
        drovane_mark_special_reg_use(*D.MF, 0x4100); // R55: bit 7
        const uint16_t Masks[] = {Rec->bfre->spdc->preload_compute, Rec->bfre->spdf->preload_fragment,
                                  Rec->bfre->spdv->preload_vertex};
        // Index into Masks: stage 2 gives 1 (fragment), stages 3 and 5 give 2 (vertex), stages 1
        // and 4 give 0 (compute). The two masks not wanted must stay 0.
        const unsigned Want = Stage == 2 ? 1 : (Stage == 3 || Stage == 5) ? 2 : 0;
        for (unsigned I = 0; I != 3; ++I)
            EXPECT_EQ(Masks[I], I == Want ? 0x80 : 0) << I;
    }
}

// ---- Chained intrinsics ----

struct ChainedCalls : CallsDag {
    SDValue number(unsigned N) { return DAG->getTargetConstant(drovane_intrinsic_dag_id(N), DL, MVT::i64); }
    // A value about which the DAG knows nothing, so nodes built on it are not folded to constants.
    // Different numbers give different values; the same number and type give the same node again.
    SDValue opaque(EVT VT, unsigned Reg)
    {
        return DAG->getCopyFromReg(DAG->getEntryNode(), DL, Register::index2VirtReg(Reg), VT);
    }
    // Lowers intrinsic N on one vector operand, with the entry token as its incoming chain.
    SDValue viewport(unsigned N, SDValue Vec)
    {
        SDValue Call = DAG->getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, {DAG->getEntryNode(), number(N), Vec});
        return TL().LowerOperation(Call, *DAG);
    }
};

// A position whose last elements are known constants can be passed shorter: z = 0 with w = 1
// leaves two elements, w = 1 alone leaves three, and anything else is passed whole.
TEST_F(ChainedCalls, ViewportTransformShortensConstantPositions)
{
    build(function("__entry_f"));
    SDValue X = opaque(MVT::f32, 0), Y = opaque(MVT::f32, 1), Z = opaque(MVT::f32, 2), W = opaque(MVT::f32, 3);
    SDValue One = DAG->getConstantFP(1.0, DL, MVT::f32), Zero = DAG->getConstantFP(0.0, DL, MVT::f32);
    auto Vec = [&](SDValue C, SDValue D) { return DAG->getBuildVector(MVT::v4f32, DL, {X, Y, C, D}); };

    SDValue R = viewport(1658, Vec(Zero, One));
    ASSERT_EQ(R.getOpcode(), DrovaneISD::VIEWPORT_TRANSFORM);
    EXPECT_EQ(R.getOperand(1).getValueType(), MVT::v2f32);
    EXPECT_EQ(R.getOperand(1).getOpcode(), ISD::BUILD_VECTOR);
    // R62 first on the intrinsic's chain, then R61 on its chain.
    EXPECT_EQ(liveInOf(R.getOperand(2)), unsigned(Drovane::R62));
    EXPECT_EQ(liveInOf(R.getOperand(3)), unsigned(Drovane::R61));
    EXPECT_EQ(R.getOperand(2).getOperand(0), DAG->getEntryNode());
    EXPECT_EQ(R.getOperand(3).getOperand(0), R.getOperand(2).getValue(1));
    // The transform continues from the second read's chain, so both register reads are ordered
    // before it.
    EXPECT_EQ(R.getOperand(0), R.getOperand(3).getValue(1));

    SDValue Three = viewport(1658, Vec(Z, One));
    EXPECT_EQ(Three.getOperand(1).getValueType(), MVT::v3f32);
    EXPECT_EQ(Three.getOperand(1).getOpcode(), DrovaneISD::INSERT_SUBREG32);

    SDValue Whole = Vec(Z, W);
    // The very same node must come back, not a rebuilt copy.
    EXPECT_EQ(viewport(1658, Whole).getOperand(1), Whole);
    // 1.0 must be exact.
    SDValue Near = Vec(Zero, DAG->getConstantFP(0.9999999, DL, MVT::f32));
    // Although z is 0 here, a w of 0.9999999 blocks any shortening, because the dropped element
    // would be taken as exactly 1.0.
    EXPECT_EQ(viewport(1658, Near).getOperand(1), Near);

    SDValue P = viewport(1659, Vec(Zero, One));
    EXPECT_EQ(P.getOpcode(), DrovaneISD::VIEWPORT_TRANSFORM_POSITION);
    // The second intrinsic takes the same shortened vector but reads another pair of registers,
    // R58 and R59 in place of R62 and R61.
    EXPECT_EQ(liveInOf(P.getOperand(2)), unsigned(Drovane::R58));
    EXPECT_EQ(liveInOf(P.getOperand(3)), unsigned(Drovane::R59));
}

TEST_F(ChainedCalls, ForwardedCallForwardsMaskedRegisters)
{
    Function &F = function("__entry_f");
    VexaModuleMetadata *R = moduleRecord();
    R->ccom = make<cmpbe_chunk_CCOM>();
    R->ccom->cmmn.vela.lang = 2;
    auto *Rec = make<VexaFunctionMetadata>();
    Rec->fnmd = make<cmpbe_chunk_FNMD>();
    Rec->bfre = make<cmpbe_chunk_BFRE>();
    Rec->bfre->spdc = make<cmpbe_chunk_SPDc>();
    setFunctionMD(F, VexaFunctionMD::create(*Ctx, Rec));
    build(F);
    // The last operand is a mask over R48 to R63, where bit n stands for R48 + n. 0x8001 has bits
    // 0 and 15, so R48 and R63 are forwarded, in ascending order after D0.
    SDValue Call = DAG->getNode(ISD::INTRINSIC_VOID, DL, MVT::Other,
                                {DAG->getEntryNode(), number(1505), opaque(MVT::i64, 0), opaque(MVT::i64, 1),
                                 DAG->getConstant(0x8001, DL, MVT::i16)});
    SDValue Chain = TL().LowerOperation(Call, *DAG);
    ASSERT_EQ(Chain.getOpcode(), ISD::CALLSEQ_END);
    SDValue Fwd = Chain.getOperand(0);
    ASSERT_EQ(Fwd.getOpcode(), DrovaneISD::CALL_FORWARDED);
    // Chain, the callee narrowed to 32 bits, D0, R48, R63, glue.
    ASSERT_EQ(Fwd.getNumOperands(), 6u);
    EXPECT_EQ(Fwd.getOperand(1).getValueType(), MVT::i32);
    EXPECT_EQ(shape(Fwd.getOperand(2)), "%" + std::to_string(Drovane::D0));
    EXPECT_EQ(shape(Fwd.getOperand(3)), "%" + std::to_string(Drovane::R48));
    EXPECT_EQ(shape(Fwd.getOperand(4)), "%" + std::to_string(Drovane::R63));
    EXPECT_EQ(Fwd.getOperand(5).getValueType(), MVT::Glue);
    SDValue Copy = Fwd.getOperand(0);
    ASSERT_EQ(Copy.getOpcode(), ISD::CopyToReg);
    // What is forwarded is the value the caller itself received in R63, copied back into place
    // before the call.
    EXPECT_EQ(liveInOf(Copy.getOperand(2)), unsigned(Drovane::R63));
    // R63 goes into the preload mask as bit 6, beside bit 6 of the call.
    EXPECT_EQ(Rec->bfre->spdc->preload_compute, 0x0041);
    // No node refers to the plain call any more.
    for (SDNode &N : DAG->allnodes())
        if (N.getOpcode() == DrovaneISD::CALL) {
            // The node may still be listed in the DAG after it was replaced, so the test asks for
            // no uses instead of for its absence.
            EXPECT_TRUE(N.use_empty());
        }
}

// A null value is how both helpers say that an identifier is not theirs. They are called directly
// here, because LowerOperation would hide which of them answered.
TEST_F(ChainedCalls, UnknownIdentifiersAreLeftAlone)
{
    build(function("f"));
    SDValue Chained = DAG->getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, {DAG->getEntryNode(), number(1400)});
    EXPECT_EQ(TL().lowerIntrinsicWithChain(Chained.getNode(), 0, *DAG).getNode(), nullptr);
    SDValue Plain = DAG->getNode(ISD::INTRINSIC_WO_CHAIN, DL, MVT::i32, {number(1400)});
    EXPECT_EQ(TL().lowerIntrinsicWOChain(Plain.getNode(), 0, *DAG).getNode(), nullptr);
}

TEST_F(ChainedCalls, SystemValuesAndPlainOperations)
{
    build(function("__entry_f"));
    // Puts the intrinsic's number in front of the arguments, as a node without a chain requires,
    // and returns the lowered value.
    auto Lower = [&](unsigned N, EVT VT, std::vector<SDValue> Args) {
        std::vector<SDValue> Ops{number(N)};
        Ops.insert(Ops.end(), Args.begin(), Args.end());
        return TL().LowerOperation(DAG->getNode(ISD::INTRINSIC_WO_CHAIN, DL, VT, Ops), *DAG);
    };
    // The component picks the code: 1465 from 16645 (R60), 1481 from 16642
    // (R57); the register is the code's low 13 bits.
    const struct {
        unsigned N, Component, Code;
    } Reads[] = {
        {1465, 0, 16645}, {1465, 1, 16646}, {1465, 2, 16647}, {1465, 3, 16645}, {1481, 0, 16642},
        {1481, 1, 16643}, {1481, 2, 16644}, {1474, 0, 33026}, {1480, 0, 8454},  {1473, 0, 33027},
    };
    for (const auto &C : Reads) {
        SCOPED_TRACE(C.N * 10 + C.Component);
        SDValue V = Lower(C.N, MVT::i32, {DAG->getConstant(C.Component, DL, MVT::i32)});
        ASSERT_EQ(V.getOpcode(), ISD::CopyFromReg);
        // For example 16645 is 0x4105; its low 13 bits are 0x105, five past R55, which is R60.
        EXPECT_EQ(liveInOf(V), C.Code & 0x1FFF);
        // The set is keyed by the full code, not by the register: 16642 and 33026 both come down
        // to 0x102, and each has its own entry.
        EXPECT_EQ(drovane_function_info(*MF).SpecialRegs.count(C.Code), 1u);
    }
    // Anchors the arithmetic above: the mapping from code to register holds only while R55 is
    // numbered 0x100.
    EXPECT_EQ(unsigned(Drovane::R55), 0x100u);
    SDValue Xy = Lower(1464, MVT::v2i16, {});
    EXPECT_EQ(Xy.getValueType(), MVT::v2i16);
    EXPECT_EQ(Xy.getOpcode(), DrovaneISD::REINTERPRET);
    SDValue A = opaque(MVT::i32, 0), B = opaque(MVT::i32, 1);
    // Some intrinsics need no target node and become generic operations, which the common combines
    // can then work on.
    EXPECT_EQ(Lower(1557, MVT::i32, {A, B}).getOpcode(), ISD::ADD);
    EXPECT_EQ(Lower(1620, MVT::i32, {A, B}).getOpcode(), ISD::ROTL);
}

TEST_F(ChainedCalls, PositionStoreReadsR58AndR59)
{
    build(function("__entry_f"));
    SDValue V = opaque(MVT::v4f32, 0);
    SDValue Call = DAG->getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, {DAG->getEntryNode(), number(1641), V});
    SDValue R = TL().LowerOperation(Call, *DAG);
    ASSERT_EQ(R.getOpcode(), DrovaneISD::STORE_POSITION);
    // The store keeps the intrinsic's own chain, unlike the viewport transform, which continues
    // from the chain of its register reads.
    EXPECT_EQ(R.getOperand(0), DAG->getEntryNode());
    EXPECT_EQ(R.getOperand(1), V);
    EXPECT_EQ(liveInOf(R.getOperand(2)), unsigned(Drovane::R58));
    EXPECT_EQ(liveInOf(R.getOperand(3)), unsigned(Drovane::R59));
}

// Checks two things per case: the node, which is the same in all of them, and the preload mark,
// which appears only for a fragment part with lang 1 and without the pilot flag.
TEST_F(ChainedCalls, UniformMemoryOperationReadsTheSlotsWords)
{
    const struct {
        const char *Name;
        int Stage; // -1 no record, else the fragment part's lang
        bool Pilot;
        bool Marked;
    } Cases[] = {
        {"no record", -1, false, false},
        {"variant 1", 1, false, true},
        {"variant 1, pilot", 1, true, false},
        {"variant 0", 0, false, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        CallsFn D;
        Function &F = D.function("__entry_f");
        if (C.Stage >= 0) {
            VexaModuleMetadata *R = D.moduleRecord();
            R->cfra = D.make<cmpbe_chunk_CFRA>();
            R->cfra->cmmn.vela.lang = uint32_t(C.Stage);
        }
        auto *Rec = D.make<VexaFunctionMetadata>();
        Rec->fnmd = D.make<cmpbe_chunk_FNMD>();
        // Bit 29 of the flags is the pilot case, and it suppresses the mark.
        Rec->fsha.flags = C.Pilot ? 1u << 29 : 0u;
        Rec->bfre = D.make<cmpbe_chunk_BFRE>();
        Rec->bfre->spdf = D.make<cmpbe_chunk_SPDf>();
        Rec->bfre->spdc = D.make<cmpbe_chunk_SPDc>();
        setFunctionMD(F, VexaFunctionMD::create(*D.Ctx, Rec));
        D.build(F);
        SDValue Number = D.DAG->getTargetConstant(drovane_intrinsic_dag_id(1396), D.DL, MVT::i64);
        SDValue V = D.DAG->getUNDEF(MVT::v4f32);
        SDValue Ops[] = {D.DAG->getEntryNode(), Number, V, D.DAG->getConstant(3, D.DL, MVT::i32),
                         D.DAG->getConstant(0, D.DL, MVT::i32)};
        // Built as a memory node so that it carries a memory operand; the lowered node must keep
        // that same operand, or later passes would lose what is known about the access.
        SDValue Call = D.DAG->getMemIntrinsicNode(ISD::INTRINSIC_VOID, D.DL, D.DAG->getVTList(MVT::Other), Ops, MVT::i8,
                                                  MachinePointerInfo(), Align(1), MachineMemOperand::MOStore);
        SDValue R = D.TL().LowerOperation(Call, *D.DAG);
        ASSERT_EQ(R.getOpcode(), DrovaneISD::UNIFORM_MEMORY);
        // The two words of slot 3, low then high, are inserted between the stored value and the
        // two trailing constants 3 and 0.
        EXPECT_EQ(D.shape(R), "t687(entry,undef(),t288(@u3,1),t288(@u3,2),3,0)");
        EXPECT_EQ(cast<MemSDNode>(R)->getMemOperand(), cast<MemSDNode>(Call)->getMemOperand());
        // Without a module record the compute mask would be the one marked, as in the call test
        // above, so that is the one checked for staying clear.
        const uint16_t Mask = C.Stage >= 0 ? Rec->bfre->spdf->preload_fragment : Rec->bfre->spdc->preload_compute;
        EXPECT_EQ(Mask, C.Marked ? 0x2000 : 0);
    }
}

} // namespace
