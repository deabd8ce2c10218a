// The compiler's kernel registry (a record per kernel name and the listed
// names), the kernel objects made from it on first request, what the
// runtime reads per kernel, and the program-scope size.

#include <llvm/IR/DataLayout.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

void compiler::register_kernel(const char *name, size_t length, const kernel_attributes &record)
{
    std::string key(name, length);
    auto found = kernel_infos.find(key);
    if (found != kernel_infos.end()) {
        found->second = record;
        return;
    }
    auto inserted = kernel_infos.emplace(std::move(key), record).first;
    // Names with a '.' are the kernel transformations' variants: the
    // program's own kernels are the others.
    if (inserted->first.find('.') == std::string::npos)
        kernel_name_list.push_back(inserted->first.c_str());
}

std::map<std::string, kernel_attributes>::const_iterator compiler::find_kernel_info(const char *name,
                                                                                    size_t length) const
{
    return kernel_infos.find(std::string(name, length));
}

void compiler::clear_kernel_infos()
{
    kernel_name_list.clear();
    kernel_infos.clear();
}

bool compiler::has_all_kernel_objects() const
{
    for (const char *name : kernel_name_list)
        if (kernels.count(name) == 0)
            return false;
    return true;
}

kernel_lookup compiler::find_or_create_kernel(const char *name, size_t length, llvm::Module *library)
{
    std::string key(name, length);
    auto existing = kernels.find(key);
    if (existing != kernels.end())
        return {CLCC_STATUS_SUCCESS, existing->second.get()};
    auto info = kernel_infos.find(key);
    if (info == kernel_infos.end()) {
        message_handle m = make_error_message(config->diagnostics);
        *m << "invalid kernel name '" << key << "'";
        release_message(m);
        return {CLCC_STATUS_INVALID_KERNEL_NAME, nullptr};
    }
    std::unique_ptr<kernel> made = make_kernel(key, info->second.attribute_text);
    uint32_t status = made != nullptr ? made->build_variants(library) : CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
    if (status != CLCC_STATUS_SUCCESS) {
        if (status != CLCC_STATUS_OUT_OF_RESOURCES && status != CLCC_STATUS_OUT_OF_HOST_MEMORY &&
            status != CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE && status != CLCC_STATUS_INVALID_KERNEL_NAME)
            status = CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
        return {status, nullptr};
    }
    kernel *stored = made.get();
    kernels[key] = std::move(made);
    return {CLCC_STATUS_SUCCESS, stored};
}

uint32_t compiler::get_kernels_step(kernel_list *out)
{
    out->count = static_cast<uint32_t>(kernel_name_list.size());
    out->names = kernel_name_list.data();
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::get_kernel_step(const char *name, kernel **out)
{
    llvm::Module *library = get_library_module(*step_lock, target);
    kernel_lookup found =
        find_or_create_kernel(name != nullptr ? name : "", name != nullptr ? strlen(name) : 0, library);
    *out = found.found;
    return found.status;
}

void compiler::get_kernel_arg_info(const char *name, uint32_t index, kernel_arg_reply *out) const
{
    auto found = name != nullptr ? kernels.find(name) : kernels.end();
    if (found == kernels.end())
        out->available = false;
    else
        kernel_arg_reply_of(*found->second, index, out);
}

void kernel_arg_reply_of(const kernel &k, uint32_t index, kernel_arg_reply *out)
{
    if (!k.has_argument_info() || index >= k.argument_count()) {
        *out = kernel_arg_reply{"", false, "", 0, 0, 0};
        return;
    }
    const kernel_arg_info &info = k.get_argument_info(index);
    out->type_name = info.type_name;
    out->available = true;
    out->arg_name = info.name;
    out->access_qualifier = info.access;
    out->address_qualifier = info.address_space;
    out->type_qualifier = info.type_qualifiers;
}

bool compiler::requires_uniform_work_groups() const
{
    if (config->from_il)
        return false;
    bool required = config->uniform_work_group_size || (config->cpp_version == 0 && config->cl_version < 200);
    return required && !config->non_uniform_work_group_size;
}

uint32_t kernel_make_dispatch_info(const kernel *k, const ndrange &in, const void *context, dispatch_info *out)
{
    *out = dispatch_info{};
    try {
        return k->make_dispatch_info(context, in, out);
    } catch (...) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

uint32_t kernel_select_variant(const kernel *k, const ndrange &in, const void *context, dispatch_info *out)
{
    *out = dispatch_info{};
    try {
        return k->select_variant_for_ndrange(context, in, out);
    } catch (...) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

uint32_t kernel_get_variant_code(const kernel *k, variant_code *out)
{
    *out = variant_code{};
    try {
        const kernel_variant *current = k->get_current_variant();
        if (current == nullptr)
            return CLCC_STATUS_OUT_OF_HOST_MEMORY;
        *out = current->get_code();
        return CLCC_STATUS_SUCCESS;
    } catch (...) {
        return CLCC_STATUS_OUT_OF_HOST_MEMORY;
    }
}

const char *kernel_get_name(const kernel *k)
{
    return k->name().c_str();
}

compiler *kernel_get_compiler(const kernel *k)
{
    return &k->owner();
}

uint64_t compiler::compute_global_variable_total_size()
{
    if (module == nullptr)
        return global_variable_total_size;
    const llvm::GlobalVariable *block = module->getGlobalVariable("__bifl_psv_const_init", true);
    if (block == nullptr)
        return global_variable_total_size;
    global_variable_total_size = module->getDataLayout().getTypeAllocSize(block->getValueType()).getFixedSize();
    return global_variable_total_size;
}

uint32_t compiler::get_global_variable_total_size_step(uint64_t *out)
{
    *out = compute_global_variable_total_size();
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
