// The Drovane assembler back end and object target writer.

#include "compiler/backend/drovane/mc/vexa_drovane_asm_backend.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"

#include <llvm/BinaryFormat/ELF.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/Support/Endian.h>

#include <algorithm>

using namespace llvm;

DrovaneObjectTargetWriter::DrovaneObjectTargetWriter(bool is64Bit)
    : MCELFObjectTargetWriter(is64Bit, ELF::ELFOSABI_NONE, ELF::EM_NONE, false)
{
}

unsigned DrovaneObjectTargetWriter::getRelocType(MCContext &, const MCValue &, const MCFixup &, bool) const
{
    return ELF::R_X86_64_NONE;
}

DrovaneAsmBackend::DrovaneAsmBackend(bool is64Bit) : MCAsmBackend(support::little), Is64Bit(is64Bit) {}

std::unique_ptr<MCObjectTargetWriter> DrovaneAsmBackend::createObjectTargetWriter() const
{
    return std::make_unique<DrovaneObjectTargetWriter>(Is64Bit);
}

unsigned DrovaneAsmBackend::getNumFixupKinds() const
{
    return DROVANE_NUM_FIXUP_KINDS;
}

const MCFixupKindInfo &DrovaneAsmBackend::getFixupKindInfo(MCFixupKind Kind) const
{
    if (Kind < FirstTargetFixupKind)
        return MCAsmBackend::getFixupKindInfo(Kind);
    return drovane_fixup_kind_info(Kind);
}

void DrovaneAsmBackend::applyFixup(const MCAssembler &, const MCFixup &Fixup, const MCValue &,
                                   MutableArrayRef<char> Data, uint64_t Value, bool, const MCSubtargetInfo *) const
{
    drovane_apply_fixup_bytes(Fixup, Data, Value);
}

void drovane_apply_fixup_bytes(const MCFixup &Fixup, MutableArrayRef<char> Data, uint64_t Value)
{
    uint64_t Offset = Fixup.getOffset();
    if (Offset >= Data.size())
        return;
    size_t Size = std::min<size_t>(drovane_fixup_patch_size(Fixup.getKind()), Data.size() - Offset);
    uint8_t Bytes[8] = {};
    std::copy_n(Data.begin() + Offset, Size, Bytes);
    uint64_t Word = support::endian::read64le(Bytes);
    drovane_apply_fixup_value(Fixup, &Word, Value);
    support::endian::write64le(Bytes, Word);
    std::copy_n(Bytes, Size, Data.begin() + Offset);
}

MCAsmBackend *createDrovaneAsmBackend(const Target &, const MCSubtargetInfo &STI, const MCRegisterInfo &,
                                      const MCTargetOptions &)
{
    return new DrovaneAsmBackend(!vexa::triple::isArch32Bit(STI.getTargetTriple()));
}
