// The assembly printer over machine functions whose instructions a test
// former has made into clause bundles: the ".stack" line of text output, the
// target streamer's notices, the 112 zero bytes after every body, the
// clause or pre-encoded bytes handed to the streamer, the first record of a
// function printed twice, and the labels of blocks branched to from inside
// a bundle.

#include "compiler/backend/drovane/emit/vexa_drovane_asm_printer.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/mc/vexa_drovane_splits.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_vbs2_records.h"

#include <llvm/CodeGen/MachineConstantPool.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineInstrBundle.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCAsmLayout.h>
#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCFragment.h>
#include <llvm/MC/MCObjectStreamer.h>
#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCStreamer.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/MCValue.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// What an object streamer is told, one line per event.
struct StreamLog {
    std::vector<std::string> Events;
    std::vector<std::vector<unsigned>> Clauses; // slot opcodes (Drovane numbers)
};

class RecordingTargetStreamer : public DrovaneTargetStreamer {
  public:
    RecordingTargetStreamer(MCStreamer &S, StreamLog &Log) : DrovaneTargetStreamer(S), Log(Log) {}
    void emitFunctionStart(MCSymbol *Symbol) override { Log.Events.push_back("start " + Symbol->getName().str()); }
    void emitGlobalStart(MCSymbol *Symbol, uint64_t Alignment, unsigned Kind) override
    {
        Log.Events.push_back("global " + Symbol->getName().str() + " " + std::to_string(Alignment) + " " +
                             std::to_string(Kind));
    }
    void finishModule(Module &, const TargetMachine &, DrovaneCompileContext *Context) override
    {
        Log.Events.push_back(std::string("finish ") + (Context != nullptr ? "context" : "none"));
    }

  private:
    StreamLog &Log;
};

// An object streamer that records instead of writing: no raw text.
class RecordingStreamer : public MCStreamer {
  public:
    RecordingStreamer(MCContext &Ctx, StreamLog &Log) : MCStreamer(Ctx), Log(Log)
    {
        new RecordingTargetStreamer(*this, Log);
    }
    bool emitSymbolAttribute(MCSymbol *, MCSymbolAttr) override { return true; }
    void emitCommonSymbol(MCSymbol *, uint64_t, unsigned) override {}
    void emitZerofill(MCSection *, MCSymbol *, uint64_t, unsigned, SMLoc) override {}
    void emitBytes(StringRef Data) override { Log.Events.push_back("bytes " + std::to_string(Data.size())); }
    void emitFill(const MCExpr &NumBytes, uint64_t FillValue, SMLoc) override
    {
        int64_t N = -1;
        NumBytes.evaluateAsAbsolute(N);
        Log.Events.push_back("fill " + std::to_string(N) + " of " + std::to_string(FillValue));
    }
    void emitInstruction(const MCInst &Inst, const MCSubtargetInfo &) override
    {
        const DrovaneClause *K = drovane_instruction_clause(Inst);
        Log.Events.push_back(K != nullptr ? "clause" : "instruction");
        if (K == nullptr)
            return;
        std::vector<unsigned> Slots;
        for (const DrovaneTuple &T : K->Tuples) {
            Slots.push_back(T.Fma.Opcode - drovane_opcode(0));
            Slots.push_back(T.Add.Opcode - drovane_opcode(0));
        }
        Log.Clauses.push_back(Slots);
    }
    void emitRawTextImpl(StringRef) override { Log.Events.push_back("raw text"); }
    // A function printed again labels its symbols again; a real object
    // streamer would refuse that, the recording is about the records.
    void emitLabel(MCSymbol *Symbol, SMLoc Loc) override
    {
        if (Symbol->isUndefined())
            MCStreamer::emitLabel(Symbol, Loc);
    }

  private:
    StreamLog &Log;
};

// Runs a function's former on every machine function before the printer.
struct FormerPass : MachineFunctionPass {
    static char ID;
    std::function<void(MachineFunction &)> Form;
    explicit FormerPass(std::function<void(MachineFunction &)> F) : MachineFunctionPass(ID), Form(std::move(F)) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        Form(MF);
        return true;
    }
};
char FormerPass::ID = 0;

