// The target machine and its subtarget: layouts, levels and models, the one
// subtarget, processors and features, itineraries and the modifier limits.

#include "compiler/backend/drovane/emit/vexa_llx_vbs2_section.h"
#include "compiler/backend/drovane/lower/vexa_drovane_const_cse.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/CodeGen/SchedulerRegistry.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCObjectFileInfo.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

const char Layout64[] = "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char Layout32[] = "e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

// The graphics and OpenCL C compilers' first compiles may register at the
// same time: one registration, each target listed once (ThreadSanitizer
// sees a second, unguarded one).
TEST(DrovaneTargetRegistration, ThreadsRegisterEachTargetOnce)
{
    std::vector<std::thread> Threads;
    for (int K = 0; K < 8; ++K)
        Threads.emplace_back([] { vexa_drovane_register_targets(); });
    for (std::thread &T : Threads)
        T.join();
    std::map<std::string, int> Seen;
    for (const llvm::Target &T : llvm::TargetRegistry::targets())
        ++Seen[T.getName()];
    for (const char *Name : {"drovane", "drovane32", "sylmark", "sylmark32"})
        EXPECT_EQ(Seen[Name], 1) << Name;
}

TEST(DrovaneTargetMachine, LayoutsByArchitecture)
{
    const struct {
        const char *Triple;
        const char *Layout;
        unsigned PointerBits;
    } Cases[] = {
        {"drovane---vbs2", Layout64, 64},
        {"drovane32---vbs2", Layout32, 32},
        {"drovane", Layout64, 64},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Triple);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine(C.Triple);
        ASSERT_NE(TM, nullptr);
        EXPECT_EQ(TM->createDataLayout().getStringRepresentation(), C.Layout);
        EXPECT_EQ(TM->getOwnDataLayout().getStringRepresentation(), C.Layout);
        EXPECT_EQ(TM->getOwnDataLayout().getPointerSizeInBits(0), C.PointerBits);
        EXPECT_EQ(TM->getOwnDataLayout().getPointerSizeInBits(8), 32u);
    }
}

TEST(DrovaneTargetMachine, LevelIsDefaultAndModelsStaticSmall)
{
    for (CodeGenOpt::Level L : {CodeGenOpt::None, CodeGenOpt::Less, CodeGenOpt::Aggressive}) {
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", "", L);
        ASSERT_NE(TM, nullptr);
        EXPECT_EQ(TM->getOptLevel(), CodeGenOpt::Default);
        EXPECT_EQ(TM->getRelocationModel(), Reloc::Static);
        EXPECT_EQ(TM->getCodeModel(), CodeModel::Small);
    }
    std::unique_ptr<DrovaneTargetMachine> Given =
        drovane_test_machine("drovane---vbs2", "Gx02.r0p3", "", CodeGenOpt::Default, Reloc::PIC_, CodeModel::Large);
    ASSERT_NE(Given, nullptr);
    EXPECT_EQ(Given->getRelocationModel(), Reloc::PIC_);
    EXPECT_EQ(Given->getCodeModel(), CodeModel::Large);
}

TEST(DrovaneTargetMachine, OneSubtargetForEveryFunction)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    LLVMContext Ctx;
    Module M("m", Ctx);
    auto *Ty = FunctionType::get(Type::getVoidTy(Ctx), false);
    Function *A = Function::Create(Ty, Function::ExternalLinkage, "a", M);
    Function *B = Function::Create(Ty, Function::ExternalLinkage, "b", M);
    A->addFnAttr("target-cpu", "Gx05");
    B->addFnAttr("target-cpu", "Gx01");
    B->addFnAttr("target-features", "+pointers32");
    EXPECT_EQ(TM->getSubtargetImpl(*A), TM->getSubtargetImpl(*B));
    EXPECT_EQ(TM->getSubtargetImpl(*A), TM->getSubtargetImpl());
    EXPECT_EQ(TM->getSubtargetImpl()->getGPUName(), "Gx02.r0p3");
    EXPECT_FALSE(TM->getSubtargetImpl()->Pointers32);
}

