// The per-function information (kind, records, regs-vs-threads flag) and
// the register hooks that read it: reserved sets by kind, callee-saved
// lists, frame registers and register usage.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace vexa;

namespace {

// Module records of the kinds the tests need.
enum Shape { NoRecord, OpenCL, OtherCompute, Fragment, Fragment7, Vertex, Blend, BlendKeeping };

// Fixture that builds an IR module, its metadata records and one machine function. The usual order
// is shape(), function(), record(), then machine(): the function info is created by the first
// query and takes its kind from the records, so they have to be attached by then.
struct DrovaneKinds : ::testing::Test {
    // Members are destroyed in reverse order, so the context, declared first, outlives the module
    // that was created in it.
    std::unique_ptr<VexaContext> Ctx = std::make_unique<VexaContext>();
    std::unique_ptr<Module> M = std::make_unique<Module>("kinds", *Ctx);
    // Destroyed before the module they point into.
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;

    // The destructor body runs before any member is destroyed, so the instruction state is
    // released while the machine function still exists.
    ~DrovaneKinds() override { dropMachine(); }

    // The instruction state goes first because releasing it needs a live function. The rest
    // follows from user to used: the function refers to the module info and the target machine,
    // and the module info to the target machine. Calling this with nothing built is allowed.
    void dropMachine()
    {
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }
    // A new module, the machine function of the old one gone first.
    void freshModule()
    {
        dropMachine();
        M = std::make_unique<Module>("kinds", *Ctx);
    }

    // Records are made through the context, and no test frees what this returns.
    template <typename T> T *make() { return llxMake<T>(*Ctx); }

    // Attaches a module record with the block of one stage. NoRecord attaches nothing and returns
    // null, which leaves the function's name to decide the kind.
    VexaModuleMetadata *shape(Shape S)
    {
        if (S == NoRecord)
            return nullptr;
        auto *R = make<VexaModuleMetadata>();
        switch (S) {
        case NoRecord:
            break;
        case OpenCL:
        case OtherCompute:
            R->ccom = make<cmpbe_chunk_CCOM>();
            // The language number is what separates the two compute shapes: 3 leads to kind 0, 2
            // to kind 6.
            R->ccom->cmmn.vela.lang = S == OpenCL ? 3 : 2;
            break;
        case Fragment:
        case Fragment7:
            R->cfra = make<cmpbe_chunk_CFRA>();
            // Both values give kind 2. Language 7 matters only to the stack pointer test, where
            // the intrinsic alone no longer asks for a stack.
            R->cfra->cmmn.vela.lang = S == Fragment7 ? 7 : 0;
            break;
        case Vertex:
            R->cver = make<cmpbe_chunk_CVER>();
            break;
        case Blend:
        case BlendKeeping:
            R->cble = make<cmpbe_chunk_CBLE>();
            R->momd = make<cmpbe_chunk_MOMD>();
            // Keeping registers turns blend kind 8 into kind 9, the one of the two that has
            // callee-saved registers.
            R->momd->ble_preserve_registers = S == BlendKeeping;
            break;
        }
        setModuleMD(*M, VexaModuleMD::create(*Ctx, R));
        return R;
    }

    // A function record with an fnmd (and a stage block when asked).
    VexaFunctionMetadata *record(Function &F, bool Block = false)
    {
        auto *R = make<VexaFunctionMetadata>();
        R->fnmd = make<cmpbe_chunk_FNMD>();
        // Left out by default, so that InfoAtCreation can watch getStageInfo() create the block on
        // request.
        if (Block)
            R->bfre = make<cmpbe_chunk_BFRE>();
        setFunctionMD(F, VexaFunctionMD::create(*Ctx, R));
        return R;
    }

    // The body is a single return. The tests look at names, records and registers, so they need no
    // real code.
    Function &function(const char *Name = "f")
    {
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false), Function::ExternalLinkage, Name, M.get());
        IRBuilder<>(BasicBlock::Create(*Ctx, "entry", F)).CreateRetVoid();
        return *F;
    }

    // The machine function of F on a machine for Cpu; the info is made by the
    // first query.
    MachineFunction &machine(Function &F, const char *Cpu = "Gx02.r0p3", const char *Triple = "drovane---vbs2",
                             const char *Features = "")
    {
        // The previous machine function refers to the target machine that is about to be replaced,
        // so it has to go first.
        dropMachine();
        TM = drovane_test_machine(Triple, Cpu, Features);
        EXPECT_NE(TM, nullptr);
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        // Built directly, without running any code generation pass. The empty block added next is
        // what front() returns to the tests that insert instructions.
        MF = std::make_unique<MachineFunction>(F, *TM, *TM->getSubtargetImpl(F), 0, *MMI);
        MF->push_back(MF->CreateMachineBasicBlock());
        return *MF;
    }

    // A function of the kind the shape (and the forcing bytes) give.
    MachineFunction &ofShape(Shape S, const char *Cpu = "Gx02.r0p3", bool Force11 = false, bool Force10 = false,
                             const char *Features = "")
    {
        shape(S);
        // With a record the name starts with __entry, which would give kind 7 if the name decided.
        // No shape expects 7, so a stage that was ignored shows up as a wrong kind. Without a
        // record, g gives kind 11.
        Function &F = function(S == NoRecord ? "g" : "__entry_f");
        if (Force11 || Force10) {
            VexaFunctionMetadata *R = record(F);
            R->fnmd->is_other_function = Force11;
            R->fnmd->is_vertex_piece = Force10;
        }
        return machine(F, Cpu, "drovane---vbs2", Features);
    }

    // The cast is unchecked and relies on the machine being a Drovane one, as machine() makes it.
    const DrovaneRegisterInfo &regInfo() const
    {
        return *static_cast<const DrovaneRegisterInfo *>(MF->getSubtarget().getRegisterInfo());
    }
    // Computed again on each call, so a test can change the frame info and compare the sets before
    // and after.
    BitVector reserved() const { return regInfo().getReservedRegs(*MF); }
};