// The instruction-state tables of every machine function, dropped before
// the functions are freed.
struct ReleasePass : MachineFunctionPass {
    static char ID;
    std::function<void(MachineFunction &)> Then;
    ReleasePass() : MachineFunctionPass(ID) {}
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        if (Then)
            Then(MF);
        vexa_mi_state_release(MF);
        return false;
    }
};
char ReleasePass::ID = 0;

const MCInstrDesc &desc(MachineFunction &MF, unsigned N)
{
    return MF.getSubtarget().getInstrInfo()->get(drovane_opcode(N));
}

// Instruction N at the end of the block: R0 for its definitions, then the
// given sources, each with an empty modifier list, and the trailing list.
MachineInstr *append(MachineBasicBlock &MBB, unsigned N, std::initializer_list<MachineOperand> Sources = {})
{
    const MCInstrDesc &D = desc(*MBB.getParent(), N);
    MachineInstrBuilder B = BuildMI(&MBB, DebugLoc(), D);
    if (D.getNumOperands() == 0)
        return B;
    for (unsigned K = 0; K < D.getNumDefs(); ++K)
        B.addReg(Drovane::R0, RegState::Define);
    for (const MachineOperand &S : Sources) {
        B.add(S);
        B.addImm(0);
    }
    if (Sources.size() == 0) {
        B.addReg(Drovane::R1);
        B.addImm(0);
    }
    B.addImm(0);
    return B;
}

// A new block at the end of the function.
MachineBasicBlock *newBlock(MachineFunction &MF)
{
    MachineBasicBlock *MBB = MF.CreateMachineBasicBlock();
    MF.push_back(MBB);
    return MBB;
}

// The test's clause former: every instruction becomes a bundle of the
// clause-start instruction 342 (header 0) and itself.
void bundleEach(MachineFunction &MF)
{
    const MCInstrDesc &Start = desc(MF, 342);
    for (MachineBasicBlock &MBB : MF) {
        std::vector<MachineInstr *> All;
        for (MachineInstr &MI : MBB)
            All.push_back(&MI);
        for (MachineInstr *MI : All) {
            MachineInstr *Head = BuildMI(MBB, MI->getIterator(), DebugLoc(), Start).addImm(0);
            finalizeBundle(MBB, Head->getIterator(), std::next(MI->getIterator()));
        }
    }
}

struct DrovaneAsmPrinterTest : ::testing::Test {
    vexa::VexaContext Ctx;
    std::unique_ptr<Module> M = std::make_unique<Module>("printer", Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    StreamLog Log;
    // The object streamer in place of the recording one, when set.
    std::function<std::unique_ptr<MCStreamer>(MCContext &)> MakeStreamer;

    void SetUp() override
    {
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        initializeCodeGen(*PassRegistry::getPassRegistry());
        M->setDataLayout(TM->createDataLayout());
    }

    Function *function(const char *Name)
    {
        return Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, Name,
                                M.get());
    }
    static void body(Function *F) { BasicBlock::Create(F->getContext(), "entry", F); }

