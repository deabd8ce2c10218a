// Programs from intermediate language: the SPIR-V read at program
// creation and its import into the compiler with the GPU family's triple
// and layout.

#include <llvm/IR/Module.h>

#include <new>
#include <sstream>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/frontend/vexa_clcc_extensions.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

const char clccp_layout_32[] = "e-m:e-p:32:32-p8:32:32-i64:64-i128:128-n8:16:32:64";
const char clccp_layout_64[] = "e-m:e-p8:32:32:32-i64:64-i128:128-n8:16:32:64";

// The GPU family's architecture for a SPIR address width; none keeps the
// SPIR triple.
const char *clccp_family_arch(const target_config &config, bool wide)
{
    if (target_has_feature(config, "Family_drovane"))
        return wide ? "drovane" : "drovane32";
    if (target_has_feature(config, "Family_sylmark"))
        return wide ? "sylmark" : "sylmark32";
    return nullptr;
}

} // namespace

uint32_t validate_il(il_module **out, const void *bytes, size_t length, std::string *reason)
{
    *out = nullptr;
    if (bytes == nullptr)
        return CLCC_STATUS_INVALID_VALUE;
    try {
        std::istringstream in(std::string(static_cast<const char *>(bytes), length));
        std::string error;
        std::unique_ptr<spirv_module> module = read_spirv_module(in, error);
        if (module == nullptr) {
            if (reason != nullptr)
                *reason = error;
            return CLCC_STATUS_INVALID_VALUE;
        }
        *out = new il_module{std::move(module)};
        return CLCC_STATUS_SUCCESS;
    } catch (const std::bad_alloc &) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

void il_module_destroy(il_module *module)
{
    delete module;
}

uint32_t compiler::load_il_step(const il_module *module_in)
{
    config->from_il = 1;
    config->cl_version = 200;
    if (module_in == nullptr || module_in->module == nullptr)
        return CLCC_STATUS_COMPILE_FAILURE;
    std::string error;
    bool faulted = false;
    std::unique_ptr<llvm::Module> imported =
        import_spirv(current_shared_context(*step_lock).context, *module_in->module, error, &faulted);
    if (imported == nullptr) {
        // A translator that broke down says so, a refused module gives the
        // translator's reason: either way the build log tells why.
        file_error(config->diagnostics, error.empty() ? std::string("The SPIR-V module cannot be imported") : error);
        return CLCC_STATUS_COMPILE_FAILURE;
    }
    delete module;
    module = imported.release();
    const std::string triple = module->getTargetTriple();
    const bool wide = triple == "spir64-unknown-unknown";
    if (!wide && triple != "spir-unknown-unknown") {
        file_error(config->diagnostics, "The SPIR-V module's target '" + triple + "' is not a SPIR target");
        return CLCC_STATUS_COMPILE_FAILURE;
    }
    if (const char *arch = clccp_family_arch(*config, wide))
        module->setTargetTriple(arch);
    module->setDataLayout(wide ? clccp_layout_64 : clccp_layout_32);
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
