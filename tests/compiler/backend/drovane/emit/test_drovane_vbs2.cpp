// The VBS2 object path of the Drovane MC layer: the set-up, the assembly
// state, the streamer, the block layout and the writer. No GPU runs the
// code: binaries are read back with the VBS2 reader.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_object_writer.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/mc/vexa_drovane_asm_backend.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_vbs2_records.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

struct DrovaneVbs2Test : ::testing::Test {
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MCContext> MC;
    SmallString<256> Out;
    raw_svector_ostream OS{Out};
    std::unique_ptr<MCStreamer> S;
    LLVMContext IRContext;
    Module M{"vbs2", IRContext};
    unsigned Errors = 0;
    std::string LastError;

    void SetUp() override
    {
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        MC = std::make_unique<MCContext>(TM->getTargetTriple(), TM->getMCAsmInfo(), TM->getMCRegisterInfo(),
                                         TM->getMCSubtargetInfo());
        MC->setDiagnosticHandler([this](const SMDiagnostic &D, bool, const SourceMgr &, std::vector<const MDNode *> &) {
            ++Errors;
            LastError = D.getMessage().str();
        });
        S = drovane_create_vbs2_streamer(*TM, *MC, OS);
        ASSERT_NE(S, nullptr);
    }

    DrovaneVbs2Streamer &streamer() { return static_cast<DrovaneVbs2Streamer &>(*S); }
    DrovaneTargetObjectStreamer &target()
    {
        return static_cast<DrovaneTargetObjectStreamer &>(*S->getTargetStreamer());
    }
    MCVBS2AssemblyState &state() { return *streamer().getState(); }
    MCSymbol *sym(const char *Name) { return MC->getOrCreateSymbol(Name); }
    const MCExpr *ref(const char *Name) { return MCSymbolRefExpr::create(sym(Name), *MC); }

    void code(const char *Name, size_t Bytes, char Fill = 'c')
    {
        // As the printer does: the section, then the function's label.
        target().emitFunctionStart(sym(Name));
        S->emitLabel(sym(Name));
        S->emitBytes(std::string(Bytes, Fill));
    }
    void data(const char *Name, size_t Bytes, uint64_t Alignment)
    {
        target().emitGlobalStart(sym(Name), Alignment, 1);
        S->emitBytes(std::string(Bytes, 'd'));
    }
    // The records of buildTestRecords for Entry, built as the printer's
    // module end builds them.
    DrovaneTestRecords records(const char *Entry)
    {
        DrovaneTestRecords R;
        target().setRecordBuilder(
            [&R, this, Entry](MCVBS2AssemblyState &St, const Module &, void *, cmpbep_pool *Pool, void *) {
                R = drovane_test_records(St, Pool, *MC, {Entry});
                return R.Root;
            });
        target().finishModule(M, *TM, nullptr);
        return R;
    }
    const MCVBS2FinishedSection *block(const char *Name)
    {
        for (const MCVBS2FinishedSection &F : state().Finished)
            if (F.Key == sym(Name))
                return &F;
        return nullptr;
    }
    uint64_t dataOffset(const char *Name)
    {
        for (const auto &E : state().DataOffsets)
            if (E.first == sym(Name))
                return E.second;
        return ~uint64_t(0);
    }
    uint64_t label(const MCVBS2FinishedSection &F, const char *Name)
    {
        uint64_t Offset = ~uint64_t(0);
        MCVBS2AssemblyState::lookupLabel(F.Labels, sym(Name), Offset);
        return Offset;
    }
};

uint32_t le32(const SmallVectorImpl<char> &Code, size_t At)
{
    uint32_t V = 0;
    std::memcpy(&V, Code.data() + At, 4);
    return V;
}

TEST_F(DrovaneVbs2Test, AnEmptyCpuIsTheFirstGpuAndANamedOneStays)
{
    for (const Target *T : {&getTheDrovaneTarget(), &getTheDrovane32Target()}) {
        const char *Triple = T == &getTheDrovaneTarget() ? "drovane---vbs2" : "drovane32---vbs2";
        for (const char *Cpu : {"", "Gx03"}) {
            std::unique_ptr<MCSubtargetInfo> STI(T->createMCSubtargetInfo(Triple, Cpu, ""));
            ASSERT_NE(STI, nullptr);
            EXPECT_EQ(STI->getCPU(), *Cpu ? StringRef(Cpu) : StringRef("Gx01")) << T->getName();
        }
    }
}

