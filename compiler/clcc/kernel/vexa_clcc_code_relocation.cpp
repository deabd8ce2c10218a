// Target names of a configuration and the relocation of compiled Drovane
// code through the target's assembler back end.

#include <llvm/ADT/SmallString.h>
#include <llvm/MC/MCAsmBackend.h>
#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCCodeEmitter.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCObjectWriter.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/MCValue.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>

#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_code_relocation.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace clcc {

namespace {

// Whether the back end encodes the kind: its data kinds and its own target
// kinds. Every other generic kind would overwrite a whole word.
bool clccp_known_kind(const llvm::MCAsmBackend &backend, uint32_t kind)
{
    if (kind >= llvm::FK_Data_1 && kind <= llvm::FK_Data_8)
        return true;
    return kind >= llvm::FirstTargetFixupKind && kind - llvm::FirstTargetFixupKind < backend.getNumFixupKinds();
}

// Entries come from program binaries as they are: every one must name a
// kind the back end has and a field inside the code before any is written.
bool clccp_entries_fit(const llvm::MCAsmBackend &backend, const code_relocation *entries, uint32_t count,
                       uint64_t code_size)
{
    if (entries == nullptr && count != 0)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const code_relocation &e = entries[i];
        if (!clccp_known_kind(backend, e.fixup_kind))
            return false;
        const uint64_t end = uint64_t(e.offset) + drovane_fixup_patch_size(e.fixup_kind);
        if (end > code_size)
            return false;
    }
    return true;
}

} // namespace

llvm::Triple target_triple_for_config(const target_config &config)
{
    const bool drovane = hwfeat_has_feature(config.features, HWFEAT_FAMILY_DROVANE) != 0;
    const bool sylmark = hwfeat_has_feature(config.features, HWFEAT_FAMILY_SYLMARK) != 0;
    if (!drovane && !sylmark)
        return llvm::Triple();
    if (config.address_bits == 64)
        return llvm::Triple(drovane ? "drovane" : "sylmark");
    if (config.address_bits == 32)
        return llvm::Triple(drovane ? "drovane32" : "sylmark32");
    return llvm::Triple();
}

const char *gpu_revision_cpu_name(uint32_t gpu_id)
{
    return hwfeat_get_revision_name(gpu_id);
}

uint32_t apply_code_relocations(const target_config &config, const code_relocation *entries, uint32_t count,
                                uint64_t base, uint8_t *code, uint64_t code_size)
{
    vexa_drovane_register_targets();

    const llvm::Triple triple = target_triple_for_config(config);
    const vexa::triple::ArchType arch = vexa::triple::getArch(triple);
    // Sylmark code is not patched here, and a configuration of neither
    // family has no code to patch.
    if (!vexa::triple::isDrovaneArch(arch))
        return CLCC_STATUS_SUCCESS;
    // The own targets match no triple; they are found by architecture name.
    std::string error;
    llvm::Triple lookup_triple = triple;
    const llvm::Target *target =
        llvm::TargetRegistry::lookupTarget(vexa::triple::getArchTypeName(arch).str(), lookup_triple, error);
    if (target == nullptr || !target->hasTargetMachine())
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    const char *cpu = gpu_revision_cpu_name(config.gpu_id);
    const std::string features = target_feature_string(config);

    std::unique_ptr<llvm::TargetMachine> machine(
        target->createTargetMachine(triple.str(), cpu != nullptr ? cpu : "", features, llvm::TargetOptions(),
                                    llvm::None, llvm::CodeModel::Small, llvm::CodeGenOpt::Default, false));
    if (machine == nullptr)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    const llvm::MCSubtargetInfo &subtarget = *machine->getMCSubtargetInfo();
    llvm::MCContext context(machine->getTargetTriple(), machine->getMCAsmInfo(), machine->getMCRegisterInfo(),
                            &subtarget);
    const llvm::MCTargetOptions options;
    std::unique_ptr<llvm::MCAsmBackend> backend(
        target->createMCAsmBackend(subtarget, *machine->getMCRegisterInfo(), options));
    // Without the back end no field can be encoded; nothing is written.
    if (backend == nullptr)
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    std::unique_ptr<llvm::MCCodeEmitter> emitter(
        target->createMCCodeEmitter(*machine->getMCInstrInfo(), *machine->getMCRegisterInfo(), context));
    llvm::SmallString<0> scratch;
    llvm::raw_svector_ostream scratch_stream(scratch);
    std::unique_ptr<llvm::MCObjectWriter> writer = backend->createObjectWriter(scratch_stream);
    llvm::MCAsmBackend &applier = *backend;
    llvm::MCAssembler assembler(context, std::move(backend), std::move(emitter), std::move(writer));

    if (code == nullptr)
        return CLCC_STATUS_SUCCESS;
    if (!clccp_entries_fit(applier, entries, count, code_size))
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    const llvm::MCExpr *value = llvm::MCConstantExpr::create(static_cast<int64_t>(base), context);
    llvm::MutableArrayRef<char> data(reinterpret_cast<char *>(code), static_cast<size_t>(code_size));
    for (uint32_t i = 0; i < count; i++) {
        const code_relocation &e = entries[i];
        const llvm::MCFixup fixup =
            llvm::MCFixup::create(e.offset, value, static_cast<llvm::MCFixupKind>(e.fixup_kind));
        uint64_t v = base + e.addend;
        if (e.high_half != 0)
            v >>= 32;
        applier.applyFixup(assembler, fixup, llvm::MCValue(), data, v, false, nullptr);
    }
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