// Input for ofShape() and the kind expected from it; What is only printed when a check fails.
struct KindCase {
    const char *What;
    Shape S;
    bool Force11;
    bool Force10;
    uint32_t Kind;
};
// The last two rows settle precedence. A forcing byte overrides the stage, as the OpenCL module
// gives kind 10, and with both bytes set is_other_function wins, so the fragment module gives 11.
const KindCase KindCases[] = {
    {"subroutine by name", NoRecord, false, false, 11},
    {"OpenCL", OpenCL, false, false, 0},
    {"other compute", OtherCompute, false, false, 6},
    {"fragment", Fragment, false, false, 2},
    {"vertex", Vertex, false, false, 1},
    {"blend", Blend, false, false, 8},
    {"blend keeping registers", BlendKeeping, false, false, 9},
    {"forced 10", OpenCL, false, true, 10},
    {"forced 11", Fragment, true, true, 11},
};

TEST_F(DrovaneKinds, InfoAtCreation)
{
    shape(OpenCL);
    Function &F = function();
    VexaFunctionMetadata *Own = record(F);
    // The drovane32 triple is what makes PointerSize 4 below. Gx03 has the regs-versus-threads
    // feature, yet RegsVsThreads stays 1 because kind 0 is an entry kind.
    MachineFunction &Fn = machine(F, "Gx03", "drovane32---vbs2");
    DrovaneMachineFunctionInfo &Info = drovane_function_info(Fn);
    // A second query must return the same object. The tests write fields such as FPSaveFrameIndex
    // through this reference, and a fresh copy would lose them.
    EXPECT_EQ(&drovane_function_info(Fn), &Info);
    EXPECT_EQ(Fn.getInfo<DrovaneMachineFunctionInfo>(), &Info);
    EXPECT_EQ(Info.getMachineFunction(), &Fn);
    EXPECT_EQ(Info.getFunctionKind(), 0u);
    EXPECT_EQ(Info.getModule(), M.get());
    EXPECT_EQ(Info.getModuleContext(), Ctx.get());
    EXPECT_EQ(Info.getModuleRecord(), vexa_module_record(*M));
    EXPECT_EQ(Info.getFunction(), &F);
    EXPECT_EQ(Info.getFunctionContext(), Ctx.get());
    EXPECT_EQ(Info.getFunctionRecord(), Own);
    EXPECT_FALSE(Info.ArgumentsLaidOut);
    EXPECT_EQ(Info.IncomingArgStackSize, 0u);
    // Index 0 stands for no save slot: hasReservedSpillSlot() answers false for R53 as long as
    // this is 0.
    EXPECT_EQ(Info.FPSaveFrameIndex, 0);
    EXPECT_EQ(Info.FPOffsetAdjust, 0u);
    EXPECT_EQ(Info.RegsVsThreads, 1u);
    EXPECT_EQ(Info.PointerSize, 4u);
    EXPECT_EQ(Info.Word2, 2u);
    EXPECT_TRUE(Info.SpecialRegs.empty());
    EXPECT_TRUE(Info.SecondSet.empty());

    // The stage block is made on request and the info follows the record.
    cmpbe_chunk_BFRE *Block = Info.getStageInfo();
    ASSERT_NE(Block, nullptr);
    // The block is hooked into the function's own record, so whoever reads the record later sees
    // it too, and it arrives with its spdc already made.
    EXPECT_EQ(Own->bfre, Block);
    EXPECT_NE(Block->spdc, nullptr);
}