TEST(DrovaneTargetMachine, OwnedObjectsAndHooks)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", "Gx05");
    ASSERT_NE(TM, nullptr);
    const DrovaneSubtarget *ST = TM->getSubtargetImpl();
    // Two sets that behave alike.
    ASSERT_NE(TM->getInstrInfo(), nullptr);
    ASSERT_NE(ST->getInstrInfo(), nullptr);
    EXPECT_NE(TM->getInstrInfo(), ST->getInstrInfo());
    EXPECT_NE(TM->getRegisterInfo(), ST->getRegisterInfo());
    EXPECT_EQ(TM->getRegisterInfo()->getNumRegs(), ST->getRegisterInfo()->getNumRegs());
    EXPECT_NE(TM->getTargetLowering(), ST->getTargetLowering());
    EXPECT_NE(TM->getFrameLowering(), ST->getFrameLowering());
    EXPECT_EQ(TM->getInstrItineraryData(), ST->getInstrItineraryData());
    // Register classes only: i32 is legal.
    EXPECT_TRUE(TM->getTargetLowering()->isTypeLegal(MVT::i32));
    EXPECT_TRUE(ST->getTargetLowering()->isTypeLegal(MVT::i32));
    // The frame lowering's parameters.
    const TargetFrameLowering *FL = ST->getFrameLowering();
    EXPECT_EQ(FL->getStackGrowthDirection(), TargetFrameLowering::StackGrowsUp);
    EXPECT_EQ(FL->getStackAlign().value(), 128u);
    EXPECT_EQ(FL->getTransientStackAlign().value(), 1u);
    EXPECT_EQ(FL->getOffsetOfLocalArea(), 0);
    EXPECT_TRUE(FL->isStackRealignable());
    // The hooks the pipeline builders reach by downcast.
    EXPECT_EQ(TM->getTargetFeatureFlags(), static_cast<const DrovaneFeatureFlags *>(ST));
    EXPECT_TRUE(TM->hasTLSAddressHashing());
    std::unique_ptr<FunctionPass> Selector(TM->createInstSelectorPass());
    ASSERT_NE(Selector, nullptr);
    EXPECT_EQ(Selector->getPassName(), "Drovane DAG-to-DAG Pattern Instruction Selection");
    EXPECT_EQ(TM->getShaderKind(), 0u);
    TM->setShaderKind(9);
    EXPECT_EQ(TM->getShaderKind(), 9u);
    EXPECT_NE(TM->getObjFileLowering(), nullptr);
    EXPECT_NE(TM->getMCAsmInfo(), nullptr);
    EXPECT_NE(TM->getMCRegisterInfo(), nullptr);
    EXPECT_NE(TM->getMCInstrInfo(), nullptr);
    EXPECT_NE(TM->getMCSubtargetInfo(), nullptr);
    // The subtarget's own answers.
    EXPECT_TRUE(ST->enableMachineScheduler());
    EXPECT_EQ(ST->getAntiDepBreakMode(), TargetSubtargetInfo::ANTIDEP_ALL);
    EXPECT_TRUE(ST->useAA());
    EXPECT_FALSE(ST->enableSubRegLiveness());
    EXPECT_TRUE(drovane_has_dedicated_sp_fp(*ST));

    std::unique_ptr<DrovaneTargetMachine> Gx01 = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(Gx01, nullptr);
    EXPECT_FALSE(Gx01->hasTLSAddressHashing());
}

// The subtarget of a GPU name and feature string, through a machine.
std::unique_ptr<DrovaneTargetMachine> pMachine(const char *GPU, const char *FS = "",
                                               const char *Triple = "drovane---vbs2")
{
    return drovane_test_machine(Triple, GPU, FS);
}

const char *const Processors[] = {"Gx01",      "Gx01.r0p0", "Gx01.r0p1", "Gx02",      "Gx02.r0p0",
                                  "Gx02.r0p1", "Gx02.r0p2", "Gx02.r0p3", "Gx03",      "Gx03.r0p0",
                                  "Gx03.r0p1", "Gx03.r1p0", "Gx03.r1p1", "Gx04",      "Gx04.r0p0",
                                  "Gx05",      "Gx05.r0p0", "Gx06",      "Gx06.r0p0", "Gx06.r1p0"};

