// Program module linking and the unresolved-symbol check of a finished
// program.

#include "compiler/clcc/bifl/vexa_clcc_program_link.h"

#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <memory>
#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/support/vexa_llx_diagnostic_text.h"

namespace clcc {

namespace {

// The shared context serves every compiler: the handler that points at one
// compiler's log is there only for the link, and whatever was installed
// before (another step's collector) comes back, also when the link throws.
class clccp_linker_diagnostics {
  public:
    clccp_linker_diagnostics(llvm::LLVMContext &context, diagnostic_collector &log)
        : context_(context), saved_(context.getDiagnosticHandler())
    {
        context_.setDiagnosticHandler(std::make_unique<llvm::DiagnosticHandler>());
        context_.setDiagnosticHandlerCallBack(linker_diagnostic_handler, &log, true);
    }
    ~clccp_linker_diagnostics() { context_.setDiagnosticHandler(std::move(saved_)); }
    clccp_linker_diagnostics(const clccp_linker_diagnostics &) = delete;
    clccp_linker_diagnostics &operator=(const clccp_linker_diagnostics &) = delete;

  private:
    llvm::LLVMContext &context_;
    std::unique_ptr<llvm::DiagnosticHandler> saved_;
};

} // namespace

void linker_diagnostic_handler(const llvm::DiagnosticInfo &diagnostic, void *log)
{
    file_error(*static_cast<diagnostic_collector *>(log), vexa::vexa_diagnostic_text(diagnostic));
}

uint32_t link_program_module(compiler &self, const compiler &other)
{
    if (other.module == nullptr)
        return CLCC_STATUS_SUCCESS;
    diagnostic_collector &log = self.config->diagnostics;
    bool failed = self.module == nullptr;
    if (!failed) {
        clccp_linker_diagnostics installed(self.module->getContext(), log);
        std::unique_ptr<llvm::Module> copy = llvm::CloneModule(*other.module);
        failed = llvm::Linker::linkModules(*self.module, std::move(copy));
    }
    if (failed) {
        file_error(log, "Linker failed.");
        return CLCC_STATUS_LINK_FAILURE;
    }
    return CLCC_STATUS_SUCCESS;
}

uint32_t check_unresolved_symbols(compiler &self)
{
    if (self.module == nullptr)
        return CLCC_STATUS_SUCCESS;
    diagnostic_collector &log = self.config->diagnostics;
    // The constant space only: runtime-supplied values (space 999) and
    // global-space externs are the runtime's and the back end's to place.
    constexpr unsigned constant_space = 2;
    uint32_t status = CLCC_STATUS_SUCCESS;
    for (const llvm::GlobalVariable &variable : self.module->globals()) {
        if (!variable.isDeclaration() || variable.getAddressSpace() != constant_space)
            continue;
        file_error(log, "Global variable definition not found: '" + variable.getName().str() + "'");
        status = CLCC_STATUS_LINK_FAILURE;
    }
    for (const llvm::Function &function : *self.module) {
        if (!function.isDeclaration() || function.getName().startswith("llvm."))
            continue;
        // Built-in-style names are the compiler's to expand later.
        bif_signature signature;
        if (demangle_bif_name(function, &signature))
            continue;
        file_error(log, "Function definition not found: '" + function.getName().str() + "'");
        status = CLCC_STATUS_LINK_FAILURE;
    }
    return status;
}

} // namespace clcc
