// The kernel lowering's assembler: the Drovane target of the record's GPU
// revision, and the back end's text assembler over the text.

#include <llvm/ADT/StringRef.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/drovane/emit/vexa_drovane_text_assembler.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace clcc {

// Turns assembly text into one run of machine code for the GPU in the target record: it finds the
// revision name, makes an LLVM target machine for it, assembles the text and joins the resulting
// blocks. `first` receives the code and `second` the message; either may be null. A refusal
// returns before the code vector is touched, so its old contents remain.
uint32_t assemble_for_gpu_revision(const compiler_create_record &target, void *first, void *second, void *,
                                   const char *text, size_t length)
{
    auto *code = static_cast<std::vector<uint8_t> *>(first);
    auto *message = static_cast<std::string *>(second);
    auto refuse = [message](uint32_t status, const std::string &why) {
        if (message != nullptr)
            *message = why;
        return status;
    };
    if (text == nullptr)
        return refuse(CLCC_STATUS_INVALID_VALUE, "no text to assemble");
    // Id 0 takes the default GPU; a nonzero id without a revision name is refused, not replaced.
    const uint32_t gpu_id = target.gpu_id != 0 ? target.gpu_id : HWFEAT_DEFAULT_GPU_ID;
    const char *revision = hwfeat_get_revision_name(gpu_id);
    if (revision == nullptr)
        return refuse(CLCC_STATUS_INVALID_COMPILER_OPTIONS, "no GPU revision for the target");

    // Must precede the lookup, which finds only targets already registered.
    vexa_drovane_register_targets();
    llvm::Triple triple(target.address_bits == 32 ? "drovane32" : "drovane");
    // Set before the lookup and before `triple.str()`, so that both carry the object format.
    vexa::triple::setObjectFormat(triple, vexa::triple::VBS2);
    const vexa::triple::ArchType arch = vexa::triple::getArch(triple);
    std::string error;
    const llvm::Target *found =
        llvm::TargetRegistry::lookupTarget(vexa::triple::getArchTypeName(arch).str(), triple, error);
    if (found == nullptr)
        return refuse(CLCC_STATUS_OUT_OF_HOST_MEMORY, "no Drovane target: " + error);
    std::unique_ptr<llvm::TargetMachine> machine(found->createTargetMachine(
        triple.str(), revision, "", llvm::TargetOptions(), llvm::None, llvm::CodeModel::Small));
    if (machine == nullptr)
        return refuse(CLCC_STATUS_OUT_OF_HOST_MEMORY, "no target machine for the GPU revision");

    DrovaneAssembly assembly;
    const DrovaneAsmStatus status = drovane_assemble_text(*machine, llvm::StringRef(text, length), &assembly);
    if (status != DROVANE_ASM_OK) {
        std::string why = assembly.Message;
        if (assembly.Line != 0)
            why = "line " + std::to_string(assembly.Line) + ": " + why;
        return refuse(CLCC_STATUS_INVALID_BINARY, why);
    }
    if (code != nullptr) {
        // Drops earlier contents, since the blocks are appended back to back: 16 and 8 bytes give
        // 24.
        code->clear();
        for (const DrovaneAssembledBlock &block : assembly.Blocks)
            code->insert(code->end(), block.Code.begin(), block.Code.end());
    }
    if (message != nullptr)
        message->clear();
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