TEST(DrovaneSubtarget, ProcessorRows)
{
    for (const char *Name : Processors) {
        SCOPED_TRACE(Name);
        std::unique_ptr<DrovaneTargetMachine> TM = pMachine(Name);
        ASSERT_NE(TM, nullptr);
        const DrovaneSubtarget &ST = *TM->getSubtargetImpl();
        std::string N = Name;
        bool Gx0506 = N.rfind("Gx05", 0) == 0 || N.rfind("Gx06", 0) == 0;
        EXPECT_EQ(ST.tlsaddresshashing, Gx0506);
        EXPECT_EQ(ST.hw_issue_gx06_1157, N != "Gx06.r1p0");
        EXPECT_EQ(ST.primaryshaderwait67, Gx0506 || N == "Gx03.r1p0" || N == "Gx03.r1p1" || N.rfind("Gx04", 0) == 0);
        // Every processor has the common set, none the three of the string.
        EXPECT_TRUE(ST.arch_fausize64 && ST.arch_tlsinterleave128 && ST.family_drovane && ST.positionvariantepilogue &&
                    ST.hw_issue_errk_2250 && ST.hw_issue_gx01_7788 && ST.hw_issue_gx07_3336);
        EXPECT_FALSE(ST.Pointers32 || ST.SuppressInfAndNaN || ST.FlushToZeroDX11);
        EXPECT_EQ(ST.arch_warpwidth8, Gx0506);
        EXPECT_EQ(ST.arch_warpwidth4, !Gx0506);
        EXPECT_EQ(ST.isa_implements_instructions_fp64, N.rfind("Gx01", 0) == 0);
        EXPECT_NE(ST.getInstrItineraryData()->Itineraries, nullptr);
    }
}

TEST(DrovaneSubtarget, EmptyNameIsGx01)
{
    std::unique_ptr<DrovaneTargetMachine> Empty = pMachine("");
    std::unique_ptr<DrovaneTargetMachine> Gx01 = pMachine("Gx01");
    ASSERT_NE(Empty, nullptr);
    ASSERT_NE(Gx01, nullptr);
    EXPECT_EQ(Empty->getSubtargetImpl()->getGPUName(), "Gx01");
    EXPECT_EQ(Empty->getSubtargetImpl()->getCPU(), "Gx01");
    EXPECT_EQ(Empty->getSubtargetImpl()->getFeatureBits(), Gx01->getSubtargetImpl()->getFeatureBits());
    EXPECT_TRUE(Empty->getSubtargetImpl()->isa_implements_instructions_fp64);
}

TEST(DrovaneSubtarget, FeatureBitsAndTheFeatureString)
{
    EXPECT_EQ(Drovane::F05_flush_to_zero_dx11, 5u);
    EXPECT_EQ(Drovane::F35_suppress_inf_and_nan, 35u);
    EXPECT_EQ(Drovane::F40_pointers32, 40u);
    EXPECT_EQ(Drovane::F60_hw_issue_gx07_3336, 60u);
    EXPECT_EQ(Drovane::NumSubtargetFeatures, 61u);

    std::unique_ptr<DrovaneTargetMachine> D32 = pMachine("Gx02", "", "drovane32---vbs2");
    ASSERT_NE(D32, nullptr);
    EXPECT_TRUE(D32->getSubtargetImpl()->Pointers32);
    std::unique_ptr<DrovaneTargetMachine> Plus =
        pMachine("Gx02", "+pointers32,+suppress-inf-and-nan,-hw_issue_gx02_753");
    ASSERT_NE(Plus, nullptr);
    const DrovaneSubtarget &ST = *Plus->getSubtargetImpl();
    EXPECT_TRUE(ST.Pointers32);
    EXPECT_TRUE(ST.SuppressInfAndNaN);
    EXPECT_FALSE(ST.FlushToZeroDX11);
    EXPECT_FALSE(ST.hw_issue_gx02_753);
    EXPECT_TRUE(ST.getFeatureBits()[Drovane::F40_pointers32]);
    // An unknown feature is ignored; the known ones still count.
    std::unique_ptr<DrovaneTargetMachine> Unknown = pMachine("Gx02", "+nosuchfeature,+flush-to-zero-dx11");
    ASSERT_NE(Unknown, nullptr);
    EXPECT_TRUE(Unknown->getSubtargetImpl()->FlushToZeroDX11);
}

