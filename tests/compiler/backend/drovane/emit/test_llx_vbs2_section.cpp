#include "compiler/backend/drovane/emit/vexa_llx_vbs2_section.h"

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCObjectFileInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSectionELF.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

// A vbs2 context and its lowering, initialised as MC-only use does. The
// host's target machine stands in where LLVM's signatures ask for one: the
// lowering does not read it.
class LlxVbs2Section : public ::testing::Test {
  protected:
    void SetUp() override
    {
        LLVMInitializeX86TargetInfo();
        LLVMInitializeX86Target();
        LLVMInitializeX86TargetMC();
        std::string Error;
        const Target *T = TargetRegistry::lookupTarget("x86_64-unknown-linux-gnu", Error);
        ASSERT_NE(T, nullptr) << Error;
        TM.reset(T->createTargetMachine("x86_64-unknown-linux-gnu", "x86-64", "", TargetOptions(), None));
        ASSERT_NE(TM, nullptr);
        Ctx = std::make_unique<MCContext>(Triple("drovane---vbs2"), &MAI, nullptr, nullptr);
        Lowering.reset(
            static_cast<TargetLoweringObjectFileVBS2 *>(vexa::vexa_create_vbs2_object_file_info(*Ctx, false, false)));
        M = std::make_unique<Module>("m", LLVMCtx);
        M->setDataLayout(TM->createDataLayout());
    }

    void TearDown() override
    {
        M.reset();
        Lowering.reset();
        Ctx.reset();
        TM.reset();
    }

    GlobalVariable *global(Type *Ty, Constant *Init, bool IsConstant, GlobalValue::LinkageTypes Linkage,
                           const char *Section = nullptr, bool ThreadLocal = false)
    {
        auto *GV = new GlobalVariable(*M, Ty, IsConstant, Linkage, Init, "g");
        if (Section)
            GV->setSection(Section);
        if (ThreadLocal)
            GV->setThreadLocal(true);
        return GV;
    }

    MCSection *place(const GlobalVariable *GV)
    {
        return Lowering->SectionForGlobal(GV, TargetLoweringObjectFile::getKindForGlobal(GV, *TM), *TM);
    }

    MCAsmInfo MAI;
    std::unique_ptr<TargetMachine> TM;
    std::unique_ptr<MCContext> Ctx;
    std::unique_ptr<TargetLoweringObjectFileVBS2> Lowering;
    LLVMContext LLVMCtx;
    std::unique_ptr<Module> M;
};

TEST_F(LlxVbs2Section, TheFirstRequestDecidesTheKind)
{
    MCSectionVBS2 *First = Lowering->getVBS2Section(".bss.first", SectionKind::getBSS());
    MCSectionVBS2 *Second = Lowering->getVBS2Section(".bss.first", SectionKind::getData());
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First, Second);
    EXPECT_TRUE(First->getKind().isBSS());
    // The standard ".bss", asked with Data, is the BSS section made first.
    MCSectionVBS2 *Bss = Lowering->getVBS2Section(".bss", SectionKind::getData());
    EXPECT_EQ(Bss, Lowering->getBSSSection());
    EXPECT_TRUE(Bss->getKind().isBSS());
}

TEST_F(LlxVbs2Section, NamesDifferingInLengthAreTwoEntriesTheShorterFirst)
{
    MCSection *Data = Lowering->getVBS2Section(".data", SectionKind::getData());
    MCSection *RelRo = Lowering->getVBS2Section(".data.rel.ro", SectionKind::getData());
    EXPECT_NE(Data, RelRo);
    EXPECT_EQ(Data, Lowering->getDataSection());
    EXPECT_EQ(RelRo, Lowering->getDataRelROSection());
    EXPECT_TRUE(RelRo->getKind().isReadOnlyWithRel());
    EXPECT_EQ(Lowering->getVBS2SectionCount(), 4u);
    EXPECT_LT(StringRef(".data"), StringRef(".data.rel.ro"));
}

TEST_F(LlxVbs2Section, SectionsAreOfTheirOwnVariantAndCopyTheirNames)
{
    std::string Name = ".bss.shared";
    MCSectionVBS2 *S = Lowering->getVBS2Section(Name, SectionKind::getBSS());
    Name.assign("overwritten");
    EXPECT_EQ(S->getName(), ".bss.shared");
    EXPECT_TRUE(isa<MCSectionVBS2>(static_cast<MCSection *>(S)));
    EXPECT_FALSE(isa<MCSectionELF>(static_cast<MCSection *>(S)));
    EXPECT_FALSE(S->UseCodeAlign());
    EXPECT_FALSE(S->isVirtualSection());
    EXPECT_EQ(Lowering->getVBS2Section(".bss.shared", SectionKind::getData()), S);
}

