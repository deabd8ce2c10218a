#include "compiler/backend/drovane/emit/vexa_llx_vbs2_section.h"

#include <llvm/IR/GlobalObject.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCObjectFileInfo.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <cstring>

namespace llvm {

void MCSectionVBS2::PrintSwitchToSection(const MCAsmInfo &, const Triple &, raw_ostream &OS, const MCExpr *) const
{
    OS << "\t.section\t" << getName();
}

TargetLoweringObjectFileVBS2::~TargetLoweringObjectFileVBS2() = default;

void TargetLoweringObjectFileVBS2::Initialize(MCContext &Ctx, const TargetMachine &TM)
{
    TargetLoweringObjectFile::Initialize(Ctx, TM);
    pSetUpSections(Ctx);
}

void TargetLoweringObjectFileVBS2::initVBS2ObjectFileInfo(MCContext &Ctx, bool PIC, bool LargeCodeModel)
{
    initMCObjectFileInfo(Ctx, PIC, LargeCodeModel);
    pSetUpSections(Ctx);
}

void TargetLoweringObjectFileVBS2::pSetUpSections(MCContext &Ctx)
{
    // LLVM's set-up ran its ELF case; of its sections none is kept.
    MCSection **Owned[] = {&TextSection,
                           &DataSection,
                           &BSSSection,
                           &ReadOnlySection,
                           &LSDASection,
                           &CompactUnwindSection,
                           &DwarfAbbrevSection,
                           &DwarfInfoSection,
                           &DwarfLineSection,
                           &DwarfLineStrSection,
                           &DwarfFrameSection,
                           &DwarfPubTypesSection,
                           &DwarfStrSection,
                           &DwarfLocSection,
                           &DwarfARangesSection,
                           &DwarfRangesSection,
                           &DwarfMacinfoSection,
                           &DwarfMacroSection,
                           &DwarfPubNamesSection,
                           &DwarfDebugNamesSection,
                           &DwarfAccelNamesSection,
                           &DwarfAccelObjCSection,
                           &DwarfAccelNamespaceSection,
                           &DwarfAccelTypesSection,
                           &DwarfInfoDWOSection,
                           &DwarfTypesDWOSection,
                           &DwarfAbbrevDWOSection,
                           &DwarfStrDWOSection,
                           &DwarfLineDWOSection,
                           &DwarfLocDWOSection,
                           &DwarfStrOffDWOSection,
                           &DwarfMacinfoDWOSection,
                           &DwarfMacroDWOSection,
                           &DwarfStrOffSection,
                           &DwarfAddrSection,
                           &DwarfRnglistsSection,
                           &DwarfLoclistsSection,
                           &DwarfRnglistsDWOSection,
                           &DwarfLoclistsDWOSection,
                           &DwarfCUIndexSection,
                           &DwarfTUIndexSection,
                           &DwarfGnuPubNamesSection,
                           &DwarfGnuPubTypesSection,
                           &DwarfSwiftASTSection,
                           &COFFDebugSymbolsSection,
                           &COFFDebugTypesSection,
                           &COFFGlobalTypeHashesSection,
                           &TLSExtraDataSection,
                           &TLSDataSection,
                           &TLSBSSSection,
                           &StackMapSection,
                           &FaultMapSection,
                           &RemarksSection,
                           &EHFrameSection,
                           &StackSizesSection,
                           &PseudoProbeSection,
                           &PseudoProbeDescSection,
                           &DataRelROSection,
                           &MergeableConst4Section,
                           &MergeableConst8Section,
                           &MergeableConst16Section,
                           &MergeableConst32Section,
                           &TLSTLVSection,
                           &CStringSection,
                           &UStringSection,
                           &TextCoalSection,
                           &ConstTextCoalSection,
                           &ConstDataSection,
                           &DataCoalSection,
                           &ConstDataCoalSection,
                           &DataCommonSection,
                           &DataBSSSection,
                           &FourByteConstantSection,
                           &EightByteConstantSection,
                           &SixteenByteConstantSection,
                           &LazySymbolPointerSection,
                           &NonLazySymbolPointerSection,
                           &ThreadLocalPointerSection,
                           &DrectveSection,
                           &PDataSection,
                           &XDataSection,
                           &SXDataSection,
                           &GEHContSection,
                           &GFIDsSection,
                           &GIATsSection,
                           &GLJMPSection,
                           &TOCBaseSection,
                           &ReadOnly8Section,
                           &ReadOnly16Section};
    for (MCSection **S : Owned)
        *S = nullptr;
    DwarfDebugInlineSection = nullptr;
    TLSThreadInitSection = nullptr;
    Swift5ReflectionSections.fill(nullptr);

    // A new context, or this one after a reset: what the table held is gone.
    Sections.clear();
    TableContext = &Ctx;
    BSSSection = getVBS2Section(".bss", SectionKind::getBSS());
    TextSection = getVBS2Section(".text", SectionKind::getText());
    DataSection = getVBS2Section(".data", SectionKind::getData());
    DataRelROSection = getVBS2Section(".data.rel.ro", SectionKind::getReadOnlyWithRel());
}

MCSectionVBS2 *TargetLoweringObjectFileVBS2::getVBS2Section(StringRef Name, SectionKind Kind) const
{
    if (!TableContext)
        return nullptr;
    auto It = Sections.find(Name);
    if (It != Sections.end())
        return It->second;
    // The name is copied into the context's storage, so that it lives exactly
    // as long as the section, whatever the caller's text does.
    StringRef Stored;
    if (!Name.empty()) {
        char *Text = static_cast<char *>(TableContext->allocate(Name.size(), 1));
        std::memcpy(Text, Name.data(), Name.size());
        Stored = StringRef(Text, Name.size());
    }
    MCSectionVBS2 *S = new (*TableContext) MCSectionVBS2(Stored, Kind);
    Sections.emplace(Stored, S);
    return S;
}

MCSection *TargetLoweringObjectFileVBS2::getExplicitSectionGlobal(const GlobalObject *GO, SectionKind Kind,
                                                                  const TargetMachine &) const
{
    StringRef Name = GO ? GO->getSection() : StringRef();
    if (Name == ".bss" || (Name.size() > 4 && Name.startswith(".bss.")))
        Kind = SectionKind::getBSS();
    return getVBS2Section(Name, Kind);
}

MCSection *TargetLoweringObjectFileVBS2::SelectSectionForGlobal(const GlobalObject *, SectionKind Kind,
                                                                const TargetMachine &) const
{
    if (Kind.isText())
        return TextSection;
    if (Kind.isBSS() || Kind.isCommon())
        return BSSSection;
    if (Kind.isReadOnly() || Kind.isData())
        return DataSection;
    // Metadata, thread-local data of every kind (LLVM 14's local
    // zero-initialised one too) and read-only data with relocations.
    return DataRelROSection;
}

} // namespace llvm

namespace vexa {

llvm::MCObjectFileInfo *vexa_create_vbs2_object_file_info(llvm::MCContext &Ctx, bool PIC, bool LargeCodeModel)
{
    auto *Info = new llvm::TargetLoweringObjectFileVBS2();
    Info->initVBS2ObjectFileInfo(Ctx, PIC, LargeCodeModel);
    return Info;
}

} // namespace vexa
