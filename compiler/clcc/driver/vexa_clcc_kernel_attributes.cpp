// The work-group attributes of each kernel of the program module, read
// from the kernel functions' attachments into the kernel registry.

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

namespace {

// Whether the attachment's first `count` operands are all integer
// constants: an attachment short of them, or holding something else, makes
// the kernel's information invalid rather than reading as zeros.
bool clccp_integer_operands(const llvm::MDNode *node, unsigned count)
{
    if (node->getNumOperands() < count)
        return false;
    for (unsigned i = 0; i < count; i++) {
        auto *wrapped = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(node->getOperand(i).get());
        if (wrapped == nullptr || !llvm::isa<llvm::ConstantInt>(wrapped->getValue()))
            return false;
    }
    return true;
}

// Reads a three-number attachment: false when it exists but is malformed.
bool clccp_read_sizes(const llvm::Function &function, const char *kind, bool *has, uint64_t *sizes)
{
    const llvm::MDNode *node = get_function_metadata(function, kind, strlen(kind));
    if (node == nullptr)
        return true;
    if (!clccp_integer_operands(node, 3))
        return false;
    *has = true;
    for (unsigned i = 0; i < 3; i++)
        sizes[i] = get_md_integer(node, i);
    return true;
}

bool clccp_read_record(const llvm::Function &function, kernel_attributes *record)
{
    if (!clccp_read_sizes(function, "reqd_work_group_size", &record->has_reqd_work_group_size,
                          record->reqd_work_group_size) ||
        !clccp_read_sizes(function, "reqd_work_group_size_multiple", &record->has_reqd_work_group_size_multiple,
                          record->reqd_work_group_size_multiple) ||
        !clccp_read_sizes(function, "work_group_size_hint", &record->has_work_group_size_hint,
                          record->work_group_size_hint))
        return false;
    static const char limit[] = "qor_thread_limit_hint";
    if (const llvm::MDNode *node = get_function_metadata(function, limit, sizeof limit - 1)) {
        if (!clccp_integer_operands(node, 1))
            return false;
        record->has_thread_limit_hint = true;
        record->thread_limit_hint = static_cast<uint32_t>(get_md_integer(node, 0));
    }
    static const char text[] = "kernel_attributes";
    if (const llvm::MDNode *node = get_function_metadata(function, text, sizeof text - 1))
        record->attribute_text = get_md_string(node, 0).str();
    return true;
}

} // namespace

uint32_t compiler::read_kernel_attributes()
{
    const llvm::NamedMDNode *list = module != nullptr ? get_opencl_kernels(*module) : nullptr;
    if (list == nullptr || list->getNumOperands() == 0) {
        if (config->run_back_end) {
            file_error(config->diagnostics, "program contains no kernel information");
            clear_kernel_infos();
            return CLCC_STATUS_LINK_FAILURE;
        }
        message_handle m = make_warning_message(config->diagnostics);
        *m << "program contains no kernel information";
        release_message(m);
        return CLCC_STATUS_SUCCESS;
    }
    for (const llvm::MDNode *entry : list->operands()) {
        if (entry->getNumOperands() == 0)
            continue;
        auto *wrapped = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(entry->getOperand(0).get());
        if (wrapped == nullptr)
            continue;
        auto *function = llvm::dyn_cast<llvm::Function>(wrapped->getValue());
        kernel_attributes record;
        if (function == nullptr || !clccp_read_record(*function, &record)) {
            file_error(config->diagnostics, "program contains invalid kernel information");
            clear_kernel_infos();
            return CLCC_STATUS_LINK_FAILURE;
        }
        llvm::StringRef name = function->getName();
        register_kernel(name.data(), name.size(), record);
    }
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
