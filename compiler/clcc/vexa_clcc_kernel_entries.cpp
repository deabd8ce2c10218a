// The program binary a compiler writes: the source when asked for, the
// kernel entries of an executable program (one per compiled variant of each
// kernel, or one bitcode entry per kernel, as the container flags ask) or
// the library record of a compiled object or library with its module.

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_program_binary.h"
#include "compiler/clcc/vexa_clcc_target_config.h"

namespace clcc {

uint32_t compiler::write_kernel_entries(program_binary *writer, const std::vector<std::string> &names)
{
    binary_target_view *view = writer->get_target_view(target.arch, target.address_bits, config->joined_options());
    bool binaries = config->container_binary != 0;
    bool all_compiled = true;
    for (const std::string &name : names)
        all_compiled = all_compiled && kernels.count(name) != 0;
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
            if (view->add_kernel_variants(name, nullptr, reference, nullptr, variants, k.attributes()) != 0)
                return CLCC_STATUS_INVALID_MODULE;
        } else if (config->container_bitcode) {
            if (view->add_kernel(name, "", nullptr, reference, nullptr, nullptr, "") == nullptr)
                return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::write_binary_step(binary_data *out)
{
    out->size = 0;
    out->pointer = nullptr;
    std::unique_ptr<program_binary> container =
        config->container_source ? program_binary::create_for_writing(source_text.data(), source_text.size())
                                 : program_binary::create_for_writing("", 0);
    if (program_kind == PROGRAM_KIND_EXECUTABLE) {
        std::vector<std::string> names;
        names.reserve(kernel_name_list.size());
        for (const char *name : kernel_name_list)
            names.emplace_back(name);
        // A kernel that cannot be entered leaves the ones written before it:
        // the container is finished with them.
        (void)write_kernel_entries(container.get(), names);
    } else if (program_kind == PROGRAM_KIND_COMPILED_OBJECT || program_kind == PROGRAM_KIND_LIBRARY) {
        container->add_library(target.arch, target.address_bits, config->joined_options(), module);
    }
    // The buffer keeps its storage from one write to the next.
    container->finish(&binary_bytes);
    out->pointer = binary_bytes.data();
    out->size = binary_bytes.size();
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
