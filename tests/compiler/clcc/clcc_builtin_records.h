#ifndef CLCC_BUILTIN_RECORDS_H
#define CLCC_BUILTIN_RECORDS_H

// The records a built-in name's callback hands to the declarer slot, read
// through the table's own lookups, and compiles of OpenCL C source through
// the front end against the table.

#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace clcc_test {

inline std::vector<const clcc::builtin_decl *> &recorded_builtins()
{
    static std::vector<const clcc::builtin_decl *> recorded;
    return recorded;
}

// The names the records were declared under, one per record.
inline std::vector<std::string> &recorded_builtin_names()
{
    static std::vector<std::string> names;
    return names;
}

inline void recording_declarer(const clcc::extension_set *, clang::ASTContext *, clang::Preprocessor *, clang::Scope *,
                               clang::IdentifierResolver *, const char *name, const clcc::builtin_decl *decl)
{
    recorded_builtins().push_back(decl);
    recorded_builtin_names().push_back(name);
}

// The records the callback that `lookup` finds for `name` hands on, in
// order; none when the name reaches no callback. The declarer slot is put
// back afterwards.
inline std::vector<const clcc::builtin_decl *>
builtin_records(const std::string &name, clcc::builtin_callback (*lookup)(const char *) = clcc::lookup_builtin)
{
    char buffer[CLCC_BUILTIN_NAME_BUFFER] = {};
    memcpy(buffer, name.data(), std::min<size_t>(name.size(), CLCC_BUILTIN_NAME_BUFFER - 1));
    recorded_builtins().clear();
    recorded_builtin_names().clear();
    clcc::builtin_callback callback = lookup(buffer);
    if (callback == nullptr)
        return {};
    clcc::builtin_declarer_fn saved = clccp_builtin_declarer;
    clcc::set_builtin_declarer(recording_declarer);
    callback(nullptr, nullptr, nullptr, nullptr, nullptr);
    clcc::set_builtin_declarer(saved);
    return recorded_builtins();
}

inline std::vector<std::string> builtin_params_of(const clcc::builtin_decl *decl)
{
    const char *const *params = clcc::builtin_params(decl);
    return std::vector<std::string>(params, params + clcc::builtin_param_count(decl->flags));
}

// A compile of `source` on a first-generation GPU with 64-bit addresses at
// an OpenCL C version, with its log.
// Not assignable: an assignment would drop the old context before its
// module.
struct compiled_source {
    compiled_source() = default;
    compiled_source(compiled_source &&) = default;
    compiled_source &operator=(compiled_source &&) = delete;

    uint32_t status = 0;
    std::string log;
    std::unique_ptr<llvm::LLVMContext> context = std::make_unique<llvm::LLVMContext>();
    std::unique_ptr<llvm::Module> module;
};

inline compiled_source compile_opencl(int32_t version, const std::string &source)
{
    std::unique_ptr<clcc::target_config> config = first_generation();
    config->cl_version = version;
    compiled_source out;
    compile_result r = compile(*config, *out.context, source);
    out.status = r.status;
    out.module = std::move(r.module);
    out.log = config->log_text;
    return out;
}

// The module's declared, non-intrinsic functions, sorted.
inline std::vector<std::string> declared_functions(const llvm::Module &module)
{
    std::vector<std::string> out;
    for (const llvm::Function &f : module)
        if (f.isDeclaration() && !f.isIntrinsic())
            out.push_back(f.getName().str());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace clcc_test

#endif