TEST_F(DrovaneKinds, KindByName)
{
    // Only a case-sensitive prefix counts. The bare __entry and __entry.1 give 7, while __entr is
    // one letter short, __Entry differs in case and x__entry has the text in the wrong place, so
    // they give 11. An empty name gives 11 as well.
    const struct {
        const char *Name;
        uint32_t Kind;
    } Cases[] = {
        {"__entry", 7},   {"__entry_main", 7}, {"__entry.1", 7}, {"__entr", 11}, {"__entrx", 11},
        {"_entry_x", 11}, {"__Entry", 11},     {"x__entry", 11}, {"entry", 11},  {"", 11},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        freshModule();
        Function &F = function(C.Name);
        EXPECT_EQ(vexa::drovane_function_kind_by_name(F), C.Kind);
        // Without a module record every caller falls back to the same rule.
        EXPECT_EQ(vexa::drovane_function_kind(F), C.Kind);
        EXPECT_EQ(drovane_function_info(machine(F)).getFunctionKind(), C.Kind);
    }
    // With a record whose module has no stage the name decides as well.
    freshModule();
    shape(Fragment);
    // The record stays attached but loses its only stage. The answer is then 7 from the name, not
    // the 2 a fragment stage would give.
    vexa_module_record(*M)->cfra = nullptr;
    Function &F = function("__entry_f");
    EXPECT_EQ(vexa::drovane_function_kind(F), 7u);
}

TEST_F(DrovaneKinds, InfoWithoutRecordsAndSixtyFourBitPointers)
{
    // No shape() and no record() call, so neither the module nor the function has metadata. The
    // default triple has 64-bit pointers.
    MachineFunction &Fn = machine(function("__entry"));
    DrovaneMachineFunctionInfo &Info = drovane_function_info(Fn);
    EXPECT_EQ(Info.getFunctionKind(), 7u);
    EXPECT_EQ(Info.getModuleRecord(), nullptr);
    EXPECT_EQ(Info.getFunctionRecord(), nullptr);
    EXPECT_EQ(Info.PointerSize, 8u);
    // getStageInfo makes the function record it lacks.
    ASSERT_NE(Info.getStageInfo(), nullptr);
    // The info was created while there was no record. It must pick up the new one, and that must
    // be the record attached to the IR function, not a private one.
    EXPECT_NE(Info.getFunctionRecord(), nullptr);
    EXPECT_EQ(Info.getFunctionRecord(), getFunctionMD(Fn.getFunction()).getRecord());
}

TEST_F(DrovaneKinds, KindsAndRegsVsThreads)
{
    for (const char *Cpu : {"Gx02.r0p3", "Gx03"}) {
        // Of the two GPUs only Gx03 has the feature, and the feature text stays empty so that the
        // GPU name decides.
        const bool Feature = std::string(Cpu) == "Gx03";
        for (const KindCase &Case : KindCases) {
            SCOPED_TRACE(std::string(Cpu) + ": " + Case.What);
            freshModule();
            MachineFunction &Fn = ofShape(Case.S, Cpu, Case.Force11, Case.Force10);
            ASSERT_EQ(Fn.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads, Feature);
            const DrovaneMachineFunctionInfo &Info = drovane_function_info(Fn);
            EXPECT_EQ(Info.getFunctionKind(), Case.Kind);
            EXPECT_EQ(Info.getFunctionKind(), drovane_function_kind(Fn.getFunction()));
            // The kinds that other code calls. Kind 10 is not among them; these are the three
            // zeros in the Entry list of DrovaneKindTable.
            const bool Callable = Case.Kind == 8 || Case.Kind == 9 || Case.Kind == 11;
            // Both conditions are needed for 0. Kind 11 gives 0 on Gx03 but 1 on Gx02.r0p3, and
            // kind 0 gives 1 on both.
            EXPECT_EQ(Info.RegsVsThreads, Feature && Callable ? 0u : 1u);
            // Running the computation again on a finished info must not give another answer.
            EXPECT_EQ(DrovaneMachineFunctionInfo::computeRegsVsThreadsFlag(Info, Fn), Info.RegsVsThreads);
            // Kind 8 is callable but saves nothing, so this set is smaller than Callable.
            EXPECT_EQ(regInfo().hasCalleeSavedConvention(Fn), Case.Kind == 9 || Case.Kind == 11);
            // R16-R47 and every tuple over them go with the thread mode.
            BitVector Reserved = reserved();
            // The two ends of the range with the tuples that touch them: D8 and Q4 begin at R16,
            // D23 and Q11 end at R47.
            for (unsigned R : {Drovane::R16, Drovane::R47, Drovane::D8, Drovane::D23, Drovane::Q4, Drovane::Q11})
                EXPECT_EQ(Reserved.test(R), Feature && Callable) << regInfo().getName(R);
            // R15 and Q3 lie directly below the range, so they show that the border is exactly
            // R16.
            EXPECT_FALSE(Reserved.test(Drovane::R15));
            EXPECT_FALSE(Reserved.test(Drovane::Q3));
            // Feature and Callable are part of the loop condition, so the loop does nothing where
            // the registers stay free. The iterator includes R itself. An overlapping tuple left
            // out of the set could still be allocated and would bring the register back into use.
            for (unsigned R = Drovane::R16; R <= Drovane::R47 && Feature && Callable; ++R)
                for (MCRegAliasIterator A(R, &regInfo(), true); A.isValid(); ++A)
                    EXPECT_TRUE(Reserved.test(*A)) << regInfo().getName(*A);
        }
    }
}