// The GPUs of the compiler's hardware table after Gx06, each with and
// without its revision: the common set and the three features their
// hardware defaults share with the description, no warp width of it.
const char *const LaterProcessors[] = {"Gx07",      "Gx07.r0p0", "Gx07.r0p1", "Gx07.r0p2", "Gx08",      "Gx08.r0p0",
                                       "Gx08.r0p1", "Gx09",      "Gx09.r0p0", "Gx09.r0p1", "Gx09.r1p0", "Gx09.r1p1",
                                       "Gx10",      "Gx10.r0p0", "Gx11",      "Gx11.r0p0", "Gx11.r1p0", "Gx12",
                                       "Gx12.r0p0", "Gx13",      "Gx13.r0p0", "Gx14",      "Gx14.r0p0", "Gx15",
                                       "Gx15.r0p0", "Gx16",      "Gx16.r0p0"};

TEST(DrovaneSubtarget, LaterProcessorRows)
{
    for (const char *Name : LaterProcessors) {
        SCOPED_TRACE(Name);
        std::unique_ptr<DrovaneTargetMachine> TM = pMachine(Name);
        ASSERT_NE(TM, nullptr);
        const DrovaneSubtarget &ST = *TM->getSubtargetImpl();
        EXPECT_EQ(ST.getGPUName(), Name);
        EXPECT_TRUE(ST.arch_fausize64 && ST.arch_tlsinterleave128 && ST.family_drovane && ST.positionvariantepilogue &&
                    ST.hw_issue_errk_2250 && ST.hw_issue_gx01_7788 && ST.hw_issue_gx07_3336);
        EXPECT_TRUE(ST.numregsvsnumthreads && ST.pixelformatdescriptor_v7 && ST.tlsaddresshashing);
        EXPECT_FALSE(ST.arch_warpwidth4 || ST.arch_warpwidth8 || ST.isa_implements_instructions_fp64 ||
                     ST.hw_issue_gx06_1157 || ST.primaryshaderwait67 || ST.isa_implements_64_bit_clauses);
        EXPECT_FALSE(ST.Pointers32 || ST.SuppressInfAndNaN || ST.FlushToZeroDX11);
        EXPECT_NE(ST.getInstrItineraryData()->Itineraries, nullptr);
        // A name without revision implies the set of its revisions.
        std::unique_ptr<DrovaneTargetMachine> Product = pMachine(std::string(Name).substr(0, 4).c_str());
        ASSERT_NE(Product, nullptr);
        EXPECT_EQ(Product->getSubtargetImpl()->getFeatureBits(), ST.getFeatureBits());
    }
}

TEST(DrovaneSubtargetDeathTest, UnknownGPUEndsTheProcess)
{
    EXPECT_DEATH(pMachine("Gx17"), "Gx17: invalid GPU");
    EXPECT_DEATH(pMachine("Gx07.r9p9"), "Gx07.r9p9: invalid GPU");
}

TEST(DrovaneSubtarget, ItinerariesUseUnitsByBit)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx03");
    ASSERT_NE(TM, nullptr);
    const InstrItineraryData *IID = TM->getSubtargetImpl()->getInstrItineraryData();
    const struct {
        unsigned Class;
        unsigned Units; // 0: no stage
    } Rows[] = {{0, 0}, {1, 0}, {2, 0x4}, {3, 0x2}, {4, 0x20}, {5, 0x8}, {6, 0x10}, {7, 0}};
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Class);
        const InstrStage *B = IID->beginStage(R.Class);
        const InstrStage *E = IID->endStage(R.Class);
        if (R.Units == 0) {
            EXPECT_EQ(B, E);
            continue;
        }
        ASSERT_EQ(E - B, 1);
        EXPECT_EQ(B->getUnits(), R.Units);
        EXPECT_EQ(B->getCycles(), 1u);
        EXPECT_EQ(B->getReservationKind(), InstrStage::Required);
        EXPECT_EQ(B->getNextCycles(), 1u);
    }
    const MCSchedModel &Model = TM->getSubtargetImpl()->getSchedModel();
    EXPECT_EQ(Model.IssueWidth, 1u);
    EXPECT_EQ(Model.MicroOpBufferSize, 0u);
    EXPECT_EQ(Model.LoadLatency, 1u);
    EXPECT_EQ(Model.HighLatency, 10u);
    EXPECT_EQ(Model.MispredictPenalty, 10u);
    EXPECT_FALSE(Model.PostRAScheduler);
    EXPECT_FALSE(Model.CompleteModel);
}