TEST_F(DrovaneVbs2Test, ASecondObjectTargetStreamerReplacesAndDestroysTheFirstState)
{
    MCVBS2AssemblyState *First = &state();
    auto Witness = std::make_shared<int>(0);
    First->addCodeCompletion(sym("f"), [Witness](const char *, uint32_t) {});
    ASSERT_EQ(Witness.use_count(), 2);
    drovane_create_object_target_streamer(*S, *TM->getMCSubtargetInfo());
    // The first state's tables, and with them the callable, are gone.
    EXPECT_EQ(Witness.use_count(), 1);
    EXPECT_EQ(state().CodeCompletions.size(), 0u);
    EXPECT_EQ(target().getState(), &state());
    EXPECT_EQ(state().getSectionAlignment(), 16u);
}

TEST_F(DrovaneVbs2Test, GlobalsBeginDataSectionsWithTheirAlignment)
{
    target().emitGlobalStart(sym("plain"), 0, 1);
    target().emitGlobalStart(sym("aligned"), 16, 1);
    target().emitFunctionStart(sym("f"));
    const struct {
        const char *Name;
        uint32_t Kind, Value;
    } Cases[] = {{"plain", 1, 0}, {"aligned", 1, 16}, {"f", 0, 0}};
    for (const auto &C : Cases) {
        auto It = state().Sections.find(sym(C.Name));
        ASSERT_NE(It, state().Sections.end()) << C.Name;
        EXPECT_EQ(It->second->Kind, C.Kind) << C.Name;
        EXPECT_EQ(It->second->Value, C.Value) << C.Name;
    }
}

using DrovaneVbs2DeathTest = DrovaneVbs2Test;

TEST_F(DrovaneVbs2DeathTest, UnsupportedOperationsEndTheCompileByName)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(S->emitAssignment(sym("a"), ref("b")), "EmitAssignment not implemented yet!");
    EXPECT_DEATH(S->emitWeakReference(sym("a"), sym("b")), "EmitWeakReference not implemented yet!");
}

TEST_F(DrovaneVbs2Test, ZeroInitialisedGlobalsFailTheCompileWithoutEndingIt)
{
    target().emitGlobalStart(sym("z"), 4, 1);
    const struct {
        const char *Message;
        std::function<void()> Emit;
    } Cases[] = {
        {"EmitZerofill not implemented yet!", [this] { S->emitZerofill(nullptr, sym("z"), 4, 4); }},
        {"EmitCommonSymbol not implemented yet!", [this] { S->emitCommonSymbol(sym("z"), 4, 4); }},
        {"EmitLocalCommonSymbol not implemented yet!", [this] { S->emitLocalCommonSymbol(sym("z"), 4, 4); }},
    };
    for (const auto &C : Cases) {
        Errors = 0;
        LastError.clear();
        C.Emit();
        EXPECT_EQ(Errors, 1u) << C.Message;
        EXPECT_EQ(LastError, C.Message);
    }
    // Nothing reached the global's section.
    EXPECT_TRUE(state().Sections.at(sym("z"))->Code.empty());
}

TEST_F(DrovaneVbs2Test, AKeyBegunTwiceKeepsOneRecordAndItsFirstKindAndValue)
{
    data("v", 4, 8);
    S->emitLabel(sym("v.inner"));
    target().emitFunctionStart(sym("other"));
    target().emitGlobalStart(sym("v"), 32, 1);
    S->emitBytes("xy");
    ASSERT_EQ(state().Sections.size(), 2u);
    const DrovaneVbs2CodeSection &V = *state().Sections.at(sym("v"));
    EXPECT_EQ(std::string(V.Code.begin(), V.Code.end()), "ddddxy");
    EXPECT_EQ(V.Value, 8u);
    EXPECT_EQ(V.Labels.count(sym("v.inner")), 1u);
}