    // The machine functions' content comes from Form; After runs once the
    // printer has printed each function. Text output when Text is given,
    // else the recording streamer's.
    void run(std::function<void(MachineFunction &)> Form, std::string *Text,
             std::function<void(DrovaneAsmPrinter &, MachineFunction &)> After = nullptr, bool WithContext = false,
             bool Bundle = true)
    {
        legacy::PassManager PM;
        if (WithContext)
            PM.add(new DrovaneCompileContext());
        auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
        PM.add(MMIWP);
        PM.add(new FormerPass([Form, Bundle](MachineFunction &MF) {
            Form(MF);
            if (Bundle)
                bundleEach(MF);
        }));
        SmallString<256> Out;
        raw_svector_ostream OS(Out);
        DrovaneAsmPrinter *Printer = nullptr;
        if (Text != nullptr) {
            ASSERT_FALSE(TM->addAsmPrinter(PM, OS, nullptr, CGFT_AssemblyFile, MMIWP->getMMI().getContext()));
        } else {
            MCContext &MC = MMIWP->getMMI().getContext();
            std::unique_ptr<MCStreamer> S =
                MakeStreamer ? MakeStreamer(MC) : std::make_unique<RecordingStreamer>(MC, Log);
            AsmPrinter *P = TM->getTarget().createAsmPrinter(*TM, std::move(S));
            ASSERT_NE(P, nullptr);
            Printer = static_cast<DrovaneAsmPrinter *>(P);
            PM.add(P);
        }
        auto *Release = new ReleasePass();
        if (After)
            Release->Then = [&](MachineFunction &MF) { After(*Printer, MF); };
        PM.add(Release);
        PM.add(createFreeMachineFunctionPass());
        PM.run(*M);
        if (Text != nullptr)
            *Text = std::string(Out.str());
    }

    // The target's VBS2 streamer in place of the recording one, with
    // records of one entry binary per function named; the binary goes to
    // Object.
    SmallString<512> Object;
    raw_svector_ostream ObjectOS{Object};
    void objectOutput(std::initializer_list<const char *> Entries)
    {
        std::vector<const char *> Names(Entries);
        MakeStreamer = [this, Names](MCContext &MC) {
            std::unique_ptr<MCStreamer> S = drovane_create_vbs2_streamer(*TM, MC, ObjectOS);
            static_cast<DrovaneTargetObjectStreamer *>(S->getTargetStreamer())
                ->setRecordBuilder(
                    [&MC, Names](MCVBS2AssemblyState &State, const Module &, void *, cmpbep_pool *Pool, void *) {
                        DrovaneTestRecords R;
                        if (Names.size() == 1)
                            R = drovane_test_records(State, Pool, MC, {Names[0]});
                        else
                            R = drovane_test_records(State, Pool, MC, {Names[0], Names[1]});
                        return R.Root;
                    });
            return S;
        };
    }
    // Error diagnostics of the compile, as text.
    std::vector<std::string> Errors;
    void collectErrors()
    {
        Ctx.setDiagnosticHandlerCallBack(
            [](const DiagnosticInfo &DI, void *Into) {
                if (DI.getSeverity() != DS_Error)
                    return;
                std::string Text;
                raw_string_ostream OS(Text);
                DiagnosticPrinterRawOStream Printer(OS);
                DI.print(Printer);
                static_cast<std::vector<std::string> *>(Into)->push_back(OS.str());
            },
            &Errors);
    }

    unsigned count(const std::string &Event) const
    {
        unsigned N = 0;
        for (const std::string &E : Log.Events)
            N += E == Event;
        return N;
    }
};

TEST_F(DrovaneAsmPrinterTest, TextGetsTheStackLineOfEveryFunction)
{
    struct Case {
        const char *Name;
        uint64_t Stack;
        bool Calls;
        const char *Line;
    };
    const Case Cases[] = {
        {"leaf", 0, false, "\t.stack\tleaf, 0\n"},
        {"leaf", 48, false, "\t.stack\tleaf, 48\n"},
        {"leaf", 16, true, "\t.stack\tleaf, 16, unknown\n"},
        // The symbol's name as it is, never quoted.
        {"a b", 4, false, "\t.stack\ta b, 4\n"},
    };
    for (const Case &C : Cases) {
        M = std::make_unique<Module>("printer", Ctx);
        body(function(C.Name));
        std::string Text;
        run(
            [&](MachineFunction &MF) {
                MF.getFrameInfo().setStackSize(C.Stack);
                MF.getFrameInfo().setHasCalls(C.Calls);
                MachineBasicBlock *MBB = newBlock(MF);
                append(*MBB, 713);
            },
            &Text);
        EXPECT_NE(Text.find(C.Line), std::string::npos) << Text;
        EXPECT_EQ(Text.find(", unknown") != std::string::npos, C.Calls) << Text;
        // The clause went through the instruction printer, the body end is
        // 112 zero bytes.
        EXPECT_NE(Text.find("clause"), std::string::npos) << Text;
        EXPECT_NE(Text.find("\t.zero\t112\n"), std::string::npos) << Text;
    }
}

