// A kernel's argument descriptions, read once from the front end's argument
// metadata into a table whose texts share one pool.

#include <llvm/ADT/StringMap.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>

#include <string.h>

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

namespace {

llvm::MDNode *clccp_arg_metadata(const llvm::Function &function, const char *kind)
{
    return get_function_metadata(function, kind, strlen(kind));
}

uint32_t clccp_access(llvm::StringRef text)
{
    if (text == "read_only")
        return 0;
    if (text == "write_only")
        return 1;
    if (text == "read_write")
        return 2;
    // "none", and anything the front end does not write.
    return 3;
}

uint64_t clccp_type_qualifiers(llvm::StringRef words, bool pointer)
{
    llvm::SmallVector<llvm::StringRef, 4> pieces;
    words.split(pieces, ' ', -1, false);
    uint64_t qualifiers = 0;
    for (llvm::StringRef word : pieces) {
        if (pointer && word == "const")
            qualifiers |= KERNEL_ARG_CONST;
        else if (pointer && word == "restrict")
            qualifiers |= KERNEL_ARG_RESTRICT;
        else if (pointer && word == "volatile")
            qualifiers |= KERNEL_ARG_VOLATILE;
        else if (word == "pipe")
            qualifiers |= KERNEL_ARG_PIPE;
    }
    return qualifiers;
}

} // namespace

size_t kernel::collect_arg_info(const llvm::Function &function)
{
    if (!arg_info_.empty())
        return arg_info_.size();
    const llvm::MDNode *names = clccp_arg_metadata(function, "kernel_arg_name");
    const llvm::MDNode *types = clccp_arg_metadata(function, "kernel_arg_type");
    const llvm::MDNode *access = clccp_arg_metadata(function, "kernel_arg_access_qual");
    const llvm::MDNode *spaces = clccp_arg_metadata(function, "kernel_arg_addr_space");
    const llvm::MDNode *qualifiers = clccp_arg_metadata(function, "kernel_arg_type_qual");
    if (names == nullptr || types == nullptr || access == nullptr || spaces == nullptr || qualifiers == nullptr)
        return 0;
    unsigned n = names->getNumOperands();
    // The pool is sized once, before any pointer into it is taken.
    size_t pool = 0;
    llvm::StringMap<const char *> copies;
    for (unsigned i = 0; i < n; i++) {
        pool += get_md_string(names, i).size() + 1;
        llvm::StringRef type = get_md_string(types, i);
        if (copies.try_emplace(type, nullptr).second)
            pool += type.size() + 1;
    }
    arg_info_.assign(n, kernel_arg_info{});
    string_pool_.assign(pool, '\0');
    char *next = string_pool_.data();
    for (unsigned i = 0; i < n; i++) {
        kernel_arg_info &info = arg_info_[i];
        llvm::StringRef name = get_md_string(names, i);
        memcpy(next, name.data(), name.size());
        info.name = next;
        info.name_length = name.size();
        next += name.size() + 1;
        llvm::StringRef type = get_md_string(types, i);
        const char *&copy = copies[type];
        if (copy == nullptr) {
            memcpy(next, type.data(), type.size());
            copy = next;
            next += type.size() + 1;
        }
        info.type_name = copy;
        info.type_name_length = type.size();
        info.access = clccp_access(get_md_string(access, i));
        info.address_space = static_cast<uint32_t>(get_md_integer(spaces, i));
        info.type_qualifiers = clccp_type_qualifiers(get_md_string(qualifiers, i), type.endswith("*"));
    }
    return arg_info_.size();
}

} // namespace clcc