TEST_F(DrovaneVbs2Test, ALabelKeepsItsFirstOffsetAndOneAtZeroIsPresent)
{
    target().emitFunctionStart(sym("f"));
    S->emitLabel(sym("start"));
    S->emitBytes("abcd");
    S->emitLabel(sym("twice"));
    S->emitBytes("ef");
    S->emitLabel(sym("twice"));
    const DrovaneVbs2Labels &L = state().currentSection()->Labels;
    uint64_t Offset = 99;
    EXPECT_TRUE(MCVBS2AssemblyState::lookupLabel(L, sym("start"), Offset));
    EXPECT_EQ(Offset, 0u);
    EXPECT_TRUE(MCVBS2AssemblyState::lookupLabel(L, sym("twice"), Offset));
    EXPECT_EQ(Offset, 4u);
    EXPECT_FALSE(MCVBS2AssemblyState::lookupLabel(L, sym("never"), Offset));
}

TEST_F(DrovaneVbs2Test, ResetEmptiesAllButTheCurrentKey)
{
    code("f", 40);
    S->emitValue(ref("g"), 4);
    records("f");
    ASSERT_NE(state().getPool()->head, nullptr);
    state().addLabelDistanceCompletion(sym("f"), sym("l"), [](uint64_t) {});
    S->Finish();
    ASSERT_FALSE(state().Finished.empty());
    ASSERT_FALSE(state().ExternalReferences.empty());
    state().reset();
    EXPECT_EQ(state().getRoot(), nullptr);
    EXPECT_TRUE(state().Sections.empty());
    EXPECT_TRUE(state().Finished.empty());
    EXPECT_TRUE(state().DataOffsets.empty());
    EXPECT_TRUE(state().AbsoluteFixups.empty());
    EXPECT_TRUE(state().ExternalReferences.empty());
    EXPECT_TRUE(state().CodeCompletions.empty());
    EXPECT_TRUE(state().DataOffsetCompletions.empty());
    EXPECT_TRUE(state().RelocationCompletions.empty());
    EXPECT_TRUE(state().SymbolFixupCompletions.empty());
    EXPECT_TRUE(state().LabelDistanceCompletions.empty());
    EXPECT_EQ(state().getPool()->head, nullptr);
    EXPECT_EQ(state().getCurrentKey(), sym("f"));
}

TEST_F(DrovaneVbs2Test, DataValuesFillsAndAlignment)
{
    target().emitFunctionStart(sym("f"));
    S->emitIntValue(0x0201, 2);
    S->emitFill(*MCConstantExpr::create(0, *MC), 0xAB);
    S->emitFill(*MCConstantExpr::create(3, *MC), 0x1AB);
    const SmallVectorImpl<char> &Code = state().currentSection()->Code;
    EXPECT_EQ(std::string(Code.begin(), Code.end()), std::string("\x01\x02\xAB\xAB\xAB"));
    EXPECT_TRUE(state().currentSection()->Fixups.empty());
    const struct {
        size_t Before, After;
    } Cases[] = {{40, 48}, {48, 48}, {1, 16}};
    for (const auto &C : Cases) {
        target().emitFunctionStart(sym(("a" + std::to_string(C.Before)).c_str()));
        S->emitBytes(std::string(C.Before, 'x'));
        S->emitValueToAlignment(16, 0x55, 1, 2);
        EXPECT_EQ(state().currentSection()->Code.size(), C.After) << C.Before;
        EXPECT_EQ(state().currentSection()->Code.back(), C.Before == C.After ? 'x' : '\0');
    }
}

TEST_F(DrovaneVbs2Test, ABranchToAnOwnLabelResolvesInsideTheSection)
{
    target().emitFunctionStart(sym("f"));
    S->emitBytes(std::string(16, '\0'));
    S->emitLabel(sym("loop"));
    S->emitBytes(std::string(16, '\0'));
    // A PC-relative operand 8 past the label, patched at offset 4.
    DrovaneVbs2Fixup F;
    F.Expr = DrovaneMCExpr::create(MCBinaryExpr::createAdd(ref("loop"), MCConstantExpr::create(8, *MC), *MC), 0,
                                   DROVANE_EXPR_PCREL, *MC);
    F.Offset = 4;
    F.Kind = FK_Data_4;
    F.Start = 0;
    state().currentSection()->Fixups.push_back(F);
    S->Finish();
    const MCVBS2FinishedSection *B = block("f");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(le32(*B->Code, 4), 16u + 8u - 4u);
    EXPECT_TRUE(state().ExternalReferences.empty());
    EXPECT_TRUE(state().AbsoluteFixups.lookup(sym("f")).empty());
}

