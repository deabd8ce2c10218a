#ifndef VEXA_DROVANE_ASM_BACKEND_H
#define VEXA_DROVANE_ASM_BACKEND_H

// The assembler back end of the Drovane targets: the 58 fixup kinds and
// their application to encoded bytes, no relaxation, no NOP padding; the
// object target writer naming the VBS2 object format.

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCELFObjectWriter.h>
#include <llvm/MC/MCObjectWriter.h>

#include <memory>

namespace llvm {
class MCRegisterInfo;
class MCSubtargetInfo;
class MCTargetOptions;
class Target;
} // namespace llvm

class DrovaneObjectTargetWriter : public llvm::MCELFObjectTargetWriter {
  public:
    explicit DrovaneObjectTargetWriter(bool is64Bit);
    // LLVM's object formats have no VBS2 (its value 5 is Wasm), and LLVM's
    // assembly streamer builds an object writer from the back end even for
    // text output: the writer is an ELF one to LLVM, which never writes
    // with it; the VBS2 streamer makes its own writer.
    llvm::Triple::ObjectFormatType getFormat() const override { return llvm::Triple::ELF; }
    // The format as the driver's triple knows it.
    vexa::triple::ObjectFormatType getVexaFormat() const { return vexa::triple::VBS2; }

  protected:
    // VBS2 output resolves its fixups itself; no ELF relocation is named.
    unsigned getRelocType(llvm::MCContext &Ctx, const llvm::MCValue &Target, const llvm::MCFixup &Fixup,
                          bool IsPCRel) const override;
};

class DrovaneAsmBackend : public llvm::MCAsmBackend {
  public:
    explicit DrovaneAsmBackend(bool is64Bit = true);

    void reset() override {}
    std::unique_ptr<llvm::MCObjectTargetWriter> createObjectTargetWriter() const override;
    unsigned getNumFixupKinds() const override;
    const llvm::MCFixupKindInfo &getFixupKindInfo(llvm::MCFixupKind Kind) const override;
    bool shouldForceRelocation(const llvm::MCAssembler &, const llvm::MCFixup &, const llvm::MCValue &) override
    {
        return false;
    }
    // Reads and writes the bytes the kind patches, no more, and none past
    // the end of the data.
    void applyFixup(const llvm::MCAssembler &Asm, const llvm::MCFixup &Fixup, const llvm::MCValue &Target,
                    llvm::MutableArrayRef<char> Data, uint64_t Value, bool IsResolved,
                    const llvm::MCSubtargetInfo *STI) const override;
    bool mayNeedRelaxation(const llvm::MCInst &, const llvm::MCSubtargetInfo &) const override { return false; }
    bool fixupNeedsRelaxation(const llvm::MCFixup &, uint64_t, const llvm::MCRelaxableFragment *,
                              const llvm::MCAsmLayout &) const override
    {
        return false;
    }
    unsigned getMinimumNopSize() const override { return 1; }
    bool writeNopData(llvm::raw_ostream &, uint64_t, const llvm::MCSubtargetInfo *) const override { return true; }

  private:
    bool Is64Bit;
};

// applyFixup's patch of the bytes at the fixup's offset.
void drovane_apply_fixup_bytes(const llvm::MCFixup &fixup, llvm::MutableArrayRef<char> data, uint64_t value);

llvm::MCAsmBackend *createDrovaneAsmBackend(const llvm::Target &T, const llvm::MCSubtargetInfo &STI,
                                            const llvm::MCRegisterInfo &MRI, const llvm::MCTargetOptions &Options);

#endif