TEST_F(DrovaneAsmPrinterTest, ThePrinterIsRegisteredForBothTargetsUnderItsName)
{
    for (const Target *T : {&getTheDrovaneTarget(), &getTheDrovane32Target()}) {
        MCContext MC(TM->getTargetTriple(), TM->getMCAsmInfo(), TM->getMCRegisterInfo(), TM->getMCSubtargetInfo());
        std::unique_ptr<AsmPrinter> P(T->createAsmPrinter(*TM, std::make_unique<RecordingStreamer>(MC, Log)));
        ASSERT_NE(P, nullptr) << T->getName();
        EXPECT_EQ(P->getPassName(), "Drovane Assembly Printer");
    }
}

TEST_F(DrovaneAsmPrinterTest, ObjectOutputHasNoStackLineButEveryFunctionStarts)
{
    body(function("a"));
    body(function("b"));
    function("declared");
    run(
        [](MachineFunction &MF) {
            MachineBasicBlock *MBB = newBlock(MF);
            append(*MBB, 713);
            append(*MBB, 371);
        },
        nullptr, nullptr, true);
    EXPECT_EQ(count("raw text"), 0u);
    EXPECT_EQ(count("start a"), 1u);
    EXPECT_EQ(count("start b"), 1u);
    EXPECT_EQ(count("start declared"), 0u);
    // Two one-instruction clauses per function, each its own tuple.
    EXPECT_EQ(count("clause"), 4u);
    ASSERT_EQ(Log.Clauses.size(), 4u);
    EXPECT_EQ(Log.Clauses[0], (std::vector<unsigned>{713, 607}));
    EXPECT_EQ(Log.Clauses[1], (std::vector<unsigned>{371, 607}));
    // The pass context reaches the module's finish, once.
    EXPECT_EQ(count("finish context"), 1u);
    EXPECT_EQ(count("finish none"), 0u);
}

TEST_F(DrovaneAsmPrinterTest, EveryBodyEndsInOneHundredTwelveZeroBytes)
{
    body(function("empty"));
    body(function("full"));
    run(
        [](MachineFunction &MF) {
            MachineBasicBlock *MBB = newBlock(MF);
            if (MF.getName() == "full") {
                append(*MBB, 713);
                append(*MBB, 713);
            }
        },
        nullptr);
    // Each function: its start, its clauses, then the padding.
    const std::vector<std::string> Want = {"start empty", "fill 112 of 0", "start full", "clause",
                                           "clause",      "fill 112 of 0", "finish none"};
    std::vector<std::string> Seen;
    for (const std::string &E : Log.Events)
        if (E.rfind("start ", 0) == 0 || E == "clause" || E.rfind("fill ", 0) == 0 || E.rfind("finish", 0) == 0)
            Seen.push_back(E);
    EXPECT_EQ(Seen, Want);
}

TEST_F(DrovaneAsmPrinterTest, PreencodedClauseGoesOutAsItsBytes)
{
    body(function("f"));
    run(
        [](MachineFunction &MF) {
            MachineBasicBlock *MBB = newBlock(MF);
            append(*MBB, 1534);
        },
        nullptr);
    const DrovaneGpuCodeBlob *Blob = drovane_gpu_code_blob(drovane_opcode(1534), *TM->getMCSubtargetInfo());
    ASSERT_NE(Blob, nullptr);
    EXPECT_EQ(count("bytes " + std::to_string(Blob->Length)), 1u);
    EXPECT_EQ(count("clause"), 0u);
}

TEST_F(DrovaneAsmPrinterTest, AnInstructionOutsideABundleFailsTheCompile)
{
    // The compiler's handler turns error diagnostics into the log; without
    // one LLVM would end the process.
    collectErrors();
    body(function("f"));
    for (bool Bundle : {true, false}) {
        Log = StreamLog();
        Errors.clear();
        run(
            [](MachineFunction &MF) {
                MachineBasicBlock *MBB = newBlock(MF);
                append(*MBB, 713);
            },
            nullptr, nullptr, false, Bundle);
        EXPECT_EQ(Errors.size(), Bundle ? 0u : 1u);
        EXPECT_EQ(count("clause"), Bundle ? 1u : 0u);
    }
}