TEST_F(DrovaneVbs2Test, DataOnAGlobalGivesFixUpsAndRelocationsByWidth)
{
    // "g" has no section here: the references stay external.
    target().emitFunctionStart(sym("f"));
    S->emitBytes(std::string(16, 'c'));
    S->emitValue(MCBinaryExpr::createAdd(ref("g"), MCConstantExpr::create(12, *MC), *MC), 8);
    S->emitValue(ref("g"), 4);
    S->emitBytes(std::string(4, 'c'));
    records("f");
    S->Finish();
    ASSERT_EQ(Errors, 0u);
    DrovaneVbs2ReadBack R(Out);
    ASSERT_EQ(R.Status, 0u);
    const cmpbe_chunk_EBIN &E = R.binary();
    ASSERT_NE(E.grel, nullptr);
    ASSERT_EQ(E.grel->nof_global_relo, 2u);
    EXPECT_EQ(E.grel->relo[0].offset, 16u);
    EXPECT_EQ(static_cast<int>(E.grel->relo[0].kind), 4);
    EXPECT_EQ(E.grel->relo[1].offset, 24u);
    EXPECT_EQ(static_cast<int>(E.grel->relo[1].kind), 3);
    const cmpbe_chunk_SYMB &G = R.symbol();
    ASSERT_EQ(G.nof_fixp, 2u);
    EXPECT_EQ(G.fixp[0].kind, static_cast<u32>(FK_Data_8));
    EXPECT_EQ(G.fixp[0].offset, 16u);
    EXPECT_EQ(G.fixp[0].value, 12u);
    EXPECT_FALSE(G.fixp[0].needs_high);
    EXPECT_EQ(G.fixp[1].kind, static_cast<u32>(FK_Data_4));
    EXPECT_EQ(G.fixp[1].value, 0u);
    // One section: f's code alone, no data.
    EXPECT_EQ(E.objc.size, 32u);
    EXPECT_EQ(E.data_section_offset, 0xFFFFFFFFu);
}

TEST_F(DrovaneVbs2Test, OneSectionStaysUnpaddedWithoutData)
{
    code("only", 40);
    S->Finish();
    const MCVBS2FinishedSection *B = block("only");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Code->size(), 40u);
    EXPECT_EQ(dataOffset("only"), 0xFFFFFFFFu);
}

TEST_F(DrovaneVbs2Test, AGlobalNoCodeReachesIsNotWritten)
{
    code("f", 48);
    data("v", 8, 0);
    S->Finish();
    ASSERT_EQ(state().Finished.size(), 1u);
    const MCVBS2FinishedSection *B = block("f");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Code->size(), 48u);
    EXPECT_EQ(std::string(B->Code->begin(), B->Code->end()), std::string(48, 'c'));
    EXPECT_EQ(dataOffset("f"), 0xFFFFFFFFu);
}

TEST_F(DrovaneVbs2Test, TheWorkedExampleLaysOutOneHundredTwelveBytes)
{
    code("R", 32, 'r');
    S->emitValue(ref("F"), 4);
    S->emitValue(ref("G"), 4);
    code("F", 20, 'f');
    data("G", 12, 32);
    S->Finish();
    ASSERT_EQ(state().Finished.size(), 1u);
    const MCVBS2FinishedSection *B = block("R");
    ASSERT_NE(B, nullptr);
    const SmallVectorImpl<char> &C = *B->Code;
    ASSERT_EQ(C.size(), 112u);
    EXPECT_EQ(label(*B, "F"), 48u);
    EXPECT_EQ(label(*B, "G"), 96u);
    EXPECT_EQ(dataOffset("R"), 96u);
    const std::string Want = std::string(32, 'r') + std::string(8, '\0') + std::string(8, '\0') + std::string(20, 'f') +
                             std::string(12, '\0') + std::string(16, '\0') + std::string(12, 'd') +
                             std::string(4, '\0');
    std::string Got(C.begin(), C.end());
    // The two data values now hold the labels' offsets.
    EXPECT_EQ(le32(C, 32), 48u);
    EXPECT_EQ(le32(C, 36), 96u);
    Got.replace(32, 8, std::string(8, '\0'));
    EXPECT_TRUE(Got == Want);
    EXPECT_TRUE(state().ExternalReferences.empty());
    EXPECT_EQ(state().AbsoluteFixups.lookup(sym("R")).size(), 2u);
}