TEST_F(LlxVbs2Section, SwitchingToTextWritesTheDirectiveWithoutALineEnd)
{
    std::string Text;
    raw_string_ostream OS(Text);
    Lowering->getTextSection()->PrintSwitchToSection(MAI, Triple("drovane---vbs2"), OS, nullptr);
    OS.flush();
    EXPECT_EQ(Text, "\t.section\t.text");
}

TEST_F(LlxVbs2Section, TheObjectFileInformationHoldsTheFourSectionsOnly)
{
    const MCObjectFileInfo &Info = *Lowering;
    const struct {
        MCSection *Section;
        const char *Name;
        bool (SectionKind::*Is)() const;
    } Standard[] = {
        {Info.getBSSSection(), ".bss", &SectionKind::isBSS},
        {Info.getTextSection(), ".text", &SectionKind::isText},
        {Info.getDataSection(), ".data", &SectionKind::isData},
        {Info.getDataRelROSection(), ".data.rel.ro", &SectionKind::isReadOnlyWithRel},
    };
    for (const auto &S : Standard) {
        SCOPED_TRACE(S.Name);
        ASSERT_NE(S.Section, nullptr);
        EXPECT_TRUE(isa<MCSectionVBS2>(S.Section));
        EXPECT_EQ(S.Section->getName(), S.Name);
        EXPECT_TRUE((S.Section->getKind().*S.Is)());
    }
    const MCSection *Absent[] = {
        Info.getReadOnlySection(),         Info.getDwarfInfoSection(),    Info.getDwarfLineSection(),
        Info.getDwarfAbbrevSection(),      Info.getDwarfStrSection(),     Info.getDwarfFrameSection(),
        Info.getEHFrameSection(),          Info.getLSDASection(),         Info.getTLSDataSection(),
        Info.getTLSBSSSection(),           Info.getStackMapSection(),     Info.getMergeableConst4Section(),
        Info.getMergeableConst16Section(), Info.getCompactUnwindSection()};
    for (const MCSection *S : Absent)
        EXPECT_EQ(S, nullptr);
}

TEST_F(LlxVbs2Section, InitialisingAgainForAResetContextMakesNewSections)
{
    Lowering->getVBS2Section(".bss.shared", SectionKind::getBSS());
    EXPECT_EQ(Lowering->getVBS2SectionCount(), 5u);
    Ctx->reset();
    Lowering->Initialize(*Ctx, *TM);
    EXPECT_EQ(Lowering->getVBS2SectionCount(), 4u);
    ASSERT_NE(Lowering->getTextSection(), nullptr);
    EXPECT_EQ(Lowering->getTextSection()->getName(), ".text");
    MCSection *Again = Lowering->getVBS2Section(".bss.shared", SectionKind::getData());
    ASSERT_NE(Again, nullptr);
    // The entry made before the reset, of kind BSS, is gone.
    EXPECT_TRUE(Again->getKind().isData());
    EXPECT_EQ(Lowering->getVBS2SectionCount(), 5u);
    EXPECT_EQ(Lowering->getReadOnlySection(), nullptr);
    EXPECT_EQ(Lowering->getDwarfInfoSection(), nullptr);
}

TEST_F(LlxVbs2Section, ExplicitSectionNames)
{
    Type *I32 = Type::getInt32Ty(LLVMCtx);
    Constant *One = ConstantInt::get(I32, 1);

    // ".bss." and more forces BSS on a Data global, in a section of its own.
    MCSection *Shared = place(global(I32, One, false, GlobalValue::ExternalLinkage, ".bss.shared"));
    EXPECT_EQ(Shared->getName(), ".bss.shared");
    EXPECT_TRUE(Shared->getKind().isBSS());
    EXPECT_NE(Shared, Lowering->getBSSSection());

    // ".bssx" is not ".bss": the global keeps its own kind.
    MCSection *Bssx = place(global(I32, One, false, GlobalValue::ExternalLinkage, ".bssx"));
    EXPECT_EQ(Bssx->getName(), ".bssx");
    EXPECT_TRUE(Bssx->getKind().isData());

    // ".bss" itself is the standard section.
    EXPECT_EQ(place(global(I32, One, false, GlobalValue::ExternalLinkage, ".bss")), Lowering->getBSSSection());
    // Any other name keeps the kind too; a second global of it shares it.
    MCSection *Own = place(global(I32, One, true, GlobalValue::ExternalLinkage, "own"));
    EXPECT_TRUE(Own->getKind().isReadOnly());
    EXPECT_EQ(place(global(I32, ConstantInt::get(I32, 0), false, GlobalValue::ExternalLinkage, "own")), Own);
}