TEST_F(DrovaneAsmPrinterTest, OnlyExternalDeclarationsGetNoGlobalStart)
{
    Type *I32 = Type::getInt32Ty(Ctx);
    new GlobalVariable(*M, I32, false, GlobalValue::ExternalLinkage, nullptr, "ext");
    new GlobalVariable(*M, I32, false, GlobalValue::ExternalWeakLinkage, nullptr, "weak");
    auto *Aligned = new GlobalVariable(*M, I32, false, GlobalValue::ExternalWeakLinkage, nullptr, "aligned");
    Aligned->setAlignment(Align(16));
    run([](MachineFunction &) {}, nullptr);
    EXPECT_EQ(count("global weak 0 1"), 1u);
    EXPECT_EQ(count("global aligned 16 1"), 1u);
    for (const std::string &E : Log.Events)
        EXPECT_EQ(E.find("global ext"), std::string::npos) << E;
}

TEST_F(DrovaneAsmPrinterTest, AFunctionPrintedTwiceKeepsItsFirstRecord)
{
    // An entry point by its name; the subroutine is kind 11.
    Function *F = function("__entry_main");
    body(F);
    Function *Helper = function("helper");
    body(Helper);
    uint64_t Kept = ~uint64_t(0);
    unsigned Entries = 0;
    run(
        [](MachineFunction &MF) {
            MF.getFrameInfo().setStackSize(24);
            MachineBasicBlock *MBB = newBlock(MF);
            append(*MBB, 713);
        },
        nullptr,
        [&](DrovaneAsmPrinter &P, MachineFunction &MF) {
            MF.getFrameInfo().setStackSize(40);
            P.runOnMachineFunction(MF);
            if (&MF.getFunction() != F)
                return;
            auto It = P.getFunctionInfo().find(&MF.getFunction());
            Entries = P.getFunctionInfo().size();
            if (It != P.getFunctionInfo().end()) {
                Kept = It->second.StackSize;
                EXPECT_EQ(It->second.RegisterCount, 32u);
                EXPECT_TRUE(It->second.HasEntryKind);
                EXPECT_EQ(It->second.IsKind0, drovane_function_info(MF).getFunctionKind() == 0);
                // R0 written and R1 read by the clause.
                EXPECT_EQ(It->second.UsedRegisterMask, drovane_used_gpr_mask(MF));
                EXPECT_EQ(It->second.UsedRegisterMask & 3u, 3u);
            }
        });
    EXPECT_EQ(Entries, 1u);
    EXPECT_EQ(Kept, 24u);
    // The end of the module wrote the first record's stack size.
    vexa::DrovaneFunctionMetadataRef Ref(*F);
    ASSERT_NE(Ref.getRecord(), nullptr);
    EXPECT_EQ(Ref.getRecord()->fsha.tls_size, 24u);
    // Gx02 lacks numregsvsnumthreads: the count written is 64.
    EXPECT_EQ(Ref.getRecord()->fsha.nof_reg, 64u);
    EXPECT_EQ(count("start __entry_main"), 2u);
    // A subroutine's facts are not written: it gets no record.
    EXPECT_EQ(vexa::DrovaneFunctionMetadataRef(*Helper).getRecord(), nullptr);
}