TEST_F(DrovaneVbs2Test, BlocksTakeOnlyWhatTheirLeadersReach)
{
    code("a", 48);
    S->emitValue(ref("shared"), 4);
    code("b", 16);
    S->emitValue(ref("shared"), 4);
    data("shared", 4, 8);
    data("unused", 8, 0);
    S->Finish();
    ASSERT_EQ(state().Finished.size(), 2u);
    const struct {
        const char *Leader;
        uint64_t Size, Data;
    } Cases[] = {{"a", 80, 64}, {"b", 48, 32}};
    for (const auto &C : Cases) {
        const MCVBS2FinishedSection *B = block(C.Leader);
        ASSERT_NE(B, nullptr) << C.Leader;
        // The global's own copy at a multiple of 16 though its alignment is 8.
        EXPECT_EQ(B->Code->size(), C.Size) << C.Leader;
        EXPECT_EQ(dataOffset(C.Leader), C.Data) << C.Leader;
        EXPECT_EQ(label(*B, "shared"), C.Data) << C.Leader;
        EXPECT_EQ(label(*B, "unused"), ~uint64_t(0)) << C.Leader;
    }
}

TEST_F(DrovaneVbs2Test, AnEntryAnotherFunctionCallsLeadsItsOwnBlock)
{
    code("caller", 16);
    S->emitValue(ref("kernel"), 4);
    code("kernel", 16);
    records("kernel");
    S->Finish();
    ASSERT_EQ(Errors, 0u);
    const MCVBS2FinishedSection *Own = block("kernel");
    ASSERT_NE(Own, nullptr);
    EXPECT_EQ(Own->Code->size(), 16u);
    const MCVBS2FinishedSection *Caller = block("caller");
    ASSERT_NE(Caller, nullptr);
    EXPECT_EQ(label(*Caller, "kernel"), 32u);
    DrovaneVbs2ReadBack R(Out);
    ASSERT_EQ(R.Status, 0u);
    EXPECT_EQ(R.binary().objc.size, 16u);
}

TEST_F(DrovaneVbs2Test, AnEntryReferringToItselfLeadsItsBlock)
{
    code("self", 16);
    S->emitValue(MCBinaryExpr::createAdd(ref("self"), MCConstantExpr::create(4, *MC), *MC), 4);
    // A second section, so that the blocks are formed by reference.
    data("unused", 4, 0);
    records("self");
    S->Finish();
    ASSERT_EQ(Errors, 0u);
    const MCVBS2FinishedSection *B = block("self");
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(B->Code->size(), 32u);
    EXPECT_EQ(le32(*B->Code, 16), 4u);
    EXPECT_TRUE(state().ExternalReferences.empty());
    DrovaneVbs2ReadBack R(Out);
    ASSERT_EQ(R.Status, 0u);
    EXPECT_EQ(R.binary().objc.size, 32u);
}

// A kernel another function calls is in two blocks: its own, laid out first,
// and the caller's. The caller's copy is the kernel's own code, not its grown
// block, and its references resolve to the caller's copies.
TEST_F(DrovaneVbs2Test, ASectionInTwoBlocksBringsOnlyItsOwnCodeAndLists)
{
    code("a_kernel", 16);
    S->emitLabel(sym("a_kernel.inner"));
    S->emitValue(ref("d"), 4);
    code("b_caller", 16);
    S->emitValue(ref("a_kernel"), 4);
    data("d", 4, 0);
    records("a_kernel");
    S->Finish();
    ASSERT_EQ(Errors, 0u);
    const struct {
        const char *Leader;
        uint64_t Size, Kernel, Data;
    } Cases[] = {{"a_kernel", 48, 0, 32}, {"b_caller", 80, 32, 64}};
    for (const auto &C : Cases) {
        const MCVBS2FinishedSection *B = block(C.Leader);
        ASSERT_NE(B, nullptr) << C.Leader;
        EXPECT_EQ(B->Code->size(), C.Size) << C.Leader;
        EXPECT_EQ(dataOffset(C.Leader), C.Data) << C.Leader;
        EXPECT_EQ(label(*B, "d"), C.Data) << C.Leader;
        EXPECT_EQ(label(*B, "a_kernel.inner"), C.Kernel + 16) << C.Leader;
        // The kernel's value names the global's copy in this block.
        EXPECT_EQ(le32(*B->Code, C.Kernel + 16), C.Data) << C.Leader;
    }
    EXPECT_EQ(le32(*block("b_caller")->Code, 16), 32u);
    EXPECT_TRUE(state().ExternalReferences.empty());
    DrovaneVbs2ReadBack R(Out);
    ASSERT_EQ(R.Status, 0u);
    EXPECT_EQ(R.binary().objc.size, 48u);
}

