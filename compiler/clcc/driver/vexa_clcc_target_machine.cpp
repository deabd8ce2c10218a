// The target machine a compiler's code generation uses: made once from the
// module's triple (given the vbs2 object format), the configuration's GPU
// and feature overrides, and kept.

#include <llvm/ADT/Triple.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <ctype.h>
#include <stdio.h>

#include <string>

#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace clcc {

uint32_t code_generation_level(const target_config &config)
{
    if (config.opt_disable)
        return 0;
    return config.opt_level >= 0 && config.opt_level <= 3 ? static_cast<uint32_t>(config.opt_level) : 2;
}

std::string target_feature_string(const target_config &config)
{
    std::string features = config.hw_features_text.value_or("");
    for (char &c : features)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return features;
}

target_machine_result compiler::get_target_machine()
{
    if (module == nullptr)
        return {nullptr, CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE};
    if (target_machine != nullptr)
        return {target_machine, CLCC_STATUS_SUCCESS};
    llvm::Triple triple(module->getTargetTriple());
    vexa::triple::setObjectFormat(triple, vexa::triple::VBS2);
    module->setTargetTriple(triple.str());

    vexa_drovane_register_targets();

    if (!check_triple_and_datalayout(triple.str(), module->getDataLayout())) {
        printf("Incorrect triple and/or datalayout! triple: %s, datalayout %s\n", triple.str().c_str(),
               module->getDataLayoutStr().c_str());
        return {nullptr, CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE};
    }
    // The own targets are registered by architecture name.
    std::string error;
    const vexa::triple::ArchType arch = vexa::triple::getArch(triple);
    const llvm::Target *found =
        vexa::triple::isOwnArch(arch)
            ? llvm::TargetRegistry::lookupTarget(vexa::triple::getArchTypeName(arch).str(), triple, error)
            : llvm::TargetRegistry::lookupTarget(triple.str(), error);
    if (found == nullptr || !error.empty())
        return {nullptr, CLCC_STATUS_OUT_OF_HOST_MEMORY};

    // The processor is the GPU's revision, for GPUs of the core and
    // revision table only.
    const gpu_revision row = lookup_gpu_revision(*config);
    if (row.gpu_id == 0)
        return {nullptr, CLCC_STATUS_INVALID_COMPILER_OPTIONS};
    const char *revision = hwfeat_get_revision_name(row.gpu_id);
    const std::string features = target_feature_string(*config);

    // The functions' own denormal attribute, which the front end writes,
    // wins; the target's mode covers functions without it.
    llvm::TargetOptions options;
    options.setFPDenormalMode(config->denorms_are_zero ? llvm::DenormalMode::getPositiveZero()
                                                       : llvm::DenormalMode::getIEEE());
    llvm::TargetMachine *made = found->createTargetMachine(
        triple.str(), revision != nullptr ? revision : "", features, options, llvm::None, llvm::CodeModel::Small,
        static_cast<llvm::CodeGenOpt::Level>(code_generation_level(*config)), false);
    delete target_machine;
    target_machine = made;
    return {made, made != nullptr ? CLCC_STATUS_SUCCESS : CLCC_STATUS_OUT_OF_HOST_MEMORY};
}

} // namespace clcc

namespace clcc {

uint32_t assemble_for_revision(const compiler_create_record &target, void *first, void *second, void *third,
                               const assembly_text &source)
{
    if (source.text == nullptr)
        return CLCC_STATUS_SUCCESS;
    return assemble_for_gpu_revision(target, first, second, third, source.text, source.length);
}

} // namespace clcc