TEST_F(DrovaneAsmPrinterTest, TheRegisterCountWrittenFollowsTheSubtarget)
{
    // R0-R15 only: 32 registers, written as such where the GPU trades
    // registers for threads, else 64.
    const struct {
        const char *Cpu;
        uint32_t Count;
    } Cases[] = {{"Gx03", 32}, {"Gx02.r0p3", 64}};
    for (const auto &C : Cases) {
        TM = drovane_test_machine("drovane---vbs2", C.Cpu);
        ASSERT_NE(TM, nullptr);
        M = std::make_unique<Module>("printer", Ctx);
        M->setDataLayout(TM->createDataLayout());
        Function *F = function("__entry_x");
        body(F);
        run(
            [](MachineFunction &MF) {
                MF.getFrameInfo().setStackSize(8);
                MachineBasicBlock *MBB = newBlock(MF);
                append(*MBB, 713);
            },
            nullptr);
        vexa::DrovaneFunctionMetadataRef Ref(*F);
        ASSERT_NE(Ref.getRecord(), nullptr) << C.Cpu;
        EXPECT_EQ(Ref.getRecord()->fsha.nof_reg, C.Count) << C.Cpu;
        EXPECT_EQ(Ref.getRecord()->fsha.tls_size, 8u) << C.Cpu;
    }
}

TEST_F(DrovaneAsmPrinterTest, ABlockBranchedToFromInsideABundleKeepsItsLabel)
{
    enum Pred { EMPTY, BRANCHES, FALLS_THROUGH };
    const struct {
        Pred P;
        bool Label;
    } Cases[] = {{EMPTY, true}, {BRANCHES, true}, {FALLS_THROUGH, false}};
    for (const auto &C : Cases) {
        M = std::make_unique<Module>("printer", Ctx);
        body(function("f"));
        std::string Text;
        run(
            [&](MachineFunction &MF) {
                MachineBasicBlock *First = newBlock(MF);
                MachineBasicBlock *Second = newBlock(MF);
                First->addSuccessor(Second);
                if (C.P == BRANCHES)
                    append(*First, 713, {MachineOperand::CreateMBB(Second)});
                else if (C.P == FALLS_THROUGH)
                    append(*First, 713);
                append(*Second, 371);
            },
            &Text);
        EXPECT_EQ(Text.find("BB0_1:") != std::string::npos, C.Label) << C.P << "\n" << Text;
    }
}

TEST_F(DrovaneAsmPrinterTest, AnAddressTakenBlockGetsNeitherCommentNorAddressLabels)
{
    // Verbose text, where LLVM's printer would write the comment.
    TM->Options.MCOptions.AsmVerbose = true;
    body(function("f"));
    std::string Text;
    run(
        [](MachineFunction &MF) {
            MachineBasicBlock *First = newBlock(MF);
            MachineBasicBlock *Second = newBlock(MF);
            First->addSuccessor(Second);
            Second->setHasAddressTaken();
            append(*First, 713);
            append(*Second, 371);
        },
        &Text);
    EXPECT_EQ(Text.find("Block address taken"), std::string::npos) << Text;
    // The block itself is still printed: both clauses and the padding.
    size_t First = Text.find("clause");
    ASSERT_NE(First, std::string::npos) << Text;
    EXPECT_NE(Text.find("clause", First + 1), std::string::npos) << Text;
    EXPECT_NE(Text.find("\t.zero\t112\n"), std::string::npos) << Text;
}

TEST_F(DrovaneAsmPrinterTest, ClausesReachTheObjectBytesThroughTheCodeEmitter)
{
    collectErrors();
    body(function("f"));
    body(function("g"));
    objectOutput({"f", "g"});
    run(
        [](MachineFunction &MF) {
            MachineBasicBlock *MBB = newBlock(MF);
            append(*MBB, MF.getName() == "f" ? 713 : 1534);
        },
        nullptr);
    EXPECT_TRUE(Errors.empty());
    DrovaneVbs2ReadBack R(Object);
    ASSERT_EQ(R.Status, 0u);
    ASSERT_NE(R.Root, nullptr);
    // f: its clause of one tuple, 16 bytes, then the padding; g: the
    // pre-encoded bytes, then the padding.
    const std::string Zeros(112, '\0');
    const cmpbe_chunk_EBIN &F = R.binary(0);
    const std::string FCode(reinterpret_cast<const char *>(F.objc.data), F.objc.size);
    ASSERT_EQ(FCode.size(), 16u + 112u);
    EXPECT_NE(FCode.substr(0, 16), std::string(16, '\0'));
    EXPECT_TRUE(FCode.substr(16) == Zeros);
    const DrovaneGpuCodeBlob *Blob = drovane_gpu_code_blob(drovane_opcode(1534), *TM->getMCSubtargetInfo());
    ASSERT_NE(Blob, nullptr);
    const cmpbe_chunk_EBIN &G = R.binary(1);
    const std::string Want = std::string(reinterpret_cast<const char *>(Blob->Bytes), Blob->Length) + Zeros;
    EXPECT_EQ(G.objc.size, Want.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(G.objc.data), G.objc.size) == Want);
}