// A leader without code: the global it refers to sits at offset 0, and that
// is still its label and the block's data offset.
TEST_F(DrovaneVbs2Test, DataAfterALeaderOfNoBytesKeepsItsLabelAndOffset)
{
    code("empty", 0);
    // A reference that took no bytes, as no streamer operation makes one.
    state().currentSection()->Referenced.insert(sym("v"));
    data("v", 8, 0);
    S->emitLabel(sym("v.inner"));
    S->emitBytes("xy");
    S->Finish();
    const MCVBS2FinishedSection *B = block("empty");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Code->size(), 16u);
    EXPECT_EQ(label(*B, "v"), 0u);
    EXPECT_EQ(label(*B, "v.inner"), 8u);
    EXPECT_EQ(label(*B, "empty"), 0u);
    EXPECT_EQ(dataOffset("empty"), 0u);
}

TEST_F(DrovaneVbs2Test, CompletionsWithoutTheirValuesAreHandledAlone)
{
    code("f", 16);
    records("f");
    unsigned FixupCalls = 0;
    uint64_t Distance = 7;
    state().addSymbolFixupCompletion(sym("nobody"), [&](const MCVBS2ExternalReferences &) { ++FixupCalls; });
    state().addLabelDistanceCompletion(sym("f"), sym("missing"), [&](uint64_t V) { Distance = V; });
    // The first registration for a key wins.
    state().addLabelDistanceCompletion(sym("f"), sym("missing"), [&](uint64_t) { Distance = 99; });
    S->Finish();
    EXPECT_EQ(FixupCalls, 0u);
    EXPECT_EQ(Distance, 0u);
}

TEST_F(DrovaneVbs2Test, WithoutRecordsNothingIsWritten)
{
    code("f", 16);
    S->Finish();
    EXPECT_EQ(Errors, 0u);
    EXPECT_TRUE(Out.empty());
}

TEST_F(DrovaneVbs2Test, RecordsThatCannotBeWrittenFailTheCompileWithNoBytes)
{
    code("f", 16);
    DrovaneTestRecords R = records("f");
    ASSERT_NE(R.Root, nullptr);
    // An out-of-range enumeration: the serialisation refuses it.
    R.Symbol->type.tpge->scalar_type = static_cast<cmpbe_chunk_TPGE_scalar_type>(200);
    S->Finish();
    EXPECT_EQ(Errors, 1u);
    EXPECT_TRUE(MC->hadError());
    EXPECT_TRUE(Out.empty());
}

TEST_F(DrovaneVbs2Test, ElfOutputIsRefused)
{
    const Target &T = TM->getTarget();
    const MCSubtargetInfo &STI = *TM->getMCSubtargetInfo();
    std::unique_ptr<MCAsmBackend> Backend(T.createMCAsmBackend(STI, *TM->getMCRegisterInfo(), TM->Options.MCOptions));
    std::unique_ptr<MCCodeEmitter> Emitter(T.createMCCodeEmitter(*TM->getMCInstrInfo(), *TM->getMCRegisterInfo(), *MC));
    SmallString<64> Elf;
    raw_svector_ostream ElfOS(Elf);
    std::unique_ptr<MCObjectWriter> Writer = Backend->createObjectWriter(ElfOS);
    std::unique_ptr<MCStreamer> E(T.createMCObjectStreamer(TM->getTargetTriple(), *MC, std::move(Backend),
                                                           std::move(Writer), std::move(Emitter), STI, false, false,
                                                           false));
    ASSERT_NE(E, nullptr);
    auto *TS = static_cast<DrovaneTargetObjectStreamer *>(E->getTargetStreamer());
    ASSERT_NE(TS, nullptr);
    EXPECT_EQ(TS->getState(), nullptr);
    TS->emitFunctionStart(sym("f"));
    E->emitBytes("code");
    E->Finish();
    EXPECT_EQ(Errors, 1u);
    EXPECT_TRUE(Elf.empty());
}

} // namespace