TEST(DrovaneSubtarget, DAGSchedulerByLevel)
{
    std::unique_ptr<DrovaneTargetMachine> TM = pMachine("Gx03");
    ASSERT_NE(TM, nullptr);
    RegisterScheduler::FunctionPassCtor Linearize = nullptr;
    for (RegisterScheduler *R = RegisterScheduler::getList(); R != nullptr; R = R->getNext())
        if (R->getName() == "linearize")
            Linearize = R->getCtor();
    ASSERT_NE(Linearize, nullptr);
    const DrovaneSubtarget &ST = *TM->getSubtargetImpl();
    EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::None), Linearize);
    EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Less), Linearize);
    EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Default), &createDrovaneDAGScheduler);
    EXPECT_EQ(ST.getDAGScheduler(CodeGenOpt::Aggressive), &createDrovaneDAGScheduler);
}

TEST(DrovaneSubtarget, ModifierLimitsWithTemporaries)
{
    std::unique_ptr<DrovaneTargetMachine> Limited = pMachine("Gx02");
    std::unique_ptr<DrovaneTargetMachine> Free = pMachine("Gx01");
    ASSERT_NE(Limited, nullptr);
    ASSERT_NE(Free, nullptr);
    const DrovaneSubtarget &L = *Limited->getSubtargetImpl();
    const DrovaneSubtarget &F = *Free->getSubtargetImpl();
    ASSERT_TRUE(L.limitedmodifierswithfmatoaddtemporaries);
    ASSERT_FALSE(F.limitedmodifierswithfmatoaddtemporaries);
    const struct {
        unsigned Opcode;
        unsigned Position;
        unsigned Modifier;
        bool Allowed;
    } Rows[] = {
        {503, 3, 86, true},  {503, 4, 86, false},  {503, 4, 22, false},  {503, 4, 23, true},  {391, 3, 86, false},
        {391, 4, 89, false}, {391, 5, 86, true},   {430, 7, 89, false},  {430, 7, 22, true},  {414, 3, 89, false},
        {416, 3, 86, true},  {504, 4, 180, false}, {509, 4, 26, false},  {509, 3, 26, true},  {512, 4, 52, false},
        {638, 9, 46, false}, {673, 3, 0, false},   {1063, 5, 51, false}, {1063, 5, 50, true}, {500, 4, 86, true},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(testing::Message() << R.Opcode << " " << R.Position << " " << R.Modifier);
        EXPECT_EQ(L.modifierAllowedWithTemporary(drovane_opcode(R.Opcode), R.Position, R.Modifier), R.Allowed);
        EXPECT_TRUE(F.modifierAllowedWithTemporary(drovane_opcode(R.Opcode), R.Position, R.Modifier));
    }
    for (unsigned N : {673u, 674u, 676u, 677u, 1058u, 1059u, 1062u, 1063u}) {
        EXPECT_FALSE(L.opcodeTakesFMAToADDTemporary(drovane_opcode(N)));
        EXPECT_TRUE(F.opcodeTakesFMAToADDTemporary(drovane_opcode(N)));
    }
    EXPECT_TRUE(L.opcodeTakesFMAToADDTemporary(drovane_opcode(675)));
}

