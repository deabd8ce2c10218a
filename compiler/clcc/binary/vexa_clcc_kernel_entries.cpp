// The kernel entries of an executable program's binary: one per compiled
// variant of each kernel, or one bitcode entry per kernel, as the container
// flags ask.

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

// Adds the named kernels to the container's view for this target, choosing a route for each name:
// variant code when binaries are asked for and the kernel is in `kernels`, else a bitcode entry
// when bitcode is asked for. A name that fits neither is passed over without an error. The first
// failed add ends the loop.
uint32_t compiler::write_kernel_entries(program_binary *writer, const std::vector<std::string> &names)
{
    binary_target_view *view = writer->get_target_view(target.arch, target.address_bits, config->joined_options());
    bool binaries = config->container_binary != 0;
    bool all_compiled = true;
    for (const std::string &name : names)
        all_compiled = all_compiled && kernels.count(name) != 0;
    // With binaries and bitcode both asked for, one uncompiled name is enough to pass the module
    // along with the compiled kernels too; if all are compiled, it is null.
    const llvm::Module *reference = binaries && all_compiled ? nullptr : config->container_bitcode ? module : nullptr;
    for (const std::string &name : names) {
        auto compiled = kernels.find(name);
        if (binaries && compiled != kernels.end()) {
            const kernel &k = *compiled->second;
            std::vector<binary_target_view::variant_binary> variants;
            for (const std::unique_ptr<kernel_variant> &v : k.get_variants()) {
                variant_code code = v->get_code();
                binary_target_view::variant_binary entry;
                entry.layout = *v->get_layout();
                entry.binary.bytes = code.data;
                entry.binary.size = static_cast<uint32_t>(code.size);
                variants.push_back(entry);
            }
            // `write_binary_step` reports this status as an invalid binary, but passes on the
            // out-of-memory status below.
            if (view->add_kernel_variants(name, nullptr, reference, nullptr, variants, k.attributes()) != 0)
                return CLCC_STATUS_INVALID_MODULE;
        } else if (config->container_bitcode) {
            if (view->add_kernel(name, "", nullptr, reference, nullptr, nullptr, "") == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