// The shader compiler switches the trade off through the feature text: then
// no kind gives up the flag, on a GPU that has the feature.
TEST_F(DrovaneKinds, RegsVsThreadsSwitchedOffByFeatureText)
{
    for (const KindCase &Case : KindCases) {
        SCOPED_TRACE(Case.What);
        freshModule();
        // The same cases as above, including kinds 8, 9 and 11, which give up the flag on this GPU
        // by default. The minus sign removes the feature although the GPU name implies it.
        MachineFunction &Fn = ofShape(Case.S, "Gx03", Case.Force11, Case.Force10, "-numregsvsnumthreads");
        ASSERT_FALSE(Fn.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads);
        const DrovaneMachineFunctionInfo &Info = drovane_function_info(Fn);
        EXPECT_EQ(Info.getFunctionKind(), Case.Kind);
        EXPECT_EQ(Info.RegsVsThreads, 1u);
        EXPECT_EQ(DrovaneMachineFunctionInfo::computeRegsVsThreadsFlag(Info, Fn), 1u);
        EXPECT_FALSE(reserved().test(Drovane::R16));
    }
}

TEST(DrovaneKindTable, Rows)
{
    // Indexed by kind. The zeros at 8, 9 and 11 are the callable kinds, which lose R16-R47 when
    // the feature is on.
    const uint32_t Entry[] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0};
    for (uint32_t K = 0; K < 12; ++K) {
        const DrovaneFunctionKindInfo *Row = drovane_function_kind_info(K);
        ASSERT_NE(Row, nullptr);
        EXPECT_EQ(Row->Kind, K);
        EXPECT_EQ(Row->EntryPoint, Entry[K]) << K;
        EXPECT_EQ(drovane_is_entry_kind(K), Entry[K] == 1) << K;
    }
    const DrovaneFunctionKindInfo *K11 = drovane_function_kind_info(11);
    EXPECT_EQ((std::vector<uint32_t>{K11->W2, K11->W3, K11->W4, K11->W5}), (std::vector<uint32_t>{2, 1, 2, 1}));
    EXPECT_EQ(drovane_function_kind_info(9)->W4, 1u);
    EXPECT_EQ(drovane_function_kind_info(10)->W3, 1u);
    EXPECT_EQ(drovane_function_kind_info(0)->W2, 1u);
    // 12 is one past the last kind. The lookup answers null, and the entry test below has to turn
    // that into false instead of reading through it.
    EXPECT_EQ(drovane_function_kind_info(12), nullptr);
    EXPECT_FALSE(drovane_is_entry_kind(12));
}

TEST_F(DrovaneKinds, AlwaysReserved)
{
    // A vertex shader without records of its own or calls adds nothing, which leaves just the
    // registers reserved for every kind.
    ofShape(Vertex);
    BitVector Base = regInfo().getBaseReservedRegs(*MF);
    for (unsigned R : {Drovane::DN, Drovane::HiddenReg, Drovane::RN, Drovane::RN1, Drovane::T0, Drovane::T7,
                       Drovane::UR0, Drovane::UR127})
        EXPECT_TRUE(Base.test(R)) << regInfo().getName(R);
    // A vertex shader without calls keeps the stack and frame pointers and
    // R63 allocatable.
    BitVector Reserved = reserved();
    for (unsigned R : {Drovane::R52, Drovane::R53, Drovane::R63, Drovane::R0, Drovane::D26})
        EXPECT_FALSE(Reserved.test(R)) << regInfo().getName(R);
    // An exact count, so an extra reservation fails as well: DN, HiddenReg, RN and RN1, then
    // T0-T7, then UR0-UR127, 140 in all.
    EXPECT_EQ(Base.count(), 4u + 8u + 128u);
}

TEST_F(DrovaneKinds, R63AndPreloadsOfCallingKinds)
{
    // Kind 11 reserves R63 without any preload bit.
    ofShape(NoRecord);
    // The function has no stage block, hence no preload mask, and R55-R62 stay free. R63 is
    // reserved for the kind alone.
    BitVector Reserved = reserved();
    EXPECT_TRUE(Reserved.test(Drovane::R63));
    for (unsigned R = Drovane::R55; R <= Drovane::R62; ++R)
        EXPECT_FALSE(Reserved.test(R)) << regInfo().getName(R);
    // Kind 0 only once the frame has calls.
    freshModule();
    ofShape(OpenCL);
    EXPECT_FALSE(reserved().test(Drovane::R63));
    EXPECT_FALSE(reserved().test(Drovane::R52));
    // Only the frame info changes here, after the function info was made, so the reserved set must
    // read it at the time of the query. Calls bring in the stack pointer R52 together with R63.
    MF->getFrameInfo().setHasCalls(true);
    EXPECT_TRUE(reserved().test(Drovane::R63));
    EXPECT_TRUE(reserved().test(Drovane::R52));
}