// A constant pool and an alignment come before the function's entry label:
// they belong to the function, not to the section printed before it.
TEST_F(DrovaneAsmPrinterTest, PoolAndAlignmentStayOutOfTheSectionBefore)
{
    body(function("g"));
    body(function("f"));
    auto Form = [](MachineFunction &MF) {
        MachineBasicBlock *MBB = newBlock(MF);
        append(*MBB, 713);
        if (MF.getName() != "f")
            return;
        MF.setAlignment(Align(32));
        MF.getConstantPool()->getConstantPoolIndex(
            ConstantInt::get(Type::getInt64Ty(MF.getFunction().getContext()), 0x1122334455667788), Align(8));
    };
    // Recorded: the pool entry is a data section of its own, begun before
    // the function's code section.
    run(Form, nullptr);
    std::vector<std::string> Seen;
    for (const std::string &E : Log.Events)
        if (E.rfind("start ", 0) == 0 || E.rfind("global ", 0) == 0 || E == "bytes 8")
            Seen.push_back(E);
    const std::vector<std::string> Want = {"start g", "global .LCPI1_0 8 1", "bytes 8", "start f"};
    EXPECT_EQ(Seen, Want);
    // Written: each function's block is its clause and its padding, and
    // nothing else.
    collectErrors();
    objectOutput({"g", "f"});
    run(Form, nullptr);
    EXPECT_TRUE(Errors.empty());
    DrovaneVbs2ReadBack R(Object);
    ASSERT_EQ(R.Status, 0u);
    ASSERT_NE(R.Root, nullptr);
    for (size_t N : {0, 1}) {
        const cmpbe_chunk_EBIN &B = R.binary(N);
        const std::string Code(reinterpret_cast<const char *>(B.objc.data), B.objc.size);
        EXPECT_EQ(Code.size(), 16u + 112u) << N;
        EXPECT_NE(Code.substr(0, 16), std::string(16, '\0')) << N;
        EXPECT_TRUE(Code.substr(16) == std::string(112, '\0')) << N;
    }
}

// A zero-initialised global of valid source fails its compile with the
// operation's name; the process goes on. Without an aligned ".lcomm" in the
// asm info LLVM gives a local one to the common-symbol operation too.
TEST_F(DrovaneAsmPrinterTest, AZeroInitialisedGlobalFailsTheCompileWithoutEndingIt)
{
    Type *I32 = Type::getInt32Ty(Ctx);
    struct Case {
        GlobalValue::LinkageTypes Linkage;
        const char *Message;
    };
    for (const Case &C : {Case{GlobalValue::CommonLinkage, "EmitCommonSymbol not implemented yet!"},
                          Case{GlobalValue::InternalLinkage, "EmitCommonSymbol not implemented yet!"}}) {
        M = std::make_unique<Module>("printer", Ctx);
        M->setDataLayout(TM->createDataLayout());
        new GlobalVariable(*M, I32, false, C.Linkage, ConstantInt::get(I32, 0), "z");
        body(function("f"));
        Errors.clear();
        Object.clear();
        collectErrors();
        objectOutput({"f"});
        run([](MachineFunction &MF) { append(*newBlock(MF), 713); }, nullptr);
        ASSERT_EQ(Errors.size(), 1u) << C.Message;
        EXPECT_NE(Errors[0].find(C.Message), std::string::npos) << Errors[0];
    }
}

} // namespace