TEST_F(LlxVbs2Section, PlacementByKind)
{
    Type *I32 = Type::getInt32Ty(LLVMCtx);
    Constant *Zero = ConstantInt::get(I32, 0);
    Constant *One = ConstantInt::get(I32, 1);
    Constant *Text = ConstantDataArray::getString(LLVMCtx, "text");

    EXPECT_EQ(place(global(I32, One, false, GlobalValue::ExternalLinkage, nullptr, true)),
              Lowering->getDataRelROSection());
    // LLVM 14's local zero-initialised thread-local kind goes with the others.
    GlobalVariable *LocalTls = global(I32, Zero, false, GlobalValue::InternalLinkage, nullptr, true);
    EXPECT_TRUE(TargetLoweringObjectFile::getKindForGlobal(LocalTls, *TM).isThreadBSSLocal());
    EXPECT_EQ(place(LocalTls), Lowering->getDataRelROSection());
    EXPECT_EQ(place(global(I32, Zero, false, GlobalValue::ExternalLinkage)), Lowering->getBSSSection());
    EXPECT_EQ(place(global(I32, One, false, GlobalValue::ExternalLinkage)), Lowering->getDataSection());
    GlobalVariable *String = global(Text->getType(), Text, true, GlobalValue::PrivateLinkage);
    String->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
    EXPECT_TRUE(TargetLoweringObjectFile::getKindForGlobal(String, *TM).isMergeableCString());
    EXPECT_EQ(place(String), Lowering->getDataSection());
}

TEST_F(LlxVbs2Section, TheKindTable)
{
    const struct {
        SectionKind Kind;
        int Section; // 0 text, 1 bss, 2 data, 3 data.rel.ro
    } Rows[] = {
        {SectionKind::getText(), 0},
        {SectionKind::getExecuteOnly(), 0},
        {SectionKind::getBSS(), 1},
        {SectionKind::getBSSLocal(), 1},
        {SectionKind::getBSSExtern(), 1},
        {SectionKind::getCommon(), 1},
        {SectionKind::getReadOnly(), 2},
        {SectionKind::getMergeable1ByteCString(), 2},
        {SectionKind::getMergeable2ByteCString(), 2},
        {SectionKind::getMergeable4ByteCString(), 2},
        {SectionKind::getMergeableConst4(), 2},
        {SectionKind::getMergeableConst8(), 2},
        {SectionKind::getMergeableConst16(), 2},
        {SectionKind::getMergeableConst32(), 2},
        {SectionKind::getData(), 2},
        {SectionKind::getMetadata(), 3},
        {SectionKind::getThreadBSS(), 3},
        {SectionKind::getThreadBSSLocal(), 3},
        {SectionKind::getThreadData(), 3},
        {SectionKind::getReadOnlyWithRel(), 3},
    };
    MCSection *Sections[] = {Lowering->getTextSection(), Lowering->getBSSSection(), Lowering->getDataSection(),
                             Lowering->getDataRelROSection()};
    int Row = 0;
    for (const auto &R : Rows) {
        SCOPED_TRACE(Row++);
        EXPECT_EQ(Lowering->SelectSectionForGlobal(nullptr, R.Kind, *TM), Sections[R.Section]);
    }
    // Constants and jump tables have no read-only section to go to.
    Type *I32 = Type::getInt32Ty(LLVMCtx);
    Align A(4);
    EXPECT_EQ(Lowering->getSectionForConstant(M->getDataLayout(), SectionKind::getMergeableConst4(),
                                              ConstantInt::get(I32, 7), A),
              Lowering->getDataSection());
    Function *F =
        Function::Create(FunctionType::get(Type::getVoidTy(LLVMCtx), false), GlobalValue::ExternalLinkage, "f", *M);
    EXPECT_EQ(Lowering->getSectionForJumpTable(*F, *TM), Lowering->getDataSection());
}

} // namespace