TEST_F(DrovaneKinds, PreloadBitsBySlot)
{
    // Bit (register - R48) of the mask the module's stage picks.
    const struct {
        // Bit n stands for R48 + n, so bit 13 is R61, and bits 12 and 7 are R60 and R55. Several
        // cases fill the masks of other stages with 0xFFFF, so that picking the wrong mask would
        // reserve all of R55-R62. In the last case the bits mean R48-R54 and R63, outside the
        // list, and add nothing.
        const char *What;
        Shape S;
        uint16_t Compute, Fragment, Vertex;
        std::vector<unsigned> Expected;
    } Cases[] = {
        {"compute: bit 13 of spdc", OpenCL, 1u << 13, 0xFFFF, 0xFFFF, {Drovane::R61}},
        {"fragment: spdf", Fragment, 0xFFFF, (1u << 12) | (1u << 7), 0, {Drovane::R60, Drovane::R55}},
        {"vertex: spdv", Vertex, 0, 0, 1u << 9, {Drovane::R57}},
        {"blend: spdc", Blend, 1u << 14, 0xFFFF, 0xFFFF, {Drovane::R62}},
        {"bits outside the list", OpenCL, 0x007F | (1u << 15), 0, 0, {}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        freshModule();
        shape(Case.S);
        Function &F = function();
        VexaFunctionMetadata *R = record(F, true);
        // Makes each case kind 11, so the results differ only through the module's stage, which
        // picks the mask, and not through the function kind.
        R->fnmd->is_other_function = 1;
        R->bfre->spdc = make<cmpbe_chunk_SPDc>();
        R->bfre->spdc->preload_compute = Case.Compute;
        R->bfre->spdf = make<cmpbe_chunk_SPDf>();
        R->bfre->spdf->preload_fragment = Case.Fragment;
        R->bfre->spdv = make<cmpbe_chunk_SPDv>();
        R->bfre->spdv->preload_vertex = Case.Vertex;
        machine(F);
        BitVector Base = regInfo().getBaseReservedRegs(*MF);
        // R63 is left out because kind 11 reserves it without a preload bit.
        for (unsigned Reg = Drovane::R55; Reg <= Drovane::R62; ++Reg) {
            bool Want = std::find(Case.Expected.begin(), Case.Expected.end(), Reg) != Case.Expected.end();
            EXPECT_EQ(Base.test(Reg), Want) << regInfo().getName(Reg);
        }
    }
}

TEST_F(DrovaneKinds, ReservingR61ReservesEveryTupleOverIt)
{
    // A kind-0 function with calls and bit 13 in its preloads reserves R61
    // and not R60.
    shape(OpenCL);
    Function &G = function();
    VexaFunctionMetadata *R = record(G, true);
    R->bfre->spdc = make<cmpbe_chunk_SPDc>();
    R->bfre->spdc->preload_compute = 1u << 13;
    machine(G);
    // Kind 0 needs calls in the frame before its preloads count, so the flag is set before the set
    // is read.
    MF->getFrameInfo().setHasCalls(true);
    BitVector Reserved = reserved();
    // D30 is R60 and R61 and Q15 is R60 to R63. Either would hand out R61 if it stayed
    // allocatable.
    for (unsigned Reg : {Drovane::R61, Drovane::D30, Drovane::P30, Drovane::Q15})
        EXPECT_TRUE(Reserved.test(Reg)) << regInfo().getName(Reg);
    unsigned Tuples = 0;
    for (MCRegAliasIterator A(Drovane::R61, &regInfo(), true); A.isValid(); ++A, ++Tuples)
        EXPECT_TRUE(Reserved.test(*A)) << regInfo().getName(*A);
    // Guards the loop above: a walk over few or no aliases would pass it without having checked
    // much.
    EXPECT_GT(Tuples, 8u);
    // R60 stays usable by itself even though D30, which contains it, is gone. Reserving a register
    // removes the tuples over it, not the other registers in them.
    for (unsigned Reg : {Drovane::P29, Drovane::R60, Drovane::R59, Drovane::D29})
        EXPECT_FALSE(Reserved.test(Reg)) << regInfo().getName(Reg);
}

TEST_F(DrovaneKinds, KindRegisters)
{
    // Kind 10: R61 and R62.
    ofShape(OpenCL, "Gx02.r0p3", false, true);
    BitVector Base = regInfo().getBaseReservedRegs(*MF);
    EXPECT_TRUE(Base.test(Drovane::R61) && Base.test(Drovane::R62));
    EXPECT_FALSE(Base.test(Drovane::R63));

    // Variant words with bit 8: R58 and R59.
    freshModule();
    shape(Vertex);
    Function &F = function();
    VexaFunctionMetadata *R = record(F);
    // Bit 8 is 0x100. The first word lacks it and 0x101 has it, so one matching word is enough.
    // The record only points at this local array, which must stay alive while the set is queried.
    uint32_t Words[] = {0x3, 0x101};
    R->fnmd->nof_tvar = 2;
    R->fnmd->tvar = Words;
    machine(F);
    Base = regInfo().getBaseReservedRegs(*MF);
    EXPECT_TRUE(Base.test(Drovane::R58) && Base.test(Drovane::R59));
    // 0x2FF has bits 0-7 and 9 but not bit 8, so R58 is free again. Nothing is rebuilt in between,
    // which means the words are read on each query.
    Words[1] = 0x2FF;
    EXPECT_FALSE(regInfo().getBaseReservedRegs(*MF).test(Drovane::R58));

    // R60 for the special register 0x8105 of kind 9 only.
    for (Shape S : {BlendKeeping, Blend}) {
        freshModule();
        ofShape(S);
        drovane_function_info(*MF).SpecialRegs.insert(0x8105);
        EXPECT_EQ(regInfo().getBaseReservedRegs(*MF).test(Drovane::R60), S == BlendKeeping);
    }

    // A fragment shader whose preload mask has bit 13: R61.
    freshModule();
    shape(Fragment);
    Function &Frag = function();
    VexaFunctionMetadata *FR = record(Frag, true);
    FR->bfre->spdf = make<cmpbe_chunk_SPDf>();
    FR->bfre->spdf->preload_fragment = 1u << 13;
    machine(Frag);
    Base = regInfo().getBaseReservedRegs(*MF);
    EXPECT_TRUE(Base.test(Drovane::R61));
    EXPECT_FALSE(Base.test(Drovane::R63));
}

TEST_F(DrovaneKinds, StackPointerOfFragmentShaders)
{
    const struct {
        const char *What;
        Shape S;
        // Call and StackFlag are the two possible reasons for a stack pointer. Language 7 ignores
        // the first, so its call gives false until the flag is set too.
        bool Call;
        bool StackFlag;
        bool Needed;
    } Cases[] = {
        {"no stack intrinsic", Fragment, false, false, false},
        {"llvm.drovane.1396", Fragment, true, false, true},
        {"variant 7 skips the intrinsic test", Fragment7, true, false, false},
        {"variant 7 with the stack flag", Fragment7, true, true, true},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        freshModule();
        VexaModuleMetadata *R = shape(Case.S);
        if (Case.StackFlag) {
            // shape() makes this block only for the blend shapes, so a fragment module needs one
            // before the flag can be set.
            R->momd = make<cmpbe_chunk_MOMD>();
            R->momd->essl_on_spirv = 1;
        }
        Function &F = function();
        if (Case.Call) {
            FunctionCallee Callee =
                M->getOrInsertFunction("llvm.drovane.1648", FunctionType::get(Type::getVoidTy(*Ctx), false));
            // Placed before the return, so the entry block still ends in its terminator.
            IRBuilder<>(&F.getEntryBlock().front()).CreateCall(Callee);
        }
        machine(F);
        // Both languages are kind 2, so the kind cannot explain the different answers below.
        EXPECT_EQ(drovane_function_info(*MF).getFunctionKind(), 2u);
        EXPECT_EQ(regInfo().needsStackPointer(*MF), Case.Needed);
        EXPECT_EQ(reserved().test(Drovane::R52), Case.Needed);
        // Needing the stack pointer does not bring in the frame pointer R53.
        EXPECT_FALSE(reserved().test(Drovane::R53));
    }
}

TEST_F(DrovaneKinds, CalleeSavedListsAndCallMask)
{
    const struct {
        Shape S;
        bool Force11;
        bool Saves;
    } Cases[] = {{OpenCL, false, false}, {Blend, false, false}, {BlendKeeping, false, true}, {OpenCL, true, true}};
    for (const auto &Case : Cases) {
        freshModule();
        ofShape(Case.S, "Gx02.r0p3", Case.Force11);
        const MCPhysReg *List = regInfo().getCalleeSavedRegs(MF.get());
        ASSERT_NE(List, nullptr);
        // A kind that saves nothing gets an empty list, not a null pointer. The list ends at its
        // first zero, so a zero in front means no entries. Kinds 0 and 8 are empty here, while 9
        // and 11 share list 0.
        EXPECT_EQ(List[0] != 0, Case.Saves) << drovane_function_info(*MF).getFunctionKind();
        if (Case.Saves) {
            EXPECT_EQ(List, drovane_callee_saved_list(0));
        }
        // The mask of a call preserves R16-R63 whoever calls.
        const uint32_t *Mask = regInfo().getCallPreservedMask(*MF, CallingConv::C);
        ASSERT_NE(Mask, nullptr);
        // clobbersPhysReg() is true where the mask bit is clear. R0-R15 are lost across a call,
        // the same registers the call rows list as implicit definitions.
        for (unsigned R = Drovane::R0; R <= Drovane::R63; ++R)
            EXPECT_EQ(MachineOperand::clobbersPhysReg(Mask, R), R < Drovane::R16) << regInfo().getName(R);
    }
}

TEST_F(DrovaneKinds, ReducedReservedSet)
{
    // An entry function with the feature: true, R16-R47 added, the same set
    // twice, the flag back at 1.
    ofShape(OpenCL, "Gx03");
    BitVector First, Second;
    // The flag is 1 before the call, as kind 0 keeps it even on this GPU. The second call below
    // shows that the first left nothing behind, neither in the flag nor in the set.
    ASSERT_TRUE(regInfo().getReducedModeReservedRegs(*MF, First));
    EXPECT_EQ(drovane_function_info(*MF).RegsVsThreads, 1u);
    ASSERT_TRUE(regInfo().getReducedModeReservedRegs(*MF, Second));
    EXPECT_EQ(First, Second);
    EXPECT_EQ(drovane_function_info(*MF).RegsVsThreads, 1u);
    BitVector Full = reserved();
    for (unsigned R = Drovane::R16; R <= Drovane::R47; ++R) {
        EXPECT_TRUE(First.test(R));
        // The ordinary set leaves these free, so the reduced mode is what takes them away.
        EXPECT_FALSE(Full.test(R));
    }
    EXPECT_TRUE(First.test(Drovane::D8));
    EXPECT_FALSE(First.test(Drovane::R15));
    // Two set differences: Extra is what the reduced set adds and Missing what it drops. Missing
    // must be empty, because the reduced mode may only take registers away from the allocator and
    // must not free a reserved one.
    BitVector Extra = First;
    Extra.reset(Full);
    BitVector Missing = Full;
    Missing.reset(First);
    EXPECT_TRUE(Missing.none());
    EXPECT_TRUE(Extra.any());

    // Without the feature, or for a function already in the thread mode, no
    // reduced set and the set handed in stays as it was.
    for (auto Setup : {std::make_pair(OpenCL, "Gx02.r0p3"), std::make_pair(NoRecord, "Gx03")}) {
        freshModule();
        ofShape(Setup.first, Setup.second);
        // Seven set bits is not a size a register set would have, so any write to the argument
        // shows.
        BitVector Untouched(7, true);
        EXPECT_FALSE(regInfo().getReducedModeReservedRegs(*MF, Untouched));
        EXPECT_EQ(Untouched, BitVector(7, true));
    }
}

TEST_F(DrovaneKinds, FrameRegistersAndSpillSlot)
{
    ofShape(NoRecord, "Gx02.r0p3");
    // This reference points into the current target machine and ends with it. After machine()
    // replaces that machine below, regInfo() has to be asked again.
    const DrovaneRegisterInfo &TRI = regInfo();
    EXPECT_EQ(TRI.getFrameRegister(*MF), Register(Drovane::R52));
    EXPECT_EQ(TRI.getStackPointerReg(), 253u);
    EXPECT_EQ(TRI.getFramePointerReg(), 254u);
    EXPECT_EQ(TRI.getReturnAddressReg(), unsigned(Drovane::D24));
    EXPECT_EQ(TRI.getRARegister(), MCRegister(Drovane::D24));
    EXPECT_TRUE(TRI.trackLivenessAfterRegAlloc(*MF));

    // 7 tells a written index from an untouched one. For R53 the slot is copied out even when the
    // answer is no, so Index becomes 0. With a save slot the answer is yes and the slot's index
    // comes back; -2 is negative, as LLVM numbers fixed stack objects. For any other register,
    // such as R52, Index keeps its value.
    int Index = 7;
    EXPECT_FALSE(TRI.hasReservedSpillSlot(*MF, Drovane::R53, Index));
    EXPECT_EQ(Index, 0);
    drovane_function_info(*MF).FPSaveFrameIndex = -2;
    EXPECT_TRUE(TRI.hasReservedSpillSlot(*MF, Drovane::R53, Index));
    EXPECT_EQ(Index, -2);
    Index = 7;
    EXPECT_FALSE(TRI.hasReservedSpillSlot(*MF, Drovane::R52, Index));
    EXPECT_EQ(Index, 7);

    EXPECT_EQ(TRI.getRegClassOfPhysReg(Drovane::UR5), &Drovane::FAU32RegsRegClass);
    EXPECT_EQ(TRI.getRegClassOfPhysReg(Drovane::R3), &Drovane::GPRegsRegClass);
    EXPECT_EQ(TRI.getRegClassOfPhysReg(Drovane::D4), &Drovane::GP64RegsRegClass);
    EXPECT_EQ(TRI.getRegClassOfPhysReg(Drovane::Q2), &Drovane::GP128RegsRegClass);
    EXPECT_EQ(TRI.getRegSizeInBytes(Drovane::GP64RegsRegClass), 8u);
    EXPECT_EQ(TRI.getRegSizeInBytes(Drovane::GPRegsRegClass), 4u);

    // 32-bit pointers return through R48.
    machine(MF->getFunction(), "Gx02.r0p3", "drovane32---vbs2");
    EXPECT_EQ(regInfo().getReturnAddressReg(), unsigned(Drovane::R48));
}

TEST_F(DrovaneKinds, UsedRegisterMask)
{
    ofShape(NoRecord);
    MachineBasicBlock &MBB = MF->front();
    const TargetInstrInfo *TII = MF->getSubtarget().getInstrInfo();
    // Bit n of the mask stands for Rn, and a function without instructions uses none.
    EXPECT_EQ(drovane_used_gpr_mask(*MF), 0u);
    // IMPLICIT_DEF defines a register and needs nothing else, which makes it the shortest way to
    // mark one as used. R48 and R3 lie on either side of R16-R47, so the range test must still say
    // no.
    BuildMI(MBB, MBB.end(), DebugLoc(), TII->get(TargetOpcode::IMPLICIT_DEF), Drovane::R48);
    BuildMI(MBB, MBB.end(), DebugLoc(), TII->get(TargetOpcode::IMPLICIT_DEF), Drovane::R3);
    EXPECT_EQ(drovane_used_gpr_mask(*MF), (uint64_t(1) << 48) | (uint64_t(1) << 3));
    EXPECT_FALSE(drovane_uses_r16_r47(*MF));
    // A tuple marks each register it covers.
    BuildMI(MBB, MBB.end(), DebugLoc(), TII->get(TargetOpcode::IMPLICIT_DEF), Drovane::D23);
    // D23 is R46 and R47, hence the two bits 3 << 46. They fall inside R16-R47, which turns the
    // answer below to yes.
    EXPECT_EQ(drovane_used_gpr_mask(*MF), (uint64_t(3) << 46) | (uint64_t(1) << 48) | (uint64_t(1) << 3));
    EXPECT_TRUE(drovane_uses_r16_r47(*MF));
}

// A machine function freed and a new one made at the same address for the
// same IR function: the new one's instructions keep nothing of the old
// one's side table. Left behind, the old table would be taken for the new
// function's, whose instructions would then inherit what the old ones had
// at their addresses and, without the table as delegate, keep it across
// leaving their block.
TEST_F(DrovaneKinds, FreedFunctionTakesItsInstructionStateAlong)
{
    Function &F = function();
    TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", "");
    ASSERT_NE(TM, nullptr);
    MMI = std::make_unique<MachineModuleInfo>(TM.get());
    // Placement new into this buffer makes the reuse of the address certain instead of leaving it
    // to the allocator. The buffer needs the alignment of the class, as a plain byte array
    // guarantees none.
    alignas(MachineFunction) unsigned char Storage[sizeof(MachineFunction)];
    auto Make = [&] {
        auto *Fn = new (Storage) MachineFunction(F, *TM, *TM->getSubtargetImpl(F), 0, *MMI);
        drovane_function_info(*Fn);
        Fn->push_back(Fn->CreateMachineBasicBlock());
        return Fn;
    };
    // KILL is a generic opcode and is used here without operands. The instruction only has to
    // exist so that state can be attached to it.
    auto Build = [](MachineFunction &Fn) {
        MachineBasicBlock &MBB = Fn.front();
        MachineInstr *MI =
            BuildMI(MBB, MBB.end(), DebugLoc(), Fn.getSubtarget().getInstrInfo()->get(TargetOpcode::KILL));
        return MI;
    };
    // The state of an instruction nothing was recorded for: no alternative opcode (-1), and unit
    // class 0 that is not marked as known.
    auto ExpectInitial = [](const MachineInstr &MI) {
        EXPECT_EQ(vexa_mi::getAltOpcode(MI), -1);
        EXPECT_FALSE(vexa_mi::isUnitClassKnown(MI));
        EXPECT_EQ(vexa_mi::getUnitClass(MI), 0u);
    };

    MachineFunction *Old = Make();
    MachineInstr *OldMI = Build(*Old);
    // All three values differ from the initial ones, so anything left over would fail
    // ExpectInitial().
    vexa_mi::setUnitClass(*OldMI, 2);
    vexa_mi::setUnitClassKnown(*OldMI);
    vexa_mi::setAltOpcode(*OldMI, 77);
    // The storage is not heap memory, so the destructor is called by hand. Unlike dropMachine(),
    // nothing here releases the instruction state first; destroying the function has to do it.
    Old->~MachineFunction();

    MachineFunction *New = Make();
    // The premise of the test: with a different address, stale state could not be found and the
    // checks below would prove nothing.
    ASSERT_EQ(static_cast<void *>(New), static_cast<void *>(Old));
    MachineInstr *MI = Build(*New);
    ExpectInitial(*MI);
    // A different value from the old function's 2, so reading 3 back shows the new table at work.
    vexa_mi::setUnitClass(*MI, 3);
    vexa_mi::setUnitClassKnown(*MI);
    EXPECT_EQ(vexa_mi::getUnitClass(*MI), 3u);
    // The new function's own table is its delegate: an instruction that
    // leaves its block and comes back starts over.
    MI->removeFromParent();
    // removeFromParent() unlinks the instruction without deleting it, so the same object can be
    // inserted again. Its address has not changed, and only the notice of the removal can have
    // cleared its state.
    New->front().push_back(MI);
    ExpectInitial(*MI);
    New->~MachineFunction();
}

} // namespace
