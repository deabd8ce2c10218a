#ifndef VEXA_LLX_VBS2_SECTION_H
#define VEXA_LLX_VBS2_SECTION_H

// Sections of the vbs2 object format and the object-file lowering that
// places globals into them.
//
// LLVM 14's MC layer stays as it is, so the pieces that would live in it
// live here instead: the section class carries a variant value of its own
// that none of LLVM's section casts accepts, and the table of a context's
// sections belongs to the lowering, which in LLVM 14 is the code generator's
// MCObjectFileInfo and is initialised for every context the code generator
// starts. That initialisation empties the table, so no section outlives a
// reset of its context in it.

#include <llvm/ADT/StringRef.h>
#include <llvm/MC/MCSection.h>
#include <llvm/MC/SectionKind.h>
#include <llvm/Target/TargetLoweringObjectFile.h>

#include <map>

namespace llvm {

class MCContext;
class MCObjectFileInfo;

class MCSectionVBS2 final : public MCSection {
  public:
    // The variant of these sections: past LLVM 14's last one (SV_XCOFF).
    static constexpr SectionVariant SV_VBS2 = static_cast<SectionVariant>(SV_XCOFF + 1);

    // Writes "\t.section\t" and the name, nothing else.
    void PrintSwitchToSection(const MCAsmInfo &MAI, const Triple &T, raw_ostream &OS,
                              const MCExpr *Subsection) const override;
    bool UseCodeAlign() const override { return false; }
    bool isVirtualSection() const override { return false; }

    static bool classof(const MCSection *S) { return S->getVariant() == SV_VBS2; }

  private:
    friend class TargetLoweringObjectFileVBS2;
    // Sections come from the context's allocator and are released with it;
    // the name is a copy in the same allocator.
    MCSectionVBS2(StringRef Name, SectionKind K) : MCSection(SV_VBS2, Name, K, nullptr) {}
};

class TargetLoweringObjectFileVBS2 final : public TargetLoweringObjectFile {
  public:
    ~TargetLoweringObjectFileVBS2() override;

    // The base set-up (which LLVM runs as ELF, the format it reads in a
    // vbs2 triple), then the vbs2 case below.
    void Initialize(MCContext &Ctx, const TargetMachine &TM) override;

    // The vbs2 case of the object-file information, for MC-only use as
    // well: the table is emptied, ".bss", ".text", ".data" and
    // ".data.rel.ro" are made in this order, and every other section of
    // the object-file information is null.
    void initVBS2ObjectFileInfo(MCContext &Ctx, bool PIC, bool LargeCodeModel);

    // The section of that name, made with Kind on the first request; later
    // requests get it whatever their kind. Null only before the lowering
    // has been initialised for a context.
    MCSectionVBS2 *getVBS2Section(StringRef Name, SectionKind Kind) const;
    size_t getVBS2SectionCount() const { return Sections.size(); }

    // ".bss" or a name beginning with ".bss." forces the kind BSS.
    MCSection *getExplicitSectionGlobal(const GlobalObject *GO, SectionKind Kind,
                                        const TargetMachine &TM) const override;
    // By the kind alone, into the four standard sections.
    MCSection *SelectSectionForGlobal(const GlobalObject *GO, SectionKind Kind, const TargetMachine &TM) const override;

  private:
    void pSetUpSections(MCContext &Ctx);

    MCContext *TableContext = nullptr;
    // Ordered byte-wise, a proper prefix first; the keys are the sections'
    // own names.
    mutable std::map<StringRef, MCSectionVBS2 *> Sections;
};

} // namespace llvm

namespace vexa {

// The object-file information of a vbs2 triple for MC-only use, in the form
// TargetRegistry::RegisterMCObjectFileInfo takes.
llvm::MCObjectFileInfo *vexa_create_vbs2_object_file_info(llvm::MCContext &Ctx, bool PIC, bool LargeCodeModel);

} // namespace vexa

#endif