TEST(DrovaneTargetMachine, MCOnlyUseGetsTheVbs2ObjectFileInformation)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    MCContext Ctx(TM->getTargetTriple(), TM->getMCAsmInfo(), TM->getMCRegisterInfo(), TM->getMCSubtargetInfo());
    std::unique_ptr<MCObjectFileInfo> Info(getTheDrovaneTarget().createMCObjectFileInfo(Ctx, false));
    ASSERT_NE(Info, nullptr);
    ASSERT_NE(Info->getTextSection(), nullptr);
    EXPECT_TRUE(isa<MCSectionVBS2>(Info->getTextSection()));
    EXPECT_EQ(Info->getDataRelROSection()->getName(), ".data.rel.ro");
    EXPECT_EQ(Info->getReadOnlySection(), nullptr);
    EXPECT_EQ(Info->getDwarfInfoSection(), nullptr);
    // The machine's own lowering makes the same sections for its context.
    TargetLoweringObjectFile *Lowering = TM->getObjFileLowering();
    Lowering->Initialize(Ctx, *TM);
    ASSERT_NE(Lowering->getTextSection(), nullptr);
    EXPECT_TRUE(isa<MCSectionVBS2>(Lowering->getTextSection()));
    EXPECT_EQ(Lowering->getBSSSection()->getName(), ".bss");
    EXPECT_EQ(Lowering->getReadOnlySection(), nullptr);
}

TEST(DrovaneTargetMachine, EmittingAssemblyBuildsThePipelineThroughThePrinter)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    legacy::PassManager PM;
    SmallString<64> Text;
    raw_svector_ostream OS(Text);
    EXPECT_FALSE(TM->addPassesToEmitFile(PM, OS, nullptr, CGFT_AssemblyFile));
}

TEST(DrovaneTargetMachine, SylmarkTargetsKeepTheirMinimalMachine)
{
    std::unique_ptr<TargetMachine> TM = drovane_test_named_machine("sylmark", "sylmark32---vbs2", "Gx07");
    ASSERT_NE(TM, nullptr);
    EXPECT_EQ(TM->createDataLayout().getStringRepresentation(), Layout32);
    // Not a Drovane machine: the Drovane provider gives it no view.
    EXPECT_EQ(vexa::vexa_feature_view(*TM), nullptr);
}

TEST(DrovaneTargetMachine, TheIRPassesSeeTheSubtargetsFlagsThroughTheFeatureView)
{
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"}) {
        SCOPED_TRACE(Triple);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine(Triple, "Gx05", "+hw_issue_errk_2250");
        ASSERT_NE(TM, nullptr);
        const vexa::VexaFeatureView *View = vexa::vexa_feature_view(*TM);
        ASSERT_EQ(View, TM->getFeatureView());
        const DrovaneSubtarget &ST = *TM->getSubtargetImpl();
        EXPECT_EQ(View->hw_issue_errk_2250, 1u);
        EXPECT_EQ(View->family_drovane, 1u);
        EXPECT_EQ(View->isa_implements_instruction_clper, ST.isa_implements_instruction_clper ? 1u : 0u);
        EXPECT_EQ(View->arch_warpwidth4, ST.arch_warpwidth4 ? 1u : 0u);
        EXPECT_EQ(View->arch_warpwidth8, ST.arch_warpwidth8 ? 1u : 0u);
        EXPECT_EQ(View->hw_issue_gx01_8343, ST.hw_issue_gx01_8343 ? 1u : 0u);
        EXPECT_EQ(View->isa_implements_instructions_table2, ST.isa_implements_instructions_table2 ? 1u : 0u);
        for (uint8_t Byte : {View->Byte22, View->Byte28, View->Byte82, View->Byte86, View->Byte88, View->Byte96})
            EXPECT_EQ(Byte, 0u);
    }
    std::unique_ptr<DrovaneTargetMachine> Plain = drovane_test_machine("drovane---vbs2", "Gx05", "-hw_issue_errk_2250");
    ASSERT_NE(Plain, nullptr);
    EXPECT_EQ(vexa::vexa_feature_view(*Plain)->hw_issue_errk_2250, 0u);
    EXPECT_EQ(vexa::vexa_feature_view(*Plain)->hw_issue_gx01_8467, 0u);
    std::unique_ptr<DrovaneTargetMachine> Gx01 = drovane_test_machine("drovane---vbs2", "Gx01");
    ASSERT_NE(Gx01, nullptr);
    EXPECT_EQ(vexa::vexa_feature_view(*Gx01)->hw_issue_gx01_8467, 1u);
}

} // namespace
