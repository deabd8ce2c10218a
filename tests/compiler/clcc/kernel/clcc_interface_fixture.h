/*
 * Turns IR text into a module, picks out the target calls of a function in block and instruction
 * order, and checks a module with the target's own verifier. parse_module comes first;
 * drovane_calls relies on drovane_id, and expect_valid reports through gtest.
 */
#ifndef CLCC_INTERFACE_FIXTURE_H
#define CLCC_INTERFACE_FIXTURE_H

// Modules in IR text in a context with a record arena, and the target
// calls of a function in order, for the interface lowering's tests.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace clcc_test {

constexpr const char *interface_layout = "target datalayout = \"e-p:64:64-i64:64-n32:64\"\n";

inline std::unique_ptr<llvm::Module> parse_module(llvm::LLVMContext &context, const std::string &ir)
{
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(interface_layout + ir, error, context);
    if (module == nullptr) {
        std::string text;
        llvm::raw_string_ostream out(text);
        error.print("ir", out);
        ADD_FAILURE() << out.str();
    }
    return module;
}

// The Drovane intrinsic id of a call, 0 for any other instruction.
inline unsigned drovane_id(const llvm::Instruction &instruction)
{
    const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
    if (call == nullptr || call->getCalledFunction() == nullptr)
        return 0;
    return vexa::intrinsic::lookupIntrinsicID(call->getCalledFunction()->getName());
}

// id must not be 0: drovane_id gives 0 for instructions that are not calls, and the cast below
// needs a call.
inline std::vector<const llvm::CallInst *> drovane_calls(const llvm::Function &function, unsigned id)
{
    std::vector<const llvm::CallInst *> calls;
    for (const llvm::BasicBlock &block : function)
        for (const llvm::Instruction &instruction : block)
            if (drovane_id(instruction) == id)
                calls.push_back(llvm::cast<llvm::CallInst>(&instruction));
    return calls;
}

// A true answer from verifyModule means a broken module, with the reasons in text.
inline void expect_valid(const llvm::Module &module)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    EXPECT_FALSE(vexa::intrinsic::verifyModule(module, &out)) << out.str();
}

} // namespace clcc_test

#endif
